/*
 * Advances a driver's body and head by one frame of the car's motion. body_step derives the seat's
 * velocity and acceleration from its change of world position, turns them into the car's frame,
 * and passes the push through shared and beyond into damped springs that move the record's pitch,
 * lean and roll angles. Spring speeds, held-back push and the last seat position stay in
 * DriverState between calls, so calls must follow frame order, with a dt that is not zero.
 */
#include "engine/base/ee_constants.h"
#include "game/driver/driver_limits.h"
#include "game/driver/driver_state.h"

#include "engine/base/ee_math.h"

namespace kelv::race::posture {

namespace ee = torv::ee;

namespace {

using torv::ee::constants::kZero;
using torv::ee::constants::kThree;
constexpr F kDeadZone = kThree; // 3
constexpr F kDeg4 = 0x3D8EFA34u;
constexpr F kDeg5 = 0x3DB2B8C1u;
constexpr F kDeg15 = 0x3E860A90u;
constexpr F kDeg20 = 0x3EB2B8C1u;
using torv::ee::constants::kGravity; // 9.799999
constexpr F kBounceTop = 0x3CA3D70Au; // 0.02

// The body springs' stiffness, damping and top speed with its square.
using torv::ee::constants::kTwenty;
constexpr F kBodyD = kTwenty;
// spring compares squares and then assigns the top speed, so a change to kBodyTop needs the
// matching change to kBodyTop2.
constexpr F kBodyK = 0x42B3FFFFu, kBodyTop = 0x41FB53D0u, kBodyTop2 = 0x4476BD75u;
// The roll springs'.
using torv::ee::constants::kHundred;
constexpr F kRollK = kHundred, kRollD = kTwenty;
constexpr F kRollTop = 0x3EA0D97Au, kRollTop2 = 0x3DCA2122u;

// A rate limiter whose excess over step is stored (up to limit) for the next frames.
F shared(F x, F& excess, F step, F limit, bool& moved) {
    // With step 10, limit 500 and a single x of 25 followed by zeros, the calls return 10, 10 and
    // 5 while excess goes 15, 5, 0. Whatever exceeds limit is lost.
    const F u = x + excess;
    if (u > step) {
        excess = ee::min(u - step, limit);
        moved = true;
        return step;
    }
    if (!(u >= -step)) {
        excess = ee::max(u + step, -limit);
        moved = true;
        return -step;
    }
    excess = kZero;
    return u;
}

// Nothing within +-3, the excess beyond it.
F beyond(F x) {
    // 9 is the dead zone squared, so one test covers both signs. Subtracting 3 avoids a jump at
    // the edge: 3 gives 0, 5 gives 2, -5 gives -2.
    if ((x * x) < F{0x41100000u}) return kZero;
    return x > kZero ? x - kDeadZone : x + kDeadZone;
}

void spring(F force, F& speed, F& pos, F target, F k, F d, F top, F top2, F dt) {
    // The position below uses the speed just updated here, not the old one; swapping the two steps
    // changes how the spring settles.
    speed = speed + (((((target - pos) * k) + force) - (speed * d)) * dt);
    if (top2 < (speed * speed)) speed = speed > kZero ? top : -top;
    pos = pos + (speed * dt);
}

// Held to [-lim, lim], stopping the spring's speed when held.
void stop_at(F& pos, F& speed, F lim) {
    if (pos < -lim) {
        pos = -lim;
        speed = kZero;
    } else if (pos > lim) {
        pos = lim;
        speed = kZero;
    }
}

// The sum, with an exact zero stored as +0.
F sum_or_zero(F a, F b) {
    const F s = a + b;
    return ee::is_zero(s) ? kZero : s;
}

} // namespace

void DriverState::body_step(const Cockpit& cockpit, const DriverMotion& motion, F dt) {
    const F inv = ee::div(kOne, dt);
    const Quat rot = motion.rotation;
    const V3 r = rotate(rot, cockpit.seat);
    const V3 p{r.x + motion.position.x, r.y + motion.position.y, r.z + motion.position.z};
    // The first frame has no earlier seat position to difference against, so the car's own
    // velocity stands in.
    const V3 v = first_frame ? motion.velocity
                             : V3{(p.x - seat_pos.x) * inv, (p.y - seat_pos.y) * inv, (p.z - seat_pos.z) * inv};
    const V3 a{(v.x - seat_vel.x) * inv, (v.y - seat_vel.y) * inv, (v.z - seat_vel.z) * inv};
    // The conjugate undoes the rotation only while rot has unit length.
    const Quat back{-rot.x, -rot.y, -rot.z, rot.w};
    const V3 al = rotate(back, a);
    const V3 vl = rotate(back, v);
    forward_speed = vl.z;
    if (first_frame) {
        bounce_speed = kZero;
        bounce_height = p.y;
    }
    const bool calm = figure_class(cockpit.kind) == 2 || cockpit.kind == 1 || cockpit.kind == 2;
    const F lim = calm ? kDeg5 : kDeg15;
    const F rest = calm ? F{0x3CB2B8C1u} : F{0x3D32B8C1u};

    // Pitch with the push along the car.
    bool moved = false;
    // shared changes push_excess, so it runs once a frame and both pitch springs reuse r1.
    const F r1 = shared(al.z, push_excess, dt * F{0x457A0000u}, F{0x44FA0000u}, moved);
    spring(beyond(kZero + r1), body_pitch_speed, record.body_pitch, rest, kBodyK, kBodyD, kBodyTop, kBodyTop2, dt);
    if (record.body_pitch > lim || record.body_pitch < kZero) {
        body_pitch_speed = kZero;
        record.body_pitch = record.body_pitch > lim ? lim : kZero;
    }
    // While the body is off its stop but below a quarter of its limit, the head gets no push. The
    // exact test against zero works because the stop above stores kZero itself.
    const bool low = record.body_pitch < (lim * F{0x3E800000u}) && !(record.body_pitch == kZero);
    spring(low ? beyond(kZero) : beyond(kZero + r1), head_pitch_speed, record.head_pitch, kZero, kBodyK, kBodyD, kBodyTop,
           kBodyTop2, dt);
    stop_at(record.head_pitch, head_pitch_speed, kDeg15);

    // Roll with the push across the car and the car's bank.
    F s, c;
    ee::sincos(motion.roll, s, c);
    const F ax = -al.x;
    // Gravity and the side push are combined in axes turned by the car's roll. With no side push g
    // comes to -roll, so the body_roll target g + motion.roll is about zero on a steady bank.
    const F y = (c * ax) + (s * kGravity);
    const F x = (ax * s) + (c * (-kGravity));
    const F g = posture::atan2(-y, -x);
    // roll_target is itself a smoothed value that body_lean chases below, so it has to be stepped
    // first.
    spring(kZero, roll_target_speed, roll_target, limited(g, -kDeg4, kDeg4), kRollK, kRollD, kRollTop, kRollTop2, dt);
    spring(kZero, body_roll_speed, record.body_roll, limited(g + motion.roll, -kDeg20, kDeg20), kRollK, kRollD, kRollTop,
           kRollTop2, dt);
    bool moved_side = false;
    const F r2 = shared(ax, side_excess, dt * F{0x447A0000u}, F{0x43FA0000u}, moved_side);
    spring(beyond(kZero + r2), body_lean_speed, record.body_lean, roll_target, kBodyK, kBodyD, kBodyTop, kBodyTop2, dt);
    if (record.body_lean > kDeg4) {
        body_lean_speed = kZero;
        record.body_lean = kDeg4;
    } else if (record.body_lean <= -kDeg4) {
        body_lean_speed = kZero;
        record.body_lean = -kDeg4;
    }
    spring(beyond(kZero + r2), head_roll_speed, record.head_roll, kZero, kBodyK, kBodyD, kBodyTop, kBodyTop2, dt);
    stop_at(record.head_roll, head_roll_speed, kDeg5);

    // The roll gain follows the bank, faster while the body leans quickly.
    const F gain = limited(F{0x3EBFFFFEu} + (F{0x3F4BB7E3u} * magnitude(motion.roll)), F{0x3EC00000u}, kOne);
    const F rate = limited(F{0x3EFFFFFEu} + (F{0x40B758B3u} * (magnitude(record.body_lean - previous.body_lean) * inv)),
                           kHalf, F{0x40A00000u});
    const F step = rate * dt;
    if (record.roll_gain < gain) {
        record.roll_gain = sum_or_zero(record.roll_gain, step);
        if (record.roll_gain > gain) record.roll_gain = gain;
    } else {
        record.roll_gain = record.roll_gain - step;
        if (record.roll_gain < gain) record.roll_gain = gain;
    }

    // The seat's bounce: falls under gravity onto the real seat, springs back from 0.02 above.
    const F h = ee::div(record.bounce, kBounceTop);
    // h is last frame's bounce as a share of 0.02. The downward pull grows from 9.8 at h = 0 to
    // about 49 at h = 1.
    const F acc = ((kOne - h) * (-kGravity)) - (F{0x4243FFFFu} * h);
    bounce_speed = bounce_speed + ((acc - (bounce_speed * kZero)) * dt);
    bounce_height = sum_or_zero(bounce_height, bounce_speed * dt);
    // With the seat at 1.00 and the body at 1.05, the body is brought down to 1.02. A body at or
    // below the seat takes the seat's height and vertical speed, which throws it up when the seat
    // next drops.
    if (p.y < bounce_height) {
        if ((p.y + kBounceTop) < bounce_height) bounce_height = p.y + kBounceTop;
    } else {
        bounce_height = p.y;
        bounce_speed = v.y;
    }
    record.bounce = bounce_height - p.y;

    // Stored last, since the differences above need the previous frame's values.
    seat_pos = p;
    seat_vel = v;
    seat_acc = a;
    first_frame = false;
}

} // namespace kelv::race::posture
