#pragma once

// Shortcuts of the proximity survey that give the console arithmetic's results: the order of
// console floats as integers, so that a value compared many times is read once; products by 4
// and by 0.5, which are exact and so only move the exponent field; and the distance tests of a
// pair decided without the console root where no rounding can change them.

#include "engine/base/ee_float.h"

#include <cstdint>

namespace kelv::sim::forelap::near {

using torv::ee::F;

// The console float order as an integer: every zero is 0, otherwise the signed magnitude.
// order(-v) is -order(v).
constexpr std::int32_t order(F v) {
    const std::uint32_t mag = v.bits & torv::ee::kMaxMagnitude;
    const auto kept = static_cast<std::int32_t>(mag >= 0x800000u ? mag : 0u);
    const std::int32_t negative = static_cast<std::int32_t>(v.bits) >> 31;
    return (kept ^ negative) - negative;
}

// torv::ee::mul(x, 2^power) for power -1 (0.5) or 2 (4.0): the exact product, a zero of x's
// sign below field 1, the signed largest magnitude beyond field 255.
template <int power>
constexpr F scaled(F x) {
    static_assert(power == -1 || power == 2);
    const std::uint32_t sign = x.bits & torv::ee::kSignBit;
    const auto field = static_cast<int>(torv::ee::exponent_field(x));
    if (field == 0 || field + power <= 0) return sign;
    if (field + power > 255) return sign | torv::ee::kMaxMagnitude;
    return sign | static_cast<std::uint32_t>(field + power) << 23 | (x.bits & 0x7FFFFFu);
}

// Whether |d| of a component puts the distance past 100.0: from 128 on, its square is at
// least 16384 whatever the other components add, and the root of that lies above 127.
constexpr bool beyond_reach(F d) { return (d.bits & torv::ee::kMaxMagnitude) >= 0x43000000u; }

// The survey's tests of a pair's distance.
struct Within {
    bool far;      // not beyond 100.0
    bool code;     // not beyond 50.0
    bool marks;    // not beyond 20.0
    bool contact;  // below 20.0
};

// The distance tests from the exact sum of squares of components below 128 (in double, where
// it is exact but for the last of 53 bits), when that sum lies more than 1/256 off 20², 50² and
// 100²: the console's root of ((dx x dx + dy x dy) + dz x dz) lies within a few units of its
// last bit (of 24) of the exact root, so it tests the same. False, nothing written, otherwise.
inline bool clear_of_bounds(F dx, F dy, F dz, Within& w) {
    const double x = torv::ee::to_double(dx), y = torv::ee::to_double(dy), z = torv::ee::to_double(dz);
    const double sum = x * x + y * y + z * z;
    constexpr double kMargin = 1.0 / 256;
    auto off = [sum](double bound) { return sum < bound * (1 - kMargin) || sum > bound * (1 + kMargin); };
    if (!off(400.0) || !off(2500.0) || !off(10000.0)) return false;
    w = {sum < 10000.0, sum < 2500.0, sum < 400.0, sum < 400.0};
    return true;
}

} // namespace kelv::sim::forelap::near
