/*
 * Checks the table lookups and the motion of the prize model shown after a license test. start
 * sets up values, targets and rates for the kind of prize, step lets each value glide towards its
 * target, and matrix turns the current values into a placement. The spin speed is itself such a
 * value and feeds the yaw, so the order within a step matters.
 */
#include "game/race/scenery/license_trophy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using kelv::race::LicenseTrophy;

// Levels 0 to 2 have a prize of their own; any other level, negative ones included, gives kind 0.
TEST(LicenseTrophy, KindsOfThePrizeLevels) {
    struct Case {
        std::int32_t level, kind;
    };
    for (const Case c : {Case{0, 1}, {1, 3}, {2, 4}, {3, 0}, {-1, 0}, {100, 0}})
        EXPECT_EQ(LicenseTrophy::kind_for(c.level), c.kind) << c.level;
}

// The kind picks a material, which is then limited to the model's last one: kind 4 takes 2 of 3
// materials but 1 of 2. A count of 0 or below gives 0, not -1.
TEST(LicenseTrophy, MaterialsLimitedToTheModelsCount) {
    struct Case {
        std::int32_t kind, count, material;
    };
    for (const Case c : {Case{6, 3, 0}, {-1, 3, 0}, {4, 2, 1}, {3, 0, 0}, {4, 3, 2}, {5, 3, 2}, {3, 3, 1}, {1, 3, 0},
                         {4, -5, 0}})
        EXPECT_EQ(LicenseTrophy::material_for(c.kind, c.count), c.material) << c.kind << " " << c.count;
}

// One step as two fused operations: value + dt x ((target - value) x rate + drive).
float glide(float value, float target, float rate, float drive, float dt) {
    // Fused operations round once each. The tests compare for equality, so separate
    // multiplications and additions could miss by the last bit.
    const float inner = std::fma(target - value, rate, drive);
    return std::fma(dt, inner, value);
}

TEST(LicenseTrophy, SilverSpinsFastAndSlowsDown) {
    LicenseTrophy t;
    t.start(3);
    const float dt = 1.0f / 120.0f;
    t.step(dt);
    const float speed = glide(1000.0f, 60.0f, 1.2f, 0.0f, dt);
    EXPECT_EQ(t.yaw_speed.value, speed);
    EXPECT_NEAR(speed, 1000.0f + (60.0f - 1000.0f) * 1.2f / 120.0f, 1e-3f);
    // The yaw is driven by the speed after its own update: 1000 - 940 * 1.2 / 120 = 990.6, then
    // 180 + 990.6 / 120 = 188.26.
    EXPECT_EQ(t.yaw.value, glide(180.0f, 0.0f, 0.0f, speed, dt));
    EXPECT_NEAR(t.yaw.value - 180.0f, speed / 120.0f, 1e-4f);
    EXPECT_EQ(t.z.value, glide(-0.5f, -2.5f, 0.5f, 0.0f, dt));
}

TEST(LicenseTrophy, BronzeRisesUprightAndGoesBack) {
    LicenseTrophy t;
    t.start(4);
    EXPECT_EQ(t.pitch.value, -180.0f);
    EXPECT_EQ(t.yaw.value, 270.0f);
    // 7,200 steps are 60 s, long enough for the gliding values to settle on their targets.
    for (int i = 0; i < 120 * 60; ++i) t.step(1.0f / 120.0f);
    EXPECT_NEAR(t.pitch.value, 0.0f, 1e-3f);
    EXPECT_NEAR(t.z.value, -2.5f, 1e-3f);
    EXPECT_NEAR(t.yaw_speed.value, 60.0f, 1e-3f);
    EXPECT_EQ(t.x.value, 0.0f);
    EXPECT_EQ(t.y.value, 0.0f);
    EXPECT_EQ(t.roll.value, 0.0f);
}

TEST(LicenseTrophy, GoldStartsTurnedAndMatrixPlacesIt) {
    LicenseTrophy t;
    t.start(1);
    const torv::render::Mat4 m = t.matrix();
    // translate(0, 0, -0.5) x rotate_y(-22.5 degrees), written out.
    const float a = -22.5f * 0.017453292f;
    const float c = std::cos(a), s = std::sin(a);
    // The matrix is stored by columns, so the translation is in elements 12 to 14.
    const float expected[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, -0.5f, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(t.z.rate, 0.35f);
}

TEST(LicenseTrophy, StartAgainForgetsTheLastPrize) {
    LicenseTrophy t;
    t.start(4);
    for (int i = 0; i < 50; ++i) t.step(1.0f / 120.0f);
    // Kind 4 gives pitch a rate and a start value that kind 0 does not set, so leftovers would
    // show here.
    t.start(0);
    EXPECT_EQ(t.pitch.value, 0.0f);
    EXPECT_EQ(t.pitch.rate, 0.0f);
    EXPECT_EQ(t.yaw.value, 0.0f);
    EXPECT_EQ(t.yaw.drive, 0.0f);
    EXPECT_EQ(t.z.value, -0.5f);
    EXPECT_EQ(t.yaw_speed.target, 60.0f);
}

TEST(LicenseTrophy, OddStepsNeitherCrashNorMoveBackwards) {
    LicenseTrophy t;
    t.start(3);
    t.step(0.0f);
    EXPECT_EQ(t.yaw.value, 180.0f);
    EXPECT_EQ(t.yaw_speed.value, 1000.0f);
    // A negative step runs the formula backwards: the speed goes from 1000 to about 1009.4.
    t.step(-1.0f / 120.0f);
    EXPECT_GT(t.yaw_speed.value, 1000.0f); // moved away from its target, as the formula says
    t.step(1e30f);
    // After an infinite step the values may not be finite, so no number is checked, just that both
    // calls return.
    t.step(std::numeric_limits<float>::infinity());
    (void)t.matrix();
}

} // namespace
