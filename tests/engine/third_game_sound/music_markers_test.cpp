/*
 * Checks the timing marks that go with music: how a substitute set is generated from a length and
 * a seed, and how a player of marks reports them. Marks are tick counts at a given rate, kept in
 * separate tracks and repeating after loop_length. MusicMarkers takes a set in start, then each
 * step moves it to a position in seconds and refreshes fired and time_left for the tracks.
 */
#include "engine/third_game_sound/music_markers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace torv::race {
namespace {

TEST(FallbackMarkers, LengthsBeatsAndTracks) {
    struct Case {
        double length;
        std::uint32_t loop_length;
        std::size_t beat_marks; // beats - 1
    } cases[] = {
        {0, 1800000, 3899}, {-5, 1800000, 3899}, {NAN, 1800000, 3899}, {100000, 21600000, 46799},
        {INFINITY, 21600000, 46799}, {0.5, 500, 0}, {0.9, 900, 0}, {60, 60000, 129},
    };
    // A beat lasts 461.54 ms, so 60 s holds 130 beats and 129 marks, and the fourth-beat track
    // gets 129 / 4 = 32. Zero, negative and NaN lengths fall back to 1800 s, and long ones are
    // capped at 21600 s. At 0.9 s just one beat fits, which leaves no marks.
    for (const Case& c : cases) {
        const sound::MadsMarkers m = fallback_markers(c.length, 7);
        EXPECT_EQ(m.rate, 1000u) << c.length;
        EXPECT_EQ(m.loop_length, c.loop_length) << c.length;
        EXPECT_EQ(m.tracks[1].size(), c.beat_marks) << c.length;
        EXPECT_EQ(m.tracks[2].size(), c.beat_marks / 4) << c.length;
        EXPECT_EQ(m.tracks[4], m.tracks[3]) << c.length;
        EXPECT_TRUE(m.tracks[0].empty());
        for (std::size_t k = 5; k < m.tracks.size(); ++k) EXPECT_TRUE(m.tracks[k].empty()) << k;
        if (c.beat_marks == 0) {
            EXPECT_FALSE(m.any()) << c.length;
        }
    }
    const sound::MadsMarkers m = fallback_markers(0, 1);
    ASSERT_GE(m.tracks[1].size(), 3u);
    EXPECT_EQ(m.tracks[1][0], 462u);  // 461.54 ms
    EXPECT_EQ(m.tracks[1][1], 923u);  // 923.08 ms
    EXPECT_EQ(m.tracks[1][2], 1385u); // 1384.6 ms
    EXPECT_EQ(m.tracks[2][0], 1846u); // beat 4
    EXPECT_EQ(m.tracks[1].back(), 1799538u); // beat 3899
}

TEST(FallbackMarkers, AccentsComeFromTheSeed) {
    const sound::MadsMarkers a = fallback_markers(120, 99);
    const sound::MadsMarkers b = fallback_markers(120, 99);
    EXPECT_EQ(a.tracks[3], b.tracks[3]);
    // 120 s gives 259 beat marks, so even gaps of eight beats leave about 32 accents.
    ASSERT_GT(a.tracks[3].size(), 20u);
    // Accents fall on beats, one to eight beats apart.
    for (std::size_t i = 0; i < a.tracks[3].size(); ++i) {
        const auto& beats = a.tracks[1];
        EXPECT_NE(std::find(beats.begin(), beats.end(), a.tracks[3][i]), beats.end());
        if (i > 0) {
            // Dividing by the beat in milliseconds turns the gap into beats. The bounds are
            // slightly wide because marks are rounded to whole milliseconds. The subtraction is
            // unsigned, so marks out of order would wrap to a huge gap and fail.
            const double gap = (a.tracks[3][i] - a.tracks[3][i - 1]) / (kFallbackBeat * 1000);
            EXPECT_GE(gap, 0.99);
            EXPECT_LE(gap, 8.01);
        }
    }
    bool differs = false;
    // Two seeds could happen to give the same accents, so one differing track among four seeds is
    // enough.
    for (std::uint64_t seed = 100; seed < 104 && !differs; ++seed) differs = fallback_markers(120, seed).tracks[3] != a.tracks[3];
    EXPECT_TRUE(differs);
}

sound::MadsMarkers one_track(std::uint32_t rate) {
    sound::MadsMarkers m;
    m.rate = rate;
    m.loop_length = 3000;
    m.tracks[6] = {1000, 2000};
    return m;
}

TEST(MusicMarkers, UnusableMarkersReportNothingDue) {
    sound::MadsMarkers empty;
    empty.rate = 1000;
    empty.loop_length = 3000;
    // Three ways to be unusable: no set at all, a set without marks, and a rate of 0, which cannot
    // turn ticks into seconds.
    const std::optional<sound::MadsMarkers> cases[] = {std::nullopt, empty, one_track(0)};
    for (const auto& c : cases) {
        MusicMarkers markers;
        markers.start(c);
        EXPECT_FALSE(markers.markers);
        for (double position : {0.0, 0.97, 2.0}) {
            markers.step(position);
            for (std::size_t k = 0; k < MusicMarkers::kTracks; ++k) {
                EXPECT_EQ(markers.time_left[k], FLT_MAX);
                EXPECT_FALSE(markers.fired[k]);
            }
        }
    }
}

TEST(MusicMarkers, FiresEachMarkerOnceLookingAhead) {
    MusicMarkers markers;
    markers.start(one_track(1000));
    EXPECT_TRUE(markers.fresh);
    EXPECT_FALSE(markers.fired[6]);

    // A step looks 1/30 s ahead of the position, so the mark at 1 s is 1 - 0.0333 = 0.9667 s away.
    // This first report comes from fresh, not from reaching a mark.
    markers.step(0);
    EXPECT_TRUE(markers.fired[6]); // the first step reports the track
    EXPECT_NEAR(markers.time_left[6], 1.0 - 1.0 / 30, 1e-6);
    EXPECT_EQ(markers.time_left[5], FLT_MAX);
    EXPECT_FALSE(markers.fresh);

    markers.step(0.5);
    EXPECT_FALSE(markers.fired[6]);
    EXPECT_NEAR(markers.time_left[6], 0.5 - 1.0 / 30, 1e-6);

    // 0.97 + 0.0333 = 1.0033 has passed the mark at 1 s. time_left still refers to that mark in
    // this step, hence the small negative value, while next_index has already moved on.
    markers.step(0.97);
    EXPECT_TRUE(markers.fired[6]);
    EXPECT_NEAR(markers.time_left[6], -0.0033, 1e-4);
    EXPECT_EQ(markers.next_index[6], 1u);

    markers.step(2.0);
    EXPECT_TRUE(markers.fired[6]);
    // The last mark has now fired, so the distance is to the first one a loop later: 1 + 3 = 4 s,
    // less 2.0333.
    EXPECT_NEAR(markers.time_left[6], 1.9667, 1e-4);

    // After its last mark the track stays quiet even beyond 4 s: at 4.5 the time left is 4 -
    // 4.5333 = -0.5333 and nothing fires.
    for (double position : {2.5, 3.9, 4.5, 100.0}) {
        markers.step(position);
        EXPECT_FALSE(markers.fired[6]) << position;
        EXPECT_NEAR(markers.time_left[6], 4.0 - (position + 1.0 / 30), 1e-4) << position;
    }

    // One marker a step, even when the position jumps past both.
    markers.start(one_track(1000));
    // This step uses up the first report, so the two fires that follow come from the marks
    // themselves.
    markers.step(0);
    markers.step(5.0);
    EXPECT_TRUE(markers.fired[6]);
    EXPECT_EQ(markers.next_index[6], 1u);
    markers.step(5.0);
    EXPECT_TRUE(markers.fired[6]);
    markers.step(5.0);
    EXPECT_FALSE(markers.fired[6]);
}

} // namespace
} // namespace torv::race
