/*
 * Computes vector, angle and quaternion results as fixed sequences of single console operations,
 * without keeping any state. The vector helpers feed the arc sine, which the angle measures turn
 * into arc cosines; the rotations combine both, from half-angle quaternions up to p_align and
 * p_slerp. Each operation rounds for itself and the multiplier can give another last bit when its
 * operands are swapped, so regrouping a sum or swapping factors changes results. Square root, arc
 * tangent, sine and cosine are taken from torv::ee as they are.
 */
#pragma once

// The posture arithmetic written out from its rules, one console operation a line, operands in
// the rules' order, for holding the library against bit for bit. Doubling is written as the
// console product by 2 (exact, with field 254 giving field 255 and field 255 the largest value).
// Names carry a p_ so that no call finds the library's own through argument lookup.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/driver/posture_rotations.h"
#include "tests/support/ee_plain.h"

#include <cmath>

namespace kelv::test::posture_plain {

using race::posture::Quat;
using race::posture::V3;
using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::mul;
using torv::ee::sub;
using namespace kelv::test::plain;

using torv::ee::constants::kOne;
inline constexpr F kHalf = 0x3F000000u, kMinusOne = 0xBF800000u, kTwo = 0x40000000u;
// The three patterns differ only in the exponent, so each is exactly twice the one before.
// kQuarterTurn lies one unit below the float nearest to pi/2.
inline constexpr F kQuarterTurn = 0x3FC90FDAu, kHalfTurn = 0x40490FDAu, kFull = 0x40C90FDAu;

inline F dbl(F p) { return mul(p, kTwo); }

// p + q * r with the product rounded before the addition, so this is not a fused operation. When
// the product overflows it is the result by itself and p is dropped.
inline F madd(F p, F q, F r) {
    torv::ee::Flags flags;
    const F product = mul(q, r, &flags);
    if (flags.overflow) return product;
    return add(p, product);
}

// p - q * r under the same overflow rule, with the product's sign turned. In the x of (0, 1e30,
// 1e30) crossed with itself both products overflow, and the result is 0xFFFFFFFF; a plain
// subtraction would cancel them to zero.
inline F msub(F p, F q, F r) {
    torv::ee::Flags flags;
    const F product = mul(q, r, &flags);
    if (flags.overflow) return neg(product);
    return sub(p, product);
}

// Keeps a dot product inside the arc sine's domain: rounding can lift the dot of two unit vectors
// to 0x3F800001, which p_asin would treat as out of range. Values within the range keep their
// bits.
inline F clamp1(F g) {
    if (lt(g, kMinusOne)) g = kMinusOne;
    if (lt(kOne, g)) g = kOne;
    return g;
}

inline F p_dot(V3 a, V3 b) {
    const F xx = mul(a.x, b.x);
    const F yy = mul(a.y, b.y);
    const F zz = mul(a.z, b.z);
    const F s = add(xx, yy);
    return add(s, zz);
}

// The second product of each component takes b's factor first. With a equal to b both products
// then have the same operands in the same order and cancel exactly, unless they overflow.
inline V3 p_cross(V3 a, V3 b) {
    const F x1 = mul(a.y, b.z);
    const F x = msub(x1, b.y, a.z);
    const F y1 = mul(a.z, b.x);
    const F y = msub(y1, b.z, a.x);
    const F z1 = mul(a.x, b.y);
    const F z = msub(z1, b.x, a.y);
    return {x, y, z};
}

inline V3 scaled(V3 a, F s) {
    const F x = mul(a.x, s);
    const F y = mul(a.y, s);
    const F z = mul(a.z, s);
    return {x, y, z};
}

inline V3 plus(V3 a, V3 b) {
    const F x = add(a.x, b.x);
    const F y = add(a.y, b.y);
    const F z = add(a.z, b.z);
    return {x, y, z};
}

inline V3 minus(V3 a, V3 b) {
    const F x = sub(a.x, b.x);
    const F y = sub(a.y, b.y);
    const F z = sub(a.z, b.z);
    return {x, y, z};
}

// A zero vector needs no test: the console's 1 / 0 is a large finite positive value, and zeros
// times it stay zeros with their own signs. p_between relies on this when its cross product
// vanishes.
inline V3 p_normalized(V3 v) {
    const F xx = mul(v.x, v.x);
    const F yy = mul(v.y, v.y);
    const F zz = mul(v.z, v.z);
    const F s1 = add(xx, yy);
    const F s = add(s1, zz);
    const F root = torv::ee::sqrt(s);
    const F r = div(kOne, root);
    return scaled(v, r);
}

// Takes away a's part along b, which must have unit length because d is not divided by b's squared
// length. For (2, 5, 0) and (0, 1, 0), d is 5 and (2, 0, 0) remains.
inline V3 p_without(V3 a, V3 b) {
    const F d = p_dot(a, b);
    const V3 bd = scaled(b, d);
    return minus(a, bd);
}

// Horner's scheme from the highest coefficient down. There is no constant term, so the result goes
// to zero with t, and so does the quotient by poly_q, whose constant term is 1.
inline F poly_p(F t) {
    const F a5 = mul(t, F{0x3811EF08u});
    const F a4 = add(F{0x3A4F7F04u}, a5);
    const F b4 = mul(t, a4);
    const F a3 = add(F{0xBD241146u}, b4);
    const F b3 = mul(t, a3);
    const F a2 = add(F{0x3E4E0AA8u}, b3);
    const F b2 = mul(t, a2);
    const F a1 = add(F{0xBEA6B08Fu}, b2);
    const F b1 = mul(t, a1);
    const F a0 = add(F{0x3E2AAAAAu}, b1);
    return mul(t, a0);
}

inline F poly_q(F t) {
    const F a4 = mul(t, F{0x3D9DC62Du});
    const F a3 = add(F{0xBF303360u}, a4);
    const F b3 = mul(t, a3);
    const F a2 = add(F{0x4001572Cu}, b3);
    const F b2 = mul(t, a2);
    const F a1 = add(F{0xC019D138u}, b2);
    const F b1 = mul(t, a1);
    return add(b1, kOne);
}

// Chooses a form by the size of |x|, compared as integers: with the sign bit cleared, bit patterns
// sort in the same order as the values.
inline F p_asin(F x) {
    const F pio2_hi = 0x3FC90FDAu, pio2_lo = 0x33A22168u, pio4_hi = 0x3F490FDAu;
    const std::uint32_t ix = x.bits & 0x7FFFFFFFu;
    if (ix == 0x3F800000u) {
        // x has to be the first operand. At x = 1 the multiplier then drops the last bit of
        // pio2_hi and the sum is 0x3FC90FD9, one unit under kQuarterTurn; x = -1 gives the same
        // with the sign set.
        const F hi = mul(x, pio2_hi);
        const F lo = mul(x, pio2_lo);
        return add(hi, lo);
    }
    if (ix > 0x3F800000u) {
        // Zero over zero, which the console answers with 0x7FFFFFFF for 1.5 and -1.5 alike.
        const F n = sub(x, x);
        const F d = sub(x, x);
        return div(n, d);
    }
    // Below 2^-27 the cubic term is too small to change x, so the argument is handed back with its
    // bits, including patterns such as 0x80000001.
    if (ix < 0x32000000u) return x;
    if (ix < 0x3F000000u) {
        const F t = mul(x, x);
        const F p = poly_p(t);
        const F q = poly_q(t);
        const F w = div(p, q);
        const F xw = mul(x, w);
        return add(x, xw);
    }
    // From here asin|x| = pi/2 - 2 asin(sqrt(t)) with t = (1 - |x|) / 2, which keeps t at or below
    // 0.25, the range the polynomials also serve above. For |x| = 0.5, t is 0.25, the root 0.5,
    // and pi/2 - 2 pi/6 gives pi/6.
    const F w = sub(kOne, F{ix});
    const F t = mul(w, kHalf);
    const F p = poly_p(t);
    const F q = poly_q(t);
    // This root is the host's float square root and not torv::ee::sqrt, which the other functions
    // here use; exchanging them can change the last bit.
    const float host_root = std::sqrt(torv::ee::to_host(t));
    const F s = torv::ee::from_host(host_root);
    F v;
    if (ix >= 0x3F79999Au) {
        const F r = div(p, q);
        const F sr = mul(s, r);
        const F s_sr = add(s, sr);
        const F d = dbl(s_sr);
        const F dl = sub(d, pio2_lo);
        v = sub(pio2_hi, dl);
    } else {
        // f is s with its low twelve bits cleared, leaving twelve significant bits, so that f * f
        // fits a float's 24. c is then what f lacks of the true root, and the sums below bring in
        // 2f, 2c and pio2_lo separately to lose less to rounding.
        const F f = F{s.bits & 0xFFFFF000u};
        const F ff = mul(f, f);
        const F num = sub(t, ff);
        const F den = add(s, f);
        const F c = div(num, den);
        const F r = div(p, q);
        const F c2 = dbl(c);
        const F u = sub(c2, pio2_lo);
        const F s2 = dbl(s);
        const F s2r = mul(s2, r);
        const F g = add(u, s2r);
        const F f2 = dbl(f);
        const F h = sub(pio4_hi, f2);
        const F gh = sub(g, h);
        v = sub(pio4_hi, gh);
    }
    // The work above used |x|; the sign comes back here. Zero cannot arrive, having returned as a
    // tiny argument.
    if (static_cast<std::int32_t>(x.bits) > 0) return v;
    return neg(v);
}

// Works in the first quadrant on |y| and |x|, then reflects. Two zeros of whatever sign give +0.
inline F p_atan2(F y, F x) {
    if (eq(y, F{}) && eq(x, F{})) return F{};
    F ay = y;
    if (lt(y, F{})) ay = absval(y);
    F ax = x;
    if (lt(x, F{})) ax = absval(x);
    F w;
    if (lt(ay, ax)) {
        const F r = div(ay, ax);
        w = torv::ee::atan(r);
    } else {
        // Dividing the smaller by the larger keeps the ratio at or below one. A tie comes here as
        // well, so (1, 1) gives kQuarterTurn - atan(1) and not atan(1), which differs in its bits.
        const F r = div(ax, ay);
        const F a = torv::ee::atan(r);
        w = sub(kQuarterTurn, a);
    }
    // x must be handled before y: (-1, -1) goes from pi/4 to 3pi/4 and then to -3pi/4. A y of -0
    // is not less than zero, so straight behind is always +kHalfTurn.
    if (lt(x, F{})) w = sub(kHalfTurn, w);
    if (lt(y, F{})) return neg(w);
    return w;
}

// Subtracts floor((a - b) / kFull) whole turns to bring a into the turn that starts at b. For a =
// -10, b = 0 the quotient is about -1.59, the floor -2, and the result about 2.566.
inline F p_wrap(F a, F b) {
    const F d = sub(a, b);
    const F q = div(d, kFull);
    std::int64_t n = 0;
    const std::uint32_t e = torv::ee::exponent_field(q);
    // An exponent field of 158 means |q| is at least 2^31, too large for the integer, so n
    // saturates; under 127, |q| is below one and n stays 0.
    if (e >= 158) n = negative(q) ? INT32_MIN : INT32_MAX;
    else if (e >= 127) n = torv::ee::to_int(q);
    // to_int cuts towards zero, so a negative quotient with a fraction needs one step down to
    // reach the floor: -1.59 becomes -1, then -2. An exact -2 stays.
    if (le(q, F{})) {
        const F nf = torv::ee::from_int(static_cast<std::int32_t>(n));
        const F frac = sub(q, nf);
        if (!eq(frac, F{})) n = n == INT32_MIN ? INT32_MAX : n - 1; // the integer step wraps
    }
    const F whole = torv::ee::from_int(static_cast<std::int32_t>(n));
    // The count goes first, and as 1.0 it costs kFull its last bit: wrapping kFull itself from 0
    // leaves 0x35000000 and not zero.
    const F turns = mul(whole, kFull);
    const F rest = sub(d, turns);
    return add(rest, b);
}

// The arc cosine as a quarter turn less the arc sine, for unit vectors. Equal ones give
// 0x34000000, the unit by which p_asin(1) falls short, and not zero.
inline F p_angle_between(V3 a, V3 b) {
    const F d = p_dot(a, b);
    const F c = clamp1(d);
    const F s = p_asin(c);
    return sub(kQuarterTurn, s);
}

// The sign tells on which side of a, seen about n, b lies: with a = x and n = z, n cross a is y,
// so b = y gives plus a quarter turn and b = -y minus. A zero dot counts as positive.
inline F p_signed_angle(V3 a, V3 b, V3 n) {
    const F g = p_angle_between(a, b);
    const V3 na = p_cross(n, a);
    const F l = p_dot(b, na);
    if (lt(l, F{})) return neg(g);
    return g;
}

// Measures the angle after removing both vectors' parts along the axis, which must have unit
// length. A vector parallel to it leaves nothing to measure, and the result is zero.
inline F p_signed_angle_about(V3 a, V3 b, V3 axis) {
    const F da = p_dot(a, axis);
    const V3 pa = scaled(axis, da);
    const V3 ap = minus(a, pa);
    const F db = p_dot(b, axis);
    const V3 pb = scaled(axis, db);
    const V3 bp = minus(b, pb);
    const F la = p_dot(ap, ap);
    const F lb = p_dot(bp, bp);
    if (eq(la, F{}) || eq(lb, F{})) return F{};
    const F ra = torv::ee::rsqrt(kOne, la);
    const V3 na = scaled(ap, ra);
    const F rb = torv::ee::rsqrt(kOne, lb);
    const V3 nb = scaled(bp, rb);
    const F e = p_angle_between(na, nb);
    const V3 side = p_cross(axis, na);
    const F g = p_dot(nb, side);
    if (lt(g, F{})) return neg(e);
    return e;
}

// Law of cosines for the angle between sides a and b, opposite c. Sides 3, 4, 5 make num 0 and the
// result kQuarterTurn. Sides too short to reach c, or a zero product that would be the divisor,
// give 0. The ratio is not clamped: 1, 5, 2 gives 2.2 and ends as 0xFFFFFFFF.
inline F p_triangle_angle(F a, F b, F c) {
    const F ab = add(a, b);
    if (lt(ab, c)) return F{};
    const F prod = mul(a, b);
    if (eq(prod, F{})) return F{};
    const F aa = mul(a, a);
    const F bb = mul(b, b);
    const F cc = mul(c, c);
    const F s = add(aa, bb);
    const F num = sub(s, cc);
    const F a2 = dbl(a);
    const F den = mul(a2, b);
    const F r = div(num, den);
    const F g = p_asin(r);
    return sub(kQuarterTurn, g);
}

// Rotations.

inline Quat qmul(Quat p, Quat q) {
    // The product p q, which as a rotation applies q first and then p. w is reached as 2 p.w q.w
    // plus s, where s already holds -p.w q.w; the detour costs roundings of its own, so shortening
    // it changes bits.
    const V3 c = p_cross({p.x, p.y, p.z}, {q.x, q.y, q.z});
    const F s1 = mul(neg(p.x), q.x);
    const F s2 = mul(p.y, q.y);
    const F s3 = mul(p.z, q.z);
    const F s4 = mul(p.w, q.w);
    const F t1 = sub(s1, s2);
    const F t2 = sub(t1, s3);
    const F s = sub(t2, s4);
    const F x1 = mul(p.x, q.w);
    const F x2 = madd(x1, q.x, p.w);
    const F x = add(x2, c.x);
    const F y1 = mul(p.y, q.w);
    const F y2 = madd(y1, q.y, p.w);
    const F y = add(y2, c.y);
    const F z1 = mul(p.z, q.w);
    const F z2 = madd(z1, q.z, p.w);
    const F z = add(z2, c.z);
    const F w1 = mul(p.w, q.w);
    const F w2 = madd(w1, q.w, p.w);
    const F w = add(w2, s);
    return {x, y, z, w};
}

// A quaternion holds the sine and cosine of half its angle, so callers pass the full angle.
inline void half(F angle, F& sn, F& cs) {
    const F h = mul(angle, kHalf);
    torv::ee::sincos(h, sn, cs);
}

inline Quat p_axis_angle(V3 v, F angle) {
    F sn, cs;
    half(angle, sn, cs);
    const F x = mul(v.x, sn);
    const F y = mul(v.y, sn);
    const F z = mul(v.z, sn);
    return {x, y, z, cs};
}

inline Quat p_about_x(F angle) {
    F sn, cs;
    half(angle, sn, cs);
    return {sn, F{}, F{}, cs};
}

inline Quat p_about_y(F angle) {
    F sn, cs;
    half(angle, sn, cs);
    return {F{}, sn, F{}, cs};
}

inline Quat p_about_z(F angle) {
    F sn, cs;
    half(angle, sn, cs);
    return {F{}, F{}, sn, cs};
}

// The product of a turn by a about y and a turn by b about z, the z turn acting first, with the
// terms that are zero left out.
inline Quat p_about_y_z(F a, F b) {
    F s1, c1, s2, c2;
    half(a, s1, c1);
    half(b, s2, c2);
    const F x = mul(s1, s2);
    const F y = mul(s1, c2);
    const F z = mul(c1, s2);
    const F w = mul(c1, c2);
    return {x, y, z, w};
}

// The x turn multiplied on the left of q, so it acts after q. There is no shortcut for a zero
// angle: every component is recomputed.
inline Quat p_turned_x(Quat q, F angle) {
    F sn, cs;
    half(angle, sn, cs);
    const F x1 = mul(sn, q.w);
    const F x2 = mul(cs, q.x);
    const F x = add(x1, x2);
    const F y1 = mul(cs, q.y);
    const F y2 = mul(sn, q.z);
    const F y = sub(y1, y2);
    const F z1 = mul(sn, q.y);
    const F z2 = mul(cs, q.z);
    const F z = add(z1, z2);
    const F w1 = mul(cs, q.w);
    const F w2 = mul(sn, q.x);
    const F w = sub(w1, w2);
    return {x, y, z, w};
}

inline Quat p_turned_y(Quat q, F angle) {
    F sn, cs;
    half(angle, sn, cs);
    const F x1 = mul(cs, q.x);
    const F x2 = mul(sn, q.z);
    const F x = add(x1, x2);
    const F y1 = mul(sn, q.w);
    const F y2 = mul(cs, q.y);
    const F y = add(y1, y2);
    const F z1 = mul(cs, q.z);
    const F z2 = mul(sn, q.x);
    const F z = sub(z1, z2);
    const F w1 = mul(cs, q.w);
    const F w2 = mul(sn, q.y);
    const F w = sub(w1, w2);
    return {x, y, z, w};
}

// Twice the squared length less one: 1 for a unit q, and 1.02 when the squared length is 1.01. The
// post functions scale their cross terms by it.
inline F post_k(Quat q) {
    const F xx = mul(q.x, q.x);
    const F yy = mul(q.y, q.y);
    const F zz = mul(q.z, q.z);
    const F ww = mul(q.w, q.w);
    const F n1 = add(xx, yy);
    const F n2 = add(n1, zz);
    const F n = add(n2, ww);
    const F n2x = dbl(n);
    return sub(n2x, kOne);
}

inline Quat p_post_x(Quat q, F angle) {
    // The turn stands on the right of q and so acts before it. A zero angle of either sign returns
    // q with its bits untouched, before k or the half angle can round anything.
    if (eq(angle, F{})) return q;
    const F k = post_k(q);
    F sn, cs;
    half(angle, sn, cs);
    const F x1 = mul(q.w, sn);
    const F x2 = mul(q.x, cs);
    const F x = add(x1, x2);
    const F zk = mul(q.z, k);
    const F y1 = mul(zk, sn);
    const F y2 = mul(q.y, cs);
    const F y = add(y1, y2);
    const F z1 = mul(q.z, cs);
    const F yk = mul(q.y, k);
    const F z2 = mul(yk, sn);
    const F z = sub(z1, z2);
    const F w1 = mul(q.w, cs);
    const F w2 = mul(q.x, sn);
    const F w = sub(w1, w2);
    return {x, y, z, w};
}

inline Quat p_post_z(Quat q, F angle) {
    if (eq(angle, F{})) return q;
    const F k = post_k(q);
    F sn, cs;
    half(angle, sn, cs);
    const F yk = mul(q.y, k);
    const F x1 = mul(yk, sn);
    const F x2 = mul(q.x, cs);
    const F x = add(x1, x2);
    const F y1 = mul(q.y, cs);
    const F xk = mul(q.x, k);
    const F y2 = mul(xk, sn);
    const F y = sub(y1, y2);
    const F z1 = mul(q.w, sn);
    const F z2 = mul(q.z, cs);
    const F z = add(z1, z2);
    const F w1 = mul(q.w, cs);
    const F w2 = mul(q.z, sn);
    const F w = sub(w1, w2);
    return {x, y, z, w};
}

// The product of b about y, a about x and c about z, in that order, so the z turn acts first. The
// u terms are the first two turns multiplied out; u2 enters with its sign in the sums for z and w.
inline Quat p_from_euler(F a, F b, F c) {
    F s1, c1, s2, c2, s3, c3;
    half(a, s1, c1);
    half(b, s2, c2);
    half(c, s3, c3);
    const F u0 = mul(s1, c2);
    const F u1 = mul(c1, c2);
    const F u2 = mul(s1, s2);
    const F u3 = mul(c1, s2);
    const F x1 = mul(u0, c3);
    const F x2 = mul(u3, s3);
    const F x = add(x1, x2);
    const F y1 = mul(u3, c3);
    const F y2 = mul(u0, s3);
    const F y = sub(y1, y2);
    const F z1 = mul(u1, s3);
    const F z2 = mul(u2, c3);
    const F z = sub(z1, z2);
    const F w1 = mul(u1, c3);
    const F w2 = mul(u2, s3);
    const F w = add(w1, w2);
    return {x, y, z, w};
}

// Half of a rotation matrix, indexed [row][column]; users double their finished values.
struct Half {
    F e[3][3];
};

inline Half half_matrix(Quat q) {
    const F xx = mul(q.x, q.x);
    const F yy = mul(q.y, q.y);
    const F zz = mul(q.z, q.z);
    const F xy = mul(q.x, q.y);
    const F xz = mul(q.x, q.z);
    const F yz = mul(q.y, q.z);
    const F xw = mul(q.x, q.w);
    const F yw = mul(q.y, q.w);
    const F zw = mul(q.z, q.w);
    Half h;
    const F a00 = sub(kHalf, yy);
    h.e[0][0] = sub(a00, zz);
    h.e[0][1] = sub(xy, zw);
    h.e[0][2] = add(yw, xz);
    h.e[1][0] = add(xy, zw);
    const F a11 = sub(kHalf, zz);
    h.e[1][1] = sub(a11, xx);
    h.e[1][2] = sub(yz, xw);
    h.e[2][0] = sub(xz, yw);
    h.e[2][1] = add(xw, yz);
    const F a22 = sub(kHalf, xx);
    h.e[2][2] = sub(a22, yy);
    return h;
}

inline V3 p_rotate(Quat q, V3 v) {
    const Half h = half_matrix(q);
    F out[3];
    for (int r = 0; r < 3; ++r) {
        const F a = mul(h.e[r][0], v.x);
        const F b = mul(h.e[r][1], v.y);
        const F c = mul(h.e[r][2], v.z);
        const F ab = add(a, b);
        const F abc = add(ab, c);
        // Doubling comes after the sum. p_matrix doubles before multiplying, so p_transform can
        // differ from this in the last bits.
        out[r] = dbl(abc);
    }
    return {out[0], out[1], out[2]};
}

inline V3 axis_of(Quat q, int column) {
    const Half h = half_matrix(q);
    const F x = dbl(h.e[0][column]);
    const F y = dbl(h.e[1][column]);
    const F z = dbl(h.e[2][column]);
    return {x, y, z};
}

inline Quat p_between(V3 a, V3 b) {
    const F e = p_dot(a, b);
    const F g = add(e, kOne);
    // False when a and b point opposite ways, where the cross product vanishes and gives no axis.
    // The half turn then goes about a vector perpendicular to b: for b = (0, -1, 0) that is (0,
    // -0, -1).
    if (gt(g, F{})) {
        const V3 c = p_cross(a, b);
        const V3 n = p_normalized(c);
        const F ce = clamp1(e);
        const F s = p_asin(ce);
        const F angle = sub(kQuarterTurn, s);
        return p_axis_angle(n, angle);
    }
    V3 axis;
    if (!eq(b.x, F{})) axis = {neg(b.y), b.x, F{}};
    else if (!eq(b.y, F{})) axis = {F{}, neg(b.z), b.y};
    else if (eq(b.z, F{})) axis = {kOne, F{}, F{}};
    else axis = {b.z, F{}, neg(b.x)};
    return p_axis_angle(axis, kHalfTurn);
}

// Turns a onto c and the plane of a and b onto that of c and d, in two steps: q1 brings the normal
// o to n, then a turn about n brings the moved a to c.
inline Quat p_align(V3 a, V3 b, V3 c, V3 d) {
    const V3 ab = p_cross(a, b);
    const V3 o = p_normalized(ab);
    const V3 cd = p_cross(c, d);
    const V3 n = p_normalized(cd);
    const F on = p_dot(o, n);
    Quat q1;
    // Past 120 degrees between the normals the direct turn nears the opposite case, where its axis
    // is ill defined. A quarter turn about a first makes o perpendicular to its old self, so its
    // dot with n stays above about -0.87.
    if (lt(F{0xBF000000u}, on)) {
        q1 = p_between(o, n);
    } else {
        const Quat f = p_axis_angle(a, kQuarterTurn);
        const V3 fo = p_rotate(f, o);
        const Quat b1 = p_between(fo, n);
        q1 = qmul(b1, f);
    }
    const V3 a1 = p_rotate(q1, a);
    const F ac = p_dot(a1, c);
    const F cl = clamp1(ac);
    const F s = p_asin(cl);
    F r = sub(kQuarterTurn, s);
    const V3 side = p_cross(a1, c);
    const F l = p_dot(n, side);
    // The arc cosine has no direction; when c lies on the negative side about n, the long way
    // round is used, so a quarter turn becomes three quarters.
    if (lt(l, F{})) r = sub(kFull, r);
    const Quat turn = p_axis_angle(n, r);
    return qmul(turn, q1);
}

inline Quat p_slerp(Quat p, Quat q, F t) {
    // The ends return their inputs bit for bit, and before the hemisphere test, so t = 1 gives q
    // and not -q.
    if (eq(t, F{})) return p;
    if (eq(t, kOne)) return q;
    const F dx = mul(p.x, q.x);
    const F dy = mul(p.y, q.y);
    const F dz = mul(p.z, q.z);
    const F dw = mul(p.w, q.w);
    const F d1 = add(dx, dy);
    const F d2 = add(d1, dz);
    const F d = add(d2, dw);
    // q and -q are the same rotation; negating makes the dot positive and takes the shorter arc. A
    // dot of -0.96 becomes 0.96, so the call repeats only once.
    if (lt(d, F{})) return p_slerp(p, {neg(q.x), neg(q.y), neg(q.z), neg(q.w)}, t);
    const F cd = clamp1(d);
    const F s = p_asin(cd);
    const F theta = sub(kQuarterTurn, s);
    const F st = torv::ee::sin(theta);
    // Guards the division below. Equal unit quaternions with d = 1 do not stop here, since theta
    // is then 2^-23.
    if (eq(st, F{})) return p;
    const F r = div(kOne, st);
    const F omt = sub(kOne, t);
    const F a0 = mul(theta, omt);
    const F sa0 = torv::ee::sin(a0);
    const F k0 = mul(sa0, r);
    const F a1 = mul(theta, t);
    const F sa1 = torv::ee::sin(a1);
    const F k1 = mul(sa1, r);
    const F pk[4] = {mul(p.x, k0), mul(p.y, k0), mul(p.z, k0), mul(p.w, k0)};
    const F qk[4] = {mul(q.x, k1), mul(q.y, k1), mul(q.z, k1), mul(q.w, k1)};
    return {add(pk[0], qk[0]), add(pk[1], qk[1]), add(pk[2], qk[2]), add(pk[3], qk[3])};
}

// Columns of p_matrix(q), column-major into m[column][row].
inline void p_matrix(Quat q, F m[3][3]) {
    // The index order is [column][row], the transpose of Half's: m[0][1] corresponds to e[1][0].
    // The factor 2 goes into the first operand of each product.
    const F x2 = dbl(q.x);
    const F y2 = dbl(q.y);
    const F z2 = dbl(q.z);
    const F zz = mul(z2, q.z);
    const F yy = mul(y2, q.y);
    const F xx = mul(x2, q.x);
    const F wx = mul(x2, q.w);
    const F wz = mul(z2, q.w);
    const F xy = mul(x2, q.y);
    const F wy = mul(y2, q.w);
    const F xz = mul(x2, q.z);
    const F yz = mul(y2, q.z);
    const F m00 = sub(kOne, yy);
    m[0][0] = sub(m00, zz);
    m[0][1] = add(xy, wz);
    m[0][2] = sub(xz, wy);
    m[1][0] = sub(xy, wz);
    const F m11 = sub(kOne, zz);
    m[1][1] = sub(m11, xx);
    m[1][2] = add(yz, wx);
    m[2][0] = add(wy, xz);
    m[2][1] = sub(yz, wx);
    const F m22 = sub(kOne, xx);
    m[2][2] = sub(m22, yy);
}

inline V3 p_transform(const F m[3][3], V3 v) {
    F out[3];
    for (int i = 0; i < 3; ++i) {
        const F a = mul(m[0][i], v.x);
        const F b = mul(m[1][i], v.y);
        const F c = mul(m[2][i], v.z);
        const F ab = add(a, b);
        out[i] = add(ab, c);
    }
    return {out[0], out[1], out[2]};
}

inline V3 p_turned_towards(V3 a, V3 b, const V3* fallback, F fraction) {
    const V3 f = p_cross(a, b);
    const F ff = p_dot(f, f);
    const F g = torv::ee::sqrt(ff);
    V3 axis;
    F angle;
    // g is the cross product's length; when it is tiny, dividing by it would give an axis made
    // mostly of rounding.
    if (gt(g, F{0x3A83126Eu})) {
        const F r = div(kOne, g);
        axis = scaled(f, r);
        const F cg = clamp1(g);
        angle = p_asin(cg);
    } else {
        const F ab = p_dot(a, b);
        // Nearly parallel vectors: pointing the same way, a returns unchanged. Otherwise it is a
        // half turn about the fallback, which may be null, or about (-a.y, a.x, 0). From (1, 0, 0)
        // to (-1, 0, 0) with fraction 0.25 that turns 45 degrees about y, giving z = -0.707.
        if (gt(ab, F{})) return a;
        if (fallback) axis = *fallback;
        else axis = {neg(a.y), a.x, F{}};
        angle = kHalfTurn;
    }
    const F part = mul(angle, fraction);
    const Quat turn = p_axis_angle(axis, part);
    return p_rotate(turn, a);
}

} // namespace kelv::test::posture_plain
