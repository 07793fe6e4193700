#pragma once

// The posture's vectors and angles on console floats: every +, -, x and / is one torv::ee
// operation in the grouping written beside it, products with the first operand first (the
// console multiplier is not symmetric). Comparisons go by value (a zero exponent field is
// zero). asin, atan2 and wrap are the posture's own, not torv::ee::atan2 (call atan2 qualified:
// an F argument also finds torv::ee::atan2).
//
// Pure; any thread. Nothing allocates or fails: every input bit pattern gives a console value.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"

namespace kelv::race::posture {

using torv::ee::F;

struct V3 {
    F x{};
    F y{};
    F z{};
};

using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
inline constexpr F kQuarterTurn = 0x3FC90FDAu;
using torv::ee::constants::kPi;
inline constexpr F kHalfTurn = kPi;
using torv::ee::constants::kTwoPi;
inline constexpr F kFullTurn = kTwoPi;

// Exact doubling: the exponent field plus one; a zero stays a zero of its sign, field 255 gives
// the largest value of its sign.
constexpr F twice(F p) {
    const std::uint32_t e = torv::ee::exponent_field(p);
    if (e == 0) return p.bits & torv::ee::kSignBit;
    if (e == 255) return (p.bits & torv::ee::kSignBit) | torv::ee::kMaxMagnitude;
    return p.bits + (1u << 23);
}
// p + (q x r), or the product alone when it overflows.
F mul_add(F p, F q, F r);
// p - (q x r), or -(q x r) when the product overflows.
F mul_sub(F p, F q, F r);
// g held to [-1, 1]: minus one when below it, then one when above it.
F clamp_unit(F g);

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, F s) { return {a.x * s, a.y * s, a.z * s}; }
inline F dot(V3 a, V3 b) { return ((a.x * b.x) + (a.y * b.y)) + (a.z * b.z); }
// x = (a.y b.z) minus (b.y a.z) with the multiply-subtract; y and z cyclically.
V3 cross(V3 a, V3 b);
// v times rsqrt(1, v.v); a zero vector stays zero with its signs.
V3 normalized(V3 v);
// a less its component along the unit vector b.
V3 without(V3 a, V3 b);

// fdlibm's single arc sine in console arithmetic with one host square root (round to
// nearest); |x| above 1 gives 0x7FFFFFFF.
F asin(F x);
// The angle of (x, y), -half turn to half turn; (0, 0) gives +0.
F atan2(F y, F x);
// a moved by whole turns into [b, b + full turn).
F wrap(F a, F b);

// quarter turn - asin(clamp(a.b)).
F angle_between(V3 a, V3 b);
// angle_between, negated when b.(n x a) is below zero.
F signed_angle(V3 a, V3 b, V3 n);
// The signed angle from a to b in the plane across the unit axis; +0 when either lies along it.
F signed_angle_about(V3 a, V3 b, V3 axis);
// The angle between sides a and b of a triangle whose third side is c; +0 when a + b < c or
// a b is zero. Not clamped: an impossible triangle gives 0xFFFFFFFF.
F triangle_angle(F a, F b, F c);

} // namespace kelv::race::posture
