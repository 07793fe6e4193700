/*
 * Clamps to the table's ends, then interpolates inside one segment; the bisecting variant only
 * wraps its arrays in callables for the shared template.
 */
#include "engine/sim/exact/lookup.h"

namespace torv::sim::exact {

using torv::ee::F;

namespace {

// ys[i-1] + ((x - xs[i-1]) * (ys[i] - ys[i-1])) / (xs[i] - xs[i-1]), for 1 <= i.
F segment(const F* xs, const F* ys, std::uint32_t i, F x) {
    const F a = torv::ee::sub(x, xs[i - 1]);
    const F b = torv::ee::sub(ys[i], ys[i - 1]);
    const F c = torv::ee::mul(a, b);
    const F d = torv::ee::sub(xs[i], xs[i - 1]);
    return torv::ee::add(ys[i - 1], torv::ee::div(c, d));
}

} // namespace

F lookup(std::int16_t count, const F* xs, const F* ys, F x) {
    if (count < 1) return F{};
    const auto n = static_cast<std::uint32_t>(count);
    if (torv::ee::compare(x, xs[0]) <= 0) return ys[0];
    if (torv::ee::compare(x, xs[n - 1]) >= 0) return ys[n - 1];
    // The scan skips the last point, so i keeps n - 1 when nothing matches. With xs 0, 10, 20, 30,
    // x = 15 stops at i = 2 and x = 25 keeps i = 3. A single point never gets here, since the
    // clamps cover it.
    std::uint32_t i = n - 1;
    for (std::uint32_t j = 1; j + 1 < n; ++j) {
        if (torv::ee::compare(x, xs[j]) < 0) {
            i = j;
            break;
        }
    }
    return segment(xs, ys, i, x);
}

F lookup_bisect(std::int16_t n, const F* xs, const F* ys, F x) {
    return lookup_bisect_by(n, [xs](std::uint32_t i) { return xs[i]; }, [ys](std::uint32_t i) { return ys[i]; }, x);
}

} // namespace torv::sim::exact
