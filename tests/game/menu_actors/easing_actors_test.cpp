// The fade, move, blink, rotate and magnify actors, stepped through `step_actor`.

#include "tests/game/menu_actors/actor_classes_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Value;

// The advance per step that the fade and blink actors start with. Sums of it round at each
// addition, so expected values are built by adding it step by step; `i * kThirtieth` could differ
// in the last bit and fail the exact comparisons.
constexpr float kThirtieth = 1.0f / 30.0f;

// ---- fade

TEST(FadeActor, TheFloatSumPassingOneEndsTheRunAtExactlyOne) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto fade = k.on("MFadeActor", "A");
    float sum = 0;
    for (int i = 1; i <= 29; ++i) {
        k.step(*fade);
        sum += kThirtieth;
        ASSERT_EQ(prop(*w, "opacity"), sum) << i;
    }
    EXPECT_LT(sum + kThirtieth, 1.0000005f);
    EXPECT_GT(sum + kThirtieth, 1.0f); // 1.0000004 passes the end
    k.step(*fade);
    EXPECT_EQ(prop(*w, "opacity"), 1.0f);
    w->set_property("opacity", fv(0.25f));
    k.step(*fade, 3); // done: nothing more is written
    EXPECT_EQ(prop(*w, "opacity"), 0.25f);
}

// The end test is strict. With 0.25, exact in binary, four steps land on 1.0 without passing it,
// so a fifth step still runs: it reaches 1.25, is cut to 1.0 and ends the fade. The sixth leaves
// the 0.5 alone.
TEST(FadeActor, AValueLandingExactlyOnTheEndDoesNotEndTheRun) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto fade = k.on("MFadeActor", "A");
    k.set(*fade, "velocity", fv(-0.25f)); // the absolute value is kept
    EXPECT_EQ(k.number(*fade, "velocity"), 0.25f);
    k.step(*fade, 4);
    EXPECT_EQ(prop(*w, "opacity"), 1.0f);
    w->set_property("opacity", fv(0.5f));
    k.step(*fade); // 1.25 passes: the run ends here and still writes
    EXPECT_EQ(prop(*w, "opacity"), 1.0f);
    w->set_property("opacity", fv(0.5f));
    k.step(*fade);
    EXPECT_EQ(prop(*w, "opacity"), 0.5f);
}

TEST(FadeActor, WritesItsOpacityAtConstructionBeforeAnyAttachment) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    ASSERT_FALSE(has_prop(*w, "opacity"));
    // The arguments are the widget, the in value and the out value. A fade starts from the out
    // value, so 0.9 shows at once.
    auto fade = k.make("MFadeActor", {w->as_value(), fv(0.2f), fv(0.9f)});
    ASSERT_TRUE(fade);
    EXPECT_EQ(w->actor, nullptr);
    EXPECT_EQ(prop(*w, "opacity"), 0.9f);
}

// Lengths of the runs of `value` that lie between two other values.
std::vector<int> inner_runs(const std::vector<float>& values, float value) {
    std::vector<int> runs;
    int run = 0;
    // Drops a run at the start of the list, whose beginning may be missing, just as a run at the
    // end is not pushed because its end was not seen. For the value 0, the list 0, 1, 0, 0, 1, 0
    // gives a single run of 2.
    bool seen_other = false;
    for (float v : values) {
        if (v == value) {
            ++run;
            continue;
        }
        if (run > 0 && seen_other) runs.push_back(run);
        run = 0;
        seen_other = true;
    }
    return runs;
}

TEST(FadeActor, AnOvershootWithRepeatHoldsEachEndForAboutThirtyFrames) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto fade = k.on("MFadeActor", "A");
    // One write sets the overshoot at both ends. At a thirtieth a step, 0.5 past the end takes 15
    // steps out and 15 back, during which the opacity stays at the end. A full swing is about 120
    // frames, so 400 frames hold at least two whole runs at either end.
    k.set(*fade, "over", fv(0.5f));
    k.set(*fade, "repeat", iv(1));
    EXPECT_EQ(k.number(*fade, "src_over"), 0.5f);
    EXPECT_EQ(k.number(*fade, "dest_over"), 0.5f);
    std::vector<float> seen;
    for (int i = 0; i < 400; ++i) {
        k.step(*fade);
        seen.push_back(prop(*w, "opacity"));
    }
    for (float end : {1.0f, 0.0f}) {
        const auto runs = inner_runs(seen, end);
        ASSERT_GE(runs.size(), 2u) << end;
        for (int r : runs) {
            EXPECT_GE(r, 28) << end;
            EXPECT_LE(r, 32) << end;
        }
    }
}

struct PeriodCase {
    const char* name;
    Value seconds;
    float velocity;
};

