/*
 * Each routine works in place on a shared Car, and the results of one are the inputs of another.
 * brakes_and_clutch settles the clutch state, sums the brake torques and leaves per-wheel flags;
 * speed_bookkeeping recomputes the hub velocities first, then uses those flags to decide which
 * wheels take their rim speed from the road. The resulting axle speeds feed the wheel side of the
 * clutch, and the rim speeds feed slip_ratios. wheel_steer fills the steer angles that the rim and
 * slip code turns into sines and cosines. Behaviour rule levels choose between formulas and
 * between constants that differ only in their last bits.
 */
#pragma once

// The car step's driveline, brakes and clutch, steering, hub offsets, hub velocities,
// bookkeeping and slip written out plainly from their rules, one console operation a line
// with the operands in the rules' order, for the tests that hold the library against them on
// seeded random cars.

#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/table_readers.h"
#include "tests/support/ee_plain.h"

#include <cstdint>

namespace kelv::test::step_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using torv::sim::Behaviour;
using torv::sim::Rule;
using torv::sim::exact::Car;
using torv::sim::exact::Condition;
using torv::sim::exact::Params;
using torv::sim::exact::Statics;

inline const F one = F{0x3F800000u};
inline const F minus_one = F{0xBF800000u};
inline const F half = F{0x3F000000u};

inline int rule(const Behaviour& b, Rule r) { return static_cast<int>(b.follows(r)); }
// From level 6 of this rule on, several constants are a unit or two lower in the last place. The
// results are compared as bits, so the two sets must not be merged or rounded to a common value.
inline bool late(const Behaviour& b) { return rule(b, Rule::soft_doubles) >= 6; }
inline F two_pi(const Car& car) { return late(car.emulation) ? F{0x40C90FDAu} : F{0x40C90FDBu}; }
inline F kmh10(const Car& car) { return late(car.emulation) ? F{0x4031C71Bu} : F{0x4031C71Du}; }
inline const F kmh5 = F{0x3FB1C71Du};
inline const F quarter = F{0x3E800000u};

// The ratio of a gear: +0 from gear 8 on.
inline F ratio(const Car& car, int gear) {
    // The guard comes before the table read, so a gear of 8 or more never indexes the ratios.
    if (gear >= 8) return F{};
    return car.p.d.ratio[gear];
}

// Driveline.

inline F driven_axle_speed(const Car& car) {
    const F front = car.axle_speed[0];
    const F rear = car.axle_speed[1];
    const int layout = car.p.d.layout;
    if (layout == 1 || layout == 2) return front;
    if (layout == 0 || layout == 4 || layout == 5 || layout == 6) return rear;
    if (layout == 3) {
        const F sum = ee::add(front, rear);
        return ee::mul(sum, half);
    }
    // The rule level moves the coupled formula from layout 7 to layout 8. Where it does not apply,
    // layout 7 falls back to the rear axle alone and layout 8 to zero.
    const bool coupled = (layout == 7 && rule(car.emulation, Rule::drive_layout) <= 2) ||
                         (layout == 8 && rule(car.emulation, Rule::drive_layout) >= 3);
    if (coupled) {
        // The rear speed is shifted towards the front by awd_k: front 10, rear 12 and awd_k 0.25
        // give 12 + (-2 * 0.25) = 11.5.
        const F d = ee::sub(front, rear);
        const F s = ee::mul(d, car.p.d.awd_k);
        return ee::add(rear, s);
    }
    if (layout == 7) return rear;
    return F{};
}

// Driven axle speed carried through the gear to the engine side of the clutch. Kind 2 uses the
// ratio of gear 1 for every higher gear. A product that is not above zero, as when axle speed and
// ratio have opposite signs, is reported as zero.
inline F wheel_side_speed(const Car& car) {
    int index = car.gear;
    if (car.gear > 1 && car.p.d.kind == 2) index = 1;
    // The qualifier turns off argument-dependent lookup, which would otherwise also consider a
    // function of this name in Car's own namespace. The other qualified calls here rely on the
    // same thing.
    const F axle = step_plain::driven_axle_speed(car);
    const F r = ee::mul(axle, ratio(car, index));
    if (!gt(r, F{})) return F{};
    return r;
}

