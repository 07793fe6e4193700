/*
 * Moves the body's pitch, roll and velocity through one step. attitude() gathers the tyres' pitch
 * moment and lift, then either lets start_hold pin the car above the ground or sums the suspension
 * forces into pitch and roll. After that it rebuilds the body axes and adds the heave to the
 * velocity along the new up direction. State lives in the car record, so each stage reads what the
 * one before it wrote.
 */
#include "game/sim/forelap/chassis.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/ground_frame.h"

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::constants::kGravity;
using torv::ee::constants::kHalf;
using torv::ee::constants::kZero;

constexpr F kMinusGravity{0xC11CCCCCu};
constexpr F kPitchRateLimit{0x3FC90FDAu};
constexpr F kRollRateLimit{0x41490FDAu};
constexpr F kAngleLimit{0x3F490FD9u};
constexpr F kStartLift{0x3E999999u};
constexpr F kStartLiftSteps{0x41F00000u}; // 30.0
constexpr F kStartTurnRate{0x3F060A90u};

// Built on the first call and reused by later ones.
const torv::sim::Behaviour& model_rules() {
    static const torv::sim::Behaviour b = rules::behaviour();
    return b;
}

F magnitude(F v) { return F{v.bits & 0x7FFFFFFFu}; }
// The limit with the sign of v.
F signed_limit(F v, F limit) { return F{(v.bits & 0x80000000u) | limit.bits}; }

// One angle and its rate moved by an acceleration over the step, each held to its limit.
void integrate(F& angle, F& rate, F accel, F dt, F rate_limit) {
    // The rate is moved first and the angle then uses the new rate; swapping the two would change
    // the motion.
    F v = add(rate, mul(accel, dt));
    if (magnitude(v) > rate_limit) v = signed_limit(v, rate_limit);
    F e = add(angle, mul(v, dt));
    if (magnitude(e) > kAngleLimit) {
        e = signed_limit(e, kAngleLimit);
        // At the stop the rate is dropped, so the body does not go on pressing into the limit and
        // can leave it as soon as the acceleration reverses.
        v = kZero;
    }
    angle = e;
    rate = v;
}

// The single-track lean and yaw terms (layout kind 1) added to the roll sums.
F lean_terms(const Car& car, const rules::WheelLayout& layout, const Tables& tables, F side_force) {
    // The table keeps these as raw words whose bits are taken over as floats, not converted from
    // integers.
    std::array<F, 6> aw;
    for (std::size_t k = 0; k < aw.size(); ++k) aw[k] = F{tables.attitude_words[k]};
    F o = mul(-car.x4d0, aw[0]);
    if (aw[1] > kZero) {
        const F r = car.roll;
        const F hw = mul(car.p.width[0], kHalf);
        const F y = sub(mul(aw[1], torv::ee::sin(r)), mul(hw, torv::ee::tan(r)));
        const F x = mul(aw[1], torv::ee::cos(r));
        const F t = torv::sim::exact::atan2(model_rules(), y, x);
        // q is the length of the vector (x, y), so sin t × q equals y in exact arithmetic.
        // Shortening it to y would change the rounding.
        const F q = div(x, torv::ee::cos(t)); // (aw1 x cos r) / cos t
        o = add(o, mul(mul(mul(car.p.mass, kGravity), torv::ee::sin(t)), q));
    }
    const F f = sub(o, mul(side_force, aw[2]));
    auto turn = [&](int i) {
        // Rim speed over tyre radius is the wheel's spin rate; the cosine keeps the part that
        // remains when the wheel is steered.
        const auto& w = car.w[i];
        return mul(div(w.rim_speed, car.p.tire_radius[layout.wheel_axle(i) & 1]), torv::ee::cos(w.steer));
    };
    // A layout with fewer wheels contributes zero spin instead of reading a wheel it does not
    // have.
    const F s0 = layout.wheels() > 0 ? turn(0) : kZero;
    const F s1 = layout.wheels() > 1 ? turn(1) : kZero;
    F y = add(f, mul(mul(aw[3], s0), car.inv_mass_eff));
    y = add(y, mul(mul(aw[4], s0), car.yaw_rate));
    return add(y, mul(mul(aw[5], s1), car.yaw_rate));
}

