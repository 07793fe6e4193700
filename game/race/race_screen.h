#pragma once

#include "game/app/screen.h"

namespace kelv {

class App;

// The race screen of a scripted race set up from KELV_RACE.
ScreenPtr make_race_screen(App& app);

} // namespace kelv
