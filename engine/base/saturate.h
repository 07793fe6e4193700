#pragma once

// The one conversion from host floating point to integers. A plain static_cast is undefined
// behaviour for NaN and for values outside the target's range; these never are: NaN gives 0
// and values beyond the range give the nearest limit. Console floats convert through
// torv::ee::to_int instead. Beside them, the hold of host floats in 0 to 1.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>

namespace torv {

// The value truncated toward zero, saturated to T's range; NaN gives 0.
template <std::integral T, std::floating_point V>
inline T saturate_cast(V value) {
    using Limits = std::numeric_limits<T>;
    if (std::isnan(value)) return T{0};
    // Both bounds are exact in every floating type: the lowest value is 0 or a negative power
    // of two, and the first value past the highest is a power of two.
    constexpr V low = static_cast<V>(Limits::lowest());
    constexpr V high_end = static_cast<V>(Limits::max() / 2 + 1) * V{2};
    if (value <= low) return Limits::lowest();
    if (value >= high_end) return Limits::max();
    return static_cast<T>(value);
}

// The value rounded to the nearest integer (halves away from zero), saturated to T's range;
// NaN gives 0.
template <std::integral T, std::floating_point V>
inline T saturate_round(V value) {
    return saturate_cast<T>(std::round(value));
}

// The value held in 0 to 1; NaN stays NaN, as std::clamp leaves it.
inline float clamp01(float value) { return std::clamp(value, 0.0f, 1.0f); }
inline double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

} // namespace torv