class FadePeriod : public testing::TestWithParam<PeriodCase> {};

// For a span of 1 the velocity is 1 / (seconds * 60), so 2 seconds give 1/120. Zero, a negative
// number and a text count as one second; their 1/60 differs from the starting 1/30, so the write
// is known to have taken effect.
TEST_P(FadePeriod, SetsTheVelocityFromTheRunLength) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto fade = k.make("MFadeActor", {k.widget("A")->as_value(), iv(1), iv(0)});
    k.set(*fade, "period", GetParam().seconds);
    EXPECT_EQ(k.number(*fade, "velocity"), GetParam().velocity);
}

// The NaN row works through overflow: it arrives as the largest float, times 60 becomes infinity,
// and 1 over infinity is 0. For 1e30 the product still fits a float, so a tiny velocity remains.
INSTANTIATE_TEST_SUITE_P(
    Seconds, FadePeriod,
    testing::Values(PeriodCase{"two", fv(2), 1.0f / 120.0f}, PeriodCase{"float_zero", fv(0), 1.0f / 60.0f},
                    PeriodCase{"integer_zero", iv(0), 1.0f / 60.0f}, PeriodCase{"integer_two", iv(2), 1.0f / 120.0f},
                    PeriodCase{"negative", fv(-3), 1.0f / 60.0f}, PeriodCase{"text", Value::string("2"), 1.0f / 60.0f},
                    // The console reads the NaN pattern as a huge number.
                    PeriodCase{"nan", fv(std::numeric_limits<float>::quiet_NaN()), 0.0f},
                    PeriodCase{"huge", fv(1e30f), 1.0f / (1e30f * 60.0f)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FadeActor, PeriodReadsTheRunLengthInSeconds) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto fade = k.make("MFadeActor", {Value{}, fv(0.25f), fv(0.75f)});
    EXPECT_FLOAT_EQ(k.number(*fade, "period"), 0.25f);
    k.set(*fade, "velocity", iv(0));
    // With velocity 0 the divisor, velocity times 60, takes a floor of 0.000001. The floor is on
    // the product: on the velocity alone the result would be sixty times smaller.
    EXPECT_FLOAT_EQ(k.number(*fade, "period"), 0.5f / 0.000001f);
}

TEST(FadeActor, OutWrittenWhileDoneRestartsFromWhereTheFadeStands) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto fade = k.on("MFadeActor", "A");
    k.step(*fade, 40);
    EXPECT_EQ(prop(*w, "opacity"), 1.0f);
    EXPECT_EQ(k.get(*fade, "out").integer, 0);
    // A write to `out` while the fade is done starts a new run from the current 1.0 towards the
    // out value. The 2 is kept as a flag and reads back as 1.
    k.set(*fade, "out", iv(2));
    EXPECT_EQ(k.get(*fade, "out").integer, 1);
    k.step(*fade);
    EXPECT_EQ(prop(*w, "opacity"), 1.0f - kThirtieth);
    k.step(*fade, 40);
    EXPECT_EQ(prop(*w, "opacity"), 0.0f);
}

TEST(FadeActor, WarpAndRewindJumpToTheEnds) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto fade = k.on("MFadeActor", "A", {fv(0.8f), fv(0.1f)});
    k.call(*fade, "warp");
    EXPECT_EQ(prop(*w, "opacity"), 0.8f);
    // `out` picks the end that `warp` jumps to: the in value 0.8 while it is 0, the out value 0.1
    // once it is set. `rewind` then goes back to 0.8.
    k.set(*fade, "out", iv(1));
    k.call(*fade, "warp");
    EXPECT_EQ(prop(*w, "opacity"), 0.1f);
    k.call(*fade, "rewind");
    EXPECT_EQ(prop(*w, "opacity"), 0.8f);
}

struct FadeRangeCase {
    const char* name;
    float in_value;
    float out_value;
};

class FadePastItsRange : public testing::TestWithParam<FadeRangeCase> {};

// Ends outside 0..1: the value runs through the whole range, the opacity only through 0..1.
TEST_P(FadePastItsRange, ShowsOpacityOnlyBetweenZeroAndOne) {
    // The unclamped value has to be kept between steps. From -1 towards 2 at 0.25 a step the
    // opacity stays 0 for four frames, climbs to 1 by the eighth and stays there while the value
    // goes on to 2 at the twelfth. Clamping the stored value would let the opacity rise on the
    // first frame.
    const FadeRangeCase& c = GetParam();
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto fade = k.on("MFadeActor", "A", {fv(c.in_value), fv(c.out_value)});
    const auto shown = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    EXPECT_EQ(prop(*w, "opacity"), shown(c.out_value));
    k.set(*fade, "velocity", fv(0.25f));
    const float stride = c.in_value > c.out_value ? 0.25f : -0.25f;
    float value = c.out_value;
    for (int frame = 1; frame <= 16; ++frame) {
        k.step(*fade);
        value += stride;
        if (stride > 0 ? value > c.in_value : value < c.in_value) value = c.in_value;
        ASSERT_EQ(prop(*w, "opacity"), shown(value)) << frame;
    }
    EXPECT_EQ(prop(*w, "opacity"), shown(c.in_value));
    k.set(*fade, "out", iv(1));
    k.call(*fade, "warp");
    EXPECT_EQ(prop(*w, "opacity"), shown(c.out_value));
    k.call(*fade, "rewind");
    EXPECT_EQ(prop(*w, "opacity"), shown(c.in_value));
}

