/*
 * Moves the menus' pointing cursor and hands the frame's pointer actions on to the pages. In each
 * step the focused widget's rectangle goes through aim, which gets a target from cursor_target,
 * and ease then brings the position and after it the angle closer; draw only reads the result. The
 * last aimed edges, the target and both flags persist between frames, so step has to run before
 * draw for the picture to follow the widget.
 */
#include "game/menu_pages/menu_cursor.h"

#include "game/app/app.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_pages/page_drawer.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelv {

CursorTarget cursor_target(const menu::Rect& rect, int align) {
    const float l = rect.x + 2;
    const float t = rect.y + 2;
    const float r = rect.x + rect.width - 2;
    const float b = rect.y + rect.height - 2;
    const float hc = (l + r) / 2;
    const float vc = (t + b) / 2;
    CursorTarget out;
    switch (align) {
    case 0: out = {l, vc, 45}; break;
    case 1: out = {l, b, 22.5f}; break;
    case 2: out = {hc, b, 0}; break;
    case 4: out = {r, vc, -45}; break;
    case 5: out = {r, t, 45}; break;
    case 6: out = {hc, t, 45}; break;
    case 7: out = {l, t, 45}; break;
    case 8: out = {hc, vc, -22.5f}; break;
    // Covers 3 and values outside 0 to 8. A rectangle at (100, 100) of 200 × 40 gives r = 298 and
    // b = 138, so the target is (298, 138) at -22.5 degrees.
    default: out = {r, b, -22.5f}; break;
    }
    out.x = std::clamp(out.x, 0.0f, 640.0f);
    out.y = std::clamp(out.y, 0.0f, 480.0f);
    return out;
}

void MenuCursor::aim(const menu::Rect& rect, int align) {
    const float right = rect.x + rect.width;
    const float bottom = rect.y + rect.height;
    const auto moved = [](float a, float b) { return std::fabs(a - b) > 0.1f; };
    // The comparison is with the last accepted edges, not the previous frame's, so slow drift adds
    // up: at 0.04 units a frame the third frame is 0.12 away and sets a new target.
    if (align == last_align && !moved(rect.x, last_left) && !moved(rect.y, last_top) && !moved(right, last_right) &&
        !moved(bottom, last_bottom))
        return;
    last_align = align;
    last_left = rect.x;
    last_top = rect.y;
    last_right = right;
    last_bottom = bottom;
    target = cursor_target(rect, align);
    moving = true;
}

void MenuCursor::ease() {
    if (!moving) return;
    // Taken before x changes, so the angle test below sees the distance at the start of the frame.
    // A gap of 100 units shrinks to 85, then to 72.25.
    const float dx = std::fabs(target.x - x);
    if (dx < 1)
        x = target.x;
    else
        x += (target.x - x) * 0.15f;
    if (std::fabs(target.y - y) < 1) {
        y = target.y;
        if (dx < 1) {
            if (std::fabs(target.angle - angle) < 1) {
                angle = target.angle;
                moving = false;
            } else {
                angle += (target.angle - angle) * 0.15f;
            }
        }
    } else {
        y += (target.y - y) * 0.15f;
    }
}

void MenuCursor::step(menu::Runtime& runtime) {
    if (!runtime.common_project() || !runtime.cursor_visible()) {
        shown = false;
        return;
    }
    if (const menu::LiveWidget* w = runtime.cursor_widget(); w && w->shown()) {
        const menu::Widget& layout = w->widget;
        // A widget with cursor_target set to 0 leaves the cursor at its earlier target; without
        // the property the widget is followed.
        const bool fixed = layout.find("cursor_target") && layout.number("cursor_target") == 0;
        if (!fixed) {
            const int align = layout.find("cursor_align") ? static_cast<int>(layout.number("cursor_align")) : 8;
            aim(w->screen_rect(), align);
        }
    }
    // On reappearing, the position jumps to the target instead of gliding from where it was
    // hidden; the angle is not set here and still eases.
    if (!shown) {
        x = target.x;
        y = target.y;
        shown = true;
    }
    ease();
}

void MenuCursor::draw(menu::Runtime& runtime, PageDrawer& drawer, float offset_x, float scale) const {
    if (!shown || !runtime.common_project()) return;
    const auto root = runtime.common_page("CursorRoot");
    if (!root) return;
    const auto cursor = root->child("Cursor");
    if (!cursor) return;
    const std::optional<menu::Rect> geometry = cursor->widget.rect("geometry");
    const float w = geometry ? geometry->width : 32;
    const float h = geometry ? geometry->height : 32;
    // A copy is drawn with x and y at zero, so the position comes from the affine alone and the
    // project's own Cursor widget stays unchanged.
    auto temporary = std::make_shared<menu::LiveWidget>(root->name, std::weak_ptr<script::Module>{});
    temporary->widget = cursor->widget;
    for (const char* name : {"x", "y"}) temporary->set_property(name, menu::args::of_float(0));
    temporary->set_property("w", menu::args::of_float(w));
    temporary->set_property("h", menu::args::of_float(h));
    const float a = angle * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // The translation brings the local point (w / 2, 0) onto (x, y) at any angle. With w = 32 and
    // angle 0 it is (x - 16, y).
    const menu::Affine affine{c, s, -s, c, x - w / 2 * c, y - w / 2 * s};
    drawer.draw_one(*runtime.common_project(), root->name, *temporary, offset_x, 0, scale, affine);
}

void menu_pointer_frame(App& app, menu::Runtime& runtime, const std::vector<menu::DrawnBox>& boxes,
                        menu::PointerDrag& drag, float offset_x, float scale) {
    if (!(scale > 0)) return;
    using Action = torv::PointerInput::Action;
    for (const Action& action : app.pointer_actions()) {
        // Undoes the page placement: with offset 80 and scale 0.75, an action at (320, 180)
        // becomes (320, 240) in page units. Drag starts go through the same conversion.
        const float x = (action.x - offset_x) / scale;
        const float y = action.y / scale;
        switch (action.kind) {
        case Action::Hover: menu::pointer_hover(runtime, boxes, x, y); break;
        case Action::Tap: menu::pointer_tap(runtime, boxes, x, y); break;
        case Action::Drag:
        case Action::DragEnd:
            menu::pointer_drag(runtime, boxes, drag, (action.start_x - offset_x) / scale, action.start_y / scale, x, y,
                               action.kind == Action::DragEnd);
            break;
        case Action::Wheel: menu::pointer_wheel(runtime, boxes, x, y, action.amount); break;
        case Action::Secondary: menu::pointer_back(runtime); break;
        default: break;
        }
    }
}

} // namespace kelv
