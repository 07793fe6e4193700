/*
 * Advances one Car in place, each function reading fields that earlier ones left on it. prep
 * derives the step length, drag, downforce, peak tyre force and slip direction; tyre_curves turns
 * slip into fractions that tyre_long_force and tyre_slip_force scale by peak force; forward_step
 * and lateral_yaw sum those forces into speed, yaw rate and lateral acceleration. stop_hold then
 * either zeroes the motion or carries the accelerations into velocity. rolling_resistance clears
 * the sums forward_step adds to, so it has to come before it. Regrouping a sum or product can
 * change its rounding, and late() picks constants that differ only in their last bits.
 */
#pragma once

// The car step's grip preparation, aerodynamics, stop hold, step length, rolling resistance,
// tyre curves, tyre forces and the forward, lateral and yaw steps written out plainly from
// their rules: one console operation a line, operands in the rules' order, for the tests that
// hold the library against them bit for bit. Services of other steps (the table lookup, the
// tyre record, the angle difference, the soft doubles, the full-throttle torque) are called
// as they are.

#include "engine/base/ee_math.h"
#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/engine_condition.h"
#include "tests/engine/third_game_physics/step_plain.h"
#include "tests/support/ee_plain.h"

#include <cstdint>

namespace kelv::test::chassis_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using torv::sim::Rule;
using torv::sim::exact::Car;
using torv::sim::exact::Slipstream;
using torv::sim::exact::Statics;
using torv::sim::exact::TireRecord;
using torv::sim::exact::WearParams;

inline const F one = F{0x3F800000u};
inline bool late(const Car& car) { return step_plain::late(car.emulation); }

// A surface past the 16 of a table reads the last; a count past its array reads the array.
inline unsigned surf(std::uint8_t s) { return s < 16 ? s : 15u; }
// A negative count becomes 0, so a damaged or empty table reads as having no points; with a cap of
// 8, -3 gives 0 and 11 gives 8.
inline std::int16_t count(std::int16_t n, int cap) { return n < 0 ? std::int16_t{0} : n > cap ? std::int16_t(cap) : n; }
inline const TireRecord& tyre(const Car& car, int i) { return torv::sim::exact::tire_record(car.p, i, car.w[i].surface); }

// Stop hold, airborne test and step length.

inline bool airborne(const Car& car) {
    // The loads are added in the order 1, 0, 2, 3, since another order can round differently. The
    // test looks at the total, not at single wheels.
    const F a = ee::add(car.w[1].load, car.w[0].load);
    const F b = ee::add(a, car.w[2].load);
    const F t = ee::add(b, car.w[3].load);
    return zero(t);
}

// Clears forces, accelerations and speeds together, so no leftover acceleration moves the car
// again on the next step. Position, heading and dt stay as they are.
inline void frozen(Car& car) {
    car.yaw_rate = F{};
    car.vel.x = F{};
    car.vel.y = F{};
    car.drive_sum = F{};
    car.a_x = F{};
    car.a_y = F{};
    car.lat_g = F{};
    car.speed = F{};
    car.lat_speed = F{};
}

inline void stop_hold(Car& car, bool in_air) {
    // This hold wins over everything below, even in the air, and clears less than frozen does:
    // speed, a_x and a_y keep their values. prep counts it down by one a step.
    if (car.hold != 0) {
        car.drive_sum = F{};
        car.yaw_rate = F{};
        car.vel.x = F{};
        car.vel.y = F{};
        return;
    }
    if (in_air) return;
    if (car.race_hold != 0 || car.driver_kind == 8) {
        frozen(car);
        return;
    }
    // About 0.2778, or 1/3.6. Below it in both directions the car may be frozen, but only if no
    // wheel has a slip_fade and at least one wheel has flag 2 set. At 0.2 with such a wheel the
    // car freezes; at 0.3 it moves.
    const F kmh = late(car) ? F{0x3E8E38E3u} : F{0x3E8E38E4u};
    bool moves = le(car.speed, neg(kmh)) || ge(car.speed, kmh);
    bool any_brake = false;
    for (int i = 0; i < 4; ++i) {
        if (!zero(car.w[i].slip_fade)) moves = true;
        if ((car.w[i].flags & 2) != 0) any_brake = true;
    }
    if (!any_brake) moves = true;
    if (!moves) {
        frozen(car);
        return;
    }
    // The two accelerations are along the car's own axes. Each becomes a speed change over dt and
    // is turned by the fwd and lat vectors, and the two parts are summed before they touch vel,
    // which fixes the rounding.
    const F h = ee::mul(car.a_x, car.dt);
    const F v = ee::mul(car.a_y, car.dt);
    const F hx = ee::mul(h, car.fwd.x);
    const F vx = ee::mul(v, car.lat.x);
    const F dx = ee::add(hx, vx);
    car.vel.x = ee::add(car.vel.x, dx);
    const F hy = ee::mul(h, car.fwd.y);
    const F vy = ee::mul(v, car.lat.y);
    const F dy = ee::add(hy, vy);
    car.vel.y = ee::add(car.vel.y, dy);
}

