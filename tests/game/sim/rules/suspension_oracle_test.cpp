// The body globals, the damper, the body axes, the query points, the ground frame, the
// suspension coordinates, the spring rate, the half track, the camber and the suspension
// step against a plain transcription of their formulas: one torv::ee call a line, operands in
// the written order, layout bytes read by their offsets, nothing taken from the library under
// test but the speed damping term (another reader's) and the console's own sine, cosine and
// arc tangent. Both run on the same random records, zero-exponent and exponent-255 operands
// among them, and must agree bit for bit on every byte of the record after every step.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/body.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/speed_damp.h"
#include "game/sim/rules/suspension.h"
#include "tests/support/program_fixtures.h"

#include "tests/support/ee_plain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>

namespace {

using kelv::sim::Record;
using kelv::sim::rules::BodyExtra;
using kelv::sim::rules::BodyGlobals;
using kelv::sim::rules::ChassisExtra;
using kelv::sim::rules::SuspCopy;
using kelv::sim::rules::SuspensionCar;
using kelv::sim::rules::WheelLayout;
using torv::ee::F;
using torv::sim::exact::Car;
using torv::sim::exact::Suspension;
using torv::sim::exact::Vec3;

namespace ee = torv::ee;

// --- The transcription ---

using kelv::test::plain::lt;
using kelv::test::plain::le;
using kelv::test::plain::gt;
using kelv::test::plain::ge;
using kelv::test::plain::eq;
using kelv::test::plain::zero;
using kelv::test::plain::neg;

// Positive zero. The comparisons look at bits, so where a formula yields this constant rather than
// a computed zero, the sign bit matters.
const F kZero{0u};
using torv::ee::constants::kOne;
// The single-precision word for -1: sign bit set, exponent 127, empty mantissa. It is the lower
// clamp on damper speeds.
const F kMinusOne{0xBF800000u};

// Caps the wheel count at the four slots the loops and the random records use: a count byte of 200
// gives 4, and 0 makes the loops over wheels do nothing.
int o_count(const WheelLayout& l) { return l.bytes[1] < 4 ? l.bytes[1] : 4; }
// A wheel's axle: its axle byte's lowest bit when the layout counts it, else 0.
int o_axle(const WheelLayout& l, int i) { return i < l.bytes[1] ? l.bytes[19 + i] & 1 : 0; }
// 0 and 1 are the two sides and 2 puts the wheel on the centre line. The byte is handed out raw,
// so callers must cope with other values: o_half_track treats them like side 1, the force sums
// skip them.
std::uint8_t o_side(const WheelLayout& l, int i) { return l.bytes[27 + i]; }
// Returned unmasked because callers cut it differently: one bit to index the per-axle arrays, two
// bits to index the four anti-roll terms of pass 3.
std::uint8_t o_lever(const WheelLayout& l, int i) { return l.bytes[35 + i]; }
// Read as signed, so 0xFF is -1. Callers look at the sign alone: positive takes the first
// downforce and the count in byte 3, negative the second downforce and byte 4, zero takes no
// share.
int o_mark(const WheelLayout& l, int i) { return static_cast<std::int8_t>(l.bytes[43 + i]); }
// 127 means the wheel has no partner. Any other value comes back unchecked, so it must be bounded
// before it indexes a wheel, as pass 3 does.
std::uint8_t o_partner(const WheelLayout& l, int i) { return l.bytes[59 + i]; }

// Shares the arc tangent with the code under test, so a mismatch points at the operands or the
// order of steps around it and not at the function itself.
F o_atan2(F y, F x) { return torv::sim::exact::atan2(kelv::sim::rules::behaviour(), y, x); }

// Assembles a little-endian word, an absent address counting as 0. Bytes 0A D7 23 3C at rising
// addresses give 0x3C23D70A. The helper returns an unsigned 32-bit value so that the shift by 24
// cannot run into a sign bit.
F o_word(const std::map<std::uint32_t, std::uint8_t>& m, std::uint32_t a) {
    auto b = [&](std::uint32_t x) -> std::uint32_t { return m.count(x) ? m.at(x) : 0; };
    return F{b(a) | b(a + 1) << 8 | b(a + 2) << 16 | b(a + 3) << 24};
}

// Fills everything but the damping tables, which the globals test checks separately. The eight
// blend words are read first and then replaced as a group if the byte at 0x620DDA is set, so the
// order of the two parts matters.
BodyGlobals o_globals(const std::map<std::uint32_t, std::uint8_t>& m, bool full, kelv::sim::Release release) {
    auto b = [&](std::uint32_t x) -> std::uint8_t { return m.count(x) ? m.at(x) : 0; };
    BodyGlobals g{};
    g.lateral_mode = b(0x620E11);
    g.attitude_mode = b(0x620DEC);
    g.damper_model = b(0x620DD9);
    g.comp_blend_speed[0] = o_word(m, 0x620CB8);
    g.comp_blend_speed[1] = o_word(m, 0x620CBC);
    g.comp_blend_weight[0] = o_word(m, 0x620CC0);
    g.comp_blend_weight[1] = o_word(m, 0x620CC4);
    g.reb_blend_speed[0] = o_word(m, 0x620CC8);
    g.reb_blend_speed[1] = o_word(m, 0x620CCC);
    g.reb_blend_weight[0] = o_word(m, 0x620CD0);
    g.reb_blend_weight[1] = o_word(m, 0x620CD4);
    for (std::uint32_t k = 0; k < 6; ++k) g.attitude_gains[k] = o_word(m, 0x62076C + 4 * k);
    g.program_flag = full && release == kelv::sim::Release::japan ? 1 : 0;
    // Normalised to 0 or 1, so a flag byte of 200 compares equal to 1.
    g.blend_on = b(0x620DDA) != 0 ? 1 : 0;
    // Speeds are the byte times 0.01 and weights the byte over 100. A byte of 50 gives about one
    // half either way, but the two forms can round differently in the last bit, so neither may be
    // rewritten as the other.
    if (b(0x620DDA) != 0) {
        const F c{0x3C23D70Au};
        const F h{0x42C80000u};
        g.comp_blend_speed[0] = ee::mul(ee::from_int(b(0x620DDD)), c);
        g.comp_blend_speed[1] = ee::mul(ee::from_int(b(0x620DDE)), c);
        g.comp_blend_weight[0] = ee::div(ee::from_int(b(0x620DDF)), h);
        g.comp_blend_weight[1] = ee::div(ee::from_int(b(0x620DE0)), h);
        g.reb_blend_speed[0] = ee::mul(ee::from_int(b(0x620DE1)), c);
        g.reb_blend_speed[1] = ee::mul(ee::from_int(b(0x620DE2)), c);
        g.reb_blend_weight[0] = ee::div(ee::from_int(b(0x620DE3)), h);
        g.reb_blend_weight[1] = ee::div(ee::from_int(b(0x620DE4)), h);
    }
    return g;
}

// Gives a force that opposes the speed for ordinary settings: negative v is compression and uses
// the bump figures, positive v is rebound. The two models read the same fields differently. With
// damper_model set, bump_g and reb_g are the speeds where the force levels off; with it zero they
// multiply a square root.
F o_damper(const Suspension& S, const SuspCopy& B, const BodyGlobals& G, F v, std::uint32_t axle) {
    if (G.damper_model != 0) {
        if (lt(v, kZero)) {
            const F nbg = neg(S.bump_g);
            // At or past the upper speed the force stays at x48. This must precede the slope
            // below, which would otherwise keep rising.
            if (le(v, nbg)) return B.x48;
            const F nbt = neg(S.bump_t);
            if (lt(v, nbt)) {
                const F nv = neg(v);
                // A straight line from bump_o at speed bump_t to x48 at speed bump_g. With bump_t
                // 0.1, bump_o 1000, bump_g 0.5, x48 3000 and v -0.3, it is 0.2 * 2000 / 0.4 =
                // 1000, and 2000 once bump_o is added.
                const F a = ee::sub(nv, S.bump_t);
                const F b = ee::sub(B.x48, S.bump_o);
                const F c = ee::mul(a, b);
                const F d = ee::sub(S.bump_g, S.bump_t);
                const F e = ee::div(c, d);
                return ee::add(S.bump_o, e);
            }
            // Under the first threshold the line runs through the origin: v -0.05 with bump_o 1000
            // and bump_t 0.1 gives 500. The product comes before the division, and swapping them
            // could change the last bit.
            const F nv = neg(v);
            const F a = ee::mul(nv, S.bump_o);
            return ee::div(a, S.bump_t);
        }
        // Standstill must leave with positive zero here. Falling through, a reb_g of zero or less
        // would return the full rebound force, and the last formula would start from a negated
        // zero.
        if (zero(v)) return kZero;
        if (ge(v, S.reb_g)) return neg(B.x4c);
        // Mirrors the compression line with the sign turned at the end: reb_t 0.1, reb_o 1000,
        // reb_g 0.5, x4c 3000 and v 0.3 give -(1000 + 1000) = -2000.
        if (gt(v, S.reb_t)) {
            const F a = ee::sub(v, S.reb_t);
            const F b = ee::sub(B.x4c, S.reb_o);
            const F c = ee::mul(a, b);
            const F d = ee::sub(S.reb_g, S.reb_t);
            const F e = ee::div(c, d);
            const F f = ee::add(S.reb_o, e);
            return neg(f);
        }
        const F nv = neg(v);
        const F a = ee::mul(nv, S.reb_o);
        return ee::div(a, S.reb_t);
    }
    // The axle argument may be any 32-bit value, and only its lowest bit picks the pair of blend
    // figures.
    const std::uint32_t k = axle & 1;
    // The test is strict, so a speed of zero belongs to the rebound half of this model.
    if (lt(v, kZero)) {
        // Limits the compression speed to 1 before the root is taken: v -3 is handled as -1. The
        // blend below uses the limited speed too.
        const F c = lt(v, kMinusOne) ? kMinusOne : v;
        const F nc = neg(c);
        const F a = ee::sub(nc, S.bump_t);
        const F r = ee::sqrt(a);
        const F p = ee::mul(S.bump_g, r);
        F out = ee::add(S.bump_o, p);
        const F V = G.comp_blend_speed[k];
        // Below blend speed V the root curve is mixed with a parabola that is zero at rest and
        // meets the curve at V, so there is no jump there. With V 0.2, c -0.1 and w 800, the
        // parabola gives 800 * 0.01 / 0.04 = 200. If out is 600 and W is 0.5, the result is 300 +
        // 100 = 400.
        if (G.blend_on != 0 && lt(nc, V)) {
            const F a2 = ee::sub(V, S.bump_t);
            const F r2 = ee::sqrt(a2);
            const F p2 = ee::mul(S.bump_g, r2);
            const F w = ee::add(S.bump_o, p2);
            const F W = G.comp_blend_weight[k];
            const F keep = ee::sub(kOne, W);
            const F f1 = ee::mul(out, keep);
            const F cc = ee::mul(c, c);
            const F wc = ee::mul(w, cc);
            const F vv = ee::mul(V, V);
            const F q = ee::div(wc, vv);
            const F f2 = ee::mul(q, W);
            out = ee::add(f1, f2);
        }
        return out;
    }
    // Rebound with its speed limited to 1. The offset is negated and the root term subtracted, so
    // positive settings give a negative force without a final sign change.
    const F c = gt(v, kOne) ? kOne : v;
    const F nr = neg(S.reb_o);
    const F a = ee::sub(c, S.reb_t);
    const F r = ee::sqrt(a);
    const F p = ee::mul(S.reb_g, r);
    F out = ee::sub(nr, p);
    const F U = G.reb_blend_speed[k];
    // The same blend as for compression, but w already carries the rebound sign, so the parabola
    // pulls the force towards zero from below. The speed test uses the limited c.
    if (G.blend_on != 0 && lt(c, U)) {
        const F a2 = ee::sub(U, S.reb_t);
        const F r2 = ee::sqrt(a2);
        const F p2 = ee::mul(S.reb_g, r2);
        const F w = ee::sub(nr, p2);
        const F W = G.reb_blend_weight[k];
        const F keep = ee::sub(kOne, W);
        const F f1 = ee::mul(out, keep);
        const F cc = ee::mul(c, c);
        const F wc = ee::mul(w, cc);
        const F uu = ee::mul(U, U);
        const F q = ee::div(wc, uu);
        const F f2 = ee::mul(q, W);
        out = ee::add(f1, f2);
    }
    return out;
}

// Builds three axes from pitch, roll and heading. At zero angles fwd lies along y, lat along x and
// up along z. Triple products are formed left to right, heading with pitch first and roll last;
// regrouping them could change the low bits.
void o_body_axes(F p, F r, F h, Vec3& fwd, Vec3& lat, Vec3& up) {
    const F sp = ee::sin(p);
    const F cp = ee::cos(p);
    const F sr = ee::sin(r);
    const F cr = ee::cos(r);
    const F sh = ee::sin(h);
    const F ch = ee::cos(h);
    const F nsh = neg(sh);
    fwd.x = ee::mul(nsh, cp);
    fwd.y = ee::mul(ch, cp);
    fwd.z = sp;
    const F l1 = ee::mul(ch, cr);
    const F l2 = ee::mul(sh, sp);
    const F l3 = ee::mul(l2, sr);
    lat.x = ee::sub(l1, l3);
    const F l4 = ee::mul(sh, cr);
    const F l5 = ee::mul(ch, sp);
    const F l6 = ee::mul(l5, sr);
    lat.y = ee::add(l4, l6);
    const F ncp = neg(cp);
    lat.z = ee::mul(ncp, sr);
    const F u1 = ee::mul(ch, sr);
    const F u2 = ee::mul(sh, sp);
    const F u3 = ee::mul(u2, cr);
    up.x = ee::add(u1, u3);
    const F u4 = ee::mul(sh, sr);
    const F u5 = ee::mul(ch, sp);
    const F u6 = ee::mul(u5, cr);
    up.y = ee::sub(u4, u6);
    up.z = ee::mul(cp, cr);
}

// Distance along the body's up axis from the hub to the point used for ground queries, normally
// negative. With x_static 0.05, tire radius 0.3, sidewall 0.1 and offset 0.2: -0.05 - 0.2 + 0.2 =
// -0.05. o_query_points and o_susp_coords both need this same figure.
F o_rest_drop(const Car& car, const BodyExtra& body, const WheelLayout& l, int i) {
    const int a = o_axle(l, i);
    const F nx = neg(car.p.susp[a].x_static);
    const F d = ee::sub(car.p.tire_radius[a], body.sidewall[a]);
    const F e = ee::sub(nx, d);
    return ee::add(e, car.p.susp[a].offset);
}

// Puts each query point at car position plus hub offset plus the rest drop along the up axis. The
// result is in the ground's axes, where h is height, and only wheels within the count are written.
void o_query_points(Car& car, const BodyExtra& body, const WheelLayout& l) {
    for (int i = 0; i < o_count(l); ++i) {
        const F d = o_rest_drop(car, body, l, i);
        const F x1 = ee::add(car.pos.x, car.w[i].hub.x);
        const F x2 = ee::mul(car.up.x, d);
        car.g[i].x = ee::add(x1, x2);
        const F h1 = ee::add(car.pos.z, car.w[i].hub.z);
        const F h2 = ee::mul(car.up.z, d);
        car.g[i].h = ee::add(h1, h2);
        const F z1 = ee::add(car.pos.y, car.w[i].hub.y);
        const F z2 = ee::mul(car.up.y, d);
        const F z3 = ee::add(z1, z2);
        // The ground's z runs against the car's y, so a point at y 10 is queried at z -10. The
        // normals that come back need the same turn.
        car.g[i].z = neg(z3);
    }
}

// Angle by which the ground leans sideways under one wheel. The normal is brought into the car's
// axes as (x, -z, y), its part along A is removed, and the rest is measured along B. With A
// (0,1,0), B (1,0,0) and ground normal (0.1, 1, 0), c is 0.1 and the lean about 0.0997 radians.
F o_lean(const torv::sim::exact::Ground& g, const Vec3& A, const Vec3& B) {
    const F nx = g.normal.x;
    const F ny = neg(g.normal.z);
    const F nz = g.normal.y;
    const F q1 = ee::mul(nx, A.x);
    const F q2 = ee::mul(ny, A.y);
    const F q3 = ee::add(q1, q2);
    const F q4 = ee::mul(nz, A.z);
    const F q = ee::add(q3, q4);
    const F mx1 = ee::mul(q, A.x);
    const F mx = ee::sub(nx, mx1);
    const F my1 = ee::mul(q, A.y);
    const F my = ee::sub(ny, my1);
    const F mz1 = ee::mul(q, A.z);
    const F mz = ee::sub(nz, mz1);
    // In the middle product the normal's part stands first, unlike its neighbours. Keep that
    // order, because results are compared bit for bit.
    const F c1 = ee::mul(B.x, mx);
    const F c2 = ee::mul(my, B.y);
    const F c3 = ee::add(c1, c2);
    const F c4 = ee::mul(B.z, mz);
    const F c = ee::add(c3, c4);
    return o_atan2(c, kOne);
}

// Derives the ground's pitch, roll and height under the car from the wheel heights, with a
// separate rule for each layout kind in byte 0. Kinds above 3 match no branch and keep the pitch,
// roll and height already in the record, though the axes are still rebuilt from them.
void o_ground_frame(Car& car, const WheelLayout& l) {
    const int n = o_count(l);
    // A wheel beyond the count contributes zero height, whatever its slot holds.
    const F g0 = n > 0 ? car.w[0].ground : kZero;
    const F g1 = n > 1 ? car.w[1].ground : kZero;
    const F g2 = n > 2 ? car.w[2].ground : kZero;
    const F g3 = n > 3 ? car.w[3].ground : kZero;
    car.ground_pos.x = car.pos.x;
    car.ground_pos.y = car.pos.y;
    const F half{0x3F000000u};
    const F two{0x40000000u};
    const F rw = car.p.rear_weight;
    // Two wheels in front and two behind. L and Q are the heights of each side at the car's
    // position, taken rear_weight of the way from front to rear. Front heights 0.2, rear 0 and a
    // rear_weight of 0.5 give L = Q = 0.1, a rise of 0.2 over the wheelbase and a ground height of
    // 0.1.
    if (l.bytes[0] == 0) {
        const F Fs = ee::add(g0, g1);
        const F R = ee::add(g2, g3);
        const F l1 = ee::sub(g2, g0);
        const F l2 = ee::mul(l1, rw);
        const F L = ee::add(g0, l2);
        const F q1 = ee::sub(g3, g1);
        const F q2 = ee::mul(q1, rw);
        const F Q = ee::add(g1, q2);
        const F p1 = ee::sub(Fs, R);
        const F p2 = ee::mul(p1, half);
        const F p3 = ee::cos(car.pitch);
        const F p4 = ee::mul(car.p.wheelbase, p3);
        car.ground_pitch = o_atan2(p2, p4);
        const F r1 = ee::sub(L, Q);
        const F r2 = ee::cos(car.roll);
        const F r3 = ee::mul(car.p.track, r2);
        car.ground_roll = o_atan2(r1, r3);
        const F s = ee::add(L, Q);
        // A sum that counts as zero is stored as positive zero; halving a negative zero would keep
        // its sign and show up in the byte comparison.
        car.ground_pos.z = zero(s) ? kZero : ee::mul(s, half);
    } else if (l.bytes[0] == 1) {
        // Two wheels in line. The pitch must be stored first, since the axes for both leans are
        // built from it with roll zero. The roll is then the front lean moved rear_weight of the
        // way to the rear one. The wheelbase is used without the cosine that the four-wheel case
        // applies.
        const F d = ee::sub(g0, g1);
        car.ground_pitch = o_atan2(d, car.p.wheelbase);
        Vec3 A, B, U;
        o_body_axes(car.ground_pitch, kZero, car.heading, A, B, U);
        const F a0 = o_lean(car.g[0], A, B);
        const F a1 = o_lean(car.g[1], A, B);
        const F r1 = ee::sub(a1, a0);
        const F r2 = ee::mul(r1, rw);
        car.ground_roll = ee::add(a0, r2);
        const F z1 = ee::sub(g1, g0);
        const F z2 = ee::mul(z1, rw);
        car.ground_pos.z = ee::add(g0, z2);
    } else if (l.bytes[0] == 2) {
        // One wheel in front and a pair behind: the pair's mean stands for the rear, and the roll
        // comes from the pair alone over twice the second half track.
        const F m1 = ee::add(g1, g2);
        const F M = ee::mul(m1, half);
        const F p1 = ee::sub(g0, M);
        car.ground_pitch = o_atan2(p1, car.p.wheelbase);
        const F z1 = ee::sub(M, g0);
        const F z2 = ee::mul(z1, rw);
        car.ground_pos.z = ee::add(g0, z2);
        const F r1 = ee::sub(g1, g2);
        const F r2 = ee::mul(two, car.p.half_track[1]);
        car.ground_roll = o_atan2(r1, r2);
    } else if (l.bytes[0] == 3) {
        // A pair in front and one wheel behind, the mirror of the case above: the height starts at
        // the pair's mean M and moves towards g2, and the roll uses the first half track.
        const F m1 = ee::add(g0, g1);
        const F M = ee::mul(m1, half);
        const F p1 = ee::sub(M, g2);
        car.ground_pitch = o_atan2(p1, car.p.wheelbase);
        const F z1 = ee::sub(g2, M);
        const F z2 = ee::mul(z1, rw);
        car.ground_pos.z = ee::add(M, z2);
        const F r1 = ee::sub(g0, g1);
        const F r2 = ee::mul(two, car.p.half_track[0]);
        car.ground_roll = o_atan2(r1, r2);
    }
    // Has to come last, because it reads the pitch and roll stored by the branches above.
    o_body_axes(car.ground_pitch, car.ground_roll, car.heading, car.ground_fwd, car.ground_lat, car.ground_up);
}

void o_susp_coords(Car& car, const BodyExtra& body, const WheelLayout& l) {
    for (int i = 0; i < o_count(l); ++i) {
        const int a = o_axle(l, i);
        const F r = o_rest_drop(car, body, l, i);
        const F t1 = ee::add(car.pos.z, car.w[i].hub.z);
        const F t2 = ee::mul(car.up.z, r);
        const F t3 = ee::add(t1, t2);
        const F t4 = ee::add(car.w[i].ground, car.w[i].bump);
        const F t5 = ee::sub(t3, t4);
        const F t6 = ee::mul(t5, car.ground_up.z);
        const F t7 = ee::div(t6, body.terrain[i]);
        const F s1 = ee::sub(t7, car.p.tire_radius[a]);
        const F s2 = ee::add(s1, car.p.susp[a].offset);
        car.susp_x[i] = ee::sub(s2, r);
    }
}

// In mode 1 the wheels lose their springs one after another as count grows, in an order set by the
// car's index. Wheel 2 of car 3 has m = 5 % 4 = 1, so its turn is at 7: count 5 leaves the full
// rate, 7 multiplies by one, 9 by zero. Index bit 2 reverses the order.
F o_spring_rate(const Car& car, const WheelLayout& l, int wheel, std::uint8_t mode, std::uint8_t count) {
    const F rate = car.p.susp[o_axle(l, wheel)].k;
    if (mode != 1 || count == 0) return rate;
    const int m = (wheel + car.index) % 4;
    const int s = (car.index & 4) != 0 ? 3 - m : m;
    const int d = 7 * s - count;
    if (d > 0) return rate;
    // The multiply by one stays a real call, since an operand with a zero exponent need not pass
    // through it unchanged.
    if (d == 0) return ee::mul(rate, kOne);
    return ee::mul(rate, kZero);
}

// Sideways distance of the wheel from the centre line, negative on side 0. A swing arm draws the
// wheel inward as it turns: arm 0.5 and travel 0.1 give an angle of about 0.197, so 0.75 shrinks
// by 0.5 * (1 - 0.981), about 0.01. The lever byte picks the axle here, not the axle byte.
F o_half_track(const Car& car, const WheelLayout& l, int wheel, F t) {
    const int a = o_lever(l, wheel) & 1;
    const std::uint8_t s = o_side(l, wheel);
    if (s == 2) return kZero;
    F h = car.p.half_track[a];
    if (!zero(car.p.swing_arm[a])) {
        const F theta = o_atan2(t, car.p.swing_arm[a]);
        const F c = ee::cos(theta);
        const F d = ee::sub(kOne, c);
        const F e = ee::mul(d, car.p.swing_arm[a]);
        h = ee::sub(h, e);
    }
    return s == 0 ? neg(h) : h;
}

F o_camber(const Car& car, const WheelLayout& l, int wheel, F steer, F t) {
    const int a = o_axle(l, wheel);
    const F g = ee::mul(car.p.camber_gain[a], t);
    F c = ee::add(car.p.camber[a], g);
    // The wheel number is checked against the raw count because the test asks for all four wheels
    // even when the layout has fewer. A steer_camber of zero skips the addition altogether.
    if (wheel < l.bytes[1] && o_mark(l, wheel) > 0 && !zero(car.p.steer_camber)) {
        F e = ee::mul(steer, car.p.steer_camber);
        // A paired wheel gets its steering camber scaled by side and direction. With e 0.1 and
        // ratios 1.2 and 0.8, wheel 0 adds 0.12 and any other wheel -0.08; with e -0.1 they add
        // -0.08 and 0.12. A wheel without a partner adds e as it is.
        if (o_partner(l, wheel) != 127) {
            if (ge(e, kZero)) {
                if (wheel == 0) {
                    e = ee::mul(e, car.p.steer_ratio[0]);
                } else {
                    const F p = ee::mul(car.p.steer_ratio[1], e);
                    e = neg(p);
                }
            } else {
                if (wheel == 0) {
                    e = ee::mul(e, car.p.steer_ratio[1]);
                } else {
                    const F p = ee::mul(car.p.steer_ratio[0], e);
                    e = neg(p);
                }
            }
        }
        c = ee::add(c, e);
    }
    return c;
}

// Runs in four passes whose order matters. Pass 1 takes the wheels' speed against the ground, pass
// 2 moves the wheels and sets their forces, pass 3 compares partners and so needs both already
// moved, and pass 4 sums the force on the body from all of these. Merging passes 2 and 3 would mix
// old and new travel.
void o_suspension(Car& car, BodyExtra& E, const ChassisExtra& X, const WheelLayout& l, const BodyGlobals& G,
                  const SuspensionCar& P) {
    const int n = o_count(l);
    // Pass 1.
    for (int i = 0; i < n; ++i) {
        const int lv = o_lever(l, i) & 1;
        const std::uint8_t s = o_side(l, i);
        const int g = o_mark(l, i);
        const F r = ee::mul(car.p.half_track[lv], car.roll_rate);
        const F dist = lv != 0 ? car.p.dist_rear : car.p.dist_front;
        const F q = ee::mul(dist, car.pitch_rate);
        // Vertical speed at the wheel from rolling and pitching. Side 0 takes r, side 1 its
        // negative, and any other side nothing.
        F u = kZero;
        if (s == 1) u = neg(r);
        if (s == 0) u = r;
        // Without this, negating a zero roll term on side 1 could leave a negative zero behind.
        if (zero(r)) u = kZero;
        if (g > 0) u = ee::add(u, q);
        if (g < 0) u = ee::sub(u, q);
        const F x1 = ee::mul(car.up.x, u);
        const F x = ee::add(car.vel.x, x1);
        const F y1 = ee::mul(car.up.y, u);
        const F y = ee::add(car.vel.y, y1);
        const F z1 = ee::mul(car.up.z, u);
        const F z = ee::add(car.vel.z, z1);
        // The dot product with the ground normal in the car's axes, (x, -z, y), which is why the
        // second term is subtracted.
        const F n1 = ee::mul(x, car.g[i].normal.x);
        const F n2 = ee::mul(y, car.g[i].normal.z);
        const F n3 = ee::sub(n1, n2);
        const F n4 = ee::mul(z, car.g[i].normal.y);
        E.wheel_body_word[i] = ee::add(n3, n4);
    }
    // Pass 2.
    for (int j = 0; j < n; ++j) {
        const int a = o_axle(l, j);
        const Suspension& S = car.p.susp[a];
        const SuspCopy& B = E.susp[a];
        auto& w = car.w[j];
        // Must be read before the load is overwritten below; the contact byte at the end of the
        // loop compares it with the new state.
        const bool loaded = gt(w.load, kZero);
        const F xg = car.susp_x[j];
        const F k = o_spring_rate(car, l, j, P.mode, P.stop_count);
        const F lim = car.hold != 0 ? B.x44 : S.droop;
        // Predicts where the wheel would go if it were free, from the forces and speed left by the
        // previous step, as travel + (v + a * dt / 2) * dt. A force of 3000 over an x38 of 300
        // gives a = 10; from rest, with dt 1/60, the wheel extends by about 0.0014.
        const F h1 = ee::add(w.spring_f, w.damper_f);
        const F h2 = ee::div(h1, B.x38);
        const F ha = ee::mul(h2, F{0x3F000000u});
        const F x1 = ee::mul(ha, car.dt);
        const F x2 = ee::add(w.damper_v, x1);
        const F x3 = ee::mul(x2, car.dt);
        const F x = ee::add(w.susp, x3);
        F xc;
        // The extension limit is tested first and wins: if lim lies below bump_limit, an x above
        // lim still ends at lim. The lower stop applies only to an x within lim.
        if (ge(lim, x)) xc = lt(x, S.bump_limit) ? S.bump_limit : x;
        else xc = lim;
        F f = kZero;
        // The wheel cannot reach the ground in this step, so it hangs at xc and carries no load.
        // Its spring and damper forces are still stored, because the next step's prediction reads
        // them.
        if (lt(xc, xg)) {
            const F nxc = neg(xc);
            w.spring_f = ee::mul(nxc, k);
            F vd;
            // A wheel resting on its extension limit has no speed. Otherwise the speed comes from
            // the old travel, so it must be worked out before w.susp is replaced, and it is held
            // between -1 and 1.
            if (eq(xc, lim)) {
                vd = kZero;
            } else {
                const F d1 = ee::sub(xc, w.susp);
                vd = ee::mul(car.inv_dt, d1);
                if (lt(vd, kMinusOne)) vd = kMinusOne;
                if (gt(vd, kOne)) vd = kOne;
            }
            w.damper_v = vd;
            w.damper_f = o_damper(S, B, G, vd, static_cast<std::uint32_t>(a));
            w.susp = xc;
            w.load = kZero;
            f = kZero;
        } else {
            // On the ground the wheel takes the ground's coordinate, stopped at bump_limit. Below
            // the knee a squared term stiffens the spring: xs -0.12, knee -0.08, k 40000 and k2
            // 500000 give 4800 + 0.0016 * 500000 = 5600.
            const F xs = lt(xg, S.bump_limit) ? S.bump_limit : xg;
            const F d = ee::sub(xs, S.knee);
            const F nxs = neg(xs);
            F fs = ee::mul(nxs, k);
            if (lt(d, kZero)) {
                const F dd = ee::mul(d, d);
                const F dk = ee::mul(dd, S.k2);
                fs = ee::add(fs, dk);
            }
            // The speed uses the unstopped coordinate xg, so a wheel pressed past its stop still
            // reports how fast the ground closes in.
            const F v1 = ee::sub(xg, w.susp);
            const F vd = ee::mul(car.inv_dt, v1);
            w.damper_v = vd;
            F fd = o_damper(S, B, G, vd, static_cast<std::uint32_t>(a));
            // Extra damping while compressing beyond the knee. The limited speed m is negative, so
            // the subtraction raises the force: bump_damping 2000 at -0.5 adds 1000.
            if (lt(vd, kZero) && lt(d, kZero)) {
                const F m = lt(vd, kMinusOne) ? kMinusOne : vd;
                const F bm = ee::mul(S.bump_damping, m);
                fd = ee::sub(fd, bm);
            }
            // The one term borrowed from the library. It receives the whole car at a point where
            // damper_v is already new but susp, spring_f and damper_f are still those of the last
            // step, so moving this call could change its input.
            if (E.x1076 != 0) {
                const F sd = kelv::sim::rules::speed_damp(car, G.damp_tables, E.x1076, P.damp_figure[(j / 2) & 1], j, xs);
                fd = ee::add(fd, sd);
            }
            w.susp = xs;
            w.spring_f = fs;
            w.damper_f = fd;
            const F f1 = ee::add(fs, fd);
            f = ee::add(f1, S.preload);
            w.load = f;
            // The ground cannot pull on the tire, so a negative sum becomes zero load and the
            // spring force is set to cancel the preload. Spring -300, damper -400 and preload 500
            // sum to -200, which ends as load 0 and spring force -500.
            if (lt(f, kZero)) {
                w.load = kZero;
                w.damper_f = kZero;
                w.spring_f = neg(S.preload);
                f = kZero;
            }
        }
        // Records the change of contact: 1 stays loaded, 3 has just lost its load, 2 has just
        // gained it, 0 stays unloaded.
        if (loaded) E.wheel_body_byte[j] = zero(f) ? 3 : 1;
        else E.wheel_body_byte[j] = gt(f, kZero) ? 2 : 0;
        // Travel from the static position, taken after w.susp has been set in either branch, so
        // half track and camber follow the new position.
        const F t = ee::sub(w.susp, S.x_static);
        w.half_track = o_half_track(car, l, j, t);
        if (l.bytes[0] == 1) {
            const F r1 = ee::sub(car.roll, car.ground_roll);
            const F r2 = ee::cos(r1);
            const F r3 = ee::mul(car.p.steer_camber, r2);
            w.camber = ee::mul(car.steer_cmd, r3);
        } else {
            w.camber = o_camber(car, l, j, car.steer_cmd, t);
        }
    }
    // Pass 3.
    F R[4] = {kZero, kZero, kZero, kZero};
    // At most four entries, the size of R. Entries past the axle count stay zero, and pass 4 may
    // still read them.
    const int axles = l.bytes[2] < 4 ? l.bytes[2] : 4;
    for (int e = 0; e < axles; ++e) {
        R[e] = kZero;
        const int w0 = l.bytes[11 + e] & 3;
        const int w1 = o_partner(l, w0);
        // Leaves the term at zero when there is no partner or when the partner byte would index
        // past the four wheels, as random layout bytes can.
        if (w1 == 127 || w1 >= 4) continue;
        const F d = ee::sub(car.w[w0].susp, car.w[w1].susp);
        const F A = car.p.susp[l.bytes[15 + e] & 1].anti_roll;
        // Squares the travel difference but keeps its sign: A 100000 with d 0.02 gives 40, and
        // with d -0.02 gives -40.
        if (lt(d, kZero)) {
            const F nA = neg(A);
            const F a1 = ee::mul(nA, d);
            R[e] = ee::mul(a1, d);
        } else {
            const F a1 = ee::mul(A, d);
            R[e] = ee::mul(a1, d);
        }
    }
    // The figures.
    F h = kZero;
    // The shared sideways transfer, used when lateral_mode is 0. Otherwise h stays zero and pass 4
    // works from each wheel's own lateral force.
    if (G.lateral_mode == 0) {
        const F nay = neg(car.a_y);
        h = ee::mul(car.p.lat_transfer, nay);
    }
    E.attitude_term_a = kZero;
    if (l.bytes[0] == 1) {
        const F s1 = ee::mul(car.a_y, X.mass_with_fuel);
        E.attitude_term_a = ee::mul(s1, car.up.z);
    }
    const F t = ee::mul(car.p.long_transfer, car.drive_sum);
    // Pass 4.
    for (int i = 0; i < n; ++i) {
        const int a = o_axle(l, i);
        const std::uint8_t s = o_side(l, i);
        const int g = o_mark(l, i);
        const bool partner = o_partner(l, i) != 127;
        // A wheel with load starts from its spring force; one without starts from the negated
        // preload, so the two cancel as they do in pass 2.
        F M = !zero(car.w[i].load) ? car.w[i].spring_f : neg(car.p.susp[a].preload);
        if (partner) {
            // Picked by the lever byte, while pass 3 filled R by axle entry. If w0 is on side 0
            // and more compressed, R is negative, say -40: side 0 gains 40 and side 1 loses 40,
            // which works against the roll.
            const F r = R[o_lever(l, i) & 3];
            if (s == 1) M = ee::add(M, r);
            if (s == 0) M = ee::sub(M, r);
        }
        if (g != 0) {
            // The count of wheels sharing this end's downforce. Each takes an equal part, and the
            // random layouts also make the count 0, where the division is carried out like any
            // other.
            const int c = g > 0 ? l.bytes[3] : l.bytes[4];
            const F d = g > 0 ? car.downforce[0] : car.downforce[1];
            const F fc = ee::from_int(c);
            const F dc = ee::div(d, fc);
            M = ee::sub(M, dc);
            F tt = t;
            // The transfer t is already a per-wheel share for a pair. Any other count scales it by
            // 2 / c: a lone wheel with t 150 takes 300. For a pair the multiply is skipped, not
            // done with one.
            if (c != 2) {
                const F q = ee::div(F{0x40000000u}, fc);
                tt = ee::mul(t, q);
            }
            if (g > 0) M = ee::add(M, tt);
            else M = ee::sub(M, tt);
        }
        if (partner) {
            // With lateral_mode set, the wheel's lateral force acts over a lever arm, x1060 plus
            // the current height L, divided by the half track. The signs are opposite to those for
            // h below, because h was built from the negated a_y.
            if (G.lateral_mode != 0) {
                const F L1 = ee::sub(car.susp_x[i], car.p.susp[a].offset);
                const F L = ee::add(L1, car.p.tire_radius[a]);
                const F q1 = ee::add(E.x1060, L);
                const F q2 = ee::div(q1, car.p.half_track[a]);
                const F q = ee::mul(q2, X.lateral_force[i]);
                if (s == 1) M = ee::add(M, q);
                if (s == 0) M = ee::sub(M, q);
            } else {
                if (s == 1) M = ee::sub(M, h);
                if (s == 0) M = ee::add(M, h);
            }
        }
        car.body_force[i] = M;
    }
}

// --- Random states ---

struct Gen {
    // One seeded engine feeds every draw, so adding, removing or reordering a draw changes all
    // states after it, including the state number a failure reports.
    std::mt19937 r;
    explicit Gen(unsigned seed) : r(seed) {}
    std::uint32_t u() { return static_cast<std::uint32_t>(r()); }
    int pick(int n) { return static_cast<int>(u() % static_cast<std::uint32_t>(n)); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(u()); }
    F real(float lo, float hi) { return ee::from_host(std::uniform_real_distribution<float>(lo, hi)(r)); }
    // Mostly ordinary values, with the patterns the console treats apart and the steps' edges.
    F any(float span) {
        // Both zeros, zero-exponent words with mantissa bits, exponent-255 words, and the
        // constants the formulas compare against or multiply by, such as 1, -1, 0.5, 2 and 0.01.
        static constexpr std::uint32_t kEdges[] = {0u,          0x80000000u, 0x00000123u, 0x80654321u, 0x7FFFFFFFu,
                                                   0xFFFFFFFFu, 0x7F800000u, 0xFF812345u, 0x3F800000u, 0xBF800000u,
                                                   0x3F000000u, 0x40000000u, 0x3C23D70Au, 0xC0400000u};
        // One draw in ten is an edge pattern, one in ten is any 32-bit word, and the rest spread
        // evenly over the span.
        const int k = pick(10);
        if (k == 0) return F{kEdges[pick(static_cast<int>(std::size(kEdges)))]};
        if (k == 1) return F{u()};
        return real(-span, span);
    }
};

// Members not set here keep their zero or default values. Blend speeds mostly fall between 0 and
// 0.5, inside the limited damper speeds, so both sides of the blend test are reached.
BodyGlobals random_globals(Gen& g) {
    BodyGlobals G{};
    G.lateral_mode = static_cast<std::uint8_t>(g.pick(2) == 0 ? 0 : g.byte());
    G.damper_model = static_cast<std::uint8_t>(g.pick(2) == 0 ? 0 : g.byte());
    G.blend_on = g.pick(4) == 0 ? 0 : 1;
    for (int k = 0; k < 2; ++k) {
        G.comp_blend_speed[k] = g.pick(6) == 0 ? g.any(1.0f) : g.real(0.0f, 0.5f);
        G.reb_blend_speed[k] = g.pick(6) == 0 ? g.any(1.0f) : g.real(0.0f, 0.5f);
        G.comp_blend_weight[k] = g.any(1.0f);
        G.reb_blend_weight[k] = g.any(1.0f);
    }
    for (auto& e : G.damp_tables.entries) {
        e.damp_kind = static_cast<std::uint8_t>(g.pick(5));
        e.reach = g.any(0.1f);
        e.load_factor = g.any(2.0f);
        e.front_divisor = g.any(2.0f);
        e.rear_divisor = g.any(2.0f);
        e.ride_offset = g.any(0.05f);
        e.low_speed = g.any(30.0f);
        e.high_speed = g.any(60.0f);
    }
    return G;
}

// The stops mostly take a plausible sign, bump_limit negative and droop positive, so that wheels
// often move between them; one time in four they may be anything, crossed limits included.
void random_suspension(Gen& g, Suspension& s) {
    s.knee = g.any(0.1f);
    s.bump_limit = g.pick(4) == 0 ? g.any(0.2f) : g.real(-0.2f, -0.05f);
    s.droop = g.pick(4) == 0 ? g.any(0.2f) : g.real(0.05f, 0.2f);
    s.offset = g.any(0.3f);
    s.x_static = g.any(0.1f);
    s.k = g.pick(6) == 0 ? g.any(80000.0f) : g.real(20000.0f, 60000.0f);
    s.bump_t = g.any(0.2f);
    s.bump_o = g.any(2000.0f);
    s.bump_g = g.any(1.0f);
    s.reb_t = g.any(0.2f);
    s.reb_o = g.any(2000.0f);
    s.reb_g = g.any(1.0f);
    s.anti_roll = g.any(200000.0f);
    s.k2 = g.any(500000.0f);
    s.preload = g.any(3000.0f);
    s.bump_damping = g.any(5000.0f);
}

void random_record(Gen& g, Record& rec) {
    auto* bytes = reinterpret_cast<unsigned char*>(&rec);
    // Fills padding as well, since records are later compared as raw bytes; ordinary fields are
    // then drawn over this.
    for (std::size_t i = 0; i < sizeof rec; ++i) bytes[i] = static_cast<unsigned char>(g.u());
    // A random pointer must not be followed. It is cleared before the early return below, so the
    // all-random records have it null too.
    rec.extra.drive.hybrid_car = nullptr;
    auto& l = rec.layout;
    // Three layouts in four start from the default and have each byte altered one time in six; the
    // remaining quarter stay wholly random.
    if (g.pick(4) != 0) {
        l = kelv::sim::rules::default_wheel_layout();
        l.bytes[0] = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.pick(6) : 0);
        for (int i = 0; i < 4; ++i) {
            l.bytes[19 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : i / 2);
            l.bytes[27 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.pick(4) : i % 2);
            l.bytes[35 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : i / 2);
            // Front wheels get 1 and rear wheels 0xFF, which o_mark reads as -1.
            l.bytes[43 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? g.u() : i < 2 ? 1 : 0xFF);
            l.bytes[59 + i] = static_cast<std::uint8_t>(g.pick(6) == 0 ? (g.pick(2) == 0 ? 127 : g.u()) : i ^ 1);
        }
        for (int e = 0; e < 4; ++e) {
            if (g.pick(6) == 0) l.bytes[3 + e] = static_cast<std::uint8_t>(g.pick(4));
            if (g.pick(6) == 0) l.bytes[11 + e] = g.byte();
            if (g.pick(6) == 0) l.bytes[15 + e] = g.byte();
        }
        if (g.pick(6) == 0) l.bytes[1] = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.u() : g.pick(5));
        if (g.pick(6) == 0) l.bytes[2] = static_cast<std::uint8_t>(g.pick(3) == 0 ? g.u() : g.pick(5));
    }
    if (g.pick(5) == 0) return; // all bytes random

    Car& c = rec.car;
    auto& x = rec.extra;
    // Usually a step just under 1/60 with an inverse of 60. At times either is drawn apart from
    // the other, so the two need not be reciprocals.
    c.dt = g.pick(8) == 0 ? g.any(1.0f) : F{0x3C888888u};
    c.inv_dt = g.pick(8) == 0 ? g.any(100.0f) : F{0x42700000u};
    c.pos = {g.any(500.0f), g.any(500.0f), g.any(10.0f)};
    c.vel = {g.any(60.0f), g.any(60.0f), g.any(3.0f)};
    c.up = {g.any(0.2f), g.any(0.2f), g.pick(5) == 0 ? g.any(1.0f) : g.real(0.9f, 1.0f)};
    c.ground_up = {g.any(0.2f), g.any(0.2f), g.pick(5) == 0 ? g.any(1.0f) : g.real(0.9f, 1.0f)};
    c.pitch = g.any(0.5f);
    c.roll = g.any(0.5f);
    c.heading = g.any(7.0f);
    c.ground_pitch = g.any(0.5f);
    c.ground_roll = g.any(0.5f);
    c.pitch_rate = g.any(2.0f);
    c.roll_rate = g.any(2.0f);
    c.steer_cmd = g.any(1.0f);
    c.a_y = g.any(20.0f);
    c.drive_sum = g.any(8000.0f);
    c.downforce = {g.any(3000.0f), g.any(3000.0f)};
    c.hold = static_cast<std::uint16_t>(g.pick(5) == 0 ? g.u() : 0);
    c.index = g.byte();
    c.p.half_track = {g.pick(8) == 0 ? g.any(1.0f) : g.real(0.6f, 0.9f), g.pick(8) == 0 ? g.any(1.0f) : g.real(0.6f, 0.9f)};
    c.p.dist_front = g.any(2.0f);
    c.p.dist_rear = g.any(2.0f);
    c.p.wheelbase = g.pick(8) == 0 ? g.any(3.0f) : g.real(2.2f, 2.9f);
    c.p.track = g.pick(8) == 0 ? g.any(2.0f) : g.real(1.3f, 1.7f);
    c.p.rear_weight = g.any(1.0f);
    c.p.lat_transfer = g.any(100.0f);
    c.p.long_transfer = g.any(0.1f);
    c.p.steer_camber = g.pick(4) == 0 ? F{0u} : g.any(0.2f);
    for (int a = 0; a < 2; ++a) {
        c.p.tire_radius[a] = g.any(0.4f);
        c.p.swing_arm[a] = g.pick(3) == 0 ? F{0u} : g.any(2.0f);
        c.p.camber[a] = g.any(0.05f);
        c.p.camber_gain[a] = g.any(1.0f);
        c.p.steer_ratio[a] = g.any(1.2f);
        random_suspension(g, c.p.susp[a]);
        x.body.susp[a] = {g.pick(8) == 0 ? g.any(500.0f) : g.real(200.0f, 500.0f), g.any(0.2f), g.any(6000.0f),
                          g.any(6000.0f)};
        x.body.sidewall[a] = g.any(0.1f);
    }
    x.body.x1060 = g.any(0.5f);
    x.body.x1076 = static_cast<std::uint8_t>(g.pick(2) == 0 ? 0 : g.pick(3) == 0 ? g.u() : g.pick(5));
    x.chassis.mass_with_fuel = g.any(1500.0f);
    for (int i = 0; i < 4; ++i) {
        auto& w = c.w[i];
        w.hub = {g.any(1.5f), g.any(1.5f), g.any(0.5f)};
        // Ground at the car's own height a third of the time keeps the gap small, which helps pass
        // 2 reach its contact branch as well as the hanging one.
        w.ground = g.pick(3) == 0 ? c.pos.z : g.any(10.0f);
        w.bump = g.pick(2) == 0 ? F{0u} : g.any(0.05f);
        w.susp = g.any(0.2f);
        w.damper_v = g.any(2.0f);
        w.spring_f = g.any(6000.0f);
        w.damper_f = g.any(3000.0f);
        // A third of the loads are zero, of either sign, so the test for a loaded wheel meets
        // both.
        w.load = g.pick(3) == 0 ? F{g.pick(2) == 0 ? 0u : 0x80000000u} : g.any(6000.0f);
        w.surface = g.byte();
        w.hub = {g.any(1.5f), g.any(1.5f), g.any(0.5f)};
        c.susp_x[i] = g.any(0.3f);
        c.g[i].normal = {g.any(0.2f), g.pick(4) == 0 ? g.any(1.0f) : g.real(0.9f, 1.0f), g.any(0.2f)};
        x.body.terrain[i] = g.pick(6) == 0 ? g.any(1.0f) : g.real(0.9f, 1.0f);
        x.chassis.lateral_force[i] = g.any(6000.0f);
    }
}

