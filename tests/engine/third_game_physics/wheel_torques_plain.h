/*
 * wheel_net_torque assigns each wheel's torque from the tyre reaction and the brake, and
 * torque_vectoring then shifts some of it between the wheels of an axle, so the other order would
 * lose the shift. clutch_slip_factor and awd5_gain leave the car alone and return a number.
 * Several constants differ between releases in their last bits, and regrouping the arithmetic
 * could change the result's bits in the same way.
 */
#pragma once

// The wheel net torques, torque vectoring, clutch slip factor and coupling gain written out
// plainly from their rules, one console operation a line with the operands in the rules'
// order, for the tests that hold the library against them.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "tests/engine/third_game_physics/hybrid_plain.h"
#include "tests/support/ee_plain.h"

namespace kelv::test::wheel_torques_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using torv::sim::Rule;
using torv::sim::exact::Awd3;
using torv::sim::exact::Car;
using torv::sim::exact::Hybrid;

using hybrid_plain::late;
using hybrid_plain::mag;

inline void wheel_net_torque(Car& car) {
    for (int i = 0; i < 4; ++i) {
        const int axle = i / 2;
        const F r = neg(car.p.tire_radius[axle]);
        const F react = ee::add(car.t[i].react_drive, car.t[i].react_brake);
        car.t[i].torque = ee::mul(r, react);
        // brake_torque is treated as a size, and rim_speed gives it a direction. From -250 with a
        // brake of 100, a wheel turning forward ends at -350 and one turning backward at -150. A
        // wheel at rest has no motion to oppose and gets none.
        if (!zero(car.w[i].rim_speed)) {
            if (negative(car.w[i].rim_speed)) {
                car.t[i].torque = ee::add(car.t[i].torque, car.t[i].brake_torque);
            } else {
                car.t[i].torque = ee::sub(car.t[i].torque, car.t[i].brake_torque);
            }
        }
    }
}

inline void torque_vectoring(Car& car, const Hybrid& h) {
    if (hybrid_plain::is_hybrid(car, h)) hybrid_plain::front_motors(car, h);
    F lower = F{0x4031C71Du};
    F upper = F{0x42480001u};
    F gain = F{0x40747645u};
    if (late(car)) {
        lower = F{0x4031C71Bu};
        upper = F{0x4247FFFFu};
        gain = F{0x40747648u};
    }
    for (int k = 0; k <= 1; ++k) {
        const int type = car.p.d.diff_type[k];
        if (type != 6 && type != 7) continue;
        if (!le(lower, car.speed) || !le(car.speed, upper)) continue;
        const F f = ee::mul(mag(car.steer_cmd), gain);
        // The share grows with steering and stops at 1: gain is about 3.82, so a steer_cmd of 0.1
        // gives 0.38 and one beyond about 0.26 gives 1.
        F l = f;
        if (gt(f, F{0x3F800000u})) l = F{0x3F800000u};
        const F amount = ee::mul(l, car.p.d.diff_initial[k]);
        if (zero(amount)) continue;
        const int left = 2 * k;
        const int right = 2 * k + 1;
        const F sum = ee::add(car.w[left].rim_speed, car.w[right].rim_speed);
        const F mean = ee::mul(sum, F{0x3F000000u});
        const F step = ee::mul(mean, F{0x3E000000u});
        // Steering moves the target an eighth away from the mean. With both wheels at 16 and
        // steer_cmd above 0 it is 18, so the right wheel gains torque and the left loses some;
        // below 0 it is 14 and the roles swap.
        F target = mean;
        if (gt(car.steer_cmd, F{})) {
            target = ee::add(mean, step);
        } else if (lt(car.steer_cmd, F{})) {
            target = ee::sub(mean, step);
        }
        // One wheel loses 9/16 of amount and the other gains 7/16. For 80 that is 45 against 35,
        // so the axle loses 10 in all.
        const F more = ee::mul(amount, F{0x3F100000u});
        const F less = ee::mul(amount, F{0x3EE00000u});
        if (lt(car.w[right].rim_speed, target)) {
            car.t[right].torque = ee::add(car.t[right].torque, less);
            car.t[left].torque = ee::sub(car.t[left].torque, more);
        } else if (lt(target, car.w[right].rim_speed)) {
            car.t[right].torque = ee::sub(car.t[right].torque, more);
            car.t[left].torque = ee::add(car.t[left].torque, less);
        }
    }
}

