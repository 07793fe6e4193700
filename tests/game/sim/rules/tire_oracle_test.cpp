// The tyre model and the angle operations against a plain transcription of their formulas:
// one torv::ee call a line, operands in the written order, nothing taken from the library
// under test (its own lookup, wrap and record choice included). Both run on the same random
// records, zero-exponent and exponent-255 operands among them, and must agree bit for bit on
// every byte of the record after every operation.

#include "engine/base/ee_math.h"
#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/tire.h"

#include "tests/support/ee_plain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

using kelv::sim::Record;
using kelv::sim::rules::RoadTables;
using kelv::sim::rules::SlipBytes;
using kelv::sim::rules::SlipForceGlobals;
using kelv::sim::rules::TireCopy;
using kelv::sim::rules::TireExtra;
using kelv::sim::rules::WheelLayout;
using torv::ee::F;
using torv::sim::Program;
using torv::sim::exact::Car;

namespace ee = torv::ee;

// --- The transcription ---

using kelv::test::plain::lt;
using kelv::test::plain::le;
using kelv::test::plain::gt;
using kelv::test::plain::ge;
using kelv::test::plain::eq;
using kelv::test::plain::zero;
// Strict test: a zero operand is not negative, so callers send zero down their non-negative path.
bool is_neg(F a) { return lt(a, F{0u}); }
using kelv::test::plain::neg;
using kelv::test::plain::absval;

// Piecewise-linear table read, held flat at both ends; a count below 1 gives zero without touching
// the arrays. With x = {0, 10}, y = {1, 3} and v = 5 the steps give 5, 2, 10, 10 and 1, so the
// result is 1 + 1 = 2.
F o_lookup(int n, const F* x, const F* y, F v) {
    if (n < 1) return F{0u};
    if (le(v, x[0])) return y[0];
    if (ge(v, x[n - 1])) return y[n - 1];
    // Starts at 1 because x[0] is already ruled out. The end test above has excluded v >= x[n -
    // 1], so the scan stops at k = n - 1 at the latest, even when random knots are out of order.
    int k = 1;
    while (!lt(v, x[k])) ++k;
    const F t1 = ee::sub(v, x[k - 1]);
    const F t2 = ee::sub(y[k], y[k - 1]);
    // The product comes before the division. Dividing first would round differently and break the
    // bit-for-bit match.
    const F t3 = ee::mul(t1, t2);
    const F t4 = ee::sub(x[k], x[k - 1]);
    const F t5 = ee::div(t3, t4);
    return ee::add(y[k - 1], t5);
}

// Bounds a table count from above so the lookup stays inside its arrays. Negative counts pass
// through unchanged and o_lookup turns them into a zero result.
int capped(int n, int cap) { return n < cap ? n : cap; }

// Plus and minus a half turn, plus and minus a full turn, then plus and minus one and a half
// turns, in radians. The negative entries let a subtraction be written as an addition.
struct Turns {
    F t[6];
};
// Programs numbered below 6 use constants one bit step higher than the rest. That last bit decides
// which side of a boundary an angle falls on, so the two sets must not be merged.
Turns o_turns(int p) {
    if (p < 6) return {{F{0x40490FDBu}, F{0xC0490FDBu}, F{0x40C90FDBu}, F{0xC0C90FDBu}, F{0x4116CBE4u}, F{0xC116CBE4u}}};
    return {{F{0x40490FDAu}, F{0xC0490FDAu}, F{0x40C90FDAu}, F{0xC0C90FDAu}, F{0x4116CBE3u}, F{0xC116CBE3u}}};
}

// Removes all whole turns in one step: counts them as (|x| + half) / full, cut to an integer, then
// moves x toward zero by that many. For x = 10 the quotient is about 2.09, so n = 2 and the result
// is 10 - 12.566 = -2.566.
F o_turn_wrap(F x, const Turns& T) {
    const F m = zero(x) ? F{0u} : absval(x);
    const F s = ee::add(m, T.t[0]);
    const F q = ee::div(s, T.t[2]);
    const std::int32_t i = ee::to_int(q);
    const F n = ee::from_int(i);
    if (is_neg(x)) {
        const F k = ee::mul(n, T.t[2]);
        return ee::add(x, k);
    }
    const F k = ee::mul(n, T.t[3]);
    return ee::add(x, k);
}

// Brings an angle to within about half a turn of zero, by one of two methods chosen by program
// number. The methods round differently for large angles, so they are not interchangeable.
F o_wrap(F x, int p) {
    if (p == 2) {
        // The negative limit is one bit step further out than the positive one below: minus
        // 0x40490FDB stays as it is, while plus 0x40490FDB is taken down a turn.
        while (is_neg(x) && ge(absval(x), F{0x40490FDCu})) {
            const F y = ee::add(x, F{0x40C90FDBu});
            // For a huge x, one turn is smaller than half the spacing of representable values and
            // the sum equals x. Without this exit the loop would never end.
            if (y.bits == x.bits) return x;
            x = y;
        }
        while (ge(x, F{0x40490FDBu})) {
            const F y = ee::sub(x, F{0x40C90FDBu});
            if (y.bits == x.bits) return x;
            x = y;
        }
        return x;
    }
    const Turns T = o_turns(p);
    if (lt(x, T.t[1])) {
        // Beyond one and a half turns the turn count is computed; nearer in, a single added turn
        // is enough. The two paths can round differently, so the cut-off itself is part of the
        // result.
        if (lt(x, T.t[5])) return o_turn_wrap(x, T);
        return ee::add(x, T.t[2]);
    }
    if (ge(x, T.t[0])) {
        // Exactly one and a half turns still takes the single step, since the test is strict. An
        // ordinary case is x = 4, which becomes 4 - 6.283 = -2.283.
        if (gt(x, T.t[4])) return o_turn_wrap(x, T);
        return ee::add(x, T.t[3]);
    }
    return x;
}