// Compares whole records, so a stray write to an unrelated field also fails. It returns a flag
// rather than stopping the test, letting the later steps of the same state report as well.
bool expect_same(const Record& a, const Record& b, const char* step, int state) {
    if (std::memcmp(&a, &b, sizeof a) == 0) return true;
    const auto* pa = reinterpret_cast<const unsigned char*>(&a);
    const auto* pb = reinterpret_cast<const unsigned char*>(&b);
    std::size_t at = 0;
    while (pa[at] == pb[at]) ++at;
    ADD_FAILURE() << step << " differs on state " << state << " at record byte " << at;
    return false;
}

// Works on the words, not on float equality: +0 and -0 differ, while two equal exponent-255
// patterns agree.
bool expect_bits(F a, F b, const char* what, int state, int wheel) {
    if (a.bits == b.bits) return true;
    ADD_FAILURE() << what << " differs on state " << state << " wheel " << wheel << ": " << std::hex << a.bits
                  << " against " << b.bits;
    return false;
}

// Each state is one random record held twice, one copy for the library and one for the
// transcription. Small functions are compared by result, then the four steps run in turn on both
// copies with a full comparison after each. The steps build on one another, so an early difference
// can bring on later ones.
TEST(SuspensionOracle, GeometryAndSuspensionAgreeBitForBitOnRandomStates) {
    namespace rules = kelv::sim::rules;
    Gen g(0x5eed108);
    auto lib = std::make_unique<Record>();
    auto ref = std::make_unique<Record>();
    int failures = 0;
    for (int state = 0; state < 10000 && failures < 5; ++state) {
        random_record(g, *lib);
        // A raw copy makes padding match too, so the byte comparison starts from equality.
        std::memcpy(ref.get(), lib.get(), sizeof(Record));
        const BodyGlobals G = random_globals(g);
        SuspensionCar P;
        P.damp_figure = {g.any(4000.0f), g.any(4000.0f)};
        P.mode = static_cast<std::uint8_t>(g.pick(2) == 0 ? 1 : g.pick(3) == 0 ? g.u() : 0);
        // Mostly 0 to 35, which passes the last threshold of 7 * 3 = 21 in o_spring_rate, so every
        // wheel's turn can come up.
        P.stop_count = static_cast<std::uint8_t>(g.pick(4) == 0 ? g.u() : g.pick(36));
        // A copy, so both sides keep reading the same layout whatever a step writes into its
        // record.
        const WheelLayout layout = lib->layout;
        bool same = true;

        Vec3 lf{}, ll{}, lu{}, rf{}, rl{}, ru{};
        const F p = g.any(3.5f), r = g.any(3.5f), h = g.any(7.0f);
        rules::body_axes(p, r, h, lf, ll, lu);
        o_body_axes(p, r, h, rf, rl, ru);
        if (std::memcmp(&lf, &rf, sizeof lf) || std::memcmp(&ll, &rl, sizeof ll) || std::memcmp(&lu, &ru, sizeof lu)) {
            ADD_FAILURE() << "body_axes differs on state " << state;
            same = false;
        }
        for (int i = 0; i < 4; ++i) {
            // The check stands before "&& same" on purpose: the other way round, one failure would
            // skip the remaining checks of the state.
            same = expect_bits(rules::rest_drop(lib->car, lib->extra.body, layout, i),
                               o_rest_drop(ref->car, ref->extra.body, layout, i), "rest_drop", state, i) && same;
            const F t = g.any(0.3f), s = g.any(1.0f);
            same = expect_bits(rules::wheel_half_track(lib->car, layout, i, t), o_half_track(ref->car, layout, i, t),
                               "wheel_half_track", state, i) && same;
            same = expect_bits(rules::wheel_camber(lib->car, layout, i, s, t), o_camber(ref->car, layout, i, s, t),
                               "wheel_camber", state, i) && same;
            same = expect_bits(rules::spring_rate(lib->car, layout, i, P.mode, P.stop_count),
                               o_spring_rate(ref->car, layout, i, P.mode, P.stop_count), "spring_rate", state, i) && same;
            // Two thirds of the speeds lie within 1.5 either way, so they fall on both sides of
            // the limits at -1 and 1.
            const F v = g.pick(3) == 0 ? g.any(4.0f) : g.real(-1.5f, 1.5f);
            const auto axle = static_cast<std::uint32_t>(g.pick(3) == 0 ? g.u() : i / 2);
            same = expect_bits(rules::damper(lib->car.p.susp[i / 2], lib->extra.body.susp[i / 2], G, v, axle),
                               o_damper(ref->car.p.susp[i / 2], ref->extra.body.susp[i / 2], G, v, axle), "damper",
                               state, i) && same;
        }

        rules::query_points(lib->car, lib->extra.body, layout);
        o_query_points(ref->car, ref->extra.body, layout);
        same = expect_same(*lib, *ref, "query_points", state) && same;
        rules::susp_coords(lib->car, lib->extra.body, layout);
        o_susp_coords(ref->car, ref->extra.body, layout);
        same = expect_same(*lib, *ref, "susp_coords", state) && same;
        rules::suspension(lib->car, lib->extra.body, lib->extra.chassis, layout, G, P);
        o_suspension(ref->car, ref->extra.body, ref->extra.chassis, layout, G, P);
        same = expect_same(*lib, *ref, "suspension", state) && same;
        // Runs last, so o_susp_coords has worked with the ground_up drawn at random and not with
        // one this step computed.
        rules::ground_frame(lib->car, layout);
        o_ground_frame(ref->car, layout);
        same = expect_same(*lib, *ref, "ground_frame", state) && same;
        if (!same) ++failures; // a short list: stop after a few states
    }
}

