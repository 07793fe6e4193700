/*
 * Pins down with literal inputs the arithmetic the race display is built from: which layout rows a
 * run uses, how a screen x is snapped, how opacities ramp and how times and signals become text.
 * The functions take plain values, so their cases stand alone. The clock is an object whose
 * readings build on one another, so the calls in its test must keep their order. The rolling place
 * is fed back its own last result by the caller.
 */
#include "game/race/hud/forelap_display.h"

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
    // Indexed by the loop counter: slots 4, 5 and 6 are the runs with rows of their own, and slot
    // 9 is the answer for run value 255, which must fall back to the race rows.
    const HudMode live[] = {HudMode::Race,        HudMode::Race,        HudMode::Race,         HudMode::Race,
                            HudMode::License,     HudMode::MachineTime, HudMode::MachineSpeed, HudMode::Race,
                            HudMode::Race,        HudMode::Race};
    for (int run = 0; run < 10; ++run) {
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
    // 0.003125 is 1 / 320. Traced for 615: 1.921875, less 1 is 0.921875, times 320 is 295, plus
    // 2048 is 2343, times 16 is 37488; less 27648 and divided by 16 it is 615 again.
    const ee::F k = ee::from_host(0.003125f);
    // Multiplying in double keeps the whole product of two single-precision values, so bits are
    // lost only in the conversion back.
    const double product = ee::to_double(xf) * ee::to_double(k);
    const ee::F a = ee::from_double(product);
    const ee::F one = ee::from_host(1.0f);
    const ee::F b = ee::sub(a, one);
    const ee::F w = ee::from_host(320.0f);
    const double scaled = ee::to_double(b) * ee::to_double(w);
    const ee::F c = ee::from_double(scaled);
    const ee::F base = ee::from_host(2048.0f);
    const ee::F d = ee::add(base, c);
    const double sixteenths = ee::to_double(d) * 16.0;
    // A plain cast of a double outside the integer's range is undefined in C++; saturating gives
    // huge inputs a defined result.
    const std::int64_t n = torv::saturate_cast<std::int64_t>(sixteenths);
    // 27648 is 16 * (2048 - 320), which undoes both the base and the shift to the middle.
    return static_cast<float>((static_cast<double>(n) - 27648.0) / 16.0);
}

