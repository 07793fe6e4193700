#pragma once

// The Forelap step's lookups over the car record's curves, reading at most the points a
// curve holds whatever its count says (a count below 1 gives +0). Pure; any thread.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/lookup.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kelv::sim::forelap {

template <int N>
torv::ee::F curve(const torv::sim::exact::Table<N>& t, torv::ee::F x) {
    const auto n = static_cast<std::int16_t>(std::min<int>(t.n, N));
    return torv::sim::exact::lookup(n, t.x.data(), t.y.data(), x);
}

template <int N>
torv::ee::F torque_curve(const torv::sim::exact::Table<N>& t, torv::ee::F x) {
    const auto n = static_cast<std::int16_t>(std::min<int>(t.n, N));
    return torv::sim::exact::lookup_bisect(n, t.x.data(), t.y.data(), x);
}

} // namespace kelv::sim::forelap
