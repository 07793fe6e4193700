// The race's step pacer: frame time into whole steps offline, and the shared clock's step
// count followed with a catch-up limit.

#include "engine/net/fixed_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace torv::race {
namespace {

// Length of one step in seconds. The remainders below are written as fractions of it.
constexpr double kPeriod = 1.0 / 60.0;

TEST(FixedStep, FollowsTheSharedClockWithinTheCatchUpLimit) {
    FixedStep pacer;
    std::int64_t done = 100;
    EXPECT_EQ(pacer.follow(120.0, done, 30), 20);
    EXPECT_EQ(done, 120);
    EXPECT_DOUBLE_EQ(pacer.remainder, 0.0);

    // 70 steps are due with a limit of 30 per call, so three calls run 30, 30 and 10. While steps
    // are still owed, the remainder is held at one period instead of growing with the backlog.
    done = 50;
    EXPECT_EQ(pacer.follow(120.0, done, 30), 30);
    EXPECT_EQ(done, 80);
    EXPECT_DOUBLE_EQ(pacer.remainder, kPeriod) << "a whole step is already due";
    EXPECT_EQ(pacer.follow(120.0, done, 30), 30);
    EXPECT_EQ(pacer.follow(120.0, done, 30), 10);
    EXPECT_EQ(done, 120) << "the other 40 follow in later frames";

    done = 0;
    EXPECT_EQ(pacer.follow(-3.5, done, 30), 0) << "a clock before the start";
    EXPECT_EQ(done, 0);
    EXPECT_DOUBLE_EQ(pacer.remainder, 0.0);

    done = 10;
    EXPECT_EQ(pacer.follow(10.25, done, 30), 0);
    EXPECT_NEAR(pacer.remainder, 0.25 * kPeriod, 1e-15);
}

// The frame is worth 12.5 periods. Unlike follow, advance does not carry whole steps over the
// limit into later frames, so the next half period completes one step, not five.
TEST(FixedStep, OfflineALongFrameKeepsOnlyTheFraction) {
    FixedStep pacer;
    EXPECT_EQ(pacer.advance(0.2 + 0.5 * kPeriod, 8), 8) << "12 steps' worth";
    EXPECT_NEAR(pacer.remainder, 0.5 * kPeriod, 1e-12) << "the other 4 whole steps are dropped";
    EXPECT_EQ(pacer.advance(0.5 * kPeriod, 8), 1);
    EXPECT_NEAR(pacer.remainder, 0.0, 1e-12);
}

TEST(FixedStep, BadTimesRunNothingUnbounded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        int steps;
    } cases[] = {{0.0, 0}, {-1.0, 0}, {nan, 0}, {-inf, 0}, {10.0, 8}, {inf, 8}};
    for (const Case& c : cases) {
        FixedStep pacer;
        // A remainder left from an earlier frame must stay from zero up to, but not including, one
        // period, whatever time comes in.
        pacer.remainder = 0.25 * kPeriod;
        EXPECT_EQ(pacer.advance(c.seconds, 8), c.steps) << c.seconds;
        EXPECT_GE(pacer.remainder, 0.0) << c.seconds;
        EXPECT_LT(pacer.remainder, kPeriod) << c.seconds;
    }
    FixedStep pacer;
    std::int64_t done = 5;
    EXPECT_EQ(pacer.follow(nan, done, 30), 0);
    // An infinite clock runs nothing, while an infinite frame time in advance runs the limit. The
    // finite 1e300 is far beyond a 64-bit step count and must be limited before it is converted.
    EXPECT_EQ(pacer.follow(inf, done, 30), 0);
    EXPECT_EQ(pacer.follow(1e300, done, 30), 30);
    EXPECT_EQ(done, 35);
    EXPECT_EQ(pacer.advance(1.0, -4), 0) << "a negative limit runs none";
}

} // namespace
} // namespace torv::race
