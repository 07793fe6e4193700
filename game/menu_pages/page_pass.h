#pragma once

// One drawing pass of a Runtime's open pages, shared by the screens that show them: every
// page whose project the Runtime knows, bottom first, through one affine and opacity, with
// each drawn widget's box recorded for pointer input. Main thread only.

#include "game/menu_widgets/drawn_box.h"

#include <vector>

namespace kelv {

class PageDrawer;

namespace menu {
class Runtime;
}

// A zoom of the 640 × 480 page about its centre (320, 240).
menu::Affine page_zoom(float zoom);

// Empties `boxes` and fills it with this pass's boxes; the drawer records nothing afterwards.
void draw_open_pages(PageDrawer& drawer, menu::Runtime& runtime, std::vector<menu::DrawnBox>& boxes, float offset_x,
                     float scale, const menu::Affine& affine, float opacity);

} // namespace kelv
