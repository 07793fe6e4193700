#pragma once

// The special kind of a third-game car id, from the program's table of special cars' labels
// (table 20): 0 when the program data holds no such table. Until the table's labels are
// walked here, a present table answers through a hook that tests set (0 without one).
//
// Threads: special_kind may run on any thread; set the hook before any call, not during one.

#include "engine/sim/exact/program_data.h"

#include <cstdint>

namespace torv::sim::exact {

using SpecialKindHook = std::uint8_t (*)(const ProgramData& data, std::uint64_t car);

std::uint8_t special_kind(const ProgramData& data, std::uint64_t car);

// Sets the hook a present table answers through; null removes it.
void set_special_kind_hook(SpecialKindHook hook);

} // namespace torv::sim::exact
