#include "game/menu_cars/refresh_mod_cars.h"

namespace kelv::menu {

std::vector<std::string> refresh_mod_cars(Runtime&) { return {}; }

} // namespace kelv::menu