// In the last two rows both ends lie on one side of 0..1, so the opacity stays at 1 or at 0
// throughout. The ends are multiples of the 0.25 stride, so the sums do not round.
INSTANTIATE_TEST_SUITE_P(Ranges, FadePastItsRange,
                         testing::Values(FadeRangeCase{"rising_from_minus_one_to_two", 2.0f, -1.0f},
                                         FadeRangeCase{"falling_from_one_and_a_half", -0.5f, 1.5f},
                                         FadeRangeCase{"above_one", 3.0f, 1.25f},
                                         FadeRangeCase{"below_zero", -2.0f, -0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- move

TEST(MoveActor, ADestinationOfTheHomeScaleNeverWritesTheScale) {
    ActorClassKit k;
    k.begin({layout_button("A", 10, 20, 10, 10)});
    auto w = k.widget("A");
    // The destination's x, y and scale. A scale equal to the home scale leaves `sx` and `sy`
    // unwritten even after the move has settled.
    auto move = k.on("MMoveActor", "A", {fv(100), fv(50), iv(1)});
    k.set(*move, "out", iv(1));
    k.step(*move, 200);
    EXPECT_EQ(prop(*w, "x"), 100.0f);
    EXPECT_EQ(prop(*w, "y"), 50.0f);
    EXPECT_FALSE(has_prop(*w, "sx"));
    EXPECT_FALSE(has_prop(*w, "sy"));
    k.set(*move, "out", iv(0));
    k.step(*move, 200);
    EXPECT_EQ(prop(*w, "x"), 10.0f);
    EXPECT_EQ(prop(*w, "y"), 20.0f);
}

TEST(MoveActor, AScaledDestinationWritesTheScale) {
    ActorClassKit k;
    k.begin({layout_button("A", 10, 20, 10, 10)});
    auto w = k.widget("A");
    // Nil leaves a coordinate at home, so x stays 10. The scale eases by a fifth of the gap from 1
    // to 2, giving 1.2.
    auto move = k.on("MMoveActor", "A", {Value{}, Value{}, fv(2)});
    k.set(*move, "out", iv(1));
    k.step(*move);
    EXPECT_EQ(prop(*w, "x"), 10.0f);
    EXPECT_EQ(prop(*w, "sx"), 1.2f);
    EXPECT_EQ(prop(*w, "sy"), 1.2f);
}

std::vector<float> xs(ActorClassKit& k, menu::Actor& a, int steps) {
    std::vector<float> out;
    for (int i = 0; i < steps; ++i) {
        k.step(a);
        out.push_back(prop(*k.widget("A"), "x"));
    }
    return out;
}

TEST(MoveActor, RepeatWithoutFlipJumpsBackAndWithFlipSwings) {
    for (const bool flip : {false, true}) {
        ActorClassKit k;
        k.begin({layout_button("A", 0, 0, 10, 10)});
        auto move = k.on("MMoveActor", "A", {fv(100)});
        // In linear mode the ratio is a share of the whole distance, not of what is left, so the
        // stride stays 0.25 * 100 = 25.
        k.set(*move, "ratio", fv(0.25f));
        k.set(*move, "linear", iv(1));
        k.set(*move, "repeat", iv(1));
        k.set(*move, "flip", iv(flip ? 1 : 0));
        k.set(*move, "out", iv(1));
        const auto seen = xs(k, *move, 10);
        // With flip the end is shown and the direction then turns. Without it, the step that
        // reaches 100 already puts x back to 0, so 100 is never seen and a cycle takes four steps.
        if (flip) {
            EXPECT_EQ(seen, (std::vector<float>{25, 50, 75, 100, 75, 50, 25, 0, 25, 50}));
        } else {
            EXPECT_EQ(seen, (std::vector<float>{25, 50, 75, 0, 25, 50, 75, 0, 25, 50}));
        }
    }
}

TEST(MoveActor, ALinearMoveAdvancesByTheStrideAndLandsOnTheTarget) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto move = k.on("MMoveActor", "A", {fv(100)});
    k.set(*move, "ratio", fv(0.375f));
    k.set(*move, "linear", iv(1));
    // Starts the move as setting `out` to 1 does. The stride is 37.5; the third step would give
    // 112.5 and is cut to 100.
    k.call(*move, "doFlip");
    EXPECT_EQ(xs(k, *move, 5), (std::vector<float>{37.5f, 75, 100, 100, 100}));
}

TEST(MoveActor, AnEasedMoveEndsInAFiniteNumberOfSteps) {
    ActorClassKit k;
    k.begin({layout_button("A", 0.5, 0, 10, 10)});
    auto move = k.on("MMoveActor", "A", {fv(100.37f), fv(-3.3f)});
    k.set(*move, "out", iv(1));
    int steps = 0;
    // An eased step covers a share of the remaining gap, so reaching the target exactly is not a
    // given. The comparison is exact, and the cap of 1000 ends the loop should x never land.
    while (prop(*k.widget("A"), "x") != 100.37f && steps < 1000) {
        k.step(*move);
        ++steps;
    }
    EXPECT_LT(steps, 200);
    k.step(*move, 200);
    EXPECT_EQ(prop(*k.widget("A"), "x"), 100.37f);
    EXPECT_EQ(prop(*k.widget("A"), "y"), -3.3f);
    k.call(*move, "doFlip");
    k.call(*move, "warp");
    EXPECT_EQ(prop(*k.widget("A"), "x"), 0.5f);
}

// ---- blink

TEST(BlinkActor, ByDefaultFallsFromJustBelowOneAndJumpsBackOnTheThirtiethStep) {
    ActorClassKit k;
    k.begin({layout_face("TextFace", "A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto blink = k.on("MBlinkActor", "A");
    // The phase counts up and alpha is 1 minus it; subtracting from alpha step by step would round
    // differently. The thirtieth step passes 1 and restarts the phase at 0, dropping the excess,
    // so the next alpha is again exactly 1 - 1/30.
    float phase = 0;
    for (int i = 1; i <= 29; ++i) {
        k.step(*blink);
        phase += kThirtieth;
        ASSERT_EQ(prop(*w, "alpha"), 1.0f - phase) << i;
    }
    k.step(*blink);
    EXPECT_EQ(prop(*w, "alpha"), 1.0f);
    k.step(*blink);
    EXPECT_EQ(prop(*w, "alpha"), 1.0f - kThirtieth);
}

TEST(BlinkActor, LeavesWidgetsThatAreNotFacesAlone) {
    ActorClassKit k;
    // `ModelFace` is skipped like the button, in spite of its name; text, color, image and frame
    // image faces do get an alpha in the other blink tests.
    k.begin({layout_button("A", 0, 0, 10, 10), layout_face("ModelFace", "M", 0, 0, 10, 10)});
    for (const char* name : {"A", "M"}) {
        auto blink = k.on("MBlinkActor", name);
        k.step(*blink, 10);
        k.call(*blink, "rewind");
        EXPECT_FALSE(has_prop(*k.widget(name), "alpha")) << name;
    }
}

TEST(BlinkActor, FlickHalfGivesFullOrNoAlphaSwitchingAtHalfTheCycle) {
    ActorClassKit k;
    k.begin({layout_face("ColorFace", "A", 0, 0, 10, 10)});
    auto blink = k.on("MBlinkActor", "A");
    k.set(*blink, "flick", fv(0.5f));
    std::vector<float> seen;
    for (int i = 0; i < 30; ++i) {
        k.step(*blink);
        seen.push_back(prop(*k.widget("A"), "alpha"));
    }
    // Full while the falling output stays above half, none below, full again at the top.
    float phase = 0;
    int switched = -1;
    for (int i = 0; i < 30; ++i) {
        phase += kThirtieth;
        // `flick` acts as a threshold on the falling output: above 0.5 the alpha is 1, otherwise
        // 0. A phase of 1 or more means the cycle has restarted at full.
        const float expected = phase >= 1.0f ? 1.0f : ((1.0f - phase) > 0.5f ? 1.0f : 0.0f);
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], expected) << i;
        if (switched < 0 && expected == 0) switched = i;
    }
    // Checks the expected values themselves: half a cycle is 15 steps, index 14, and rounding may
    // shift it by one.
    EXPECT_GE(switched, 13);
    EXPECT_LE(switched, 15);
}

TEST(BlinkActor, WithoutRepeatFallsOnceAndStaysAtZero) {
    ActorClassKit k;
    k.begin({layout_face("ImageFace", "A", 0, 0, 10, 10)});
    auto blink = k.on("MBlinkActor", "A");
    k.set(*blink, "repeat", iv(0));
    k.step(*blink, 30);
    EXPECT_EQ(prop(*k.widget("A"), "alpha"), 0.0f);
    k.step(*blink, 100);
    EXPECT_EQ(prop(*k.widget("A"), "alpha"), 0.0f);
}

TEST(BlinkActor, WaveFormWithRepeatGivesATriangleWave) {
    ActorClassKit k;
    k.begin({layout_face("FrameImageFace", "A", 0, 0, 10, 10)});
    auto blink = k.on("MBlinkActor", "A");
    // The way up takes 30 more steps, so a full wave lasts 60, twice the default cycle. The
    // turning points at indexes 29 and 59 are compared exactly, apart from the loops.
    k.set(*blink, "wave_form", iv(1));
    std::vector<float> seen;
    for (int i = 0; i < 120; ++i) {
        k.step(*blink);
        seen.push_back(prop(*k.widget("A"), "alpha"));
    }
    // Falls for 29 steps, reaches 0 on the 30th, rises to 1, falls again.
    for (std::size_t i = 1; i < 29; ++i) EXPECT_LT(seen[i], seen[i - 1]) << i;
    EXPECT_EQ(seen[29], 0.0f);
    for (std::size_t i = 30; i < 59; ++i) EXPECT_GT(seen[i], seen[i - 1]) << i;
    EXPECT_EQ(seen[59], 1.0f);
    for (std::size_t i = 60; i < 89; ++i) EXPECT_LT(seen[i], seen[i - 1]) << i;
}

TEST(BlinkActor, PeriodWritesRewindToTheLayoutAlpha) {
    ActorClassKit k;
    auto face = layout_face("TextFace", "A", 0, 0, 10, 10);
    face.set("alpha", 0.75);
    auto colored = layout_face("ColorFace", "C", 0, 0, 10, 10);
    // For a color face the layout alpha comes from the fourth `rgba` number, 51 of 255, or 0.2.
    colored.list("color", {{"rgba", {"1", "2", "3", "51"}}});
    k.begin({face, colored});
    auto blink = k.on("MBlinkActor", "A");
    k.step(*blink, 5);
    // The rewind shows the layout's 0.75, but the phase restarts at 0 and the next step writes 1 -
    // 1/120. So the layout alpha does not scale the blink, and the five earlier steps are
    // forgotten.
    k.set(*blink, "period", fv(2));
    EXPECT_EQ(prop(*k.widget("A"), "alpha"), 0.75f);
    EXPECT_FLOAT_EQ(k.number(*blink, "period"), 2.0f);
    k.step(*blink);
    EXPECT_EQ(prop(*k.widget("A"), "alpha"), 1.0f - 1.0f / 120.0f);
    auto other = k.on("MBlinkActor", "C");
    k.step(*other);
    k.call(*other, "rewind");
    EXPECT_EQ(prop(*k.widget("C"), "alpha"), 51.0f / 255.0f);
}

// ---- rotate

TEST(RotateActor, TurningClockwiseFrom350To10PassesThroughZero) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto rotate = k.on("MRotateActor", "A", {fv(350)});
    k.set(*rotate, "out", iv(1));
    k.call(*rotate, "warp");
    EXPECT_EQ(prop(*w, "rotate"), 350.0f);
    // From 350 to 10 is -340, so a clockwise turn adds 360 and goes 20 degrees; the first step
    // lands on 354. Turning the long way would show angles between 10 and 350 and fail the
    // assertion below.
    k.set(*rotate, "destination", fv(10));
    bool wrapped = false;
    for (int i = 0; i < 100; ++i) {
        k.step(*rotate);
        const float a = prop(*w, "rotate");
        ASSERT_TRUE(a >= 350.0f || a <= 10.0f) << i << " " << a;
        wrapped = wrapped || a < 10.0f;
    }
    EXPECT_TRUE(wrapped);
    EXPECT_NEAR(prop(*w, "rotate"), 10.0f, 0.001f);
}

TEST(RotateActor, CounterClockwiseTurnsTheOtherWay) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto rotate = k.on("MRotateActor", "A", {fv(90), iv(0)});
    k.set(*rotate, "out", iv(1));
    k.step(*rotate);
    EXPECT_EQ(prop(*w, "rotate"), 360.0f - 54.0f); // a fifth of the 270 degrees the other way
}

TEST(RotateActor, LinearTurningDoesNotWrapSoAFarTargetSpinsOnAndWarpLands) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto rotate = k.on("MRotateActor", "A", {fv(-90)});
    // 600 degrees a second are 10 a frame. The target -90 lies behind a clockwise linear turn, so
    // 200 steps simply add up to 2000, not reduced by 360.
    k.set(*rotate, "velocity", iv(600)); // sets linear
    k.set(*rotate, "out", iv(1));
    k.step(*rotate, 200);
    EXPECT_EQ(prop(*w, "rotate"), 2000.0f);
    k.call(*rotate, "warp");
    EXPECT_EQ(prop(*w, "rotate"), -90.0f);
    k.set(*rotate, "destination", fv(-75));
    // One stride from -90 gives -80; the next would pass -75 and is cut to it.
    k.step(*rotate);
    EXPECT_EQ(prop(*w, "rotate"), -80.0f);
    k.step(*rotate);
    EXPECT_EQ(prop(*w, "rotate"), -75.0f);
    k.set(*rotate, "cw", iv(0));
    k.set(*rotate, "destination", fv(-90));
    k.step(*rotate);
    EXPECT_EQ(prop(*w, "rotate"), -85.0f);
    k.set(*rotate, "out", iv(0));
    k.call(*rotate, "rewind");
    EXPECT_EQ(prop(*w, "rotate"), 0.0f);
    k.set(*rotate, "ratio", fv(0.5f)); // eased again
    k.set(*rotate, "out", iv(1));
    // Half of the -90 degrees is -45, shown as 315 because an eased angle is brought back into one
    // turn counted from 0.
    k.step(*rotate);
    EXPECT_EQ(prop(*w, "rotate"), 315.0f);
}

