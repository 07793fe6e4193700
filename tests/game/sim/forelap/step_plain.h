/*
 * Works out a step's values in small functions that pass results through the Car, CarPart and
 * FeelPart records. prep() runs the countdowns, air forces, engine torque, tyre grip and peak
 * forces in a fixed order, since later stages read what earlier ones wrote. speeds(), part_step(),
 * tire_wear(), wear_flags() and flaps() are separate entry points: wear added by tire_wear()
 * becomes grip in the next prep(), and the share set by part_step() scales the downforce there.
 * Regrouping operands can change the rounded bits, so the order of operations is part of the
 * result.
 */
#pragma once

// Plain transcriptions of the Forelap car's step preparation, speeds, speed part, tyre wear
// and flaps: one console operation a line, operands in the written order, comparisons
// through the plain helpers. The landed neighbours (hub velocities, free wheels, slip angles,
// step length, the speed part's motion, the lookups) are called as they stand.

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/vu0_random.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/prep.h"
#include "game/sim/rules/speed_part.h"
#include "game/sim/rules/tire.h"
#include "tests/support/ee_plain.h"

#include <algorithm>
#include <cstdint>

namespace kelv::sim::forelap::plain {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::to_int;
namespace P = kelv::test::plain;

using torv::ee::constants::kOne;
inline const F kZero{0u};

// The layout byte can be as high as 255; capping it keeps the wheel loops within four entries.
inline int wheels(const CarPart& part) { return std::min<int>(part.layout.bytes[1], 4); }
// Only the low bit counts, so a stored 3 means axle 1 and a stored 2 means axle 0.
inline int axle_of(const CarPart& part, int i) { return part.layout.bytes[19 + i] & 1; }
inline int side_of(const CarPart& part, int i) { return part.layout.bytes[27 + i]; }

template <int N>
F table(const torv::sim::exact::Table<N>& t, F x) {
    // Only the upper end is capped, to the array size; a zero or negative count goes to the lookup
    // unchanged.
    return torv::sim::exact::lookup(static_cast<std::int16_t>(std::min<int>(t.n, N)), t.x.data(), t.y.data(), x);
}

inline const rules::Tire& record(const CarPart& part, int i, std::uint8_t surface) {
    // A wheel index past the count falls back to axle 0. Both lookups are folded into range:
    // surface 47 reads column 23, and an entry of 6 there selects record 0.
    const int end = i < wheels(part) ? axle_of(part, i) : 0;
    return part.tire.tire[part.tire.tire_index[static_cast<std::size_t>(end)][surface % 24] % 6];
}

inline void part_downforce(Car& car, const CarPart& part, const FeelPart& feel, const torv::sim::exact::Slipstream& s) {
    if (part.part_kind != 1 && part.part_kind != 2) return;
    const F down_floor = s.values[1];
    const F f = sub(kOne, down_floor);
    const F w = sub(kOne, car.slip_filter);
    const F o = mul(f, w);
    // The factor runs from 1 with slip_filter at 0 down to down_floor with it at 1. A floor of 0.7
    // and a filter of 0.5 give 0.7 + 0.3 * 0.5 = 0.85.
    const F k = add(down_floor, o);
    const F sq = mul(car.speed, car.speed);
    const F g = mul(k, sq);
    const F m = mul(part.part_down_coef, g);
    const F a = mul(m, feel.share);
    car.downforce[1] = add(car.downforce[1], a);
}

inline void aero(Car& car, const CarPart& part, const FeelPart& feel, const StepTables& t) {
    const F drag_floor = t.slipstream.values[0];
    const F down_floor = t.slipstream.values[1];
    const F rise_rate = t.slipstream.values[2];
    const F fall_rate = t.slipstream.values[3];
    const F sq = mul(car.speed, car.speed);
    F h;
    // A nonzero target raises the filter at a rate scaled by the target and stops it at 1; a zero
    // target lowers it at fall_rate and stops it at 0. From 0.5 with target 1, rise rate 0.6 and
    // dt 0.1 it becomes 0.56.
    if (!P::zero(car.slip_target)) {
        const F p = mul(car.slip_target, rise_rate);
        const F q = mul(p, car.dt);
        const F a = add(car.slip_filter, q);
        h = P::gt(a, kOne) ? kOne : a;
    } else {
        const F q = mul(fall_rate, car.dt);
        const F a = sub(car.slip_filter, q);
        h = P::negative(a) ? kZero : a;
    }
    car.slip_filter = h;
    const F d = sub(kOne, h);
    const F m = sub(kOne, drag_floor);
    const F b = mul(m, d);
    const F l = add(drag_floor, b);
    const F w = mul(l, sq);
    const F r = mul(car.p.drag_coef, w);
    // Squaring the speed lost its sign, so it is put back here to make the force oppose the
    // motion.
    car.drag = P::negative(car.speed) ? r : P::neg(r);
    const F o = sub(kOne, down_floor);
    const F n = mul(d, o);
    const F v = add(down_floor, n);
    const F W = mul(v, sq);
    car.downforce[0] = mul(car.p.downforce_coef[0], W);
    car.downforce[1] = mul(car.p.downforce_coef[1], W);
    // Must follow the two assignments above, because it adds to downforce[1] and would otherwise
    // be overwritten.
    plain::part_downforce(car, part, feel, t.slipstream);
}

// Multiplies an engine wear factor, from a, by an oil factor, from b. Both inputs may be negative,
// which stands for the stretch before break-in or with fresh oil.
inline F condition_factor(const torv::sim::exact::Condition& c, F a, F b) {
    const F break_in = c.values[0], break_in_loss = c.values[1], wear_start = c.values[2];
    const F wear_end = c.values[3], wear_loss = c.values[4], fresh_oil = c.values[5];
    const F fresh_oil_gain = c.values[6];
    F e;
    // Testing break_in first leaves the interpolation to values between it and zero. With break_in
    // -5000, a loss of 0.1 and a = -2500, the factor is 1 - 0.05 = 0.95.
    if (P::lt(a, break_in)) {
        e = sub(kOne, break_in_loss);
    } else if (P::lt(a, kZero)) {
        const F p = mul(a, break_in_loss);
        const F q = div(p, break_in);
        e = sub(kOne, q);
    } else if (P::le(a, wear_start)) {
        e = sub(kOne, kZero);
    } else if (P::lt(a, wear_end)) {
        // The loss grows linearly across this band. From 50000 to 150000 with a loss of 0.3, a
        // wear of 100000 gives 0.85.
        const F x = sub(a, wear_start);
        const F p = mul(x, wear_loss);
        const F y = sub(wear_end, wear_start);
        const F q = div(p, y);
        e = sub(kOne, q);
    } else {
        e = sub(kOne, wear_loss);
    }
    F g;
    // Fresh oil adds power and the gain fades to nothing at zero: with a limit of -6000 and a gain
    // of 0.1, b = -3000 gives 1.05.
    if (P::lt(b, fresh_oil)) {
        g = add(kOne, fresh_oil_gain);
    } else if (P::negative(b)) {
        const F p = mul(b, fresh_oil_gain);
        const F q = div(p, fresh_oil);
        g = add(kOne, q);
    } else {
        g = kOne;
    }
    return mul(e, g);
}

// Keeps the low eight bits and reads them as signed, so 127 stays 127 while 128 becomes -128.
inline std::int8_t low_byte(std::int64_t v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF)); }

