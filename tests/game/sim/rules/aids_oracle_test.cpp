// The aid pass (indicators, traction control, brake aid, stability control, speed limits and
// the corner throttle floor) against a plain transcription of its rules: one torv::ee call a
// line, operands in the written order, nothing taken from the library under test but the
// tyre record choice (checked by the tyre oracle). Both run on the same random records,
// tables, race limits and driver settings, zero-exponent and exponent-255 operands among
// them, and must agree bit for bit on every byte of the record after every pass.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/aids.h"
#include "game/sim/rules/tire.h"

#include "tests/support/ee_plain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

using kelv::sim::Record;
using kelv::sim::rules::AidExtra;
using kelv::sim::rules::AidRace;
using kelv::sim::rules::AidTables;
using kelv::sim::rules::DriveExtra;
using kelv::sim::rules::TireCopy;
using kelv::sim::rules::TireExtra;
using kelv::sim::rules::WheelLayout;
using torv::ee::F;
using torv::sim::exact::Aids;
using torv::sim::exact::Car;

namespace ee = torv::ee;

// --- The transcription ---

using kelv::test::plain::lt;
using kelv::test::plain::le;
using kelv::test::plain::gt;
using kelv::test::plain::ge;
using kelv::test::plain::zero;
using kelv::test::plain::neg;
using kelv::test::plain::absval;

// Positive zero by its bits; the rules both compare against it and store it.
const F kZero{0u};
using torv::ee::constants::kOne;

// The count byte can hold anything up to 255 in the random layouts, so it is capped at the four
// wheels that the local arrays have room for.
int o_count(const WheelLayout& l) { return l.bytes[1] < 4 ? l.bytes[1] : 4; }
// The raw byte may lie outside 0 and 1. o_end masks it to its low bit, while o_apply skips values
// of 2 and more, so the two can treat the same wheel differently.
std::uint8_t o_axle(const WheelLayout& l, int i) { return l.bytes[19 + i]; }
std::uint8_t o_side(const WheelLayout& l, int i) { return l.bytes[27 + i]; }
// Read as signed, so 0xFF is -1. The sign picks the driven wheels in o_tcs and the wheels whose
// slip angle counts as oversteer in o_indicators.
std::int8_t o_mark(const WheelLayout& l, int i) { return static_cast<std::int8_t>(l.bytes[43 + i]); }
// An uncounted wheel belongs to end 0. A counted one keeps only the low bit of its axle byte, so
// axle 3 maps to end 1.
int o_end(const WheelLayout& l, int i) { return i < o_count(l) ? (o_axle(l, i) & 1) : 0; }

// The record numbered by the tyre-index table, modulo the six records.
const TireCopy& o_indexed(const TireExtra& x, const WheelLayout& l, int i, std::uint8_t surface) {
    const int s = surface >= 24 ? 0 : surface;
    const std::uint8_t n = x.tire_index[o_end(l, i)][s];
    return x.tire[n % 6];
}

// Interpolates v linearly over ascending keys k and holds the end values outside them. With k =
// 0.1, 0.22 and v = -1, -0.95, an x of 0.16 gives t = 0.5 and -0.975. Counts below 2, negative
// ones included, return v[0].
F o_rising(std::int16_t n, const F* v, const F* k, F x) {
    if (n < 2) return v[0];
    if (le(x, k[0])) return v[0];
    for (int i = 0; i <= n - 2; ++i) {
        // The sign is tested before the segment, so the walk ends with zero at the first value
        // that is not negative, even if x lies further on. v[0] returned for a low x, and the last
        // value, skip this test.
        if (!lt(v[i], kZero)) return kZero;
        if (le(x, k[i + 1])) {
            const F num = ee::sub(x, k[i]);
            const F den = ee::sub(k[i + 1], k[i]);
            const F t = ee::div(num, den);
            const F a = ee::mul(v[i + 1], t);
            const F rest = ee::sub(kOne, t);
            const F b = ee::mul(v[i], rest);
            return ee::add(a, b);
        }
    }
    return v[n - 1];
}

// The mirror of o_rising: keys fall as the index grows, so the walk starts at the last entry,
// which has the smallest key. With k = 1.4, 1.29 and v = 1, 0.92, an x of 1.345 gives 0.96. An
// empty curve gives zero here, not v[0].
F o_falling(std::int16_t n, const F* v, const F* k, F x) {
    if (n < 1) return kZero;
    if (n < 2) return v[n - 1];
    if (le(x, k[n - 1])) return v[n - 1];
    for (int i = n - 1; i >= 1; --i) {
        // A value of zero or less ends the walk with zero. An x at or below the smallest key has
        // already returned the last value, whatever its sign.
        if (le(v[i], kZero)) return kZero;
        if (ge(k[i - 1], x)) {
            const F num = ee::sub(x, k[i]);
            const F den = ee::sub(k[i - 1], k[i]);
            const F t = ee::div(num, den);
            const F a = ee::mul(v[i - 1], t);
            const F rest = ee::sub(kOne, t);
            const F b = ee::mul(v[i], rest);
            return ee::add(a, b);
        }
    }
    return v[0];
}

// Caps the count only from above, at the 12 entries of the arrays. A negative count passes through
// and is handled by the first tests of the two curve functions.
std::int16_t o_points(const TireCopy& t) { return t.curve_c.n < 12 ? t.curve_c.n : 12; }

// Gives 1 up to the threshold on the magnitude, then falls linearly to 0. With gain 2 and
// threshold 0.5, an x of -0.75 gives 1 - 0.25 * 2 = 0.5, and from 1.0 on the result is 0.
F o_lateral(F x, F gain, F threshold) {
    const F m = absval(x);
    const F d = ee::sub(m, threshold);
    if (lt(d, kZero)) return kOne;
    const F c = ee::mul(d, gain);
    if (le(c, kOne)) return ee::sub(kOne, c);
    return kZero;
}

// An x that neither comparison catches is returned with its own bits, not rebuilt from a constant.
F clamp01(F x) {
    if (lt(x, kZero)) return kZero;
    if (gt(x, kOne)) return kOne;
    return x;
}