// Shortest signed difference a - b. Both inputs are wrapped first, so the raw difference is less
// than about one turn out and one correction is enough: a = 3, b = -3 gives 6, then 6 - 6.283 =
// -0.283.
F o_diff(F a, F b, int p) {
    const Turns T = o_turns(p);
    const F wa = o_wrap(a, p);
    const F wb = o_wrap(b, p);
    const F r = ee::sub(wa, wb);
    if (ge(r, T.t[0])) return ee::add(r, T.t[3]);
    if (lt(r, T.t[1])) return ee::add(r, T.t[2]);
    return r;
}

F o_blend(F a, F A, F b, F B) {
    F f = o_wrap(A, 7);
    F l = o_wrap(B, 7);
    const F d = ee::sub(f, l);
    // Both tests use the d computed before either angle is moved, so at most one angle gains a
    // turn. The two limits differ by one bit step and must be kept apart.
    if (gt(d, F{0u}) && gt(d, F{0x40490FD9u})) l = ee::add(l, F{0x40C90FDAu});
    if (is_neg(d) && gt(absval(d), F{0x40490FDAu})) f = ee::add(f, F{0x40C90FDAu});
    const F p1 = ee::mul(a, f);
    const F p2 = ee::mul(b, l);
    const F s = ee::add(p1, p2);
    return o_wrap(s, 7);
}

// Layout fields by their packed places.
int o_count(const WheelLayout& l) { return l.bytes[1] < 4 ? l.bytes[1] : 4; }
// Wheels past the count fall back to axle 0, and the mask keeps the result at 0 or 1 so it can
// index the two-entry axle arrays even when the layout bytes are random.
int o_axle(const WheelLayout& l, int i) { return i < o_count(l) ? l.bytes[19 + i] & 1 : 0; }
int o_side(const WheelLayout& l, int i) { return l.bytes[27 + i]; }
// The byte is read as signed: 0xFF becomes -1 and fails the "greater than zero" test in
// o_slip_force.
int o_mark(const WheelLayout& l, int i) { return static_cast<std::int8_t>(l.bytes[43 + i]); }
int o_camber_mode(const WheelLayout& l, int i) { return l.bytes[51 + i]; }

// Picks the tyre record from the wheel's axle and surface. Both remainders keep arbitrary bytes
// inside the arrays: surface 200 reads column 8, and a stored index of 13 selects record 1.
const TireCopy& o_record(const TireExtra& e, const WheelLayout& l, int i, std::uint8_t surface) {
    const int n = e.tire_index[o_axle(l, i)][surface % 24];
    return e.tire[n % 6];
}

// Multiplies the load by one grip factor after another. The factor order is fixed because each
// product rounds, and a regrouped product could differ in its last bit.
void o_peak_force(Car& car, TireExtra& x, const WheelLayout& l, bool wear, const std::array<F, 3>* grip) {
    const F r = ee::sub(car.roll, car.ground_roll);
    for (int i = 0; i < o_count(l); ++i) {
        auto& w = car.w[i];
        const int a = o_axle(l, i);
        const TireCopy& R = o_record(x, l, i, w.surface);
        x.combine_mode[i] = R.x1da;
        const F q = ee::div(w.load, x.width[a]);
        const F f1 = o_lookup(capped(R.load_curve.n, 4), R.load_curve.x.data(), R.load_curve.y.data(), q);
        F p = ee::mul(w.load, f1);
        if (wear) p = ee::mul(p, w.wear_grip);
        p = ee::mul(p, x.axle_grip[a]);
        // The camber input stays zero when layout byte 0 is 1. Otherwise body roll relative to the
        // ground enters with a sign set by the wheel's side, and a side value other than 0 or 1
        // leaves camber alone.
        F c{0u};
        if (l.bytes[0] != 1) {
            F s{0u};
            if (o_side(l, i) == 1) s = r;
            if (o_side(l, i) == 0) s = neg(r);
            c = ee::add(s, w.camber);
        }
        const auto& cc = x.camber_grip[a];
        const F f2 = o_lookup(capped(cc.n, 4), cc.x.data(), cc.y.data(), c);
        const F pm = ee::mul(p, R.mu[w.surface % 24]);
        p = ee::mul(pm, f2);
        w.peak_force = p;
        F g{0x3F800000u};
        // The extra grip is chosen through the axle 0 row of the index table for both axles,
        // unlike the record above. Indices of 2 and more share the last entry, which keeps the
        // read inside three elements.
        if (grip) g = (*grip)[x.tire_index[0][w.surface % 24] < 2 ? x.tire_index[0][w.surface % 24] : 2];
        w.peak_force = ee::mul(p, g);
    }
}