// dt takes the constant first: a time scale of 1.0 gives the constant itself (the console's
// product of 1.0 and a value is that value only with the value first).
inline void step_length(Car& car) {
    // Any rate other than 50 is treated as 60. inv_dt is divided out separately and not taken from
    // dt, so their product need not be exactly 1; at rate 50 a time scale of 2 gives 0.04 and 25.
    if (car.emulation.steps_per_second == 50) {
        car.dt = ee::mul(F{0x3CA3D70Au}, car.time_scale);
        car.inv_dt = ee::div(F{0x42480000u}, car.time_scale);
        return;
    }
    const F k = late(car) ? F{0x3C888888u} : F{0x3C888889u};
    car.dt = ee::mul(k, car.time_scale);
    car.inv_dt = ee::div(F{0x42700000u}, car.time_scale);
}

inline void step_x51d(Car& car) {
    if (car.x51d == 0) return;
    // 255 is a value that does not count down, while 254 becomes 253 and the count rests at 0.
    if (car.x51d == 255) return;
    car.x51d = static_cast<std::uint8_t>(car.x51d - 1);
}

// Aerodynamics and slipstream.

inline void aero(Car& car, const Slipstream& slip) {
    const F s0 = slip.values[0], s1 = slip.values[1], s2 = slip.values[2], s3 = slip.values[3];
    const F D = ee::mul(car.speed, car.speed);
    F g;
    // The filter moves towards 1 at a rate set by the target, or back towards 0 at the fixed rate
    // s3. Each branch checks just the bound it moves towards. dt must already be set for this
    // step.
    if (!zero(car.slip_target)) {
        const F rate = ee::mul(car.slip_target, s2);
        const F step = ee::mul(rate, car.dt);
        g = ee::add(car.slip_filter, step);
        if (gt(g, one)) g = one;
    } else {
        const F step = ee::mul(s3, car.dt);
        g = ee::sub(car.slip_filter, step);
        if (lt(g, F{})) g = F{};
    }
    car.slip_filter = g;
    const F w = ee::sub(one, g);
    // The factor runs from 1 with the filter at 0 down to s0 with it at 1. With s0 = 0.7 and a
    // filter of 0.5 it is 0.7 + 0.3 x 0.5 = 0.85.
    const F drag_rest = ee::sub(one, s0);
    const F drag_part = ee::mul(drag_rest, w);
    const F h = ee::add(s0, drag_part);
    const F hD = ee::mul(h, D);
    const F a = ee::mul(car.p.drag_coef, hD);
    // The squared speed has lost its direction, so the sign is put back here to make drag oppose
    // the motion, positive when the car rolls backwards.
    car.drag = negative(car.speed) ? a : neg(a);
    const F down_rest = ee::sub(one, s1);
    const F down_part = ee::mul(down_rest, w);
    const F o = ee::add(s1, down_part);
    const F V = ee::mul(o, D);
    car.downforce[0] = ee::mul(car.p.downforce_coef[0], V);
    car.downforce[1] = ee::mul(car.p.downforce_coef[1], V);
}

// Tyre grip preparation.

inline std::int8_t low8(std::int64_t v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF)); }

