/*
 * Creates, steps and retires two kinds of particle, sparks and leaves, that share one pool of
 * slots. A slot index selects the link and spark record in `slots`, the kind in `is_leaf` and the
 * leaf record in `leaves`. `emit` poses the car, tests its points against the road and calls
 * `burst`; `leaf` throws a leaf from a tyre; both get slots through `alloc`, and `update` walks
 * the active list and hands dead slots back. The random register, the two list heads and the
 * serial are shared state, so the order and number of draws are part of the result. The pool's
 * rules must be set before any of these run.
 */
#pragma once

// The vector-unit math, sparks and leaves written out plainly from their rules, one console
// operation a line with the operands in the rules' order, for the tests that hold the
// library against them on seeded random matrices, pools and leaves. The random register is
// stepped here by its own shift rule, not through the library.

#include "engine/base/ee_math.h"
#include "engine/base/game_random.h"
#include "engine/course/exact_course.h"
#include "engine/sim/exact/car.h"
#include "engine/third_game_physics/sparks.h"
#include "tests/support/ee_plain.h"

#include <array>
#include <cstdint>
#include <span>

namespace kelv::test::particles_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using torv::sim::exact::Car;
using torv::sim::exact::Leaf;
using torv::sim::exact::LeafRules;
using torv::sim::exact::LeafShape;
using torv::sim::exact::Spark;
using torv::sim::exact::SparkPoint;
using torv::sim::exact::SparkRules;
using torv::sim::exact::Sparks;
using torv::sim::exact::TyreEffect;
using torv::sim::exact::Vec3;

// Constants are given as bit patterns so that no decimal conversion on the host can change a last
// bit.
inline const F ONE = F{0x3F800000u};
inline const F HALF = F{0x3F000000u};
inline const F NINETY = F{0x42B40000u};
inline const F INV180 = F{0x3BB60B61u};
inline const F DEG2RAD = F{0x3C8EFA35u};
inline const F PI = F{0x40490FDBu};
// S2 to S5 weight the cube, fifth, seventh and ninth powers in `series`; the first power takes
// ONE.
inline const F S2 = F{0xBE2AAAA4u};
inline const F S3 = F{0x3C08873Eu};
inline const F S4 = F{0xB94FB21Fu};
inline const F S5 = F{0x362E9C14u};

// The register's next value: shift left within 23 bits, bit 4 XOR bit 22 in, as 1.m - 1.0.
inline F draw(torv::Vu0Random& r) {
    // A register whose low 23 bits are all zero feeds back zero for ever, so each draw from it is
    // 0. With only bit 4 set (0x3F800010) the bit fed in is 1, the register becomes 0x3F800021 and
    // the draw is 33/8388608.
    const std::uint32_t bit = ((r.r >> 4) ^ (r.r >> 22)) & 1u;
    r.r = ((r.r << 1) & 0x7FFFFFu) | bit | 0x3F800000u;
    return ee::sub(F{r.r}, ONE);
}

// Multiply-add in which an overflowing product replaces the sum, so the accumulator is dropped
// instead of being added to a clamped value.
inline F madd(F acc, F x, F y) {
    const F p = ee::mul(x, y);
    // The two largest bit patterns are the only candidates for an overflow, but a product may also
    // land on them exactly. The multiplication is repeated with flags just for these, to tell the
    // two cases apart.
    if (p.bits != 0x7FFFFFFFu && p.bits != 0xFFFFFFFFu) return ee::add(acc, p);
    ee::Flags flags;
    ee::mul(x, y, &flags);
    if (flags.overflow) return p;
    return ee::add(acc, p);
}

// Sine of x in radians by an odd polynomial up to the ninth power, meant for the range `reduce`
// leaves. The sum runs x3, x5, x7, x, x9; since each addition rounds, putting the terms in
// ascending order could change the last bits.
inline F series(F x) {
    const F x2 = ee::mul(x, x);
    const F x4 = ee::mul(x2, x2);
    const F x3 = ee::mul(x2, x);
    const F x5 = ee::mul(x4, x);
    const F x7 = ee::mul(x4, x3);
    const F x9 = ee::mul(x4, x5);
    F acc = ee::mul(x3, S2);
    acc = madd(acc, x5, S3);
    acc = madd(acc, x7, S4);
    acc = madd(acc, x, ONE);
    return madd(acc, x9, S5);
}

// Holds an angle folded so that the sine of q equals the cosine of the angle that went in; k is
// the number of half turns taken out.
struct Reduction {
    std::int32_t k;
    bool minus_pi;
    bool flipped;
    F q;
};

// Folds u degrees using cos(u) = sin(90 - u), then shifts by whole half turns. For u = 200, k is
// 1, r is -110 degrees in radians, adding pi gives 70, and the odd k flips it to -70: sin(-70) =
// cos(200), about -0.94.
inline Reduction reduce(F u) {
    Reduction out{};
    const F t = ee::mul(u, INV180);
    out.k = ee::to_int(t);
    const F d = ee::sub(NINETY, u);
    F r = ee::mul(d, DEG2RAD);
    // Tests the sign bit, so minus zero takes the negative path too; it ends at the same quarter
    // turn, as the pi taken off is made up for by the flip.
    out.minus_pi = (u.bits >> 31) != 0;
    if (out.minus_pi) r = ee::add(r, neg(PI));
    const F kf = ee::from_int(out.k);
    const F kp = ee::mul(kf, PI);
    const F q = ee::add(r, kp);
    // For negative angles k % 2 is -1 when k is odd, hence the comparison with 0 and not with 1.
    // Each half turn changes the sign of the sine, and so does the pi subtracted for a negative u,
    // so two such changes cancel.
    const bool odd = out.k % 2 != 0;
    out.flipped = odd != out.minus_pi;
    out.q = ee::mul(q, out.flipped ? neg(ONE) : ONE);
    return out;
}