// Finds the driven wheel with the lowest slip ratio and cuts the throttle by how far that ratio
// lies below a target. At low speed the cut acts at once; above that it passes through a damped
// filter whose state, tcs_throttle and tcs_term, lasts from pass to pass.
void o_tcs(Car& car, AidExtra& x, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& l,
           const AidTables& t, const Aids& s) {
    // 1.
    x.tcs_state = zero(s.tcs_gain) ? 0 : 1;
    if (zero(s.tcs_gain)) {
        // Making the filter follow the throttle with no rate means it starts from the current
        // throttle when the aid next acts.
        x.tcs_throttle = car.throttle;
        x.tcs_term = kZero;
        return;
    }
    // 2.
    F lambda = kOne;
    if (t.tcs_mode == 0) lambda = o_lateral(car.lat_g, s.tcs_lat_a, s.tcs_lat_b);
    // 3.
    if (le(car.torque_wot, kZero)) return;
    // Clutch 0 resets the filter, while the exits for no torque and no throttle leave it as it
    // was. In all three cases tcs_state already reads 1.
    if (car.clutch == 0) {
        x.tcs_throttle = car.throttle;
        x.tcs_term = kZero;
        return;
    }
    if (le(car.throttle, kZero)) return;
    // 4.
    F w = kOne, g = kOne, e = kOne;
    const std::uint8_t kind = drive.d.layout;
    for (int i = 0; i < o_count(l); ++i) {
        bool is_driven;
        // Layouts 0, 5, 6 and 7 drive the wheels with a negative mark and layout 1 those with a
        // positive one; with other layouts all counted wheels are driven.
        if (kind == 0 || kind == 5 || kind == 6 || kind == 7) is_driven = o_mark(l, i) < 0;
        else if (kind == 1) is_driven = o_mark(l, i) > 0;
        else is_driven = true;
        if (!is_driven) continue;
        if (!gt(car.w[i].load, kZero)) continue;
        // The search starts at 1 and takes strictly lower ratios, so a tie keeps the earlier
        // wheel. If no wheel qualifies, w, g and e all stay 1.
        if (!lt(car.w[i].slip_ratio, w)) continue;
        // The gain and the target come from the same wheel as the ratio; all three change
        // together.
        g = car.w[i].slip_gain;
        const TireCopy& rec = o_indexed(tire, l, i, car.w[i].surface);
        e = rec.slip_drive;
        if (t.tcs_mode == 1) {
            const F r = o_rising(o_points(rec), rec.curve_c.x.data(), rec.curve_d.data(), tire.slip_curve_value[i]);
            // The curve can only raise the target above slip_drive. With a positive gain, a higher
            // target makes the cut begin at a milder slip.
            if (gt(r, e)) e = r;
        }
        w = car.w[i].slip_ratio;
    }
    // 5.
    if (t.tcs_mode == 0) e = ee::mul(lambda, e);
    F target = ee::mul(e, s.tcs_scale);
    if (car.control == 1 && car.driver_kind == 0) {
        // The factor table has five entries, so a level of 5 or more takes one instead. The
        // product by one is still carried out, because a zero-exponent operand need not keep its
        // bits through it.
        if (x.bvex_level >= 5) target = ee::mul(target, kOne);
        else target = ee::mul(target, t.tcs_class_factor[x.bvex_level]);
    }
    // 6.
    if (t.tcs_speed_ramp != 0) {
        const F lo_n = ee::from_int(t.tcs_ramp_low);
        const F lo = ee::mul(lo_n, F{0x4031C71Bu});
        // At or below the low speed the target is left alone. Just above it the multiplier starts
        // near 0 and climbs to 1 + boost. With low 3, high 6 and boost 20 the bounds are about
        // 8.33 and 16.67, and at 12.5 the multiplier is 1.2 * 0.5 = 0.6.
        if (gt(car.speed, lo)) {
            const F hi_n = ee::from_int(t.tcs_ramp_high);
            const F hi = ee::mul(hi_n, F{0x4031C71Bu});
            const F boost_n = ee::from_int(t.tcs_ramp_boost);
            const F boost = ee::mul(boost_n, F{0x3C23D70Au});
            F m = ee::add(kOne, boost);
            // Division happens only between the two bounds, which implies that hi is above lo,
            // even if the table bytes are equal or reversed.
            if (lt(car.speed, hi)) {
                const F num = ee::sub(car.speed, lo);
                const F den = ee::sub(hi, lo);
                const F q = ee::div(num, den);
                m = ee::mul(m, q);
            }
            target = ee::mul(target, m);
        }
    }
    // 7.
    const F diff = ee::sub(w, target);
    const F gain = ee::mul(s.tcs_gain, g);
    const F prod = ee::mul(diff, gain);
    // A slip of -0.2 against a target of -0.1 with a combined gain of 5 gives 1 - 0.5 = 0.5, so
    // half the throttle stays. Slip above the target would give more than 1 and is clamped to no
    // cut.
    const F o = clamp01(ee::add(kOne, prod));
    // 8.
    if (le(car.speed, F{0x41DE38E1u})) {
        if (lt(o, kOne)) x.tcs_state = 2;
        car.throttle = ee::mul(car.throttle, o);
        // When the table keeps the filter, its state is left over from earlier passes and is
        // picked up again above this speed; otherwise it follows the throttle.
        if (!t.tcs_filter_kept) {
            x.tcs_throttle = car.throttle;
            x.tcs_term = kZero;
        }
        return;
    }
    // 9.
    const F cut = ee::mul(car.throttle, o);
    // The filter aims at about 1.1 times the cut throttle. The spring is 500, the damping 50 and
    // the step a fixed value near 1/60, not car.dt. From 0.6 with no rate and an aim of 0.55, the
    // term becomes about -0.417 and the throttle about 0.593.
    const F a = ee::mul(cut, F{0x3F8CCCCCu});
    const F gap = ee::sub(a, x.tcs_throttle);
    const F spring = ee::mul(gap, F{0x43FA0000u});
    const F damp = ee::mul(x.tcs_term, F{0x42480000u});
    const F force = ee::sub(spring, damp);
    const F step = ee::mul(force, F{0x3C888888u});
    // The rate is updated first and the new rate then moves the value; swapping the two steps
    // would change the result.
    x.tcs_term = ee::add(x.tcs_term, step);
    const F move = ee::mul(x.tcs_term, F{0x3C888888u});
    x.tcs_throttle = ee::add(x.tcs_throttle, move);
    // A filter above the driver's throttle is pulled back and its rate dropped, with the state
    // left at 1. Below zero it closes the throttle. In between it replaces the throttle, and only
    // these last two cases report state 2.
    if (lt(car.throttle, x.tcs_throttle)) {
        x.tcs_throttle = car.throttle;
        x.tcs_term = kZero;
    } else if (lt(x.tcs_throttle, kZero)) {
        x.tcs_throttle = kZero;
        x.tcs_term = kZero;
        car.throttle = kZero;
        x.tcs_state = 2;
    } else if (lt(x.tcs_throttle, car.throttle)) {
        car.throttle = x.tcs_throttle;
        x.tcs_state = 2;
    }
}

// brake and slip are indexed by axle; the wheel arrays by side + 2 * axle, so entry 2 is side 0 of
// axle 1. o_ascc fills these shares and o_apply spends them.
struct Shares {
    F brake[2], slip[2], wheel_slip[4], wheel_brake[4], wheel_add[4];
};

// Parts 0 and 1 count on their own. Part 2 needs ascc_understeer_counts as well, and part 3 needs
// that and a zero ascc_e_quiet.
bool o_ascc_on(const Aids& s, const AidTables& t) {
    if (s.on[0] != 0) return true;
    if (s.on[1] != 0) return true;
    if (t.ascc_understeer_counts == 0) return false;
    if (s.on[2] != 0) return true;
    return t.ascc_e_quiet == 0 && s.on[3] != 0;
}

