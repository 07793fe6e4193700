/*
 * Steps a hybrid car's motors and energy store, working on a Car in place from its Hybrid
 * settings. The stored energy and a signed flow meter are packed in the bytes of
 * car.later.special, and charge and draw move both together. share and level feed demand, which
 * runs from -1 for full recovery to 1 for full boost; rear_torque and front_motors turn it into
 * torque, and what draw can deliver scales that torque back. Order matters within a step: demand
 * reads the store before that step's brake recovery is charged, while a later draw in the same
 * step can already spend it.
 */
#pragma once

// The hybrid drive written out plainly from its rules, one console operation a line with the
// operands in the rules' order, for the tests that hold the library against it on seeded
// random cars. The engine torque comes from the library's engine, as the library's does.

#include "engine/base/ee_math.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/engine_torque.h"
#include "tests/support/ee_plain.h"

#include <algorithm>
#include <cstdint>

namespace kelv::test::hybrid_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using torv::sim::Rule;
using torv::sim::exact::Car;
using torv::sim::exact::Hybrid;

inline const F one = F{0x3F800000u};
inline const F minus_one = F{0xBF800000u};

// Chooses between the two sets of constants below. The pairs differ only in their last bits, which
// still matters because the tests compare cars bit for bit.
inline bool late(const Car& car) { return static_cast<int>(car.emulation.follows(Rule::soft_doubles)) >= 6; }
// Multiplies torque times rpm to give power; Z serves the other way round, as power times Z over
// rpm gives torque.
inline F K(const Car& car) { return late(car) ? F{0x38DBC307u} : F{0x38DBC304u}; }
inline F Z(const Car& car) { return late(car) ? F{0x46151B5Cu} : F{0x46151B5Eu}; }
inline F R(const Car& car) { return late(car) ? F{0x3A832923u} : F{0x3A832920u}; }
inline F slow_bound(const Car& car) { return late(car) ? F{0x3E8E38E3u} : F{0x3E8E38E4u}; }
inline F two_pi(const Car& car) { return late(car) ? F{0x40C90FDAu} : F{0x40C90FDBu}; }
inline F gravity(const Car& car) { return late(car) ? F{0x411CCCCCu} : F{0x411CCCCDu}; }
inline F power_unit(const Car& car) { return late(car) ? F{0x44330CCCu} : F{0x44330CCDu}; }
inline const F divisor = F{0x4230851Eu};

// The store is a float kept as four bytes, lowest byte first, so this and set_energy must agree on
// the byte order.
inline F energy(const Car& car) {
    std::uint32_t bits = 0;
    bits = bits | car.later.special[0];
    bits = bits | std::uint32_t{car.later.special[1]} << 8;
    bits = bits | std::uint32_t{car.later.special[2]} << 16;
    bits = bits | std::uint32_t{car.later.special[3]} << 24;
    return F{bits};
}
inline void set_energy(Car& car, F v) {
    car.later.special[0] = static_cast<std::uint8_t>(v.bits);
    car.later.special[1] = static_cast<std::uint8_t>(v.bits >> 8);
    car.later.special[2] = static_cast<std::uint8_t>(v.bits >> 16);
    car.later.special[3] = static_cast<std::uint8_t>(v.bits >> 24);
}
// The byte is read back as signed: a draw makes the meter negative, a charge positive.
inline int flow_meter(const Car& car) { return static_cast<std::int8_t>(car.later.special[5]); }

// |x| as the rules take it: a zero keeps its sign.
inline F mag(F x) {
    if (zero(x)) return x;
    return absval(x);
}

// 2x by the exponent.
inline F twice(F x) {
    // Adding one to the exponent field doubles exactly, as 0x3F800000 becomes 0x40000000. An
    // exponent of 0 has nothing to raise, so denormals end as a signed zero, and 255 would carry
    // into the sign bit, so it gives the largest magnitude instead.
    const std::uint32_t e = (x.bits >> 23) & 0xFF;
    if (e == 0) return F{x.bits & 0x80000000u};
    if (e == 255) return F{(x.bits & 0x80000000u) | 0x7FFFFFFFu};
    return F{x.bits + 0x00800000u};
}