// Gain that rises linearly with speed from a floor to 1. A floor byte of 20 and a speed byte of 36
// give e = 0.2 and sp = 10, so v = 5 yields 0.2 + 0.8 * 5 / 10 = 0.6. Mode 0 turns the ramp off.
F o_slip_gain(const SlipBytes& s, int k, F v) {
    if (s.gain_mode[k] == 0) return F{0x3F800000u};
    F e{0u};
    if (s.gain_floor[k] != 0) {
        const F floor = ee::from_int(s.gain_floor[k]);
        e = ee::mul(floor, F{0x3C23D70Au});
    }
    F sp{0u};
    if (s.gain_speed[k] != 0) {
        const F speed = ee::from_int(s.gain_speed[k]);
        sp = ee::mul(speed, F{0x3E8E38E3u});
    }
    // This exit also covers a zero speed setting: sp is then 0, any magnitude reaches it, and the
    // division by sp below is not run.
    if (ge(absval(v), sp)) return F{0x3F800000u};
    const F one_e = ee::sub(F{0x3F800000u}, e);
    const F t = ee::mul(one_e, absval(v));
    const F u = ee::div(t, sp);
    return ee::add(e, u);
}

// The low bound is tested first. That order matters when the bounds are crossed, as they are in
// o_slip_force for a negative circle value.
F o_clamp(F x, F lo, F hi) {
    if (lt(x, lo)) return lo;
    if (gt(x, hi)) return hi;
    return x;
}

// Compares b, the hub speed along the steered wheel, with c, the rim speed. State -1 means the rim
// lags the hub in its own direction and 1 means it does not; slip_sign later gives the
// longitudinal force its direction.
void o_slip_ratios(Car& car, const TireExtra& x, const WheelLayout& l, const SlipBytes& sb) {
    for (int i = 0; i < o_count(l); ++i) {
        auto& w = car.w[i];
        auto& t = car.t[i];
        const TireCopy& R = o_record(x, l, i, w.surface);
        const F cs = ee::cos(w.steer);
        const F p1 = ee::mul(w.hub_vx, cs);
        const F sn = ee::sin(w.steer);
        const F p2 = ee::mul(w.hub_vy, sn);
        const F b = ee::sub(p1, p2);
        const F c = w.rim_speed;
        t.slip_state = 0;
        F ratio;
        // Records with this flag use a plain scaled speed difference. They leave through the
        // continue below, so neither the gain ramp nor the low-speed fade touches them.
        if (R.x1d8 != 0) {
            F d = ee::sub(b, c);
            if (lt(c, F{0u})) d = ee::sub(c, b);
            if (lt(c, F{0u})) {
                if (lt(b, c)) {
                    t.slip_state = -1;
                    t.slip_sign = 1;
                } else {
                    t.slip_state = 1;
                    t.slip_sign = -1;
                }
            } else if (lt(c, b)) {
                t.slip_state = -1;
                t.slip_sign = -1;
            } else {
                t.slip_state = 1;
                t.slip_sign = 1;
            }
            w.slip_gain = F{0x3F800000u};
            ratio = ee::mul(d, x.xfc8[0]);
            ratio = o_clamp(ratio, F{0xBF800000u}, F{0x3F800000u});
            w.slip_ratio = ratio;
            continue;
        }
        F g;
        bool locking;
        // Only a rim turning faster than about 0.017 gets a true ratio. The divisor is b when the
        // rim lags and c otherwise, the larger magnitude when both move the same way, which also
        // keeps it away from zero.
        if (gt(absval(c), F{0x3C8E38E2u})) {
            if (lt(c, F{0u})) {
                if (lt(b, c)) {
                    g = o_slip_gain(sb, 0, w.hub_vx);
                    const F dd = ee::sub(b, c);
                    const F m = ee::mul(g, dd);
                    ratio = ee::div(m, b);
                    t.slip_state = -1;
                    t.slip_sign = 1;
                    locking = true;
                } else {
                    g = o_slip_gain(sb, 1, w.hub_vx);
                    const F dd = ee::sub(b, c);
                    const F m = ee::mul(g, dd);
                    ratio = ee::div(m, c);
                    t.slip_state = 1;
                    t.slip_sign = -1;
                    locking = false;
                }
            } else if (lt(c, b)) {
                // With gain 1, b = 20 and c = 15 give 5 / 20 = 0.25 here. A rim at 25 takes the
                // other branch and gives -5 / 25 = -0.2, so lagging and leading slip use opposite
                // halves of the curve.
                g = o_slip_gain(sb, 0, w.hub_vx);
                const F dd = ee::sub(b, c);
                const F m = ee::mul(g, dd);
                ratio = ee::div(m, b);
                t.slip_state = -1;
                t.slip_sign = -1;
                locking = true;
            } else {
                g = o_slip_gain(sb, 1, w.hub_vx);
                const F dd = ee::sub(b, c);
                const F m = ee::mul(g, dd);
                ratio = ee::div(m, c);
                t.slip_state = 1;
                t.slip_sign = 1;
                locking = false;
            }
        } else {
            // A nearly still rim counts as fully locked: the ratio is 1, or 0 when the speeds are
            // equal. The sign is taken from which speed is larger, and it is 0 when neither is.
            g = o_slip_gain(sb, 0, w.hub_vx);
            t.slip_state = -1;
            if (lt(c, b)) t.slip_sign = -1;
            else if (lt(b, c)) t.slip_sign = 1;
            else t.slip_sign = 0;
            ratio = eq(b, c) ? F{0u} : F{0x3F800000u};
            locking = true;
        }
        w.slip_gain = g;
        ratio = o_clamp(ratio, F{0xBF800000u}, F{0x3F800000u});
        const int side = locking ? 0 : 1;
        // Shrinks the already clamped ratio near standstill, measured on the same speed that
        // served as divisor. A setting of 36 gives fs = 10, so a speed of 4 keeps 0.4 of the
        // ratio. A zero setting skips the step and its division.
        if (sb.fade_speed[side] != 0) {
            const F kmh = ee::from_int(sb.fade_speed[side]);
            const F fs = ee::mul(kmh, F{0x3E8E38E3u});
            const F X = locking ? b : c;
            if (lt(absval(X), fs)) {
                const F q = ee::div(absval(X), fs);
                ratio = ee::mul(ratio, q);
            }
        }
        w.slip_ratio = ratio;
    }
}