// Turns each wheel's wear into a grip factor and a signed wear level, testing the bands from most
// worn to least. A false result means the wheels were left untouched and wear_grip may be stale,
// so peak_force must ignore it.
inline bool wear_grip(Car& car, const CarPart& part, const torv::sim::exact::WearParams& p) {
    const F early_limit = p.start_wear, early_loss = p.start_grip_loss, first_limit = p.wear_a;
    const F first_loss = p.grip_a, second_limit = p.wear_b, second_loss = p.grip_b;
    const F end_limit = p.wear_limit, end_loss = p.grip_limit;
    if (P::zero(end_limit) || (car.x535 & 0x10) != 0) return false;
    const torv::sim::Behaviour& b = car.emulation;
    namespace X = torv::sim::exact;
    for (int i = 0; i < wheels(part); ++i) {
        auto& wh = car.w[static_cast<std::size_t>(i)];
        const F w = wh.wear;
        if (P::ge(w, end_limit)) {
            // This is the only band that writes the wear back, which stops it growing past the
            // limit.
            wh.wear = end_limit;
            wh.wear_level = 127;
            wh.wear_grip = sub(kOne, end_loss);
        } else if (P::ge(w, second_limit)) {
            const F x = sub(w, second_limit);
            const F y = sub(end_limit, second_limit);
            const F r = div(x, y);
            const F z = sub(end_loss, second_loss);
            const F s = mul(r, z);
            // The two subtractions run in the widened form and are narrowed once at the end; doing
            // them directly in F could round differently. With second_loss 0.3, end_loss 0.5 and r
            // = 0.5, s is 0.1 and the grip 0.6.
            const auto one = X::widen(b, kOne);
            const auto loss = X::widen(b, second_loss);
            const auto left = X::sub(b, one, loss);
            const auto ws = X::widen(b, s);
            const auto grip = X::sub(b, left, ws);
            wh.wear_grip = X::narrow(b, grip);
            if (P::ge(r, kOne)) {
                wh.wear_level = 127;
            } else {
                // The scale is just under 63.9, so r = 0.5 gives 31 and a level of 95. The level
                // stays within 64 to 127 for r from 0 to 1.
                const F t = mul(r, F{0x427F9999u});
                wh.wear_level = low_byte(64 + std::int64_t{to_int(t)});
            }
        } else if (P::ge(w, first_limit)) {
            const F x = sub(w, first_limit);
            const F y = sub(second_limit, first_limit);
            const F r = div(x, y);
            const F z = sub(second_loss, first_loss);
            const F s = mul(r, z);
            const auto one = X::widen(b, kOne);
            const auto loss = X::widen(b, first_loss);
            const auto left = X::sub(b, one, loss);
            const auto ws = X::widen(b, s);
            const auto grip = X::sub(b, left, ws);
            wh.wear_grip = X::narrow(b, grip);
            if (P::ge(r, kOne)) {
                wh.wear_level = 64;
            } else {
                // The scale is about 31.9, so the added part is at most 31 and the level stays
                // below 64, where the next band begins. For r = 0.5 the level is 32 + 15 = 47.
                const F t = mul(r, F{0x41FF3333u});
                wh.wear_level = low_byte(32 + std::int64_t{to_int(t)});
            }
        } else if (P::ge(w, kZero)) {
            const F r = div(w, first_limit);
            const F s = mul(first_loss, r);
            wh.wear_grip = sub(kOne, s);
            if (P::ge(r, kOne)) {
                wh.wear_level = 32;
            } else {
                const F t = mul(r, F{0x41FF3333u});
                wh.wear_level = low_byte(to_int(t));
            }
        } else if (P::ge(w, early_limit)) {
            // Both values are negative here, so the ratio is positive. Wear of -1000 against a
            // limit of -3000 gives a third of early_loss and a level of -21.
            const F r = div(w, early_limit);
            const F s = mul(early_loss, r);
            wh.wear_grip = sub(kOne, s);
            if (P::ge(r, kOne)) {
                wh.wear_level = -63;
            } else {
                const F t = mul(r, F{0x427F9999u});
                wh.wear_level = low_byte(-std::int64_t{to_int(t)});
            }
        } else {
            wh.wear_level = -128;
            wh.wear_grip = kOne;
        }
        // The floor is applied after whichever band was taken and comes from the tyre record for
        // the current surface, so it can change as the wheel moves onto another one.
        const F floor = record(part, i, wh.surface).mu[11];
        if (P::lt(wh.wear_grip, floor)) wh.wear_grip = floor;
    }
    return true;
}