// The heave from the wheel loads along the ground's up axis (`mode` 2: each wheel's ground
// normal against it, else the body's up axis).
void load_heave(Car& car, const rules::WheelLayout& layout, int mode, F lift) {
    const auto& gu = car.ground_up;
    const auto& up = car.up;
    F ax = kZero, ay = kZero, az = kZero;
    for (int i = 0; i < layout.wheel_count(); ++i) {
        const auto& gn = car.g[i].normal;
        const F nx = mode == 2 ? gn.x : up.x;
        const F ny = mode == 2 ? -gn.z : up.y;
        const F nz = mode == 2 ? gn.y : up.z;
        F d = add(kZero, mul(gu.x, nx));
        d = add(d, mul(gu.y, ny));
        d = add(d, mul(gu.z, nz));
        // Only the share of the load along the ground's up axis counts: directions 60 degrees
        // apart pass on half of it.
        const F s = mul(d, car.w[i].load);
        ax = add(ax, mul(s, gu.x));
        ay = add(ay, mul(s, gu.y));
        az = add(az, mul(s, gu.z));
    }
    // Tyre lift and downforce act along the body's up axis, unlike the wheel loads above.
    const F q = sub(lift, add(car.downforce[0], car.downforce[1]));
    ax = add(ax, mul(q, up.x));
    ay = add(ay, mul(q, up.y));
    az = add(az, mul(q, up.z));
    ax = mul(ax, car.p.inv_sprung_mass);
    ay = mul(ay, car.p.inv_sprung_mass);
    az = mul(az, car.p.inv_sprung_mass);
    // Gravity is an acceleration, so it joins only after the forces have been scaled by the
    // inverse mass.
    az = add(az, kMinusGravity);
    car.vel.x = add(car.vel.x, mul(ax, car.dt));
    car.vel.y = add(car.vel.y, mul(ay, car.dt));
    car.vel.z = add(car.vel.z, mul(az, car.dt));
    // The stored heave acceleration is the part along the body's up axis, gravity included.
    F h = add(kZero, mul(ax, up.x));
    h = add(h, mul(ay, up.y));
    car.heave_acc = add(h, mul(az, up.z));
}

// The heave from the suspension forces along the body's up axis.
void force_heave(Car& car, const rules::WheelLayout& layout, F lift) {
    const int n = layout.wheel_count();
    F f = kZero;
    for (int i = 0; i < n; ++i) f = add(f, car.body_force[i]);
    // Kept as a second loop: merging it with the first would reorder the additions and could
    // change the rounding.
    for (int i = 0; i < n; ++i) f = add(f, car.w[i].damper_f);
    const F m = mul(add(f, lift), car.p.inv_sprung_mass);
    car.heave_acc = sub(m, mul(car.up.z, kGravity));
    // The velocity takes the force part along the body's up axis and gravity straight down z,
    // while heave_acc above already has gravity's share along that axis removed.
    const F u = mul(m, car.dt);
    car.vel.x = add(car.vel.x, mul(car.up.x, u));
    car.vel.y = add(car.vel.y, mul(car.up.y, u));
    car.vel.z = add(car.vel.z, mul(car.up.z, u));
    car.vel.z = sub(car.vel.z, mul(car.dt, kGravity));
}

} // namespace

void pitch_terms(const Car& car, const rules::WheelLayout& layout, const Tables& tables, F& moment, F& lift) {
    moment = kZero;
    lift = kZero;
    for (int i = 0; i < layout.wheel_count(); ++i) {
        const int a = layout.end_of(i);
        const int b = layout.wheel_lever(i) & 1;
        const auto& w = car.w[i];
        const F f = mul(torv::ee::cos(w.steer), add(w.fx_drive, w.fx_brake));
        // The table byte chooses the arm of the tyre force, tyre radius or width, and the same
        // product feeds both moment and lift.
        const F m = mul(f, tables.pitch_byte != 0 ? car.p.tire_radius[a] : car.p.width[a]);
        moment = add(moment, mul(m, car.p.pitch_tire[b]));
        const F d = b == 0 ? car.p.dist_front : car.p.dist_rear;
        const std::int8_t mark = layout.wheel_end_mark(i);
        // Wheels with opposite end marks pull the lift in opposite directions; a wheel marked 0
        // adds to the moment only.
        if (mark > 0) lift = add(lift, div(m, d));
        else if (mark < 0) lift = sub(lift, div(m, d));
    }
}