// Converts omega from radians per second as omega * 60 / two pi, multiplying first because the
// other order can round differently. The result is held at idle - 1 or above, so an idle of 900
// never shows less than 899, and the floor is applied before narrowing to 16 bits.
inline void engine_rpm(Car& car) {
    const F a = ee::mul(car.omega, F{0x42700000u});
    const F b = ee::div(a, two_pi(car));
    int n = ee::to_int(b);
    const int low = car.p.e.idle - 1;
    if (n < low) n = low;
    car.rpm = static_cast<std::int16_t>(n);
}

// Advances the clutch state by one call. State 1 holds until the request drops to zero, then
// becomes 0; state 0 moves to 2 once a request is accepted; states 2 and 3 refresh both clutch
// speeds on each call. Electric cars are put in state 1 at once and skip the rest.
inline void clutch_engage(Car& car) {
    if (car.electric.on != 0) {
        car.clutch = 1;
        return;
    }
    if (car.clutch == 1) {
        if (zero(car.clutch_req)) {
            car.clutch = 0;
            return;
        }
        if (car.p.d.kind == 1 || car.p.d.kind == 2) car.clutch_wheel = step_plain::wheel_side_speed(car);
        return;
    }
    if (car.clutch == 0) {
        if (zero(car.clutch_req)) return;
        // Moving means faster than kmh10 in the direction of the gear, with gear 0 counting as
        // backwards. Rolling the other way is treated like standing still, so the launch rpm test
        // applies.
        bool moving = false;
        if (car.gear >= 1 && gt(car.speed, kmh10(car))) moving = true;
        if (car.gear == 0 && lt(car.speed, neg(kmh10(car)))) moving = true;
        if (moving) {
            // A moving car with too little throttle keeps its request and can engage on a later
            // call, while a failed launch below clears the request.
            if (!gt(car.throttle, quarter)) return;
        } else {
            if (!(car.rpm > car.p.d.launch_rpm)) {
                car.clutch_req = F{};
                return;
            }
        }
        car.clutch = 2;
    } else if (car.clutch != 2 && car.clutch != 3) {
        return;
    }
    car.clutch_engine = car.omega;
    car.clutch_wheel = step_plain::wheel_side_speed(car);
    // With this control and driver combination, pedal styles 3 and 6 keep their own throttle; the
    // clutch speeds above have already been stored.
    if (!(car.control == 1 || car.driver_kind != 0))
        if (car.pedal_style == 3 || car.pedal_style == 6) return;
    // In state 3 the throttle is overridden to bring the engine to the wheel side: engine 300
    // against wheel 200 closes it, and equal speeds open it fully.
    if (car.clutch == 3) {
        if (lt(car.clutch_wheel, car.clutch_engine))
            car.throttle = F{};
        else
            car.throttle = one;
    }
}

inline void brakes_and_clutch(Car& car) {
    // Cleared before the call because clutch_engage writes these speeds only on some paths. An
    // electric car or a clutch left at 0 therefore ends with zeros instead of the previous step's
    // values.
    car.clutch_engine = F{};
    car.clutch_wheel = F{};
    step_plain::clutch_engage(car);
    car.t[0].brake_torque = ee::mul(car.w[0].brake, car.p.brake_torque[0]);
    car.t[1].brake_torque = ee::mul(car.w[1].brake, car.p.brake_torque[0]);
    car.t[2].brake_torque = ee::mul(car.w[2].brake, car.p.brake_torque[1]);
    car.t[3].brake_torque = ee::mul(car.w[3].brake, car.p.brake_torque[1]);
    const F h = ee::mul(car.handbrake, car.p.handbrake_torque);
    car.t[2].brake_torque = ee::add(car.t[2].brake_torque, h);
    car.t[3].brake_torque = ee::add(car.t[3].brake_torque, h);
    // With the pedal released below kmh5, an electric car gets extra torque on all four wheels. It
    // is a quarter of the geared maximum at rest and fades linearly to nothing at kmh5: maximum
    // 200 and ratio 8 give 400 at rest and 200 at half of kmh5.
    if (car.electric.on != 0 && zero(car.throttle_pedal) && (zero(car.speed) || lt(absval(car.speed), kmh5))) {
        const F r1 = ee::mul(car.electric.max_torque, absval(ratio(car, car.gear)));
        const F r = ee::mul(r1, quarter);
        const F q = ee::div(absval(car.speed), kmh5);
        const F f = ee::sub(one, q);
        const F e = ee::mul(r, f);
        car.t[0].brake_torque = ee::add(car.t[0].brake_torque, e);
        car.t[1].brake_torque = ee::add(car.t[1].brake_torque, e);
        car.t[2].brake_torque = ee::add(car.t[2].brake_torque, e);
        car.t[3].brake_torque = ee::add(car.t[3].brake_torque, e);
    }
    for (int i = 0; i < 4; ++i) {
        // Bit 2 marks a braked wheel and bit 1 an unloaded one, so 3 is both. This must follow
        // every torque addition, since speed_bookkeeping treats only a wheel with flags 0 as
        // rolling freely.
        int flags = 0;
        if (!zero(car.t[i].brake_torque)) flags = 2;
        if (zero(car.w[i].load)) flags = flags + 1;
        car.w[i].flags = static_cast<std::uint8_t>(flags);
    }
}

