/*
 * Builds a fresh, empty object per call; the Runtime goes unused.
 */
#include "game/online/menus/network_object.h"

#include "game/menu/object.h"

namespace kelv::menu {

script::Value make_network(Runtime&) { return std::make_shared<Object>("MNetwork")->as_value(); }

} // namespace kelv::menu
