// Wheel steering and the steering force against a plain transcription of their rules, one
// console operation a line in the rules' order, over 10,000 seeded random states: records of
// random bytes with the fields that steer the branches drawn from edge and ordinary values,
// random steering tables and force bytes. Every byte of the record must agree.

#include "engine/base/ee_float.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/pedal_curve.h"
#include "game/sim/rules/steer_force.h"
#include "game/sim/rules/steering.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;

// Turns float bits into a signed integer that sorts like the value, so lt, gt and zero need no
// host float compare. Anything with a zero exponent field becomes 0, so both zeros and denormals
// compare equal. An exponent field of 0xFF is just a larger magnitude, so there is no unordered
// result: 1.0 gives 0x3F800000 and -1.0 gives its negative.
std::int64_t sv(F a) {
    if (((a.bits >> 23) & 0xFF) == 0) return 0;
    const std::int64_t m = a.bits & 0x7FFFFFFF;
    return (a.bits & 0x80000000u) ? -m : m;
}
bool lt(F a, F b) { return sv(a) < sv(b); }
bool gt(F a, F b) { return sv(a) > sv(b); }
bool zero(F a) { return sv(a) == 0; }
F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F absf(F a) { return F{a.bits & 0x7FFFFFFFu}; }
// Doubles by adding one to the exponent field, so 0x3F800000 becomes 0x40000000. A zero exponent
// comes back unchanged, and a full exponent goes to the largest magnitude with its sign kept,
// because another step would carry into the sign bit.
F dbl(F a) {
    const std::uint32_t e = (a.bits >> 23) & 0xFF;
    if (e == 0) return a;
    if (e == 0xFF) return F{(a.bits & 0x80000000u) | 0x7FFFFFFFu};
    return F{a.bits + 0x800000u};
}
// The upper bound is tested first, which decides the result when lo lies above hi. That happens
// with the neg(N), N pairs below when N is a random negative number.
F clampf(F v, F lo, F hi) {
    if (gt(v, hi)) return hi;
    if (lt(v, lo)) return lo;
    return v;
}
constexpr F Z{0u};
constexpr F ONE{0x3F800000u};

// ---- Steering geometry ----

F o_wheel_angle(const Car& c, const rules::SteerExtra& s, const rules::WheelLayout& l, int i, F a) {
    // The side byte is read for any i, but the ratio table is indexed only when it is 0 or 1.
    // Other side values take the angle without a ratio and get no toe.
    const int side = l.bytes[27 + i];
    const int count = l.bytes[1] < 4 ? l.bytes[1] : 4;
    F angle = Z;
    if (i < count) {
        int k = side;
        // A negative angle swaps the two ratios: with side 0, a = 0.2 uses steer_ratio[0] and a =
        // -0.2 uses steer_ratio[1]. The choice rests on the incoming angle, so a wheel with a
        // negative mark, whose angle is negated further down, still picks by the sign before
        // negation.
        if (lt(a, Z)) k = 1 - side;
        const int mark = static_cast<std::int8_t>(l.bytes[43 + i]);
        if (mark > 0) {
            if (side == 0 || side == 1) {
                const F r = c.p.steer_ratio[k];
                angle = ee::mul(a, r);
            } else {
                angle = a;
            }
        } else if (mark < 0 && s.rear_steer == 1) {
            const F na = neg(a);
            const F q = ee::mul(na, s.rear_ratio);
            if (side == 0 || side == 1) {
                const F r = c.p.steer_ratio[k];
                angle = ee::mul(q, r);
            } else {
                angle = q;
            }
        }
    }
    // A wheel beyond the count keeps a zero angle but still gets toe, taken from entry 0. Toe is
    // added on side 1 and subtracted on side 0, so one setting turns the two sides in opposite
    // directions.
    F t = s.toe[0];
    if (i < count) t = s.toe[l.bytes[19 + i] & 1];
    if (side == 1) return ee::add(angle, t);
    if (side == 0) return ee::sub(angle, t);
    return angle;
}

// Used in place of o_wheel_angle when layout byte 0 is 1. The command is scaled by cos(lean) * (3
// - 2 * cos(roll - ground_roll)): with no roll difference the bracket is 1, and at 0.5 rad it is
// about 1.24. Wheels without a positive mark get zero.
F o_lean_angle(const Car& c, const rules::SteerExtra& s, const rules::WheelLayout& l, const rules::SteerTables& t,
               int i) {
    const int count = l.bytes[1] < 4 ? l.bytes[1] : 4;
    if (i >= count) return Z;
    if (static_cast<std::int8_t>(l.bytes[43 + i]) < 1) return Z;
    int cls = s.lean_class;
    // Classes above 2 fall back to entry 0, which keeps the index inside the three lean angles.
    if (cls > 2) cls = 0;
    const F c1 = ee::cos(t.lean[cls]);
    const F r = ee::sub(c.roll, c.ground_roll);
    const F d = ee::cos(r);
    const F d2 = dbl(d);
    const F m = ee::sub(F{0x40400000u}, d2);
    const F cm = ee::mul(c1, m);
    return ee::mul(c.steer_cmd, cm);
}

