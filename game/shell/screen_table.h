#pragma once

#include "game/app/screen_table.h"

namespace kelv::shell {

// Every screen of the program by its name: "hub", "setup", "browser", "controls",
// "database", "settings", "sweep", "quickrace", "saveeditor", "menus", "game", "race",
// "online".
ScreenTable screen_table();

} // namespace kelv::shell