// Reads two curves at the slip ratio, so it has to follow o_slip_ratios. curve_d holds values only
// and shares the knots and the count of curve_c.
void o_tire_curves(Car& car, const TireExtra& x, const WheelLayout& l) {
    for (int i = 0; i < o_count(l); ++i) {
        auto& w = car.w[i];
        const TireCopy& R = o_record(x, l, i, w.surface);
        const int n = capped(R.curve_c.n, 12);
        car.t[i].long_frac = o_lookup(n, R.curve_c.x.data(), R.curve_c.y.data(), w.slip_ratio);
        w.circle = o_lookup(n, R.curve_c.x.data(), R.curve_d.data(), w.slip_ratio);
    }
}

// Turns the curve fraction into a force, files it under drive or brake by slip state, and clears
// the other pair so nothing stale is left. State 0 counts as braking.
void o_long_force(Car& car, const WheelLayout& l, const SlipBytes& sb) {
    for (int i = 0; i < o_count(l); ++i) {
        auto& w = car.w[i];
        auto& t = car.t[i];
        F e = ee::mul(t.long_frac, w.peak_force);
        if (t.slip_sign < 0) e = neg(e);
        // The reaction fields take the gain-scaled force in all cases, while the wheel's own force
        // is scaled only when the matching gain mode is 2. The two can therefore differ on the
        // same wheel.
        const F f = ee::mul(w.slip_gain, e);
        if (t.slip_state > 0) {
            t.react_drive = f;
            t.react_brake = F{0u};
            w.fx_brake = F{0u};
            w.fx_drive = sb.gain_mode[1] == 2 ? f : e;
        } else {
            t.react_drive = F{0u};
            t.react_brake = f;
            w.fx_drive = F{0u};
            w.fx_brake = sb.gain_mode[0] == 2 ? f : e;
        }
    }
}

// Sums load times surface coefficient over the counted wheels, then multiplies by a
// speed-dependent factor. The two other car sums cleared at the top belong to the result, since
// the whole record is compared.
void o_rolling(Car& car, const WheelLayout& l, const RoadTables& road) {
    car.drive_sum = F{0u};
    car.a_x = F{0u};
    car.rolling = F{0u};
    F a{0u};
    for (int i = 0; i < o_count(l); ++i) {
        const F p = ee::mul(car.w[i].load, road.surface_coef[car.w[i].surface % 24]);
        a = ee::add(a, p);
    }
    const F u = car.speed;
    const int n = capped(road.count, 8);
    F e;
    // The factor is looked up by speed magnitude and takes the sign opposite to the motion: +20
    // gives -v and -20 gives +v. Zero speed goes through the second branch.
    if (gt(u, F{0u})) {
        const F v = o_lookup(n, road.curve_speed.data(), road.curve_factor.data(), u);
        e = neg(v);
    } else {
        const F minus_u = neg(u);
        e = o_lookup(n, road.curve_speed.data(), road.curve_factor.data(), minus_u);
    }
    car.rolling = ee::mul(e, a);
}

// Direction of hub travel, with a fade weight written on every path. The weight is 0 up to a speed
// of about 0.278, 1 above about 2.778, and linear between: a speed of 1.528 gives 1.25 * 0.4 =
// 0.5.
F o_slip_angle(F x, F y, F& fade) {
    const F yy = ee::mul(y, y);
    const F xx = ee::mul(x, x);
    const F s = ee::add(yy, xx);
    const F m = ee::sqrt(s);
    if (gt(m, F{0x4031C71Au})) {
        fade = F{0x3F800000u};
    } else if (gt(m, F{0x3E8E38E3u})) {
        const F d = ee::sub(m, F{0x3E8E38E3u});
        fade = ee::mul(d, F{0x3ECCCCCFu});
    } else {
        fade = F{0u};
    }
    // With no weight the angle is reported as zero and the arctangent is not called, which covers
    // a hub at rest, where no direction exists.
    if (zero(fade)) return F{0u};
    return torv::sim::exact::atan2(kelv::sim::rules::behaviour(), neg(y), x);
}

void o_slip_angles(Car& car, const WheelLayout& l) {
    for (int i = 0; i < o_count(l); ++i) car.w[i].slip_dir = o_slip_angle(car.w[i].hub_vx, car.w[i].hub_vy, car.w[i].slip_fade);
}

