#pragma once

// The pointing cursor beside the focused widget: it eases towards a point of the widget's
// screen rectangle chosen by "cursor_align" and is drawn from the cursor project's "Cursor"
// widget, rotated about its top centre. Also the frame's pointer actions for the pages.
// Main thread only.

#include "game/menu/layout.h"
#include "game/menu_actors/pointer_input.h"
#include "game/menu_widgets/drawn_box.h"

#include <vector>

namespace kelv {

class App;
class PageDrawer;

namespace menu {
class Runtime;
}

struct CursorTarget {
    float x = 320;
    float y = 240;
    float angle = 0;
};

// The target for a widget rectangle (page units) and alignment 0..8 (others as 3), on the
// rectangle shrunk by 2 units a side, clamped to the 640 × 480 screen.
CursorTarget cursor_target(const menu::Rect& rect, int align);

struct MenuCursor {
    float x = 0;
    float y = 0;
    float angle = 0;
    CursorTarget target;
    float last_left = 0;
    float last_top = 0;
    float last_right = 0;
    float last_bottom = 0;
    int last_align = 8;
    bool moving = false;
    bool shown = false;

    void step(menu::Runtime& runtime);
    // Aims at a widget rectangle; a new target only when it moved by more than 0.1 or the
    // alignment changed.
    void aim(const menu::Rect& rect, int align);
    // One frame of easing: 15 % of the way, snapping under 1 unit; the angle turns only
    // once the position has arrived.
    void ease();
    void draw(menu::Runtime& runtime, PageDrawer& drawer, float offset_x, float scale) const;
};

// Hands the App's pointer actions of the frame, in page units, to the pages' pointer input;
// nothing when scale is not above 0.
void menu_pointer_frame(App& app, menu::Runtime& runtime, const std::vector<menu::DrawnBox>& boxes,
                        menu::PointerDrag& drag, float offset_x, float scale);

} // namespace kelv