// Turns the two indicators into wheel shares. With the brake pedal pressed, parts d and e release
// brakes; with it up, parts a and c add brake. The brakes themselves do not change here, but the
// throttle may.
void o_ascc(Car& car, AidExtra& x, const Aids& s, Shares& b, bool stability, const AidTables& t) {
    b.slip[0] = ee::mul(b.slip[0], x.brake_slip_scale[0]);
    b.slip[1] = ee::mul(b.slip[1], x.brake_slip_scale[1]);
    // The slip scales above apply even when stability control is off for this pass, so this exit
    // must come after them.
    if (!stability) return;
    const F u = x.indicator_a;
    const F o = x.indicator_b;
    // The yaw direction names the two sides: a positive rate makes side 1 and other 0. Parts d and
    // c act on other, parts e and a on side.
    const int side = gt(car.yaw_rate, kZero) ? 1 : 0;
    const int other = 1 - side;
    bool bit0 = false, bit1 = false;
    if (!zero(car.brake_pedal)) {
        if (s.on[1] != 0) {
            // The indicator has to pass about 0.1 before anything is released. At 0.6 with a gain
            // of 1 the factor is 1 - 0.5 = 0.5, applied to both the slip target and the brake
            // share of the chosen wheels.
            const F over = ee::sub(o, F{0x3DCCCCCCu});
            const F cut = ee::mul(over, s.d_gain);
            F l = ee::sub(kOne, cut);
            if (lt(l, kZero)) l = kZero;
            if (lt(l, kOne)) {
                if (s.d_wheels[0] != 0) {
                    b.wheel_slip[other] = ee::mul(b.wheel_slip[other], l);
                    b.wheel_brake[other] = ee::mul(b.wheel_brake[other], l);
                }
                if (s.d_wheels[1] != 0) {
                    b.wheel_slip[other + 2] = ee::mul(b.wheel_slip[other + 2], l);
                    b.wheel_brake[other + 2] = ee::mul(b.wheel_brake[other + 2], l);
                }
                // Set once the factor drops below 1, even if neither wheel flag lets it reach a
                // wheel.
                bit0 = true;
            }
        }
        if (s.on[3] != 0) {
            const F under = ee::sub(u, F{0x3DCCCCCCu});
            const F cut = ee::mul(under, s.e_gain);
            F l = ee::sub(kOne, cut);
            if (lt(l, kZero)) l = kZero;
            if (lt(l, kOne)) {
                // The release below works regardless of this flag; the table bytes decide only
                // whether it counts as understeer action.
                if (t.ascc_understeer_counts != 0 && t.ascc_e_quiet == 0) bit1 = true;
                if (s.e_wheels[0] != 0) {
                    b.wheel_slip[side] = ee::mul(b.wheel_slip[side], l);
                    b.wheel_brake[side] = ee::mul(b.wheel_brake[side], l);
                }
                if (s.e_wheels[1] != 0) {
                    b.wheel_slip[side + 2] = ee::mul(b.wheel_slip[side + 2], l);
                    b.wheel_brake[side + 2] = ee::mul(b.wheel_brake[side + 2], l);
                }
            }
        }
    } else {
        if (s.on[0] != 0) {
            // Here the threshold comes from the settings. An indicator of 0.5 with threshold 0.2
            // and gain 0.5 adds 0.15 of brake to the flagged wheels on side.
            const F over = ee::sub(o, s.a_thr);
            const F e = ee::mul(over, s.a_gain);
            if (gt(e, kZero)) {
                if (s.a_wheels[0] != 0) b.wheel_add[side] = ee::add(b.wheel_add[side], e);
                if (s.a_wheels[1] != 0) b.wheel_add[side + 2] = ee::add(b.wheel_add[side + 2], e);
                bit0 = true;
            }
        }
        // Part c normally waits until the throttle pedal is released; the table byte lets it act
        // with the pedal down too.
        if (s.on[2] != 0 && (t.ascc_understeer_on_throttle != 0 || zero(car.throttle_pedal))) {
            const F under = ee::sub(u, s.c_thr);
            const F e = ee::mul(under, s.c_gain);
            if (gt(e, kZero)) {
                if (s.c_wheels[0] != 0) b.wheel_add[other] = ee::add(b.wheel_add[other], e);
                if (s.c_wheels[1] != 0) b.wheel_add[other + 2] = ee::add(b.wheel_add[other + 2], e);
                if (t.ascc_understeer_counts != 0) bit1 = true;
            }
        }
    }
    // Understeer action comes first because it alone can cut the throttle. If nothing acted and no
    // part counts as on, ascc_active keeps its earlier value, which is why o_aids clears it
    // beforehand.
    if (bit1) {
        // control is signed, so a negative value counts as neither 0 nor 3 and above, and gets no
        // throttle cut.
        const bool player = car.control == 0 || car.control >= 3;
        if (t.ascc_throttle_cut != 0 && player && car.driver_kind == 0) {
            // An indicator of 0.4 and a gain of 1.5 leave a factor of 1 - 0.6 = 0.4 on the
            // throttle, with zero as the floor.
            const F cut = ee::mul(u, t.ascc_throttle_gain);
            F f = ee::sub(kOne, cut);
            if (lt(f, kZero)) f = kZero;
            car.throttle = ee::mul(car.throttle, f);
        }
        x.ascc_active = 2;
    } else if (bit0) {
        x.ascc_active = 2;
    } else if (o_ascc_on(s, t)) {
        x.ascc_active = 1;
    }
}

// A wheel whose axle byte is 2 or more is left alone. One with a valid axle but a side byte of 2
// or more gets the axle shares only.
void o_apply(Car& car, const WheelLayout& l, const Shares& b, F* tgt) {
    for (int i = 0; i < o_count(l); ++i) {
        const std::uint8_t a = o_axle(l, i);
        if (a >= 2) continue;
        car.w[i].brake = ee::mul(car.w[i].brake, b.brake[a]);
        tgt[i] = ee::mul(tgt[i], b.slip[a]);
        const std::uint8_t s = o_side(l, i);
        if (s >= 2) continue;
        const int k = s + 2 * a;
        tgt[i] = ee::mul(tgt[i], b.wheel_slip[k]);
        const F scaled = ee::mul(car.w[i].brake, b.wheel_brake[k]);
        // The added brake comes after the scaling, so it also reaches a wheel with no brake of its
        // own. The cap at 1 below covers this sum; there is no floor.
        car.w[i].brake = ee::add(scaled, b.wheel_add[k]);
        if (gt(car.w[i].brake, kOne)) car.w[i].brake = kOne;
    }
}

