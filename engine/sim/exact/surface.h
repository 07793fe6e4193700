#pragma once

// The surface class of a ground answer, as the third game's car code reads it.

#include "engine/sim/exact/car.h"

#include <cstdint>

namespace torv::sim::exact {

// The answer's surface code; with bit 1 of its surface flags set, codes 0, 1, 7 and 9 read as
// 12, 13, 12 and 14.
std::uint8_t surface_index(const Ground& g);

} // namespace torv::sim::exact
