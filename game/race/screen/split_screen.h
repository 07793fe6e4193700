#pragma once

#include "game/app/screen.h"
#include "game/race/flow/race_start.h"

namespace kelv {

class App;

// The two-player split-screen race; `start` null for a scripted run.
ScreenPtr make_split_screen(App& app, const RaceStart* start);

} // namespace kelv