// Steering and hubs.

inline F wheel_steer_angle(const Params& p, int i, F c) {
    F s{};
    if (i == 0 || i == 1) {
        int k = i;
        if (negative(c)) k = 1 - i;
        s = ee::mul(c, p.steer_ratio[k]);
    }
    F toe = p.toe[i / 2];
    if (i == 0 || i == 2) toe = neg(toe);
    return ee::add(s, toe);
}

inline void wheel_steer(Car& car) {
    car.w[0].steer = step_plain::wheel_steer_angle(car.p, 0, car.steer_cmd);
    car.w[1].steer = step_plain::wheel_steer_angle(car.p, 1, car.steer_cmd);
    car.w[2].steer = step_plain::wheel_steer_angle(car.p, 2, car.steer_cmd);
    car.w[3].steer = step_plain::wheel_steer_angle(car.p, 3, car.steer_cmd);
    for (int i = 0; i < 4; ++i) {
        car.t[i].steer_cos = ee::cos(car.w[i].steer);
        car.t[i].steer_sin = ee::sin(car.w[i].steer);
    }
}

// One component: F and L that component of fwd and lat; out[i] the wheels' offsets.
inline void hub_component(const Car& car, F Fc, F Lc, F out[4]) {
    const F a0 = ee::mul(Lc, car.p.half_track[0]);
    const F a1 = ee::mul(Lc, car.p.half_track[1]);
    const F df = ee::mul(Fc, car.p.dist_front);
    const F dr = ee::mul(Fc, car.p.dist_rear);
    out[0] = ee::add(df, neg(a0));
    out[1] = ee::add(a0, df);
    out[2] = ee::add(neg(a1), neg(dr));
    out[3] = ee::add(a1, neg(dr));
}

inline void hub_offsets_z(Car& car) {
    F z[4];
    step_plain::hub_component(car, car.fwd.z, car.lat.z, z);
    for (int i = 0; i < 4; ++i) car.w[i].hub.z = z[i];
}

inline void hub_offsets_xy(Car& car) {
    F x[4], y[4];
    step_plain::hub_component(car, car.fwd.x, car.lat.x, x);
    step_plain::hub_component(car, car.fwd.y, car.lat.y, y);
    for (int i = 0; i < 4; ++i) {
        car.w[i].hub.x = x[i];
        car.w[i].hub.y = y[i];
    }
}

// Hub velocities and bookkeeping.

inline void hub_velocities(Car& car) {
    F s = F{};
    const F sx = ee::mul(car.ground_fwd.x, car.vel.x);
    s = ee::add(s, sx);
    const F sy = ee::mul(car.ground_fwd.y, car.vel.y);
    s = ee::add(s, sy);
    const F sz = ee::mul(car.ground_fwd.z, car.vel.z);
    s = ee::add(s, sz);
    car.speed = s;
    F l = F{};
    const F lx = ee::mul(car.ground_lat.x, car.vel.x);
    l = ee::add(l, lx);
    const F ly = ee::mul(car.ground_lat.y, car.vel.y);
    l = ee::add(l, ly);
    const F lz = ee::mul(car.ground_lat.z, car.vel.z);
    l = ee::add(l, lz);
    car.lat_speed = l;
    const F w = car.yaw_rate;
    const F f = ee::mul(neg(car.p.half_track[0]), w);
    const F h = ee::mul(neg(car.p.half_track[1]), w);
    const F fl = ee::mul(neg(car.p.dist_front), w);
    const F r = ee::mul(car.p.dist_rear, w);
    car.w[0].hub_vx = ee::add(car.speed, f);
    car.w[0].hub_vy = ee::add(car.lat_speed, fl);
    car.w[1].hub_vx = ee::add(car.speed, neg(f));
    car.w[1].hub_vy = ee::add(car.lat_speed, fl);
    car.w[2].hub_vx = ee::add(car.speed, h);
    car.w[2].hub_vy = ee::add(car.lat_speed, r);
    car.w[3].hub_vx = ee::add(car.speed, neg(h));
    car.w[3].hub_vy = ee::add(car.lat_speed, r);
}

