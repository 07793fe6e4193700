#include "game/menu_actors/switch_colors.h"

namespace kelv::menu {

// The table is not read from the program yet.
std::optional<SwitchColors> forelap_switch_colors(const RuntimeConfig&) { return std::nullopt; }

} // namespace kelv::menu