// Takes degrees, unlike `ee::sincos` as used for the leaves. The sine is found as the cosine of a
// - 90, so both results go through the same reduction and series.
inline void sin_cos(F a, F& s, F& c) {
    const Reduction rc = reduce(a);
    const F u = ee::sub(a, NINETY);
    const Reduction rs = reduce(u);
    const F cs = series(rc.q);
    const F ss = series(rs.q);
    s = ss;
    c = cs;
}

// The axes are the matrix's columns: a local point maps to x * x_axis + y * y_axis + z * z_axis +
// origin.
struct Matrix {
    Vec3 x_axis, y_axis, z_axis, origin;
};

inline Matrix identity() {
    Matrix m{};
    m.x_axis.x = ONE;
    m.y_axis.y = ONE;
    m.z_axis.z = ONE;
    return m;
}

// One coordinate of a transformed point. The origin goes in last, as a product with ONE through
// `madd`, so it follows the same overflow rule as the other terms.
inline F point_part(F ax, F ay, F az, F o, F x, F y, F z) {
    const F p = ee::mul(ax, x);
    const F s1 = madd(p, ay, y);
    const F s2 = madd(s1, az, z);
    return madd(s2, o, ONE);
}

inline Vec3 point(const Matrix& m, F x, F y, F z) {
    Vec3 p;
    p.x = point_part(m.x_axis.x, m.y_axis.x, m.z_axis.x, m.origin.x, x, y, z);
    p.y = point_part(m.x_axis.y, m.y_axis.y, m.z_axis.y, m.origin.y, x, y, z);
    p.z = point_part(m.x_axis.z, m.y_axis.z, m.z_axis.z, m.origin.z, x, y, z);
    return p;
}

// Moves along the matrix's own axes, because the offset is transformed by the current matrix
// first. On an identity matrix this simply sets the origin.
inline void translate(Matrix& m, F x, F y, F z) {
    const Vec3 o = point(m, x, y, z);
    m.origin = o;
}

// Replaces a by a*c + b*s and b by b*c - a*s, both from the old values, which is why a is written
// last. `b_first` chooses which product of the first sum starts the accumulator and which goes
// through `madd`; that affects rounding and overflow, not the formula.
inline void turn_part(F& a, F& b, F s, F c, F ns, bool b_first) {
    F an;
    if (b_first) {
        const F p = ee::mul(b, s);
        an = madd(p, a, c);
    } else {
        const F p = ee::mul(a, c);
        an = madd(p, b, s);
    }
    const F q = ee::mul(b, c);
    const F bn = madd(q, a, ns);
    b = bn;
    a = ee::mul(an, ONE);
}

// Turns two axes within their common plane and leaves the origin alone, so a translation made
// before the rotations stays put. The negated sine is formed as 0 - s, not with `neg`.
inline void turn(Vec3& a, Vec3& b, F s, F c, bool b_first) {
    const F ns = ee::sub(F{}, s);
    turn_part(a.x, b.x, s, c, ns, b_first);
    turn_part(a.y, b.y, s, c, ns, b_first);
    turn_part(a.z, b.z, s, c, ns, b_first);
}

inline void rotate_x(Matrix& m, F deg) {
    F s, c;
    sin_cos(deg, s, c);
    turn(m.y_axis, m.z_axis, s, c, false);
}
// The pair is given as z then x to keep the turn cyclic. From identity, 90 degrees takes z_axis to
// about (1, 0, 0) and x_axis to about (0, 0, -1).
inline void rotate_y(Matrix& m, F deg) {
    F s, c;
    sin_cos(deg, s, c);
    turn(m.z_axis, m.x_axis, s, c, true);
}
inline void rotate_z(Matrix& m, F deg) {
    F s, c;
    sin_cos(deg, s, c);
    turn(m.x_axis, m.y_axis, s, c, false);
}

// ---- leaves ----

