/*
 * Checks the blending of two vehicle states into one between them, and the quaternion functions it
 * rests on. Two fixed states, earlier() and later(), differ in nearly every member, so a result
 * shows which members are blended and which are copied from the later state. The wheel and slerp
 * tests then cover angles that wrap and turns with two representations. The last test pushes the
 * inputs to the largest floats.
 */
#include "engine/third_game_race/state_blend.h"

#include "tests/support/vehicle_record_floats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

using namespace torv::race;
using kelv::test::floats_of;
namespace sim = torv::sim;

// Compares component by component, so a quaternion and its negation count as different although
// they are the same turn. Callers that accept either must fix the sign first.
void expect_quat(const sim::Quat& q, float w, float x, float y, float z, float tolerance = 1e-6f) {
    EXPECT_NEAR(q.w, w, tolerance);
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
}

// Two states whose every member differs.
sim::VehicleState earlier() {
    sim::VehicleState a;
    a.position = {1, 2, 3};
    a.rotation = quat_from_yaw(0.2f);
    a.velocity = {4, 5, 6};
    a.spin = {0.1f, 0.2f, 0.3f};
    a.rpm = 3000;
    a.gear = 2;
    a.throttle = 0.2f;
    a.speed_kmh = 50;
    a.rev_limiter = false;
    a.steer = -0.5f;
    // The fourth value, 1, is the look class and matches the one in later(). Only because of that
    // is the fade blended.
    a.look = {0.1f, 0.2f, 0.3f, 1, 0.4f, 2, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        auto& w = a.wheels[i];
        w = {1, 2, 3, 0.1f, 1.0f, 0.05f, 10, 0.01f, 0.1f, 0.2f, 3000, true, 5, 0.0f, 0.01f, 100};
    }
    return a;
}

sim::VehicleState later() {
    sim::VehicleState b;
    b.position = {5, 6, 7};
    // Yaws of 0.2 and 0.6 put a quarter of the way at 0.3, which the rotation check relies on.
    b.rotation = quat_from_yaw(0.6f);
    b.velocity = {8, 9, 10};
    b.spin = {0.5f, 0.6f, 0.7f};
    b.rpm = 4000;
    b.gear = 3;
    b.throttle = 0.6f;
    b.speed_kmh = 70;
    b.rev_limiter = true;
    b.steer = 0.5f;
    b.look = {0.5f, 0.6f, 0.7f, 1, 0.8f, 3, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        auto& w = b.wheels[i];
        // The spin angle of 1.1 is the earlier 1.0 plus this wheel's step of 0.1, so angle and
        // step agree.
        w = {3, 4, 5, 0.3f, 1.1f, 0.1f, 20, 0.03f, 0.3f, 0.4f, 4000, false, 9, 0.2f, 0.03f, 200};
    }
    return b;
}

TEST(StateBlend, AQuarterOfTheWay) {
    const sim::VehicleState a = earlier(), b = later();
    const sim::VehicleState r = interpolate(a, b, 0.25f);
    // A blended member is a + (b - a) / 4, here 1 + 4 / 4 = 2. The other blended checks follow the
    // same sum, such as 3000 + 1000 / 4 for rpm.
    EXPECT_FLOAT_EQ(r.position.x, 2.0f);
    EXPECT_FLOAT_EQ(r.velocity.z, 7.0f);
    EXPECT_FLOAT_EQ(r.spin.y, 0.3f);
    EXPECT_FLOAT_EQ(r.rpm, 3250.0f);
    EXPECT_FLOAT_EQ(r.speed_kmh, 55.0f);
    EXPECT_FLOAT_EQ(r.steer, -0.25f);
    EXPECT_FLOAT_EQ(r.look.angle, 0.2f);
    EXPECT_FLOAT_EQ(r.look.fade, 0.5f); // same look class: blended
    const sim::Quat yaw = quat_from_yaw(0.3f);
    expect_quat(r.rotation, yaw.w, yaw.x, yaw.y, yaw.z);
    // b's values where nothing blends.
    EXPECT_EQ(r.gear, 3);
    EXPECT_TRUE(r.rev_limiter);
    EXPECT_EQ(r.look.mood, 3);
    EXPECT_EQ(r.look.changed, 1);
    const auto& w = r.wheels[2];
    EXPECT_FLOAT_EQ(w.contact_x, 1.5f);
    EXPECT_FLOAT_EQ(w.brake_heat, 125.0f);
    EXPECT_FLOAT_EQ(w.camber, 0.015f);
    EXPECT_FLOAT_EQ(w.spin_angle, 1.025f); // the wheel's own step of 0.1, a quarter of it
    // Step, load, contact and surface are the later state's own values, so these comparisons can
    // be exact.
    EXPECT_EQ(w.spin_step, 0.1f);
    EXPECT_EQ(w.load, 4000.0f);
    EXPECT_FALSE(w.contact);
    EXPECT_EQ(w.surface, 9);
}

