#include "game/menu_game/game_classes.h"

#include "game/menu_actors/object.h"

namespace kelv::menu {

void install_car_data_natives(GameNatives&, script::Module&) {}
void install_course_data_natives(GameNatives&, script::Module&) {}
void install_database_natives(GameNatives&, script::Module&) {}

} // namespace kelv::menu