inline LeafRules leaf_rules(bool late) {
    // `late` selects a second set of constants, which differ from the first by one or two units in
    // the last place; the first two sizes and the pitch range are the same in both.
    LeafRules r{};
    const std::array<F, 8> sizes{F{0x3DF5C28Fu}, F{0x3E051EB8u}, late ? F{0x3E0F5C28u} : F{0x3E0F5C29u},
                                 late ? F{0x3DCCCCCCu} : F{0x3DCCCCCDu}, late ? F{0x3DCCCCCCu} : F{0x3DCCCCCDu},
                                 late ? F{0x3DCCCCCCu} : F{0x3DCCCCCDu}, late ? F{0x3DCCCCCCu} : F{0x3DCCCCCDu},
                                 late ? F{0x3DCCCCCCu} : F{0x3DCCCCCDu}};
    const F m = late ? F{0x3A83126Eu} : F{0x3A83126Fu};
    const F twelfth = late ? F{0x3DAAAAAAu} : F{0x3DAAAAABu};
    const F minus_two = F{0xC0000000u};
    for (int i = 0; i < 8; ++i) {
        LeafShape& s = r.shapes[i];
        const F c = sizes[i];
        const F h = ee::mul(c, HALF);
        s.size_x = c;
        s.size_z = c;
        s.mass = m;
        const F cc1 = ee::mul(c, c);
        const F cc2 = ee::mul(c, c);
        const F s2 = ee::add(cc1, cc2);
        s.inv_mass = ee::div(ONE, m);
        s.diagonal = ee::sqrt(s2);
        // Inertia of a thin flat plate: m/12 * c * c about each in-plane axis and m/12 * (c * c +
        // c * c) about y, the leaf's normal. The x and z values come from identical operations, so
        // they are equal bit for bit, which `leaf_step` feels in its y spin.
        const F k = ee::mul(m, twelfth);
        const F kc = ee::mul(k, c);
        s.inertia.x = ee::mul(kc, c);
        s.inertia.z = ee::mul(kc, c);
        s.inertia.y = ee::mul(k, s2);
        // The factor of minus two makes all drag and spin damping coefficients negative, so
        // `leaf_step` can add their products as forces that oppose the motion.
        const F dn = ee::mul(c, minus_two);
        s.drag_normal = ee::mul(dn, c);
        const F c2 = ee::add(c, c);
        const F dp = ee::mul(c2, minus_two);
        s.drag_plane = ee::mul(dp, F{0x3BA3D70Au});
        const F a1 = ee::mul(c, minus_two);
        const F a2 = ee::mul(a1, c);
        const F a3 = ee::mul(a2, c);
        const F a4 = ee::mul(a3, c);
        const F a5 = ee::div(a4, F{0x41400000u});
        s.spin_damp_x = ee::mul(a5, F{0x3C75C28Fu});
        s.spin_damp_z = s.spin_damp_x;
        s.corners[0] = Vec3{neg(h), F{}, neg(h)};
        s.corners[1] = Vec3{h, F{}, neg(h)};
        s.corners[2] = Vec3{neg(h), F{}, h};
        s.corners[3] = Vec3{h, F{}, h};
    }
    r.carry = late ? F{0x3F599999u} : F{0x3F59999Au};
    r.scatter = late ? F{0x3E4CCCCCu} : F{0x3E4CCCCDu};
    // The offset is exactly minus half the range in both sets, which centres the yaw scatter on
    // the tyre's heading.
    r.yaw_range = late ? F{0x3F060A89u} : F{0x3F060A8Bu};
    r.yaw_offset = late ? F{0xBE860A89u} : F{0xBE860A8Bu};
    r.pitch_range = F{0x3E32B8B0u};
    r.pitch_offset = late ? F{0xBFBDE442u} : F{0xBFBDE444u};
    r.full_turn = late ? F{0x40C90FDAu} : F{0x40C90FDBu};
    r.gravity = late ? F{0x411CF5C2u} : F{0x411CF5C3u};
    r.spin_keep = late ? F{0x3F7FBE76u} : F{0x3F7FBE77u};
    return r;
}

// Scales the slip between rim and hub by a random 0.5 to 0.95 and accepts the leaf if the result
// reaches 2. A slip of 4 gives at least 2 and passes on each draw, while a slip of 3 with a draw
// of 0 gives 1.5 and fails. The draw is used up either way.
inline bool amount(const TyreEffect& e, torv::Vu0Random& random, F& out) {
    const F r = draw(random);
    const F t = ee::mul(r, F{0x3EE66666u});
    const F f = ee::add(t, HALF);
    const F d = ee::sub(e.rim_speed, e.hub_speed);
    out = ee::mul(d, f);
    return ge(out, F{0x40000000u});
}

// Rotation from three angles in radians, stored as rows; zero angles give identity. `row_dot` with
// a row takes a world vector into the leaf's frame, and `world` applies the transpose to bring it
// back.
inline std::array<Vec3, 3> matrix(const Vec3& angles) {
    F sx, cx, sy, cy, sz, cz;
    ee::sincos(angles.x, sx, cx);
    ee::sincos(angles.y, sy, cy);
    ee::sincos(angles.z, sz, cz);
    std::array<Vec3, 3> r{};
    const F cycz = ee::mul(cy, cz);
    const F sxsz = ee::mul(sx, sz);
    const F sxszsy = ee::mul(sxsz, sy);
    r[0].x = ee::sub(cycz, sxszsy);
    r[0].y = ee::mul(neg(cx), sz);
    const F sycz = ee::mul(sy, cz);
    const F sxszcy = ee::mul(sxsz, cy);
    r[0].z = ee::add(sycz, sxszcy);
    const F cysz = ee::mul(cy, sz);
    const F sxcz = ee::mul(sx, cz);
    const F sxczsy = ee::mul(sxcz, sy);
    r[1].x = ee::add(cysz, sxczsy);
    r[1].y = ee::mul(cx, cz);
    const F sysz = ee::mul(sy, sz);
    const F sxczcy = ee::mul(sxcz, cy);
    r[1].z = ee::sub(sysz, sxczcy);
    r[2].x = ee::mul(neg(cx), sy);
    r[2].y = sx;
    r[2].z = ee::mul(cx, cy);
    return r;
}

// Maps a draw from 0 to 1 onto -scale/2 up to scale/2; a scale of 20 gives -10 to 10.
inline F centred(F r, F scale) {
    const F d = ee::sub(r, HALF);
    return ee::mul(d, scale);
}