// Folds an angle within half a turn onto 0 to a quarter turn and returns the side as a sign. Thus
// 0.5 gives 0.5 and +1, -0.5 gives 0.5 and -1, 2 gives 1.142 and -1, and -2 gives 1.142 and +1.
// Larger inputs are not wrapped first.
F o_fold(F a, F& sign) {
    sign = F{0x3F800000u};
    if (gt(a, F{0xBFC90FDBu}) && lt(a, F{0u})) {
        sign = F{0xBF800000u};
        return neg(a);
    }
    if (ge(a, F{0u}) && lt(a, F{0x3FC90FDAu})) return a;
    if (ge(a, F{0x3FC90FDAu})) {
        sign = F{0xBF800000u};
        return ee::sub(F{0x40490FDAu}, a);
    }
    sign = F{0x3F800000u};
    return ee::add(F{0x40490FDAu}, a);
}

// Works out the sideways force per wheel. It relies on the slip_dir and slip_fade of
// o_slip_angles, the peak_force of o_peak_force and the circle of o_tire_curves, so it comes after
// them.
void o_slip_force(Car& car, TireExtra& x, const WheelLayout& l, const SlipForceGlobals& g) {
    F S{0u};
    int N = 0;
    for (int i = 0; i < o_count(l); ++i) {
        auto& w = car.w[i];
        auto& t = car.t[i];
        const TireCopy& R = o_record(x, l, i, w.surface);
        t.slip_angle = F{0u};
        // A fully faded wheel gets zero forces and is left out of the mean. Its slip_curve_value
        // and slip_force_term keep their earlier contents, and steer has not yet been changed, so
        // nothing needs restoring.
        if (zero(w.slip_fade)) {
            w.force_a = F{0u};
            w.force_b = F{0u};
            continue;
        }
        // The steer field holds the adjusted angle only while this wheel is handled and is put
        // back at the end of the pass, so the offset does not build up from call to call.
        const F old = w.steer;
        F d = w.steer;
        if (g.steer_mode == 1) d = ee::add(d, x.steer_offset[i]);
        if (g.steer_mode == 2) d = x.steer_offset[i];
        w.steer = d;
        F d2 = d;
        // Half a turn is added for a wheel moving backwards. Straight reverse has a travel
        // direction near half a turn, so the difference comes out near 0 instead of near half a
        // turn.
        if (lt(w.hub_vx, F{0u})) d2 = ee::add(d, F{0x40490FDAu});
        t.slip_angle = o_diff(d2, w.slip_dir, 7);
        F a, sigma;
        // Flagged records take slip from the scaled sideways speed of the wheel, the others from
        // the folded angle. The reversed-rim sign flip depends on the record mode, and the mode
        // that triggers it is 0 here but 1 in the other branch.
        if (R.x1d9 != 0) {
            const F c = ee::cos(d);
            const F p1 = ee::mul(c, w.hub_vy);
            const F s = ee::sin(d);
            const F p2 = ee::mul(s, w.hub_vx);
            const F sum = ee::add(p1, p2);
            const F o = ee::mul(sum, x.xfc8[1]);
            sigma = lt(o, F{0u}) ? F{0xBF800000u} : F{0x3F800000u};
            a = absval(o);
            if (R.x1da == 0 && lt(w.rim_speed, F{0u})) sigma = neg(sigma);
        } else {
            a = o_fold(t.slip_angle, sigma);
            if (R.x1da == 1 && lt(w.rim_speed, F{0u})) sigma = neg(sigma);
        }
        if (o_mark(l, i) > 0) {
            S = ee::add(S, a);
            N = N + 1;
        }
        const F L = o_lookup(capped(R.curve_a.n, 8), R.curve_a.x.data(), R.curve_a.y.data(), a);
        x.slip_curve_value[i] = L;
        F e = ee::mul(sigma, L);
        F k{0u};
        // Separate camber term, kept out of e so the circle limit below does not act on it. A
        // range of 5 becomes about 0.0873, so j = 0.0436 gives z = 0.5 and k = -0.5 times the
        // gain.
        if (o_camber_mode(l, i) == 2) {
            const F r = ee::sub(car.roll, car.ground_roll);
            F j;
            if (o_side(l, i) == 1) j = ee::add(r, w.camber);
            else j = ee::sub(r, w.camber);
            const F range = ee::mul(g.camber_range, F{0x3C8EFA34u});
            F z = ee::div(j, range);
            z = o_clamp(z, F{0xBF800000u}, F{0x3F800000u});
            const F gain = neg(g.camber_gain);
            k = ee::mul(z, gain);
        }
        if (R.x1d9 == 0) {
            k = ee::mul(k, w.slip_fade);
            e = ee::mul(e, w.slip_fade);
        }
        // Mode 1 only clamps the sideways term to the circle value and has no second force. Other
        // modes combine it with a second curve and limit the two together.
        if (R.x1da == 1) {
            const F low = neg(w.circle);
            const F c = o_clamp(e, low, w.circle);
            w.force_a = ee::mul(c, w.peak_force);
            x.slip_force_term[i] = ee::mul(k, w.peak_force);
            w.force_b = F{0u};
        } else {
            F lb = o_lookup(capped(R.curve_b.n, 6), R.curve_b.x.data(), R.curve_b.y.data(), a);
            if (R.x1d9 == 0) lb = ee::mul(lb, w.slip_fade);
            const F ee2 = ee::mul(e, e);
            const F ll = ee::mul(lb, lb);
            const F sum = ee::add(ee2, ll);
            const F m = ee::sqrt(sum);
            // Scales both parts by one factor, which keeps their direction while the length drops
            // to the circle. With a circle of 1, e = 1.2 and lb = 0.9 have length 1.5 and become
            // 0.8 and 0.6.
            if (lt(w.circle, m)) {
                const F h = ee::div(w.circle, m);
                lb = ee::mul(lb, h);
                e = ee::mul(e, h);
            }
            w.force_a = ee::mul(e, w.peak_force);
            x.slip_force_term[i] = ee::mul(k, w.peak_force);
            w.force_b = ee::mul(lb, w.peak_force);
        }
        w.steer = old;
    }
    // With fewer than two marked wheels the sum is stored as it stands, so a count of zero is not
    // divided by. When averaging is off, mean_slip keeps its old value.
    if (g.slip_average != 0) {
        const F count = ee::from_int(N);
        if (N >= 2) x.mean_slip = ee::div(S, count);
        else x.mean_slip = S;
    }
}