// Multiplies load, the load curve at load per width, wear grip, axle grip, surface grip and camber
// grip into each wheel's peak force. wear_grip() has to run first when use_wear is set.
inline void peak_force(Car& car, const CarPart& part, bool use_wear) {
    const F o = sub(car.roll, car.ground_roll);
    for (int i = 0; i < wheels(part); ++i) {
        auto& wh = car.w[static_cast<std::size_t>(i)];
        const rules::Tire& rec = record(part, i, wh.surface);
        const int k = axle_of(part, i);
        const F A = wh.load;
        const F width = part.tire.width[static_cast<std::size_t>(k)];
        const F q = div(A, width);
        const F B = table(rec.load_curve, q);
        F M = mul(A, B);
        if (use_wear) M = mul(M, wh.wear_grip);
        const F Fk = mul(M, car.p.axle_grip[static_cast<std::size_t>(k)]);
        F gamma = kZero;
        // A layout byte of 1 leaves gamma at zero, so the camber curve is still read, but without
        // lean or fixed camber.
        if (part.layout.bytes[0] != 1) {
            const int side = side_of(part, i);
            // Lean relative to the ground acts with opposite signs on the two sides. Roll 0.05,
            // ground roll 0.01 and camber -0.02 give 0.02 on side 1 and -0.06 on side 0; another
            // side value gets the camber alone.
            const F s = side == 1 ? o : side == 0 ? P::neg(o) : kZero;
            gamma = add(s, car.p.camber[static_cast<std::size_t>(k)]);
        }
        const F G = table(car.p.camber_grip[static_cast<std::size_t>(k)], gamma);
        const F H = rec.mu[wh.surface % 24];
        const F R = mul(Fk, H);
        wh.peak_force = mul(R, G);
    }
}