// Holds the car at a height set by the hold count and answers true while it does. Between 300 and
// 270 the lift runs from 0 to 0.3, from 269 down to 30 it stays at 0.3 and the car may turn, and
// below 30 it is 0.
bool start_hold(Car& car, F target) {
    const int h = car.hold;
    if (h == 0) return false;
    F c = kZero;
    bool turning = false;
    if (h < 270) {
        turning = h >= 30;
        if (turning) c = kStartLift;
    } else if (h != 300) {
        // A count of 285 gives 15 × 0.3 / 30 = 0.15.
        c = div(mul(from_int(300 - h), kStartLift), kStartLiftSteps);
    }
    const F a = add(car.ground_pos.z, c);
    // A car already above the held height is let go, so the normal step moves it; this is how it
    // drops once the lift becomes 0.
    if (a < car.pos.z) return false;
    car.pos.z = a;
    // Vertical speed, angles and rates are cleared so that no old motion returns when the hold
    // ends.
    car.vel.z = kZero;
    car.pitch = kZero;
    car.roll = kZero;
    car.pitch_rate = kZero;
    car.roll_rate = kZero;
    if (turning) {
        const F d = rules::angle_diff(target, car.heading);
        if (!is_zero(d)) {
            const F j = mul(car.dt, kStartTurnRate);
            // The heading moves at about 0.524 rad/s (30 degrees) and lands exactly on the target
            // when less than one step away, so it cannot swing back and forth around it.
            if (j < d) car.heading = add(car.heading, j);
            else if (d < -j) car.heading = sub(car.heading, j);
            else car.heading = target;
        }
    }
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    return true;
}

void attitude(Car& car, const rules::WheelLayout& layout, const Tables& tables, F side_force) {
    F moment, lift;
    pitch_terms(car, layout, tables, moment, lift);
    // The car's own heading is the target here, so this call asks for no turn. A held car skips
    // the rest of the step, heave included.
    if (start_hold(car, car.heading)) return;
    const int n = layout.wheel_count();

    std::array<F, 4> s{};
    // The mask keeps the axle index inside the four sums.
    for (int i = 0; i < n; ++i) s[layout.wheel_axle(i) & 3] = add(s[layout.wheel_axle(i) & 3], car.body_force[i]);
    for (int i = 0; i < n; ++i) s[layout.wheel_axle(i) & 3] = add(s[layout.wheel_axle(i) & 3], car.w[i].damper_f);
    // The sum goes to integrate as an angular acceleration; no inertia is applied here.
    const F m = add(sub(mul(s[0], car.p.pitch_lever[0]), mul(s[1], car.p.pitch_lever[1])), moment);
    integrate(car.pitch, car.pitch_rate, m, car.dt, kPitchRateLimit);

    std::array<F, 4> t{};
    auto side_sum = [&](int i, F v) {
        // Side 0 adds and side 1 subtracts; a wheel on neither side has no part in the roll.
        F& sum = t[layout.wheel_axle(i) & 3];
        if (layout.wheel_side(i) == 0) sum = add(sum, v);
        else if (layout.wheel_side(i) == 1) sum = sub(sum, v);
    };
    for (int i = 0; i < n; ++i) side_sum(i, car.body_force[i]);
    for (int i = 0; i < n; ++i) side_sum(i, car.w[i].damper_f);
    F t0 = t[0];
    if (layout.kind() == 1) {
        // The lean term joins both axle sums, so each roll lever scales it.
        const F y = lean_terms(car, layout, tables, side_force);
        t[1] = add(t[1], y);
        t0 = add(t[0], y);
    }
    const F r = add(mul(t0, car.p.roll_lever[0]), mul(t[1], car.p.roll_lever[1]));
    integrate(car.roll, car.roll_rate, r, car.dt, kRollRateLimit);
    // The axes must follow the new angles before the heave, since both heave functions push along
    // car.up.
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);

    // A nonzero table byte chooses the mode for every layout; at 0, layout kind 1 uses the wheel
    // loads and the others the suspension forces.
    const int mode = tables.pitch_byte2 != 0 ? tables.pitch_byte2 : layout.kind() == 1 ? 1 : 0;
    if (mode != 0) load_heave(car, layout, mode, lift);
    else force_heave(car, layout, lift);
}

} // namespace kelv::sim::forelap
