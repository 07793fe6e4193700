#pragma once

#include "game/app/screen.h"
#include "game/menu_pages/race_start.h"

namespace kelv {

class App;

// The race that a screen asks for. Until races run here it hands the menus back at once:
// the asking Runtime's sequence is cleared and the Runtime finished, and the screen pops.
ScreenPtr make_race_screen(App& app, const RaceStart& start);

} // namespace kelv