inline void prep(Car& car, const CarPart& part, const FeelPart& feel, const StepTables& t, int start_hold,
                 const torv::sim::exact::WearParams& wear) {
    car.race_hold = start_hold > 0 ? 1 : 0;
    // The counter is unsigned, so the test keeps zero from wrapping to 65535.
    if (car.hold != 0) car.hold = static_cast<std::uint16_t>(car.hold - 1);
    // 255 is a held value that does not count down; 254 and below drop by one per step until zero.
    if (car.x51d != 0 && car.x51d != 255) car.x51d = static_cast<std::uint8_t>(car.x51d - 1);
    // Comes before aero, which uses car.dt to move the slip filter.
    rules::step_length(car);
    plain::aero(car, part, feel, t);
    const auto& tq = car.p.e.torque;
    const F tw = torv::sim::exact::lookup_bisect(static_cast<std::int16_t>(std::min<int>(tq.n, 16)), tq.x.data(),
                                                 tq.y.data(), car.omega);
    const F f = plain::condition_factor(t.condition, car.engine_wear, car.oil);
    car.torque_wot = mul(tw, f);
    car.torque_friction = mul(car.p.e.friction, car.omega);
    // The result tells peak_force whether the grip factors were refreshed this step.
    const bool ok = plain::wear_grip(car, part, wear);
    plain::peak_force(car, part, ok);
    rules::slip_angles(car, part.layout);
}

inline void speeds(Car& car, const rules::WheelLayout& layout, const rules::SpeedTables& tables,
                   const torv::sim::exact::Condition& condition) {
    const F wear_end = condition.values[3];
    const F used_oil = condition.values[7];
    rules::hub_velocities(car, layout, tables, kZero);
    car.speed_abs = car.speed;
    // The odometer and total distance move only when the speed is not negative, whereas engine
    // wear and oil below advance with the absolute speed in either direction.
    if (!P::negative(car.speed)) {
        const F c = mul(car.speed, car.dt);
        F o = add(car.odo_carry, c);
        if (P::zero(o)) o = kZero;
        if (P::le(o, kZero)) {
            car.odo_carry = kZero;
        } else {
            const std::int64_t n = to_int(o);
            // The odometer counts in steps of two units and the remainder is carried. With o =
            // 5.5, n is 5 and half is 2, so the count rises by 2 and 1.5 is carried.
            const std::int64_t half = n / 2;
            // The sum is taken in 64 bits so that a count near the top cannot wrap before it meets
            // the cap. At the cap the carry is dropped as well, and the count stays there.
            const std::uint64_t sum = std::uint64_t{car.odometer.bits} + static_cast<std::uint64_t>(half);
            if (sum > 3999999909u) {
                car.odometer = F{3999999910u};
                car.odo_carry = kZero;
            } else {
                car.odometer = F{static_cast<std::uint32_t>(sum)};
                const F twice = from_int(static_cast<std::int32_t>(2 * half));
                car.odo_carry = add(o, P::neg(twice));
            }
        }
        const F d = add(car.dist_total, c);
        if (P::zero(d)) {
            car.dist_total = kZero;
        } else {
            car.dist_total = d;
            // Wraps by a single subtraction of 8000000, so 8000003 becomes 3.
            if (!P::negative(d) && P::ge(d, F{0x4AF42400u})) car.dist_total = sub(d, F{0x4AF42400u});
        }
    }
    if (P::negative(car.speed_abs)) car.speed_abs = P::absval(car.speed_abs);
    const F e = mul(car.speed_abs, car.dt);
    car.engine_wear = add(car.engine_wear, e);
    if (P::gt(car.engine_wear, wear_end)) car.engine_wear = wear_end;
    const F old = car.oil;
    car.oil = add(old, e);
    // Needs the value from before the addition: the step that brings the oil from negative to zero
    // or above sends it straight to used_oil, with no gradual climb between.
    if (P::negative(old) && !P::negative(car.oil)) car.oil = used_oil;
    if (P::gt(car.oil, used_oil)) car.oil = used_oil;
    if (car.finished == 0 && P::lt(car.max_speed, car.speed_abs)) car.max_speed = car.speed_abs;
    rules::free_wheels(car, layout);
}

