#include "game/menu_game/game_classes.h"

#include "game/menu/object.h"

namespace kelv::menu {

} // namespace kelv::menu