// Computes (1 - G) - d in doubles and narrows once at the end, where the outer wear bands stay in
// single precision. For G = 0.1 and d = 0.05 the result is about 0.85. The emulation passed along
// selects how the doubles behave.
inline F soft_minus(const Car& car, F G, F d) {
    const auto& b = car.emulation;
    const ee::D one_d{0x3FF0000000000000ull};
    const ee::D g = torv::sim::exact::widen(b, G);
    const ee::D kept = torv::sim::exact::sub(b, one_d, g);
    const ee::D dd = torv::sim::exact::widen(b, d);
    const ee::D left = torv::sim::exact::sub(b, kept, dd);
    return torv::sim::exact::narrow(b, left);
}

// Sets wear_grip and wear_level for four wheels from a curve through the given wear points.
// Returns false with the wheels untouched when the limit is zero or bit 0x10 is set, and
// peak_force then leaves wear out of the product.
inline bool wear_grip(Car& car, const WearParams& P) {
    const F L0 = P.start_wear, G0 = P.start_grip_loss, L1 = P.wear_a, G1 = P.grip_a;
    const F L2 = P.wear_b, G2 = P.grip_b, L3 = P.wear_limit, G3 = P.grip_limit;
    if (zero(L3)) return false;
    if ((car.x535 & 0x10) != 0) return false;
    // 63.9 and 31.9 rather than 64 and 32: while r is below 1 the product stays below the width of
    // its band, so the level does not run into the next one.
    const F m = late(car) ? F{0x427F9999u} : F{0x427F999Au};
    const F m32 = F{0x41FF3333u};
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        const F x = w.wear;
        // The bands are tested from the top down, so in each lower band the wear lies between two
        // different points and the divisor is above zero. Only this band writes the wear itself
        // back, holding it at the limit.
        if (ge(x, L3)) {
            w.wear = L3;
            w.wear_level = 127;
            w.wear_grip = ee::sub(one, G3);
        } else if (ge(x, L2)) {
            const F num = ee::sub(x, L2);
            const F den = ee::sub(L3, L2);
            const F r = ee::div(num, den);
            const F dg = ee::sub(G3, G2);
            const F d = ee::mul(r, dg);
            w.wear_grip = soft_minus(car, G2, d);
            if (ge(r, one)) {
                w.wear_level = 127;
            } else {
                const F rm = ee::mul(r, m);
                w.wear_level = low8(64 + static_cast<std::int64_t>(ee::to_int(rm)));
            }
        } else if (ge(x, L1)) {
            // With L1 = 10, L2 = 20, G1 = 0.1, G2 = 0.3 and a wear of 15, r is 0.5, d is 0.1 and
            // the grip 0.8. The level is 32 plus the integer part taken from 15.95.
            const F num = ee::sub(x, L1);
            const F den = ee::sub(L2, L1);
            const F r = ee::div(num, den);
            const F dg = ee::sub(G2, G1);
            const F d = ee::mul(r, dg);
            w.wear_grip = soft_minus(car, G1, d);
            if (ge(r, one)) {
                w.wear_level = 64;
            } else {
                const F rm = ee::mul(r, m32);
                w.wear_level = low8(32 + static_cast<std::int64_t>(ee::to_int(rm)));
            }
        } else if (ge(x, F{})) {
            const F r = ee::div(x, L1);
            const F loss = ee::mul(G1, r);
            w.wear_grip = ee::sub(one, loss);
            if (ge(r, one)) {
                w.wear_level = 32;
            } else {
                const F rm = ee::mul(r, m32);
                w.wear_level = low8(ee::to_int(rm));
            }
        } else if (ge(x, L0)) {
            // Wear below zero loses grip too, growing from none at 0 to G0 at L0. Both signs are
            // flipped before the division, and levels run negative; wear equal to L0 gives r = 1
            // and the level -63.
            const F nx = neg(x);
            const F nl = neg(L0);
            const F r = ee::div(nx, nl);
            const F loss = ee::mul(G0, r);
            w.wear_grip = ee::sub(one, loss);
            if (ge(r, one)) {
                w.wear_level = -63;
            } else {
                const F rm = ee::mul(r, m);
                w.wear_level = low8(-static_cast<std::int64_t>(ee::to_int(rm)));
            }
        } else {
            // Below the start point there is no grip loss at all, and -128 lies outside the levels
            // the other bands give.
            w.wear_level = -128;
            w.wear_grip = one;
        }
        // Entry 11 is a floor for the wear grip whatever surface the wheel is on. With a floor of
        // 0.6, a computed 0.5 is raised to 0.6.
        const F mu11 = tyre(car, i).mu[11];
        if (lt(w.wear_grip, mu11)) w.wear_grip = mu11;
    }
    return true;
}