// Puts the speed part in the state that suits the car's current speed. The thresholds are loaded
// before the share is worked out, because the kind 2 helper receives them through feel.near.
inline void part_start(const Car& car, const CarPart& part, FeelPart& feel) {
    feel.near.level2 = kZero;
    feel.share = kZero;
    feel.near.speed_part_state[0] = 0;
    feel.near.speed_part_state[1] = 0;
    feel.near.x1078[0] = part.part_low;
    feel.near.x1078[1] = part.part_high;
    feel.near.x1078[2] = part.part_rate;
    if (part.part_kind == 2) feel.share = rules::speed_part_share(feel.near, car.speed);
    // A kind 1 part starts fully out when the car is already at or above part_high; below that it
    // keeps the zero share and state set above.
    if (part.part_kind == 1 && P::ge(car.speed, part.part_high)) {
        feel.share = kOne;
        feel.near.speed_part_state[0] = 1;
    }
}

inline void part_step(Car& car, const CarPart& part, FeelPart& feel) {
    // Kind 0 leaves the share and thresholds as they were.
    if (part.part_kind == 0) return;
    feel.near.x1078[0] = part.part_low;
    feel.near.x1078[1] = part.part_high;
    feel.near.x1078[2] = part.part_rate;
    // Kinds 1, 2 and 4 pass through as their own mode; the remaining nonzero kinds, such as 3 and
    // 5, use mode 3.
    std::uint8_t mode = 3;
    if (part.part_kind == 4) mode = 4;
    if (part.part_kind == 1 || part.part_kind == 2) mode = part.part_kind;
    rules::speed_part(car, feel.near, mode, feel.share);
}

inline void tyres_start(Car& car, const CarPart& part, const torv::sim::exact::WearParams& p) {
    for (int i = 0; i < wheels(part); ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        w.wear = kZero;
        w.wear_grip = kOne;
        w.wear_byte = 0;
        w.wear_level = 0;
        w.brake_heat = kZero;
        if (!P::zero(p.wear_limit)) {
            // These values agree with what wear_grip computes for wear exactly at a negative
            // start_wear: ratio 1, level -63 and the full early loss, before the tyre's grip
            // floor.
            w.wear = p.start_wear;
            w.wear_level = P::negative(p.start_wear) ? -63 : 0;
            w.wear_grip = sub(kOne, p.start_grip_loss);
        }
    }
}

inline void tire_wear(Car& car, const CarPart& part, const torv::sim::exact::WearParams& p) {
    if (P::zero(p.wear_limit) || part.layout.bytes[1] == 0) return;
    // Cleared before the 0x10 test, so a car with wear switched off shows zero rather than the
    // last step's value.
    for (int i = 0; i < wheels(part); ++i) car.w[static_cast<std::size_t>(i)].wear_byte = 0;
    if ((car.x535 & 0x10) != 0) return;
    for (int i = 0; i < wheels(part); ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        // The raw surface number is compared here, without folding, so 25 is not skipped although
        // it reads the same tyre column as 1.
        if (w.surface == 1 || P::zero(w.load)) continue;
        const auto k = static_cast<std::size_t>(axle_of(part, i));
        const F l = mul(w.load, car.p.wear_load_gain[k]);
        F d = add(car.p.wear_load_offset[k], l);
        // A load low enough to make the sum negative adds no wear instead of taking some away.
        if (P::negative(d)) d = kZero;
        const rules::Tire& rec = record(part, i, w.surface);
        // wear_scale acts as an upper limit on slip: with a limit of 1.5, a slip intensity of 2
        // counts as 1.5.
        const F s = P::lt(p.wear_scale, w.slip_intensity) ? p.wear_scale : w.slip_intensity;
        const F r = mul(s, rec.wear_rate);
        const F g = mul(r, d);
        // The displayed rate is scaled by 255 and leaves out load and dt. A slip of 2 with a wear
        // rate of 0.005 shows as 2, and magnitudes over 255 show as 255.
        const F shown = mul(r, F{0x437F0000u});
        const F step = mul(g, car.dt);
        w.wear = add(w.wear, step);
        if (P::le(P::absval(shown), F{0x437F0000u}))
            w.wear_byte = static_cast<std::uint8_t>(to_int(shown));
        else
            w.wear_byte = 255;
    }
}