// Sets a slip target for each wheel, gathers the shares from steering relief and o_ascc, applies
// them, and finally limits the brake by slip. The limiting has to come last because it works on
// the combined brake and target.
void o_brakes(Car& car, AidExtra& x, const TireExtra& tire, const WheelLayout& l, const AidTables& t,
              const AidRace& race, const Aids& s, bool stability) {
    // 1.
    Shares b;
    // Factors start at one and additions at zero, so a share that no rule touches changes nothing.
    for (auto& v : b.brake) v = kOne;
    for (auto& v : b.slip) v = kOne;
    for (auto& v : b.wheel_slip) v = kOne;
    for (auto& v : b.wheel_brake) v = kOne;
    for (auto& v : b.wheel_add) v = kZero;
    F tgt[4] = {kZero, kZero, kZero, kZero};
    // 2.
    if (o_count(l) > 0) {
        for (int i = 0; i < o_count(l); ++i)
            tgt[i] = kelv::sim::rules::tire_record(tire, l, i, car.w[i].surface).slip_brake;
        for (int i = 0; i < o_count(l); ++i) {
            // The byte is the percentage weight of the curve value for this end; zero switches the
            // blend off.
            const std::uint8_t p = o_end(l, i) == 0 ? t.brake_curve_front : t.brake_curve_rear;
            if (p == 0) continue;
            const TireCopy& rec = o_indexed(tire, l, i, car.w[i].surface);
            if (rec.x1d8 != 1) continue;
            const F c = o_falling(o_points(rec), rec.curve_c.x.data(), rec.curve_d.data(), tire.slip_curve_value[i]);
            // The curve may only lower the target. With a weight of 25, a curve value of 0.08 and
            // a target of 0.12, the result is 0.02 + 0.09 = 0.11.
            if (lt(c, tgt[i])) {
                const F pn = ee::from_int(p);
                const F d = ee::div(pn, F{0x42C80000u});
                const F near = ee::mul(d, c);
                const F rest = ee::sub(kOne, d);
                const F far = ee::mul(rest, tgt[i]);
                tgt[i] = ee::add(near, far);
            }
        }
    }
    // 3.
    if (race.steer_relief != 0 && t.steer_relief_angle != 0) {
        const F an = ee::from_int(t.steer_relief_angle);
        const F alpha = ee::mul(an, F{0x3C8EFA34u});
        const F steer = absval(car.steer_cmd);
        F r = kOne;
        // The relief grows with steering up to alpha and stays whole beyond it. An angle byte of
        // 20 gives alpha near 0.349, so a command of 0.1745 gives r = 0.5, and a percentage of 40
        // then leaves 0.8 of that axle's brake. A nonzero angle byte keeps alpha from being zero.
        if (lt(steer, alpha)) r = ee::div(steer, alpha);
        const std::uint8_t pct[2] = {t.steer_relief_front, t.steer_relief_rear};
        for (int a = 0; a < 2; ++a) {
            F m = kZero;
            if (pct[a] != 0) {
                const F pn = ee::from_int(pct[a]);
                const F share = ee::mul(pn, F{0x3C23D70Au});
                m = ee::mul(share, r);
            }
            const F keep = ee::sub(kOne, m);
            b.brake[a] = ee::mul(b.brake[a], keep);
        }
    }
    // 4.
    o_ascc(car, x, s, b, stability, t);
    // 5.
    if (x.car_category == 2) {
        for (int j = 0; j < 4; ++j) {
            // Magnitudes are compared, so a share of minus one also passes as neutral. Only
            // category 2 cars have these flags rewritten; others keep the old values.
            const bool neutral = ee::compare(absval(b.wheel_slip[j]), kOne) == 0 &&
                                 ee::compare(absval(b.wheel_brake[j]), kOne) == 0 && zero(b.wheel_add[j]);
            x.wheel_brake_flags[j] = neutral ? 0 : 1;
        }
    }
    // 6.
    o_apply(car, l, b, tgt);
    // 7.
    for (int i = 0; i < o_count(l); ++i) {
        auto& w = car.w[i];
        // A wheel without brake is skipped, or the small replacement value at the end would start
        // braking it.
        if (zero(w.brake)) continue;
        const int k = o_end(l, i);
        const F peak = ee::mul(w.peak_force, x.abs_peak_scale[k]);
        const F over = ee::sub(w.slip_ratio, tgt[i]);
        const F gain = ee::mul(x.abs_gain[k], w.slip_gain);
        const F cut = ee::mul(over, gain);
        const F keep = ee::sub(kOne, cut);
        // With a peak of 0.8, slip 0.15 over the target and a gain of 4, keep is 0.4 and q is
        // 0.32. Slip below the target makes keep larger than 1, but q stops at 1, so this step
        // cannot strengthen the brake.
        const F q = clamp01(ee::mul(peak, keep));
        const F bk = ee::mul(q, w.brake);
        // A brake that would vanish is set to about 0.001, so a wheel that was braked going in
        // still has some brake afterwards.
        w.brake = zero(bk) ? F{0x3A83126Eu} : bk;
    }
}

// Switched off, the value jumps to the target and the rate keeps its old contents. Switched on, it
// is a spring of 500 with damping 20, light enough to overshoot. From 0 toward 1 with dt = 1/60,
// the rate becomes about 8.33 and the value about 0.139.
void o_filter(bool on, F target, F& value, F& rate, F dt) {
    if (!on) {
        value = target;
        return;
    }
    const F gap = ee::sub(target, value);
    const F spring = ee::mul(gap, F{0x43FA0000u});
    const F damp = ee::mul(rate, F{0x41A00000u});
    const F force = ee::sub(spring, damp);
    const F step = ee::mul(force, dt);
    rate = ee::add(rate, step);
    const F move = ee::mul(rate, dt);
    value = ee::add(value, move);
}

