/*
 * Checks the evaluation of a SkeletonMotion from curve to matrix: channels give values at a time,
 * operations turn those values into node matrices, cameras and named numbers, sequences turn a
 * play time into a pose, and palette joins node matrices with bones. Operations read channels
 * either at a bare time, from the first clip, or through a Pose, which carries two clip indices, a
 * blend and a clip time. The last test parses a motion that a Python script wrote and compares the
 * results with the script's numbers, which covers the path from bytes to matrices. The other tests
 * build their input in memory through small helpers and compare with numbers worked out by hand,
 * and they share no state.
 */
#include "game/driver/skeleton_motion.h"

#include "tests/support/mot1_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

namespace {

using kelv::race::palette;
using kelv::race::SkeletonMotion;
using kelv::test::mot1_channel;
using kelv::test::mot1_constant;
using kelv::test::Mot1Program;
using torv::render::Mat4;
using Channel = SkeletonMotion::Channel;
using Op = SkeletonMotion::Op;
using Value = SkeletonMotion::Value;
using Entry = SkeletonMotion::Sequence::Entry;
using Sequence = SkeletonMotion::Sequence;

constexpr float kPi = std::numbers::pi_v<float>;

// A negative channel index marks the value as a constant; with an index of 0 or more the channel
// is read instead, and the 0.0f that channel() stores is a mere filler.
Value constant(float v) { return {v, -1}; }
Value channel(std::int32_t c) { return {0.0f, c}; }
// Takes values before the name, unlike the braces it fills (code, name, values), so that unnamed
// operations stay short to write.
Op op(std::uint8_t code, std::vector<Value> values = {}, std::string name = {}) {
    return {code, std::move(name), std::move(values)};
}

// A clip whose channel k holds the constant values[k] (a curve without pieces).
SkeletonMotion::Clip constant_clip(std::vector<float> values) {
    SkeletonMotion::Clip clip;
    for (float v : values) clip.channels.push_back({0.0f, v, {}});
    return clip;
}

// A base matrix with every element distinct, so a product in the wrong order shows.
Mat4 odd_base() {
    Mat4 m;
    // Every element is a multiple of 1/8, which a float holds exactly. Products with small whole
    // numbers therefore carry no rounding, and the stack test can compare with a tolerance of 0.
    for (int i = 0; i < 16; ++i) m[i] = 0.25f * float(i % 5) - 0.125f * float(i / 5) + (i % 5 == 0 ? 1.0f : 0.0f);
    return m;
}

// Uses EXPECT rather than ASSERT, so one run reports each element that differs. A tolerance of 0
// demands equal numbers.
void expect_near(const Mat4& got, const Mat4& want, float tolerance, const std::string& what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " element " << i;
}

// got = base x the quarter turn about z, checked element by element by hand: its columns are
// base's second column, minus its first, the third and the fourth.
void expect_quarter_turn(const Mat4& got, const Mat4& base, const std::string& what) {
    // at(r, c) takes the row first. Since base stands on the left of the product, the turn mixes
    // base's columns and leaves its rows apart; with the turn on the left the rows would be mixed
    // and these checks would fail.
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(got.at(r, 0), base.at(r, 1), 1e-6f) << what;
        EXPECT_NEAR(got.at(r, 1), -base.at(r, 0), 1e-6f) << what;
        EXPECT_NEAR(got.at(r, 2), base.at(r, 2), 1e-6f) << what;
        EXPECT_NEAR(got.at(r, 3), base.at(r, 3), 1e-6f) << what;
    }
}

TEST(ChannelAt, FollowsTheCurveAndHoldsItsEnds) {
    // The curve starts at time 0 with value 1, and its one piece holds two control values, then
    // the end key's time 2 and value 3. Outside 0 to 2 the nearest end value is held, with no
    // extrapolation.
    const Channel c{0.0f, 1.0f, {{1.0f, 1.0f, 2.0f, 3.0f}}};
    EXPECT_EQ(c.at(0.0f), 1.0f);
    EXPECT_EQ(c.at(-5.0f), 1.0f);
    EXPECT_EQ(c.at(2.0f), 3.0f);
    EXPECT_EQ(c.at(2.5f), 3.0f);
    EXPECT_EQ(c.at(1e30f), 3.0f);
    // Halfway: 1/8 x 1 + 3/8 x 1 + 3/8 x 1 + 1/8 x 3.
    EXPECT_EQ(c.at(1.0f), 1.25f);

    const Channel empty{4.0f, -2.5f, {}};
    EXPECT_EQ(empty.at(-1.0f), -2.5f);
    EXPECT_EQ(empty.at(100.0f), -2.5f);
}

TEST(ChannelAt, AFirstKeyAtTheStartAnswersItsOwnValue) {
    // The first piece ends at time 1, where the curve also starts, so it has no length and
    // dividing by it would give no usable u. The key's 7 must win over the start value 5, even for
    // times before the start.
    const Channel c{1.0f, 5.0f, {{9.0f, 9.0f, 1.0f, 7.0f}, {0.0f, 0.0f, 3.0f, 0.0f}}};
    EXPECT_EQ(c.at(1.0f), 7.0f);
    EXPECT_EQ(c.at(0.0f), 7.0f) << "an empty first segment gives u = 1";
}