inline F rpm(const Car& car) { return ee::from_int(car.rpm); }

// All three must hold: settings present, layout 7, and a release whose layout7_step rule is above
// 2.
inline bool is_hybrid(const Car& car, const Hybrid& h) {
    if (h.present == 0) return false;
    if (car.p.d.layout != 7) return false;
    return static_cast<int>(car.emulation.follows(Rule::layout7_step)) > 2;
}

// Begins with a full store and a centred flow meter. A zero capacity skips the multiplication and
// is stored as a zero with its own sign.
inline void start(Car& car, const Hybrid& h) {
    const F capacity = h.power;
    if (!zero(capacity)) {
        set_energy(car, ee::mul(one, capacity));
    } else {
        set_energy(car, F{capacity.bits & 0x80000000u});
    }
    car.later.special[4] = 0;
    car.later.special[5] = 0;
}

// The integer conversion of the flow meter's steps, from the mantissa.
inline std::int64_t steps_to_int(F steps) {
    const int e = static_cast<int>((steps.bits >> 23) & 0xFF);
    const bool neg_sign = (steps.bits >> 31) != 0;
    // Below exponent 127 the magnitude is under 1 and truncates to 0; from 158 it is 2^31 or more
    // and saturates to the 32-bit limits.
    if (e < 127) return 0;
    if (e >= 158) return neg_sign ? -2147483648LL : 2147483647LL;
    const std::int64_t m = (steps.bits & 0x7FFFFF) | 0x800000;
    // Shifting the magnitude first and negating afterwards truncates towards zero. For 2.5 the
    // exponent is 128 and the mantissa 0xA00000, shifted right by 22 to give 2; -2.5 gives -2.
    std::int64_t v = e >= 150 ? (m << (e - 150)) : (m >> (150 - e));
    if (neg_sign) v = -v;
    return v;
}

inline void flow(Car& car, const Hybrid& h, F amount) {
    const F steps = ee::mul(amount, h.r_per_t);
    // The sum is 64 bits wide because a saturated step count plus the old meter would overflow 32
    // bits before the clamp. A meter at 90 with 25 steps more stops at 100.
    std::int64_t meter = flow_meter(car) + steps_to_int(steps);
    if (meter < -100) meter = -100;
    if (meter > 100) meter = 100;
    car.later.special[5] = static_cast<std::uint8_t>(static_cast<std::int8_t>(meter));
}

// Returns the part of amount that fitted. With a capacity of 100 and 90 stored, offering 25 gives
// a sum of 115, an excess of 15 and a return of 10. The flow meter is moved by the whole amount
// offered, even when the store is already full.
inline F charge(Car& car, const Hybrid& h, F amount) {
    const F old = energy(car);
    flow(car, h, amount);
    const F sum = ee::add(old, amount);
    if (ge(h.power, sum)) {
        set_energy(car, sum);
        return amount;
    }
    set_energy(car, h.power);
    const F excess = ee::sub(sum, h.power);
    return ee::sub(amount, excess);
}

// Returns what the store could give: asked for 25 with 10 left, it empties and returns 25 - 15 =
// 10. The result is reached through the shortfall rather than by returning old, since the two
// subtractions may round. As in charge, the meter moves by the full request.
inline F draw(Car& car, const Hybrid& h, F amount) {
    const F old = energy(car);
    flow(car, h, neg(amount));
    if (lt(old, amount)) {
        set_energy(car, F{});
        const F short_by = ee::sub(amount, old);
        return ee::sub(amount, short_by);
    }
    const F left = ee::sub(old, amount);
    set_energy(car, left);
    return amount;
}

// Rises linearly from 0 at the low threshold to 1 at the high one. The two early returns leave
// only energies strictly between the thresholds, so the span is never zero at the division, even
// if both thresholds are equal.
inline F level(const Car& car, const Hybrid& h) {
    const F e = energy(car);
    const F low = h.power_shares[0];
    const F high = h.power_shares[1];
    if (ge(e, high)) return one;
    if (ge(low, e)) return F{};
    const F above = ee::sub(e, low);
    const F span = ee::sub(high, low);
    return ee::div(above, span);
}