TEST(RotateActor, HugeAndInfiniteTargetsDoNotHang) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    // Adding or taking 360 changes nothing in a float of 1e30, so a loop that removes whole turns
    // one by one would never end.
    auto rotate = k.on("MRotateActor", "A", {fv(1e30f)});
    k.set(*rotate, "out", iv(1));
    // The turn of 1e30 is kept whole: 0.2 of it (2.0000000301e29, a whole number) leaves 168
    // over whole turns, and the angle stays there while the target is that far.
    for (int i = 0; i < 3; ++i) {
        k.step(*rotate);
        ASSERT_EQ(prop(*w, "rotate"), 168.0f) << i;
    }
    // An infinite target arrives as the largest float, 3.4028235e38: 168 + 0.2 of it is
    // 6.8056469e37, which leaves 288.
    k.set(*rotate, "destination", fv(std::numeric_limits<float>::infinity()));
    for (int i = 0; i < 3; ++i) {
        k.step(*rotate);
        ASSERT_EQ(prop(*w, "rotate"), 288.0f) << i;
    }
    k.call(*rotate, "doFlip"); // back to 0, anticlockwise: a fifth of the way a frame
    // `doFlip` itself leaves the angle as it is. The steps after it keep four fifths each time:
    // 288 * 0.8 = 230.4, then 184.32.
    EXPECT_EQ(prop(*w, "rotate"), 288.0f);
    for (const float expected : {230.399994f, 184.319992f, 147.455994f}) {
        k.step(*rotate);
        EXPECT_EQ(prop(*w, "rotate"), expected);
    }
}