TEST(ChannelAt, LaterSegmentsStartAtThePreviousKey) {
    // Segment from (2, 4) to (4, 0) with both controls 0: at 3, u = 1/2: 1/8 x 4.
    const Channel c{0.0f, 0.0f, {{0.0f, 0.0f, 2.0f, 4.0f}, {0.0f, 0.0f, 4.0f, 0.0f}, {0.0f, 0.0f, 6.0f, 8.0f}}};
    EXPECT_EQ(c.at(3.0f), 0.5f);
    // A time exactly on a key gives that key's value, with nothing of the neighbouring segments
    // mixed in.
    EXPECT_EQ(c.at(4.0f), 0.0f);
    EXPECT_EQ(c.at(5.0f), 1.0f) << "(4, 0) to (6, 8): 1/8 x 8";
    EXPECT_EQ(c.at(7.0f), 8.0f);
}

TEST(ChannelAt, BrokenTimesGiveNumbersWithoutFailing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Channel out_of_order{0.0f, 1.0f, {{0, 0, 5.0f, 2.0f}, {0, 0, 1.0f, 3.0f}, {0, 0, 8.0f, 4.0f}}};
    // (5, 2) is never a segment's end: 6 lies on (1, 3) to (8, 4), u = 5/7, controls 0:
    // (2/7)^3 x 3 + (5/7)^3 x 4 = 524/343.
    EXPECT_NEAR(out_of_order.at(6.0f), 524.0f / 343.0f, 1e-6f);
    // Any ordered comparison with NaN is false, so the segment search gets no help from these
    // times. The answer must still be the last key's value 3, not a NaN that would spread into the
    // matrices.
    const Channel nan_times{nan, 1.0f, {{0, 0, nan, 2.0f}, {0, 0, nan, 3.0f}}};
    EXPECT_EQ(nan_times.at(1.0f), 3.0f);
    EXPECT_EQ(nan_times.at(nan), 3.0f);
    // No value is expected for infinite times; the three calls only have to return.
    const Channel infinite{-inf, 1.0f, {{0, 0, inf, 2.0f}}};
    (void)infinite.at(0.0f);
    (void)infinite.at(inf);
    (void)infinite.at(-inf);
}

TEST(MotionAt, TakesChannelsOfTheFirstClip) {
    SkeletonMotion m;
    EXPECT_EQ(m.at(channel(0), 1.0f), 0.0f) << "no clips";
    EXPECT_EQ(m.at(constant(2.5f), 1.0f), 2.5f);
    // The second clip has a third channel on purpose: if the lookup strayed into it, channel 2
    // would give 8 instead of 0.
    m.clips = {constant_clip({4.0f, 5.0f}), constant_clip({6.0f, 7.0f, 8.0f})};
    EXPECT_EQ(m.at(channel(1), 0.0f), 5.0f);
    EXPECT_EQ(m.at(channel(2), 0.0f), 0.0f) << "beyond the first clip's channels";
    EXPECT_EQ(m.at({9.0f, -1}, 0.0f), 9.0f);
    EXPECT_EQ(m.at({9.0f, -7}, 0.0f), 9.0f) << "any negative channel is the constant";
}

TEST(MotionNamed, FindsTheFirstValuedOperation16) {
    SkeletonMotion m;
    m.clips = {constant_clip({3.0f})};
    // Each neighbour of the wanted operation fails in one way: the first has no values, the second
    // has the code 17, and the fourth matches but comes later, so picking it would give 9 instead
    // of channel 0's 3.
    m.ops = {op(16, {}, "gain"), op(17, {constant(1)}, "gain"), op(16, {channel(0)}, "gain"),
             op(16, {constant(9)}, "gain"), op(16, {channel(5)}, "lost")};
    EXPECT_EQ(m.named("gain", 0.0f, -1.0f), 3.0f);
    EXPECT_EQ(m.named("none", 0.0f, -1.0f), -1.0f);
    EXPECT_EQ(m.named("lost", 0.0f, -1.0f), 0.0f) << "the time-only form gives 0 for a missing channel";

    const SkeletonMotion::Pose pose{0, 0, 0.0f, 0.0f};
    EXPECT_EQ(m.named("gain", pose, -1.0f), 3.0f);
    EXPECT_EQ(m.named("lost", pose, -1.0f), -1.0f) << "the pose form stops at a missing channel";
    // The pose names clip 4 while one clip exists, so the caller's fallback -2 comes back instead
    // of a 0.
    EXPECT_EQ(m.named("gain", SkeletonMotion::Pose{4, 0, 0.0f, 0.0f}, -2.0f), -2.0f) << "missing clip";
}

