/*
 * Turns hover, tap, wheel, back and drag events into focus changes, row choices and key presses on
 * the top page. An event first checks that the Runtime takes keys, then finds the widget or list
 * under the pointer, and moves the focus there before it sends keys. A drag spans several calls:
 * the first picks a list or a scroll window, and PointerDrag carries that choice, the last point
 * and the unspent travel to the next. Scripts may run in between, so the top page is fetched again
 * after an index change or a pan.
 */
#include "game/menu_actors/pointer_input.h"

#include "engine/base/saturate.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/pointer_hit_internal.h"
#include "game/menu_widgets/widget_behaviour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace kelv::menu {
namespace {

using namespace pointer;

// No more keys than this from one wheel or drag event.
constexpr std::int64_t kMaxKeys = 8;
// A drag step is never shorter, so that small rows do not step on jitter.
constexpr float kMinStep = 8;

// True also promises a top page, which `pointer_tap` relies on when it dereferences the page
// untested.
bool taking(Runtime& runtime) {
    if (!runtime.keys_taken()) return false;
    if (runtime.fade_cover() > 0) return false;
    return top_page(runtime) != nullptr;
}

// The pointer does not keep the widget alive, so use it before anything that may remove the
// widget.
LiveWidget* focus_of(LiveWidget& page) { return page.focus_widget.lock().get(); }

// A bar counts as open only while it has the focus and its popup is up.
LiveWidget* open_bar(Runtime& runtime) {
    LiveWidget* page = top_page(runtime);
    LiveWidget* focus = page ? focus_of(*page) : nullptr;
    if (focus && (focus->is("ScaleBar") || focus->is("SliderBar")) && prop_number(*focus, "is_popuped") != 0)
        return focus;
    return nullptr;
}

// A widget that already has the focus is left alone, so repeated hover events neither set it again
// nor repeat the sound.
void focus_on(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget) {
    LiveWidget* page = top_page(runtime);
    if (!page || !widget || focus_of(*page) == widget.get()) return;
    runtime.set_focus(*page, widget);
    runtime.navigate_sound(*page);
}

// Where the focus sits depends on the kind: a ListBox holds it itself and marks the row in
// "focus_index", while select boxes and option menus put it on the row's widget and keep "index"
// beside it. Both parts must agree.
bool is_focus(Runtime& runtime, const PointerHit& hit) {
    LiveWidget* page = top_page(runtime);
    LiveWidget* focus = page ? focus_of(*page) : nullptr;
    if (!focus) return false;
    switch (hit.kind) {
    case PointerHit::Kind::widget: return focus == hit.widget.get();
    case PointerHit::Kind::select_item:
        return focus == hit.widget.get() && hit.list && hit.row == prop_whole(*hit.list, "index");
    case PointerHit::Kind::list_row:
        return focus == hit.list.get() && prop_has(*hit.list, "focus_index") &&
               hit.row == prop_whole(*hit.list, "focus_index");
    case PointerHit::Kind::option_row:
        return focus == hit.widget.get() && hit.list && hit.row == prop_whole(*hit.list, "index");
    default: return false;
    }
}

// For list rows and select items, false means that nothing was changed: the row was already chosen
// and focused, or the index is out of range.
bool choose_row(Runtime& runtime, const PointerHit& hit) {
    LiveWidget* page = top_page(runtime);
    if (!page || !hit.list) return false;
    LiveWidget& list = *hit.list;
    switch (hit.kind) {
    case PointerHit::Kind::option_row: return option_point(runtime, list, hit.row);
    case PointerHit::Kind::list_row: {
        const bool focused = focus_of(*page) == &list;
        if (prop_has(list, "focus_index") && prop_whole(list, "focus_index") == hit.row && focused) return false;
        // The row is set before the list takes the focus, so the focus arrives with the new row in
        // place.
        list_set_focus(list, hit.row);
        if (!focused) runtime.set_focus(*page, hit.list);
        runtime.navigate_sound(*page);
        return true;
    }
    case PointerHit::Kind::select_item: {
        // This copy is held across the index change, so the chosen item outlives scripts that
        // rebuild or close the page.
        const auto items = composite_children(list);
        if (hit.row < 0 || static_cast<std::size_t>(hit.row) >= items.size()) return false;
        const bool already = prop_whole(list, "index") == hit.row;
        if (!already) widget_set_index(runtime, list, hit.row, true);
        // The index change may have run scripts that closed the page.
        page = top_page(runtime);
        if (!page) return true;
        const auto& item = items[static_cast<std::size_t>(hit.row)];
        if (focus_of(*page) != item.get()) {
            runtime.set_focus(*page, item);
            if (already) runtime.navigate_sound(*page);
        }
        return true;
    }
    default: return false;
    }
}

// The sign of `n` gives the way, negative for left or up, and its size the number of key presses,
// capped at `kMaxKeys`: -20 on a vertical list sends 8 times up.
void step_list(Runtime& runtime, const std::shared_ptr<LiveWidget>& list, std::int64_t n) {
    LiveWidget* page = top_page(runtime);
    if (!page || !list || n == 0) return;
    std::shared_ptr<LiveWidget> target = list;
    // The focus of a select box sits on its current item, so that item is focused instead of the
    // box. An empty box has none and is not stepped.
    if (is_select_box(*list)) {
        target = current_item(*list);
        if (!target) return;
    }
    if (focus_of(*page) != target.get()) runtime.set_focus(*page, target);
    const bool across = prop_number(*list, "direction") == 0;
    const Key key = across ? (n < 0 ? Key::left : Key::right) : (n < 0 ? Key::up : Key::down);
    const std::int64_t count = std::min(n < 0 ? -n : n, kMaxKeys);
    for (std::int64_t i = 0; i < count; ++i) runtime.key(key, false);
}

std::shared_ptr<LiveWidget> list_at(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y,
                                    bool focused_fallback) {
    LiveWidget* page = top_page(runtime);
    if (!page) return nullptr;
    const Candidates candidates(*page);
    // While an option menu is open, no list behind it may be wheeled or dragged.
    if (candidates.open_menu()) return nullptr;
    const PointerHit hit = hit_in(runtime, boxes, candidates, x, y);
    if (hit.kind == PointerHit::Kind::select_item || hit.kind == PointerHit::Kind::list_row) return hit.list;
    // A plain widget under the pointer ends the search, even when the focused list could serve as
    // fallback.
    if (hit.kind == PointerHit::Kind::widget) return nullptr;
    // An insensitive row, a gap in a select box or a scroll arrow can lead here. The list's own
    // box under the point then decides, provided that the list can be focused.
    for (auto box = boxes.rbegin(); box != boxes.rend(); ++box) {
        if (!box_holds(*box, x, y)) continue;
        auto w = std::const_pointer_cast<LiveWidget>(box->alive.lock());
        if (!w || w.get() != box->widget) continue;
        if (w->is("ListBox") && candidates.has(w.get())) return w;
        if (is_select_box(*w)) {
            const auto item = current_item(*w);
            if (item && candidates.has(item.get())) return w;
        }
    }
    // The wheel asks for this fallback, so it moves the focused list from anywhere on the page. A
    // drag does not, and must start on a list.
    if (!focused_fallback) return nullptr;
    LiveWidget* focus = focus_of(*page);
    if (!focus) return nullptr;
    if (focus->is("ListBox")) return shared_of(focus);
    LiveWidget* parent = focus->parent_widget();
    if (parent && is_select_box(*parent)) return shared_of(parent);
    return nullptr;
}

bool inside_scroller(const LiveWidget& widget) {
    std::int32_t depth = 0;
    for (const LiveWidget* w = widget.parent_widget(); w && depth <= kMaxWidgetDepth; w = w->parent_widget(), ++depth)
        if (w->is("ScrollBox") || w->is("ScrollWindow")) return true;
    return false;
}

float cell_along(const LiveWidget& list) {
    return prop_number(list, "direction") == 0 ? list.cell_width : list.cell_height;
}

// Whether all rows of the hit list fit its frame along its direction.
bool rows_fit(const LiveWidget& list) {
    // Without geometry the rows count as not fitting, which turns hovering off for the list.
    const auto g = list.geometry();
    if (!g) return false;
    const float extent = prop_number(list, "direction") == 0 ? g->width : g->height;
    const float rows = is_select_box(list) ? static_cast<float>(composite_children(list).size())
                                           : static_cast<float>(list.items.size());
    // Spacing is counted once per row, the last included, with half a unit of slack: 5 rows of 40
    // with spacing 4 need 220 and fit a frame of 219.5, but not one of 219.
    return !((cell_along(list) + prop_number(list, "spacing")) * rows > extent + 0.5f);
}

bool bar_tap(Runtime& runtime, LiveWidget& bar, float x, float y) {
    const bool slider = bar.is("SliderBar");
    const bool has_popup = slider ? prop_number(bar, "popup") != 0 : bar.child("popup") != nullptr;
    const bool open = prop_number(bar, "is_popuped") != 0;
    // A closed bar that has a popup gets accept first, wherever on the bar the tap fell.
    if (has_popup && !open) {
        runtime.key(Key::accept, false);
        return true;
    }
    // The two bars store their direction in opposite ways: 0 means horizontal for a SliderBar,
    // non-zero for a ScaleBar.
    const bool horizontal = slider ? prop_number(bar, "direction") == 0 : prop_number(bar, "horizontal") != 0;
    std::shared_ptr<LiveWidget> reference;
    // An open popup without its own "pinch" gives no reference, and then the bar's whole rectangle
    // is measured instead.
    if (const auto popup = open ? bar.child("popup") : nullptr) reference = popup->child("pinch");
    else reference = bar.child("pinch");
    const Rect r = reference ? reference->screen_rect() : bar.screen_rect();
    const float extent = horizontal ? r.width : r.height;
    const float centre = (horizontal ? r.x : r.y) + extent / 2;
    // Half the pinch, but at least 4, counts as on it. A pinch at x 100 with width 20 has its
    // centre at 110 and takes taps from 100 to 120; a tap at 150 sends one key right, however far
    // away it is.
    const float tolerance = std::max(4.0f, extent / 2);
    const float at = horizontal ? x : y;
    if (std::fabs(at - centre) <= tolerance) {
        // On the pinch, an open bar is confirmed. A bar without a popup has nothing to confirm,
        // but the tap still counts as handled.
        if (open) runtime.key(Key::accept, false);
        return true;
    }
    const bool before = at < centre;
    runtime.key(horizontal ? (before ? Key::left : Key::right) : (before ? Key::up : Key::down), false);
    return true;
}

// The "ScrollWindow" of the top page with clip and space under the start of a drag.
std::shared_ptr<LiveWidget> pan_target(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y) {
    LiveWidget* page = top_page(runtime);
    if (!page) return nullptr;
    for (auto box = boxes.rbegin(); box != boxes.rend(); ++box) {
        if (!box_holds(*box, x, y)) continue;
        auto held = std::const_pointer_cast<LiveWidget>(box->alive.lock());
        if (!held || held.get() != box->widget) continue;
        std::int32_t depth = 0;
        for (LiveWidget* w = held.get(); w && w != page && depth <= kMaxWidgetDepth; w = w->parent_widget(), ++depth) {
            if (!w->is("ScrollWindow") || w->page() != page) continue;
            // `pan` moves "space" inside "clip", so a window lacking either is passed over and the
            // climb goes on to an outer one.
            const auto clip = w->child("clip");
            if (clip && clip->child("space")) return shared_of(w);
        }
    }
    return nullptr;
}

// Moves the content by the pointer's way since the last call. "pointer_pan" stays 1 for the length
// of the drag and returns to 0 at its end, when the focus goes to a widget in view.
bool pan(Runtime& runtime, LiveWidget& window, PointerDrag& drag, float x, float y, bool end) {
    window.set_property("pointer_pan", script::Value::of_int(1));
    const auto clip = window.child("clip");
    const auto space = clip ? clip->child("space") : nullptr;
    if (space) {
        const auto c = clip->geometry();
        const auto s = space->geometry();
        if (c && s) {
            const auto move = [&](const char* axis, float clip_extent, float space_extent, float at, float delta) {
                // Content no larger than the clip stays put. The test also keeps the clamp's lower
                // bound below 0, which std::clamp needs.
                if (!(clip_extent < space_extent)) return;
                // The offset runs from clip minus space up to 0. With a clip of 300 and a space of
                // 500, an offset of -150 moved by -80 would be -230 and stops at -200.
                const float moved = std::clamp(at + delta, clip_extent - space_extent, 0.0f);
                if (std::isfinite(moved)) space->set_property(axis, prop_float(moved));
            };
            move("x", c->width, s->width, s->x, x - drag.last_x);
            move("y", c->height, s->height, s->y, y - drag.last_y);
        }
    }
    if (!end) return true;
    window.set_property("pointer_pan", script::Value::of_int(0));
    LiveWidget* page = top_page(runtime);
    if (!page || !clip) return true;
    const Rect cr = clip->screen_rect();
    const float cx = cr.x + cr.width / 2;
    const float cy = cr.y + cr.height / 2;
    std::shared_ptr<LiveWidget> nearest;
    float best = std::numeric_limits<float>::infinity();
    // The candidate inside the window whose centre is nearest to the clip's centre wins. Squared
    // distances are enough for comparing, and on a tie the earlier candidate stays.
    for (const auto& candidate : focus_candidates(*page, false)) {
        if (!candidate.widget) continue;
        bool inside = false;
        std::int32_t depth = 0;
        for (const LiveWidget* w = candidate.widget->parent_widget(); w && depth <= kMaxWidgetDepth;
             w = w->parent_widget(), ++depth)
            if (w == &window) {
                inside = true;
                break;
            }
        if (!inside) continue;
        const Rect r = candidate.widget->screen_rect();
        const float dx = r.x + r.width / 2 - cx;
        const float dy = r.y + r.height / 2 - cy;
        const float d = dx * dx + dy * dy;
        if (!nearest || d < best) {
            nearest = candidate.widget;
            best = d;
        }
    }
    // With no candidate in the window this is null, and the focus stays where it was.
    focus_on(runtime, nearest);
    return true;
}

// The length of one step of a dragged list.
float drag_step(const LiveWidget& list) {
    const bool across = prop_number(list, "direction") == 0;
    float cell = cell_along(list);
    // The items of a select box have their own size, so the first one is measured. The list's cell
    // size serves when there is no item or no geometry.
    if (is_select_box(list)) {
        const auto items = composite_children(list);
        if (!items.empty())
            if (const auto g = items.front()->geometry()) cell = across ? g->width : g->height;
    }
    const float step = cell + prop_number(list, "spacing");
    // Written so that NaN also falls to the minimum; the caller divides by this value.
    return step >= kMinStep ? step : kMinStep;
}

} // namespace

