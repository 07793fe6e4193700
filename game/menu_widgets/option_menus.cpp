// Option menus (a chosen item in place, a popup list of all items) and select boxes (a strip
// of items whose current one is drawn larger and kept centred).

#include "game/menu/runtime.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"

#include <algorithm>
#include <cmath>

namespace kelv::menu {

using script::Value;

float om_num(const LiveWidget& widget, const char* name) { return prop_number(widget, name); }

void om_set(LiveWidget& widget, const char* name, float value) { widget.set_property(name, prop_float(value)); }

// Null when either the popup or its list is missing; callers test for it because scripts can
// change the tree.
std::shared_ptr<LiveWidget> option_list(const LiveWidget& widget) {
    const auto popup = widget.child("popup");
    return popup ? popup->child("vbox") : nullptr;
}

// Only composite children count as items. Item indices in this code are positions in this result,
// not in the list's children, so the two must not be mixed.
std::vector<std::shared_ptr<LiveWidget>> option_items(const LiveWidget& widget) {
    std::vector<std::shared_ptr<LiveWidget>> out;
    if (const auto list = option_list(widget))
        for (const auto& c : list->children)
            if (c->is_composite()) out.push_back(c);
    return out;
}

namespace {

std::int32_t count_of(const std::vector<std::shared_ptr<LiveWidget>>& items) {
    return static_cast<std::int32_t>(std::min<std::size_t>(items.size(), INT32_MAX));
}

void focus_on(Runtime& runtime, LiveWidget& widget, const std::shared_ptr<LiveWidget>& target) {
    if (LiveWidget* page = widget.page()) runtime.set_focus(*page, target);
}

} // namespace

// Gives 0 for an empty menu too, so a caller must check that there are items before it uses the
// result as an index.
std::int32_t option_clamp(const LiveWidget& widget, std::int32_t index) {
    const std::int32_t n = count_of(option_items(widget));
    return n == 0 ? 0 : std::clamp(index, 0, n - 1);
}

// The first item from start onwards, itself included, that is not insensitive, or -1. The search
// stops at the end of the list and does not wrap, even when the menu repeats.
std::int32_t option_sensitive(const LiveWidget& widget, std::int32_t start, bool forward) {
    const auto items = option_items(widget);
    const std::int32_t n = count_of(items);
    if (forward) {
        for (std::int32_t i = std::max(start, 0); i < n; ++i)
            if (!(items[static_cast<std::size_t>(i)]->state & kStateInsensitive)) return i;
    } else {
        for (std::int32_t i = std::min(start, n - 1); i >= 0; --i)
            if (!(items[static_cast<std::size_t>(i)]->state & kStateInsensitive)) return i;
    }
    return -1;
}

// Changes the index by delta, passing over insensitive items, and then aims the list's scroll so
// that the current item lies within the band. A delta of 0 does only the second part, which is how
// option_point uses it.
bool option_move(LiveWidget& widget, std::int32_t delta) {
    const std::int32_t saved = prop_whole(widget, "index");
    const auto items = option_items(widget);
    const std::int64_t n = count_of(items);
    bool moved = false;
    if (n > 0 && delta != 0) {
        const std::int64_t c = static_cast<std::int64_t>(saved) + delta;
        // The double remainder keeps a wrapped index from going negative: 0 with delta -1 and 5
        // items gives (-1 + 5) % 5 = 4. Without repeat the same move stays at 0. The sum is taken
        // in 64 bits so that it cannot overflow.
        const std::int64_t now = prop_number(widget, "repeat") != 0 ? ((c % n) + n) % n : std::clamp<std::int64_t>(c, 0, n - 1);
        widget.set_property("index", Value::of_int(static_cast<std::int32_t>(now)));
        if (now != saved) {
            const std::int32_t s = option_sensitive(widget, static_cast<std::int32_t>(now), delta > 0);
            if (s < 0) {
                // No sensitive item lies further that way, so the old index comes back and the
                // caller sees no move.
                widget.set_property("index", Value::of_int(saved));
                return false;
            }
            widget.set_property("index", Value::of_int(s));
            moved = true;
        }
    }
    // Keep the current item inside the band.
    const auto list = option_list(widget);
    if (n > 0 && list) {
        const auto& item = items[static_cast<std::size_t>(option_clamp(widget, prop_whole(widget, "index")))];
        const Rect r = item->screen_rect();
        // All in screen coordinates, with the band set when the menu opened. An item at 4 under a
        // lower bound of 24 moves the target 20 down, and an item ending at 470 over an upper
        // bound of 456 moves it 14 up. Only the start and target are written here; the list itself
        // does not move yet.
        const float l = list->screen_rect().y;
        const float lo = om_num(widget, "om_min"), hi = om_num(widget, "om_max");
        if (lo > r.y) {
            om_set(widget, "om_y", l);
            om_set(widget, "om_target", l + (lo - r.y));
        } else if (hi < r.y + r.height) {
            om_set(widget, "om_y", l);
            om_set(widget, "om_target", l - (r.y + r.height - hi));
        }
    }
    return moved;
}

// Makes an item of an open menu current by its index. Pointing at the current item again is
// refused, so the sound does not repeat while the pointer rests on it.
bool option_point(Runtime& runtime, LiveWidget& widget, std::int32_t index) {
    const std::shared_ptr<LiveWidget> hold = widget.self();
    const auto items = option_items(widget);
    if (index < 0 || om_num(widget, "is_popuped") == 0 || index >= count_of(items)) return false;
    const auto& item = items[static_cast<std::size_t>(index)];
    if ((item->state & kStateInsensitive) || index == prop_whole(widget, "index")) return false;
    widget.set_property("index", Value::of_int(index));
    option_move(widget, 0);
    om_play(runtime);
    focus_on(runtime, widget, item);
    return true;
}

// Takes a screen coordinate and turns it into one relative to the popup. The shadow is placed from
// the list's geometry afterwards, since it has to follow the new position.
void option_place(LiveWidget& widget, float y) {
    const auto popup = widget.child("popup");
    const auto list = popup ? popup->child("vbox") : nullptr;
    if (!list) return;
    om_set(*list, "y", y - popup->screen_rect().y);
    const auto shadow = popup->child("shadow");
    const auto g = list->geometry();
    if (shadow && g) put_rect(*shadow, Rect{g->x + 4, g->y + 4, g->width, g->height});
}

// Brings the tree in line with is_popuped and index, so it must run after either changes. Open, it
// shows all items and marks the current one active; closed, it shows the current item alone and no
// decoration.
void arrange_option_menu(LiveWidget& widget) {
    const auto popup = widget.child("popup");
    const auto list = popup ? popup->child("vbox") : nullptr;
    if (!list) return;
    const bool open = om_num(widget, "is_popuped") != 0;
    const std::int32_t k = prop_whole(widget, "index");
    const bool packing = prop_number(widget, "packing") != 0;
    std::int32_t i = 0;
    for (const auto& item : option_items(widget)) {
        if (!packing) {
            item->set_property("pack_expand_x", Value::of_int(1));
            item->set_property("pack_fill_x", Value::of_int(1));
        }
        item->set_property("visible", Value::of_int(open || i == k ? 1 : 0));
        item->set_state(kStateActive, open && i == k);
        ++i;
    }
    for (const auto* holder : {list.get(), popup.get()})
        for (const auto& c : holder->children)
            if (!c->is_composite()) c->set_property("visible", Value::of_int(open ? 1 : 0));
    // Undoes what opening did to the list's position and the popup's opacity; otherwise the closed
    // menu would show its item displaced or transparent.
    if (!open) {
        list->set_property("y", prop_float(0));
        popup->set_property("opacity", prop_float(1));
    }
}

// The script runs at once and may change the widget tree, so children fetched before the call
// should be fetched again after it.
void option_script(Runtime& runtime, LiveWidget& widget, const char* name, std::vector<Value> args) {
    if (prop_number(widget, "has_script") != 0) runtime.call_now(widget, name, std::move(args));
}

namespace {

void open_option_menu(Runtime& runtime, LiveWidget& widget) {
    om_play(runtime);
    // Runs before anything is measured, so the items a script sets up here are counted in the
    // layout below.
    option_script(runtime, widget, "onPopupOpen", {runtime.render_context()});
    widget.set_property("is_popuped", Value::of_int(1));
    arrange_option_menu(widget);
    const auto popup = widget.child("popup");
    const auto list = popup ? popup->child("vbox") : nullptr;
    if (!list) return; // a script removed it meanwhile
    const auto items = option_items(widget);
    const std::int32_t k = option_clamp(widget, prop_whole(widget, "index"));
    const float top = prop_has(*list, "pad_top") ? prop_number(*list, "pad_top") : prop_number(*list, "border_height");
    const float bottom =
        prop_has(*list, "pad_bottom") ? prop_number(*list, "pad_bottom") : prop_number(*list, "border_height");
    const float spacing = prop_number(*list, "spacing");
    float y = top, offset = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) y += spacing;
        // Notes where the current item starts. With top and bottom 4, spacing 2 and four items of
        // 30, item 2 starts at 68, and the total is 130 + 4 = 134.
        if (static_cast<std::int32_t>(i) == k) offset = y;
        const auto g = items[i]->geometry();
        y += g ? g->height : 128.0f;
    }
    const float total = y + bottom;
    om_set(widget, "om_total", total);
    om_set(*list, "h", total);
    LiveWidget* page = widget.page();
    if (!items.empty() && page) {
        const Rect p = page->screen_rect();
        // Leaves a twentieth of the page free above and below: a page 480 high gives a band from
        // 24 to 456.
        const float margin = p.height / 20;
        const float lo = p.y + margin, hi = p.y + p.height - margin;
        om_set(widget, "om_min", lo);
        om_set(widget, "om_max", hi);
        // Puts the current item's top at the popup's own top; the list's screen position is then
        // read back to test it against the band.
        om_set(*list, "y", -offset);
        float f = list->screen_rect().y;
        // A list taller than the band keeps this position and is marked as moving. A shorter one
        // is shifted until it lies wholly inside: at 400 with a total of 134 and a band ending at
        // 456 it goes up by 78 to 322.
        if (total > p.height - 2 * margin) {
            om_set(widget, "om_y", f);
            om_set(widget, "om_target", f);
            om_set(widget, "om_moving", 1);
        } else if (f < lo) {
            f = lo;
        } else if (f + total - hi > 0) {
            f -= f + total - hi;
        }
        option_place(widget, f);
    }
    // The index to return to when the menu is cancelled.
    om_set(widget, "om_saved", static_cast<float>(prop_whole(widget, "index")));
    popup->set_property("opacity", prop_float(0));
    // The focus goes to the item itself while the menu is open, and option_key gives it back to
    // the menu on closing.
    if (page && !items.empty()) runtime.set_focus(*page, items[static_cast<std::size_t>(k)]);
}

} // namespace