TEST(MotionNodes, StackAndNamesFollowTheProgram) {
    SkeletonMotion m;
    m.clips = {constant_clip({2.0f})};
    // Code 2 saves the current matrix, 3 restores the last saved one, 4 records it under a name, 5
    // moves and 9 scales. The first 3 and the second of the later pair meet an empty stack and
    // must leave the matrix alone. The move reads channel 0 for y, giving (1, 2, 3). Codes 10, 11,
    // 12 and 16 carry values but must not touch the matrix, so "short" builds on the scaled one.
    m.ops = {op(3),
             op(4, {}, "start"),
             op(2),
             op(5, {constant(1), channel(0), constant(3)}),
             op(4, {}, "moved"),
             op(3),
             op(3),
             op(9, {constant(2), constant(2), constant(2)}),
             op(4, {}, "start"),
             op(10, {constant(1)}),
             op(11, {constant(1), constant(2), constant(3), constant(4), constant(5), constant(6), constant(7),
                     constant(8), constant(9)}),
             op(12, {constant(1), constant(2), constant(3), constant(4)}),
             op(16, {constant(1)}, "ignored"),
             op(5, {constant(7)}),
             op(4, {}, "short")};
    const Mat4 base = odd_base();
    for (bool pose_form : {false, true}) {
        const auto nodes = pose_form ? m.nodes(SkeletonMotion::Pose{0, 0, 0.0f, 0.0f}, base) : m.nodes(0.0f, base);
        // Three names remain because "start" is recorded twice and "ignored" belongs to an
        // operation 16, which makes no node.
        ASSERT_EQ(nodes.size(), 3u);
        expect_near(nodes.at("moved"), base * torv::render::translate({1, 2, 3}), 0.0f, "moved");
        expect_near(nodes.at("start"), base * torv::render::scale({2, 2, 2}), 0.0f,
                    "a pop of an empty stack keeps the matrix; the later node wins");
        expect_near(nodes.at("short"), base * torv::render::scale({2, 2, 2}) * torv::render::translate({7, 0, 0}),
                    0.0f, "missing values are 0");
    }
}

TEST(MotionNodes, ThreeAnglesTurnAQuarterAboutZInBothForms) {
    SkeletonMotion m;
    // The three values are turns about x, y and z in radians. All are constants, so the motion
    // needs no clip and a default Pose is enough.
    m.ops = {op(19, {constant(0), constant(0), constant(kPi / 2)}), op(4, {}, "turned")};
    const Mat4 base = odd_base();
    expect_quarter_turn(m.nodes(0.0f, base).at("turned"), base, "time-only");
    expect_quarter_turn(m.nodes(SkeletonMotion::Pose{}, base).at("turned"), base, "pose");
}

TEST(MotionNodes, ThreeAnglesApplyZThenYThenX) {
    SkeletonMotion m;
    m.ops = {op(19, {constant(kPi / 2), constant(kPi / 2), constant(0)}), op(4, {}, "n")};
    // Rotating by x a quarter turn, then by y a quarter turn, takes the x axis to (0, 0, -1)
    // after y, and x's turn leaves it there: column 0 of Ry(90) Rx(90) is (0, 0, -1).
    for (const Mat4& n : {m.nodes(0.0f, Mat4{}).at("n"), m.nodes(SkeletonMotion::Pose{}, Mat4{}).at("n")}) {
        // In the other order, Rx(90) Ry(90), the x axis would go to (0, 0, -1) and then on to (0,
        // 1, 0), so these two checks tell the orders apart.
        EXPECT_NEAR(n.at(0, 0), 0.0f, 1e-6f);
        EXPECT_NEAR(n.at(2, 0), -1.0f, 1e-6f);
        // Column 1 (y axis): Rx takes it to z, Ry takes z to x.
        EXPECT_NEAR(n.at(0, 1), 1.0f, 1e-6f);
        // Column 2 (z axis): Rx takes it to -y, Ry leaves y.
        EXPECT_NEAR(n.at(1, 2), -1.0f, 1e-6f);
    }
}

// Clip 0 turned `first` and clip 1 turned `second` about z by operation 19 on channel 0.
SkeletonMotion two_turns(float first, float second) {
    SkeletonMotion m;
    m.clips = {constant_clip({first}), constant_clip({second})};
    // One program serves both clips: channel 0 is looked up in whichever clip the pose names, so
    // the clips differ only in the angle they hold.
    m.ops = {op(19, {constant(0), constant(0), channel(0)}), op(4, {}, "n")};
    return m;
}

TEST(MotionPose, BlendsTurnsTheShortWayRound) {
    // The second turn is 270 degrees, the same attitude as -90. Halfway by the short way is -45
    // degrees, whereas averaging the plain angles would give +135.
    const SkeletonMotion m = two_turns(0.0f, 1.5f * kPi);
    const Mat4 n = m.nodes(SkeletonMotion::Pose{0, 1, 0.5f, 0.0f}, Mat4{}).at("n");
    // Minus an eighth of a turn.
    const float c = std::cos(-kPi / 4), s = std::sin(-kPi / 4);
    // Elements run down the columns, so n[0] and n[1] are the cosine and sine of the turned x
    // axis, and n[12] to n[14] hold a translation.
    EXPECT_NEAR(n[0], c, 1e-6f);
    EXPECT_NEAR(n[1], s, 1e-6f);
    EXPECT_NEAR(n[4], -s, 1e-6f);
    EXPECT_NEAR(n[5], c, 1e-6f);
    EXPECT_NEAR(n[10], 1.0f, 1e-6f);

    // Clip 1 holds the 270 degree turn, whose sine is -1. If a blend of 1 meant `next_clip` in
    // full, clip 0's turn of 0 would show here and n[1] would be 0.
    const Mat4 alone = m.nodes(SkeletonMotion::Pose{1, 0, 1.0f, 0.0f}, Mat4{}).at("n");
    EXPECT_NEAR(alone[1], -1.0f, 1e-6f) << "a blend of 1 plays `clip` alone";
}

