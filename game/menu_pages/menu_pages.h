#pragma once

#include "game/app/screen.h"

#include <string>

namespace kelv {

class App;

// The developer page viewer.
ScreenPtr make_menu_viewer(App& app);
// The game's menus; an empty start runs the game from power on.
ScreenPtr make_game_screen(App& app, const std::string& start);
// The game for online play: boots like the game, then asks the menus for a LAN battle.
ScreenPtr make_online_game_screen(App& app);

} // namespace kelv
