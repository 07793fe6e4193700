#pragma once

// The Forelap edition's conversion tables and gear calculation. Not filled yet: the tables
// are empty and the calculation reports that it gave no ratios.

#include "game/sim/spec.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::forelap {

struct ConvertData {};

ConvertData convert_data(const Program& program);

// Fills out[0] and out[1 .. gear count] from the 994-byte core spec; false while the
// edition's ratio tables are not read.
bool gear_ratios(const std::array<std::uint8_t, 994>& core, const ConvertData& data, int top_speed,
                 std::int16_t* out);

} // namespace kelv::sim::forelap
