#pragma once

// The earlier game's tyre record of a wheel on a surface, from the car parameters. Pure; any
// thread.

#include "engine/sim/exact/car.h"

#include <cstdint>

namespace torv::sim::exact {

// p.tire[n mod 6], n = p.tire_index[16 × end + surface mod 16], end = the lowest bit of
// wheel ÷ 2 (so any wheel number names an end).
const TireRecord& tire_record(const Params& p, int wheel, std::uint8_t surface);

} // namespace torv::sim::exact