TEST(MotionPose, NearlyEqualTurnsBlendLinearly) {
    // Half angles 0 and 0.03 (dot 0.99955): blended by 1/4 with linear weights, the half
    // angle is atan(0.25 sin 0.03 / (0.75 + 0.25 cos 0.03)) = 0.00749978, not 0.0075.
    const SkeletonMotion m = two_turns(0.0f, 0.06f);
    const Mat4 n = m.nodes(SkeletonMotion::Pose{0, 1, 0.25f, 0.0f}, Mat4{}).at("n");
    // Doubling the half angle gives the turn, about 0.01499956. It is worked out in double so that
    // the reference adds no float error of its own.
    const double linear = 2.0 * std::atan2(0.25 * std::sin(0.03), 0.75 + 0.25 * std::cos(0.03));
    EXPECT_NEAR(n[1], std::sin(linear), 1e-7);
    // Spherical blending would give a turn of exactly 0.015, about 4.4e-7 away from the linear
    // result. The bound of 3e-7 here and the tolerance of 1e-7 above lie on either side of that
    // gap, so loosening either one stops the test from telling the two formulas apart.
    EXPECT_GT(std::abs(n[1] - std::sin(0.015)), 3e-7);
}

TEST(MotionPose, BlendsValuesOfTwoClips) {
    SkeletonMotion m;
    m.clips = {constant_clip({2.0f}), constant_clip({6.0f})};
    m.ops = {op(5, {channel(0), constant(4.0f), channel(3)}), op(4, {}, "n")};
    const Mat4 n = m.nodes(SkeletonMotion::Pose{0, 1, 0.25f, 0.0f}, Mat4{}).at("n");
    // 2 + 0.25 x (6 - 2) = 3. The constant 4 beside it is the same for both clips and passes
    // through the blend unchanged.
    EXPECT_EQ(n[12], 3.0f);
    EXPECT_EQ(n[13], 4.0f);
    EXPECT_EQ(n[14], 0.0f) << "a missing channel is 0";
    // Neither -1 nor 7 is a clip here, so the channel counts as 0 and the node is still produced.
    const Mat4 bad_clip = m.nodes(SkeletonMotion::Pose{-1, 7, 0.5f, 0.0f}, Mat4{}).at("n");
    EXPECT_EQ(bad_clip[12], 0.0f);
}

SkeletonMotion sequence_motion(std::vector<Entry> entries, float length = 10.0f) {
    SkeletonMotion m;
    m.sequences = {{std::move(entries), length}};
    return m;
}

// Builds an entry that plays from start to start + duration. Stage, skip, hold, reverse and offset
// keep their defaults, and tests that need them set them afterwards.
Entry entry(float start, float duration, std::vector<std::int32_t> clips = {0}) {
    Entry e;
    e.start = start;
    e.duration = duration;
    e.clips = std::move(clips);
    return e;
}

TEST(MotionPose, PositionChoosesClipsOfTheEntry) {
    Entry e = entry(2.0f, 4.0f, {4, 7});
    // The clip time is the offset plus the time since the entry's start: 10 + (3 - 2) = 11. It
    // does not depend on the position, so the loop expects 11 for each row.
    e.offset = 10.0f;
    const SkeletonMotion m = sequence_motion({entry(0.0f, 2.0f, {1}), e});
    struct Want {
        float position;
        std::int32_t clip, next;
        float blend;
    };
    // The whole part of the position picks the clip and the fraction is the blend towards the next
    // one. Past the last clip, or at -1.5, one clip plays alone with blend 0. The whole part is
    // cut towards zero, so -0.5 still pairs 4 with 7 and keeps its negative blend.
    for (const Want& w : {Want{1.5f, 7, 7, 0.0f}, Want{0.25f, 4, 7, 0.25f}, Want{0.0f, 4, 7, 0.0f},
                          Want{-0.5f, 4, 7, -0.5f}, Want{-1.5f, 4, 4, 0.0f}, Want{1e30f, 7, 7, 0.0f},
                          Want{std::numeric_limits<float>::quiet_NaN(), 4, 7, -1.0f}}) {
        const SkeletonMotion::Pose p = m.pose(0, 3.0f, w.position);
        EXPECT_EQ(p.clip, w.clip) << w.position;
        EXPECT_EQ(p.next_clip, w.next) << w.position;
        // NaN equals nothing, itself included, so the table writes -1 for an expected NaN. The
        // smallest real blend in it is -0.5, which is why the test splits there.
        if (w.blend >= -0.5f) EXPECT_EQ(p.blend, w.blend) << w.position;
        else EXPECT_TRUE(std::isnan(p.blend));
        EXPECT_EQ(p.time, 11.0f);
    }
    EXPECT_EQ(m.pose(0, 0.5f, 0.0f).clip, 1);
}