// The engine's full-throttle power as a fraction of itself plus twice h1: 300 with an h1 of 100
// gives 300 / 500 = 0.6. Adding h1 twice, instead of adding its double, keeps the rounding of each
// step.
inline F share(const Car& car, const Hybrid& h) {
    const F torque = ee::add(car.torque_wot, car.torque_friction);
    F power = ee::mul(torque, rpm(car));
    power = ee::mul(power, K(car));
    F below = ee::add(power, h.h1);
    below = ee::add(below, h.h1);
    return ee::div(power, below);
}

inline F demand(const Car& car, const Hybrid& h) {
    const F s = share(car, h);
    F pedal = car.throttle;
    // State 2 takes the driver's pedal here, while front_motors does so in state 3 for the
    // engine's output; the two states are not interchangeable.
    if (car.clutch == 2) pedal = car.throttle_pedal;
    if (le(pedal, s)) return minus_one;
    F x = ee::sub(pedal, s);
    x = twice(x);
    const F rest = ee::sub(one, s);
    x = ee::div(x, rest);
    const F lv = level(car, h);
    x = ee::mul(x, lv);
    const int gear_min = static_cast<std::int8_t>(h.raw[2]);
    const int gear_high = static_cast<std::int8_t>(h.raw[1]);
    const int gear_low = static_cast<std::int8_t>(h.raw[0]);
    const int gear = car.gear;
    // Gears up to gear_min recover fully. Higher gears outside gear_low..gear_high have x capped
    // at 1, so the result cannot rise above 0 and there is no boost.
    if (gear_min >= gear) {
        x = F{};
    } else if (gt(x, one)) {
        if (gear > gear_high || gear < gear_low) x = one;
    }
    return ee::sub(x, one);
}

// Stretches the pedal travel below the share over the engine's whole throttle: with a share of
// 0.6, a throttle of 0.3 gives 0.5. The engine reaches full throttle just where demand starts to
// leave -1.
inline F engine_throttle(const Car& car, const Hybrid& h) {
    const F s = share(car, h);
    const F r = ee::div(car.throttle, s);
    if (gt(r, one)) return one;
    return r;
}

// Lateral acceleration the steering asks for, speed squared times tan(steer) over the wheelbase,
// limited to twice the looked-up front grip. The limit is applied to magnitudes and the steering's
// sign is put back afterwards, so both directions are cut alike.
inline F wanted_lateral(const Car& car) {
    const F tangent = ee::tan(car.steer_cmd);
    const F a = ee::mul(car.speed, tangent);
    const F b = ee::div(a, car.p.wheelbase);
    const F wanted = ee::mul(car.speed, b);
    int side = 0;
    if (gt(car.steer_cmd, F{})) side = 1;
    const auto& tyre = torv::sim::exact::tire_record(car.p, side, car.w[side].surface);
    F at = ee::mul(F{0x3FC00000u}, car.steer_cmd);
    at = mag(at);
    // The record's point count is held to the size of the array, so the lookup cannot read past
    // the curve.
    const auto points = static_cast<std::int16_t>(std::min<int>(tyre.curve_a.n, static_cast<int>(tyre.curve_a.x.size())));
    F grip = torv::sim::exact::lookup(points, tyre.curve_a.x.data(), tyre.curve_a.y.data(), at);
    grip = ee::mul(grip, tyre.grip);
    const F limit = twice(grip);
    const F l = mag(limit);
    const F w = mag(wanted);
    F result = w;
    if (lt(l, w)) result = l;
    if (!zero(car.steer_cmd)) result = F{result.bits ^ (car.steer_cmd.bits & 0x80000000u)};
    return result;
}

