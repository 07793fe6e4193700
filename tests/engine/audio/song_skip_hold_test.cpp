// The song control's hold timer: presses, held repeats, long frames and turning round.

#include "engine/audio/song_skip_hold.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace torv::race {
namespace {

// Frame times (seconds) at which a step was taken, with the frame's dt added first.
std::vector<double> step_times(SongSkipHold& hold, int first_press, int held, double dt, int frames) {
    std::vector<double> at;
    double t = 0;
    for (int i = 0; i < frames; ++i) {
        if (i > 0) t += dt;
        // The press goes in on frame 0 alone, with dt 0, so a step in a later frame can come only
        // from the hold timer.
        const int step = hold.update(i == 0 ? first_press : 0, held, i == 0 ? 0.0 : dt);
        if (step != 0) {
            EXPECT_EQ(step, held);
            at.push_back(t);
        }
    }
    return at;
}

TEST(SongSkipHold, HoldingNextForOneSecondStepsFourTimes) {
    SongSkipHold hold;
    // Frames at 0, 0.1, ..., 1.0 s.
    const std::vector<double> at = step_times(hold, +1, +1, 0.1, 11);
    ASSERT_EQ(at.size(), 4u);
    EXPECT_NEAR(at[0], 0.0, 1e-9);
    EXPECT_NEAR(at[1], 0.3, 1e-9);
    EXPECT_NEAR(at[2], 0.6, 1e-9);
    EXPECT_NEAR(at[3], 0.9, 1e-9);
}

TEST(SongSkipHold, HoldingPreviousStepsBackwards) {
    SongSkipHold hold;
    EXPECT_EQ(hold.update(-1, -1, 0.0), -1);
    EXPECT_EQ(hold.update(0, -1, 0.2), 0);
    EXPECT_EQ(hold.update(0, -1, 0.15), -1);
    EXPECT_EQ(hold.direction, -1);
}

TEST(SongSkipHold, LongFrameStepsOnceAndRestartsTheWait) {
    SongSkipHold hold;
    EXPECT_EQ(hold.update(+1, +1, 0.0), 1);
    // 0.7 s covers the 0.3 s wait twice, yet one step is returned. The 0.4 s left over is itself a
    // full wait, so it is dropped instead of being owed to the next frame.
    EXPECT_EQ(hold.update(0, +1, 0.7), 1);
    EXPECT_EQ(hold.held_for, 0.0);
    // The wait starts again from 0: 0.29 s more is not yet a step.
    EXPECT_EQ(hold.update(0, +1, 0.29), 0);
    EXPECT_EQ(hold.update(0, +1, 0.02), 1);
}

TEST(SongSkipHold, ShortOverrunCarriesIntoTheNextWait) {
    SongSkipHold hold;
    hold.update(+1, +1, 0.0);
    EXPECT_EQ(hold.update(0, +1, 0.5), 1);
    // 0.5 - 0.3 leaves 0.2, less than a full wait, so it is kept and a further 0.1 s is enough for
    // the next step.
    EXPECT_NEAR(hold.held_for, 0.2, 1e-12);
    EXPECT_EQ(hold.update(0, +1, 0.1), 1);
}

TEST(SongSkipHold, TurningToTheOtherDirectionWithoutPressResets) {
    SongSkipHold hold;
    EXPECT_EQ(hold.update(+1, +1, 0.0), 1);
    EXPECT_EQ(hold.update(0, +1, 0.2), 0);
    // Added together the two 0.2 s frames would pass 0.3 s, so 0 here shows that time held one way
    // does not count for the other.
    EXPECT_EQ(hold.update(0, -1, 0.2), 0);
    EXPECT_EQ(hold.direction, 0);
    EXPECT_EQ(hold.held_for, 0.0);
    // Still held the other way: nothing until the next press.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(hold.update(0, -1, 0.3), 0);
    EXPECT_EQ(hold.update(-1, -1, 0.0), -1);
}

TEST(SongSkipHold, ReleasingEndsTheHold) {
    SongSkipHold hold;
    hold.update(+1, +1, 0.0);
    EXPECT_EQ(hold.update(0, 0, 0.1), 0);
    EXPECT_EQ(hold.direction, 0);
    // 0.5 s is longer than the wait, but after a release there is no hold to time until a new
    // press.
    EXPECT_EQ(hold.update(0, +1, 0.5), 0);
}

TEST(SongSkipHold, PressRestartsTheWaitEvenWhileHeld) {
    SongSkipHold hold;
    hold.update(+1, +1, 0.0);
    hold.update(0, +1, 0.25);
    // If the press did not restart the wait, 0.25 + 0.25 would leave 0.2 in held_for and the next
    // 0.25 s would step.
    EXPECT_EQ(hold.update(+1, +1, 0.25), 1);
    EXPECT_EQ(hold.held_for, 0.0);
    EXPECT_EQ(hold.update(0, +1, 0.25), 0);
}

TEST(SongSkipHold, HugeAndBrokenFrameTimesStepAtMostOnce) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double dt : {1e300, inf}) {
        SongSkipHold hold;
        hold.update(+1, +1, 0.0);
        // Taking 0.3 from either value leaves it huge, so held_for has to be cleared or the
        // following frames would all step.
        EXPECT_EQ(hold.update(0, +1, dt), 1) << dt;
        EXPECT_EQ(hold.held_for, 0.0) << dt;
        EXPECT_EQ(hold.update(0, +1, 0.1), 0) << dt;
    }
    SongSkipHold hold;
    hold.update(+1, +1, 0.0);
    // A NaN added to held_for would stay there and make later comparisons false. The 0.3 s frame
    // below shows that the timer still works, and that exactly 0.3 s is a full wait.
    EXPECT_EQ(hold.update(0, +1, nan), 0);
    EXPECT_EQ(hold.held_for, 0.0);
    EXPECT_EQ(hold.update(0, +1, 0.3), 1);
}

} // namespace
} // namespace torv::race