TEST(MotionPose, AReversedEntryPlaysBackwards) {
    Entry e = entry(2.0f, 4.0f, {3});
    e.offset = 10.0f;
    e.reverse = true;
    const SkeletonMotion m = sequence_motion({e});
    // Offset + duration - elapsed: 10 + 4 - 1 = 13. At the entry's end, 6, all 4 seconds are taken
    // off and the offset 10 remains.
    EXPECT_EQ(m.pose(0, 3.0f, 0.0f).time, 13.0f) << "one second in is one second before the end";
    EXPECT_EQ(m.pose(0, 6.0f, 0.0f).time, 10.0f);
}

TEST(MotionPose, MissingRowsEntriesAndClipsGiveTheEmptyPose) {
    SkeletonMotion m = sequence_motion({entry(0.0f, 1.0f, {})});
    m.sequences.push_back({});
    // Rows -1 and 2 lie outside the list, row 0 has an entry without clips and row 1 has no
    // entries. Each must give a zeroed pose rather than read past an end.
    for (int row : {-1, 0, 1, 2}) {
        const SkeletonMotion::Pose p = m.pose(row, 0.5f, 0.0f);
        EXPECT_EQ(p.clip, 0);
        EXPECT_EQ(p.next_clip, 0);
        EXPECT_EQ(p.blend, 0.0f);
        EXPECT_EQ(p.time, 0.0f);
    }
}

TEST(SequenceAt, PicksTheLastStartedEntry) {
    const SkeletonMotion m = sequence_motion({entry(1.0f, 1.0f), entry(2.0f, 1.0f), entry(5.0f, 1.0f)});
    const Sequence& s = m.sequences[0];
    EXPECT_EQ(s.at(0.0f), &s.entries[0]) << "before the second entry's start";
    EXPECT_EQ(s.at(2.0f), &s.entries[1]);
    EXPECT_EQ(s.at(4.9f), &s.entries[1]);
    EXPECT_EQ(s.at(100.0f), &s.entries[2]);
    // A NaN time compares as later than no start, so the first entry is the answer. With at least
    // one entry the result is never null in these cases, while an empty sequence below gives
    // nullptr, which callers must expect.
    EXPECT_EQ(s.at(std::numeric_limits<float>::quiet_NaN()), &s.entries[0]);
    EXPECT_EQ(Sequence{}.at(1.0f), nullptr);
}

TEST(SequenceStartOf, FindsTheFirstEntryOfAStage) {
    std::vector<Entry> entries = {entry(1.0f, 1.0f), entry(2.0f, 1.0f), entry(5.0f, 1.0f)};
    entries[1].stage = 2;
    entries[2].stage = 3;
    const Sequence s{entries, 10.0f};
    EXPECT_EQ(s.start_of(0), 1.0f);
    // No entry has stage 1, yet the answer is the start of the stage 2 entry: the search takes the
    // first entry whose stage is at least the one asked for. Stage 4 is above them all and gives
    // 0.
    EXPECT_EQ(s.start_of(1), 2.0f);
    EXPECT_EQ(s.start_of(3), 5.0f);
    EXPECT_EQ(s.start_of(4), 0.0f);
}

TEST(SequenceAdvance, WrapsAtTheLength) {
    const Sequence s{{entry(0.0f, 4.0f)}, 10.0f};
    EXPECT_EQ(s.advance(9.5f, 1.0f, 1), 0.5f);
    EXPECT_EQ(s.advance(2.0f, 1.0f, 1), 3.0f) << "an earlier stage runs on past its duration";
    // The arguments are time, step and stage. 2 + 25 = 27 passes the length 10 twice, so two
    // lengths come off and 7 is left.
    EXPECT_EQ(s.advance(2.0f, 25.0f, 1), 7.0f);
    EXPECT_EQ((Sequence{{}, 3.0f}.advance(1.0f, 1.0f, 0)), 3.0f) << "no entries give the length";
    // A length of 0 means no wrapping, so 20 + 1 stays 21.
    const Sequence unbounded{{entry(0.0f, 4.0f)}, 0.0f};
    EXPECT_EQ(unbounded.advance(20.0f, 1.0f, 1), 21.0f);
}

TEST(SequenceAdvance, EntriesOfTheStagePlayInPlace) {
    Entry looping = entry(2.0f, 4.0f);
    looping.stage = 1;
    // The entry covers 2 to 6. 5.5 + 1 = 6.5 runs past its end, so its duration 4 comes off and
    // gives 2.5. The sequence length of 100 is far away, which shows that the entry wraps and not
    // the sequence.
    EXPECT_EQ(Sequence({{looping}, 100.0f}).advance(5.5f, 1.0f, 1), 2.5f);
    Entry holding = looping;
    holding.hold = true;
    const Sequence held{{holding}, 100.0f};
    // The margin before the end is a thousandth of the step: 6 - 0.001 x 0.5 = 5.9995. Stopping
    // short of 6 keeps the time inside the entry, so the repeated calls below find the same entry
    // and do not drift.
    const float end = 6.0f - 0.001f * 0.5f;
    float t = held.advance(5.9f, 0.5f, 1);
    EXPECT_FLOAT_EQ(t, end);
    for (int i = 0; i < 3; ++i) {
        t = held.advance(t, 0.5f, 1);
        EXPECT_FLOAT_EQ(t, end) << "a holding entry keeps answering just before its end";
    }
    // With a duration of 0 there is nothing to take off and so no way to loop back into the entry.
    // The call must still end, and it answers just under time plus step: 2 + 1 - 0.001 = 2.999.
    Entry still = looping;
    still.duration = 0.0f;
    EXPECT_FLOAT_EQ(Sequence({{still}, 100.0f}).advance(2.0f, 1.0f, 1), 3.0f - 0.001f);
}

