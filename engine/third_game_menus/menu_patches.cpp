/*
 * Hands out the one shared patch table, built on first call.
 */
#include "engine/third_game_menus/menu_patches.h"

namespace torv::menu::flow {

MenuPatches& menu_patches() {
    static MenuPatches table;
    return table;
}

} // namespace torv::menu::flow