// --- Random states ---

struct Gen {
    // All draws come from this one sequence, so adding, removing or reordering a draw changes
    // every later state of the test.
    std::mt19937 r;
    explicit Gen(unsigned seed) : r(seed) {}
    std::uint32_t u() { return static_cast<std::uint32_t>(r()); }
    int pick(int n) { return static_cast<int>(u() % static_cast<std::uint32_t>(n)); }
    F real(float lo, float hi) {
        const float t = std::uniform_real_distribution<float>(lo, hi)(r);
        return ee::from_host(t);
    }
    // Mostly ordinary values, with the patterns the console treats apart.
    F any(float span) {
        static constexpr std::uint32_t kEdges[] = {0u,          0x80000000u, 0x00000123u, 0x80654321u, 0x7FFFFFFFu,
                                                   0xFFFFFFFFu, 0x7F800000u, 0xFF812345u, 0x3F800000u, 0xBF800000u,
                                                   0x3C8E38E2u, 0xBC8E38E2u, 0x4031C71Au, 0x3E8E38E3u, 0x40490FDAu,
                                                   0xC0490FDAu, 0x40490FDBu, 0x3FC90FDAu, 0xBFC90FDBu, 0x4C000000u};
        // One draw in ten is a listed edge pattern and one in ten is raw bits; the rest lie within
        // the given span.
        const int k = pick(10);
        if (k == 0) return F{kEdges[pick(static_cast<int>(std::size(kEdges)))]};
        if (k == 1) return F{u()};
        return real(-span, span);
    }
    // Fills a table with rising knots, apart from about one knot in thirty that may break the
    // order. One table in eight gets a count from -8 to 31, which exercises both the empty case
    // and the cap.
    template <int N>
    void curve(torv::sim::exact::Table<N>& t, float x0, float x1, float y0, float y1) {
        const int k = pick(8);
        t.n = static_cast<std::int16_t>(k == 0 ? static_cast<int>(u() % 40) - 8 : 1 + pick(N));
        float x = x0;
        const float step = (x1 - x0) / N;
        for (int i = 0; i < N; ++i) {
            x += std::uniform_real_distribution<float>(0.0f, step)(r);
            t.x[i] = pick(30) == 0 ? any(x1) : ee::from_host(x);
            t.y[i] = pick(30) == 0 ? any(y1) : real(y0, y1);
        }
    }
};