TEST(SequenceAdvance, EarlierStagesSkipMarkedEntries) {
    // Entries A to D from 0, 2, 5 and 7; stepping from 1.5 by 1 at stage 1 enters B.
    std::vector<Entry> e = {entry(0.0f, 2.0f), entry(2.0f, 2.0f), entry(5.0f, 2.0f), entry(7.0f, 2.0f)};
    // C gets the stage asked for, so skipping has somewhere to stop. The changes to this vector
    // add up from check to check, while each Sequence takes its own copy, so the order of the
    // lines below matters.
    e[2].stage = 1;
    EXPECT_EQ(Sequence({e, 10.0f}).advance(1.5f, 1.0f, 1), 2.5f) << "B is not marked";
    e[1].skip = 1;
    EXPECT_EQ(Sequence({e, 10.0f}).advance(1.5f, 1.0f, 1), 5.0f) << "B is passed over when entered";
    EXPECT_EQ(Sequence({e, 10.0f}).advance(2.2f, 0.5f, 1), 2.7f) << "skip 1 plays on inside B";
    e[1].skip = 2;
    EXPECT_EQ(Sequence({e, 10.0f}).advance(2.2f, 0.5f, 1), 5.0f) << "skip 2 leaves B even from inside it";
    // B still carries skip 2 here; being of the stage asked for overrides the mark, so it is
    // entered at 2.5 as usual.
    e[1].stage = 1;
    EXPECT_FLOAT_EQ(Sequence({e, 10.0f}).advance(1.5f, 1.0f, 1), 2.5f) << "B is of the stage";
    e[1].stage = 0;
    // C now loses the stage and gains a mark, and D takes the stage. From 1.5 the step lands in B,
    // which is passed over, then C is passed over too, and play resumes at D's start, 7.
    e[2].stage = 0;
    e[2].skip = 1;
    e[3].stage = 1;
    EXPECT_EQ(Sequence({e, 10.0f}).advance(1.5f, 1.0f, 1), 7.0f) << "the walk goes on over marked entries";
    e[3].skip = 2;
    e[3].stage = 0;
    // Skipping past the last entry gives the length, which wraps to 0 and steps there.
    EXPECT_EQ(Sequence({e, 10.0f}).advance(6.5f, 1.0f, 1), 0.0f);
}

TEST(SequenceAdvance, EndsForEveryLengthAndTime) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // At 1e30 a float cannot register the loss of 1e-30, so repeated subtraction alone would never
    // end. The result must still land within 0 and the length.
    const Sequence tiny{{entry(0.0f, 1.0f)}, 1e-30f};
    const float r = tiny.advance(1e30f, 1.0f, 1);
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1e-30f);
    const Sequence tight{{entry(0.0f, 1.0f)}, 3.0f};
    // 1,024 x 3 = 3,072 leaves 26,928.5, and 26,928 is 8,976 x 3, so the remainder is 0.5. The
    // next check needs two rounds and gives 2.5.
    EXPECT_EQ(tight.advance(30000.5f, 0.0f, 1), 0.5f) << "1,024 rounds of 3, then the remainder";
    EXPECT_EQ(tight.advance(8.5f, 0.0f, 1), 2.5f);
    // These results are not compared; the calls only have to return. The second entry, with a NaN
    // start and an infinite duration, puts the same strain on the search for entries.
    for (float length : {nan, inf, 0.0f, -1.0f, 1e-38f}) {
        for (float time : {nan, inf, -inf, 1e38f}) {
            const Sequence s{{entry(0.0f, 1.0f), entry(nan, inf)}, length};
            (void)s.advance(time, 1.0f, 1);
            (void)s.advance(time, nan, 0);
        }
    }
}

// Operation 11 carries nine values: eye, target and up, three each. Index 4, the target's y, reads
// channel 1 and gives 2, and index 8, the up vector's z, asks for a channel the clip lacks.
// Operation 10 carries the view angle from channel 0, and leaving it out gives an incomplete
// camera.
SkeletonMotion camera_motion(bool with_angle) {
    SkeletonMotion m;
    m.clips = {constant_clip({30.0f, 2.0f})};
    std::vector<Value> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(constant(float(i + 1)));
    nine[4] = channel(1);
    nine[8] = channel(9);
    m.ops = {op(11, nine)};
    if (with_angle) m.ops.push_back(op(10, {channel(0)}));
    return m;
}