TEST(RotateActor, AnEasedTurnPastAFullTurnKeepsItsWholeTurn) {
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto rotate = k.on("MRotateActor", "A", {fv(-591.9f), iv(0)});
    k.set(*rotate, "out", iv(1));
    // d = -591.9 already turns anticlockwise, so a fifth of all of it is taken, not of -231.9.
    for (const float expected : {241.619995f, 74.915985f, 301.552795f}) {
        // The distance is taken anew from the wrapped angle to the full target. The first step
        // turns by -118.38, shown as 241.62; the second takes a fifth of -591.9 - 241.62 = -833.52
        // and lands on 74.916.
        k.step(*rotate);
        EXPECT_EQ(prop(*w, "rotate"), expected);
    }
}

// The eased step with its whole turns added one at a time, as written. Up to 2^27 every step
// of 360 is exact; the rows whose loop never ends (a turn of 1e30 or more the wrong way) stop
// at the cap.
std::optional<float> whole_turns(float d, bool cw) {
    for (int i = 0; i < 200000; ++i) {
        // A distance that already points the right way, or is 0, comes back whole, extra turns
        // included: clockwise, -340 becomes 20 while 705.3 stays. The cap of 200000 turns is 72
        // million degrees, still below 2^27.
        if (cw ? d >= 0 : d <= 0) return d;
        d = cw ? d + 360.0f : d - 360.0f;
    }
    return std::nullopt;
}

