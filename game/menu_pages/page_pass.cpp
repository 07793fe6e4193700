/*
 * Draws a Runtime's open pages in one pass, lending the caller's box list to the drawer only while
 * the loop runs, and builds the zoom affine that such a pass can take.
 */
#include "game/menu_pages/page_pass.h"

#include "game/menu/runtime.h"
#include "game/menu_pages/page_drawer.h"
#include "game/menu_widgets/widgets.h"

namespace kelv {

// The offsets hold the centre still: at zoom 0.5, x = 320 maps to 160 + 160 = 320.
menu::Affine page_zoom(float zoom) { return menu::Affine{zoom, 0, 0, zoom, 320 * (1 - zoom), 240 * (1 - zoom)}; }

void draw_open_pages(PageDrawer& drawer, menu::Runtime& runtime, std::vector<menu::DrawnBox>& boxes, float offset_x,
                     float scale, const menu::Affine& affine, float opacity) {
    boxes.clear();
    drawer.boxes = &boxes;
    for (const auto& page : runtime.pages())
        if (const auto project = runtime.project_of(*page))
            drawer.draw(*project, *page, offset_x, 0, scale, 0, affine, opacity);
    drawer.boxes = nullptr;
}

} // namespace kelv