// Builds one test state in two layers: raw bytes everywhere first, then plausible values over the
// fields the tyre code reads. Fields not overwritten stay random, so a stray write to them is very
// likely to show up.
void random_record(Gen& g, Record& rec, WheelLayout& layout, SlipBytes& sb, RoadTables& road, SlipForceGlobals& sf) {
    auto* bytes = reinterpret_cast<unsigned char*>(&rec);
    for (std::size_t i = 0; i < sizeof rec; ++i) bytes[i] = static_cast<unsigned char>(g.u());
    // Random bytes would leave a meaningless address in this pointer, so it is cleared straight
    // after the fill.
    rec.extra.drive.hybrid_car = nullptr;
    for (auto& b : layout.bytes) b = static_cast<std::uint8_t>(g.u());
    if (g.pick(4) != 0) {
        layout = kelv::sim::rules::default_wheel_layout();
        for (int i = 0; i < 4; ++i) {
            // The first two wheels are marked 1 and the others -1, so only the first two enter the
            // mean slip.
            layout.bytes[43 + i] = i < 2 ? 1 : 0xFF;
            layout.bytes[51 + i] = g.pick(3) == 0 ? 2 : 0;
        }
        if (g.pick(8) == 0) layout.bytes[0] = 1;
        if (g.pick(8) == 0) layout.bytes[1] = static_cast<std::uint8_t>(g.pick(8));
    }
    auto* sbytes = reinterpret_cast<unsigned char*>(&sb);
    // Two bytes in three are kept to 0 to 3, so the special modes 0 and 2 and the zero settings
    // occur often.
    for (std::size_t i = 0; i < sizeof sb; ++i) sbytes[i] = static_cast<unsigned char>(g.pick(3) == 0 ? g.u() : g.pick(4));
    // One count in six ranges from -20 to 279, past both ends of the eight-entry curve.
    road.count = static_cast<std::int16_t>(g.pick(6) == 0 ? static_cast<int>(g.u() % 300) - 20 : g.pick(9));
    for (int k = 0; k < 8; ++k) {
        road.curve_speed[k] = ee::from_host(10.0f * static_cast<float>(k) + 3.0f);
        road.curve_factor[k] = g.real(0.0f, 0.05f);
    }
    for (auto& c : road.surface_coef) c = g.pick(5) == 0 ? g.any(2.0f) : g.real(0.0f, 0.1f);
    // Values 0 and 3 both leave the steering angle without an offset.
    sf.steer_mode = g.pick(4);
    sf.camber_range = g.pick(5) == 0 ? g.any(20.0f) : g.real(1.0f, 10.0f);
    sf.camber_gain = g.any(2.0f);
    sf.slip_average = static_cast<std::uint8_t>(g.pick(2));

    Car& car = rec.car;
    TireExtra& x = rec.extra.tire;
    // One state in five stops here with its record still raw. The layout, slip, road and global
    // settings are already filled in by then.
    if (g.pick(5) == 0) return; // all bytes random
    car.roll = g.any(0.2f);
    car.ground_roll = g.any(0.2f);
    car.speed = g.any(80.0f);
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        w.load = g.pick(8) == 0 ? g.any(5000.0f) : g.real(0.0f, 6000.0f);
        w.surface = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : g.pick(24));
        w.steer = g.any(0.6f);
        w.camber = g.any(0.1f);
        w.hub_vx = g.any(60.0f);
        w.hub_vy = g.pick(3) == 0 ? g.any(3.0f) : g.any(20.0f);
        // Matching rim and hub speeds are forced at times, since independent draws would seldom
        // reach the equal-speed branches.
        w.rim_speed = g.pick(6) == 0 ? w.hub_vx : g.any(60.0f);
        w.wear_grip = g.real(0.5f, 1.0f);
        w.slip_ratio = g.any(1.2f);
        w.circle = g.any(1.5f);
        w.peak_force = g.any(8000.0f);
        w.slip_gain = g.any(1.0f);
        w.slip_dir = g.any(4.0f);
        // For counted wheels this value and slip_dir are replaced by the first operation of the
        // test before o_slip_force reads them; on the remaining wheels they serve as bytes that
        // must stay unchanged.
        w.slip_fade = g.pick(4) == 0 ? F{0u} : g.real(0.0f, 1.0f);
        car.t[i].long_frac = g.any(1.2f);
        car.t[i].slip_sign = static_cast<std::int8_t>(g.pick(3) - 1);
        car.t[i].slip_state = static_cast<std::int8_t>(g.pick(3) - 1);
        x.steer_offset[i] = g.any(0.1f);
    }
    for (auto& t : x.tire) {
        for (auto& m : t.mu) m = g.pick(10) == 0 ? g.any(2.0f) : g.real(0.5f, 1.2f);
        g.curve(t.curve_a, 0.0f, 1.6f, 0.0f, 1.3f);
        g.curve(t.curve_b, 0.0f, 1.6f, 0.0f, 1.0f);
        g.curve(t.curve_c, -1.0f, 1.0f, -1.3f, 1.3f);
        for (auto& d : t.curve_d) d = g.pick(20) == 0 ? g.any(2.0f) : g.real(0.0f, 1.5f);
        g.curve(t.load_curve, 0.0f, 40000.0f, 0.5f, 1.2f);
        t.x1d8 = static_cast<std::uint8_t>(g.pick(4) == 0);
        t.x1d9 = static_cast<std::uint8_t>(g.pick(4) == 0);
        t.x1da = static_cast<std::uint8_t>(g.pick(3));
    }
    for (auto& row : x.tire_index)
        for (auto& n : row) n = static_cast<std::uint8_t>(g.pick(5) == 0 ? g.u() : g.pick(6));
    for (int a = 0; a < 2; ++a) {
        x.width[a] = g.pick(10) == 0 ? g.any(0.3f) : g.real(0.15f, 0.35f);
        g.curve(x.camber_grip[a], -0.2f, 0.2f, 0.8f, 1.1f);
        x.axle_grip[a] = g.real(0.8f, 1.2f);
        x.xfc8[a] = g.any(0.2f);
    }
}

// Compares the whole record as bytes, so a write to an unrelated field is caught too. The failure
// is non-fatal and names the first differing offset; the scan must end because memcmp has already
// found a difference.
bool expect_same(const Record& a, const Record& b, const char* step, int state) {
    if (std::memcmp(&a, &b, sizeof a) == 0) return true;
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    std::size_t at = 0;
    while (pa[at] == pb[at]) ++at;
    ADD_FAILURE() << step << " differs on state " << state << " at record byte " << at;
    return false;
}

