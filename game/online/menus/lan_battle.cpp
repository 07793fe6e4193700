/*
 * The body is empty, so a call leaves the Runtime untouched.
 */
#include "game/online/menus/lan_battle.h"

namespace kelv::menu {

void ask_for_lan_battle(Runtime&) {}

} // namespace kelv::menu
