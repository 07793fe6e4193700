#pragma once

// The clamped piecewise-linear table lookup of the console car model, in console floats.
// Pure; any thread.

#include "engine/base/ee_float.h"

#include <cstdint>

namespace torv::sim::exact {

// ys[0] at or below xs[0], ys[count - 1] at or above xs[count - 1]; between, the segment
// from the first index i >= 1 with x < xs[i], interpolated as the console does:
// ys[i-1] + ((x - xs[i-1]) * (ys[i] - ys[i-1])) / (xs[i] - xs[i-1]). Reads count values of
// each array; a count below 1 reads nothing and gives +0.
torv::ee::F lookup(std::int16_t count, const torv::ee::F* xs, const torv::ee::F* ys, torv::ee::F x);

// The same clamps and interpolation, the segment found by halving [0, n - 1] while more than
// three points remain (x below the middle point keeps the lower half), then by the scan above
// within what is left. Over ascending xs it gives what `lookup` gives. Reads only the first n
// values; a count below 1 reads nothing and gives +0.
torv::ee::F lookup_bisect(std::int16_t n, const torv::ee::F* xs, const torv::ee::F* ys, torv::ee::F x);

} // namespace torv::sim::exact