// Hub speed times about 0.02, capped at one: 25 gives 0.5, and the cap is reached near 50.
inline void speed_ramp(Car& car) {
    const F k = late(car.emulation) ? F{0x3CA3D70Bu} : F{0x3CA3D709u};
    for (int i = 0; i < 4; ++i) {
        const F xx = ee::mul(car.w[i].hub_vx, car.w[i].hub_vx);
        const F yy = ee::mul(car.w[i].hub_vy, car.w[i].hub_vy);
        const F s = ee::add(xx, yy);
        const F q = ee::sqrt(s);
        const F m = ee::mul(q, k);
        car.w[i].speed_ramp = gt(m, one) ? one : m;
    }
}

// Counts distance in steps of two units and returns the remainder to carry over. For 5.5, n is 5
// and g is 2, so the odometer rises by 2 and 1.5 comes back. At the ceiling the count sticks and
// the remainder is dropped.
inline F odometer_add(unsigned& odometer, F a) {
    if (!gt(a, F{})) return F{};
    const int n = ee::to_int(a);
    const int g = n / 2;
    odometer = odometer + static_cast<unsigned>(g);
    if (odometer > 3999999909u) {
        odometer = 3999999910u;
        return F{};
    }
    const F counted = ee::from_int(2 * g);
    return ee::add(a, neg(counted));
}

inline void speed_bookkeeping(Car& car, const Condition& c) {
    step_plain::hub_velocities(car);
    car.speed_abs = car.speed;
    if (!negative(car.speed)) {
        const F d = ee::mul(car.speed, car.dt);
        const F carry = ee::add(car.odo_carry, d);
        car.odo_carry = step_plain::odometer_add(car.odometer.bits, carry);
        car.dist_total = ee::add(car.dist_total, d);
        // Subtracting the limit of 8000000 once, instead of resetting to zero, keeps the distance
        // beyond it.
        if (car.dist_total.bits != 0 && ge(car.dist_total, F{0x4AF42400u}))
            car.dist_total = ee::sub(car.dist_total, F{0x4AF42400u});
    }
    if (negative(car.speed_abs)) car.speed_abs = neg(car.speed_abs);
    F e = F{};
    if (rule(car.emulation, Rule::engine_condition) <= 2) e = ee::mul(car.speed_abs, car.dt);
    car.engine_wear = ee::add(car.engine_wear, e);
    if (gt(car.engine_wear, c.values[3])) car.engine_wear = c.values[3];
    // The sign is taken before the addition so that a crossing from negative to non-negative can
    // be seen; at that moment oil jumps straight to its limit, values[7].
    const bool was_negative = negative(car.oil);
    car.oil = ee::add(car.oil, e);
    if (was_negative && !negative(car.oil)) car.oil = c.values[7];
    if (gt(car.oil, c.values[7])) car.oil = c.values[7];
    if (car.finished == 0 && lt(car.max_speed, car.speed_abs)) car.max_speed = car.speed_abs;
    const F k = late(car.emulation) ? F{0x42DE38E2u} : F{0x42DE38E4u};
    const F step = ee::mul(car.dt, k);
    // The displayed speed chases the real one by at most about 111.1 * dt per call, or 1.85 at dt
    // 1/60. The clamp after each move stops it overshooting, and also restores an equal speed that
    // the else branch has just lowered.
    if (lt(car.speedo, car.speed_abs)) {
        car.speedo = ee::add(car.speedo, step);
        if (gt(car.speedo, car.speed_abs)) car.speedo = car.speed_abs;
    } else {
        car.speedo = ee::sub(car.speedo, step);
        if (lt(car.speedo, car.speed_abs)) car.speedo = car.speed_abs;
    }
    bool marked[2] = {false, false};
    for (int i = 0; i < 4; ++i) {
        // A braked or unloaded wheel keeps its earlier rim speed; the others take the hub velocity
        // along their steered direction.
        if (car.w[i].flags != 0) continue;
        const F cs = ee::cos(car.w[i].steer);
        const F sn = ee::sin(car.w[i].steer);
        const F a = ee::mul(cs, car.w[i].hub_vx);
        const F b = ee::mul(sn, car.w[i].hub_vy);
        car.w[i].rim_speed = ee::sub(a, b);
        marked[i / 2] = true;
    }
    for (int a = 0; a < 2; ++a) {
        // With no freely rolling wheel on the axle, a nonzero diff_type keeps the old axle speed.
        // Type 0 is recomputed regardless, from whatever rim speeds are stored.
        if (!marked[a] && car.p.d.diff_type[a] != 0) continue;
        const F sum = ee::add(car.w[2 * a].rim_speed, car.w[2 * a + 1].rim_speed);
        const F mean = ee::mul(sum, half);
        car.axle_speed[a] = ee::mul(mean, car.p.inv_tire_radius[a]);
    }
}