inline F curve4(const torv::sim::exact::Table<4>& t, F v) {
    return torv::sim::exact::lookup(count(t.n, 4), t.x.data(), t.y.data(), v);
}

inline void peak_force(Car& car, const WearParams& P) {
    // Wear grip has to be refreshed first, because the loop below multiplies by it.
    const bool applied = chassis_plain::wear_grip(car, P);
    const F delta = ee::sub(car.roll, car.ground_roll);
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        // Wheels 0 and 1 share the front axle's entry 0, wheels 2 and 3 the rear's entry 1.
        const int a = i / 2;
        const TireRecord& T = tyre(car, i);
        const F per_width = ee::div(w.load, car.p.width[a]);
        const F lc = curve4(T.load_curve, per_width);
        F f = ee::mul(w.load, lc);
        if (applied) f = ee::mul(f, w.wear_grip);
        f = ee::mul(f, car.p.axle_grip[a]);
        f = ee::mul(f, T.mu[surf(w.surface)]);
        // Roll relative to the ground tilts the two sides in opposite senses. With a camber of
        // 0.02 and a delta of 0.05, even wheels look up -0.03 and odd wheels 0.07.
        const F gamma = i % 2 == 0 ? ee::add(neg(delta), car.p.camber[a]) : ee::add(delta, car.p.camber[a]);
        const F cg = curve4(car.p.camber_grip[a], gamma);
        w.peak_force = ee::mul(f, cg);
    }
}

// The order matters: step_length sets the dt that aero uses. The slip directions found last are
// what the tyre force, forward and lateral functions read.
inline void prep(Car& car, std::int32_t hold_input, const Slipstream& slip, const WearParams& wear,
                 const torv::sim::exact::Condition& condition) {
    car.race_hold = hold_input > 0 ? 1 : 0;
    // The test for zero keeps the unsigned counter from wrapping to 65535 and holding the car for
    // that many steps.
    if (car.hold != 0) car.hold = static_cast<std::uint16_t>(car.hold - 1);
    chassis_plain::step_x51d(car);
    chassis_plain::step_length(car);
    chassis_plain::aero(car, slip);
    car.torque_wot = torv::sim::exact::full_throttle_torque(car, condition, car.omega);
    car.torque_friction = ee::mul(car.p.e.friction, car.omega);
    chassis_plain::peak_force(car, wear);
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        w.slip_dir = step_plain::slip_angle(car.emulation, w.hub_vx, w.hub_vy, w.slip_fade);
    }
}

// Rolling resistance and tyre curves.

inline void rolling_resistance(Car& car, const Statics& S) {
    // Starts the step's sums afresh. forward_step adds to drive_sum and a_x, so without this the
    // previous step's forces would carry over.
    car.drive_sum = F{};
    car.x4d0 = F{};
    car.x4d4 = F{};
    car.a_x = F{};
    car.rolling = F{};
    F sigma{};
    for (int i = 0; i < 4; ++i) {
        const F term = ee::mul(car.w[i].load, S.surface_factors[surf(car.w[i].surface)]);
        sigma = ee::add(sigma, term);
    }
    // The cap is applied before the narrowing cast, so a large count cannot change value in it: 40
    // becomes 16.
    const std::int16_t n = count(static_cast<std::int16_t>(S.point_count > 16 ? 16 : S.point_count), 16);
    // The table is read with the size of the speed, and the sign is chosen to oppose the motion. A
    // speed of exactly zero takes the second branch.
    if (gt(car.speed, F{})) {
        const F y = torv::sim::exact::lookup(n, S.speed_points.data(), S.resistance_points.data(), car.speed);
        car.rolling = ee::mul(neg(y), sigma);
    } else {
        const F y = torv::sim::exact::lookup(n, S.speed_points.data(), S.resistance_points.data(), neg(car.speed));
        car.rolling = ee::mul(y, sigma);
    }
}