// Computes an understeer and an oversteer target and feeds both to the filters. The targets stay
// zero when the speed is not positive, and the filters still run then, so filtered indicators
// settle back toward zero.
void o_indicators(Car& car, AidExtra& x, const TireExtra& tire, const WheelLayout& l, const AidTables& t) {
    F us = kZero, os = kZero;
    if (gt(car.speed, kZero)) {
        // 2.
        F m = kZero;
        for (int i = 0; i < o_count(l); ++i) {
            const F g = kelv::sim::rules::tire_record(tire, l, i, car.w[i].surface).grip;
            // The first grip is assigned and not added to zero, since an addition need not keep
            // the bits of a zero-exponent operand.
            m = i == 0 ? g : ee::add(m, g);
        }
        // 3.
        const F turn = ee::mul(car.steer_cmd, car.yaw_rate);
        // Understeer is considered only when steering and yaw do not have opposite signs.
        if (!lt(turn, kZero)) {
            const F sine = ee::sin(absval(car.steer_cmd));
            const F v = ee::mul(car.speed, sine);
            // q is the yaw rate that speed, steering angle and wheelbase call for; understeer is
            // the share of it that the car fails to reach.
            const F q = ee::div(v, car.p.wheelbase);
            const F ay = absval(car.a_y);
            const F share = ee::div(ay, m);
            if (gt(q, kZero) && gt(share, F{0x3E4CCCCCu})) {
                F r = car.yaw_rate;
                F j = car.yaw_accel;
                // For a negative steering command both yaw values are mirrored, so they can be
                // compared with q, which is built from the steering magnitude.
                if (lt(car.steer_cmd, kZero)) {
                    r = neg(r);
                    j = neg(j);
                }
                const F jr = ee::mul(j, r);
                if (gt(jr, kZero)) {
                    // A growing yaw rate gets half the acceleration in advance, which lowers the
                    // understeer. With q = 0.8, r = 0.5 and j = 0.2, the rate counts as 0.6 and
                    // the indicator is 0.25.
                    const F half = ee::mul(j, F{0x3F000000u});
                    r = ee::add(r, half);
                }
                if (lt(r, q)) {
                    const F ratio = ee::div(r, q);
                    us = ee::sub(kOne, ratio);
                }
            }
        }
        // 4.
        const F vv = ee::mul(car.speed, car.speed);
        const F ll = ee::mul(car.lat_speed, car.lat_speed);
        const F sum = ee::add(vv, ll);
        const F g = ee::sqrt(sum);
        if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
            if (gt(g, F{0x40DE38E1u})) {
                const F y = ee::mul(g, car.yaw_rate);
                const F ya = ee::mul(y, car.a_y);
                // This path reports oversteer only when speed times yaw rate and the lateral
                // acceleration have opposite signs and the first is at least as large. With -12, 9
                // and a grip sum of 4 the result is 2 * 3 / 4 = 1.5; there is no cap at 1 here.
                if (lt(ya, kZero)) {
                    const F d = ee::sub(absval(y), absval(car.a_y));
                    if (!lt(d, kZero)) {
                        const F dd = ee::add(d, d);
                        os = ee::div(dd, m);
                    }
                }
            }
        } else {
            if (x.indicators_on != 0 && t.understeer_scaled != 0) us = ee::mul(us, t.understeer_scale);
            if (gt(us, kOne)) us = kOne;
            F a = kZero;
            for (int i = 0; i < o_count(l); ++i) {
                if (!(o_mark(l, i) < 0)) continue;
                // Takes the largest negated slip angle among wheels with a negative mark. Starting
                // from zero means that positive slip angles do not count.
                const F s = neg(car.t[i].slip_angle);
                if (gt(s, a)) a = s;
            }
            // Blends the low and high table values by speed. The factor is about 0.018 per unit of
            // speed, so it reaches 1 near 55.6 and the high values hold from there.
            F f = ee::mul(g, F{0x3C9374BDu});
            if (gt(f, kOne)) f = kOne;
            F th0 = kZero, th1 = kZero;
            if (t.oversteer_angle_low != 0) th0 = ee::mul(ee::from_int(t.oversteer_angle_low), F{0x3C8EFA34u});
            if (t.oversteer_angle_high != 0) th1 = ee::mul(ee::from_int(t.oversteer_angle_high), F{0x3C8EFA34u});
            const F span = ee::sub(th1, th0);
            const F part = ee::mul(f, span);
            const F theta = ee::add(part, th0);
            if (!lt(a, theta)) {
                const F k0 = ee::mul(ee::from_int(t.oversteer_gain_low), F{0x3DCCCCCCu});
                const F k1 = ee::mul(ee::from_int(t.oversteer_gain_high), F{0x3DCCCCCCu});
                const F kspan = ee::sub(k1, k0);
                const F kpart = ee::mul(f, kspan);
                const F k = ee::add(kpart, k0);
                const F over = ee::sub(a, theta);
                const F num = ee::mul(k, over);
                // Scales the excess angle by the room left up to about 1.5708. With theta 0.1, an
                // angle of 0.3 and k = 2, the indicator is 0.4 / 1.4708, about 0.27. The scale
                // comes before the cap, so the result does not exceed 1.
                const F den = ee::sub(F{0x3FC90FD9u}, theta);
                os = ee::div(num, den);
                if (x.indicators_on != 0 && t.oversteer_scaled != 0) os = ee::mul(os, t.oversteer_scale);
                if (gt(os, kOne)) os = kOne;
            }
        }
    }
    // 5.
    o_filter(t.understeer_filtered != 0, us, x.indicator_a, x.indicator_a_rate, car.dt);
    o_filter(t.oversteer_filtered != 0, os, x.indicator_b, x.indicator_b_rate, car.dt);
}

// Finds the throttle that holds speed v: the share of torque that balances hold_term and friction,
// less a correction for speed above v. With friction 50, full torque 250, gear value 10 and
// hold_term 1000, q is 1500 / 3000 = 0.5, and a correction of 0.25 leaves 0.25.
F o_hold(const Car& car, const AidExtra& x, const DriveExtra& drive, F v) {
    const F t = ee::add(v, F{0x3E0E38E3u});
    const F w = ee::add(car.torque_wot, car.torque_friction);
    if (le(w, kZero)) return kOne;
    F s = car.speed;
    // In gear 0 the speed is negated, so moving backwards counts as positive speed against the
    // limit.
    if (car.gear == 0) s = neg(s);
    const F gap = ee::sub(s, t);
    const F p = ee::div(gap, F{0x3FB1C71Bu});
    F r = kZero;
    // A gear of 10 or more reads no table entry and leaves r at zero, so the divisor is zero too.
    // The clamps below bound whatever the divider returns.
    if (car.gear < 10) r = drive.d.gear_speed[car.gear];
    const F fr = ee::mul(car.torque_friction, r);
    const F num = ee::add(x.hold_term, fr);
    const F den = ee::mul(w, r);
    const F q = ee::div(num, den);
    const F h = ee::sub(q, p);
    if (gt(h, kOne)) return kOne;
    if (lt(h, kZero)) return kZero;
    return h;
}

// Returns 0 when the pace rule does not apply, 1 while it holds and 2 once it has run out; the
// caller acts on 1 only. A pace of 90 gives 270 * 0.2778, about 75, so it holds while more than 75
// is left before pace_until.
int o_pace(const Car& car, const AidRace& race, std::uint32_t& speed) {
    if (!(car.laps <= 0) || car.driver_kind != 1 || race.pace_speed == 0) return 0;
    speed = race.pace_speed;
    const F n = ee::from_int(3 * race.pace_speed);
    const F g = ee::mul(n, F{0x3E8E38E3u});
    const F left = ee::sub(race.pace_until, car.f3e4);
    if (lt(g, left)) return 1;
    speed = 0;
    return 2;
}