inline F rear_torque(Car& car, const Hybrid& h) {
    // Taken before anything is charged: recovery from the rear brakes below must not raise the
    // level this demand was scaled by.
    const F d = demand(car, h);
    F sum{};
    for (int k = 2; k <= 3; ++k) {
        if (zero(car.w[k].brake)) continue;
        F v = ee::mul(car.t[k].react_brake, car.w[k].rim_speed);
        v = mag(v);
        v = ee::mul(v, R(car));
        sum = ee::add(sum, v);
    }
    F recovered = sum;
    // The limit applies to both rear wheels together, unlike the front recovery, which limits each
    // wheel by itself.
    if (lt(h.fives[1], sum)) recovered = h.fives[1];
    recovered = ee::mul(recovered, car.dt);
    charge(car, h, recovered);
    // The torque that power h1 gives at the current rpm, before the torque limits below.
    F available = ee::mul(h.h1, Z(car));
    available = ee::div(available, rpm(car));
    // Recovering: d is zero or negative, so the result is a drag torque, and the matching power,
    // negated to be positive, goes into the store over dt.
    if (le(d, F{})) {
        F t = available;
        if (lt(h.tens[3], available)) t = h.tens[3];
        const F result = ee::mul(t, d);
        F p = ee::mul(t, rpm(car));
        p = ee::div(p, Z(car));
        F back = ee::mul(p, d);
        back = neg(back);
        back = ee::mul(back, car.dt);
        charge(car, h, back);
        return result;
    }
    F t = available;
    if (lt(h.tens[1], available)) t = h.tens[1];
    F p = ee::mul(t, rpm(car));
    p = ee::div(p, Z(car));
    const F torque = ee::mul(t, d);
    F e = ee::mul(p, d);
    e = ee::mul(e, car.dt);
    // The torque is reduced by the share of the energy the store could deliver; asking for 50 with
    // 20 left gives 0.4 of it.
    const F delivered = draw(car, h, e);
    const F fraction = ee::div(delivered, e);
    return ee::mul(torque, fraction);
}

inline F open_clutch_torque(Car& car, const Hybrid& h) {
    const F fill = ee::div(energy(car), h.power);
    // A full store takes no load: the engine runs at the car's own throttle, and neither throttle
    // nor store changes.
    if (ge(fill, one)) return torv::sim::exact::engine_torque(car, car.throttle);
    F by_power = ee::mul(h.h13, Z(car));
    by_power = ee::div(by_power, rpm(car));
    const F by_share = ee::mul(car.torque_wot, h.h12_percent);
    F governor = ee::sub(h.h10_hundred, rpm(car));
    governor = ee::mul(governor, h.h11_per_100000);
    // The charging load is the smaller of two limits, one from power at this rpm and one from a
    // share of the full-throttle torque.
    F load = by_share;
    if (lt(by_power, by_share)) load = by_power;
    const F top = ee::add(load, car.torque_friction);
    const F bottom = ee::add(car.torque_wot, car.torque_friction);
    // Throttle needed to carry the load on top of friction: a load of 100, friction of 100 and
    // full torque of 400 give 200 / 500 = 0.4. The governor term then shifts it in proportion to
    // the distance from the target rpm.
    const F needed = ee::div(top, bottom);
    F wanted = ee::add(governor, needed);
    if (negative(wanted)) wanted = F{};
    F throttle = car.throttle;
    // The throttle can only be raised here, never lowered except to the cap of 1, and it is
    // written back to the car before the engine torque is read.
    if (lt(car.throttle, wanted)) throttle = wanted;
    if (gt(throttle, one)) throttle = one;
    car.throttle = throttle;
    const F torque = torv::sim::exact::engine_torque(car, throttle);
    F e = ee::mul(load, rpm(car));
    e = ee::mul(e, K(car));
    e = ee::mul(e, car.dt);
    charge(car, h, e);
    return ee::sub(torque, load);
}