// The two columns searched and interpolated by hand (not through lookup).
inline void tyre_curves(Car& car) {
    for (int i = 0; i < 4; ++i) {
        const auto& T = tyre(car, i);
        const F s = car.w[i].slip_ratio;
        const int n = count(T.curve_c.n, 12);
        const auto& X = T.curve_c.x;
        const auto& Y = T.curve_c.y;
        const auto& D = T.curve_d;
        // An empty table gives no force. With a single point one of the next two branches is
        // taken, so the interpolation has at least two points. Both columns share the positions of
        // curve_c.
        if (n < 1) {
            car.t[i].long_frac = F{};
            car.w[i].circle = F{};
        } else if (le(s, X[0])) {
            car.t[i].long_frac = Y[0];
            car.w[i].circle = D[0];
        } else if (ge(s, X[n - 1])) {
            car.t[i].long_frac = Y[n - 1];
            car.w[i].circle = D[n - 1];
        } else {
            // s is below the last position here, so the loop finds an upper neighbour at the
            // latest at n - 1.
            int k = n - 1;
            for (int j = 1; j < n; ++j)
                if (lt(s, X[j])) {
                    k = j;
                    break;
                }
            const F u = ee::sub(s, X[k - 1]);
            const F span = ee::sub(X[k], X[k - 1]);
            const F dy = ee::sub(Y[k], Y[k - 1]);
            // Multiplied before dividing, which rounds differently from forming the fraction
            // first. Between (0.1, 0.6) and (0.2, 1.0), s = 0.15 gives 0.05 x 0.4 / 0.1 = 0.2, so
            // 0.8.
            const F uy = ee::mul(u, dy);
            const F qy = ee::div(uy, span);
            car.t[i].long_frac = ee::add(Y[k - 1], qy);
            const F dd = ee::sub(D[k], D[k - 1]);
            const F ud = ee::mul(u, dd);
            const F qd = ee::div(ud, span);
            car.w[i].circle = ee::add(D[k - 1], qd);
        }
    }
}

// Tyre forces.

inline void tyre_long_force(Car& car, const Statics& S) {
    // A value of 2 makes the car feel the force scaled by slip_gain, one setting for braking and
    // one for driving. The react fields take the scaled force either way: with g = 2000 and a gain
    // of 0.8 they get 1600.
    const std::uint8_t s2 = S.copied[2], s3 = S.copied[3];
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        auto& t = car.t[i];
        const F e = ee::mul(t.long_frac, w.peak_force);
        const F g = t.slip_sign < 0 ? neg(e) : e;
        const F r = ee::mul(w.slip_gain, g);
        // One side gets the force and the other is zeroed, so a wheel never drives and brakes in
        // the same step and no old value survives.
        if (t.slip_state > 0) {
            t.react_drive = r;
            t.react_brake = F{};
            w.fx_brake = F{};
            w.fx_drive = s3 == 2 ? r : g;
        } else {
            t.react_drive = F{};
            t.react_brake = r;
            w.fx_drive = F{};
            w.fx_brake = s2 == 2 ? r : g;
        }
    }
}

inline void tyre_slip_force(Car& car) {
    const F pi = late(car) ? F{0x40490FDAu} : F{0x40490FDBu};
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        auto& t = car.t[i];
        t.slip_angle = F{};
        if (zero(w.slip_fade)) {
            w.force_a = F{};
            w.force_b = F{};
            continue;
        }
        F h = w.steer;
        // A wheel rolling backwards is measured against its rear, half a turn round; otherwise
        // straight reversing would count as a slip angle near pi.
        if (negative(w.hub_vx)) h = ee::add(h, pi);
        const F alpha = torv::sim::exact::angle_diff(h, w.slip_dir, car.emulation.follows(Rule::angle_wrap));
        t.slip_angle = alpha;
        F sigma;
        // The call also fills in sigma, which carries the side of the slip. It goes into A only; B
        // is the same for both sides.
        const F phi = step_plain::slip_angle_fold(car.emulation, alpha, sigma);
        const auto& T = tyre(car, i);
        const F la = torv::sim::exact::lookup(count(T.curve_a.n, 8), T.curve_a.x.data(), T.curve_a.y.data(), phi);
        const F sa = ee::mul(sigma, la);
        F A = ee::mul(sa, w.slip_fade);
        const F lb = torv::sim::exact::lookup(count(T.curve_b.n, 6), T.curve_b.x.data(), T.curve_b.y.data(), phi);
        F B = ee::mul(lb, w.slip_fade);
        const F AA = ee::mul(A, A);
        const F BB = ee::mul(B, B);
        const F S = ee::add(AA, BB);
        const F R = ee::sqrt(S);
        // Keeps the combined force inside the circle found by tyre_curves while holding its
        // direction. With A = 0.6, B = 0.8 and a circle of 0.6, R is 1 and the pair shrinks to
        // 0.36 and 0.48.
        if (lt(w.circle, R)) {
            const F q = ee::div(w.circle, R);
            B = ee::mul(B, q);
            A = ee::mul(A, q);
        }
        w.force_b = ee::mul(B, w.peak_force);
        w.force_a = ee::mul(A, w.peak_force);
    }
}

