#pragma once

// The index rule of every physics step here: an index read from car state never leaves its
// array, because car state may come from snapshots and race record files. Where a rule says
// what an out-of-table value means, that holds (a surface outside the classed ones is class
// 0); a tyre record number is taken modulo 6 (tire_record); a count above its array's
// capacity reads the capacity; a gear of 8 or more reads its ratio as +0; any other index past
// its array's end reads the last entry, a negative one the first. Values the console makes are
// all in range and take the plain path. Pure; any thread.

#include "engine/sim/exact/car.h"

#include <cstddef>

namespace torv::sim::exact {

// i held to 0 .. n - 1 (n > 0).
constexpr std::size_t held_index(long long i, std::size_t n) {
    return i < 0 ? 0 : static_cast<std::size_t>(i) >= n ? n - 1 : static_cast<std::size_t>(i);
}

// A count held to 0 .. capacity.
constexpr std::size_t held_count(long long count, std::size_t capacity) {
    return count < 0 ? 0 : static_cast<std::size_t>(count) > capacity ? capacity : static_cast<std::size_t>(count);
}

// p.d.ratio[gear]; +0 for a gear of 8 or more.
constexpr F gear_ratio(const Driveline& d, unsigned gear) { return gear < d.ratio.size() ? d.ratio[gear] : F{}; }

} // namespace torv::sim::exact
