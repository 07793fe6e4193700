#include "game/menu/program_tables.h"

namespace kelv::menu {

// The tables are located by the menus' own program readers; until they read them, the
// database keeps its empty name maps.
ProgramTables ProgramTables::find(std::span<const std::uint8_t>, std::uint32_t) { return {}; }

} // namespace kelv::menu