// A damped spring that chases steer_cmd * 11.25 with stiffness 200 and damping 20. The step is a
// constant of about 1/60, not c.dt. The rate is advanced first and the position then uses the new
// rate; swapping the two would change the bits of follow.
void o_follow(const Car& c, rules::SteerExtra& s) {
    const F a1 = ee::mul(c.steer_cmd, F{0x41340000u});
    const F a2 = ee::sub(a1, s.follow);
    const F a3 = ee::mul(a2, F{0x43480000u});
    const F a4 = ee::mul(s.follow_rate, F{0x41A00000u});
    const F acc = ee::sub(a3, a4);
    s.follow_accel = acc;
    const F r1 = ee::mul(acc, F{0x3C888888u});
    s.follow_rate = ee::add(s.follow_rate, r1);
    const F st = ee::mul(s.follow_rate, F{0x3C888888u});
    s.follow = ee::add(s.follow, st);
}

// Picks the value that o_offset steers the wheel's offset towards. In mode 2 the offset is an
// absolute angle, comparable with w.steer; in the other modes it is relative to zero. That is why
// a marked surface returns w.steer in one case and zero in the other.
F o_aim(const Car& c, const rules::TireExtra& x, const rules::WheelLayout& l, const rules::SteerTables& t, int i) {
    const auto& w = c.w[i];
    const int g = l.bytes[35 + i] & 1;
    const F A = x.steer_offset[i];
    const F f = w.slip_fade;
    const F d = w.slip_dir;
    const bool back = lt(w.hub_vx, Z);
    F dd = d;
    // When the hub moves backwards the slip direction is turned by pi, so it can be compared with
    // the wheel's steer angle. The reversed branches then go through the angle helpers instead of
    // a plain add or subtract.
    if (back) dd = ee::sub(d, F{0x40490FDAu});
    // The surface is range checked before it indexes the table, since the random states also draw
    // surface bytes far above 23.
    const bool marked = w.surface <= 23 && t.offset_surface[w.surface] == 1;
    if (t.offset_mode == 2) {
        if (marked) return w.steer;
        if (zero(f)) return A;
        if (back) return rules::angle_blend(F{0x3F000000u}, dd, F{0x3F000000u}, w.steer);
        const F s1 = ee::add(d, w.steer);
        return ee::mul(s1, F{0x3F000000u});
    }
    if (marked) return Z;
    if (!zero(f)) {
        if (back) {
            const F df = rules::angle_diff(dd, w.steer);
            return ee::mul(df, F{0x3F000000u});
        }
        const F df = ee::sub(d, w.steer);
        return ee::mul(df, F{0x3F000000u});
    }
    // With no slip fade the target is the current offset less half of this step's steer change.
    // With A = 0.02 and steer going from 0.10 to 0.14 the target is 0.02 - 0.02 = 0. The clamp
    // uses the table limit as it stands, not the scaled one that o_offset may apply.
    const F ds = ee::sub(w.steer, c.prev.steer[i]);
    const F hs = ee::mul(ds, F{0x3F000000u});
    const F v = ee::sub(A, hs);
    const F N = t.offset_limit[g];
    return clampf(v, neg(N), N);
}

// Moves one wheel's offset towards o_aim with a spring and damper, then holds it within a limit.
// The old offset and rate are read before anything is written, and the offset is advanced with the
// new rate.
void o_offset(const Car& c, rules::SteerExtra& s, rules::TireExtra& x, const rules::WheelLayout& l,
              const rules::SteerTables& t, int i) {
    const auto& w = c.w[i];
    const int g = l.bytes[35 + i] & 1;
    const F u = x.steer_offset[i];
    const F B = s.offset_rate[i];
    const F aim = o_aim(c, x, l, t, i);
    const F e = ee::sub(aim, u);
    const F h1 = ee::mul(t.offset_gain[g], e);
    const F h2 = ee::mul(t.offset_damping[g], B);
    F h = ee::sub(h1, h2);
    F N = t.offset_limit[g];
    if (t.offset_scale != 0) {
        const int aw = l.bytes[7 + g];
        // V is the wheel's peak force times a layout byte over the axle weight: 4000 * 2 / 8000 =
        // 1. A zero byte skips the division and leaves V at zero, so scale 1 or 3 then shrinks the
        // limit to zero. Scale 2 acts on the acceleration alone, 1 on the limit alone, 3 on both,
        // and other nonzero values on neither.
        F V = Z;
        if (aw != 0) {
            const F awf = ee::from_int(aw);
            const F pf = ee::mul(w.peak_force, awf);
            V = ee::div(pf, s.axle_weight[g]);
        }
        if (t.offset_scale == 2 || t.offset_scale == 3) h = ee::mul(h, V);
        if (t.offset_scale == 1 || t.offset_scale == 3) N = ee::mul(N, V);
    }
    const F hd = ee::mul(h, c.dt);
    s.offset_rate[i] = ee::add(B, hd);
    const F rd = ee::mul(s.offset_rate[i], c.dt);
    x.steer_offset[i] = ee::add(u, rd);
    // In mode 2 the band is centred on w.steer, otherwise on zero. Reaching the edge also clears
    // the rate, so speed built up against the limit does not carry into the next step.
    if (t.offset_mode == 2) {
        const F diff = ee::sub(x.steer_offset[i], w.steer);
        if (gt(diff, N)) {
            x.steer_offset[i] = ee::add(w.steer, N);
            s.offset_rate[i] = Z;
        } else if (lt(diff, neg(N))) {
            x.steer_offset[i] = ee::sub(w.steer, N);
            s.offset_rate[i] = Z;
        }
    } else {
        if (gt(x.steer_offset[i], N)) {
            x.steer_offset[i] = N;
            s.offset_rate[i] = Z;
        } else if (lt(x.steer_offset[i], neg(N))) {
            x.steer_offset[i] = neg(N);
            s.offset_rate[i] = Z;
        }
    }
}