// The remainder by 360 with the sign of x: by whole turns below 2^27, by integers above, where
// every float is a whole number m * 2^e.
float remainder_360(float x) {
    if (std::fabs(x) < 134217728.0f) {
        while (x >= 360.0f) x -= 360.0f;
        while (x <= -360.0f) x += 360.0f;
        return x;
    }
    // Takes |x| as a 24-bit whole number times 2^(e-24), reduces that number, then doubles the
    // remainder e-24 times, reducing again so that it stays below 720. For 2^27, e is 28 and
    // 8388608 leaves 248; four doublings give 136, 272, 184 and 8, which is 2^27 mod 360.
    int e = 0;
    const float m = std::frexp(std::fabs(x), &e);
    std::int64_t r = static_cast<std::int64_t>(std::ldexp(m, 24)) % 360;
    for (int i = 24; i < e; ++i) r = 2 * r % 360;
    return x < 0 ? -static_cast<float>(r) : static_cast<float>(r);
}

// Script numbers are console floats: an infinity arrives as the largest float of its sign, a
// NaN as the largest positive one.
float as_script_number(float x) {
    if (std::isnan(x)) return std::numeric_limits<float>::max();
    if (std::isinf(x)) return std::copysign(std::numeric_limits<float>::max(), x);
    return x;
}

