// The race record's pad lists, changes, extra steps and the run recording rebuilt from them,
// and the default snapshot.

#include "engine/third_game_exact/race_record.h"
#include "tests/support/third_pad_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace torv::sim::exact;

ThirdPadFrame steer(std::int16_t s) {
    ThirdPadFrame f;
    f.steer_kind = 2;
    f.steer = s;
    return f;
}

RaceRecord record_of(std::size_t cars) {
    RaceRecord r;
    r.entries.resize(cars);
    return r;
}

// Car 0 sends 100 empty frames and its list stays empty, while car 1's grows from the first frame.
// Car 0's first real frame then arrives as frame 100, so the list is filled with 100 empty frames
// before it and ends at 101 entries. An index into a list is therefore the race frame.
TEST(RaceRecord, AListStartsAtTheFirstNonEmptyFrame) {
    RaceRecord r = record_of(2);
    for (int i = 0; i < 100; ++i) {
        const ThirdPadFrame frames[2] = {{}, steer(static_cast<std::int16_t>(i + 1))};
        r.add_frame(frames);
    }
    EXPECT_TRUE(r.pads[0].empty());
    const ThirdPadFrame late[2] = {steer(-5), {}};
    r.add_frame(late);
    ASSERT_EQ(r.pads[0].size(), 101u);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(r.pads[0][static_cast<std::size_t>(i)].empty());
    EXPECT_EQ(r.pads[0][100], steer(-5));
    EXPECT_EQ(r.pads[1].size(), 101u);
    // Frame 41 was added with i = 41, and so carries the value 42.
    EXPECT_EQ(r.pad(1, 41), steer(42));
    EXPECT_EQ(r.frames, 101u);
}

TEST(RaceRecord, MissingCarsAreLeftAloneAndReadEmpty) {
    RaceRecord r = record_of(3);
    const ThirdPadFrame all[3] = {steer(1), steer(2), steer(3)};
    r.add_frame(all);
    // A span shorter than the car count says nothing about the later cars: their lists stay at one
    // entry while the race goes on to three frames.
    const ThirdPadFrame one[1] = {steer(4)};
    r.add_frame(one);
    r.add_frame(one);
    EXPECT_EQ(r.pads[1].size(), 1u);
    EXPECT_EQ(r.pads[2].size(), 1u);
    EXPECT_EQ(r.pad(1, 2), ThirdPadFrame{});
    EXPECT_EQ(r.pad(0, 2), steer(4));
    // A car that comes back has its gap filled with empty frames.
    r.add_frame(all);
    // The returning frame is frame 3, so car 2 needs four entries: its old frame 0, empty frames 1
    // and 2, and the new one.
    ASSERT_EQ(r.pads[2].size(), 4u);
    EXPECT_EQ(r.pads[2][1], ThirdPadFrame{});
    EXPECT_EQ(r.pads[2][3], steer(3));
    // More frames than cars: the surplus is dropped.
    const ThirdPadFrame five[5] = {steer(1), steer(1), steer(1), steer(1), steer(1)};
    r.add_frame(five);
    EXPECT_EQ(r.pads.size(), 3u);
}

TEST(RaceRecord, PadOutsideTheListsIsEmpty) {
    RaceRecord r = record_of(1);
    const ThirdPadFrame f[1] = {steer(9)};
    r.add_frame(f);
    EXPECT_EQ(r.pad(-1, 0), ThirdPadFrame{});
    // The frame count is itself one past the last recorded frame.
    EXPECT_EQ(r.pad(0, r.frames), ThirdPadFrame{});
    EXPECT_EQ(r.pad(1, 0), ThirdPadFrame{});
    EXPECT_EQ(r.pad(0, 0), steer(9));
}

TEST(RaceRecord, ChangesAndExtraStepsTakeTheirFrames) {
    RaceRecord r = record_of(2);
    // The 77 given here is overwritten by the record's own frame count, 0 at this point.
    r.add_change(RaceChange{77, 3, 1, 10, 20, 30});
    r.add_nested(std::vector<ThirdPadFrame>{steer(1)});
    EXPECT_EQ(r.changes[0].frame, 0u);
    EXPECT_EQ(r.changes[0].value3, 30u);
    EXPECT_EQ(r.extra_steps[0].frame, 0u);
    const std::vector<ThirdPadFrame> frames(2);
    for (int i = 0; i < 3; ++i) r.add_frame(frames);
    r.add_change(RaceChange{0, 1, 0, 0, 0, 0});
    EXPECT_EQ(r.changes[1].frame, 3u);
    r.add_frame(frames);
    r.add_frame(frames);
    r.add_nested(std::vector<ThirdPadFrame>{steer(2), steer(3)});
    // After five frames the extra step gets 4, the index of the last frame recorded, whereas the
    // change made after three frames got 3, the index of the frame still to come.
    EXPECT_EQ(r.extra_steps[1].frame, 4u);
    EXPECT_EQ(r.extra_steps[1].frames[1], steer(3));
}

TEST(RaceRecord, RunRecordingIsRebuiltFromCarZero) {
    RaceRecord r = record_of(1);
    const auto frames = kelv::test::third_steering_sweep(400);
    for (const auto& f : frames) r.add_frame(std::span(&f, 1));
    const auto run = run_recording_of(r);
    ASSERT_GT(run.size(), 8u);
    SoloRecorders replay(false, false);
    replay.analysis(run, {});
    // The comparison leaves out the last of the 400 frames.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_EQ(replay.player_frame({}), frames[i]) << i;
    // A stored recording is returned as it stands, even though the record still holds the 400
    // frames it could be rebuilt from.
    r.run_recording = {1, 2, 3};
    EXPECT_EQ(run_recording_of(r), (std::vector<std::uint8_t>{1, 2, 3}));
    // No frames: what recorders that recorded nothing give.
    SoloRecorders none(false, false);
    none.end();
    EXPECT_EQ(run_recording_of(record_of(1)), none.run_recording());
}

TEST(Snapshot, DefaultBodyMarksEveryGroupUnsaved) {
    const Snapshot s;
    // The body is checked as eight groups of sixteen words, and in each group only word 11 is all
    // ones.
    for (int g = 0; g < 8; ++g)
        for (int w = 0; w < 16; ++w) EXPECT_EQ(s.body[static_cast<std::size_t>(g * 16 + w)], w == 11 ? 0xFFFFFFFFu : 0u);
    EXPECT_FALSE(s.has_body);
    EXPECT_EQ(s.car.emulation, torv::sim::own_behaviour(torv::sim::Program::ntsc_u));
    const RaceRecord r;
    EXPECT_EQ(r.laps, -1);
    EXPECT_EQ(r.ghost_car, -1);
    EXPECT_EQ(r.effects, 1);
    EXPECT_EQ(r.best_lap, kNoTime);
}

} // namespace
