#include "game/race/visuals/car_pose.h"

#include "game/race/photo/film_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using kelv::race::CarSpec;
using kelv::race::CarState;
using torv::render::Mat4;
using torv::render::Vec3;

CarSpec spec() {
    CarSpec s;
    s.front_ride_height = 0.1f;
    s.rear_ride_height = 0.15f;
    s.front_tyre_radius = 0.32f;
    s.rear_tyre_radius = 0.34f;
    s.front_tyre_width = 0.22f;
    s.rear_tyre_width = 0.3f;
    s.front_rim_radius = 0.21f;
    s.rear_rim_radius = 0.24f;
    return s;
}

// A state tilted about z, with its position at `p`.
CarState tilted(CarState::V3 p) {
    CarState s;
    s.position = p;
    const float c = std::cos(0.3f), n = std::sin(0.3f);
    s.side = {c, n, 0};
    s.up = {-n, c, 0};
    s.forward = {0, 0, -1};
    return s;
}

void expect_point(const Mat4& m, Vec3 p, Vec3 want, float tol = 2e-6f) {
    const Vec3 got = m.transform_point(p);
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

TEST(CarPose, WheelsAtTheirRestHeightLeaveThePosition) {
    const CarSpec sp = spec();
    CarState s = tilted({10, 2, -5});
    const float d[4] = {sp.front_tyre_radius - sp.front_ride_height, sp.front_tyre_radius - sp.front_ride_height,
                        sp.rear_tyre_radius - sp.rear_ride_height, sp.rear_tyre_radius - sp.rear_ride_height};
    const float offsets[4] = {0.0f, 0.02f, -0.01f, 0.0f};
    for (std::size_t k = 0; k < 4; ++k) {
        auto& w = s.wheels[k];
        w.height_offset = offsets[k];
        const float along = d[k] + offsets[k];
        w.position = {s.position[0] + along * s.up[0], s.position[1] + along * s.up[1], s.position[2] + along * s.up[2]};
    }
    const Mat4 m = kelv::race::body_matrix(s, sp);
    EXPECT_NEAR(m[12], 10, 1e-5);
    EXPECT_NEAR(m[13], 2, 1e-5);
    EXPECT_NEAR(m[14], -5, 1e-5);
    // The axes as columns: side, up, the negated ahead axis.
    EXPECT_EQ(m[0], s.side[0]);
    EXPECT_EQ(m[5], s.up[1]);
    EXPECT_EQ(m[10], 1.0f);

    // Raised wheels lift the body by the mean of their rises along up.
    s.wheels[0].position[1] += 0.4f;
    const Mat4 raised = kelv::race::body_matrix(s, sp);
    const float h = 0.4f * s.up[1] * 0.25f;
    EXPECT_NEAR(raised[12], 10 + h * s.up[0], 1e-5);
    EXPECT_NEAR(raised[13], 2 + h * s.up[1], 1e-5);

    // Flag bit 0 keeps the position whatever the wheels.
    s.flags = 1;
    const Mat4 kept = kelv::race::body_matrix(s, sp);
    EXPECT_EQ(kept[12], 10.0f);
    EXPECT_EQ(kept[13], 2.0f);
    EXPECT_EQ(kept[14], -5.0f);
}

TEST(CarPose, WheelFramesSitAtTheOuterFaces) {
    const CarSpec sp = spec();
    CarState s;
    s.forward = {0, 0, -1}; // the car's frame is then the world's
    s.wheels[0].position = {-0.8f, 0.3f, -1.2f};
    s.wheels[1].position = {0.8f, 0.3f, -1.2f};
    s.wheels[3].position = {0.8f, 0.3f, 1.3f};
    expect_point(kelv::race::wheel_frame(s, sp, 1), {0, 0, 0}, {0.8f + 0.11f, 0.3f, -1.2f});
    expect_point(kelv::race::wheel_frame(s, sp, 0), {0, 0, 0}, {-0.8f - 0.11f, 0.3f, -1.2f});
    expect_point(kelv::race::wheel_frame(s, sp, 3), {0, 0, 0}, {0.8f + 0.15f, 0.3f, 1.3f});
    // Steering turns the frame about the wheel centre by the negated angle.
    s.wheels[1].steer = 0.5f;
    const float x = 0.11f * std::cos(-0.5f), z = -0.11f * std::sin(-0.5f);
    expect_point(kelv::race::wheel_frame(s, sp, 1), {0, 0, 0}, {0.8f + x, 0.3f, -1.2f + z});
}

TEST(CarPose, WheelMatricesRollScaleByTheRimAndTurnRightWheels) {
    const CarSpec sp = spec();
    CarState s;
    s.forward = {0, 0, -1}; // the car's frame is then the world's
    s.wheels[0].position = {-0.8f, 0.3f, -1.2f};
    s.wheels[1].position = {0.8f, 0.3f, -1.2f};
    const Vec3 o0{-0.91f, 0.3f, -1.2f}, o1{0.91f, 0.3f, -1.2f};
    const float r = sp.front_rim_radius;
    expect_point(kelv::race::wheel_matrix(s, sp, 0), {1, 0, 0}, {o0.x + r, o0.y, o0.z});
    // The right wheel's half turn: +x goes to -x and +z to -z.
    expect_point(kelv::race::wheel_matrix(s, sp, 1), {1, 0, 0}, {o1.x - r, o1.y, o1.z});
    expect_point(kelv::race::wheel_matrix(s, sp, 1), {0, 0, 1}, {o1.x, o1.y, o1.z - r});
    // Rolling by theta takes (0, 1, 0) to (0, cos, -sin) times the rim radius.
    s.wheels[0].spin_angle = 0.7f;
    expect_point(kelv::race::wheel_matrix(s, sp, 0), {0, 1, 0},
                 {o0.x, o0.y + r * std::cos(0.7f), o0.z - r * std::sin(0.7f)});
}

TEST(CarPose, WheelTurningAboveFiveDegreesAFrame) {
    kelv::race::WheelState w;
    w.spin_rate = 6;
    EXPECT_TRUE(kelv::race::wheel_turning(w, 1.0f / 60));
    w.spin_rate = -6;
    EXPECT_TRUE(kelv::race::wheel_turning(w, 1.0f / 60));
    w.spin_rate = 5;
    EXPECT_FALSE(kelv::race::wheel_turning(w, 1.0f / 60));
    w.spin_rate = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(kelv::race::wheel_turning(w, 1.0f / 60));
}

CarState pair_state(float x, float spin, std::int32_t lap, float distance) {
    CarState s;
    s.position = {x, 1, 2};
    s.speed = x;
    s.crossings = lap;
    s.distance = distance;
    for (auto& w : s.wheels) {
        w.position = {x, 0, 0};
        w.spin_angle = spin;
        w.steer = x * 0.1f;
        w.height_offset = x * 0.01f;
    }
    return s;
}

TEST(CarPose, BlendInterpolatesThePoseAndKeepsTheRest) {
    const CarState a = pair_state(0, 6.2f, 3, 100);
    const CarState b = pair_state(4, 0.1f, 3, 120);
    const CarState whole = kelv::race::blend_states(a, b, 1.5f);
    EXPECT_EQ(whole.position, b.position);
    EXPECT_EQ(whole.distance, 120.0f);

    const CarState half = kelv::race::blend_states(a, b, 0.5f);
    EXPECT_EQ(half.position[0], std::fma(4.0f - 0.0f, 0.5f, 0.0f));
    EXPECT_FLOAT_EQ(half.wheels[2].spin_angle, 3.15f);
    EXPECT_FLOAT_EQ(half.wheels[1].steer, 0.2f);
    EXPECT_FLOAT_EQ(half.wheels[3].height_offset, 0.02f);
    EXPECT_EQ(half.distance, 110.0f);
    EXPECT_EQ(half.speed, 4.0f); // not blended

    const CarState start = kelv::race::blend_states(a, b, -2.0f);
    EXPECT_EQ(start.position, a.position);
    EXPECT_EQ(start.wheels[0].spin_angle, 6.2f);

    // Across a lap line the distance is b's.
    const CarState crossed = kelv::race::blend_states(pair_state(0, 0, 3, 990), pair_state(4, 0, 4, 5), 0.5f);
    EXPECT_EQ(crossed.distance, 5.0f);
}

TEST(CarPose, BlendKeepsTheAxesUnitAndPerpendicular) {
    CarState a = tilted({0, 0, 0});
    CarState b;
    const float c = std::cos(1.2f), n = std::sin(1.2f);
    b.forward = {n, 0, -c};
    b.side = {c, 0, n};
    const CarState m = kelv::race::blend_states(a, b, 0.4f);
    auto dot = [](const CarState::V3& x, const CarState::V3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    EXPECT_NEAR(dot(m.forward, m.forward), 1, 1e-6);
    EXPECT_NEAR(dot(m.up, m.up), 1, 1e-6);
    EXPECT_NEAR(dot(m.side, m.side), 1, 1e-6);
    EXPECT_NEAR(dot(m.up, m.forward), 0, 1e-6);
    EXPECT_NEAR(dot(m.side, m.forward), 0, 1e-6);
    // The side axis points the way the two side axes point.
    EXPECT_GT(dot(m.side, a.side), 0);
    EXPECT_GT(dot(m.side, b.side), 0);

    // Zero, NaN and opposite axes: no crash, b's other fields kept.
    CarState z;
    z.forward = {0, 0, 0};
    z.up = {std::nanf(""), 0, 0};
    CarState opposite;
    opposite.forward = {0, 0, 1};
    const CarState odd = kelv::race::blend_states(z, opposite, 0.5f);
    EXPECT_EQ(odd.gear, opposite.gear);
    (void)kelv::race::blend_states(a, b, std::nanf(""));
}

} // namespace

namespace {

// A state rebuilt from a photo film stands where the film put it, whatever its wheels say,
// and keeps the reverse lamp of the state it was taken from.
TEST(CarPose, AFilmStateKeepsItsBodyPositionAndItsReverseLamp) {
    CarState taken;
    taken.position = {10, 2, -30};
    taken.no_gear = 1;
    for (std::size_t k = 0; k < 4; ++k)
        taken.wheels[k].position = {k % 2 ? 10.8f : 9.2f, 2.5f, k < 2 ? -31.3f : -28.7f};
    // Taken live, the wheels lift the body: its origin is not the position.
    const Mat4 live = kelv::race::body_matrix(taken, spec());
    EXPECT_GT(std::fabs(live[13] - 2.0f), 0.1f);
    const CarState filmed = kelv::photo::film::state_of(kelv::photo::film::params_of(taken, nullptr));
    EXPECT_EQ(filmed.flags & 1, 1);
    EXPECT_EQ(filmed.no_gear, 1) << "the reverse lamp";
    const Mat4 m = kelv::race::body_matrix(filmed, spec());
    EXPECT_FLOAT_EQ(m[12], 10.0f);
    EXPECT_FLOAT_EQ(m[13], 2.0f);
    EXPECT_FLOAT_EQ(m[14], -30.0f);
}

} // namespace
