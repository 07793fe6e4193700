// The car visual's lamps between frames: facing powers, strengths by group and the flashing
// lamps of group 0.

#include "game/race/visuals/car_visual.h"
#include "tests/support/car_file_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelv::race {
namespace {

std::unique_ptr<CarVisual> lamped(std::size_t per_group) {
    test::CarParts parts;
    parts.body = test::box_model_set({-1, 0, -2}, {1, 1, 2});
    auto car = CarVisual::make_unuploaded(nullptr, test::car_of(parts), {}, CarSpec{}, {}, "L");
    for (std::size_t g = 0; g < 3; ++g) {
        car->lamp_group(g).assign(per_group, {});
        car->lamp_colours[g].assign(per_group, {0.5f, 1.0f, 2.0f});
        car->lamp_powers[g].assign(per_group, 10.0f);
    }
    return car;
}

TEST(CarVisualLamps, LampPowerRoundsHalfUpWithinZeroTo32) {
    const struct { float p, f; int want; } cases[] = {
        {10, 0, 10}, {10, 1.5f, 15}, {10.04f, 1, 10}, {21.4f, 1.5f, 32}, {-1, 1, 0}, {31.6f, 1, 32},
        {40, 1, 32}, {-0.2f, 1, 0}, {9.5f, 1, 10}, {std::numeric_limits<float>::quiet_NaN(), 1, 0},
        {std::numeric_limits<float>::infinity(), 1, 32},
    };
    for (const auto& c : cases) EXPECT_EQ(lamp_power(c.p, c.f), c.want) << c.p << " " << c.f;
}

TEST(CarVisualLamps, StrengthsGoToGroupsZeroTwoOneOverTheCommonPrefix) {
    auto car = lamped(2);
    car->lamp_colours[1].resize(1); // group 1's second record has no colour
    car->set_lamp_strengths(2, 3, 4);
    EXPECT_EQ(car->lamp_group(0)[1].tint, (std::array<float, 3>{1, 2, 4}));
    EXPECT_EQ(car->lamp_group(2)[0].tint, (std::array<float, 3>{1.5f, 3, 6}));
    EXPECT_EQ(car->lamp_group(1)[0].tint, (std::array<float, 3>{2, 4, 8}));
    EXPECT_EQ(car->lamp_group(1)[1].tint, (std::array<float, 3>{0, 0, 0}));

    car->lamp_powers[2] = {10.0f, 21.4f};
    car->set_lamp_type_factor(1.5f);
    EXPECT_EQ(car->lamp_group(0)[0].facing_power, 15);
    EXPECT_EQ(car->lamp_group(2)[1].facing_power, 32);
    car->set_lamp_type_factor(0);
    EXPECT_EQ(car->lamp_group(1)[1].facing_power, 10);
}

// Group 0 record 0's red after stepping `steps` of dt from a restart, on `pattern` with `phase`.
float red_after(std::int32_t pattern, float phase, int steps, float dt) {
    auto car = lamped(1);
    car->lamp_colours[0][0] = {1, 1, 1};
    car->flashers = {{pattern, phase}};
    car->restart_animation();
    for (int i = 0; i < steps; ++i) car->animate(dt);
    return car->lamp_group(0)[0].tint[0];
}

TEST(CarVisualLamps, PatternOneLightsTheFirstQuarterSecondOfEachPeriod) {
    EXPECT_FLOAT_EQ(red_after(1, 0, 1, 0.125f), 1.0f);
    EXPECT_FLOAT_EQ(red_after(1, 0, 1, 0.0625f), 0.75f);
    EXPECT_EQ(red_after(1, 0, 1, 0.3f), 0.0f);
    // One period later it is the same.
    EXPECT_FLOAT_EQ(red_after(1, 0, 2, 0.2625f), red_after(1, 0, 1, 0.125f));
    // A phase past the period wraps once: 0.5 with the clock at 0.35 is dark.
    EXPECT_EQ(red_after(1, 0.5f, 1, 0.35f), 0.0f);
}

TEST(CarVisualLamps, PatternTwoGivesFivePulsesPerPeriod) {
    int lit_pulses = 0;
    bool was_lit = false;
    auto car = lamped(1);
    car->lamp_colours[0][0] = {1, 1, 1};
    car->flashers = {{2, 0}};
    // 0.9 s in steps of 1/400 s: five pulses, then darkness to the period's end.
    for (int i = 0; i < 359; ++i) {
        car->animate(1.0f / 400);
        const bool lit = car->lamp_group(0)[0].tint[0] > 0.01f;
        if (lit && !was_lit) ++lit_pulses;
        was_lit = lit;
    }
    EXPECT_EQ(lit_pulses, 5);
    // A pattern of another number leaves the record alone.
    car->flashers = {{3, 0}};
    car->lamp_group(0)[0].tint = {7, 7, 7};
    car->animate(0.1f);
    EXPECT_EQ(car->lamp_group(0)[0].tint[0], 7.0f);
}

} // namespace
} // namespace kelv::race
