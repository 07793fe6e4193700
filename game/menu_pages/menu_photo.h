#pragma once

// The menus' side of a photo shoot: what the photo-shoot screen asks of the Runtime that
// asked for it, drawn with a page drawer, photo faces and cursor of its own. Main thread.

#include "game/menu_pages/page_drawer.h"
#include "game/race/photo_screen/photo_menus.h"

#include <memory>

namespace kelv {

class App;

namespace menu {
class Runtime;
}

// Over `runtime`, which the caller keeps alive while the shoot runs; pages drawn with the
// App's renderer.
std::shared_ptr<PhotoMenus> photo_menus_of(App& app, menu::Runtime& runtime);
// The same with the drawer's services and the photo faces' renderer given (tests).
std::shared_ptr<PhotoMenus> photo_menus_of(menu::Runtime& runtime, PageDrawer::Services services,
                                           SDL_Renderer* photos);

} // namespace kelv