// Longitudinal step.

inline void forward_step(Car& car) {
    F D{};
    for (int i = 0; i < 4; ++i) {
        const F term = ee::mul(car.t[i].steer_cos, car.w[i].fx_drive);
        D = ee::add(D, term);
    }
    const F with_old = ee::add(D, car.drive_sum);
    car.drive_sum = ee::add(with_old, car.rolling);
    F mw{};
    for (int i = 0; i < 4; ++i) {
        // Wheels without flags add their mass to the car's, so it responds more slowly: 1200 with
        // four wheels of 25 gives 1/1300. With no such wheel the stored inverse mass is used
        // directly.
        if (car.w[i].flags != 0) continue;
        mw = ee::add(mw, i < 2 ? car.p.wheel_mass[0] : car.p.wheel_mass[1]);
    }
    if (positive(mw)) {
        const F total = ee::add(mw, car.p.mass);
        car.inv_mass_eff = ee::div(one, total);
    } else {
        car.inv_mass_eff = car.p.inv_mass;
    }
    const F f1 = ee::add(car.drive_sum, car.x4d0);
    const F Fsum = ee::add(f1, car.drag);
    const F acc = ee::mul(Fsum, car.inv_mass_eff);
    car.a_x = ee::add(car.a_x, acc);
    const F dv = ee::mul(car.a_x, car.dt);
    car.speed = ee::add(car.speed, dv);
    // Braking and side forces are left out at a standstill, since they resist motion and must not
    // start it.
    if (zero(car.speed)) return;
    F B{};
    for (int i = 0; i < 4; ++i) {
        const auto& w = car.w[i];
        const F first = ee::mul(car.t[i].steer_cos, w.fx_brake);
        const F sn = ee::sin(w.slip_dir);
        const F second = ee::mul(sn, w.force_a);
        const F cs = ee::cos(w.slip_dir);
        const F third = ee::mul(cs, w.force_b);
        B = ee::add(B, first);
        B = ee::sub(B, second);
        B = ee::sub(B, third);
    }
    const F q = ee::mul(B, car.inv_mass_eff);
    const F qdt = ee::mul(q, car.dt);
    const F v = ee::add(car.speed, qdt);
    const F product = ee::mul(car.speed, v);
    // A positive product means the speed kept its sign. Otherwise braking would reverse the car,
    // so it stops instead: from 0.1 with a v of -0.2 and inv_dt of 60, a_x gets -6 and the speed
    // becomes 0.
    if (positive(product)) {
        car.drive_sum = ee::add(B, car.drive_sum);
        car.a_x = ee::add(q, car.a_x);
        car.speed = v;
    } else {
        const F back = ee::mul(car.inv_dt, neg(car.speed));
        car.a_x = ee::add(car.a_x, back);
        car.speed = F{};
    }
}

// Lateral and yaw step.