// Outside the points the end values hold, and a single point answers for any x, so entry 1 is read
// only when two points are in use. The product is taken before the division, which matters for the
// last bits. With x {-1000, 1000} and y {0, 2}, an input of 500 gives 2 * 1500 / 2000 = 1.5.
F o_curve2(const torv::sim::exact::Table<2>& t, F x) {
    // Two points at most: the ends, else the one segment.
    const int n = t.n < 2 ? t.n : 2;
    if (n < 1) return Z;
    if (!gt(x, t.x[0])) return t.y[0];
    if (!lt(x, t.x[n - 1])) return t.y[n - 1];
    const F dy = ee::sub(t.y[1], t.y[0]);
    const F dx = ee::sub(x, t.x[0]);
    const F p = ee::mul(dy, dx);
    const F sp = ee::sub(t.x[1], t.x[0]);
    const F q = ee::div(p, sp);
    return ee::add(t.y[0], q);
}

// Adds a small steer deflection caused by the wheel's own force_a. The load ratio goes through a
// dead band, a slope and a limit to give a target, and a spring and damper moves compliance_angle
// towards it.
void o_compliance(Car& c, rules::SteerExtra& s, const rules::WheelLayout& l, const rules::SteerTables& t, int i) {
    auto& w = c.w[i];
    const int g = l.bytes[35 + i] & 1;
    const F e = ee::mul(s.inv_axle_load[g], w.force_a);
    const F in = o_curve2(t.compliance_input, c.x408[0]);
    const F h = ee::add(s.compliance_bias[g], in);
    const F dead = o_curve2(t.compliance_dead, h);
    F E;
    // The dead band pulls the ratio towards zero without letting it cross: -0.5 with a band of 0.2
    // becomes -0.3, and with 0.8 it becomes 0.
    if (lt(e, Z)) {
        E = ee::add(e, dead);
        if (gt(E, Z)) E = Z;
    } else {
        E = ee::sub(e, dead);
        if (lt(E, Z)) E = Z;
    }
    // A zero ratio skips the slope and the limit, but the spring below still runs, so an existing
    // deflection relaxes back. The target changes sign for group 1.
    if (!zero(E)) {
        const F slope = o_curve2(t.compliance_slope, h);
        const F m = ee::mul(E, slope);
        E = clampf(m, neg(t.compliance_limit), t.compliance_limit);
        if (g == 1) E = neg(E);
    }
    const F a = s.compliance_angle[i];
    const F v = s.compliance_rate[i];
    const F ea = ee::sub(E, a);
    const F k1 = ee::mul(t.compliance_gain, ea);
    const F k2 = ee::mul(v, t.compliance_damping);
    const F acc = ee::sub(k1, k2);
    const F ad = ee::mul(acc, c.dt);
    s.compliance_rate[i] = ee::add(v, ad);
    const F vd = ee::mul(s.compliance_rate[i], c.dt);
    s.compliance_angle[i] = ee::add(a, vd);
    // This adds to w.steer, so it relies on o_wheel_steer having set a fresh angle earlier in the
    // same step; otherwise the deflection would pile up from step to step.
    w.steer = ee::add(w.steer, s.compliance_angle[i]);
}

// The order matters: base angles first, then offsets, which read w.steer before any deflection,
// and last the compliance pass, which changes it. Wheels beyond the count keep the steer value
// they came with.
void o_wheel_steer(Car& c, rules::SteerExtra& s, rules::TireExtra& x, const rules::WheelLayout& l,
                   const rules::SteerTables& t) {
    const int count = l.bytes[1] < 4 ? l.bytes[1] : 4;
    for (int i = 0; i < count; ++i) {
        if (l.bytes[0] == 1) c.w[i].steer = o_lean_angle(c, s, l, t, i);
        else c.w[i].steer = o_wheel_angle(c, s, l, i, c.steer_cmd);
    }
    o_follow(c, s);
    if (t.offset_mode != 0)
        for (int i = 0; i < count; ++i) o_offset(c, s, x, l, t, i);
    if (t.compliance_on != 0)
        for (int i = 0; i < count; ++i) o_compliance(c, s, l, t, i);
}

// ---- Steering force ----