TEST(TireOracle, SevenOperationsAgreeBitForBitOnRandomStates) {
    Gen g(0x5eed102);
    auto lib = std::make_unique<Record>();
    auto ref = std::make_unique<Record>();
    int failures = 0;
    for (int state = 0; state < 10000 && failures < 5; ++state) {
        WheelLayout layout;
        SlipBytes sb;
        RoadTables road;
        SlipForceGlobals sf;
        random_record(g, *lib, layout, sb, road, sf);
        // A byte copy makes padding equal as well, which the memcmp in expect_same depends on.
        std::memcpy(ref.get(), lib.get(), sizeof(Record));
        const bool wear = g.pick(2) == 0;
        const std::array<F, 3> grip{g.any(1.5f), g.any(1.5f), g.any(1.5f)};
        const std::array<F, 3>* grips = g.pick(2) == 0 ? &grip : nullptr;
        bool same = true;

        // The operations run in dependency order on both records, each using what the earlier ones
        // stored: slip ratios feed the curves, and the curves feed both force steps.
        kelv::sim::rules::slip_angles(lib->car, layout);
        o_slip_angles(ref->car, layout);
        // The comparison stands to the left of the && so it runs even after an earlier mismatch.
        // Since a difference carries forward, the first step reported for a state is the one to
        // look at.
        same = expect_same(*lib, *ref, "slip_angles", state) && same;
        kelv::sim::rules::peak_force(lib->car, lib->extra.tire, layout, wear, grips);
        o_peak_force(ref->car, ref->extra.tire, layout, wear, grips);
        same = expect_same(*lib, *ref, "peak_force", state) && same;
        kelv::sim::rules::slip_ratios(lib->car, lib->extra.tire, layout, sb);
        o_slip_ratios(ref->car, ref->extra.tire, layout, sb);
        same = expect_same(*lib, *ref, "slip_ratios", state) && same;
        kelv::sim::rules::rolling_resistance(lib->car, layout, road);
        o_rolling(ref->car, layout, road);
        same = expect_same(*lib, *ref, "rolling_resistance", state) && same;
        kelv::sim::rules::tire_curves(lib->car, lib->extra.tire, layout);
        o_tire_curves(ref->car, ref->extra.tire, layout);
        same = expect_same(*lib, *ref, "tire_curves", state) && same;
        kelv::sim::rules::tire_long_force(lib->car, layout, sb);
        o_long_force(ref->car, layout, sb);
        same = expect_same(*lib, *ref, "tire_long_force", state) && same;
        kelv::sim::rules::tire_slip_force(lib->car, lib->extra.tire, layout, sf);
        o_slip_force(ref->car, ref->extra.tire, layout, sf);
        same = expect_same(*lib, *ref, "tire_slip_force", state) && same;
        if (!same) ++failures; // a short list: stop after a few states
    }
}

TEST(AngleOracle, WrapDiffAndBlendAgreeBitForBit) {
    Gen g(0xa17e);
    static constexpr Program kReleases[] = {Program::ntsc_u, Program::pal, Program::ntsc_j, Program::ombrel_first,
                                            Program::ombrel_third_europe, Program::ombrel_third_asia};
    for (int i = 0; i < 10000; ++i) {
        // A third of the angles are drawn with a span of a million, which reaches the computed
        // turn count; the others stay within a few turns and mostly test the boundaries.
        const F a = g.pick(3) == 0 ? g.any(1e6f) : g.any(30.0f);
        const F b = g.pick(3) == 0 ? g.any(1e6f) : g.any(30.0f);
        for (Program p : kReleases) {
            const int pi = static_cast<int>(p);
            // Release 2 steps one turn at a time: large angles only in its own edge test.
            if (p == Program::ntsc_j && !(absval(a) < F{0x447A0000u} && absval(b) < F{0x447A0000u})) continue;
            ASSERT_EQ(torv::sim::exact::angle_wrap(a, p).bits, o_wrap(a, pi).bits) << i << " " << pi << " " << a.bits;
            ASSERT_EQ(torv::sim::exact::angle_diff(a, b, p).bits, o_diff(a, b, pi).bits) << i << " " << pi;
        }
        // These two functions take no program argument and are held to the constants used for
        // program number 7.
        ASSERT_EQ(kelv::sim::rules::angle_diff(a, b).bits, o_diff(a, b, 7).bits) << i;
        const F wa = g.any(1.0f), wb = g.any(1.0f);
        ASSERT_EQ(kelv::sim::rules::angle_blend(wa, a, wb, b).bits, o_blend(wa, a, wb, b).bits) << i;
    }
}

// Tests both functions directly, including angles past half a turn that o_slip_force would not
// pass to the fold.
TEST(TireOracle, FoldAndSlipAngleAgreeOnEdges) {
    Gen g(77);
    for (int i = 0; i < 10000; ++i) {
        const F a = g.any(4.0f);
        F s1, s2;
        const F r1 = kelv::sim::rules::slip_angle_fold(a, s1);
        const F r2 = o_fold(a, s2);
        ASSERT_EQ(r1.bits, r2.bits) << a.bits;
        ASSERT_EQ(s1.bits, s2.bits) << a.bits;
        const F x = g.any(4.0f), y = g.any(4.0f);
        F f1, f2;
        // The fade outputs are written during this comparison, so they can only be checked in the
        // statement after it.
        ASSERT_EQ(kelv::sim::rules::slip_angle(x, y, f1).bits, o_slip_angle(x, y, f2).bits);
        ASSERT_EQ(f1.bits, f2.bits);
    }
}

} // namespace