inline F clutch_slip_factor(F slip, bool later) {
    F a = F{0x42517084u};
    F b = F{0x44517084u};
    if (later) {
        a = F{0x42517082u};
        b = F{0x44517082u};
    }
    F excess = ee::sub(mag(slip), a);
    // b is 16 times a, so the factor is 1 up to a slip of a, 1.0625 at twice a and reaches its cap
    // of 1.125 at three times a.
    if (negative(excess)) excess = F{};
    const F q = ee::div(excess, b);
    const F factor = ee::add(F{0x3F800000u}, q);
    if (lt(factor, F{0x3F900000u})) return factor;
    return F{0x3F900000u};
}

inline F awd5_gain(const Car& car, F drive, F front, F rear, const Awd3& s) {
    const int v = static_cast<int>(car.emulation.follows(Rule::awd_coupling_gain));
    const bool later = v > 2;
    F sentinel = F{0x47BF6800u};
    if (later && v > 5) sentinel = F{0x47BF67FFu};
    const F one = F{0x3F800000u};

    // Lateral factor.
    const F g = mag(car.lat_g);
    F lateral;
    if (later) {
        if (le(g, s.a)) {
            lateral = one;
        } else if (ge(g, one)) {
            lateral = s.b;
        } else {
            // Falls in a line from 1 at s.a to s.b at 1: with s.a = 0.5 and s.b = 0.2, a g of 0.75
            // gives 1 - 0.8 x 0.25 / 0.5 = 0.6. The two branches above leave only s.a < g < 1, so
            // den is not zero.
            const F k = ee::sub(one, s.b);
            const F over = ee::sub(g, s.a);
            const F num = ee::mul(k, over);
            const F den = ee::sub(one, s.a);
            const F q = ee::div(num, den);
            lateral = ee::sub(one, q);
        }
    } else {
        if (le(g, F{0x3E800000u})) {
            lateral = one;
        } else if (ge(g, one)) {
            lateral = F{0x3E800000u};
        } else {
            const F over = ee::sub(g, F{0x3E800000u});
            const F num = ee::mul(over, F{0x3F400000u});
            const F q = ee::div(num, F{0x3F400000u});
            lateral = ee::sub(one, q);
        }
    }

    // The reverse cut.
    F d2 = drive;
    if (later) {
        if (car.gear == 0) d2 = neg(drive);
        // This returns before the capacity tests, so clutch and awd_capacity have no say in it.
        if (s.c != 0 && lt(d2, F{})) return neg(sentinel);
    }

    // The capacity tests.
    if (!zero(car.p.d.awd_capacity)) {
        if (car.clutch == 0) return sentinel;
        if (car.gear == 0 && car.clutch == 1) return sentinel;
        if (eq(lateral, one)) {
            if (car.clutch == 2) return sentinel;
            if (gt(car.brake_pedal, F{0x3F400000u})) return sentinel;
            // The sentinel needs the drive and the total to agree in sign. This total includes
            // front and uses the drive as negated in gear 0; the other branch takes the raw drive
            // and leaves front out.
            if (later) {
                const F a = ee::add(d2, front);
                const F sum = ee::add(a, rear);
                if (gt(d2, F{}) && gt(sum, F{})) return sentinel;
                if (lt(d2, F{}) && lt(sum, F{})) return sentinel;
            } else {
                const F sum = ee::add(drive, rear);
                if (gt(drive, F{}) && gt(sum, F{})) return sentinel;
                if (lt(drive, F{}) && lt(sum, F{})) return sentinel;
            }
        }
    }

    // The gain.
    const F diff = ee::sub(car.axle_speed[1], car.axle_speed[0]);
    const F spread = mag(diff);
    const F scaled = ee::mul(spread, car.p.d.awd_k);
    const F gain = ee::mul(scaled, lateral);
    if (ge(gain, one)) {
        if (zero(car.p.d.awd_capacity)) return one;
        return sentinel;
    }
    return gain;
}

} // namespace kelv::test::wheel_torques_plain
