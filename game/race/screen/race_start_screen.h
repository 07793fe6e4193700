#pragma once

#include "game/app/screen.h"
#include "game/race/flow/race_start.h"

namespace kelv {

class App;

// The race that a screen asks for: the split-screen race for the sequence "split_battle",
// else a race screen. Throws torv::FormatError "This disc's cars and courses are not read
// yet." when the database gives no car or no course with a course file.
ScreenPtr make_race_screen(App& app, const RaceStart& start);

} // namespace kelv
