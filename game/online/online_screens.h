#pragma once

#include "game/app/screen.h"

namespace kelv {

class App;

// The scripted online test screen.
ScreenPtr make_online_script_screen(App& app);

} // namespace kelv