// Indicators come first because the stability control reads them. Traction control and brakes
// follow, then the speed limit and the corner floor, which work on the throttle those have already
// cut. A control value that is negative or above 2 skips both aid calls.
void o_aids(Car& car, AidExtra& x, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& l,
            const AidTables& t, const AidRace& race, const Aids* driver) {
    // 1.
    o_indicators(car, x, tire, l, t);
    // 2.
    x.ascc_active = 0;
    x.tcs_state = 0;
    // Without driver settings an all-zero block is used. Its zero traction gain makes o_tcs simply
    // follow the throttle, and none of its stability parts is on.
    const Aids none{};
    const Aids& d = driver ? *driver : none;
    // 3.
    if (car.control == 1 || car.control == 2) {
        o_tcs(car, x, tire, drive, l, t, d);
        o_brakes(car, x, tire, l, t, race, d, car.clutch != 2);
        // For control 1 and 2 the aids act on the car, but their status is cleared afterwards and
        // so reads as off.
        x.ascc_active = 0;
        x.tcs_state = 0;
    } else if (car.control == 0 && car.driver_kind != 0 && car.hold == 0) {
        o_tcs(car, x, tire, drive, l, t, d);
        o_brakes(car, x, tire, l, t, race, d, car.clutch != 2);
        // The driver's settings did the work, yet the status is rebuilt from the car's own
        // settings and says only on or off, not acting.
        x.tcs_state = zero(x.aids.tcs_gain) ? 0 : 1;
        x.ascc_active = o_ascc_on(x.aids, t) ? 1 : 0;
    } else if (car.control == 0) {
        const Aids own = x.aids;
        // Here a handbrake of about 0.1 or more turns stability control off; the two branches
        // above look at the clutch instead.
        const bool stability = lt(absval(car.handbrake), F{0x3DCCCCCCu});
        o_tcs(car, x, tire, drive, l, t, own);
        o_brakes(car, x, tire, l, t, race, own, stability);
    }
    // 4.
    std::uint32_t lim = car.control == 2 ? race.speed_limit[1] : race.speed_limit[0];
    // The count is read before it is lowered, so the step that takes it from 1 to 0 still has the
    // penalty limit. A zero count is not lowered, which would wrap it to 65535.
    const std::uint16_t ticks = x.penalty_steps;
    if (x.penalty_steps != 0) x.penalty_steps = static_cast<std::uint16_t>(x.penalty_steps - 1);
    if (ticks != 0 && (lim == 0 || lim > race.penalty_limit)) lim = race.penalty_limit;
    if (gt(x.capacity_copy, kZero) && le(x.amount_copy, kZero) && (lim == 0 || lim > race.empty_limit))
        lim = race.empty_limit;
    // Zero means no limit, and the rules above replace a limit only with a lower one. This mode
    // and the pace below override it outright, and the pace has the last word.
    if (x.aid_mode != 0) lim = 10;
    std::uint32_t pace = 0;
    if (o_pace(car, race, pace) == 1) lim = pace;
    // 5.
    if (lim != 0) {
        const F ln = ee::from_int(static_cast<std::int32_t>(lim));
        const F target = ee::mul(ln, F{0x3E8E38E3u});
        const F h = o_hold(car, x, drive, target);
        // A limit can only lower the throttle. A limit of 90 becomes a target speed of about 25.
        if (lt(h, car.throttle)) car.throttle = h;
    }
    // 6.
    if ((x.aid_flags & 2) != 0 && (car.control == 0 || car.control == 3) && car.driver_kind == 0) {
        const F gg = ee::mul(car.lat_g, car.lat_g);
        const F g15 = ee::mul(gg, F{0x3FC00000u});
        // The floor fades in with lateral load: at 0.5 it is 1.5 * 0.25 - 0.15 = 0.225 of the
        // holding throttle, and below about 0.316 it is zero. It runs after the speed limit and
        // can raise the throttle again.
        const F c = clamp01(ee::sub(g15, F{0x3E199999u}));
        const F hold = o_hold(car, x, drive, car.speed);
        const F h = ee::mul(hold, c);
        // The comparison uses the pedal, not the throttle, so the floor also replaces a throttle
        // that the aids had cut while the pedal was below h.
        if (lt(car.throttle_pedal, h)) car.throttle = h;
    }
    // 7.
    car.understeer = x.indicator_a;
    // The car receives its copies at the end, once the branches above have settled the indicators
    // and the status.
    car.oversteer = x.indicator_b;
    car.ascc_status = x.ascc_active;
    car.tcs_status = x.tcs_state;
}

// --- Random states ---

struct Gen {
    std::mt19937 r;
    explicit Gen(unsigned seed) : r(seed) {}
    std::uint32_t u() { return static_cast<std::uint32_t>(r()); }
    int pick(int n) { return static_cast<int>(u() % static_cast<std::uint32_t>(n)); }
    F real(float lo, float hi) { return ee::from_host(std::uniform_real_distribution<float>(lo, hi)(r)); }
    // About one draw in ten is a listed edge, one in ten is raw bits, and the rest lie within the
    // span. The edges include thresholds used by the rules, such as 0x41DE38E1 and the value just
    // above it, so equality and its neighbour are both tried.
    F any(float span) {
        static constexpr std::uint32_t kEdges[] = {
            0u,          0x80000000u, 0x00000123u, 0x80654321u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x7F800000u,
            0xFF812345u, 0x3F800000u, 0xBF800000u, 0x41DE38E1u, 0x41DE38E2u, 0x40DE38E1u, 0x3DCCCCCCu,
            0x3E4CCCCCu, 0x3A83126Eu, 0x3FC90FD9u, 0x3E0E38E3u};
        const int k = pick(10);
        if (k == 0) return F{kEdges[pick(static_cast<int>(std::size(kEdges)))]};
        if (k == 1) return F{u()};
        return real(-span, span);
    }
    // A quarter of the draws use the whole byte range and the others stay below small, which
    // reaches both valid codes and out-of-range ones.
    std::uint8_t byte(int small) { return static_cast<std::uint8_t>(pick(4) == 0 ? u() : pick(small)); }
};

