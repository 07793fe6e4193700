/*
 * Works out where the driver looks and moves the look point there smoothly. Each step picks a
 * target, either the road point pulled into a comfortable range or a point ahead of the seat,
 * turns it into a goal at fixed distance from the eye, and lets a damped spring carry the look
 * point towards it. The steady time, heading, target and spring velocity persist between steps, so
 * a figure must be stepped in order with its own gaze state.
 */
#include "engine/base/ee_constants.h"
#include "game/driver/driver_limits.h"
#include "game/driver/driver_state.h"

#include "engine/base/ee_math.h"

#include <utility>

namespace kelv::race::posture {

namespace ee = torv::ee;

namespace {

using torv::ee::constants::kZero;
constexpr F kEyeHeight = 0x3F4CCCCCu;  // 0.8 above the seat
constexpr F kLine60 = 0x3F5DB3D7u;     // sin 60 degrees
constexpr F kMinusHalf = 0xBF000000u;
constexpr F kDeg15 = 0x3E860A90u;
constexpr F kDeg30 = 0x3F060A90u;
constexpr F kTan30 = 0x3F13CD35u;
constexpr F kDeg2_5 = 0x3D32B8C1u;
constexpr F kDeg5 = 0x3DB2B8C1u;
constexpr F kDeg60 = 0x3F860A90u;
constexpr F kDeg178 = 0x4046D3F0u;
constexpr F kReach = 0x40200000u;   // 2.5 from the eye
constexpr F kTopSpeed = 0x40F00000u; // 7.5
// 56.25, the square of 7.5; the two must change together.
constexpr F kTopSpeedSquared = 0x42610000u;

} // namespace

V3 ahead_of_seat(const Cockpit& cockpit, F turn) {
    // The pattern is -6.25, and negative z is the front, so the point lies ahead of the seat.
    const V3 p = cockpit.seat + V3{kZero, kZero, F{0xC0C80000u}};
    // The half angle about the first axis is always zero: its sine and cosine once.
    static const auto [s0, c0] = [] {
        F sine, cosine;
        ee::sincos(kZero * kHalf, sine, cosine);
        return std::pair{sine, cosine};
    }();
    F s, c;
    ee::sincos(turn * kHalf, s, c);
    const Quat q{s0 * c, c0 * s, -(s0 * s), c0 * c};
    return rotate(q, p);
}

std::optional<V3> road_target(const Cockpit& cockpit, V3 p) {
    const F h = (p.x * p.x) + (p.z * p.z);
    // A point straight above or below the origin has no direction to normalise.
    if (!(kZero < h)) return std::nullopt;
    // The root of h is the distance below too when the point is not turned.
    const F root = ee::sqrt(h);
    const F r = ee::div(kOne, root);
    const F ux = p.x * r;
    const F uz = p.z * r;
    F x = p.x, z = p.z;
    F d = root;
    // Straight ahead is uz = -1, so this branch takes points more than 60 degrees off to either
    // side. Beyond 135 degrees there is no target at all.
    if (uz >= kMinusHalf) {
        if (uz >= F{0x3F3504F3u}) return std::nullopt;
        const bool right = kZero < ux;
        const F w = right ? kLine60 : -kLine60;
        const F k = (w * ux) + (uz * kMinusHalf);
        // The arc cosine of k, the angle by which the point lies outside the 60 degree line.
        // Turning back by it keeps the distance: (1, 0, 0) gives k = 0.866, a = 30 degrees and
        // ends at x = 0.866, z = -0.5.
        const F a = kQuarterTurn - asin(k);
        F s, c;
        ee::sincos(right ? a : -a, s, c);
        z = ((-p.x) * s) + (p.z * c);
        x = (p.x * c) + (p.z * s);
        d = ee::sqrt((x * x) + (z * z));
    }
    const F eye = cockpit.seat.y + kEyeHeight;
    const F pitch = posture::atan2(p.y - eye, d);
    // Pitch has a 15 degree dead zone and a 30 degree limit after it: 10 degrees gives 0, 25 gives
    // 10, and 50 is held at 30.
    F e = kZero;
    if (kDeg15 < pitch)
        e = pitch - kDeg15;
    else if (pitch < -kDeg15)
        e = pitch + kDeg15;
    F l;
    if (kDeg30 < e)
        l = kTan30 * d;
    else if (e < -kDeg30)
        l = (-kTan30) * d;
    else
        l = (e.bits == 0 ? kZero : ee::tan(e)) * d; // tan(+0) is +0: the dead zone skips it
    return V3{x, l + eye, z};
}

void DriverGaze::step(const Cockpit& cockpit, const Inputs& in, DriverRecord& record) {
    // The target: the road point, or ahead of the seat once the wheel has stayed straight for
    // two seconds while the road bends steadily to one side.
    if (!ee::is_zero(record.wheel_turn) && magnitude(record.wheel_turn) > kDeg2_5)
        steady_time = kZero;
    else
        steady_time = steady_time + in.dt;
    bool on_road = false;
    if (in.road_valid) {
        const F n = posture::atan2(in.road_point.x, -in.road_point.z);
        bool aside = !ee::is_zero(n) && magnitude(n) > kDeg5;
        // Compares with the previous step's heading, so it must run before the new one is stored.
        // A change from 8 to -7 degrees is not a steady bend and restarts the timer.
        if (heading > kDeg5)
            aside = aside && !(n < kZero);
        else if (heading < -kDeg5)
            aside = aside && n < kZero;
        heading = n;
        if (!aside) steady_time = kZero;
        on_road = !aside || steady_time < F{0x40000000u};
    }
    bool chosen = false;
    if (on_road && kZero < dot(in.road_point, in.road_point)) {
        if (const std::optional<V3> t = road_target(cockpit, in.road_point)) {
            target = *t;
            chosen = true;
        }
    }
    if (!chosen) target = ahead_of_seat(cockpit, limited(in.steer, -kDeg30, kDeg30));

    // The look point's spring towards a goal 2.5 from the eye, held to a 60 degree cone.
    const F k = in.second_seat ? F{0x41C80000u} : F{0x42480000u};
    const F b = in.second_seat ? F{0x41200000u} : F{0x41623D70u};
    const F ey = cockpit.seat.y + kEyeHeight;
    const F dx = target.x - cockpit.seat.x;
    const F dy = target.y - ey;
    const F dz = target.z - cockpit.seat.z;
    const F q = ((dx * dx) + (dy * dy)) + (dz * dz);
    V3 offset{kZero, kZero, -kReach};
    // A target almost at the eye has no usable direction; the offset then stays straight ahead.
    if (F{0x3A83126Eu} < q) {
        const F r = ee::rsqrt(kOne, q);
        F nz = dz * r;
        F nx = dx * r;
        F ny = dy * r;
        const F g = kQuarterTurn - asin(-nz);
        if (kDeg60 < g) {
            if (g < kDeg178) {
                // Keeps the sideways direction but scales it to sin 60, which with z = -0.5 is
                // again a unit vector, on the cone's edge.
                const F h = kQuarterTurn - posture::atan2(ny, nx);
                const F sh = ee::sin(h), ch = ee::cos(h);
                nx = (ch * kZero) + (sh * kLine60);
                ny = ((-sh) * kZero) + (ch * kLine60);
            } else {
                // Almost directly behind, the sideways part is too small to give a direction, so
                // the edge point straight up is used.
                nx = kZero;
                ny = kLine60;
            }
            nz = kMinusHalf;
        }
        offset = {nx * kReach, ny * kReach, nz * kReach};
    }
    const V3 goal{offset.x + cockpit.seat.x, offset.y + ey, offset.z + cockpit.seat.z};
    if (in.snap) {
        velocity = {};
        record.look_point = goal;
        return;
    }
    F* const look[3] = {&record.look_point.x, &record.look_point.y, &record.look_point.z};
    F* const speed[3] = {&velocity.x, &velocity.y, &velocity.z};
    const F want[3] = {goal.x, goal.y, goal.z};
    for (int i = 0; i < 3; ++i) {
        const F p = *look[i];
        F v = *speed[i];
        const F f = kZero + ((want[i] - p) * k);
        // Velocity is updated first and the position then uses the new value. At rest, 0.5 from
        // the goal, with stiffness 50 and dt 0.02: f = 25, v = 0.5, and the point moves 0.01.
        v = v + ((f - (v * b)) * in.dt);
        // The limit applies to each axis separately, so a diagonal move can be faster than 7.5.
        if (kTopSpeedSquared < (v * v)) v = kZero < v ? kTopSpeed : -kTopSpeed;
        *speed[i] = v;
        *look[i] = p + (v * in.dt);
    }
}

} // namespace kelv::race::posture
