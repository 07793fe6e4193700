#pragma once

#include "game/app/screen.h"
#include "game/race/flow/race_start.h"

namespace kelv {

class App;

// The race of a scripted run: the split-screen race when one item of KELV_RACE is exactly
// "players=2", else a race screen set up from KELV_RACE, whose menus (when its sequence has a
// quick menu) `own_menus` makes. Throws torv::FormatError "This disc's cars and courses are
// not read yet." when the database gives no car or no course with a course file.
ScreenPtr make_race_screen(App& app, OwnMenusFactory own_menus);

} // namespace kelv
