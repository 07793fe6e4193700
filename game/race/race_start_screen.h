#pragma once

#include "game/app/screen.h"
#include "game/race/race_start.h"

namespace kelv {

class App;

// The race that a screen asks for. Until races run here it hands the menus back at once:
// the asking menus are told to write the result (their race sequence is dropped) and to
// finish their project, and the screen pops.
ScreenPtr make_race_screen(App& app, const RaceStart& start);

} // namespace kelv
