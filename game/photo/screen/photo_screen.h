#pragma once

// The photo-shoot screen at a course's photo location. It needs the application, so it
// builds apart from the GPU-free photo library beside it.

#include "game/app/screen.h"
#include "game/session/race_request.h"

namespace kelv {

class App;

namespace menu {
class Runtime;
}

// Until photo shoots run here the screen says so and, when left, hands the menus back
// finished as after a shoot (the Runtime's sequence cleared).
ScreenPtr make_photo_screen(App& app, menu::Runtime* runtime, const menu::RaceRequest& request);

} // namespace kelv
