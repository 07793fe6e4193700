// The per-frame step of a page's widgets: animated values approach their targets, select
// boxes and lists are laid out, thumbs follow their values, scroll contents follow their
// targets and option-menu popups fade in. All state lives in properties and widget fields.

#include "game/menu/menu_services.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"

#include <algorithm>
#include <cmath>

namespace kelv::menu {

namespace {

// Moves the shown value a fixed share of the way to its target on each step, 0.4 of the gap for a
// SliderBar and 0.2 for the other bars. A slider at 0 with index 5 shows 2, then 3.2, then 3.92.
// display_min and display_max give the range the thumb is placed in, by default 0 to 1 for a
// slider and 0 to 100 otherwise.
void step_bar(LiveWidget& w) {
    bar_init(w);
    float shown = 0, lower = 0, range = 0;
    if (w.is("SliderBar")) {
        const float index = static_cast<float>(prop_whole(w, "index"));
        // Without a stored value the bar starts at its index, so a new slider does not sweep in
        // from zero.
        shown = prop_has(w, "bar_shown") ? prop_number(w, "bar_shown") : index;
        shown += (index - shown) * 0.4f;
        bar_set(w, "bar_shown", shown);
        lower = prop_has(w, "display_min") ? prop_number(w, "display_min") : 0.0f;
        range = (prop_has(w, "display_max") ? prop_number(w, "display_max") : 1.0f) - lower;
    } else {
        shown = prop_has(w, "current_value") ? prop_number(w, "current_value") : 0.0f;
        const float target = prop_has(w, "value") ? prop_number(w, "value") : 0.0f;
        shown += (target - shown) * 0.2f;
        bar_set(w, "current_value", shown);
        lower = prop_has(w, "display_min") ? prop_number(w, "display_min") : 0.0f;
        range = (prop_has(w, "display_max") ? prop_number(w, "display_max") : 100.0f) - lower;
    }
    place_pinch(w, shown, lower, range);
}

void step_option_menu(LiveWidget& w) {
    const auto popup = w.child("popup");
    if (!popup) return;
    if (prop_has(*popup, "opacity")) {
        const float opacity = prop_number(*popup, "opacity");
        if (opacity < 1) popup->set_property("opacity", prop_float(std::min(opacity + 0.1f, 1.0f)));
    }
    // The eased position is stored before the options are placed, so the next step goes on from
    // where they now stand.
    if (om_num(w, "om_moving") != 0) {
        float y = om_num(w, "om_y");
        y += (om_num(w, "om_target") - y) * 0.4f;
        om_set(w, "om_y", y);
        option_place(w, y);
    }
}

float list_view(const LiveWidget& list) {
    const auto g = list.geometry();
    if (!g) return 128;
    return prop_number(list, "direction") == 0 ? g->width : g->height;
}

// Serves the first child that is a select box or a ListBox: the arrows light while there is more
// to show, and the thumb gets its place and size. The easing of the scroll content at the end runs
// with or without such a child.
void step_scroll_box(LiveWidget& w) {
    std::shared_ptr<LiveWidget> child;
    for (const auto& c : w.children)
        if (is_select_box(*c) || c->is("ListBox")) {
            child = c;
            break;
        }
    if (child) {
        bool more_after = false, more_before = false;
        if (is_select_box(*child)) {
            more_after = select_box_more(*child, true);
            more_before = select_box_more(*child, false);
        } else {
            const std::int64_t f = prop_has(*child, "focus_index") ? prop_whole(*child, "focus_index") : -1;
            const auto n = static_cast<std::int64_t>(child->items.size());
            // scroll goes negative as the list moves on, so scroll + total is where the content
            // ends. With total 500, view 200 and scroll -300 it ends at 200, level with the view,
            // and inc_arrow goes off.
            more_after = f + 1 < n && list_view(*child) < child->scroll + lb_total(*child);
            more_before = f == 0 ? false : child->scroll < 0;
        }
        if (const auto inc = w.child("inc_arrow")) inc->set_state(kStateActive, more_after);
        if (const auto dec = w.child("dec_arrow")) dec->set_state(kStateActive, more_before);

        const auto pinch = w.child("pinch");
        const auto g = child->geometry();
        if (pinch && g) {
            const bool along_x = prop_number(*child, "direction") == 0;
            float total = 0, view = 0;
            if (is_select_box(*child)) {
                std::int64_t k = 0;
                for (const auto& c : child->children)
                    if (c->is_composite()) ++k;
                if (k > 0) {
                    const float c = along_x ? child->cell_width : child->cell_height;
                    // One cell is magnified and the other k - 1 add a plain cell and a gap each.
                    // Five cells of 40 with ratio 1.5 and spacing 10 make 60 + 4 * 50 = 260.
                    total = prop_number(*child, "magnify_ratio", 1) * c +
                            static_cast<float>(k - 1) * (c + prop_number(*child, "spacing"));
                    view = along_x ? g->width : g->height;
                }
            } else if (!child->items.empty()) {
                total = lb_total(*child);
                view = list_view(*child);
            }
            if (total > 0) {
                const float frac = view / total;
                // Content 400 long in a view of 100, scrolled by -200, gives a thumb a quarter
                // long that starts halfway. The zero clamp must come last: when the view is longer
                // than the content, 1 - frac is negative and would pull the thumb before the
                // start.
                float pos = -child->scroll / total;
                if (pos > 1 - frac) pos = 1 - frac;
                if (child->scroll > 0) pos = 0;
                if (pos < 0) pos = 0;
                const float size = std::min(frac, 1.0f);
                if (along_x) {
                    pinch->set_property("x", prop_float(g->x + pos * g->width));
                    pinch->set_property("w", prop_float(size * g->width));
                } else {
                    pinch->set_property("y", prop_float(g->y + pos * g->height));
                    pinch->set_property("h", prop_float(size * g->height));
                }
            }
        }
    }
    if (LiveWidget* content = scroll_content(w)) {
        const auto g = content->geometry();
        const float y = g ? g->y : 0.0f;
        const float t = w.scroll_target;
        // Closes a quarter of the gap per step and lands exactly once less than 1 away; without
        // the snap the property would go on being written for ever smaller moves.
        if (y != t) content->set_property("y", prop_float(std::fabs(t - y) < 1 ? t : y + (t - y) * 0.25f));
    }
}

void step_scroll_window(LiveWidget& w) {
    LiveWidget* content = scroll_content(w);
    if (!content) return;
    LiveWidget* page = w.page();
    const auto focused = page ? page->focus_widget.lock() : nullptr;
    float tx = 0, ty = 0;
    // tx and ty are used only when scroll_window_target returns true. A nonzero pointer_pan leaves
    // the content where it is.
    if (focused && prop_number(w, "pointer_pan") == 0 && scroll_window_target(w, *focused, tx, ty)) {
        const float r = prop_has(w, "interpolate_ratio") ? prop_number(w, "interpolate_ratio") : 0.3f;
        const auto g = content->geometry();
        float x = g ? g->x : 0.0f, y = g ? g->y : 0.0f;
        if (x != tx || y != ty) {
            x = std::fabs(tx - x) < 0.01f ? tx : x + r * (tx - x);
            y = std::fabs(ty - y) < 0.01f ? ty : y + r * (ty - y);
            content->set_property("x", prop_float(x));
            content->set_property("y", prop_float(y));
        }
    }
    // The thumbs are placed after the content has moved, so they match its position in this step.
    if (const auto hbar = w.child("hbar")) place_scroll_bar_pinch(w, *content, *hbar, true);
    if (const auto vbar = w.child("vbar")) place_scroll_bar_pinch(w, *content, *vbar, false);
}

enum class Stepped { none, select_box, bar, option_menu, logger, list, scroll_box, scroll_window };

// The class's step, found with one comparison for most classes.
Stepped stepped_class(const std::string& c) {
    switch (c.size()) {
    case 7: return c == "ListBox" ? Stepped::list : Stepped::none;
    case 8: return c == "ScaleBar" ? Stepped::bar : Stepped::none;
    case 9:
        // The second letter parts the three names: 'e' in SelectBox and SelectBar, 'l' in
        // SliderBar.
        if (c == "SelectBox" || c == "SelectBar" || c == "SliderBar") return c[1] == 'e' ? Stepped::select_box : Stepped::bar;
        if (c == "ScrollBox") return Stepped::scroll_box;
        return Stepped::none;
    case 10:
        if (c == "OptionMenu") return Stepped::option_menu;
        return c == "LoggerFace" ? Stepped::logger : Stepped::none;
    case 12: return c == "ScrollWindow" ? Stepped::scroll_window : Stepped::none;
    default: return Stepped::none;
    }
}

// Steps a widget before its children, down the whole tree except below a list.
void step_one(Runtime& runtime, LiveWidget& w) {
    switch (stepped_class(w.widget.class_name)) {
    case Stepped::select_box: select_box_layout(w, false); break;
    case Stepped::bar: step_bar(w); break;
    case Stepped::option_menu:
        if (prop_number(w, "is_popuped") != 0) step_option_menu(w);
        break;
    case Stepped::logger: menu_services().step_logger_face(runtime, w); break;
    case Stepped::list:
        arrange_list(runtime, w);
        return; // its children are the rows just placed, not stepped
    case Stepped::scroll_box: step_scroll_box(w); break;
    case Stepped::scroll_window: step_scroll_window(w); break;
    case Stepped::none: break;
    }
    // Each child is held while stepped; the list may change under a step.
    for (std::size_t i = 0; i < w.children.size(); ++i) {
        const std::shared_ptr<LiveWidget> c = w.children[i];
        step_one(runtime, *c);
    }
}

} // namespace

void step_widgets(Runtime& runtime, LiveWidget& page) {
    // Keeps the page alive until the step returns, even if something run by it lets go of the
    // page.
    const std::shared_ptr<LiveWidget> hold = page.self();
    step_one(runtime, page);
}

} // namespace kelv::menu