inline void wear_flags(Car& car, const CarPart& part, const torv::sim::exact::WearParams& p, const PitRule& rule) {
    // Once bit 0x08 is set, later calls stop here. Bit 0x04 alone does not stop them, so a car can
    // still gain 0x08 after its control value changes.
    if (rule.on != 1 || (car.x535 & 0x08) != 0) return;
    const int n = part.layout.bytes[1];
    bool ok = true;
    if (!P::zero(p.wear_limit) && n != 0) {
        for (int i = 0; i < wheels(part); ++i) {
            const auto& w = car.w[static_cast<std::size_t>(i)];
            // Negative wear counts as usable whatever the grip; otherwise the grip must be at
            // least grip_keep.
            const bool usable = P::negative(w.wear) || P::ge(w.wear_grip, p.grip_keep);
            ok = ok && usable;
        }
    }
    const int c = car.control;
    // Only control 0 under mode 4 also requires x28 to be zero on each wheel. With no wheels, ok
    // is still true and the function returns here.
    if (c != 0 || rule.mode != 4 || n == 0) {
        if (ok) return;
    } else {
        bool quiet = true;
        for (int i = 0; i < wheels(part); ++i) quiet = quiet && car.w[static_cast<std::size_t>(i)].x28 == 0;
        if (ok && quiet) return;
    }
    const std::uint8_t entry = car.x535;
    // Control 1 or 2 sets both bits; other values set only 0x04.
    car.x535 = static_cast<std::uint8_t>(entry | ((c == 1 || c == 2) ? 0x0C : 0x04));
}

inline void flaps(Car& car, const CarPart& part, const StepTables& t, torv::Vu0Random& random) {
    for (int i = 0; i < wheels(part); ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        const F f = w.flap;
        const F v = w.flap_v;
        const F hx = w.hub_vx;
        F acc = mul(car.a_x, t.flap_accel);
        const F one_minus_f = sub(kOne, f);
        // Room is the distance to the stop on the side the hub velocity points to. With f = 0.9 it
        // is 0.1 going forward and 1.9 going backward, so the same draw passes the kick test more
        // easily forward.
        const F room = P::negative(hx) ? add(kOne, f) : one_minus_f;
        // Drawn for each wheel whether or not a kick follows. The second draw below depends on
        // surface, velocity and load, so changing either condition shifts the random sequence for
        // later wheels.
        const F u = torv::sim::exact::vu0_random(random);
        const F ur = mul(u, room);
        if (P::lt(ur, t.flap_kick_chance)) {
            const F kick = mul(one_minus_f, t.flap_kick);
            const F push = mul(hx, kick);
            acc = add(acc, push);
        }
        const int axle = part.layout.bytes[19 + i] & 1;
        // The table entry is tested unreduced, so 6 takes this branch even though it selects tyre
        // record 0.
        if (part.tire.tire_index[static_cast<std::size_t>(axle)][w.surface % 24] != 0 && P::positive(hx) &&
            P::positive(w.load)) {
            const F u2 = torv::sim::exact::vu0_random(random);
            const F ur2 = mul(u2, one_minus_f);
            if (P::lt(ur2, t.flap_rough_chance)) {
                const F rough = mul(one_minus_f, t.flap_rough);
                const F push = mul(rough, w.rim_speed);
                acc = add(acc, push);
            }
        }
        const F spring = mul(f, t.flap_spring);
        const F a1 = sub(acc, spring);
        const F damp = mul(v, t.flap_damping);
        const F a = sub(a1, damp);
        const F dv = mul(a, car.dt);
        // The velocity is updated first and the position then uses the new value; swapping them
        // would change the motion.
        F v2 = add(v, dv);
        const F df = mul(v2, car.dt);
        F f2 = add(f, df);
        // At either stop, -1 or 1, the velocity is cleared too, so the flap does not keep pushing
        // against the limit on the next step.
        if (P::lt(f2, F{0xBF800000u})) {
            f2 = F{0xBF800000u};
            v2 = kZero;
        }
        if (P::gt(f2, kOne)) {
            f2 = kOne;
            v2 = kZero;
        }
        w.flap = f2;
        w.flap_v = v2;
    }
}

} // namespace kelv::sim::forelap::plain
