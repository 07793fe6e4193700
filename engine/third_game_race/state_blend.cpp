/*
 * Blends the states of a car before and after a race step into the one to show in between, and
 * supplies the quaternion arithmetic for it. The blend starts as a copy of the later state, so
 * only members that are overwritten with a weighted value differ from it. The body turns along the
 * shorter arc, and each wheel advances by the turn worked out from its angles and its own last
 * step, so a fast wheel does not seem to spin backwards.
 */
#include "engine/third_game_race/state_blend.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torv::race {

namespace {

constexpr float kTurn = 6.2831855f;
constexpr float kHostMax = std::numeric_limits<float>::max();

// b - a may overflow for values near the host's limits; the weighted sum cannot.
float lerp(float a, float b, float t) {
    const float r = a + t * (b - a);
    // An infinite or NaN end passes its result through; only finite ends whose difference
    // overflowed go on to the weighted form.
    if (std::isfinite(r) || !std::isfinite(a) || !std::isfinite(b)) return r;
    return std::clamp((1.0f - t) * a + t * b, -kHostMax, kHostMax);
}

sim::Vec3 lerp(const sim::Vec3& a, const sim::Vec3& b, float t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)};
}

sim::Vec3 cross(const sim::Vec3& a, const sim::Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

sim::Quat normalize(const sim::Quat& q) {
    const float n = std::sqrt(((q.x * q.x + q.w * q.w) + q.y * q.y) + q.z * q.z);
    // Written as a negated test so that a NaN length also gives the identity.
    if (!(n > 0)) return {};
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

sim::Quat slerp(const sim::Quat& a, const sim::Quat& from_b, float t) {
    sim::Quat b = from_b;
    float d = ((a.x * b.x + a.w * b.w) + a.y * b.y) + a.z * b.z;
    // q and -q are the same rotation, so flipping b when the dot product is negative picks the
    // shorter arc.
    if (d < 0) {
        b = {-b.w, -b.x, -b.y, -b.z};
        d = -d;
    }
    // Nearly equal rotations make sin(theta) close to 0 and the weights below imprecise, so a
    // normalized straight blend replaces them.
    if (d > 0.9995f) {
        return normalize({lerp(a.w, b.w, t), lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.z, b.z, t)});
    }
    const float theta = std::acos(std::clamp(d, -1.0f, 1.0f));
    const float sin_theta = std::sin(theta);
    const float ka = std::sin((1.0f - t) * theta) / sin_theta;
    const float kb = std::sin(t * theta) / sin_theta;
    return {a.w * ka + b.w * kb, a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb};
}

sim::Quat quat_mul(const sim::Quat& a, const sim::Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

sim::Vec3 rotate(const sim::Quat& q, const sim::Vec3& v) {
    const sim::Vec3 axis{q.x, q.y, q.z};
    const sim::Vec3 c = cross(axis, v);
    const sim::Vec3 u{2.0f * c.x, 2.0f * c.y, 2.0f * c.z};
    const sim::Vec3 e = cross(axis, u);
    return {v.x + q.w * u.x + e.x, v.y + q.w * u.y + e.y, v.z + q.w * u.z + e.z};
}

sim::Quat quat_from_yaw(float yaw) { return {std::cos(yaw / 2.0f), 0.0f, std::sin(yaw / 2.0f), 0.0f}; }

float spin_change(const sim::WheelState& a, const sim::WheelState& b) {
    const float delta = b.spin_angle - a.spin_angle;
    if (!std::isfinite(delta) && std::isfinite(a.spin_angle) && std::isfinite(b.spin_angle)) {
        // Angles near the host's limits: their difference is only exact in double precision.
        const double wide = static_cast<double>(b.spin_angle) - static_cast<double>(a.spin_angle);
        return static_cast<float>(std::remainder(wide, static_cast<double>(kTurn)));
    }
    // Takes out whole turns between the measured change and the wheel's own step. With a step of
    // 7.0 and angles 0.7168 apart the remainder is about 0, so 7.0 is returned and the full turn
    // is kept.
    const float r = std::remainder(delta - b.spin_step, kTurn);
    if (std::fabs(r) < 0.01f) return b.spin_step + r;
    return std::remainder(delta, kTurn);
}

sim::VehicleState interpolate(const sim::VehicleState& a, const sim::VehicleState& b, float t) {
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    sim::VehicleState r = b;
    r.position = lerp(a.position, b.position, t);
    r.velocity = lerp(a.velocity, b.velocity, t);
    r.spin = lerp(a.spin, b.spin, t);
    r.rpm = lerp(a.rpm, b.rpm, t);
    r.throttle = lerp(a.throttle, b.throttle, t);
    r.speed_kmh = lerp(a.speed_kmh, b.speed_kmh, t);
    r.steer = lerp(a.steer, b.steer, t);
    r.look.angle = lerp(a.look.angle, b.look.angle, t);
    r.look.tilt = lerp(a.look.tilt, b.look.tilt, t);
    r.look.sway = lerp(a.look.sway, b.look.sway, t);
    // A fade is only comparable within the same look; when the look changed, b's fade stays.
    if (a.look.look == b.look.look) r.look.fade = lerp(a.look.fade, b.look.fade, t);
    r.rotation = slerp(a.rotation, b.rotation, t);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& wa = a.wheels[i];
        const auto& wb = b.wheels[i];
        auto& w = r.wheels[i];
        w.contact_x = lerp(wa.contact_x, wb.contact_x, t);
        w.ground = lerp(wa.ground, wb.ground, t);
        w.contact_z = lerp(wa.contact_z, wb.contact_z, t);
        w.steer = lerp(wa.steer, wb.steer, t);
        w.angular_speed = lerp(wa.angular_speed, wb.angular_speed, t);
        w.travel = lerp(wa.travel, wb.travel, t);
        w.flap = lerp(wa.flap, wb.flap, t);
        w.camber = lerp(wa.camber, wb.camber, t);
        w.brake_heat = lerp(wa.brake_heat, wb.brake_heat, t);
        // Starts from a's angle and adds part of the turn. Blending the two angles directly would
        // run backwards when the angle wraps between them.
        w.spin_angle = std::clamp(wa.spin_angle + t * spin_change(wa, wb), -kHostMax, kHostMax);
    }
    return r;
}

} // namespace torv::race
