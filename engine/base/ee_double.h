#pragma once

// The game's own software double precision: IEEE binary64 patterns added, subtracted and
// multiplied by the console program's routines, in three variants, and the conversions
// between them and console floats. Pure functions; any thread.

#include "engine/base/ee_float.h"

#include <cstdint>

namespace torv::ee {

// A binary64 pattern.
struct D {
    std::uint64_t bits = 0;

    constexpr D() = default;
    constexpr explicit D(std::uint64_t pattern) : bits(pattern) {}
};

// ieee: NaN, infinities and denormals, rounding half to even. finite_nearest: exponent field
// 2047 is an ordinary exponent and there are no denormals, rounding half to even.
// finite_chop: as finite_nearest, rounding toward zero.
enum class Fp : std::uint8_t { ieee = 0, finite_nearest = 1, finite_chop = 2 };

D add(D a, D b, Fp fp);
D sub(D a, D b, Fp fp);
D mul(D a, D b, Fp fp);

// The IEEE single reading of the pattern widened exactly: field 0 gives the signed zero,
// field 255 an infinity or a quiet NaN.
D widen(F a);
// Back to a console float by the variant's rules.
F narrow(D a, Fp fp = Fp::ieee);

inline D operator+(D a, D b) { return add(a, b, Fp::ieee); }
inline D operator-(D a, D b) { return sub(a, b, Fp::ieee); }
inline D operator*(D a, D b) { return mul(a, b, Fp::ieee); }

} // namespace torv::ee