// Fills all storage with random bytes first, padding included, then gives most states plausible
// fields. One state in six keeps the random bytes, apart from the pointer and the bool.
void random_state(Gen& g, Record& rec, AidTables& t, AidRace& race, Aids& driver) {
    auto* bytes = reinterpret_cast<unsigned char*>(&rec);
    for (std::size_t i = 0; i < sizeof rec; ++i) bytes[i] = static_cast<unsigned char>(g.u());
    // Random bytes would leave a wild pointer here.
    rec.extra.drive.hybrid_car = nullptr;
    auto* tb = reinterpret_cast<unsigned char*>(&t);
    for (std::size_t i = 0; i < sizeof t; ++i) tb[i] = static_cast<unsigned char>(g.u());
    // A random byte is not a valid bool, so the field is assigned a proper one.
    t.tcs_filter_kept = g.pick(2) == 0;
    auto* rb = reinterpret_cast<unsigned char*>(&race);
    for (std::size_t i = 0; i < sizeof race; ++i) rb[i] = static_cast<unsigned char>(g.u());
    auto* db = reinterpret_cast<unsigned char*>(&driver);
    for (std::size_t i = 0; i < sizeof driver; ++i) db[i] = static_cast<unsigned char>(g.u());
    if (g.pick(6) == 0) return; // all bytes random

    auto& layout = rec.layout;
    if (g.pick(4) != 0) {
        layout = kelv::sim::rules::default_wheel_layout();
        for (int i = 0; i < 4; ++i) {
            // The usual layout puts wheels 0 and 1 on axle 0 with positive marks and wheels 2 and
            // 3 on axle 1 with negative ones; one byte in six is random instead.
            layout.bytes[19 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : i / 2);
            layout.bytes[27 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : i % 2);
            layout.bytes[43 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : i < 2 ? 1 : 0xFF);
        }
        if (g.pick(6) == 0) layout.bytes[1] = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.u() : g.pick(5));
    }
    Car& c = rec.car;
    auto& x = rec.extra;
    c.dt = g.pick(8) == 0 ? g.any(1.0f) : F{0x3C888888u};
    c.speed = g.pick(4) == 0 ? g.any(1.0f) : g.any(60.0f);
    c.lat_speed = g.any(10.0f);
    c.steer_cmd = g.any(0.6f);
    c.yaw_rate = g.any(2.0f);
    c.yaw_accel = g.any(5.0f);
    c.lat_g = g.any(1.5f);
    c.a_y = g.any(15.0f);
    c.p.wheelbase = g.pick(10) == 0 ? g.any(3.0f) : g.real(2.2f, 2.9f);
    c.control = static_cast<std::int8_t>(g.pick(4) == 0 ? g.u() : g.pick(5));
    c.driver_kind = g.byte(3);
    c.hold = static_cast<std::uint16_t>(g.pick(3) == 0 ? g.u() : 0);
    c.clutch = g.byte(4);
    c.gear = g.byte(8);
    c.handbrake = g.pick(2) == 0 ? F{0u} : g.any(1.0f);
    c.brake_pedal = g.pick(2) == 0 ? F{0u} : g.any(1.0f);
    c.throttle_pedal = g.pick(2) == 0 ? F{0u} : g.any(1.0f);
    c.throttle = g.pick(5) == 0 ? g.any(1.0f) : g.real(0.0f, 1.0f);
    c.torque_wot = g.pick(5) == 0 ? g.any(400.0f) : g.real(0.0f, 400.0f);
    c.torque_friction = g.any(100.0f);
    c.laps = static_cast<std::int16_t>(g.pick(3) == 0 ? g.u() : g.pick(3) - 1);
    c.f3e4 = g.any(500.0f);
    for (int i = 0; i < 4; ++i) {
        auto& w = c.w[i];
        w.surface = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : g.pick(24));
        w.load = g.pick(6) == 0 ? g.any(4000.0f) : g.real(0.0f, 6000.0f);
        w.slip_gain = g.any(1.5f);
        w.slip_ratio = g.pick(4) == 0 ? g.any(2.0f) : g.real(-1.0f, 1.0f);
        w.peak_force = g.pick(6) == 0 ? F{0u} : g.any(2.0f);
        w.brake = g.pick(3) == 0 ? F{0u} : g.any(1.0f);
        c.t[i].slip_angle = g.any(1.0f);
        x.tire.slip_curve_value[i] = g.any(1.5f);
    }
    for (auto& tr : x.tire.tire) {
        tr.grip = g.pick(8) == 0 ? g.any(2.0f) : g.real(0.8f, 1.2f);
        tr.slip_drive = g.any(0.3f);
        tr.slip_brake = g.any(0.3f);
        tr.x1d8 = g.byte(3);
        // Counts run from 0 to 13 here, one beyond the arrays, so the cap at 12 is exercised.
        tr.curve_c.n = static_cast<std::int16_t>(g.pick(4) == 0 ? g.u() : g.pick(14));
        // Half the records get a curve suited to o_rising, with values from -1 up to -0.45 and
        // keys from 0.1 up. The others suit o_falling, with values from 1 down to 0.12 and falling
        // keys.
        const bool up = g.pick(2) == 0;
        for (int k = 0; k < 12; ++k) {
            const float kf = static_cast<float>(k);
            tr.curve_c.x[k] = g.pick(10) == 0 ? g.any(1.0f) : ee::from_host(up ? -1.0f + kf * 0.05f : 1.0f - kf * 0.08f);
            tr.curve_d[k] = g.pick(10) == 0 ? g.any(2.0f) : ee::from_host(up ? 0.1f + kf * 0.12f : 1.4f - kf * 0.11f);
        }
    }
    for (auto& row : x.tire.tire_index)
        for (auto& n : row) n = static_cast<std::uint8_t>(g.pick(5) == 0 ? g.u() : g.pick(6));
    x.drive.d.layout = g.byte(11);
    for (auto& r : x.drive.d.gear_speed) r = g.pick(8) == 0 ? g.any(50.0f) : g.real(0.0f, 20.0f);

    auto& a = x.aid;
    a.abs_gain = {g.any(10.0f), g.any(10.0f)};
    a.brake_slip_scale = {g.any(1.5f), g.any(1.5f)};
    a.abs_peak_scale = {g.any(1.0f), g.any(1.0f)};
    a.car_category = g.byte(4);
    a.indicator_a = g.any(1.0f);
    a.indicator_b = g.any(1.0f);
    a.indicator_a_rate = g.any(10.0f);
    a.indicator_b_rate = g.any(10.0f);
    a.hold_term = g.any(300.0f);
    a.capacity_copy = g.any(60.0f);
    a.amount_copy = g.pick(3) == 0 ? F{0u} : g.any(60.0f);
    a.tcs_throttle = g.any(1.0f);
    a.tcs_term = g.any(5.0f);
    // Small counts make both zero and the final step of a penalty common.
    a.penalty_steps = static_cast<std::uint16_t>(g.pick(3) == 0 ? g.u() : g.pick(3));
    a.aid_mode = g.pick(5) == 0 ? g.byte(2) : 0;
    a.aid_flags = g.byte(4);
    a.indicators_on = g.byte(2);
    // Levels up to 6 cover the five table entries and the case beyond them.
    a.bvex_level = g.byte(7);
    const auto aid_settings = [&](Aids& s) {
        s.a_gain = g.any(2.0f), s.a_thr = g.any(0.5f), s.d_gain = g.any(2.0f);
        s.c_gain = g.any(2.0f), s.c_thr = g.any(0.5f), s.e_gain = g.any(2.0f);
        s.tcs_gain = g.pick(4) == 0 ? F{0u} : g.any(5.0f);
        s.tcs_lat_a = g.any(3.0f), s.tcs_lat_b = g.any(1.0f), s.tcs_scale = g.any(2.0f);
        for (auto* w : {&s.a_wheels, &s.c_wheels, &s.d_wheels, &s.e_wheels})
            for (auto& v : *w) v = g.byte(2);
        for (auto& v : s.on) v = g.byte(2);
    };
    // The two settings blocks are drawn separately, so using one in place of the other shows up.
    aid_settings(a.aids);
    aid_settings(driver);

    t.tcs_mode = g.byte(3);
    t.tcs_speed_ramp = g.byte(2);
    t.tcs_ramp_low = g.byte(12);
    // The high byte is normally the low one plus 0 to 5, so empty ramps occur as well as short
    // ones.
    t.tcs_ramp_high = static_cast<std::uint8_t>(t.tcs_ramp_low + g.pick(6));
    t.tcs_ramp_boost = g.byte(60);
    t.ascc_throttle_gain = g.any(2.0f);
    t.understeer_scale = g.any(2.0f);
    t.oversteer_scale = g.any(2.0f);
    for (auto& f : t.tcs_class_factor) f = g.any(1.5f);
    for (auto* b : {&t.understeer_scaled, &t.oversteer_scaled, &t.understeer_filtered, &t.oversteer_filtered,
                    &t.ascc_throttle_cut, &t.ascc_understeer_counts, &t.ascc_understeer_on_throttle, &t.ascc_e_quiet})
        *b = g.byte(2);
    for (auto* b : {&t.brake_curve_front, &t.brake_curve_rear, &t.steer_relief_front, &t.steer_relief_rear})
        *b = g.pick(3) == 0 ? 0 : g.byte(100);
    t.steer_relief_angle = g.pick(3) == 0 ? 0 : g.byte(40);
    t.oversteer_angle_low = g.byte(10);
    t.oversteer_angle_high = g.byte(10);
    t.oversteer_gain_low = g.byte(30);
    t.oversteer_gain_high = g.byte(30);
    race.steer_relief = g.byte(2);
    race.speed_limit = {g.pick(2) == 0 ? std::uint8_t{0} : g.byte(200), g.pick(2) == 0 ? std::uint8_t{0} : g.byte(200)};
    race.penalty_limit = g.byte(120);
    race.empty_limit = g.byte(60);
    race.pace_speed = g.pick(3) == 0 ? 0 : g.byte(120);
    race.pace_until = g.any(800.0f);
}