// Builds a small program image from random bytes and checks that the library and o_globals read
// the same globals from it. It stops at the first mismatch and prints the round number.
TEST(SuspensionOracle, BodyGlobalsAgreeOnRandomBytes) {
    Gen g(0xb0d7);
    for (int k = 0; k < 300; ++k) {
        std::map<std::uint32_t, std::uint8_t> m;
        for (std::uint32_t a = 0x620CB8; a < 0x620CD8; ++a) m[a] = g.byte();
        for (std::uint32_t a = 0x62076C; a < 0x620784; ++a) m[a] = g.byte();
        // Flags and byte-sized figures are zero a quarter of the time, so both the word-based and
        // the byte-based blend settings occur.
        for (std::uint32_t a = 0x620DD9; a <= 0x620DEC; ++a) m[a] = g.pick(4) == 0 ? 0 : g.byte();
        m[0x620E11] = g.pick(2) == 0 ? 0 : g.byte();
        kelv::test::FakeProgram fake;
        fake.put8(0x620000, 0).put8(0x623FFF, 0);
        for (const auto& [a, v] : m) fake.put8(a, v);
        kelv::test::ProgramFlags flags;
        // Full game and release vary independently, because program_flag needs both conditions to
        // hold.
        flags.full_game = g.pick(4) != 0;
        flags.release = static_cast<kelv::sim::Release>(g.pick(3));
        const kelv::sim::Program program = kelv::test::test_program(fake.image(), flags);
        const BodyGlobals lib = kelv::sim::rules::body_globals(program);
        const BodyGlobals ref = o_globals(m, program.full_game, program.release);
        ASSERT_EQ(lib.lateral_mode, ref.lateral_mode) << k;
        ASSERT_EQ(lib.attitude_mode, ref.attitude_mode) << k;
        ASSERT_EQ(lib.damper_model, ref.damper_model) << k;
        ASSERT_EQ(lib.blend_on, ref.blend_on) << k;
        ASSERT_EQ(lib.program_flag, ref.program_flag) << k;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(lib.comp_blend_speed[i].bits, ref.comp_blend_speed[i].bits) << k;
            ASSERT_EQ(lib.comp_blend_weight[i].bits, ref.comp_blend_weight[i].bits) << k;
            ASSERT_EQ(lib.reb_blend_speed[i].bits, ref.reb_blend_speed[i].bits) << k;
            ASSERT_EQ(lib.reb_blend_weight[i].bits, ref.reb_blend_weight[i].bits) << k;
        }
        for (int i = 0; i < 6; ++i) ASSERT_EQ(lib.attitude_gains[i].bits, ref.attitude_gains[i].bits) << k;
        // The damping tables have no transcription here. This checks that body_globals carries the
        // same kinds, reaches, high speeds and exempt surfaces as the separate reader returns for
        // this program.
        const auto damp = kelv::sim::rules::speed_damp_tables(program);
        for (int i = 0; i < kelv::sim::rules::kSpeedDampEntries; ++i) {
            ASSERT_EQ(lib.damp_tables.entries[i].damp_kind, damp.entries[i].damp_kind) << k;
            ASSERT_EQ(lib.damp_tables.entries[i].reach.bits, damp.entries[i].reach.bits) << k;
            ASSERT_EQ(lib.damp_tables.entries[i].high_speed.bits, damp.entries[i].high_speed.bits) << k;
        }
        ASSERT_EQ(lib.damp_tables.exempt_surfaces, damp.exempt_surfaces) << k;
    }
}

} // namespace