inline F low_speed_hold(const torv::sim::exact::Wheel& w, bool later) {
    if (zero(w.peak_force)) return F{};
    // The limits are about 5/3.6, 2/3.6 and 4/3.6, for rim speed, slip and sideways speed. Values
    // equal to a limit still pass.
    const F rim_limit = later ? F{0x3FB1C71Bu} : F{0x3FB1C71Du};
    const F slip_limit = later ? F{0x3F0E38E3u} : F{0x3F0E38E4u};
    const F side_limit = later ? F{0x3F8E38E3u} : F{0x3F8E38E4u};
    const F s = ee::sub(w.hub_vx, w.rim_speed);
    const F cs = ee::cos(w.steer);
    const F a = ee::mul(cs, w.hub_vy);
    const F sn = ee::sin(w.steer);
    const F b = ee::mul(sn, w.hub_vx);
    const F q = ee::add(a, b);
    if (gt(absval(w.rim_speed), rim_limit)) return F{};
    if (gt(absval(s), slip_limit)) return F{};
    if (gt(absval(q), side_limit)) return F{};
    // The factors bring the sine to pi at the sideways limit and the cosine to pi/2 at the rim
    // limit, so the force fades to nothing at both instead of jumping. It is strongest at a
    // sideways speed near 0.556.
    const F qp = ee::mul(q, F{0x4034F4ABu});
    const F sq = ee::sin(qp);
    const F rp = ee::mul(w.rim_speed, F{0x3F90C3BCu});
    const F cr = ee::cos(rp);
    const F both = ee::mul(sq, cr);
    return ee::mul(both, w.peak_force);
}

inline void lateral_yaw(Car& car, bool in_air) {
    // Airborne wheels give no side force, but yaw_rate is kept, so the car goes on turning.
    if (in_air) {
        car.lat_g = F{};
        car.a_y = F{};
        return;
    }
    const auto& p = car.p;
    const bool later = late(car);
    // Lever arms by wheel: front positive and rear negative along the car, even wheels negative
    // and odd wheels positive across it.
    const F x[4] = {p.dist_front, p.dist_front, neg(p.dist_rear), neg(p.dist_rear)};
    const F y[4] = {neg(p.half_track[0]), p.half_track[0], neg(p.half_track[1]), p.half_track[1]};
    F L{}, N{};
    for (int i = 0; i < 4; ++i) {
        const auto& w = car.w[i];
        const auto& t = car.t[i];
        const F c = ee::cos(w.slip_dir);
        const F s = ee::sin(w.slip_dir);
        const F h = chassis_plain::low_speed_hold(w, later);
        const F o = ee::add(w.fx_drive, w.fx_brake);
        const F u1 = ee::mul(neg(c), w.force_b);
        const F u2 = ee::mul(neg(s), w.force_a);
        const F u = ee::add(u1, u2);
        const F v1 = ee::mul(neg(c), w.force_a);
        const F v2 = ee::mul(s, w.force_b);
        const F v = ee::add(v1, v2);
        const F ch = ee::mul(t.steer_cos, h);
        const F so = ee::mul(t.steer_sin, o);
        const F fy1 = ee::sub(v, ch);
        const F Fy = ee::sub(fy1, so);
        const F co = ee::mul(t.steer_cos, o);
        const F sh = ee::mul(t.steer_sin, h);
        const F fx1 = ee::sub(u, sh);
        const F Fx = ee::add(co, fx1);
        L = ee::add(L, Fy);
        const F yFx = ee::mul(y[i], Fx);
        const F xFy = ee::mul(x[i], Fy);
        // The wheel's turning moment. With x = 1.2, y = 0.7, Fx = 1000 and Fy = 500 it is 700 -
        // 600 = 100.
        const F n = ee::sub(yFx, xFy);
        N = ee::add(N, n);
    }
    car.yaw_accel = ee::mul(N, p.inv_yaw_inertia);
    const F step = ee::mul(car.yaw_accel, car.dt);
    F r = ee::add(car.yaw_rate, step);
    // Limits the yaw rate to one full turn a second, 2 pi, either way.
    const F limit = later ? F{0x40C90FDAu} : F{0x40C90FDBu};
    if (gt(r, limit)) r = limit;
    if (lt(r, neg(limit))) r = neg(limit);
    car.yaw_rate = r;
    const F side = ee::sub(L, car.x4d4);
    car.a_y = ee::mul(side, p.inv_mass);
    F G{};
    for (int i = 0; i < 4; ++i) {
        const auto& T = tyre(car, i);
        const F mg = ee::mul(T.mu[surf(car.w[i].surface)], T.grip);
        G = ee::add(G, mg);
    }
    // Four times a_y over the sum for four wheels is a_y over their average grip: 9 with 0.9 at
    // each wheel gives 36 / 3.6 = 10.
    const F a4 = ee::mul(car.a_y, F{0x40800000u});
    car.lat_g = ee::div(a4, G);
}

} // namespace kelv::test::chassis_plain
