/*
 * Feeds DynamicScale made-up frame and present times, so the results do not depend on the machine.
 * A test sets the ceiling, refresh rate and start scale with reset(), and the timing tests then
 * call frame(), directly or through window(). Raises go in steps of 0.05, and counters that carry
 * over from window to window decide when the next one may come, so the order of calls within a
 * test matters.
 */
#include "engine/render/dynamic_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using torv::render::DynamicScale;

// Feeds frames of one length until exactly one window of a second has ended.
float window(DynamicScale& ds, double frame_ms, double present_ms) {
    // Rounded up so that the frames reach 1000 ms: 16 ms takes 63 frames, 1008 ms. The last call
    // must end the window, as its result is what the tests check.
    int frames = static_cast<int>(std::ceil(1000.0 / frame_ms));
    float scale = ds.scale();
    for (int i = 0; i < frames; ++i) scale = ds.frame(frame_ms, present_ms);
    return scale;
}

constexpr double kSteady = 16.0;  // within the 60 Hz budget
constexpr double kSlowRaise = 17.6;  // 1.056 x budget: a raise that did not fit

TEST(DynamicScale, BudgetsAreWholeRefreshesNearSixtyHertz) {
    // 144 Hz takes three refreshes, 20.8 ms, as two would give only 13.9 ms. A rate of 0 counts as
    // 60 Hz.
    struct Case {
        double hz, budget;
    } cases[] = {{144, 1000.0 / 144 * 3}, {60, 1000.0 / 60}, {30, 1000.0 / 30}, {0, 1000.0 / 60}};
    for (const Case& c : cases) {
        DynamicScale ds;
        ds.reset(1.0f, c.hz, 0.0f);
        EXPECT_NEAR(ds.budget_ms(), c.budget, 1e-9) << c.hz;
    }
}

TEST(DynamicScale, ResetClampsScales) {
    DynamicScale ds;
    // A start scale of 0 means the ceiling.
    ds.reset(9.0f, 60, 0.0f);
    EXPECT_EQ(ds.max_scale(), 4.0f);
    EXPECT_EQ(ds.scale(), 4.0f);
    ds.reset(1.2f, 60, 5.0f);
    EXPECT_EQ(ds.scale(), 1.2f);
    ds.reset(1.2f, 60, 0.1f);
    EXPECT_EQ(ds.scale(), 0.5f);
    ds.reset(0.1f, 60, 0.0f);
    EXPECT_EQ(ds.max_scale(), 0.5f);
}

TEST(DynamicScale, HitchSkipsFiveWindowsAndSettlingRaisesAtOnce) {
    DynamicScale ds;
    ds.reset(1.0f, 60, 0.8f);
    window(ds, kSteady, 1);
    window(ds, kSteady, 1);
    const float before = ds.scale();
    EXPECT_EQ(ds.frame(300, 1), before);
    EXPECT_EQ(ds.skip_windows(), 5);
    EXPECT_TRUE(ds.settling());
    EXPECT_NEAR(window(ds, kSteady, 1), before + 0.05f, 1e-6);
    EXPECT_EQ(ds.skip_windows(), 4);
}

TEST(DynamicScale, GpuBoundFramesLowerByTheSquareRootRule) {
    DynamicScale ds;
    ds.reset(2.0f, 60, 1.0f);
    float lowered = window(ds, 25, 10);
    // sqrt(16.67 / 25) is 0.816, or 16.3 steps, rounded down to 16 steps: 0.80. The 0.001 keeps a
    // value already on a step from losing one to float rounding.
    float expected = std::floor(1.0f * static_cast<float>(std::sqrt((1000.0 / 60) / 25)) / 0.05f + 0.001f) * 0.05f;
    EXPECT_FLOAT_EQ(lowered, expected);
    EXPECT_LE(lowered, 1.0f - 0.05f);
    EXPECT_FALSE(ds.settling());
    EXPECT_EQ(ds.skip_windows(), 1);
}

TEST(DynamicScale, CpuBoundFramesNeverLower) {
    DynamicScale ds;
    ds.reset(2.0f, 60, 1.0f);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(window(ds, 25, 1), 1.0f);
}

TEST(DynamicScale, FailedRaisesDoubleTheHoldAndBlockTheScale) {
    DynamicScale ds;
    ds.reset(2.0f, 60, 1.0f);
    const float low = window(ds, 25, 10);
    ASSERT_LT(low, 1.0f);
    EXPECT_EQ(ds.hold_windows(), 5);

    // The hold doubles from 5 and stops at 30, so the longest block is 180 windows, well under the
    // loop's limit of 1000.
    const int expected_hold[] = {10, 20, 30, 30};
    for (int round = 0; round < 4; ++round) {
        const float before = ds.scale();
        int windows = 0;
        while (!ds.probing() && windows < 1000) {
            window(ds, kSteady, 1);
            ++windows;
        }
        ASSERT_TRUE(ds.probing());
        EXPECT_NEAR(ds.scale(), before + 0.05f, 1e-6);
        if (round == 0) {
            EXPECT_EQ(windows, 1 + 5);  // one skipped window, then the hold
        }
        if (round == 1) {
            EXPECT_EQ(windows, 1 + 6 * 10);  // skipped, then blocked for 6 x hold
        }
        const float failed = ds.scale();
        // Round 0 goes from 0.80 to 0.85 and back, which leaves 0.85 blocked for 60 windows.
        EXPECT_EQ(window(ds, kSlowRaise, 5), before);
        EXPECT_EQ(ds.hold_windows(), expected_hold[round]);
        EXPECT_EQ(ds.block_windows(), 6 * expected_hold[round]);
        EXPECT_EQ(ds.blocked_scale(), failed);
    }
}

TEST(DynamicScale, ScaleStaysInRangeAndRisesByOneStepAtMost) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> frame(5.0, 60.0);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    DynamicScale ds;
    ds.reset(1.5f, 60, 1.0f);
    float previous = ds.scale();
    for (int i = 0; i < 20000; ++i) {
        double f = i % 997 == 0 ? 400.0 : frame(rng);
        float s = ds.frame(f, f * share(rng));
        ASSERT_GE(s, 0.5f);
        ASSERT_LE(s, 1.5f);
        ASSERT_LE(s - previous, 0.05f + 1e-6f);
        previous = s;
    }
    // A frame of zero or negative length changes nothing.
    EXPECT_EQ(ds.frame(0, 0), previous);
    EXPECT_EQ(ds.frame(-5, 0), previous);
}

} // namespace