// Fills a leaf record with twelve draws in a fixed order: yaw, pitch, three for position, three
// for spin, one for shape, three for angles. Moving any of them changes the values that follow.
inline void throw_leaf(const TyreEffect& e, const Vec3& velocity, F amt, const LeafRules& k, torv::Vu0Random& random, Leaf& leaf) {
    const F r1 = draw(random);
    const F t1 = ee::mul(r1, k.yaw_range);
    const F t2 = ee::add(e.heading, t1);
    const F yaw = ee::add(t2, k.yaw_offset);
    const F cyw = ee::cos(yaw);
    const F syw = ee::sin(yaw);
    // Projects the ground normal onto the vertical plane through the throw direction (sin yaw, cos
    // yaw). After scaling to unit length, b is its part along the throw and a its upward part.
    const F wa = ee::mul(e.normal.x, syw);
    const F wb = ee::mul(e.normal.z, cyw);
    const F w = ee::add(wa, wb);
    const F ww = ee::mul(w, w);
    const F yy = ee::mul(e.normal.y, e.normal.y);
    const F sum = ee::add(ww, yy);
    const F q = ee::rsqrt(ONE, sum);
    const F a = ee::mul(e.normal.y, q);
    const F b = ee::mul(w, q);
    const F r2 = draw(random);
    const F t3 = ee::mul(r2, k.pitch_range);
    F pitch = ee::add(t3, k.pitch_offset);
    if (negative(amt)) pitch = neg(pitch);
    const F cp = ee::cos(pitch);
    const F sp = ee::sin(pitch);
    // Turns the normal by the pitch to get the throw direction, l forwards and o upwards. On level
    // ground a = 1 and b = 0, so l = -sin(pitch) and o = cos(pitch); at a pitch of -85 degrees
    // that is about 0.996 forwards and 0.087 up. A negative amount mirrors the pitch, and its size
    // alone sets the speed.
    const F cpb = ee::mul(cp, b);
    const F spa = ee::mul(sp, a);
    const F l = ee::sub(cpb, spa);
    const F spb = ee::mul(sp, b);
    const F cpa = ee::mul(cp, a);
    const F o = ee::add(spb, cpa);
    const F s = zero(amt) ? amt : absval(amt);
    const F ls = ee::mul(l, syw);
    const F lss = ee::mul(ls, s);
    const F cx = ee::mul(velocity.x, k.carry);
    leaf.vel.x = ee::add(lss, cx);
    const F os = ee::mul(o, s);
    const F cyv = ee::mul(velocity.y, k.carry);
    leaf.vel.y = ee::add(os, cyv);
    const F lc = ee::mul(l, cyw);
    const F lcs = ee::mul(lc, s);
    const F cz = ee::mul(velocity.z, k.carry);
    leaf.vel.z = ee::add(lcs, cz);
    const F r3 = draw(random);
    leaf.pos.x = ee::add(e.x, centred(r3, k.scatter));
    const F r4 = draw(random);
    leaf.pos.y = ee::add(e.ground, centred(r4, k.scatter));
    const F r5 = draw(random);
    leaf.pos.z = ee::add(e.z, centred(r5, k.scatter));
    const F r6 = draw(random);
    leaf.spin.x = centred(r6, F{0x41A00000u});
    const F r7 = draw(random);
    leaf.spin.y = centred(r7, F{0x41000000u});
    const F r8 = draw(random);
    leaf.spin.z = centred(r8, F{0x41A00000u});
    const F r9 = draw(random);
    const F r9e = ee::mul(r9, F{0x41000000u});
    const std::int32_t shape = ee::to_int(r9e);
    // Caps the index at the last of the eight shapes; it must be set before `plane_d`, which reads
    // that shape's diagonal.
    leaf.shape = shape < 7 ? shape : 7;
    leaf.normal = e.normal;
    leaf.ground_attr = e.ground_attr;
    // Raising the plane constant by the diagonal lets the leaf's centre sink that far below the
    // ground before `leaf_step` reports it dead.
    leaf.plane_d = ee::add(e.plane_d, k.shapes[leaf.shape].diagonal);
    const F r10 = draw(random);
    leaf.angles.x = ee::mul(r10, k.full_turn);
    const F r11 = draw(random);
    leaf.angles.y = ee::mul(r11, k.full_turn);
    const F r12 = draw(random);
    leaf.angles.z = ee::mul(r12, k.full_turn);
    // The slot may still hold an earlier leaf's pose, so the previous pose starts out equal to the
    // new one.
    leaf.prev_pos = leaf.pos;
    leaf.prev_angles = leaf.angles;
}

inline F row_dot(const Vec3& v, const Vec3& r) {
    const F a = ee::mul(v.x, r.x);
    const F b = ee::mul(v.y, r.y);
    const F c = ee::mul(v.z, r.z);
    const F ab = ee::add(a, b);
    return ee::add(ab, c);
}

inline F world(F fx, F a, F fy, F b, F fz, F c) {
    const F p = ee::mul(fx, a);
    const F q = ee::mul(fy, b);
    const F r = ee::mul(fz, c);
    const F pq = ee::add(p, q);
    return ee::add(pq, r);
}

// Corrects by one turn at most, so the angle must be within a turn of the range. The second test
// also catches a tiny negative angle whose sum with `full` rounds to `full` itself, and brings it
// to 0.
inline void wrap(F& a, F full) {
    if (negative(a)) a = ee::add(a, full);
    if (ge(a, full)) a = ee::sub(a, full);
}

