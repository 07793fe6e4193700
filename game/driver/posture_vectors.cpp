/*
 * Does vector and angle arithmetic on emulated console floats, without shared state. angle_between
 * clamps a dot product and takes its arc sine from a quarter turn; the signed forms give that
 * angle a sign from a cross product, and triangle_angle reaches asin by the cosine rule. The order
 * and grouping of the operations decide the result's last bits, so an algebraically equal rewrite
 * can change them.
 */
#include "game/driver/posture_vectors.h"

#include "engine/base/ee_math.h"

#include <cmath>

namespace kelv::race::posture {

namespace ee = torv::ee;

namespace {

// fdlibm's asin coefficients as the console holds them (several differ in the last bit).
constexpr F kPS0 = 0x3E2AAAAAu, kPS1 = 0xBEA6B08Fu, kPS2 = 0x3E4E0AA8u, kPS3 = 0xBD241146u, kPS4 = 0x3A4F7F04u,
            kPS5 = 0x3811EF08u;
constexpr F kQS1 = 0xC019D138u, kQS2 = 0x4001572Cu, kQS3 = 0xBF303360u, kQS4 = 0x3D9DC62Du;
constexpr F kPio2Hi = 0x3FC90FDAu, kPio2Lo = 0x33A22168u, kPio4Hi = 0x3F490FDAu;

F asin_p(F t) { return t * (kPS0 + (t * (kPS1 + (t * (kPS2 + (t * (kPS3 + (t * (kPS4 + (t * kPS5)))))))))); }
F asin_q(F t) { return (t * (kQS1 + (t * (kQS2 + (t * (kQS3 + (t * kQS4))))))) + kOne; }

// A negative zero is not below zero by value, so it comes back with its sign bit still set.
F magnitude_if_negative(F v) { return v < F{} ? F{v.bits & ee::kMaxMagnitude} : v; }

} // namespace

F mul_add(F p, F q, F r) {
    ee::Flags flags;
    const F product = ee::mul(q, r, &flags);
    // The flag covers the multiplication alone; a sum that overflows afterwards still goes through
    // the ordinary add.
    return flags.overflow ? product : p + product;
}

F mul_sub(F p, F q, F r) {
    ee::Flags flags;
    const F product = ee::mul(q, r, &flags);
    return flags.overflow ? -product : p - product;
}

F clamp_unit(F g) {
    if (g < kMinusOne) g = kMinusOne;
    if (kOne < g) g = kOne;
    return g;
}

V3 cross(V3 a, V3 b) {
    return {mul_sub(a.y * b.z, b.y, a.z), mul_sub(a.z * b.x, b.z, a.x), mul_sub(a.x * b.y, b.x, a.y)};
}

V3 normalized(V3 v) { return v * ee::rsqrt(kOne, dot(v, v)); }

V3 without(V3 a, V3 b) { return a - b * dot(a, b); }

F asin(F x) {
    const std::uint32_t ix = x.bits & ee::kMaxMagnitude;
    if (ix == 0x3F800000u) return (x * kPio2Hi) + (x * kPio2Lo);
    if (ix > 0x3F800000u) return ee::div(x - x, x - x);
    if (ix < 0x32000000u) return x;
    if (ix < 0x3F000000u) {
        const F t = x * x;
        const F w = ee::div(asin_p(t), asin_q(t));
        return x + (x * w);
    }
    // From one half up, asin(|x|) = pi/2 - 2 asin(sqrt(t)) with t = (1 - |x|) / 2, which keeps the
    // polynomials' argument at or below 1/4. For x = 0.5, t = 0.25 and s = 0.5, giving pi/2 - 2
    // (pi/6) = pi/6.
    const F t = (kOne - F{ix}) * kHalf;
    const F p = asin_p(t);
    const F q = asin_q(t);
    const F s = ee::from_host(std::sqrt(ee::to_host(t)));
    F v;
    if (ix >= 0x3F79999Au) {
        const F r = ee::div(p, q);
        v = kPio2Hi - (twice(s + (s * r)) - kPio2Lo);
    } else {
        // With the low 12 bits cleared, the square of f fits a 24-bit mantissa; c then estimates
        // what the true root has beyond f.
        const F f = s.bits & 0xFFFFF000u;
        const F c = ee::div(t - (f * f), s + f);
        const F r = ee::div(p, q);
        const F u = twice(c) - kPio2Lo;
        const F g = u + (twice(s) * r);
        const F h = kPio4Hi - twice(f);
        v = kPio4Hi - (g - h);
    }
    return static_cast<std::int32_t>(x.bits) > 0 ? v : -v;
}

F atan2(F y, F x) {
    if (y == F{} && x == F{}) return 0u;
    const F ay = magnitude_if_negative(y), ax = magnitude_if_negative(x);
    // Dividing the smaller magnitude by the larger keeps the quotient within 1 and the divisor off
    // zero. For y = 1, x = -1 this gives pi/4, and the next line turns it into 3 pi/4.
    F w = ay < ax ? ee::atan(ee::div(ay, ax)) : kQuarterTurn - ee::atan(ee::div(ax, ay));
    if (x < F{}) w = kHalfTurn - w;
    return y < F{} ? -w : w;
}

F wrap(F a, F b) {
    const F d = a - b;
    const F q = ee::div(d, kFullTurn);
    std::int32_t n = ee::to_int(q);
    // The floor of q; below the saturated end the console's integer step wraps.
    if (q <= F{} && !(q - ee::from_int(n) == F{})) n = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) - 1u);
    return (d - (ee::from_int(n) * kFullTurn)) + b;
}

// Rounding can carry the dot product of two unit vectors just past 1, where asin has no angle to
// give; hence the clamp.
F angle_between(V3 a, V3 b) { return kQuarterTurn - asin(clamp_unit(dot(a, b))); }

F signed_angle(V3 a, V3 b, V3 n) {
    const F g = angle_between(a, b);
    // With n along z and a along x, n x a points along y, so b = +y gives plus a quarter turn and
    // b = -y minus one.
    return dot(b, cross(n, a)) < F{} ? -g : g;
}

F signed_angle_about(V3 a, V3 b, V3 axis) {
    const V3 ap = a - axis * dot(a, axis);
    const V3 bp = b - axis * dot(b, axis);
    const F la = dot(ap, ap), lb = dot(bp, bp);
    if (la == F{} || lb == F{}) return 0u;
    const V3 na = ap * ee::rsqrt(kOne, la);
    const V3 nb = bp * ee::rsqrt(kOne, lb);
    const F e = angle_between(na, nb);
    return dot(nb, cross(axis, na)) < F{} ? -e : e;
}

F triangle_angle(F a, F b, F c) {
    if ((a + b) < c) return 0u;
    if ((a * b) == F{}) return 0u;
    // The cosine rule: sides 3, 4 and 5 give (9 + 16 - 25) / 24 = 0, and so a quarter turn.
    return kQuarterTurn - asin(ee::div(((a * a) + (b * b)) - (c * c), twice(a) * b));
}

} // namespace kelv::race::posture