// Compares the whole record, padding included, so a stray write outside the expected fields is
// caught too. The search below needs no bound because the records are known to differ.
bool expect_same(const Record& a, const Record& b, const char* step, int state) {
    if (std::memcmp(&a, &b, sizeof a) == 0) return true;
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    std::size_t at = 0;
    while (pa[at] == pb[at]) ++at;
    ADD_FAILURE() << step << " differs on state " << state << " at record byte " << at;
    return false;
}

TEST(AidsOracle, AidPassAgreesBitForBitOnRandomStates) {
    // The fixed seed repeats the same states from run to run with a given standard library; the
    // standard does not fix the output of the real distribution, so another library may draw other
    // values.
    Gen g(0xa1d5);
    auto lib = std::make_unique<Record>();
    auto ref = std::make_unique<Record>();
    int failures = 0, cut = 0, braked = 0, computer = 0;
    for (int state = 0; state < 10000 && failures < 5; ++state) {
        AidTables t;
        AidRace race;
        Aids driver;
        random_state(g, *lib, t, race, driver);
        // Copies the bytes so that padding matches as well; otherwise the byte comparison could
        // fail on bytes that neither side wrote.
        std::memcpy(ref.get(), lib.get(), sizeof(Record));
        // A third of the passes have no driver settings, which reaches the all-zero block in
        // o_aids.
        const Aids* d = g.pick(3) == 0 ? nullptr : &driver;
        const WheelLayout layout = lib->layout;
        const F throttle = lib->car.throttle;
        kelv::sim::rules::aids(lib->car, lib->extra.aid, lib->extra.tire, lib->extra.drive, layout, t, race, d);
        o_aids(ref->car, ref->extra.aid, ref->extra.tire, ref->extra.drive, layout, t, race, d);
        bool same = expect_same(*lib, *ref, "aids", state);
        cut += lib->car.throttle.bits != throttle.bits ? 1 : 0;
        braked += lib->extra.aid.ascc_active == 2 ? 1 : 0;
        computer += lib->car.control == 1 || lib->car.control == 2 ? 1 : 0;

        // The parts alone, on a fresh state.
        random_state(g, *lib, t, race, driver);
        std::memcpy(ref.get(), lib.get(), sizeof(Record));
        const Aids& s = g.pick(2) == 0 ? driver : lib->extra.aid.aids;
        kelv::sim::rules::tcs(lib->car, lib->extra.aid, lib->extra.tire, lib->extra.drive, layout, t, s);
        o_tcs(ref->car, ref->extra.aid, ref->extra.tire, ref->extra.drive, layout, t, s);
        same = expect_same(*lib, *ref, "tcs", state) && same;
        const bool stability = g.pick(4) != 0;
        // Runs on the record as traction control left it, so a difference from that step can show
        // again here. Both are reported, but the state counts as one failure.
        kelv::sim::rules::brakes(lib->car, lib->extra.aid, lib->extra.tire, layout, t, race, s, stability);
        o_brakes(ref->car, ref->extra.aid, ref->extra.tire, layout, t, race, s, stability);
        same = expect_same(*lib, *ref, "brakes", state) && same;
        braked += lib->extra.aid.ascc_active == 2 ? 1 : 0;
        const F v = g.any(60.0f);
        // Neither version changes the record, so only the returned bits are compared.
        if (kelv::sim::rules::hold_throttle(lib->car, lib->extra.aid, lib->extra.drive, v).bits !=
            o_hold(ref->car, ref->extra.aid, ref->extra.drive, v).bits) {
            ADD_FAILURE() << "hold_throttle differs on state " << state;
            same = false;
        }
        if (!same) ++failures;
    }
    // The states reach the aids' acting branches, not only their early exits.
    EXPECT_GT(cut, 1000);
    // These counts guard the generator: if a change made most states leave early, agreement would
    // prove little.
    EXPECT_GT(braked, 1000);
    EXPECT_GT(computer, 1000);
}

TEST(AidsOracle, SlipCurvesAgreeOnRandomCurves) {
    Gen g(0x511c);
    for (int k = 0; k < 20000; ++k) {
        F values[12], keys[12];
        const bool up = g.pick(2) == 0;
        for (int i = 0; i < 12; ++i) {
            const float f = static_cast<float>(i);
            keys[i] = g.pick(8) == 0 ? g.any(2.0f) : ee::from_host(up ? f * 0.1f : 1.2f - f * 0.1f);
            values[i] = g.pick(8) == 0 ? g.any(1.0f) : ee::from_host(up ? -0.9f + f * 0.05f : 0.9f - f * 0.05f);
        }
        const auto n = static_cast<std::int16_t>(g.pick(5) == 0 ? static_cast<int>(g.u() % 40) - 20 : g.pick(13));
        // The arrays hold 12 entries and the curve functions do not cap the count themselves;
        // o_points does that for the aid pass. Negative and zero counts are kept.
        if (n > 12) continue;
        const F x = g.any(1.5f);
        // Both functions see each curve, whichever way it runs, so keys in the wrong order and
        // values of the wrong sign are compared as well.
        ASSERT_EQ(kelv::sim::rules::rising_slip(n, values, keys, x).bits, o_rising(n, values, keys, x).bits) << k;
        ASSERT_EQ(kelv::sim::rules::falling_slip(n, values, keys, x).bits, o_falling(n, values, keys, x).bits) << k;
    }
}

} // namespace