// Advances a leaf by dt and returns whether it is still above its lowered plane. Position and
// angles move with the velocity and spin from the start of the step, which is why those are copied
// before anything is written.
inline bool leaf_step(Leaf& leaf, const LeafShape& sh, const LeafRules& k, F dt) {
    const F wx = leaf.spin.x;
    const F wy = leaf.spin.y;
    const F wz = leaf.spin.z;
    const Vec3 v0 = leaf.vel;
    leaf.prev_pos = leaf.pos;
    leaf.prev_angles = leaf.angles;
    const std::array<Vec3, 3> r = matrix(leaf.angles);
    const F l0 = row_dot(v0, r[0]);
    const F l1 = row_dot(v0, r[1]);
    const F l2 = row_dot(v0, r[2]);
    // Drag is worked out in the leaf's own frame, where y is the normal: the broad face and the
    // edges have different coefficients. The force is then turned back to world axes, where
    // gravity is added to the vertical part.
    const F fx = ee::mul(sh.drag_plane, l0);
    const F fy = ee::mul(sh.drag_normal, l1);
    const F fz = ee::mul(sh.drag_plane, l2);
    const F Fx = world(fx, r[0].x, fy, r[1].x, fz, r[2].x);
    F Fy = world(fx, r[0].y, fy, r[1].y, fz, r[2].y);
    const F Fz = world(fx, r[0].z, fy, r[1].z, fz, r[2].z);
    const F mg = ee::mul(neg(sh.mass), k.gravity);
    Fy = ee::add(Fy, mg);
    const Vec3 I = sh.inertia;
    const F dyz = ee::sub(I.y, I.z);
    const F dyzw = ee::mul(dyz, wy);
    const F dyzww = ee::mul(dyzw, wz);
    const F dx = ee::mul(sh.spin_damp_x, wx);
    const F tx = ee::add(dx, dyzww);
    const F dxy = ee::sub(I.x, I.y);
    const F dxyw = ee::mul(dxy, wx);
    const F dxyww = ee::mul(dxyw, wy);
    const F dz = ee::mul(sh.spin_damp_z, wz);
    const F tz = ee::add(dz, dxyww);
    const F dzx = ee::sub(I.z, I.x);
    const F dzxw = ee::mul(dzx, wz);
    const F dzxww = ee::mul(dzxw, wx);
    // There is no damping about the normal, and with equal x and z inertia the coupling term is
    // zero as well. For shapes from `leaf_rules`, the y spin therefore changes only through
    // `spin_keep`.
    const F ty = ee::add(F{}, dzxww);
    const F txdt = ee::mul(tx, dt);
    leaf.spin.x = ee::add(wx, ee::div(txdt, I.x));
    const F tzdt = ee::mul(tz, dt);
    leaf.spin.z = ee::add(wz, ee::div(tzdt, I.z));
    const F tydt = ee::mul(ty, dt);
    leaf.spin.y = ee::add(wy, ee::div(tydt, I.y));
    F sx, cx;
    ee::sincos(leaf.angles.x, sx, cx);
    // The angle rates divide by the cosine of the x angle, so when it is zero all three angles
    // keep their values for this step.
    if (!zero(cx)) {
        F sz, cz;
        ee::sincos(leaf.angles.z, sz, cz);
        const F wxsz = ee::mul(wx, sz);
        const F wycz = ee::mul(wy, cz);
        const F u = ee::sub(wxsz, wycz);
        const F wxcz = ee::mul(wx, cz);
        const F wysz = ee::mul(wy, sz);
        const F w = ee::add(wxcz, wysz);
        const F dax = ee::mul(neg(w), dt);
        leaf.angles.x = ee::add(leaf.angles.x, dax);
        const F p = ee::div(u, cx);
        const F day = ee::mul(p, dt);
        leaf.angles.y = ee::add(leaf.angles.y, day);
        const F psx = ee::mul(p, sx);
        const F inner = ee::add(psx, wz);
        const F daz = ee::mul(neg(inner), dt);
        leaf.angles.z = ee::add(leaf.angles.z, daz);
    }
    wrap(leaf.angles.x, k.full_turn);
    wrap(leaf.angles.y, k.full_turn);
    wrap(leaf.angles.z, k.full_turn);
    leaf.pos.x = ee::add(leaf.pos.x, ee::mul(v0.x, dt));
    leaf.pos.y = ee::add(leaf.pos.y, ee::mul(v0.y, dt));
    leaf.pos.z = ee::add(leaf.pos.z, ee::mul(v0.z, dt));
    const F ax = ee::mul(Fx, sh.inv_mass);
    leaf.vel.x = ee::add(v0.x, ee::mul(ax, dt));
    const F ay = ee::mul(Fy, sh.inv_mass);
    leaf.vel.y = ee::add(v0.y, ee::mul(ay, dt));
    const F az = ee::mul(Fz, sh.inv_mass);
    leaf.vel.z = ee::add(v0.z, ee::mul(az, dt));
    // The decay is applied per step and is not scaled by dt, so the same time split into more
    // steps damps the spin more.
    leaf.spin.x = ee::mul(leaf.spin.x, k.spin_keep);
    leaf.spin.y = ee::mul(leaf.spin.y, k.spin_keep);
    leaf.spin.z = ee::mul(leaf.spin.z, k.spin_keep);
    // A leaf exactly on the plane is still alive; only a negative distance ends it.
    const F e = ee::add(row_dot(leaf.normal, leaf.pos), leaf.plane_d);
    return !negative(e);
}

// ---- sparks ----

inline int alloc(Sparks& p) {
    // Moves the head of the free list to the head of the active list, or returns -1 if none is
    // free. With free 5 -> 6 and active 2, slot 5 is returned, free becomes 6 and 5 links to 2.
    // The free link has to be read before it is overwritten. The caller must set `is_leaf`, as the
    // slot keeps its old kind.
    const int c = p.free_head;
    if (c < 0) return -1;
    p.free_head = p.slots[c].next;
    p.slots[c].next = p.active_head;
    p.active_head = static_cast<std::int16_t>(c);
    return c;
}