TEST(MotionCamera, AnswersTrueOnlyWithBothParts) {
    SkeletonMotion::Camera camera;
    camera.view_angle = 77.0f;
    // The vectors are written although the answer is false, so callers must go by the returned
    // value and not by whether the camera changed.
    EXPECT_FALSE(camera_motion(false).camera(SkeletonMotion::Pose{}, camera));
    EXPECT_EQ(camera.eye, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(camera.target, (std::array<float, 3>{4, 2, 6}));
    EXPECT_EQ(camera.up, (std::array<float, 3>{7, 8, 0})) << "a missing channel is 0";
    EXPECT_EQ(camera.view_angle, 77.0f) << "the missing part keeps what the caller put";

    SkeletonMotion::Camera full;
    // The pose asks for half of clip 1, which does not exist. Blending it in as 0 would turn the
    // angle 30 into 15.
    EXPECT_TRUE(camera_motion(true).camera(SkeletonMotion::Pose{0, 1, 0.5f, 0.0f}, full));
    EXPECT_EQ(full.view_angle, 30.0f) << "no blending";
}

SkeletonMotion event_motion() {
    SkeletonMotion m;
    SkeletonMotion::Clip a;
    // Each point is a time and a value. The second "step" track, worth 50 at time 1, must never be
    // added: within a clip the first track of a name counts.
    a.events = {{"other", {{0.0f, 100.0f}}}, {"step", {{1.0f, 2.0f}, {1.5f, 5.0f}, {3.0f, 7.0f}}}, {"step", {{1.0f, 50.0f}}}};
    SkeletonMotion::Clip b;
    b.events = {{"step", {{0.5f, 0.25f}}}};
    m.clips = {a, b};
    // Clip indices 9 and -1 have no clip behind them and must add nothing, while clips 0 and 1 are
    // both summed.
    Entry first = entry(0.0f, 4.0f, {0, 1, 9, -1});
    Entry second = entry(4.0f, 4.0f, {0});
    second.offset = 10.0f;
    m.sequences = {{{first, second}, 8.0f}};
    return m;
}

TEST(MotionEvents, SumsTheFirstPointInEachWindow) {
    const SkeletonMotion m = event_motion();
    EXPECT_EQ(m.events(0, "step", 0.2f, 2.0f, 1.0f), 2.25f) << "clip 0's first point in range, clip 1's point";
    // Starting at 1.2 leaves clip 0's point at 1.0 behind, so 1.5, worth 5, is now the first in
    // range. Clip 1's point at 0.5 is out of range as well.
    EXPECT_EQ(m.events(0, "step", 1.2f, 2.0f, 1.0f), 5.0f);
    EXPECT_EQ(m.events(0, "step", 1.6f, 2.0f, 1.0f), 0.0f);
    EXPECT_EQ(m.events(0, "step", 1.0f, 1.0f, 1.0f), 2.0f) << "ends included";
    EXPECT_EQ(m.events(0, "step", 2.5f, 0.6f, 1.0f), 7.0f + 0.25f) << "wrapped: [2.5, 4] and [0, 0.6]";
    // The first-point rule holds for each window by itself: [2.5, 4] gives clip 0's 7, and [0,
    // 1.2] gives its 2 again beside clip 1's 0.25.
    EXPECT_EQ(m.events(0, "step", 2.5f, 1.2f, 1.0f), 7.0f + 2.0f + 0.25f);
    EXPECT_EQ(m.events(0, "none", 0.0f, 3.0f, 1.0f), 0.0f);
    EXPECT_EQ(m.events(1, "step", 0.0f, 3.0f, 1.0f), 0.0f);
    EXPECT_EQ(m.events(-1, "step", 0.0f, 3.0f, 1.0f), 0.0f);
}

TEST(MotionEvents, CrossingEntriesLooksBackBySpan) {
    // Clip 1 also plays in entry 0, but its point at 0.5 lies outside both windows used there, so
    // the sums below come from clip 0 alone: 1 from 2.8 and 4 from 11.
    SkeletonMotion m = event_motion();
    // Entry 1's clip 0 at clip time offset 10 + ...: move its points into that range.
    m.clips[0].events[1].points = {{2.8f, 1.0f}, {11.0f, 4.0f}};
    // From 2.5 (entry 0) to 5.5 (entry 1), span 1: entry 0 over [2.5, 3.5], entry 1 over
    // [10 + (4.5 - 4), 10 + 1.5] = [10.5, 11.5].
    EXPECT_EQ(m.events(0, "step", 2.5f, 5.5f, 1.0f), 5.0f);
    // Span 0.25: [2.5, 2.75] misses 2.8, [11.25, 11.5] misses 11.
    EXPECT_EQ(m.events(0, "step", 2.5f, 5.5f, 0.25f), 0.0f);
}

TEST(Palette, PlacesNodeTimesBoneAtEachIndex) {
    Mat4 bone_matrix = torv::render::translate({1, 2, 3});
    Mat4 node = torv::render::scale({2, 3, 4});
    // "bad" and "far" have nodes, so only their indices, -1 and 4097, can keep them out. "free"
    // has a valid index but no node, and its slot stays the identity. The huge index must not size
    // the result either, since adding 1 to it overflows a signed 32-bit integer.
    std::vector<kelv::mdls::Bone> bones = {{"hip", 0, bone_matrix}, {"knee", 5, bone_matrix}, {"free", 3, bone_matrix},
                                           {"bad", -1, bone_matrix}, {"far", 4097, bone_matrix},
                                           {"huge", 0x7FFFFFFF, bone_matrix}};
    const std::map<std::string, Mat4> nodes = {{"hip", node}, {"knee", Mat4{}}, {"bad", node}, {"far", node}};
    const std::vector<Mat4> p = palette(bones, nodes);
    // The largest index placed is knee's 5, so there are 6 matrices, and slots that no bone fills
    // hold the identity.
    ASSERT_EQ(p.size(), 6u);
    // The bone's move (1, 2, 3) is scaled by the node to (2, 6, 12). With the factors swapped it
    // would stay (1, 2, 3).
    EXPECT_EQ(p[0].m, (std::array<float, 16>{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 2, 6, 12, 1}));
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(p[std::size_t(i)].m, Mat4{}.m) << i;
    EXPECT_EQ(p[5].m, bone_matrix.m);
    EXPECT_TRUE(palette({}, nodes).empty());
    // 4096 is the highest index accepted, which makes 4,097 matrices the largest palette.
    EXPECT_EQ(palette({{"edge", 4096, bone_matrix}}, nodes).size(), 4097u);
}

// Parses the outside script's motion and compares channels, nodes and a blended pose with
// what it worked out in double precision.
TEST(Mot1Reference, AgreesWithAnIndependentScript) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const auto motion_path = dir / "reference.mot";
    const auto out_path = dir / "reference.txt";
    // KELV_MENU_TEST_DIR has to be a string literal, since it is joined to its neighbours at
    // compile time. A failing script stops the test here, before its output is parsed.
    ASSERT_EQ(kelv::test::run_command("python3 " KELV_MENU_TEST_DIR "/mot1_reference.py " + motion_path.string() + " > " +
                                      out_path.string()),
              0);
    const SkeletonMotion m = SkeletonMotion::parse(kelv::test::read_bytes(motion_path));
    ASSERT_EQ(m.clips.size(), 2u);
    ASSERT_EQ(m.sequences.size(), 1u);

    std::ifstream in(out_path);
    std::string line;
    // The loop checks only the lines it finds, so an empty or shortened output would pass
    // unnoticed without these counts.
    int channels = 0, nodes = 0, pose_nodes = 0;
    // Lives across lines: a "pose" line fills it and the "posenode" lines after it evaluate with
    // it, so the script's order of output matters.
    SkeletonMotion::Pose pose;
    std::map<float, std::map<std::string, Mat4>> time_nodes;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        // Reads the next 16 numbers of the line, so it must be called after the fields before them
        // have been taken from the stream.
        auto matrix = [&s] {
            Mat4 want;
            for (int i = 0; i < 16; ++i) {
                double v;
                s >> v;
                want[i] = float(v);
            }
            return want;
        };
        if (kind == "channel") {
            std::size_t clip, k;
            double time, value;
            s >> clip >> k >> time >> value;
            ASSERT_LT(clip, m.clips.size());
            ASSERT_LT(k, m.clips[clip].channels.size());
            EXPECT_NEAR(m.clips[clip].channels[k].at(float(time)), value, 1e-5) << line;
            // The time-only lookup reads the first clip, so the two ways can only be compared
            // there. Both evaluate the same curve, hence exact equality.
            if (clip == 0) {
                EXPECT_EQ(m.at(channel(std::int32_t(k)), float(time)), m.clips[0].channels[k].at(float(time)));
            }
            ++channels;
        } else if (kind == "node") {
            double time;
            std::string name;
            s >> time >> name;
            auto& got = time_nodes[float(time)];
            // Evaluates the motion once for each distinct time and reuses the matrices for the
            // other node lines of that time.
            if (got.empty()) got = m.nodes(float(time), Mat4{});
            ASSERT_TRUE(got.count(name)) << line;
            expect_near(got.at(name), matrix(), 1e-5f, line);
            ++nodes;
        } else if (kind == "pose") {
            double blend, time;
            s >> pose.clip >> pose.next_clip >> blend >> time;
            pose.blend = float(blend);
            pose.time = float(time);
            // The script's pose stands for row 0 at time 1.25 and position 0.3. Clips, blend and
            // time must match exactly, because the posenode checks use the script's pose and not
            // this one.
            const SkeletonMotion::Pose got = m.pose(0, 1.25f, 0.3f);
            EXPECT_EQ(got.clip, pose.clip);
            EXPECT_EQ(got.next_clip, pose.next_clip);
            EXPECT_EQ(got.blend, pose.blend);
            EXPECT_EQ(got.time, pose.time);
        } else if (kind == "posenode") {
            std::string name;
            s >> name;
            const auto got = m.nodes(pose, Mat4{});
            ASSERT_TRUE(got.count(name)) << line;
            expect_near(got.at(name), matrix(), 1e-5f, line);
            ++pose_nodes;
        }
    }
    // These totals are tied to what the script prints, so a change to its samples or nodes has to
    // be matched here.
    EXPECT_EQ(channels, 660);
    EXPECT_EQ(nodes, 12);
    EXPECT_EQ(pose_nodes, 4);
}

} // namespace