bool pointer_hover(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y) {
    if (!taking(runtime) || open_bar(runtime)) return false;
    const PointerHit hit = pointer_hit(runtime, boxes, x, y);
    switch (hit.kind) {
    case PointerHit::Kind::select_item:
    case PointerHit::Kind::list_row:
        // A list with more rows than its frame holds does not follow the hover; it answers to tap,
        // wheel and drag.
        if (is_focus(runtime, hit) || !rows_fit(*hit.list)) return false;
        return choose_row(runtime, hit);
    case PointerHit::Kind::option_row: return choose_row(runtime, hit);
    case PointerHit::Kind::widget:
        // Hovering leaves widgets inside a scroller alone, while a tap still focuses them.
        if (inside_scroller(*hit.widget)) return false;
        focus_on(runtime, hit.widget);
        return true;
    default: return false;
    }
}

bool pointer_tap(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y) {
    if (!taking(runtime)) return false;
    LiveWidget* page = top_page(runtime);
    const Candidates candidates(*page);
    const PointerHit hit = hit_in(runtime, boxes, candidates, x, y);
    // With a bar open, a tap anywhere else just sends accept and does not reach the widget under
    // it. A tap on the bar itself goes on to `bar_tap`.
    if (LiveWidget* bar = open_bar(runtime)) {
        if (hit.kind != PointerHit::Kind::widget || hit.widget.get() != bar) {
            runtime.key(Key::accept, false);
            return true;
        }
    }
    if (hit.kind == PointerHit::Kind::scroll_arrow) {
        // For an arrow, `row` is -1 or 1 and serves directly as the step.
        step_list(runtime, hit.list, hit.row);
        return true;
    }
    if (hit.kind == PointerHit::Kind::none) {
        // With an option menu open, a tap that hits none of its usable rows cancels it.
        if (candidates.open_menu()) {
            runtime.key(Key::cancel, false);
            return true;
        }
        // A page with nothing to focus takes a tap as the start key. The focus is tested first,
        // since `empty` walks the whole page.
        if (!focus_of(*page) && candidates.empty()) {
            runtime.key(Key::start, false);
            return true;
        }
        return false;
    }
    // The first tap on a widget or row only moves the focus or the choice there; accept needs
    // another tap once it is focused.
    if (!is_focus(runtime, hit)) {
        if (hit.kind == PointerHit::Kind::widget) focus_on(runtime, hit.widget);
        else choose_row(runtime, hit);
        return true;
    }
    if (hit.kind != PointerHit::Kind::widget || !(hit.widget->is("SliderBar") || hit.widget->is("ScaleBar"))) {
        runtime.key(Key::accept, false);
        return true;
    }
    return bar_tap(runtime, *hit.widget, x, y);
}