rules::ForceMode o_force_mode(const std::uint8_t* o, F a, F b, int m) {
    // Mode fields sit in blocks 32 bytes apart and are read through p, while those read through o
    // are shared by the three modes. The highest index is 154 + 64 = 218, inside the 224 bytes the
    // test supplies.
    const std::uint8_t* p = o + 32 * m;
    const auto B = [](int v) { return ee::from_int(v); };
    const F cent{0x3C23D70Au};
    rules::ForceMode r;
    r.gains[0] = ee::mul(B(p[127]), F{0x3DCCCCCCu});
    r.gains[1] = ee::mul(B(p[124]), F{0x3CA3D70Au});
    r.gains[2] = ee::mul(B(p[144]), F{0x3CA3D70Au});
    r.curves[0] = rules::pedal_curve_of(p[125], p[126]);
    r.curves[1] = rules::pedal_curve_of(p[145], p[146]);
    const F s0 = ee::mul(B(p[129]), cent);
    r.steering[0] = ee::mul(s0, F{0x39800000u});
    r.steering[2] = ee::mul(B(p[131]), F{0x3AE4C385u});
    // steering[1] is divided by steering[2] so that a steer command at the clamp limit contributes
    // p[130] / 100 to the force, 0.5 for a byte of 50. A zero byte skips this and keeps the
    // default value.
    if (p[130] != 0) {
        const F s1 = ee::mul(B(p[130]), cent);
        r.steering[1] = ee::div(s1, r.steering[2]);
    }
    r.offset[0] = ee::mul(B(p[140]), cent);
    const F o1 = ee::mul(B(static_cast<std::int8_t>(p[141])), cent);
    r.offset[1] = ee::div(o1, F{0x3C8EFA34u});
    r.offset_curve = rules::pedal_curve_of(p[142], p[143]);
    // At least one share byte and the angle byte must be nonzero, so neither U nor sc can be a
    // zero divisor. Bytes 60 and 40 give shares of 0.6 and 0.4. Otherwise slip_switch keeps its
    // default.
    if ((p[134] != 0 || p[135] != 0) && p[136] != 0) {
        const F U = ee::add(B(p[134]), B(p[135]));
        r.slip_shares[0] = ee::div(B(p[134]), U);
        r.slip_shares[1] = ee::div(B(p[135]), U);
        const F sc = ee::mul(B(p[136]), F{0x3C8EFA34u});
        r.slip_shares[2] = ee::div(ONE, sc);
        r.slip_shares[3] = ee::div(B(p[137]), U);
        r.slip_switch = 1;
    }
    r.words[0] = ee::div(B(o[116]), F{0x42C80000u});
    r.words[1] = ee::div(F{0x41000000u}, a);
    r.words[2] = ee::div(F{0x41000000u}, b);
    // Byte 117 goes to one of two places: scaled into words[3] when byte 122 is set, or raw into
    // word_byte with words[3] zero.
    if (o[122] != 0) {
        r.words[3] = ee::mul(B(o[117]), F{0x40233333u});
        r.word_byte = 0;
    } else {
        r.words[3] = Z;
        r.word_byte = o[117];
    }
    r.words[4] = ee::mul(B(o[118]), F{0x40233333u});
    r.bytes = {o[119], o[120], o[121], p[147]};
    for (int k = 0; k < 3; ++k) r.strengths[k] = ee::mul(B(p[148 + k]), cent);
    // The divisor is 200 * 60 = 12000 for mode 0 and 900 * 60 = 54000 for the others. A byte of 30
    // therefore puts a break at 300 * 8192 / 12000 = 204.8 in mode 0 and at about 45.5 in the
    // rest.
    F R;
    if (m == 0) R = ee::mul(F{0x43480000u}, F{0x42700000u});
    else R = ee::mul(F{0x44610000u}, F{0x42700000u});
    r.rate_table.n = 3;
    r.rate_table.x[0] = Z;
    const F x1 = ee::mul(B(10 * p[153]), F{0x46000000u});
    r.rate_table.x[1] = ee::div(x1, R);
    const F x2 = ee::mul(B(10 * p[154]), F{0x46000000u});
    r.rate_table.x[2] = ee::div(x2, R);
    r.rate_table.y[0] = ONE;
    r.rate_table.y[1] = ee::mul(B(p[151]), cent);
    r.rate_table.y[2] = ee::mul(B(p[152]), cent);
    return r;
}

// Same end rules as o_curve2, with a scan for the first point above X. The scan stops at the last
// point, so the segment's two indices stay inside the table.
F o_rate(const torv::sim::exact::Table<3>& t, F X) {
    const int n = t.n;
    if (n < 1) return Z;
    if (!gt(X, t.x[0])) return t.y[0];
    if (!lt(X, t.x[n - 1])) return t.y[n - 1];
    int i = 1;
    while (i < n - 1 && !lt(X, t.x[i])) ++i;
    const F dy = ee::sub(t.y[i], t.y[i - 1]);
    const F dx = ee::sub(X, t.x[i - 1]);
    const F p = ee::mul(dy, dx);
    const F sp = ee::sub(t.x[i], t.x[i - 1]);
    const F q = ee::div(p, sp);
    return ee::add(t.y[i - 1], q);
}