// A closed menu takes only the accept key, and only when it is sensitive and has a list. An open
// one takes all keys, even those that change nothing, so that they do not act on the page behind
// it.
bool option_key(Runtime& runtime, LiveWidget& widget, Key key) {
    if (om_num(widget, "is_popuped") == 0) {
        if (key != Key::accept || (widget.state & kStateInsensitive) || !option_list(widget)) return false;
        open_option_menu(runtime, widget);
        return true;
    }
    if (key == Key::up || key == Key::down) {
        if (option_move(widget, key == Key::up ? -1 : 1)) {
            om_play(runtime);
            const auto items = option_items(widget);
            const std::int32_t k = option_clamp(widget, prop_whole(widget, "index"));
            if (!items.empty()) focus_on(runtime, widget, items[static_cast<std::size_t>(k)]);
        }
        return true;
    }
    if (key == Key::accept || key == Key::cancel) {
        om_play(runtime);
        // The saved index is restored before the layout runs, so the closed menu shows the old
        // item. It is clamped because the number of items may have changed since the menu opened.
        if (key == Key::cancel)
            widget.set_property("index", Value::of_int(option_clamp(widget, prop_whole(widget, "om_saved"))));
        widget.set_property("is_popuped", Value::of_int(0));
        om_set(widget, "om_moving", 0);
        arrange_option_menu(widget);
        focus_on(runtime, widget, widget.self());
        // The scripts come last, when the menu is closed and has the focus again. onValueChanged
        // runs on each accept, even with the same item, and comes before onPopupClosed; a cancel
        // runs only the latter.
        if (key == Key::accept)
            option_script(runtime, widget, "onValueChanged",
                          {runtime.render_context(), Value::of_int(prop_whole(widget, "index"))});
        option_script(runtime, widget, "onPopupClosed", {runtime.render_context()});
    }
    return true;
}