bool pointer_wheel(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y, float amount) {
    if (amount == 0 || std::isnan(amount) || !taking(runtime) || open_bar(runtime)) return false;
    const auto list = list_at(runtime, boxes, x, y, true);
    if (!list) return false;
    // Positive amounts step backwards, so 3 on a vertical list sends 3 times up. The value is
    // widened before the sign flips, because the negated smallest 32-bit number does not fit 32
    // bits.
    std::int64_t step = -std::int64_t{torv::saturate_cast<std::int32_t>(amount)};
    // An amount too small to give a whole step still moves by one.
    if (step == 0) step = amount > 0 ? -1 : 1;
    step_list(runtime, list, step);
    return true;
}

void pointer_back(Runtime& runtime) {
    if (taking(runtime)) runtime.key(Key::cancel, false);
}

bool pointer_drag(Runtime& runtime, const std::vector<DrawnBox>& boxes, PointerDrag& drag, float from_x, float from_y,
                  float x, float y, bool end) {
    // The target is looked up at the drag's starting point and kept until the end, even when the
    // pointer leaves it. Since the last point is set to the start, the way covered so far counts
    // in this same call.
    if (!drag.started) {
        drag = {};
        drag.started = true;
        if (taking(runtime)) {
            drag.list = list_at(runtime, boxes, from_x, from_y, false);
            // A list takes precedence; a window is sought when no list lies under the start.
            if (drag.list.expired()) drag.pan = pan_target(runtime, boxes, from_x, from_y);
        }
        drag.travel = 0;
        drag.last_x = from_x;
        drag.last_y = from_y;
    }
    bool acted = false;
    if (const auto window = drag.pan.lock()) acted = pan(runtime, *window, drag, x, y, end);
    if (const auto list = drag.list.lock(); list && taking(runtime)) {
        const bool across = prop_number(*list, "direction") == 0;
        // The last point minus the new one makes the content follow the pointer: dragging upwards
        // gives positive travel and sends down keys.
        drag.travel += across ? drag.last_x - x : drag.last_y - y;
        if (!std::isfinite(drag.travel)) drag.travel = 0;
        const float step = drag_step(*list);
        // Whole steps are spent and the rest is kept for the next call: with a step of 50, a drag
        // of 120 upwards sends 2 keys down and leaves 20.
        const std::int64_t n = torv::saturate_cast<std::int32_t>(drag.travel / step);
        if (n != 0) {
            step_list(runtime, list, n);
            drag.travel -= static_cast<float>(n) * step;
            // A jump past the key limit leaves no debt behind.
            if (std::fabs(drag.travel) >= step) drag.travel = std::fmod(drag.travel, step);
        }
        acted = true;
    }
    // Updated after the pan and the travel have used the old point, and also while keys are not
    // taken, so that pause adds no travel to a list later.
    drag.last_x = x;
    drag.last_y = y;
    // Clearing the state resets `started`, so the next call picks a new target.
    if (end) drag = {};
    return acted;
}

} // namespace kelv::menu
