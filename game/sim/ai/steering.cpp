/*
 * Works out steering, throttle and brake for computer-driven cars from the car's simulation record
 * and the course lines, all in console floats. The aiming code places points ahead on a line,
 * pd_steer turns heading, offset and wheel errors into a new steering angle, and stop brings the
 * car to rest. The driver record carries past errors, timers and pedals between calls, so the
 * methods that difference or count them expect one call per simulation step. Car records keep
 * height in pos.z, while line placement takes x, z, y.
 */
#include "game/sim/ai/steering.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/shared_laws.h"

namespace kelv::sim::ai {

using torv::ee::F;
using torv::ee::div;
using torv::ee::from_host;
using torv::ee::is_zero;
using torv::ee::sqrt;

namespace {

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kPi;
using torv::ee::constants::kTwoPi;
constexpr F kHalfPi{0x3FC90FDAu};
constexpr F kTwoKmh{0x3F0E38E3u};
using torv::ee::constants::kTenKmh;
using torv::ee::constants::kTwentyKmh;
using torv::ee::constants::kThreeQuarters;
constexpr F kHalfKmh{0x3E0E38E3u};
constexpr F kFiveKmh{0x3FB1C71Bu};
using torv::ee::constants::kGravity;
// One bit step below 5.0, so the strict comparison in target already accepts a distance of exactly
// 5.0.
constexpr F kTargetNear{0x409FFFFFu};
constexpr F kHeadingNear{0x3E4CCCCBu};
using torv::ee::constants::kHalf;
constexpr F kMaxSteer{0x3F490FD9u};
using torv::ee::constants::kKmh;
constexpr F kStillSpeed{0x3D8E38E2u};
constexpr F kStillTurn{0x3D56774Du};
constexpr F kCountdownShare{0x3D088888u};
constexpr F kFinishBrake{0x3F4CCCCCu};

F magnitude(F a) { return F{a.bits & torv::ee::kMaxMagnitude}; }

F clamp(F v, F lo, F hi) {
    if (v < lo) return lo;
    if (hi < v) return hi;
    return v;
}

} // namespace

F atan2(F y, F x) {
    if (is_zero(x) && is_zero(y)) return kZero;
    const F ay = magnitude(y);
    const F ax = magnitude(x);
    F t;
    // Dividing the smaller magnitude by the larger keeps the quotient at most 1 and the divisor
    // nonzero. For y = 1, x = -1 the second branch gives pi/4, and the negative x turns that into
    // 3pi/4.
    if (ay < ax)
        t = torv::ee::atan(div(ay, ax));
    else
        t = kHalfPi - torv::ee::atan(div(ax, ay));
    if (x < kZero) t = kPi - t;
    if (y < kZero) return -t;
    return t;
}

F angle_between(F a, F b) {
    F d = angle_in_turn(a) - angle_in_turn(b);
    if (is_zero(d)) return kZero;
    // Wraps the difference a - b into half a turn either way: reduced angles 3.0 and -3.0 differ
    // by 6.0, which becomes about -0.283. Exactly pi goes to the negative side.
    if (d >= kPi)
        d = d - kTwoPi;
    else if (d < -kPi)
        d = d + kTwoPi;
    return d;
}

F Field::target(const Driver& d, int line, F lookahead, F& dx, F& dz) const {
    const torv::sim::exact::Car& car = view_->record(static_cast<std::size_t>(d.car));
    const F s = from_host(view_->state(static_cast<std::size_t>(d.car)).distance);
    F x = car.pos.x, z = car.pos.y, y = car.pos.z;
    F ox, oz;
    // Pushes the point out one unit at a time until it is far enough from the car to give a steady
    // direction. The last pass breaks before the increment, so the returned lookahead matches the
    // point in dx and dz; a lookahead of 15 ends at 24 at most.
    for (int pass = 0; pass < 10; ++pass) {
        lines.place(line, d.segment, s + lookahead, x, z, y);
        ox = x - car.pos.x;
        oz = z - car.pos.y;
        const F r = sqrt((ox * ox) + (oz * oz));
        if (r > kTargetNear && !is_zero(r)) break;
        if (pass == 9) break;
        lookahead = lookahead + kOne;
    }
    dx = ox;
    dz = oz;
    return lookahead;
}

namespace {

// The heading of the line ahead of the point A already placed at distance s.
F heading_from(const CourseLines& lines, int line, int hint, F s, F ax, F az, F ay) {
    // Steps B along the line in half units, at most ten, until it is clear of A, since a tiny gap
    // would give a noisy angle. If no step clears it, the last point is used.
    F bx = ax, bz = az, by = ay;
    F c, b;
    F at = s;
    for (int pass = 0; pass < 10; ++pass) {
        at = at + kHalf;
        lines.place(line, hint, at, bx, bz, by);
        c = bx - ax;
        b = bz - az;
        const F r = sqrt((c * c) + (b * b));
        if (r > kHeadingNear && !is_zero(r)) break;
    }
    // Heading zero points along +z and grows toward -x, the same convention pd_steer uses for the
    // car's velocity.
    return ai::atan2(-c, b);
}

} // namespace

F Field::line_heading(const Driver& d, int line, F s) const {
    if (d.car >= view_->size()) return kZero;
    const torv::sim::exact::Car& car = view_->record(static_cast<std::size_t>(d.car));
    F ax = car.pos.x, az = car.pos.y, ay = car.pos.z;
    lines.place(line, d.segment, s, ax, az, ay);
    return heading_from(lines, line, d.segment, s, ax, az, ay);
}

// Proportional throttle around 0.75, reached 2 km/h below v_t; k must be negative for the throttle
// to close as speed rises. With k = -0.5 at exactly v_t, e is 0.556, q is -0.278 and the throttle
// 0.472. The return value is q before the 0.75 is added and before clamping.
F Field::speed_control(Driver& d, F v_t, F k) {
    const torv::sim::exact::Car& car = view_->record(static_cast<std::size_t>(d.car));
    const F e = clamp(car.speed - (v_t - kTwoKmh), -kTenKmh, kTenKmh);
    const F q = k * e;
    const F t = clamp(q + kThreeQuarters, kZero, kOne);
    d.throttle = t;
    const bool loose_limit = d.last_kind != 3 && d.last_kind != 4 && d.kind != 2 && d.kind != 3 && d.kind != 4;
    const F c = loose_limit ? v_t + kTwentyKmh : v_t;
    if (t == kOne) return q;
    // The brake comes on only once the throttle is fully closed, and it is not cleared here, so an
    // earlier brake value stays in the record.
    if (!is_zero(t))
        d.shift_lock = 12;
    else if (c < car.speed)
        d.brake = kOne;
    return q;
}

// Solves for the throttle at which engine torque, blended between friction and full load, balances
// the other forces on the car, then trims it by the speed error. Being 5 km/h above the aim takes
// off a whole 1.0 of throttle.
F Field::hold_speed(const Driver& d, F v) const {
    const torv::sim::exact::Car& car = view_->record(static_cast<std::size_t>(d.car));
    const F b = v + kHalfKmh;
    const F u = car.gear == 0 ? -car.speed : car.speed;
    const F T = car.torque_wot + car.torque_friction;
    if (T <= kZero) return kOne;
    const F K = (car.rolling + car.drag) - ((car.ground_fwd.z * car.p.mass) * kGravity);
    const F e = div(u - b, kFiveKmh);
    const F r = car.p.d.gear_speed[car.gear < 7 ? car.gear : 7];
    const F Z = (car.torque_friction * r) - K;
    const F t = div(Z, T * r) - e;
    if (t < kZero) return kZero;
    if (t > kOne) return kOne;
    return t;
}

// Sums proportional and damping terms into a steering acceleration M, then integrates it to a rate
// and an angle. P turns each error's change since the last call into a rate, so a skipped step
// makes the damping terms jump. Keep the order of the sums: float addition is not associative, and
// regrouping can change the result.
F Field::pd_steer(Driver& d, F w, F a, F b, F g, F k) {
    const Tuning& u = tables.tuning;
    const torv::sim::exact::Car& car = view_->record(static_cast<std::size_t>(d.car));
    const F P = car.inv_dt;
    const F Q = car.dt;

    const F O = w - d.steer;
    const F dO = O - d.last_wheel_error;
    d.last_wheel_error = O;
    const F G1 = (u.wheel_gain * O) - ((u.wheel_damping * P) * dO);

    const F N = a - b;
    const F dN = N - d.last_yaw_error;
    d.last_yaw_error = N;
    F G2 = G1 + ((u.yaw_damping * P) * dN);
    // The boost applies only when b falls short of a on a's own side: a = 0.3 with b = 0.1 is
    // boosted, b = 0.4 is not.
    if ((a > kZero && b < a) || (a < kZero && a < b)) G2 = G2 + ((u.yaw_boost * N) * k);

    const F s = from_host(view_->state(static_cast<std::size_t>(d.car)).distance);
    F x = car.pos.x, z = car.pos.y, y = car.pos.z;
    lines.place(d.line, d.segment, s, x, z, y);
    // The line's heading starts from the same placed point.
    const F H = heading_from(lines, d.line, d.segment, s, x, z, y);

    const F At = angle_between(H, ai::atan2(-car.vel.x, car.vel.y));
    const F Ah = angle_between(H, car.heading);
    // Sideways distance from the line, positive toward +x at heading zero. It is limited before
    // being differenced, so while the car stays beyond the limit on one side its damping term is
    // zero.
    const F L = clamp(((car.pos.x - x) * torv::ee::cos(H)) + ((car.pos.y - z) * torv::ee::sin(H)), -u.offset_limit,
                      u.offset_limit);

    const F dAt = At - d.last_track_angle;
    d.last_track_angle = At;
    const F G3 = G2 + ((u.track_damping * P) * dAt);

    const F dL = L - d.last_offset;
    d.last_offset = L;
    const F G4 = G3 + (u.track_gain * At);

    const F dAh = Ah - d.last_heading_angle;
    d.last_heading_angle = Ah;
    const F G5 = G4 - ((u.offset_damping * P) * dL);

    const F G6 = G5 + ((u.offset_gain * L) * g);
    const F G7 = G6 - ((u.heading_damping * P) * dAh);
    const F G8 = G7 - (u.heading_gain * Ah);
    const F M = G8 - (u.rate_damping * d.steer_speed);

    F R = clamp(d.steer_speed + (M * Q), -d.params.steer_rate, d.params.steer_rate);
    F J = d.steer + (Q * R);
    // At the steering stop, just under pi/4, the sign is kept and the rate cleared, so no stored
    // speed presses against the stop and the returned movement is zero.
    if (!is_zero(J) && magnitude(J) > kMaxSteer) {
        J = F{(J.bits & torv::ee::kSignBit) | kMaxSteer.bits};
        R = kZero;
    }
    d.steer = J;
    d.steer_speed = R;
    return Q * R;
}

F steer_toward(F steer, F target, F step) {
    if (steer < target) return torv::ee::min(steer + step, target);
    if (target < steer) return torv::ee::max(steer - step, target);
    return steer;
}

// Vertical speed and all three rotation rates count, so a car dropping or rolling over on the spot
// is not standing.
bool standing(const torv::sim::exact::Car& car) {
    const F v = sqrt(((car.vel.x * car.vel.x) + (car.vel.y * car.vel.y)) + (car.vel.z * car.vel.z));
    const F w = sqrt(((car.yaw_rate * car.yaw_rate) + (car.roll_rate * car.roll_rate)) + (car.pitch_rate * car.pitch_rate));
    return v <= kStillSpeed && w <= kStillTurn;
}

void Field::steer_to(Driver& d, F target) {
    const torv::sim::exact::Car& car = view_->record(static_cast<std::size_t>(d.car));
    d.steer = steer_toward(d.steer, target, d.params.steer_rate * car.dt);
}

// Restarts from the car's own steering command and clears the pedals, then picks the brake by
// state. The standing test comes first, so a car that has come to rest releases the brake even
// with countdown left.
void Field::stop(Driver& d, F steer_target) {
    const torv::sim::exact::Car& car = view_->record(static_cast<std::size_t>(d.car));
    d.steer = car.steer_cmd;
    d.shift_lock = 0;
    d.throttle = kZero;
    d.brake = kZero;
    d.reverse = 0;
    if (tables.tuning.blend_hold == 0 && d.line_change > kZero) {
        d.line_change = d.line_change - car.dt;
        if (d.line_change < kZero) d.line_change = kZero;
    }
    steer_to(d, steer_target);
    d.throttle = kZero;
    if (standing(car)) {
        d.brake = kZero;
        if (d.control != 4) d.kind = 8;
    } else if (d.kind == 6) {
        if (d.countdown != 0) {
            // Aiming 1 km/h below the present speed lets a car in a forward gear coast down
            // gently: with the half km/h margin in hold_speed, the trim is a steady 0.1 of
            // throttle.
            d.throttle = hold_speed(d, car.speed - kKmh);
            // The last 29 counts fade from throttle to brake: at 15, y is about 0.5, giving half
            // the held throttle and about 0.4 brake. At zero the full 0.8 brake takes over.
            if (d.countdown <= 29) {
                const F y = torv::ee::from_int(d.countdown) * kCountdownShare;
                d.throttle = d.throttle * y;
                d.brake = (kOne - y) * kFinishBrake;
            }
            d.countdown = d.countdown - 1;
        } else {
            d.brake = kFinishBrake;
        }
    } else {
        d.brake = F{0x3F000000u};
    }
}

} // namespace kelv::sim::ai