// Slip directions.

inline F slip_angle_with(const Behaviour* b, F full, F none, F slope, F vx, F vy, F& fade) {
    const F xx = ee::mul(vx, vx);
    const F yy = ee::mul(vy, vy);
    const F s = ee::add(xx, yy);
    const F q = ee::sqrt(s);
    if (ge(q, full)) {
        fade = one;
    } else if (gt(q, none)) {
        const F d = ee::sub(q, none);
        fade = ee::mul(d, slope);
    } else {
        fade = F{};
        return F{};
    }
    if (b == nullptr) return ee::atan2(neg(vy), vx);
    return torv::sim::exact::atan2(*b, neg(vy), vx);
}

inline F slip_angle(F vx, F vy, F& fade) {
    return step_plain::slip_angle_with(nullptr, F{0x4031C71Du}, F{0x3E8E38E4u}, F{0x3ECCCCCDu}, vx, vy, fade);
}

// Levels up to 2 use the console arctangent, 3 to 5 keep the thresholds but use the rule-dependent
// one, and later levels also shift the constants by a few last-place units.
inline F slip_angle(const Behaviour& b, F vx, F vy, F& fade) {
    const int r = rule(b, Rule::slip_angle_direction);
    if (r <= 2) return step_plain::slip_angle(vx, vy, fade);
    if (r <= 5) return step_plain::slip_angle_with(&b, F{0x4031C71Du}, F{0x3E8E38E4u}, F{0x3ECCCCCDu}, vx, vy, fade);
    return step_plain::slip_angle_with(&b, F{0x4031C71Bu}, F{0x3E8E38E3u}, F{0x3ECCCCCFu}, vx, vy, fade);
}

// Folds an angle within plus or minus pi into 0 to half pi and hands the side back in sign. For
// example, -2 becomes 1.14 with sign 1, -0.5 becomes 0.5 with sign -1, and 2 becomes 1.14 with
// sign -1.
inline F slip_angle_fold(const Behaviour& b, F a, F& sign) {
    const F pi = late(b) ? F{0x40490FDAu} : F{0x40490FDBu};
    const F half_pi = late(b) ? F{0x3FC90FDAu} : F{0x3FC90FDBu};
    if (lt(a, neg(half_pi))) {
        sign = one;
        return ee::add(a, pi);
    }
    if (lt(a, F{})) {
        sign = minus_one;
        return neg(a);
    }
    if (lt(a, half_pi)) {
        sign = one;
        return a;
    }
    sign = minus_one;
    return ee::add(neg(a), pi);
}

// Slip ratios: reference speed, upper bound, lower bound.
struct K3 {
    F ref, upper, lower;
};
inline K3 slip_k(const Behaviour& b) {
    if (late(b)) return {F{0x3E8E38E3u}, F{0x3C8E38E3u}, F{0xBC8E38E3u}};
    return {F{0x3E8E38E4u}, F{0x3C8E38E4u}, F{0xBC8E38E4u}};
}