TEST(StateBlend, FractionsOutsideTheStepAreClamped) {
    const sim::VehicleState a = earlier(), b = later();
    struct Case {
        float t, same_as;
    };
    // NaN has to land on 0. It fails every comparison, so a clamp that only tests for below 0 and
    // above 1 would let it through into every blended member.
    for (const Case& c : {Case{-0.5f, 0.0f}, Case{1.5f, 1.0f}, Case{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          Case{-std::numeric_limits<float>::infinity(), 0.0f},
                          Case{std::numeric_limits<float>::infinity(), 1.0f}}) {
        EXPECT_EQ(floats_of(interpolate(a, b, c.t)), floats_of(interpolate(a, b, c.same_as))) << c.t;
    }
    // At 1 the wheel has turned its whole change from a's angle.
    EXPECT_FLOAT_EQ(interpolate(a, b, 1.5f).wheels[0].spin_angle, 1.1f);
    EXPECT_FLOAT_EQ(interpolate(a, b, -3.0f).position.y, 2.0f);
}

TEST(StateBlend, DifferingLookClassesKeepTheLaterFade) {
    sim::VehicleState a = earlier(), b = later();
    b.look.look = 2;
    // Fades of different look classes do not mix, so the later 0.8 holds even at 0, where
    // everything blended equals the earlier state.
    for (float t : {0.0f, 0.3f, 1.0f}) EXPECT_EQ(interpolate(a, b, t).look.fade, 0.8f);
}

TEST(StateBlend, WheelTurns) {
    struct Case {
        float from, to, step, change;
    };
    // The plain difference is wrong once an angle passes pi: from 3.1 to -3.1 it is -6.2, but
    // adding a full turn gives 0.0832, which is the wheel's step. The step is used when it fits
    // the two angles up to whole turns. Otherwise the change comes from the angles alone, by the
    // short way if they wrapped.
    const std::vector<Case> cases = {
        {3.1f, -3.1f, 0.0832f, 0.0832f}, // wrapped forward: its own step, not 6.2 back
        {0.5f, 1.0f, 0.5f, 0.5f},        // agrees with its step
        {0.5f, 1.0f, 2.0f, 0.5f},        // disagrees: the plain change
        {3.0f, -3.0f, 0.0f, 0.2831853f}, // wrapped, no step: the short way
        {-3.1f, 3.1f, -0.0832f, -0.0832f},
    };
    for (const Case& c : cases) {
        sim::WheelState a, b;
        a.spin_angle = c.from;
        b.spin_angle = c.to;
        b.spin_step = c.step;
        EXPECT_NEAR(spin_change(a, b), c.change, 1e-4f) << c.from << " to " << c.to;
        sim::VehicleState sa, sb;
        sa.wheels[1] = a;
        sb.wheels[1] = b;
        // The blended angle counts on from the earlier one without being wrapped: 3.1 plus half of
        // 0.0832 is 3.1416, just past pi.
        EXPECT_NEAR(interpolate(sa, sb, 0.5f).wheels[1].spin_angle, c.from + 0.5f * c.change, 1e-4f);
    }
}

TEST(StateBlend, SlerpOfAQuaternionAndItsNegationStaysPut) {
    const sim::Quat q = normalize({0.3f, -0.5f, 0.7f, 0.2f});
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
        // The two ends are the same turn with opposite signs. Nothing may move between them, and
        // the result keeps the sign of the first.
        expect_quat(slerp(q, {-q.w, -q.x, -q.y, -q.z}, t), q.w, q.x, q.y, q.z);
    }
}