inline void burst(Sparks& pool, const Vec3& pos, const Vec3& velocity, const Vec3& normal, F plane_d, int count,
                  torv::Vu0Random& random) {
    const SparkRules& k = pool.rules;
    const F hx = ee::mul(velocity.x, velocity.x);
    const F hz = ee::mul(velocity.z, velocity.z);
    const F hs = ee::sqrt(ee::add(hx, hz));
    if (count <= 0) return;
    // A slot is taken before any draw, so a full pool ends the burst without moving the random
    // register. Each spark made uses six draws.
    for (int made = 0; made < count; ++made) {
        const int c = alloc(pool);
        if (c < 0) return;
        const F r1 = draw(random);
        const F a1 = ee::sub(r1, HALF);
        const F a2 = ee::mul(a1, k.deg_to_rad);
        // `spread` is the full width of the fan in degrees: half of it lies on either side of the
        // incoming direction. The horizontal velocity is turned by this angle and scaled by the
        // random share.
        const F angle = ee::mul(a2, k.spread);
        const F r2 = draw(random);
        const F span = ee::sub(k.speed_max, k.speed_min);
        const F sh1 = ee::mul(r2, span);
        const F share = ee::add(sh1, k.speed_min);
        const F s = ee::sin(angle);
        const F cc = ee::cos(angle);
        const F ys = ee::mul(s, share);
        const F yc = ee::mul(cc, share);
        const F vx1 = ee::mul(yc, velocity.x);
        const F vx2 = ee::mul(ys, velocity.z);
        const F vx = ee::sub(vx1, vx2);
        const F r3 = draw(random);
        const F r4 = draw(random);
        // The mean of two draws less a half lies between -0.5 and 0.5 and favours the middle, so
        // steep sparks are rarer than flat ones.
        const F t1 = ee::add(r3, r4);
        const F t2 = ee::mul(t1, HALF);
        const F tri = ee::sub(t2, HALF);
        const F vz1 = ee::mul(ys, velocity.x);
        const F vz2 = ee::mul(yc, velocity.z);
        const F vz = ee::add(vz1, vz2);
        const F th = ee::mul(tri, hs);
        const F thr = ee::mul(th, k.rise);
        const F vy = ee::add(velocity.y, thr);
        const F r5 = draw(random);
        const F sspan = ee::sub(k.size_max, k.size_min);
        const F size = ee::add(ee::mul(r5, sspan), k.size_min);
        const F s2 = ee::mul(size, size);
        const F s3 = ee::mul(s2, size);
        const F mass = ee::mul(s3, k.density);
        const F r6 = draw(random);
        const F lspan = ee::sub(k.life_max, k.life_min);
        const F life = ee::add(ee::mul(r6, lspan), k.life_min);
        pool.is_leaf[c] = 0;
        Spark& sp = pool.slots[c];
        sp.pos = pos;
        sp.prev_pos = pos;
        sp.vel.x = vx;
        sp.vel.y = vy;
        sp.vel.z = vz;
        sp.inv_mass = ee::div(ONE, mass);
        sp.size = size;
        sp.normal = normal;
        sp.plane_d = plane_d;
        sp.life = life;
        sp.life0 = life;
        const F q1 = ee::mul(vx, vx);
        const F q2 = ee::mul(vy, vy);
        const F q3 = ee::mul(vz, vz);
        const F q = ee::add(ee::add(q1, q2), q3);
        const F speed = ee::sqrt(q);
        // Keeps the launch speed in 1/1024 units for the kick in `step`: a speed of 10 becomes
        // 10240, and from about 32 upwards the code stays at 32767, the limit of its 16 bits.
        const std::int32_t code = ee::to_int(ee::mul(speed, F{0x44800000u}));
        sp.speed_code = static_cast<std::int16_t>(code < 32767 ? code : 32767);
        pool.serial = pool.serial + 1;
        sp.serial = pool.serial;
    }
}

// The weight t belongs to the first argument. The callers pass the previous value first, so t = 1
// gives the previous frame and t = 0 the current one; 0.28 and 0.3 at t = 0.25 give 0.295.
inline F drawn(F a, F b, F t) {
    const F at = ee::mul(a, t);
    const F one_t = ee::sub(ONE, t);
    const F bt = ee::mul(b, one_t);
    return ee::add(at, bt);
}

// Solves the plane equation for the height above p's x and z; p.y is not used. The normal must not
// be horizontal, since its y part is the divisor.
inline F plane_height(const Vec3& n, F d, const Vec3& p) {
    const F a = ee::mul(n.x, p.x);
    const F b = ee::mul(n.z, p.z);
    const F s = ee::add(a, b);
    const F sd = ee::add(s, d);
    return ee::div(neg(sd), n.y);
}

