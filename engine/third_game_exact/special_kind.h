#pragma once

// The special kind of a third-game car, from the program's table of special cars' labels
// (table 20): labels of at most 32 bytes, each ending at its first zero byte or at the
// table's byte 127, at fixed offsets that each name a kind. The releases 3 and 4 under rule
// 28 ("the spec builder") list (32, 1) and (48, 2); every other release (0, 7), (16, 7),
// (32, 1), (48, 2), (64, 8), (88, 9) and (104, 10). A label whose id hash equals the car's
// gives its kind, the last such offset winning; 0 for an ordinary car and for a program
// without the table. A table too short for a label read throws ProgramData's
// std::out_of_range ("...: past its end").
//
// Threads: a pure function of the program data; any thread.

#include "engine/sim/exact/program_data.h"

#include <cstdint>

namespace torv::sim::exact {

std::uint8_t special_kind(const ProgramData& data, std::uint64_t label_hash);

} // namespace torv::sim::exact