namespace {

struct Strip {
    bool along_x = true;
    float m = 1;
    float s = 0;
    float view = 0;
    float total = 0;
    float cell = 0;
};

// The strip's properties, length and view; false without items or geometry.
bool strip_of(const LiveWidget& widget, std::int64_t n, const std::optional<Rect>& g, Strip& out) {
    if (n == 0 || !g) return false;
    out.along_x = prop_number(widget, "direction") == 0;
    out.m = prop_number(widget, "magnify_ratio", 1);
    out.s = prop_number(widget, "spacing");
    out.cell = out.along_x ? widget.cell_width : widget.cell_height;
    out.view = out.along_x ? g->width : g->height;
    // One magnified cell plus a plain cell and spacing for each other item, the same sum that
    // select_box_layout walks through when it places them.
    out.total = out.m * out.cell + static_cast<float>(n - 1) * (out.cell + out.s);
    return true;
}

} // namespace

void select_box_layout(LiveWidget& widget, bool instant) {
    std::vector<LiveWidget*> items;
    items.reserve(widget.children.size());
    for (const auto& c : widget.children)
        if (c->is_composite()) items.push_back(c.get());
    const auto n = static_cast<std::int64_t>(items.size());
    const auto g = widget.geometry();
    Strip strip;
    if (!strip_of(widget, n, g, strip)) return;
    const bool along_x = strip.along_x;
    const float m = strip.m, s = strip.s;
    const float b = prop_number(widget, "border_width");
    const std::int32_t a = prop_whole(widget, "alignment");
    const std::int64_t k = std::clamp<std::int64_t>(prop_whole(widget, "index"), 0, n - 1);
    const float cell = strip.cell, view = strip.view, total = strip.total;
    // With alignment 0 the strip may stop 0.3 of a cell inside either end of the view instead of
    // flush with it.
    const float lead = a == 0 ? 0.3f * cell : 0.0f;
    float target = 0;
    if (total < view) {
        target = a == 0 ? (view - total) / 2 : (a == 1 ? s : 0.0f);
    } else {
        // Centres the current item: view 300, cell 50, spacing 10, ratio 1.5 and item 5 of 10 give
        // 150 - (300 + 37.5) = -187.5. With alignment 0, the total of 615 and the lead of 15 limit
        // the target to between -330 and 15, which items 9 and 0 reach.
        target = view / 2 - (static_cast<float>(k) * (cell + s) + m * cell / 2);
        if (target > lead) target = lead;
        if (target < view - lead - total) target = view - lead - total;
    }
    widget.scroll_target = target;
    float current = widget.scroll;
    if (instant) {
        current = target;
    } else {
        // A step beyond one cell lands one cell past the target and eases back from there.
        const float h = widget.cell_height;
        const float step = (target - current) * 0.2f;
        // A remaining distance of 0.5 or less ends the easing, so the strip comes to rest exactly
        // on the target.
        if (std::fabs(step) <= 0.1f) current = target;
        else if (step < -h) current = target - h;
        else if (step > h) current = target + h;
        else current += step;
    }
    widget.scroll = current;
    float pos = current;
    for (std::int64_t i = 0; i < n; ++i) {
        LiveWidget& item = *items[static_cast<std::size_t>(i)];
        const float f = i == k ? m : 1.0f;
        const float w = f * widget.cell_width, h = f * widget.cell_height;
        item.set_state(kStateActive, i == k);
        // In a horizontal strip the items share a bottom edge and the magnified one grows upwards;
        // in a vertical one they share the left edge.
        if (along_x) put_rect(item, Rect{pos, g->height - h - b, w, h});
        else put_rect(item, Rect{b, pos, w, h});
        pos += f * cell + s;
    }
}

// Tells whether part of the strip lies beyond the view after or before it. It uses the current
// offset and not the target, so the answer follows the strip as it moves. With view 300 and total
// 615, an offset of -330 leaves nothing after, since the strip ends at 285.
bool select_box_more(const LiveWidget& widget, bool after) {
    std::int64_t n = 0;
    for (const auto& c : widget.children)
        if (c->is_composite()) ++n;
    Strip strip;
    if (!strip_of(widget, n, widget.geometry(), strip)) return false;
    return after ? strip.view < widget.scroll + strip.total : widget.scroll < 0;
}

} // namespace kelv::menu
