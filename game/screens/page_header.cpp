/*
 * Draws the header bar from left to right, each part placed by the width of the one before, and
 * hands the back button's rectangle to the App.
 */
#include "game/screens/page_header.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kelv {

void page_header(App& app, torv::Ui& ui, std::string_view title, std::string_view subtitle,
                 std::string_view back_label) {
    namespace colors = torv::colors;
    ui.fill(0, 0, ui.width, 20, colors::kPanel);
    const float x = ui.safe_area.x + 4, y = 2, h = 16;
    const float least = app.touch_on() ? 72.0f : 64.0f;
    const float margin = ui.large ? 20.0f : 16.0f;
    // The button grows with its label but keeps a least width: a label of 30 plus 16 stays at 64.
    const float w = std::max(least, std::ceil(torv::Ui::text_width(back_label, 1)) + margin);
    const torv::PointerInput& mouse = app.pointer();
    const bool over = !app.cursor_hidden() && mouse.hover_known && mouse.hover_x >= x && mouse.hover_x < x + w &&
                      mouse.hover_y >= 2 && mouse.hover_y < 18;
    ui.button({x, y, w, h}, back_label, over, false, false);
    // The same rectangle as drawn, so that clicks match the picture.
    app.set_back_button({x, y, w, h});

    const float title_x = x + w + 10;
    ui.text(title_x, 6, title, colors::kAccent);
    const float right = ui.safe_area.x + ui.safe_area.w - 8;
    // What is left between the title, a gap of 16 and the right edge.
    const float room = right - (title_x + torv::Ui::text_width(title, 1) + 16);
    if (room > 16) ui.text_right(right, 6, torv::Ui::elide(subtitle, room), colors::kDim);
}

} // namespace kelv