inline F slip_gain(const Statics& S, int kind, F vx, F ref) {
    if (S.copied[2 + kind] == 0) return one;
    const F s6 = ee::from_int(S.copied[6 + kind]);
    const F l = ee::mul(s6, ref);
    const F s4 = ee::from_int(S.copied[4 + kind]);
    const F g0 = ee::mul(s4, F{0x3C23D70Au});
    // Also covers a ramp length of zero, which returns here before the division by l.
    if (ge(absval(vx), l)) return one;
    const F a = ee::sub(one, g0);
    const F b = ee::mul(a, absval(vx));
    const F c = ee::div(b, l);
    return ee::add(g0, c);
}

inline void slip_ratios(Car& car, const Statics& S) {
    const K3 K = slip_k(car.emulation);
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        auto& t = car.t[i];
        const F cs = ee::cos(w.steer);
        const F sn = ee::sin(w.steer);
        const F p1 = ee::mul(w.hub_vx, cs);
        const F p2 = ee::mul(w.hub_vy, sn);
        const F v = ee::sub(p1, p2);
        const F rho = w.rim_speed;
        t.slip_state = 0;
        F raw{};
        // With the rim almost stopped, dividing by its speed would be unstable, so slip is full
        // whenever road and rim speeds differ. The gain is stored but does not scale the ratio,
        // and the direction lives in slip_sign.
        if (gt(rho, K.lower) && lt(rho, K.upper)) {
            w.slip_gain = step_plain::slip_gain(S, 0, w.hub_vx, K.ref);
            if (lt(rho, v)) {
                t.slip_sign = -1;
                raw = one;
            } else if (lt(v, rho)) {
                t.slip_sign = 1;
                raw = one;
            } else {
                t.slip_sign = 0;
                raw = F{};
            }
            t.slip_state = -1;
        } else {
            // The divisor is whichever of v and rho is further from zero when they share a sign.
            // State -1 means the road is faster and gives a positive ratio, state 1 a ratio of
            // zero or less. With v 20, rho 15 and gain 0.7 the result is 0.7 * 5 / 20 = 0.175. The
            // band test above has removed a rho of zero, so no branch divides by zero.
            const F delta = ee::sub(v, rho);
            F gain;
            if (lt(rho, F{}) && lt(v, rho)) {
                gain = step_plain::slip_gain(S, 0, w.hub_vx, K.ref);
                const F gd = ee::mul(gain, delta);
                raw = ee::div(gd, v);
                t.slip_state = -1;
                t.slip_sign = 1;
            } else if (lt(rho, F{})) {
                gain = step_plain::slip_gain(S, 1, w.hub_vx, K.ref);
                const F gd = ee::mul(gain, delta);
                raw = ee::div(gd, rho);
                t.slip_state = 1;
                t.slip_sign = -1;
            } else if (lt(rho, v)) {
                gain = step_plain::slip_gain(S, 0, w.hub_vx, K.ref);
                const F gd = ee::mul(gain, delta);
                raw = ee::div(gd, v);
                t.slip_state = -1;
                t.slip_sign = -1;
            } else {
                gain = step_plain::slip_gain(S, 1, w.hub_vx, K.ref);
                const F gd = ee::mul(gain, delta);
                raw = ee::div(gd, rho);
                t.slip_state = 1;
                t.slip_sign = 1;
            }
            w.slip_gain = gain;
        }
        F ratio = raw;
        // Opposite directions can exceed the range: v -5 and rho 10 at gain 1 give -1.5, which
        // becomes -1.
        if (gt(ratio, one)) ratio = one;
        if (lt(ratio, minus_one)) ratio = minus_one;
        const int m = t.slip_state == -1 ? S.copied[0] : S.copied[1];
        // Fades slip out at low speed, after clamping. A setting of 5 gives a threshold of 1.389,
        // so a speed of 0.694 halves the ratio. Zero disables the fade and so also avoids a zero
        // divisor.
        if (m != 0) {
            const F a = ee::mul(K.ref, ee::from_int(m));
            const F L = t.slip_state == -1 ? v : rho;
            if (lt(absval(L), a)) {
                const F q = ee::div(absval(L), a);
                ratio = ee::mul(ratio, q);
            }
        }
        w.slip_ratio = ratio;
    }
}

} // namespace kelv::test::step_plain