// The angle expected after one eased frame: whole turns bring the distance into the asked
// direction, `ratio` of it is added, and the result is reduced to one turn counted from 0. From 10
// to 350 anticlockwise at 0.5, the distance 340 becomes -20 and the angle ends at 0.
float eased_turn(float angle, float target, bool cw, float ratio) {
    const float first = target - angle;
    std::optional<float> d = whole_turns(first, cw);
    if (!d && std::isfinite(first)) { // the sum the endless loop of a huge turn would reach
        const float r = remainder_360(first);
        // A remainder of the wrong sign needs one more turn, so clockwise -100 becomes 260. Zero
        // stays zero both ways, as in `whole_turns`.
        d = cw ? (r < 0 ? r + 360.0f : r) : (r > 0 ? r - 360.0f : r);
    }
    if (!d) return angle;
    const float next = angle + ratio * *d;
    if (!std::isfinite(next)) return angle; // an overflowing turn leaves the angle
    const float a = remainder_360(next);
    return a < 0 ? a + 360.0f : a;
}

struct EasedTurnCase {
    const char* name;
    float from;
    float target;
    bool cw;
    float ratio;
};

class EasedTurn : public testing::TestWithParam<EasedTurnCase> {};

TEST_P(EasedTurn, FirstThreeFramesFollowTheWholeTurnsRule) {
    const EasedTurnCase& c = GetParam();
    ActorClassKit k;
    k.begin({layout_button("A", 0, 0, 10, 10)});
    auto w = k.widget("A");
    auto rotate = k.on("MRotateActor", "A", {fv(c.from), iv(c.cw ? 1 : 0)});
    k.set(*rotate, "out", iv(1));
    // Puts the angle at `from` without easing. The row's own target has to be written after this,
    // or the warp would jump straight to it.
    k.call(*rotate, "warp");
    k.set(*rotate, "destination", fv(c.target));
    k.set(*rotate, "ratio", fv(c.ratio));
    float angle = c.from;
    for (int frame = 1; frame <= 3; ++frame) {
        k.step(*rotate);
        // The model carries its own angle from frame to frame, so an early difference also shows
        // later. The target is converted to what the actor received; with a raw infinity the model
        // would return the angle unchanged.
        angle = eased_turn(angle, as_script_number(c.target), c.cw, c.ratio);
        ASSERT_TRUE(std::isfinite(angle)) << frame;
        EXPECT_EQ(prop(*w, "rotate"), angle) << frame;
    }
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// Clockwise from 20 to 725.3 the whole 705.3 degrees count, so the first frame gives 161.06.
// Anticlockwise, two turns come off, leaving -14.7, and the first frame gives 17.06. In the last
// row ratio times distance exceeds the largest float, so the angle stays at 10.
INSTANTIATE_TEST_SUITE_P(
    Turns, EasedTurn,
    testing::Values(EasedTurnCase{"clockwise_inside", 0, 100, true, 0.2f},
                    EasedTurnCase{"anticlockwise_inside", 0, 100, false, 0.2f},
                    EasedTurnCase{"clockwise_350_to_10", 350, 10, true, 0.2f},
                    EasedTurnCase{"anticlockwise_10_to_350", 10, 350, false, 0.5f},
                    EasedTurnCase{"clockwise_past_360", 20, 725.3f, true, 0.2f},
                    EasedTurnCase{"anticlockwise_past_360", 20, 725.3f, false, 0.2f},
                    EasedTurnCase{"clockwise_below_minus_360", 0, -591.9f, true, 0.2f},
                    EasedTurnCase{"anticlockwise_below_minus_360", 0, -591.9f, false, 0.2f},
                    EasedTurnCase{"clockwise_far", 0, 100000.5f, true, 0.2f},
                    EasedTurnCase{"anticlockwise_far_below", 90, -77777.25f, false, 0.3f},
                    EasedTurnCase{"clockwise_far_below", 90, -77777.25f, true, 0.3f},
                    EasedTurnCase{"clockwise_huge", 0, 1e30f, true, 0.2f},
                    EasedTurnCase{"anticlockwise_huge", 0, 1e30f, false, 0.2f},
                    EasedTurnCase{"clockwise_huge_below", 0, -1e30f, true, 0.2f},
                    EasedTurnCase{"anticlockwise_huge_below", 0, -1e30f, false, 0.2f},
                    EasedTurnCase{"clockwise_infinite", 45, kInf, true, 0.2f},
                    EasedTurnCase{"anticlockwise_infinite", 45, kInf, false, 0.2f},
                    EasedTurnCase{"clockwise_minus_infinite", 45, -kInf, true, 0.2f},
                    EasedTurnCase{"anticlockwise_minus_infinite", 45, -kInf, false, 0.2f},
                    EasedTurnCase{"clockwise_nan", 45, kNan, true, 0.2f},
                    EasedTurnCase{"anticlockwise_nan", 45, kNan, false, 0.2f},
                    EasedTurnCase{"overflowing_turn", 10, 1e30f, true, 1e30f}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- magnify

TEST(MagnifyActor, WithRepeatGrowsUntilTheSixtyFirstStepSetsItBack) {
    ActorClassKit k;
    k.begin({layout_button("A", 100, 100, 40, 20)});
    auto w = k.widget("A");
    auto magnify = k.on("MMagnifyActor", "A");
    k.set(*magnify, "repeat", iv(1));
    float scale = 1;
    for (int i = 1; i <= 60; ++i) {
        k.step(*magnify);
        scale += 1.0f / 60.0f;
        ASSERT_EQ(prop(*w, "w"), 40.0f * scale) << i;
        // The box grows about its centre: at scale 1.5 it is 60 wide and starts at 90, so the
        // middle stays at 120.
        ASSERT_EQ(prop(*w, "x"), 100.0f + (40.0f - 40.0f * scale) / 2.0f) << i;
    }
    // After sixty steps the scale is about 2; the next step passes that and brings back the layout
    // box.
    k.step(*magnify);
    EXPECT_EQ(prop(*w, "x"), 100.0f);
    EXPECT_EQ(prop(*w, "y"), 100.0f);
    EXPECT_EQ(prop(*w, "w"), 40.0f);
    EXPECT_EQ(prop(*w, "h"), 20.0f);
}

TEST(MagnifyActor, ReversePhaseReturnsAtOneHalfOrBelow) {
    ActorClassKit k;
    k.begin({layout_button("A", 100, 100, 40, 20)});
    auto w = k.widget("A");
    auto magnify = k.on("MMagnifyActor", "A");
    k.set(*magnify, "repeat", iv(1));
    // The scale now shrinks by 1/60 a step. Reaching one half restores the full width in the same
    // step, so a width of 20 is not shown. The return falls on step 30, give or take one for
    // rounding.
    k.set(*magnify, "reverse_phase", iv(1));
    int back = 0;
    for (int i = 1; i <= 40 && back == 0; ++i) {
        k.step(*magnify);
        if (prop(*w, "w") == 40.0f) back = i;
        else EXPECT_GT(prop(*w, "w"), 20.0f) << i;
    }
    EXPECT_GE(back, 29);
    EXPECT_LE(back, 31);
}

TEST(MagnifyActor, PeriodReadsBackAndZeroTakesTheFloor) {
    ActorClassKit k;
    k.begin({});
    auto magnify = k.make("MMagnifyActor");
    EXPECT_FLOAT_EQ(k.number(*magnify, "period"), 1.0f);
    k.set(*magnify, "period", fv(2));
    EXPECT_EQ(k.number(*magnify, "period"), 2.0f);
    // Zero is raised to 0.001 here, while a fade takes it as one second.
    k.set(*magnify, "period", iv(0));
    EXPECT_FLOAT_EQ(k.number(*magnify, "period"), 0.001f);
}

TEST(MagnifyActor, WithoutAWidgetItDoesNotAdvance) {
    ActorClassKit k;
    k.begin({layout_button("A", 100, 100, 40, 20)});
    auto magnify = k.make("MMagnifyActor");
    k.step(*magnify, 10); // step_actor skips it
    magnify->step();      // and so does the actor itself
    // Had the eleven steps before this counted, the width checked below would be at scale 1 +
    // 12/60.
    menu::attach_actor(*k.widget("A"), magnify->as_value());
    k.step(*magnify);
    EXPECT_EQ(prop(*k.widget("A"), "w"), 40.0f * (1.0f + 1.0f / 60.0f));
    k.call(*magnify, "initialize");
    EXPECT_EQ(prop(*k.widget("A"), "w"), 40.0f);
}

} // namespace
} // namespace kelv::test
