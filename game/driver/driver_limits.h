#pragma once

// The driver state's two small value rules, shared by its frame step and its hand steps.

#include "game/driver/posture_vectors.h"

namespace kelv::race::posture {

// Below lo it becomes lo, then above hi it becomes hi (by value: a zero exponent is zero).
inline F limited(F v, F lo, F hi) {
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

// The value without its sign.
inline F magnitude(F v) { return v.bits & torv::ee::kMaxMagnitude; }

} // namespace kelv::race::posture