TEST(StateBlend, SlerpTakesTheShortWayAtAnEvenPace) {
    const sim::Quat a = quat_from_yaw(0.0f), b = quat_from_yaw(2.0f);
    // Negated, the end is the same turn, but its dot product with the start is negative. Without a
    // sign flip the blend would go the long way round.
    const sim::Quat negated{-b.w, -b.x, -b.y, -b.z};
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        // An even pace means the yaw grows in proportion to t: a quarter of 2 radians is 0.5. A
        // straight blend that is merely normalised would miss this by more than the tolerance.
        const sim::Quat want = quat_from_yaw(2.0f * t);
        const sim::Quat r = slerp(a, negated, t);
        // Either sign is the same turn.
        const float sign = r.w * want.w + r.y * want.y < 0 ? -1.0f : 1.0f;
        expect_quat(r, sign * want.w, 0, sign * want.y, 0, 1e-5f);
    }
}

TEST(StateBlend, QuaternionToolkit) {
    // A zero quaternion has no direction to scale, so it becomes the identity instead of dividing
    // by zero.
    expect_quat(normalize({0, 0, 0, 0}), 1, 0, 0, 0);
    // Normalising keeps the sign and does not flip to a positive w.
    expect_quat(normalize({-1, 0, 0, 0}), -1, 0, 0, 0);
    expect_quat(normalize({0, 3, 0, 4}), 0, 0.6f, 0, 0.8f);
    // The product depends on order: x times y gives z, while y times x gives -z.
    expect_quat(quat_mul({0, 1, 0, 0}, {0, 0, 1, 0}), 0, 0, 0, 1);
    expect_quat(quat_mul({0, 0, 1, 0}, {0, 1, 0, 0}), 0, 0, 0, -1);
    // A positive quarter turn of yaw takes +z to +x, which fixes the sense of every heading built
    // this way.
    const sim::Vec3 v = rotate(quat_from_yaw(std::numbers::pi_v<float> / 2), {0, 0, 1});
    EXPECT_NEAR(v.x, 1.0f, 1e-6f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
    EXPECT_NEAR(v.z, 0.0f, 1e-6f);
    // Turning by a product is turning by each, the right one first.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    for (int n = 0; n < 100; ++n) {
        // The factors are normalised because only a unit quaternion turns a vector without
        // stretching it, which the length check below depends on.
        const sim::Quat p = normalize({any(random), any(random), any(random), any(random)});
        const sim::Quat q = normalize({any(random), any(random), any(random), any(random)});
        const sim::Vec3 u{any(random), any(random), any(random)};
        const sim::Vec3 once = rotate(quat_mul(p, q), u), twice = rotate(p, rotate(q, u));
        EXPECT_NEAR(once.x, twice.x, 1e-5f);
        EXPECT_NEAR(once.y, twice.y, 1e-5f);
        EXPECT_NEAR(once.z, twice.z, 1e-5f);
        // And keeps lengths.
        const float lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        EXPECT_NEAR(std::sqrt(once.x * once.x + once.y * once.y + once.z * once.z), lu, 1e-5f);
    }
}

} // namespace

namespace {

TEST(StateBlend, StatesAtTheHostsLimitsBlendToFiniteValues) {
    constexpr float kMax = std::numeric_limits<float>::max();
    sim::VehicleState a, b;
    a.position = {-kMax, kMax, 0};
    // The distance between these ends is twice the largest float. Taking b - a first would give
    // infinity, so the blend has to weight each end before adding.
    b.position = {kMax, -kMax, 0};
    a.wheels[0].spin_angle = -kMax;
    b.wheels[0].spin_angle = kMax;
    // The wheel's change overflows in the same way, and the step offers an equally huge value to
    // choose.
    b.wheels[0].spin_step = kMax;
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        const sim::VehicleState r = interpolate(a, b, t);
        for (float v : floats_of(r)) EXPECT_TRUE(std::isfinite(v)) << t;
        // The ends are -max and max, so a quarter of the way is -max / 2.
        EXPECT_FLOAT_EQ(r.position.x, (2.0f * t - 1.0f) * kMax);
    }
    EXPECT_EQ(interpolate(a, b, 0.5f).position.x, 0.0f);
}

} // namespace
