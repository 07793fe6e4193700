#pragma once

// Menu pages inside screens other than the menu viewer (the race screen's pause, results and
// replay pages): a MenuPainter draws every open page of a Runtime with a page drawer, car,
// model and photo faces and a menu cursor of its own, records the drawn boxes and hands the
// frame's pointer actions back to the Runtime it drew last. The owning screen calls `draw`
// once a frame, then `pointer`.
//
// While the process has no text measure, the painter installs its drawer's; it empties the
// measure when destroyed only while the measure is still its own, so a screen that installed
// another one in between keeps it.
//
// Threads: the main thread only.

#include "game/menu/layout.h"
#include "game/menu_pages/menu_cars.h"
#include "game/menu_pages/menu_models.h"
#include "game/menu_pages/page_drawer.h"

#include <SDL3/SDL.h>

#include <functional>
#include <memory>

namespace kelv {

class App;

namespace menu {
class LiveWidget;
class Runtime;
} // namespace menu

class MenuPainter {
public:
    // Draws a "RaceCourseMapFace": the widget, its rectangle in window pixels, window pixels per
    // page unit and the face's opacity.
    using CourseMapDrawer =
        std::function<void(const menu::LiveWidget&, const SDL_FRect& pixels, float scale, float opacity)>;

    // What a painter takes of its owner; tests hand these in directly.
    struct Services {
        PageDrawer::Services drawer;
        MenuCars::Services cars;
        MenuModels::Services models;
        SDL_Renderer* photos = nullptr;
    };

    virtual ~MenuPainter() = default;
    // One frame: the pages at window pixel = (offset_x, 0) + scale × page unit, then the cursor.
    virtual void draw(menu::Runtime& runtime, float offset_x, float scale) = 0;
    // The frame's pointer actions over the boxes of the last pass; nothing unless `runtime` is
    // the one drawn last.
    virtual void pointer(App& app, menu::Runtime& runtime) = 0;

    // Empty: course map faces draw nothing.
    CourseMapDrawer course_map_drawer;
};

std::unique_ptr<MenuPainter> make_menu_painter(App& app);
std::unique_ptr<MenuPainter> make_menu_painter(MenuPainter::Services services);

} // namespace kelv
