/*
 * Builds the menu viewer and game screens as placeholders; the game's text names its start, or
 * power on when empty.
 */
#include "game/menu_pages/menu_pages.h"

#include "game/screens/placeholder_screen.h"

namespace kelv {

ScreenPtr make_menu_viewer(App&) { return make_placeholder_screen("Menu viewer", "The developer page viewer."); }

ScreenPtr make_game_screen(App&, const std::string& start) {
    return make_placeholder_screen("Game", start.empty() ? "The game from power on." : "The game at " + start + ".");
}

} // namespace kelv
