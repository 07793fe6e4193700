// List boxes (virtual lists: only the rows near the current one get widgets) and the scroll
// functions of scroll boxes and scroll windows.

#include "engine/base/saturate.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"

#include <algorithm>
#include <cmath>

namespace kelv::menu {

using script::Value;

namespace {

// One list's measures along its scroll axis and across it, so that the layout below need not ask
// about the direction at each step. The 128 defaults stand when the list has no geometry.
struct ListShape {
    bool along_x = false;
    float cell = 0;
    float cross_cell = 0;
    float view = 128;
    float cross_view = 128;
    float spacing = 0;
    float pitch = 0;
    float m = 1;
    std::int64_t n = 0;
};

ListShape shape_of(const LiveWidget& list) {
    ListShape s;
    s.along_x = prop_number(list, "direction") == 0;
    s.cell = s.along_x ? list.cell_width : list.cell_height;
    s.cross_cell = s.along_x ? list.cell_height : list.cell_width;
    if (const auto g = list.geometry()) {
        s.view = s.along_x ? g->width : g->height;
        s.cross_view = s.along_x ? g->height : g->width;
    }
    s.spacing = prop_number(list, "spacing");
    // The pitch is the distance between the starts of two plain rows. A negative spacing can bring
    // it to 0 or below, which arrange_list checks before it divides by it.
    s.pitch = s.cell + s.spacing;
    s.m = prop_number(list, "magnify_ratio", 1);
    s.n = static_cast<std::int64_t>(list.items.size());
    return s;
}

// One magnified row plus n - 1 plain pitches: a cell of 40, spacing 10, ratio 1.5 and 5 rows give
// 60 + 4 * 50 = 260. arrange_list uses it only once it knows that n is at least 1.
float total_of(const ListShape& s) { return s.m * s.cell + static_cast<float>(s.n - 1) * s.pitch; }

// ⌈v⌉ as a count; NaN gives 0.
std::int64_t ceil_count(float v) { return torv::saturate_cast<std::int32_t>(std::ceil(v)); }

// Moves by the share k of the remaining distance and lands exactly on the target once that step is
// 0.1 or less. With k 0.2, 0 goes to 20 and then 36 on the way to 100, while 99.6 snaps to 100.
// Without the snap the value would creep on and the layout would not come to rest.
float approach(float current, float target, float k) {
    if (current == target) return current;
    const float s = k * (target - current);
    return std::fabs(s) > 0.1f ? current + s : target;
}

// Does nothing when the list stores no callable under that name. The render context goes in front
// of the given arguments, and the call is queued rather than run, so a script cannot change the
// rows while arrange_list is still walking them.
void queue_stored(Runtime& runtime, LiveWidget& list, const char* name, std::vector<Value> args) {
    const auto it = list.stored.find(name);
    if (it == list.stored.end() || !it->second) return;
    const Value function = it->second->value;
    if (!function.heap || !function.heap->callable()) return;
    args.insert(args.begin(), runtime.render_context());
    runtime.queue_function(function, std::move(args), list.path() + "::" + name);
}

Value row_numbers(const std::vector<std::int64_t>& rows) {
    std::vector<Value> out;
    out.reserve(rows.size());
    for (const std::int64_t r : rows) out.push_back(Value::of_int(static_cast<std::int32_t>(r)));
    return Value::array(std::move(out));
}

} // namespace

float lb_total(const LiveWidget& list) { return total_of(shape_of(list)); }

// Lays out one frame: it eases the scroll offset, chooses the range of rows to show, places them,
// queues the callbacks and rebuilds the list's children from the shown rows. The order matters,
// since the range depends on both the new offset and its target, and the change lists compare the
// new range with the one kept from the call before.
void arrange_list(Runtime& runtime, LiveWidget& list) {
    const std::shared_ptr<LiveWidget> hold = list.self();
    auto& rows = list.items;
    const ListShape s = shape_of(list);
    const std::int64_t n = s.n;
    // 1. A reset shows the rows again as new.
    if (list.items_reset) {
        // The old range may reach past the end when the items have become fewer, hence the test
        // against n. Clearing the flags and emptying the range makes step 8 report the shown rows
        // as newly entered.
        for (std::int64_t i = std::max<std::int64_t>(list.first_visible, 0); i <= list.last_visible && i < n; ++i)
            rows[static_cast<std::size_t>(i)].visible = false;
        list.first_visible = 0;
        list.last_visible = -1;
        list.items_reset = false;
    }
    // 2. The row widgets of the last frame go.
    list.remove_children();
    // 3. Rows show only with a current row.
    if (!prop_has(list, "focus_index") || n < 1) return;
    const std::int64_t f = prop_whole(list, "focus_index");
    if (f < 0) return;
    const float total = total_of(s);
    const float a = prop_number(list, "alignment", 0.5f);
    // An exact fit counts as not fitting, and the clamps below then give it the offset 0.
    const bool fits = !(s.view <= total);
    // 4. The target offset.
    float t = 0;
    if (!fits) {
        // Lines up the point at share a of the magnified current row with the same share of the
        // view. View 200, cell 40, pitch 50, ratio 1.5, a 0.5 and row 5 of 10 give 100 - (30 +
        // 250) = -180. For row 9 it gives -380, which would leave a gap after the last row, so the
        // total of 510 limits it to 200 - 510 = -310.
        t = s.view * a - (a * s.cell * s.m + static_cast<float>(f) * s.pitch);
        t = std::min(t, 0.0f);
        if (s.view > total + t) t = s.view - total;
    }
    // 5. The scroll offset follows it.
    const float k = prop_number(list, "interpolate_ratio", 0.2f);
    float cur = list.scroll;
    if (cur != t) {
        // A jump of more than one view is cut to one view, so a far target does not scroll through
        // all the rows between. With view 200 and target -180, an offset of 100 becomes 20, and
        // easing goes on from there in the next call.
        if (cur - t > s.view) cur = t + s.view;
        else if (cur - t < -s.view) cur = t - s.view;
        else cur = approach(cur, t, k);
    }
    list.scroll = cur;
    list.scroll_target = t;
    // 6. The shown rows.
    list.previous_first = list.first_visible;
    list.previous_last = list.last_visible;
    std::int64_t first = 0, last = n - 1;
    if (!(s.pitch > 0)) {
        // Rows that do not advance would all show at one place: only the current row does.
        first = last = std::clamp<std::int64_t>(f, 0, n - 1);
    } else if (!fits) {
        // The space beside the current row is shared out by the alignment and widened on the side
        // that the unfinished scroll still uncovers. At rest, with view 200, magnified row 60 and
        // a 0.5, each side has 70, and a pitch of 50 makes that 2 rows: row 5 shows 3 to 7.
        const float free = s.view - s.cell * s.m;
        float before = a * free, after = (1 - a) * free;
        if (cur > t) before += cur - t;
        if (t > cur) after += t - cur;
        first = f - ceil_count(before / s.pitch);
        last = f + ceil_count(after / s.pitch);
        if (last >= n) {
            // A range past the end is moved back instead of cut, so the view stays filled: for row
            // 9 of 10, 7 to 11 becomes 5 to 9. The start is handled in the same way, and -2 to 2
            // becomes 0 to 4. This also brings the range back into the list when the focus index
            // lies past the last row.
            first += n - 1 - last;
            last = n - 1;
        } else if (first < 0) {
            last -= first;
            first = 0;
        }
        first = std::max<std::int64_t>(first, 0);
        last = std::min(last, n - 1);
        // A view smaller than the current row leaves no range: keep it an empty one.
        if (first > last) {
            first = 0;
            last = -1;
        }
    }
    if (last - first + 1 > kMaxShownRows) {
        // A bounded window around the current row.
        const std::int64_t centre = std::clamp<std::int64_t>(f, first, last);
        // The window starts no more than half the cap before the current row and its length never
        // exceeds the cap, which bounds the widgets made in one call.
        first = std::max(first, centre - kMaxShownRows / 2);
        last = std::min(last, first + kMaxShownRows - 1);
        first = std::max(first, last - kMaxShownRows + 1);
    }
    list.first_visible = static_cast<std::int32_t>(first);
    list.last_visible = static_cast<std::int32_t>(last);
    // 7. Places and sizes.
    const float h_justify = prop_number(list, "h_justify"), v_justify = prop_number(list, "v_justify");
    // Rows before the first shown one count as one plain pitch each, with no need to visit them.
    float start = cur + s.pitch * static_cast<float>(first);
    // h_justify works along the scroll axis and v_justify across it, whatever the direction. Along
    // the axis it matters only when there is room to spare.
    if (fits) start += h_justify * (s.view - total);
    for (std::int64_t i = first; i <= last; ++i) {
        LiveWidget::ListItem& row = rows[static_cast<std::size_t>(i)];
        const float grow = i == f ? s.m : 1.0f;
        // A row without a size yet starts from the plain cell, then eases towards its magnified or
        // plain size. The next row starts after the eased size, so neighbours move smoothly while
        // one row grows and another shrinks.
        row.w = approach(row.w > 0 ? row.w : list.cell_width, grow * list.cell_width, k);
        row.h = approach(row.h > 0 ? row.h : list.cell_height, grow * list.cell_height, k);
        const float across = s.along_x ? row.h : row.w;
        const float off = v_justify * (s.cross_view - across);
        if (s.along_x) {
            row.x = start;
            row.y = off;
        } else {
            row.x = off;
            row.y = start;
        }
        start += s.spacing + (s.along_x ? row.w : row.h);
        row.active = false;
    }
    // Set after the loop has cleared the flag on the shown rows. The focus index may lie past the
    // last row, so it is tested first.
    if (f < n) rows[static_cast<std::size_t>(f)].active = prop_number(list, "focus_active", 1) != 0;
    // 8. Rows that left or entered the shown range.
    std::vector<std::int64_t> changed;
    const std::int64_t old_last = std::min<std::int64_t>(list.previous_last, n - 1);
    for (std::int64_t i = std::max<std::int64_t>(list.previous_first, 0); i <= old_last; ++i) {
        LiveWidget::ListItem& row = rows[static_cast<std::size_t>(i)];
        if ((i < first || i > last) && row.visible) {
            row.visible = false;
            // A row that leaves or enters the range loses its pending update delay, so step 9 does
            // not report it from an old count.
            row.update = 0;
            changed.push_back(i);
        }
    }
    for (std::int64_t i = first; i <= last; ++i) {
        LiveWidget::ListItem& row = rows[static_cast<std::size_t>(i)];
        if (!row.visible) {
            row.visible = true;
            row.update = 0;
            changed.push_back(i);
        }
    }
    // 9. Update delays.
    std::vector<std::int64_t> updated;
    for (std::int64_t i = first; i <= last; ++i) {
        LiveWidget::ListItem& row = rows[static_cast<std::size_t>(i)];
        // The delay counts calls in which the row is shown: a value of 3 is reported on the third
        // one, and 0 means nothing is pending.
        if (row.update > 0 && --row.update == 0) updated.push_back(i);
    }
    // 10. Callbacks, run by the next pump.
    if (!changed.empty()) queue_stored(runtime, list, "visible_callback", {row_numbers(changed)});
    if (f != list.notified_focus) {
        const std::int32_t old = list.notified_focus;
        // Remembered even when no callback is stored, so that a change is reported once. The
        // callback gets the new index first and then the old one.
        list.notified_focus = static_cast<std::int32_t>(f);
        queue_stored(runtime, list, "focus_callback", {Value::of_int(static_cast<std::int32_t>(f)), Value::of_int(old)});
    }
    if (!updated.empty()) queue_stored(runtime, list, "update_callback", {row_numbers(updated)});
    // 11. Row widgets become the list's children.
    LiveWidget* page = list.page();
    const bool focused = page && page->focus_widget.lock().get() == &list;
    for (std::int64_t i = first; i <= last && i < static_cast<std::int64_t>(rows.size()); ++i) {
        LiveWidget::ListItem& row = rows[static_cast<std::size_t>(i)];
        // A widget set on the row wins over the one made from the template. The copy is made when
        // the row is first shown and stays in the row, so scrolling back finds it again. A row
        // with neither is skipped.
        std::shared_ptr<LiveWidget> w = row.widget ? row.widget : row.made;
        if (!w && list.item_template) {
            row.made = list.item_template->copy();
            row.made->parent = hold;
            row.made->runtime = list.runtime;
            w = row.made;
        }
        if (!w) continue;
        put_rect(*w, Rect{row.x, row.y, row.w, row.h});
        w->set_property("visible", Value::of_int(row.visible ? 1 : 0));
        w->set_state(kStateActive, row.active);
        // The row's flags overwrite the widget's in each call, so a lasting change has to be made
        // on the row.
        w->set_state(kStateInsensitive, row.insensitive);
        // The focus itself stays on the list. Its current row gets only the focus path bit, and
        // only while the page's focus is this list.
        w->state &= ~(kStateFocus | kStateFocusPath);
        if (i == f && focused) w->state |= kStateFocusPath;
        list.children.push_back(std::move(w));
    }
}

// Clears the active flag of the old row here because arrange_list clears it only within the shown
// range. No callback is queued: arrange_list notices the new index by comparing it with
// notified_focus.
void lb_set_focus(LiveWidget& list, std::int32_t index) {
    auto& rows = list.items;
    const auto n = static_cast<std::int64_t>(rows.size());
    if (prop_has(list, "focus_index")) {
        const std::int64_t old = prop_whole(list, "focus_index");
        if (old >= 0 && old < n) rows[static_cast<std::size_t>(old)].active = false;
    }
    std::int64_t now = index;
    // With rows the index is clamped, so -3 becomes 0. An empty list keeps a negative index and
    // turns any other into -1, so that it never names a missing row.
    if (n == 0) now = index < 0 ? index : -1;
    else now = std::clamp<std::int64_t>(now, 0, n - 1);
    list.set_property("focus_index", Value::of_int(static_cast<std::int32_t>(now)));
    if (now >= 0 && now < n) rows[static_cast<std::size_t>(now)].active = prop_number(list, "focus_active", 1) != 0;
}

// Moves by count sensitive rows, where insensitive ones are passed over and not counted: from row
// 1 with row 2 insensitive, a count of 2 ends at row 4. If the count cannot be met, the focus
// stays where it was and the result is false.
bool lb_step(LiveWidget& list, std::int32_t count, bool forward) {
    if (!prop_has(list, "focus_index") || count < 1) return false;
    const std::int64_t f = prop_whole(list, "focus_index");
    const auto n = static_cast<std::int64_t>(list.items.size());
    if (f < 0 || n == 0) return false;
    const bool repeat = prop_number(list, "repeat") != 0;
    std::int64_t i = f;
    // At most one round: past that the walk only meets rows it has seen.
    for (std::int64_t steps = 0; steps < n; ++steps) {
        i += forward ? 1 : -1;
        if (i < 0 || i >= n) {
            if (!repeat) return false;
            i = forward ? 0 : n - 1;
        }
        // Back at the start means a full round without enough rows. An index past the end is never
        // met again, which is why the loop also limits its steps.
        if (i == f) return false;
        if (!list.items[static_cast<std::size_t>(i)].insensitive && --count == 0) {
            lb_set_focus(list, static_cast<std::int32_t>(i));
            return true;
        }
    }
    return false;
}

bool list_key_after(Runtime& runtime, LiveWidget& list, Key key) {
    const std::shared_ptr<LiveWidget> hold = list.self();
    const bool along_x = prop_number(list, "direction") == 0;
    bool forward = false;
    if (key == (along_x ? Key::right : Key::down)) forward = true;
    else if (key != (along_x ? Key::left : Key::up)) return false;
    std::int32_t count = 1;
    // A step_min of 0 or less gives a count of 0, which lb_step refuses, so the list then takes no
    // arrow keys.
    if (prop_has(list, "step_min")) count = std::max(prop_whole(list, "step_min"), 0);
    if (!lb_step(list, count, forward)) return false;
    if (LiveWidget* page = list.page()) runtime.navigate_sound(*page);
    return true;
}

// Null also when the current row has no widget of its own and has not been shown yet, as
// arrange_list makes the copies. The row keeps ownership of the result.
LiveWidget* list_cursor_row(LiveWidget& list) {
    if (!prop_has(list, "focus_index")) return nullptr;
    const std::int64_t f = prop_whole(list, "focus_index");
    if (f < 0 || f >= static_cast<std::int64_t>(list.items.size())) return nullptr;
    const LiveWidget::ListItem& row = list.items[static_cast<std::size_t>(f)];
    return row.widget ? row.widget.get() : row.made.get();
}

LiveWidget* scroll_content(LiveWidget& widget) {
    const auto clip = widget.child("clip");
    return clip ? clip->child("space").get() : nullptr;
}

void put_rect(LiveWidget& widget, const Rect& rect) {
    // At rest the rectangle is the one already there: nothing to write.
    if (const auto now = widget.geometry();
        now && now->x == rect.x && now->y == rect.y && now->width == rect.width && now->height == rect.height)
        return;
    Property* g = find_property(widget.widget, "geometry");
    if (!g) {
        // Setting one coordinate is the way to get the property created; it is then looked up
        // again and filled whole.
        widget.set_property("x", prop_float(rect.x));
        g = find_property(widget.widget, "geometry");
        if (!g) return;
    }
    g->values.resize(4, "0");
    g->values[0] = number_text(rect.x);
    g->values[1] = number_text(rect.y);
    g->values[2] = number_text(rect.width);
    g->values[3] = number_text(rect.height);
}

// Adds up the offsets from the focused widget to the content, then finds the content offset that
// centres it. When the widget is not inside the content, the result is false and x and y are left
// as they were.
bool scroll_window_target(LiveWidget& window, const LiveWidget& focused, float& x, float& y) {
    LiveWidget* content = scroll_content(window);
    const auto clip = window.child("clip");
    if (!content || !clip || &focused == content) return false;
    float fx = 0, fy = 0;
    const LiveWidget* w = &focused;
    for (std::int32_t level = 0; w && w != content; ++level) {
        if (level > kMaxWidgetDepth) return false;
        if (const auto g = w->geometry()) {
            fx += g->x;
            fy += g->y;
        }
        w = w->parent_widget();
    }
    if (!w) return false;
    const auto k = clip->geometry();
    const auto c = content->geometry();
    if (!k || !c) return false;
    const auto fg = focused.geometry();
    const float fw = fg ? fg->width : 0.0f, fh = fg ? fg->height : 0.0f;
    const auto centre = [](float clip_size, float content_size, float own, float at) {
        if (clip_size >= content_size) return 0.0f;
        // Clip 100, content 300 and a widget of 20 at 150 give 40 - 150 = -110. At 0 the result is
        // limited to 0 and at 290 to -200, so no empty space shows at either end.
        const float v = (clip_size - own) / 2 - at;
        const float lo = clip_size - content_size;
        return v < lo ? lo : (v > 0 ? 0.0f : v);
    };
    x = centre(k->width, c->width, fw, fx);
    y = centre(k->height, c->height, fh, fy);
    return true;
}

float bar_arrow(const LiveWidget& bar, bool horizontal) {
    const auto dec = bar.child("dec");
    if (!dec) return 0;
    const auto g = dec->geometry();
    if (!g) return 128;
    return horizontal ? g->width : g->height;
}

void place_scroll_bar_pinch(const LiveWidget& window, const LiveWidget& content, LiveWidget& bar, bool horizontal) {
    const auto base = bar.child("base");
    const auto pinch = bar.child("pinch");
    if (!base || !pinch) return;
    const Rect b = bar.geometry().value_or(Rect{0, 0, 128, 128});
    const Rect t = base->geometry().value_or(Rect{0, 0, 128, 128});
    const Rect w = window.geometry().value_or(Rect{0, 0, 128, 128});
    const Rect c = content.geometry().value_or(Rect{0, 0, 128, 128});
    const float length = horizontal ? c.width : c.height;
    if (!(length > 0)) return;
    // Scales content lengths to the track: a track of 200 for a content of 800 gives 0.25. A
    // window of 400 then makes a pinch of 100, and a content offset of -100 moves it 25 past the
    // arrow. The offset is negative when scrolled, hence the subtraction.
    const float ratio = (horizontal ? t.width : t.height) / length;
    const float pos = bar_arrow(bar, horizontal) - (horizontal ? c.x : c.y) * ratio;
    const float size = (horizontal ? w.width : w.height) * ratio;
    put_rect(*pinch, horizontal ? Rect{pos, 0, size, b.height} : Rect{0, pos, b.width, size});
}

// Adjusts the vertical target of each scroll box around the widget, nested ones included, by the
// least amount that shows it. It starts from the target and not the current offset, so calls made
// during a scroll add up correctly.
void scroll_into_view(LiveWidget& widget) {
    const auto own = widget.geometry();
    const float c = own ? own->height : 0.0f;
    LiveWidget* a = widget.parent_widget();
    for (std::int32_t level = 0; a && level <= kMaxWidgetDepth; ++level, a = a->parent_widget()) {
        if (!a->is("ScrollBox")) continue;
        LiveWidget* content = scroll_content(*a);
        const auto clip = a->child("clip");
        if (!content || !clip) continue;
        const auto content_g = content->geometry();
        const auto clip_g = clip->geometry();
        if (!content_g || !clip_g) continue;
        float b = 0;
        const LiveWidget* w = &widget;
        for (std::int32_t up = 0; w && w != content && up <= kMaxWidgetDepth; ++up, w = w->parent_widget())
            if (const auto g = w->geometry()) b += g->y;
        if (w != content) continue; // the widget is no part of this box's content
        float e = a->scroll_target;
        const float f = clip_g->height;
        const float g = std::min(f - content_g->height, 0.0f);
        if (b + e < 0) e = -b;
        // Tested last, so a widget taller than the clip shows its bottom end. With clip 100, a
        // widget of 20 at 150 and target 0, the new target is 100 - 150 - 20 = -70.
        if (b + c + e > f) e = f - b - c;
        a->scroll_target = e < g ? g : (e > 0 ? 0.0f : e);
    }
}

} // namespace kelv::menu