inline void emit(Sparks& pool, const Car& car, std::span<const SparkPoint> points, const torv::sim::exact::CourseQuery& query,
                 bool on, torv::Vu0Random& random) {
    const SparkRules& k = pool.rules;
    if (!on) return;
    if (points.empty()) return;
    Vec3 v;
    // The car's velocity has its vertical part in z, while the particles use y as up, so the axes
    // are swapped and one sign turned.
    v.x = car.vel.x;
    v.y = car.vel.z;
    v.z = neg(car.vel.y);
    const F vv = ee::add(ee::add(ee::mul(v.x, v.x), ee::mul(v.y, v.y)), ee::mul(v.z, v.z));
    const F mm = ee::mul(k.min_speed, k.min_speed);
    // Compares squared speeds, with the factor for km/h squared to m/s squared, and so needs no
    // square root. A car exactly at the limit still emits.
    const F threshold = ee::mul(mm, k.kmh2_to_ms2);
    if (lt(vv, threshold)) return;
    const F t = car.flow;
    Vec3 n1{};
    F d1{};
    // Builds a plane from the car's own ground attitude: the y axis of the rotated frame is the
    // normal, and d1 makes the plane pass through the blended ground point.
    if (k.car_ground == 1) {
        Matrix g = identity();
        rotate_y(g, ee::mul(drawn(car.prev.heading, car.heading, t), k.rad_to_deg));
        rotate_x(g, ee::mul(drawn(car.prev.ground_pitch, car.ground_pitch, t), k.rad_to_deg));
        const F gr = ee::mul(drawn(car.prev.ground_roll, car.ground_roll, t), k.rad_to_deg);
        rotate_z(g, neg(gr));
        n1 = g.y_axis;
        const F gx = drawn(car.draw_ground_prev.x, car.draw_ground.x, t);
        const F gh = drawn(car.draw_ground_prev.h, car.draw_ground.h, t);
        const F gz = drawn(car.draw_ground_prev.z, car.draw_ground.z, t);
        const F e1 = ee::mul(n1.x, gx);
        const F e2 = ee::mul(n1.y, gh);
        const F e3 = ee::mul(n1.z, gz);
        d1 = neg(ee::add(ee::add(e1, e2), e3));
    }
    Matrix m = identity();
    const F px = drawn(car.draw_pos_prev.x, car.draw_pos.x, t);
    const F ph = drawn(car.draw_pos_prev.h, car.draw_pos.h, t);
    const F pz = drawn(car.draw_pos_prev.z, car.draw_pos.z, t);
    translate(m, px, ph, pz);
    rotate_y(m, ee::mul(drawn(car.prev.heading, car.heading, t), k.rad_to_deg));
    rotate_x(m, ee::mul(drawn(car.prev.pitch, car.pitch, t), k.rad_to_deg));
    const F roll = ee::mul(drawn(car.prev.roll, car.roll, t), k.rad_to_deg);
    rotate_z(m, neg(roll));
    // One query at the car's origin serves all the points, so each is measured against the same
    // road plane. A miss or a surface other than these four ends the call before any draw.
    torv::sim::exact::Ground g{};
    g.x = m.origin.x;
    g.h = m.origin.y;
    g.z = m.origin.z;
    g.seg = car.road_seg;
    std::uint16_t surface = 0;
    query.ground(g, &surface);
    if (g.miss) return;
    if (surface != 0 && surface != 1 && surface != 7 && surface != 9) return;
    for (const SparkPoint& s : points) {
        const Vec3 w = point(m, s.x, s.y, s.z);
        const F gy = plane_height(g.normal, g.plane_d, w);
        if (ge(w.y, gy)) continue;
        const F depth = ee::sub(gy, w.y);
        const std::int32_t n = ee::to_int(ee::mul(depth, k.depth_count));
        int count = n;
        if (count < k.count_min) count = k.count_min;
        // The upper limit is applied last, so it wins if the two ever cross. A shallow contact
        // whose product converts to 0 still gets `count_min` sparks.
        if (count > k.count_max) count = k.count_max;
        if (k.car_ground == 1) {
            // Contact was decided against the road plane, but here the sparks start on, and later
            // bounce off, the plane of the car's ground attitude.
            const F h = ee::add(plane_height(n1, d1, w), k.lift);
            burst(pool, Vec3{w.x, h, w.z}, v, n1, d1, count, random);
        } else {
            const F h = ee::add(gy, k.lift);
            burst(pool, Vec3{w.x, h, w.z}, v, g.normal, g.plane_d, count, random);
        }
    }
}

// Squaring loses the sign of u, so it is put back: k = -0.1 gives -0.9 for u = 3 and 0.9 for u =
// -3, both slowing the motion.
inline F drag_part(F k, F u) {
    const F ku = ee::mul(k, u);
    const F q = ee::mul(ku, u);
    return negative(u) ? neg(q) : q;
}