// Works in stages: a command from engine and rear power, recovery from the front brakes, a
// left/right split by yaw error, then wheel torques, which are added to those already on the
// wheels.
inline void front_motors(Car& car, const Hybrid& h) {
    // Command.
    F pedal = car.throttle;
    if (car.clutch == 3) pedal = car.throttle_pedal;
    // Cleared at the start because the recovering path returns early without setting it.
    car.clutch_torque = F{};
    const F output = torv::sim::exact::engine_output(car, pedal);
    F eng = ee::mul(output, rpm(car));
    eng = ee::mul(eng, K(car));
    const F d = demand(car, h);
    const F rear = ee::mul(h.h1, d);
    const F total = ee::add(eng, rear);
    // Finds the front power that makes up h20_percent of the whole when the rest is total: 80 at
    // 0.2 gives 80 x 0.2 / 0.8 = 20. With an h0 of 25, two motors hold 50 and the command is 0.4.
    F front = ee::mul(total, h.h20_percent);
    const F rest = ee::sub(one, h.h20_percent);
    front = ee::div(front, rest);
    const F motors = twice(h.h0);
    F command = ee::div(front, motors);
    const F lv = level(car, h);
    // The ceiling runs from h16_per_h0 on an empty level to 1 on a full one. Like demand, it uses
    // the level from before the front recovery below.
    F ceiling = ee::sub(one, lv);
    ceiling = ee::mul(h.h16_per_h0, ceiling);
    ceiling = ee::add(lv, ceiling);
    if (gt(command, one)) {
        command = one;
    } else if (lt(command, minus_one)) {
        command = minus_one;
    }

    // Front braking recovery.
    bool slow[2] = {false, false};
    for (int i = 0; i <= 1; ++i) {
        const F speed = mag(car.w[i].rim_speed);
        // Slow wheels are marked so that the torque steps below never divide by a rim speed at or
        // near zero.
        slow[i] = zero(speed) || lt(speed, slow_bound(car));
        F power = mag(car.t[i].react_brake);
        power = ee::mul(power, speed);
        power = ee::mul(power, R(car));
        F taken = power;
        if (lt(h.fives[0], power)) taken = h.fives[0];
        taken = ee::mul(taken, car.dt);
        charge(car, h, taken);
    }

    // Split.
    F P = command;
    if (lt(ceiling, command)) P = ceiling;
    F reach = ee::mul(car.p.tire_radius[0], two_pi(car));
    reach = ee::mul(reach, gravity(car));
    reach = ee::mul(reach, power_unit(car));
    reach = ee::div(reach, divisor);
    const F wanted = wanted_lateral(car);
    F left = P;
    F right = P;
    // A command of exactly 0 counts as recovering, which selects that side's gains, band and
    // torque limit.
    const bool driving = gt(P, F{});
    F limit{};
    F yaw{};
    F band{};
    if (driving) {
        limit = ee::mul(h.h6_tenth, h.tens[0]);
        const F asked = ee::mul(wanted, h.per_980_a[1]);
        const F actual = ee::mul(car.a_y, h.per_980_a[0]);
        yaw = ee::sub(asked, actual);
        band = h.h23_percent;
    } else {
        limit = ee::mul(h.h6_tenth, h.tens[2]);
        const F asked = ee::mul(wanted, h.per_980_b[1]);
        const F actual = ee::mul(car.a_y, h.per_980_b[0]);
        yaw = ee::sub(asked, actual);
        band = h.h26_percent;
    }
    // Within the band both wheels keep P. Driving with an error of 0.45 and a band of 0.05, dd is
    // 0.2: the right goes to 1.2 and is cut to 1, and its excess of 0.2 takes the left from 0.8 to
    // 0.6.
    if (positive(yaw)) {
        F dd = ee::sub(yaw, band);
        if (!negative(dd)) {
            dd = ee::mul(dd, F{0x3F000000u});
            const F up = ee::add(one, dd);
            const F down = ee::sub(one, dd);
            if (!driving) {
                left = ee::mul(P, up);
                right = ee::mul(P, down);
                if (lt(left, minus_one)) {
                    // The excess is negative, so subtracting it eases the other wheel: left -1.2
                    // is cut to -1 and right goes from -0.8 to -0.6. The stop at 0 then keeps a
                    // recovering wheel from driving.
                    const F excess = ee::add(left, one);
                    left = minus_one;
                    right = ee::sub(right, excess);
                }
                if (gt(right, F{})) right = F{};
            } else {
                right = ee::mul(P, up);
                left = ee::mul(P, down);
                if (gt(right, one)) {
                    const F excess = ee::sub(right, one);
                    right = one;
                    left = ee::sub(left, excess);
                }
                if (lt(left, minus_one)) left = minus_one;
            }
        }
    } else if (negative(yaw)) {
        F dd = ee::add(yaw, band);
        if (!positive(dd)) {
            // dd is negative on this side, so down is the factor above 1 and up the one below it;
            // the wheels swap roles accordingly.
            dd = ee::mul(dd, F{0x3F000000u});
            const F up = ee::add(one, dd);
            const F down = ee::sub(one, dd);
            if (!driving) {
                right = ee::mul(P, down);
                left = ee::mul(P, up);
                if (lt(right, minus_one)) {
                    const F excess = ee::add(right, one);
                    right = minus_one;
                    left = ee::sub(left, excess);
                }
                if (gt(left, F{})) left = F{};
            } else {
                left = ee::mul(P, down);
                right = ee::mul(P, up);
                if (gt(left, one)) {
                    const F excess = ee::sub(left, one);
                    left = one;
                    right = ee::sub(right, excess);
                }
                if (lt(right, minus_one)) right = minus_one;
            }
        }
    }

    const F cmd[2] = {left, right};
    if (!driving) {
        for (int i = 0; i <= 1; ++i) {
            F t = cmd[i];
            // A slow wheel takes its command directly as torque. Otherwise torque is power over
            // speed, negated for a wheel turning backwards because dividing by its negative speed
            // has already flipped the sign.
            if (!slow[i]) {
                F gain = ee::mul(h.h0, reach);
                gain = ee::div(gain, car.w[i].rim_speed);
                t = ee::mul(t, gain);
                if (negative(car.w[i].rim_speed)) t = neg(t);
                if (lt(t, neg(limit))) {
                    t = neg(limit);
                } else if (lt(limit, t)) {
                    t = limit;
                }
            }
            // Gear 0 reverses the sign last, after the limits have been applied.
            if (car.gear == 0) t = neg(t);
            car.t[i].torque = ee::add(car.t[i].torque, t);
        }
        return;
    }

    F tq[2] = {F{}, F{}};
    F pw[2] = {F{}, F{}};
    for (int i = 0; i <= 1; ++i) {
        if (!slow[i]) {
            F gain = ee::mul(h.h0, reach);
            gain = ee::div(gain, car.w[i].rim_speed);
            F t = ee::mul(cmd[i], gain);
            if (negative(car.w[i].rim_speed)) t = neg(t);
            if (lt(limit, t)) {
                t = limit;
            } else if (lt(t, neg(limit))) {
                t = neg(limit);
            }
            tq[i] = t;
            F p = ee::mul(t, car.w[i].rim_speed);
            p = ee::div(p, reach);
            // The same correction as for the torque, so the power keeps the torque's sign
            // whichever way the wheel turns.
            if (negative(car.w[i].rim_speed)) p = neg(p);
            pw[i] = p;
        } else {
            // A slow wheel has no power entry and so draws nothing itself, but its torque is still
            // scaled below if the other wheel's draw falls short.
            if (zero(car.brake_pedal)) {
                tq[i] = limit;
            } else {
                tq[i] = cmd[i];
            }
        }
    }
    F e = ee::add(pw[0], pw[1]);
    e = ee::mul(e, car.dt);
    // After a strong split one wheel may drive while the other holds back, so the two powers are
    // netted. Only a positive sum draws on the store, which also keeps the division by e away from
    // zero.
    if (positive(e)) {
        const F delivered = draw(car, h, e);
        const F fraction = ee::div(delivered, e);
        tq[1] = ee::mul(tq[1], fraction);
        pw[0] = ee::mul(pw[0], fraction);
        tq[0] = ee::mul(tq[0], fraction);
        pw[1] = ee::mul(pw[1], fraction);
    }
    F u{};
    // Only wheels that deliver power count here, after scaling by what the store gave, so an empty
    // store leaves clutch_torque at zero.
    if (positive(pw[0])) u = pw[0];
    if (positive(pw[1])) u = ee::add(u, pw[1]);
    car.clutch_torque = ee::div(u, h.h0);
    if (car.gear == 0) {
        tq[0] = neg(tq[0]);
        tq[1] = neg(tq[1]);
    }
    car.t[0].torque = ee::add(car.t[0].torque, tq[0]);
    car.t[1].torque = ee::add(car.t[1].torque, tq[1]);
}

} // namespace kelv::test::hybrid_plain
