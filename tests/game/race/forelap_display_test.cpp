/*
 * Checks three independent display rules: which HUD mode a run and its kind of playback select,
 * how a screen x is snapped to sixteenths of a pixel, and how the opacity of the times follows the
 * frame count. The snapping is compared bit for bit with a plain version written out here. The
 * functions are called with values alone, so the tests need no setup or order.
 */
#include "game/race/forelap_display.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

namespace kelv::test {
namespace {

using kelv::race::forelap_display_mode;
using kelv::race::forelap_screen_x;
using kelv::race::forelap_times_opacity;
using torv::race::HudMode;
using torv::race::HudPlay;
using torv::race::HudRun;

TEST(ForelapDisplayMode, ReplaysAndDemosOverrideTheRunLiveRunsPickTheirRows) {
    const HudMode live[] = {HudMode::Race,        HudMode::Race,        HudMode::Race,         HudMode::Race,
                            HudMode::License,     HudMode::MachineTime, HudMode::MachineSpeed, HudMode::Race,
                            HudMode::Race,        HudMode::Race};
    for (int run = 0; run < 10; ++run) {
        // The tenth round uses 255, a value outside the run numbers 0 to 8; live play falls back
        // to Race for it, and Replay and Demo still win.
        const auto r = static_cast<HudRun>(run == 9 ? 255 : run);
        EXPECT_EQ(forelap_display_mode(r, HudPlay::Live), live[run]) << run;
        EXPECT_EQ(forelap_display_mode(r, HudPlay::Replay), HudMode::Replay) << run;
        EXPECT_EQ(forelap_display_mode(r, HudPlay::Demo), HudMode::Demo) << run;
    }
    EXPECT_EQ(forelap_display_mode(HudRun::License, HudPlay::Replay), HudMode::Replay);
    EXPECT_EQ(forelap_display_mode(HudRun::TimeTrial, HudPlay::Live), HudMode::Race);
}

// The snapping written out one console operation a line, operands in their order.
float screen_x_plain(float x) {
    namespace ee = torv::ee;
    const ee::F xf = ee::from_host(x);
    const ee::F k = ee::from_host(0.003125f);
    const double product = ee::to_double(xf) * ee::to_double(k);
    // Each product is formed in double and narrowed once. Leaving rounding aside, 615 becomes
    // 1.921875, then 0.921875, then 295, then 2343 after the base is added.
    const ee::F a = ee::from_double(product);
    const ee::F one = ee::from_host(1.0f);
    const ee::F b = ee::sub(a, one);
    const ee::F w = ee::from_host(320.0f);
    const double scaled = ee::to_double(b) * ee::to_double(w);
    const ee::F c = ee::from_double(scaled);
    const ee::F base = ee::from_host(2048.0f);
    const ee::F d = ee::add(base, c);
    const double sixteenths = ee::to_double(d) * 16.0;
    // Cuts to whole sixteenths, and saturates because a huge value would not fit the integer. 2343
    // * 16 = 37488.
    const std::int64_t n = torv::saturate_cast<std::int64_t>(sixteenths);
    // 27648 is (2048 - 320) * 16, which takes the base and the centre offset out again: (37488 -
    // 27648) / 16 = 615.
    return static_cast<float>((static_cast<double>(n) - 27648.0) / 16.0);
}

TEST(ForelapScreenX, KeepsTheGridPointsAndMatchesThePlainFormBitForBit) {
    EXPECT_EQ(forelap_screen_x(615), 615.0f);
    EXPECT_EQ(forelap_screen_x(320), 320.0f);
    EXPECT_EQ(forelap_screen_x(0), 0.0f);
    int off_grid = 0;
    for (int i = 0; i <= 4160; ++i) {
        // Runs from -200 to 840 in quarter steps. Every input is already a multiple of a
        // sixteenth, so a changed value comes from a product that landed just under its step and
        // was cut.
        const float x = -200.0f + 0.25f * static_cast<float>(i);
        const float got = forelap_screen_x(x);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(screen_x_plain(x))) << x;
        // A sixteenth grid: never more than one step from the input.
        ASSERT_LE(std::abs(got - x), 0.0625f + 1e-4f) << x;
        off_grid += got != x;
    }
    // Truncations move some inputs off their value (the snapping is not the identity).
    EXPECT_GT(off_grid, 0);
}

TEST(ForelapScreenX, NonFiniteInputGivesAFiniteValue) {
    for (float x : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), 3e38f, -3e38f})
        EXPECT_TRUE(std::isfinite(forelap_screen_x(x))) << x;
}

// Nine steps of s cover the whole range. Frame 1 takes one step off the base and stops at 0; later
// frames add a step each up to 1. So base 0.05 at frame 3 gives 2 * s, as the floor applies before
// the rise. After 480 the fade starts from 1 whatever the base: frame 484 gives 1 - 4 * s even for
// base 0.
TEST(ForelapTimesOpacity, FadesDownOneStepThenUpThenOutAfterFrame480) {
    constexpr float s = 0.11111111f;
    struct Case {
        int frames;
        float base;
        float expected;
    };
    const Case cases[] = {
        {-5, 0.3f, 0.3f},        {0, 1.0f, 1.0f},         {1, 1.0f, 1.0f - s},   {1, 0.05f, 0.0f},
        {3, 0.05f, 2 * s},       {5, 0.5f, 0.5f - s + 4 * s}, {10, 0.5f, 1.0f}, {480, 1.0f, 1.0f},
        {481, 1.0f, 1.0f - s},   {484, 0.0f, 1.0f - 4 * s},   {490, 1.0f, 0.0f}, {2000000000, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(forelap_times_opacity(c.frames, c.base), c.expected, 1e-6f) << c.frames << " " << c.base;
}

} // namespace
} // namespace kelv::test