// Ages and moves one spark, returning false once its life is below zero; a life of exactly zero
// survives. The position uses the velocity from before this step's drag and gravity.
inline bool step(const SparkRules& k, Spark& sp, F dt, torv::Vu0Random& random) {
    const F life = ee::sub(sp.life, dt);
    sp.life = life;
    if (negative(life)) return false;
    sp.prev_pos = sp.pos;
    const F k1 = ee::mul(neg(sp.size), sp.size);
    const F k2 = ee::mul(k1, k.drag);
    const F k3 = ee::mul(sp.inv_mass, dt);
    const F kk = ee::mul(k2, k3);
    const F vx = sp.vel.x;
    const F vy = sp.vel.y;
    const F vz = sp.vel.z;
    sp.pos.x = ee::add(sp.pos.x, ee::mul(vx, dt));
    sp.pos.y = ee::add(sp.pos.y, ee::mul(vy, dt));
    sp.pos.z = ee::add(sp.pos.z, ee::mul(vz, dt));
    const F age = ee::sub(sp.life0, life);
    const F qx = drag_part(kk, vx);
    const F qy = drag_part(kk, vy);
    const F qz = drag_part(kk, vz);
    const F gdt = ee::mul(k.gravity, dt);
    F dy = ee::add(qy, neg(gdt));
    // A draw is taken only strictly inside this age window, so a spark's age decides how far the
    // random register moves for those stepped after it.
    if (lt(k.kick_from, age) && lt(age, k.kick_until)) {
        const F r = draw(random);
        if (lt(r, k.kick_chance)) {
            const F a = ee::mul(k.kick, ee::from_int(sp.speed_code));
            // Undoes the 1024 scale of `speed_code`, so the upward kick grows with launch speed,
            // not with the current speed.
            const F b = ee::mul(a, F{0x3A800000u});
            const F c = ee::mul(sp.inv_mass, dt);
            dy = ee::add(dy, ee::mul(b, c));
        }
    }
    sp.vel.x = ee::add(vx, qx);
    sp.vel.y = ee::add(vy, dy);
    sp.vel.z = ee::add(vz, qz);
    const Vec3 n = sp.normal;
    const F e1 = ee::mul(sp.pos.x, n.x);
    const F e2 = ee::mul(sp.pos.y, n.y);
    const F e3 = ee::mul(sp.pos.z, n.z);
    const F E = ee::add(ee::add(ee::add(e1, e2), e3), sp.plane_d);
    if (!negative(E)) return true;
    // Reads the velocity after drag, gravity and any kick, so the bounce acts on the updated
    // motion.
    const Vec3 v = sp.vel;
    const F vn = ee::add(ee::add(ee::mul(v.x, n.x), ee::mul(v.y, n.y)), ee::mul(v.z, n.z));
    // Shortening the life without touching `life0` makes the spark count as older: with life0 = 1,
    // life 0.8 cut to 0.4 moves its age from 0.2 to 0.6, which can carry it into or past the kick
    // window.
    sp.life = ee::mul(life, k.bounce_life);
    // E is negative here, so subtracting E times the unit normal lifts the spark back onto the
    // plane.
    sp.pos.x = ee::sub(sp.pos.x, ee::mul(E, n.x));
    sp.pos.y = ee::sub(sp.pos.y, ee::mul(E, n.y));
    sp.pos.z = ee::sub(sp.pos.z, ee::mul(E, n.z));
    const F tx = ee::sub(v.x, ee::mul(vn, n.x));
    const F ty = ee::sub(v.y, ee::mul(vn, n.y));
    const F tz = ee::sub(v.z, ee::mul(vn, n.z));
    const F e = k.restitution;
    const F ee2 = ee::add(e, e);
    const F f = ee::mul(ee2, e);
    const F tt = ee::add(ee::add(ee::mul(tx, tx), ee::mul(ty, ty)), ee::mul(tz, tz));
    const F fvn = ee::mul(f, vn);
    const F g = ee::sub(ONE, ee::rsqrt(fvn, tt));
    // Both outcomes reverse the normal speed and scale it by e, since the tangential vector has no
    // normal part: vn = -4 with e = 0.5 leaves at 2. They differ in what remains along the plane.
    if (negative(g)) {
        sp.vel.x = ee::mul(neg(e), v.x);
        sp.vel.y = ee::mul(neg(e), v.y);
        sp.vel.z = ee::mul(neg(e), v.z);
        return true;
    }
    sp.vel.x = ee::add(ee::mul(tx, g), ee::mul(neg(e), v.x));
    sp.vel.y = ee::add(ee::mul(ty, g), ee::mul(neg(e), v.y));
    sp.vel.z = ee::add(ee::mul(tz, g), ee::mul(neg(e), v.z));
    return true;
}

// For well-formed pools (every link -1..127, no cycle, shapes 0..7).
inline void update(Sparks& pool, F dt, torv::Vu0Random& random) {
    pool.frames = pool.frames + 1;
    int prev = -1;
    int c = pool.active_head;
    while (c != -1) {
        // The link is saved first because freeing the slot overwrites it with the free list's
        // head.
        const int next = pool.slots[c].next;
        bool alive;
        // The calls are qualified so that argument-dependent lookup cannot bring in functions of
        // the same name from the namespace of the argument types.
        if (pool.is_leaf[c] == 1)
            alive = particles_plain::leaf_step(pool.leaves[c], pool.leaf_rules.shapes[pool.leaves[c].shape], pool.leaf_rules, dt);
        else
            alive = particles_plain::step(pool.rules, pool.slots[c], dt, random);
        if (alive) {
            // `prev` moves on only past survivors; after a death it must still name the last live
            // slot, whose link is the one to patch if the next slot dies too.
            prev = c;
        } else {
            if (prev == -1)
                pool.active_head = static_cast<std::int16_t>(next);
            else
                pool.slots[prev].next = static_cast<std::int16_t>(next);
            pool.slots[c].next = pool.free_head;
            pool.free_head = static_cast<std::int16_t>(c);
        }
        c = next;
    }
}

// With leaves off nothing is drawn. Otherwise one draw decides on the leaf, and twelve more follow
// only if it is accepted and a slot is free. The serial counter is the one sparks use, so numbers
// run across both kinds.
inline void leaf(Sparks& pool, const TyreEffect& e, const Vec3& velocity, torv::Vu0Random& random) {
    if (pool.leaves_on != 1) return;
    F amt;
    if (!amount(e, random, amt)) return;
    const int c = alloc(pool);
    if (c < 0) return;
    pool.is_leaf[c] = 1;
    pool.serial = pool.serial + 1;
    pool.leaf_serials[c] = pool.serial;
    throw_leaf(e, velocity, amt, pool.leaf_rules, random, pool.leaves[c]);
}

} // namespace kelv::test::particles_plain
