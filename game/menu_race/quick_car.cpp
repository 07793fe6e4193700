#include "game/menu_race/quick_car.h"

namespace kelv::menu {

void fill_player_car(Runtime&, QuickWork&, const std::string&) {}

} // namespace kelv::menu