void o_steer_force(Car& c, kelv::sim::Extra& x, const rules::WheelLayout& l, const rules::ForceTables& t,
                   const rules::SteerTables& st, const rules::ForceRace& race) {
    // Cleared before the early return below, so a car that leaves there does not keep bytes from
    // an earlier step.
    x.force_device_bytes = {0, 0, 0};
    const bool k3 = x.input.steer_kind == 3;
    const int cur = x.input.steer_prev, prev = x.input.steer_prev2;
    // These cars skip the force model and get a byte straight from the wheel position. A position
    // of 1000 gives 1000 / 32 = 31 and so 97; with kind 3 it is doubled first and gives 66. The
    // low end stops at 255 because 128 + 128 does not fit a byte. steer_force and the fade count
    // stay untouched.
    if (c.control == 1 || c.control == 2 || c.driver_kind != 0) {
        int d = cur;
        if (k3) d = cur * 2;
        const int s = d / 32;
        if (s >= 128) x.steer_force_byte = 0;
        else if (s <= -128) x.steer_force_byte = 255;
        else x.steer_force_byte = static_cast<std::uint8_t>(128 - s);
        return;
    }
    int mode = 0;
    if (k3) mode = x.input.x10d3 != 0 ? 2 : 1;
    const rules::ForceMode& m = t.modes[mode];
    const int rough = race.rough & 1;
    const int count = l.bytes[1] < 4 ? l.bytes[1] : 4;
    F S = Z;
    for (int i = 0; i < count; ++i) {
        if (static_cast<std::int8_t>(l.bytes[43 + i]) <= 0) continue;
        const auto& w = c.w[i];
        F f = w.force_a;
        // Weights the wheel's force by slip and by drive plus brake force. With shares 0.6 and
        // 0.4, slip at half its reference angle and no drive or brake force, the factor is 0.6 +
        // 0.5 * 0.4 = 0.8. It is held between -1 and 2.
        if (m.slip_switch) {
            const F sa = absf(c.t[i].slip_angle);
            const F s2 = ee::mul(sa, m.slip_shares[2]);
            const F s3 = ee::sub(ONE, s2);
            const F s4 = ee::mul(s3, m.slip_shares[1]);
            const F r1 = ee::add(m.slip_shares[0], s4);
            const F fd = ee::add(w.fx_drive, w.fx_brake);
            const F hx = ee::mul(c.p.xe54, F{0x3F000000u});
            const F q = ee::div(fd, hx);
            const F q2 = ee::mul(q, m.slip_shares[3]);
            F r = ee::add(r1, q2);
            r = clampf(r, F{0xBF800000u}, F{0x40000000u});
            f = ee::mul(f, r);
        }
        S = ee::add(S, f);
    }
    F R = ee::div(S, c.p.xe54);
    R = clampf(R, F{0xBF800000u}, ONE);
    const F V = rules::pedal_curve(m.curves[rough], R, nullptr);
    const F g = m.gains[1 + rough];
    F k = ONE;
    // There are three strengths, so a larger setting, which the test does draw, keeps the factor
    // at 1.
    if (k3 && race.strength <= 2) k = m.strengths[race.strength];
    F h;
    // The byte decides where the clamp falls. For V = 0.9, g = 0.8 and k = 0.5, the value 2 limits
    // V to k and gives 0.8 * 0.5 = 0.4, the value 1 limits V to g and gives 0.5 * 0.8 = 0.4, and
    // the rest multiply all three for 0.36.
    if (m.bytes[3] == 2) {
        const F cv = clampf(V, neg(k), k);
        h = ee::mul(g, cv);
    } else if (m.bytes[3] == 1) {
        const F cv = clampf(V, neg(g), g);
        h = ee::mul(k, cv);
    } else {
        const F vg = ee::mul(V, g);
        h = ee::mul(k, vg);
    }
    const F vx2 = ee::mul(c.vel.x, c.vel.x);
    const F vy2 = ee::mul(c.vel.y, c.vel.y);
    const F v2 = ee::add(vx2, vy2);
    const F sp = ee::sqrt(v2);
    const bool slow = zero(sp) || lt(sp, F{0x3F0E38E3u});
    // Switch 2 brings the offset term in at any speed, switch 1 only below the slow threshold.
    // When the term is in, it also blocks the low speed replacement of J further down.
    const bool applied =
        st.offset_mode != 0 && (t.offset_switch == 2 || (slow && t.offset_switch == 1));
    if (applied) {
        for (int i = 0; i < count; ++i) {
            if (static_cast<std::int8_t>(l.bytes[43 + i]) <= 0) continue;
            F D = Z;
            if (st.offset_mode == 2) {
                const F df = ee::sub(x.tire.steer_offset[i], c.w[i].steer);
                D = neg(df);
            } else if (st.offset_mode == 1) {
                D = neg(x.tire.steer_offset[i]);
            }
            // The group byte is used whole here, not masked to its low bit as in o_offset. Values
            // 2 to 5 therefore take the divisor from the gain and damping pairs, and larger ones
            // leave it at zero.
            const int v = l.bytes[35 + i];
            F T = Z;
            if (v == 0 || v == 1) T = st.offset_limit[v];
            else if (v == 2 || v == 3) T = st.offset_gain[v - 2];
            else if (v == 4 || v == 5) T = st.offset_damping[v - 4];
            const F dt = ee::div(D, T);
            const F pc = rules::pedal_curve(m.offset_curve, dt, nullptr);
            const F o1 = ee::mul(m.offset[0], pc);
            h = ee::add(h, o1);
            const F o2 = ee::mul(x.steer.offset_rate[i], m.offset[1]);
            h = ee::sub(h, o2);
        }
        h = clampf(h, F{0xBF800000u}, ONE);
    }
    F o;
    // With no wheel movement the term is a zero that carries the sign of steering[0], not a plain
    // zero, since the final comparison is on bits.
    if (cur == prev) {
        o = F{m.steering[0].bits & 0x80000000u};
    } else {
        const F dd = ee::from_int((cur - prev) * 60);
        o = ee::mul(dd, m.steering[0]);
    }
    const F w = ee::add(h, o);
    const F cc = clampf(c.steer_cmd, neg(m.steering[2]), m.steering[2]);
    const F c1 = ee::mul(cc, m.steering[1]);
    const F G = ee::add(w, c1);
    F A = Z;
    for (int i = 0; i < count; ++i) {
        if (static_cast<std::int8_t>(l.bytes[43 + i]) <= 0) continue;
        const auto& wh = c.w[i];
        // Builds the wheel's sideways axis by turning lat against fwd through the steer angle,
        // then projects the ground normal onto it and weights the result by load. The normal's y
        // and z are swapped, with one negated, to match the axis order of the car vectors.
        const F cs = ee::cos(wh.steer);
        const F sn = ee::sin(wh.steer);
        const F ax1 = ee::mul(cs, c.lat.x);
        const F ax2 = ee::mul(sn, c.fwd.x);
        const F ax = ee::sub(ax1, ax2);
        const F ay1 = ee::mul(cs, c.lat.y);
        const F ay2 = ee::mul(sn, c.fwd.y);
        const F ay = ee::sub(ay1, ay2);
        const F az1 = ee::mul(cs, c.lat.z);
        const F az2 = ee::mul(sn, c.fwd.z);
        const F az = ee::sub(az1, az2);
        const F nx = c.g[i].normal.x;
        const F ny = neg(c.g[i].normal.z);
        const F nz = c.g[i].normal.y;
        const F q1 = ee::mul(ax, nx);
        const F q2 = ee::mul(ay, ny);
        const F q3 = ee::mul(az, nz);
        F q = ee::add(Z, q1);
        q = ee::add(q, q2);
        q = ee::add(q, q3);
        const F ql = ee::mul(q, wh.load);
        A = ee::add(A, ql);
    }
    // Scales the load term by the stiffness of suspension entry 0, for whichever wheels
    // contributed: k = 49000 gives about 0.5 and k = 147000 about 1.
    const F kk = ee::add(c.p.susp[0].k, F{0x473F67FFu});
    const F ks = ee::div(kk, F{0x483F67FFu});
    const F j1 = ee::mul(A, ks);
    const F j2 = ee::mul(j1, m.gains[0]);
    const F j3 = ee::div(j2, c.p.xe54);
    F J = ee::add(G, j3);
    // At low speed the whole sum is dropped and J follows the steer command alone. The command is
    // limited to about 0.0873 and multiplied by about 5.73, so J stays within about 0.5 either
    // way.
    if (slow && !applied) {
        const F sc = clampf(c.steer_cmd, F{0xBDB2B8C1u}, F{0x3DB2B8C1u});
        J = ee::mul(sc, F{0x40B758B5u});
    }
    if (k3) {
        if (race.rough % 2 == 0) x.force_device_bytes = {m.bytes[0], m.bytes[1], m.bytes[2]};
        J = clampf(J, F{0xBF800000u}, ONE);
        if (race.damping != 0) {
            int delta = cur - prev;
            // Measures movement from the midpoint of the current and the last pad position, in
            // integers: 300 with a last value of 100 gives 300 - 200 = 100. The table factor
            // applies only when J has the same sign as the movement.
            if (race.average == 1) delta = cur - (cur + x.input.pad_steer_last[0]) / 2;
            if (delta != 0) {
                const F X = ee::from_int(std::abs(delta));
                const F f = o_rate(m.rate_table, X);
                if ((delta > 0 && gt(J, Z)) || (delta < 0 && lt(J, Z))) J = ee::mul(J, f);
            }
        }
    } else {
        J = clampf(J, F{0xBF800000u}, ONE);
    }
    const int K = x.force_fade_steps;
    // The count falls by one on each pass that gets this far. The factor is 0 at 30, 0.5 at 15 and
    // about 29/30 at 1, after which the force is left alone.
    if (K != 0) {
        x.force_fade_steps = static_cast<std::uint8_t>(K - 1);
        F a = Z;
        if (K != 30) {
            const F kf = ee::from_int(30 - K);
            a = ee::mul(kf, F{0x3D088888u});
        }
        J = ee::mul(J, a);
    }
    x.steer_force = ee::mul(J, F{0x42FE0000u});
    // Centres the byte on 128: J = 1 gives 128 - 127 = 1 and J = -1 gives 255. Fade counts above
    // 30, which the test draws, can push the force past 127, and the mask then defines how the
    // byte wraps.
    const long long n = 128 - static_cast<long long>(ee::to_int(x.steer_force));
    x.steer_force_byte = static_cast<std::uint8_t>(n & 0xFF);
}