TEST(ForelapScreenX, KeepsTheGridPointsAndMatchesThePlainFormBitForBit) {
    EXPECT_EQ(forelap_screen_x(615), 615.0f);
    EXPECT_EQ(forelap_screen_x(320), 320.0f);
    EXPECT_EQ(forelap_screen_x(0), 0.0f);
    int off_grid = 0;
    // Runs from -200 to 840 in quarters. A quarter is itself a multiple of a sixteenth, so any
    // difference comes from rounding inside the steps, not from a coarse grid.
    for (int i = 0; i <= 4160; ++i) {
        const float x = -200.0f + 0.25f * static_cast<float>(i);
        const float got = forelap_screen_x(x);
        // Comparing bits also tells 0.0 from -0.0, which a float comparison treats as equal.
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

TEST(ForelapTimesOpacity, FadesDownOneStepThenUpThenOutAfterFrame480) {
    // One ninth, the change in opacity per frame.
    constexpr float s = 0.11111111f;
    struct Case {
        int frames;
        float base;
        float expected;
    };
    // Frame 1 takes one step off the base, held at 0; later frames add a step each up to 1; frames
    // after 480 take steps off 1. So base 0.05 at frame 3 is 0 plus two steps, 0.222, not 0.05
    // plus one step. By frame 484 the base no longer matters.
    const Case cases[] = {
        {-5, 0.3f, 0.3f},        {0, 1.0f, 1.0f},         {1, 1.0f, 1.0f - s},   {1, 0.05f, 0.0f},
        {3, 0.05f, 2 * s},       {5, 0.5f, 0.5f - s + 4 * s}, {10, 0.5f, 1.0f}, {480, 1.0f, 1.0f},
        {481, 1.0f, 1.0f - s},   {484, 0.0f, 1.0f - 4 * s},   {490, 1.0f, 0.0f}, {2000000000, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(forelap_times_opacity(c.frames, c.base), c.expected, 1e-6f) << c.frames << " " << c.base;
}

TEST(ForelapClock, FirstFrameStepsZeroStallsStepATenthAndBackwardsStampsNothing) {
    kelv::race::ForelapClock clock;
    // The first reading only sets the reference; measured from zero it would count as a stall.
    clock.advance(5'000'000'000);
    EXPECT_EQ(clock.step, 0.0);
    EXPECT_EQ(clock.total, 0.0);
    clock.advance(5'016'000'000);
    EXPECT_DOUBLE_EQ(clock.step, 0.016);
    clock.advance(6'016'000'000); // a stall of one second
    EXPECT_DOUBLE_EQ(clock.step, 0.1);
    EXPECT_DOUBLE_EQ(clock.total, 0.116);
    clock.advance(1'000'000'000); // the clock jumps back
    EXPECT_EQ(clock.step, 0.0);
    EXPECT_DOUBLE_EQ(clock.total, 0.116);
    // Only if the jump back moved the reference to 1 s does this reading give 0.01; against the
    // old 6.016 s it would still be behind.
    clock.advance(1'010'000'000);
    EXPECT_DOUBLE_EQ(clock.step, 0.01);
}

TEST(ForelapPlace, RollsAtLeastAHundredthAFrameWithoutOvershoot) {
    using kelv::race::forelap_roll_place;
    float r = forelap_roll_place(0, 1);
    EXPECT_EQ(r, 1.0f); // the first place drawn is taken at once
    int frames = 0;
    while (r != 2.0f) {
        const float next = forelap_roll_place(r, 2);
        // Only the landing step is less.
        if (next != 2.0f) {
            ASSERT_GE(next - r, 0.01f - 1e-6f) << frames;
        }
        ASSERT_LE(next, 2.0f);
        r = next;
        // Fails the test instead of hanging if the roll never lands exactly on 2.
        ASSERT_LT(++frames, 200);
    }
    // Both steps are a fifth of the distance: 1 of 5 parts gives 0.2 up, 2 of 5 parts gives 0.4
    // down.
    EXPECT_FLOAT_EQ(forelap_roll_place(1, 2), 1.2f);
    EXPECT_FLOAT_EQ(forelap_roll_place(3, 1), 2.6f);
    EXPECT_EQ(forelap_roll_place(1.005f, 1), 1.0f); // down, not below the place
    EXPECT_EQ(forelap_roll_place(std::numeric_limits<float>::quiet_NaN(), 4), 4.0f);
    EXPECT_EQ(forelap_roll_place(0, 0), 0.0f);

    const std::pair<int, std::string> suffixes[] = {{0, ""}, {1, "s"}, {2, "n"}, {3, "r"}, {4, "t"},
                                                    {9, "t"}, {10, ""}, {11, ""}, {-1, ""}};
    for (const auto& [place, suffix] : suffixes) EXPECT_EQ(kelv::race::forelap_place_suffix(place), suffix) << place;
}

TEST(ForelapTimeText, FormatsAndPlaceholders) {
    using kelv::race::forelap_time_text;
    EXPECT_EQ(forelap_time_text(0), "0'00.000");
    EXPECT_EQ(forelap_time_text(83'456), "1'23.456");
    EXPECT_EQ(forelap_time_text(61 * 60'000 + 5'007), "61'05.007"); // minutes not wrapped
    const std::string placeholder = "\x7F'\x7F\x7F.\x7F\x7F\x7F";
    // Hex escapes take in as many hex digits as follow, so the size confirms that each one ended
    // where intended.
    ASSERT_EQ(placeholder.size(), 8u);
    EXPECT_EQ(forelap_time_text(-1), placeholder);
    // The smallest value has no positive counterpart, so it must be caught before any negation.
    EXPECT_EQ(forelap_time_text(std::numeric_limits<std::int64_t>::min()), placeholder);
}

// A negative time means that phase is not running. The finish wins over a countdown, and figures
// round up: 2.1 to 3.0 all show 3.
TEST(ForelapSignal, CountdownFiguresFinishAndStart) {
    using kelv::race::forelap_signal;
    const struct {
        double since_finish, countdown, since_start;
        const char* text;
        double opacity;
    } cases[] = {
        {-1, 2.5, 1e9, "3", 1.0},      {-1, 2.25, 1e9, "3", 1.0 / 3}, {-1, 2.1, 1e9, "3", 0.0},
        {-1, 3.0, 1e9, "3", 1.0},      {-1, 0.5, 1e9, "1", 1.0},      {-1, 0.0, 1e9, "0", 0.0},
        {-1, 3.5, 1e9, "", 0.0},       {-1, -1, 0.5, "START", 1.0},   {-1, -1, 0.94, "START", 0.4},
        {-1, -1, 1.5, "START", 0.0},   {-1, -1, -0.1, "START", 0.0},  {1.0, -1, 5, "FINISH", 1.0},
        {2.5, 2.5, 5, "FINISH", 0.5},  {3.5, -1, 5, "FINISH", 0.0},
    };
    for (const auto& c : cases) {
        const auto s = forelap_signal(c.since_finish, c.countdown, c.since_start);
        EXPECT_EQ(s.text, c.text) << c.countdown << " " << c.since_start << " " << c.since_finish;
        EXPECT_NEAR(s.opacity, c.opacity, 1e-9) << c.countdown << " " << c.since_start << " " << c.since_finish;
    }
    EXPECT_EQ(forelap_signal(std::nan(""), std::nan(""), std::nan("")).opacity, 0.0);
}

TEST(ForelapLogo, FadesInHoldsFadesOutAndStaysAway) {
    using kelv::race::forelap_logo_fade;
    // Half opacity at 7.5 and 37.5 fits ramps of three seconds, 6 to 9 and 36 to 39. The readings
    // at 54 and 60 show that the logo does not come round again.
    const std::pair<double, double> cases[] = {{0, 0}, {6 - 1.5, 0}, {7.5, 0.5}, {9, 1}, {30, 1},
                                               {34.5, 1}, {37.5, 0.5}, {39.5, 0}, {54, 0}, {60, 0}};
    for (const auto& [total, a] : cases) EXPECT_NEAR(forelap_logo_fade(total), a, 1e-9) << total;
    EXPECT_EQ(forelap_logo_fade(std::nan("")), 0.0);
}

} // namespace
} // namespace kelv::test
