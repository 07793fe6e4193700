#pragma once

// The screens the shell makes by name: the first screens of a run, the hub and game after a
// disc arrives, the settings' mods page for a dropped archive. The table is filled where the
// screen libraries are linked (game/shell), so the application library depends on none of
// them.

#include "game/app/screen.h"

#include <functional>
#include <map>
#include <string>

namespace kelv {

// What a screen is made with; each factory reads what it needs.
struct ScreenArgs {
    std::string path; // the browser's file, the save editor's save, the mods page's archive
    std::string out;  // the sweep's output folder
    int page = 0;     // the settings page
    bool flag = false; // the hub: its developer page; the race: let a failure through
};

using ScreenFactory = std::function<ScreenPtr(App&, const ScreenArgs&)>;
using ScreenTable = std::map<std::string, ScreenFactory, std::less<>>;

} // namespace kelv
