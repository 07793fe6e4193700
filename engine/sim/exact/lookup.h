#pragma once

// The clamped piecewise-linear table lookups of the console car model, in console floats.
// Pure; any thread.

#include "engine/base/ee_float.h"

#include <cstdint>

namespace torv::sim::exact {

// ys[0] at or below xs[0], ys[count - 1] at or above xs[count - 1]; between, the segment
// from the first index i >= 1 with x < xs[i], interpolated as the console does:
// ys[i-1] + ((x - xs[i-1]) * (ys[i] - ys[i-1])) / (xs[i] - xs[i-1]). Reads count values of
// each array; a count below 1 reads nothing and gives +0.
torv::ee::F lookup(std::int16_t count, const torv::ee::F* xs, const torv::ee::F* ys, torv::ee::F x);

// The same clamps; the segment found by halving [0, n - 1] while more than three points
// remain (x below the middle point keeps the lower half, x equal to it returns its y as
// stored), then by a scan within what is left. The interpolation takes the product the
// other way round from `lookup`: ys[i-1] + ((ys[i] - ys[i-1]) * (x - xs[i-1])) / (xs[i] -
// xs[i-1]), so the two differ in the last bit now and then. Reads only the first n values;
// a count below 1 reads nothing and gives +0. A table that is not ascending takes the
// console division (a zero divisor gives the signed largest value).
torv::ee::F lookup_bisect(std::int16_t n, const torv::ee::F* xs, const torv::ee::F* ys, torv::ee::F x);

// lookup_bisect over tables read through xs(i) and ys(i) (callables or anything that
// answers i with a console float), for tables that are not plain arrays.
template <class Xs, class Ys>
torv::ee::F lookup_bisect_by(std::int16_t count, const Xs& xs, const Ys& ys, torv::ee::F x) {
    using torv::ee::compare;
    if (count < 1) return torv::ee::F{};
    const auto n = static_cast<std::uint32_t>(count);
    if (compare(x, xs(0)) <= 0) return ys(0);
    std::uint32_t hi = n - 1;
    if (compare(x, xs(hi)) >= 0) return ys(hi);
    std::uint32_t lo = 0;
    while (hi - lo > 3) {
        const std::uint32_t mid = (lo + hi) / 2;
        const int c = compare(x, xs(mid));
        if (c < 0) {
            hi = mid;
        } else {
            if (c == 0) return ys(mid);
            lo = mid;
        }
    }
    std::uint32_t i = lo;
    while (i < hi && compare(x, xs(i)) >= 0) ++i;
    const torv::ee::F y0 = ys(i - 1), x0 = xs(i - 1);
    const torv::ee::F p = torv::ee::mul(torv::ee::sub(ys(i), y0), torv::ee::sub(x, x0));
    return torv::ee::add(y0, torv::ee::div(p, torv::ee::sub(xs(i), x0)));
}

} // namespace torv::sim::exact
