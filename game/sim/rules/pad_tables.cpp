#include "game/sim/rules/pad_tables.h"

namespace kelv::sim::rules {

PadTables pad_tables(const Program&, std::uint8_t) { return PadTables{}; }

} // namespace kelv::sim::rules
