/*
 * Builds the matrices of a car's body and wheels from a presented state, and blends two such
 * states. The matrices share the layout set by frame, with minus ahead as the third column, so a
 * model's nose points along its -z. wheel_matrix builds on wheel_frame, adding roll and size. The
 * blend makes its axes anew, since axes blended one by one are neither of unit length nor square
 * to each other.
 */
#include "game/race/visuals/car_pose.h"

#include <cmath>

namespace kelv::race {

namespace {

using torv::render::Mat4;
using V3 = CarState::V3;

float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float lerp(float a, float b, float t) { return std::fma(b - a, t, a); }

V3 lerp(const V3& a, const V3& b, float t) {
    return {lerp(a[0], b[0], t), lerp(a[1], b[1], t), lerp(a[2], b[2], t)};
}

void normalise(V3& v) {
    const float len = std::sqrt(dot(v, v));
    // A vector of almost no length is left as it is rather than divided by zero.
    if (len > 1e-9f)
        for (float& c : v) c /= len;
}

Mat4 frame(const V3& s, const V3& u, const V3& a, const V3& at) {
    Mat4 m;
    m.m = {s[0], s[1], s[2], 0, u[0], u[1], u[2], 0, -a[0], -a[1], -a[2], 0, at[0], at[1], at[2], 1};
    return m;
}

bool front(int wheel) { return wheel < 2; }

int clamp_wheel(int wheel) { return wheel < 0 ? 0 : wheel > 3 ? 3 : wheel; }

} // namespace

Mat4 body_matrix(const CarState& state, const CarSpec& spec) {
    const V3& p = state.position;
    const V3& u = state.up;
    float h = 0;
    if (!(state.flags & 1)) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) {
            const auto& w = state.wheels[static_cast<std::size_t>(k)];
            // With a tyre radius of 0.31 and a ride height of 0.13 the wheel centre belongs 0.18
            // above the origin. One found at 0.25 with no offset adds 0.07, and four such wheels
            // raise the body by 0.07.
            const float d = front(k) ? spec.front_tyre_radius - spec.front_ride_height
                                     : spec.rear_tyre_radius - spec.rear_ride_height;
            const V3 rel{w.position[0] - p[0], w.position[1] - p[1], w.position[2] - p[2]};
            sum += dot(rel, u) - (d + w.height_offset);
        }
        h = sum * 0.25f;
    }
    const V3 at{p[0] + h * u[0], p[1] + h * u[1], p[2] + h * u[2]};
    return frame(state.side, u, state.forward, at);
}

Mat4 wheel_frame(const CarState& state, const CarSpec& spec, int wheel) {
    wheel = clamp_wheel(wheel);
    const auto& w = state.wheels[static_cast<std::size_t>(wheel)];
    const Mat4 b = frame(state.side, state.up, state.forward, w.position);
    const float width = front(wheel) ? spec.front_tyre_width : spec.rear_tyre_width;
    const float x = (wheel & 1) ? 0.5f * width : -0.5f * width;
    return b * torv::render::rotate_y(-w.steer) * torv::render::translate({x, 0, 0});
}

Mat4 wheel_matrix(const CarState& state, const CarSpec& spec, int wheel) {
    wheel = clamp_wheel(wheel);
    const auto& w = state.wheels[static_cast<std::size_t>(wheel)];
    const float r = front(wheel) ? spec.front_rim_radius : spec.rear_rim_radius;
    Mat4 m = wheel_frame(state, spec, wheel) * torv::render::rotate_x(-w.spin_angle) *
             torv::render::scale({r, r, r});
    // Multiplied on last, the half turn reaches the model's points first, so it flips the wheel
    // without reversing its roll.
    if (wheel & 1) m = m * torv::render::rotate_y(3.1415927f);
    return m;
}

bool wheel_turning(const WheelState& wheel, float frame_time) {
    // Radians to degrees, whichever way it spins: 6 rad/s over 1/60 s is 0.1 rad or 5.7 degrees,
    // which counts as turning.
    return std::fabs(wheel.spin_rate * frame_time) * 57.295776f > 5.0f;
}

CarState blend_states(const CarState& a, const CarState& b, float t) {
    CarState out = b;
    if (t >= 1.0f) return out;
    t = t > 0.0f ? t : 0.0f; // NaN counts as 0
    out.position = lerp(a.position, b.position, t);
    V3 ahead = lerp(a.forward, b.forward, t);
    normalise(ahead);
    V3 up = lerp(a.up, b.up, t);
    // Takes out the part of up that lies along ahead; without it the body would be drawn skewed.
    const float along = dot(up, ahead);
    for (int i = 0; i < 3; ++i) up[static_cast<std::size_t>(i)] -= ahead[static_cast<std::size_t>(i)] * along;
    normalise(up);
    V3 side{up[1] * ahead[2] - up[2] * ahead[1], up[2] * ahead[0] - up[0] * ahead[2], up[0] * ahead[1] - up[1] * ahead[0]};
    // The cross product may point to either side; the blended side vector decides, so the states'
    // handedness is kept.
    if (dot(side, lerp(a.side, b.side, t)) < 0)
        for (float& c : side) c = -c;
    out.forward = ahead;
    out.up = up;
    out.side = side;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& wa = a.wheels[k];
        const auto& wb = b.wheels[k];
        auto& w = out.wheels[k];
        w.position = lerp(wa.position, wb.position, t);
        w.steer = lerp(wa.steer, wb.steer, t);
        w.spin_angle = lerp(wa.spin_angle, wb.spin_angle, t);
        w.height_offset = lerp(wa.height_offset, wb.height_offset, t);
    }
    // When the crossings differ the two distances belong to different laps and must not be mixed,
    // so b's value stays.
    if (a.crossings == b.crossings) out.distance = lerp(a.distance, b.distance, t);
    return out;
}

} // namespace kelv::race