// ---- Random states ----

class States : public kelv::test::EeRandom {
public:
    using EeRandom::EeRandom;

    // Random bytes go into the whole record first, so fields the rules should leave alone hold
    // values that would show a stray write. Some states stop there; the rest get values in
    // ordinary ranges. The order of the draws fixes the states for a seed, so adding or moving one
    // changes those that follow.
    void fill(kelv::sim::Record& r) {
        auto* bytes = reinterpret_cast<unsigned char*>(&r);
        for (std::size_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<unsigned char>(rng_());
        // The random fill would leave a meaningless address in this pointer, so it is cleared
        // before any rule can see the record.
        r.extra.drive.hybrid_car = nullptr;
        if (u(5) == 0) return;
        auto& c = r.car;
        auto& l = r.layout.bytes;
        l[0] = u(4) == 0 ? 1 : static_cast<std::uint8_t>(u(3));
        // Drawn past 4 on purpose, so the cap on the wheel count is exercised.
        l[1] = static_cast<std::uint8_t>(u(7));
        for (int i = 0; i < 4; ++i) {
            l[19 + i] = static_cast<std::uint8_t>(u(5) == 0 ? u(256) : u(2));
            l[27 + i] = static_cast<std::uint8_t>(u(3));
            l[35 + i] = static_cast<std::uint8_t>(u(5) == 0 ? u(256) : u(7));
            l[43 + i] = static_cast<std::uint8_t>(static_cast<int>(u(3)) - 1);
        }
        l[7] = static_cast<std::uint8_t>(u(3));
        l[8] = static_cast<std::uint8_t>(u(3));
        c.steer_cmd = f(-0.6f, 0.6f);
        c.p.steer_ratio = {f(0.5f, 1.5f), f(0.5f, 1.5f)};
        c.dt = u(3) ? F{0x3C888888u} : f(0, 0.05f);
        c.roll = f(-0.5f, 0.5f);
        c.ground_roll = f(-0.5f, 0.5f);
        c.x408[0] = f(-3000, 3000);
        // Speeds this small fall on both sides of the slow threshold in o_steer_force; the wider
        // draw on the next line covers normal driving.
        c.vel = {f(-1, 1), f(-1, 1), f(-1, 1)};
        if (u(2)) c.vel = {f(-60, 60), f(-60, 60), f(-1, 1)};
        c.control = static_cast<std::int8_t>(u(6) == 0 ? 1 + u(2) : 0);
        c.driver_kind = static_cast<std::uint8_t>(u(8) == 0 ? 1 + u(8) : 0);
        c.p.xe54 = f(0, 20000);
        c.p.susp[0].k = f(0, 200000);
        c.fwd = {f(-1, 1), f(-1, 1), f(-1, 1)};
        c.lat = {f(-1, 1), f(-1, 1), f(-1, 1)};
        for (int i = 0; i < 4; ++i) {
            auto& w = c.w[i];
            w.surface = static_cast<std::uint8_t>(u(4) == 0 ? u(256) : u(24));
            w.steer = f(-0.6f, 0.6f);
            w.slip_fade = u(2) ? F{} : f(0, 1);
            w.slip_dir = f(-3.5f, 3.5f);
            w.hub_vx = f(-30, 30);
            w.peak_force = f(0, 8000);
            w.force_a = f(-8000, 8000);
            w.fx_drive = f(-5000, 5000);
            w.fx_brake = f(-5000, 5000);
            w.load = f(0, 8000);
            c.t[i].slip_angle = f(-1, 1);
            c.g[i].normal = {f(-1, 1), f(-1, 1), f(-1, 1)};
            c.prev.steer[i] = f(-0.6f, 0.6f);
        }
        auto& s = r.extra.steer;
        s.toe = {f(-0.01f, 0.01f), f(-0.01f, 0.01f)};
        s.rear_ratio = f(0, 1);
        s.rear_steer = static_cast<std::uint8_t>(u(3));
        s.lean_class = static_cast<std::uint8_t>(u(5));
        s.axle_weight = {f(0, 10000), f(0, 10000)};
        s.compliance_bias = {f(-1000, 1000), f(-1000, 1000)};
        s.inv_axle_load = {f(0, 0.001f), f(0, 0.001f)};
        for (int i = 0; i < 4; ++i) {
            s.offset_rate[i] = f(-1, 1);
            s.compliance_angle[i] = f(-0.01f, 0.01f);
            s.compliance_rate[i] = f(-0.1f, 0.1f);
            r.extra.tire.steer_offset[i] = f(-0.05f, 0.05f);
        }
        s.follow = f(-5, 5);
        s.follow_rate = f(-5, 5);
        auto& in = r.extra.input;
        in.steer_kind = static_cast<std::uint8_t>(u(2) ? 3 : u(6));
        in.x10d3 = static_cast<std::uint8_t>(u(2));
        in.steer_prev = static_cast<std::int16_t>(u(4) == 0 ? u(65536) : u(8193) - 4096);
        // Often made equal to steer_prev, because two independent draws would seldom reach the no
        // movement branch of the force.
        in.steer_prev2 = u(4) == 0 ? in.steer_prev : static_cast<std::int16_t>(u(8193) - 4096);
        in.pad_steer_last[0] = static_cast<std::int16_t>(u(65536));
        r.extra.force_fade_steps = static_cast<std::uint8_t>(u(3) == 0 ? u(256) : u(2) ? 0 : u(31));
    }

    rules::SteerTables tables() {
        rules::SteerTables t;
        t.offset_mode = static_cast<std::int32_t>(u(4));
        t.offset_scale = static_cast<std::int32_t>(u(5));
        for (int g = 0; g < 2; ++g) {
            t.offset_limit[g] = f(0, 0.1f);
            t.offset_gain[g] = f(0, 200);
            t.offset_damping[g] = f(0, 30);
        }
        for (auto& b : t.offset_surface) b = static_cast<std::uint8_t>(u(3));
        t.compliance_on = static_cast<std::uint8_t>(u(2));
        t.compliance_limit = f(0, 0.05f);
        t.compliance_gain = f(0, 20000);
        t.compliance_damping = f(0, 300);
        // The second x lies at or above x1, which keeps the points ascending for the ranges passed
        // below. The count is sometimes drawn below 2 to reach the empty and single point cases.
        const auto curve = [this](float x0, float x1, float y0, float y1) {
            torv::sim::exact::Table<2> c;
            c.n = static_cast<std::int16_t>(u(5) == 0 ? u(3) : 2);
            c.x = {f(x0, x0), f(x1, x1 * 2)};
            c.y = {f(y0, y1), f(y0, y1)};
            return c;
        };
        t.compliance_input = curve(-1000, 1000, 0, 2);
        t.compliance_dead = curve(0, 6, 0, 1);
        t.compliance_slope = curve(0, 6, 0, 0.02f);
        t.lean = {f(-0.5f, 0.5f), f(-0.5f, 0.5f), f(-0.5f, 0.5f)};
        return t;
    }

    std::array<std::uint8_t, 224> force_bytes() {
        std::array<std::uint8_t, 224> b{};
        for (auto& v : b) v = static_cast<std::uint8_t>(u(256));
        for (int m = 0; m < 3; ++m) {
            std::uint8_t* p = b.data() + 32 * m;
            // Curve selectors are kept small and the bytes that switch a branch off are often set
            // to zero, since a uniform draw would hit zero only about once in 256.
            p[125] = static_cast<std::uint8_t>(u(5));
            p[145] = static_cast<std::uint8_t>(u(5));
            p[142] = static_cast<std::uint8_t>(u(5));
            p[147] = static_cast<std::uint8_t>(u(4));
            if (u(3) == 0) p[130] = 0;
            if (u(3) == 0) p[136] = 0;
            if (u(4) == 0) p[134] = p[135] = 0;
            for (int k = 148; k <= 152; ++k) p[k] = static_cast<std::uint8_t>(u(4) ? 50 + u(100) : u(256));
        }
        return b;
    }
};

// A byte comparison tells -0 from 0 and also covers padding, which is why copy uses memcpy: member
// assignment need not carry padding across.
bool same(const kelv::sim::Record& a, const kelv::sim::Record& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
void copy(kelv::sim::Record& to, const kelv::sim::Record& from) { std::memcpy(&to, &from, sizeof to); }
bool same_mode(const rules::ForceMode& a, const rules::ForceMode& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(SteeringOracle, TenThousandRandomStatesAgreeBitForBit) {
    States s(0x5EED110u);
    auto lib = std::make_unique<kelv::sim::Record>();
    auto ref = std::make_unique<kelv::sim::Record>();
    int mismatches = 0, offsets = 0, compliances = 0, forced = 0, faded = 0;
    // Stops after ten differences to keep the output short. A failed ASSERT inside the loop ends
    // the test at once.
    for (int n = 0; n < 10000 && mismatches < 10; ++n) {
        s.fill(*lib);
        copy(*ref, *lib);
        const rules::SteerTables st = s.tables();
        offsets += st.offset_mode != 0;
        compliances += st.compliance_on != 0;

        rules::wheel_steer(lib->car, lib->extra.steer, lib->extra.tire, lib->layout, st);
        o_wheel_steer(ref->car, ref->extra.steer, ref->extra.tire, ref->layout, st);
        if (!same(*lib, *ref)) {
            ADD_FAILURE() << "wheel_steer differs in state " << n;
            ++mismatches;
            // Brings the reference back in line after a difference, so the force check that
            // follows starts from equal records and reports only its own faults.
            copy(*ref, *lib);
        }
        for (int i = 0; i < 4; ++i) {
            // Calls wheel_angle directly for all four wheels with a fresh angle, which reaches
            // wheels beyond the count that wheel_steer skips.
            const F a = s.f(-0.6f, 0.6f);
            ASSERT_EQ(rules::wheel_angle(lib->car, lib->extra.steer, lib->layout, i, a).bits,
                      o_wheel_angle(ref->car, ref->extra.steer, ref->layout, i, a).bits)
                << n << " wheel " << i;
        }

        const auto bytes = s.force_bytes();
        const F a = s.f(0, 0.01f), b = s.f(0, 0.01f);
        rules::ForceTables ft;
        for (int m = 0; m < 3; ++m) {
            ft.modes[m] = rules::force_mode(bytes.data(), a, b, m);
            ASSERT_TRUE(same_mode(ft.modes[m], o_force_mode(bytes.data(), a, b, m))) << n << " mode " << m;
        }
        ft.offset_switch = static_cast<std::uint8_t>(s.u(4));
        rules::ForceRace race;
        race.rough = static_cast<std::uint8_t>(s.u(5) == 0 ? s.u(256) : s.u(2));
        race.average = static_cast<std::uint8_t>(s.u(3));
        race.strength = static_cast<std::uint16_t>(s.u(5));
        race.damping = static_cast<std::uint16_t>(s.u(3));
        forced += lib->car.control == 0 && lib->car.driver_kind == 0;
        faded += lib->extra.force_fade_steps != 0;
        // Both sides get the library's tables, which the assertion above has already matched
        // against the transcription, so a difference here comes from the force step itself.
        rules::steer_force(lib->car, lib->extra, lib->layout, ft, st, race);
        o_steer_force(ref->car, ref->extra, ref->layout, ft, st, race);
        if (!same(*lib, *ref)) {
            ADD_FAILURE() << "steer_force differs in state " << n;
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // These floors make sure the random states really reached the offset, compliance, force and
    // fade paths. Without them a change to the draws could leave the test passing while checking
    // little.
    EXPECT_GT(offsets, 5000);
    EXPECT_GT(compliances, 4000);
    EXPECT_GT(forced, 5000);
    EXPECT_GT(faded, 2000);
}

} // namespace
