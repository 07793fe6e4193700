// Widget keys by class, the one way to set a widget's current item, the menu sounds and the
// property helpers of the behaviour code.

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/menu/menu_services.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kelv::menu {

using script::Value;

bool prop_has(const LiveWidget& widget, const char* name) { return widget.widget.find(name) != nullptr; }

// Converting a double beyond float's range is undefined, so such values become infinities first;
// 1e39 gives INFINITY. NaN fails both comparisons and stays NaN.
float prop_number(const LiveWidget& widget, const char* name, float fallback) {
    const double d = widget.widget.number(name, fallback);
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

std::int32_t prop_whole(const LiveWidget& widget, const char* name, std::int32_t fallback) {
    return torv::saturate_cast<std::int32_t>(widget.widget.number(name, fallback));
}

// Script floats are kept as bit patterns of the ee format, so a host float is converted before it
// is stored.
Value prop_float(float value) { return Value::of_float(torv::ee::from_host(value).bits); }

void play(Runtime& runtime, const char* name) { runtime.sound("sound", "play", {Value::string(name)}); }

void om_play(Runtime& runtime) { play(runtime, "cursor"); }

// Keeps the order of the children. A select box's "index" counts along this list, not along all
// children.
std::vector<std::shared_ptr<LiveWidget>> composite_children(const LiveWidget& widget) {
    std::vector<std::shared_ptr<LiveWidget>> out;
    for (const auto& c : widget.children)
        if (c->is_composite()) out.push_back(c);
    return out;
}

std::shared_ptr<LiveWidget> current_item(const LiveWidget& select_box) {
    // Counted first, so that the hit test asking this of many widgets allocates nothing.
    const auto count = std::count_if(select_box.children.begin(), select_box.children.end(),
                                     [](const auto& c) { return c->is_composite(); });
    if (count == 0) return nullptr;
    auto left = std::clamp<std::int64_t>(prop_whole(select_box, "index"), 0, count - 1);
    // The countdown runs only on composite children, as && skips it for the others. With children
    // label, A, B and index 1, the label is passed over, A lowers the count to 0 and B is
    // returned.
    for (const auto& c : select_box.children)
        if (c->is_composite() && left-- == 0) return c;
    return nullptr;
}

namespace {

// The bounds must themselves fit in 32 bits for the cast to keep the value.
std::int32_t clamp_whole(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return static_cast<std::int32_t>(v < lo ? lo : (v > hi ? hi : v));
}

void set_select_index(Runtime& runtime, LiveWidget& widget, std::int32_t index, bool notify) {
    // The copied list also keeps the items alive while set_focus and the handler run below.
    const auto items = composite_children(widget);
    const auto n = static_cast<std::int64_t>(items.size());
    std::int64_t k = index;
    if (n > 0) {
        // The remainder keeps the sign of k, hence the added n: with 3 items, -1 gives -1, then 2,
        // the last item. Without "repeat" the index stops at either end.
        if (prop_number(widget, "repeat") != 0) k = ((k % n) + n) % n;
        else k = std::clamp<std::int64_t>(k, 0, n - 1);
    }
    const std::int32_t old = prop_whole(widget, "index");
    const auto now = static_cast<std::int32_t>(k);
    widget.set_property("index", Value::of_int(now));
    // An empty box still stores the index, neither wrapped nor clamped; there is nothing to lay
    // out or focus.
    if (n == 0) return;
    select_box_layout(widget, !notify);
    LiveWidget* page = widget.page();
    const std::shared_ptr<LiveWidget> hold_page = page ? page->self() : nullptr;
    if (page) {
        const auto focus = page->focus_widget.lock();
        const auto& current = items[static_cast<std::size_t>(k)];
        // The focus follows the index only if it already sat on a direct child of this box, so
        // setting an index from elsewhere does not pull the focus over.
        if (focus && focus->parent_widget() == &widget && focus != current) runtime.set_focus(*page, current);
    }
    // The index after wrapping or clamping is compared, so a request that ends on the same item
    // makes no sound and calls no handler.
    if (notify && now != old) {
        if (page) runtime.navigate_sound(*page);
        runtime.call_now(widget, "onValueChanged", {runtime.render_context(), Value::of_int(now)});
    }
}

} // namespace

// A box answers only to the keys of its own direction. It returns true only if the index really
// changed; other keys return false without any handler being called.
bool select_box_key(Runtime& runtime, LiveWidget& widget, Key key) {
    const bool vertical = prop_number(widget, "direction") != 0;
    std::int64_t d = 0;
    if (vertical && key == Key::up) d = -1;
    else if (vertical && key == Key::down) d = 1;
    else if (!vertical && key == Key::left) d = -1;
    else if (!vertical && key == Key::right) d = 1;
    else return false;
    const std::int32_t old = prop_whole(widget, "index");
    // The sum is formed in 64 bits, so stepping from the largest index cannot overflow.
    widget_set_index(runtime, widget, clamp_whole(old + d, INT32_MIN, INT32_MAX), true);
    // Read back because the box may have refused the step or a handler changed it. With 3 items,
    // no repeat and index 2, a step to 3 is clamped to 2, so "onValueDisabled" gets 2 and the key
    // counts as unused.
    if (prop_whole(widget, "index") != old) return true;
    runtime.call_now(widget, "onValueDisabled", {runtime.render_context(), Value::of_int(old)});
    return false;
}

bool widget_key(Runtime& runtime, LiveWidget& widget, Key key) {
    // A handler called at once may drop the widget from its tree.
    const std::shared_ptr<LiveWidget> hold = widget.self();
    if (is_select_box(widget)) return select_box_key(runtime, widget, key);
    if (widget.is("ScaleBar") || widget.is("SliderBar")) return bar_key(runtime, widget, key);
    if (widget.is("OptionMenu")) return option_key(runtime, widget, key);
    if (widget.is("LoggerFace")) return menu_services().logger_face_key(runtime, widget, key);
    return false;
}

// What an index means depends on the class: an item, a bar's value or a menu entry. `notify` has
// an effect only on select boxes; the other classes ignore it.
void widget_set_index(Runtime& runtime, LiveWidget& widget, std::int32_t index, bool notify) {
    const std::shared_ptr<LiveWidget> hold = widget.self();
    if (is_select_box(widget)) {
        set_select_index(runtime, widget, index, notify);
    } else if (widget.is("ScaleBar")) {
        // bar_init runs first, so that the limits are read only after it has set up the bar.
        bar_init(widget);
        const float lo = prop_number(widget, "min", 0), hi = prop_number(widget, "max", 100);
        float v = static_cast<float>(index);
        v = v < lo ? lo : (v > hi ? hi : v);
        bar_set(widget, "value", v);
    } else if (widget.is("SliderBar")) {
        bar_init(widget);
        // Slider limits are whole numbers, and the result goes to "index", whereas a scale bar
        // keeps a float in "value".
        const std::int64_t lo = prop_whole(widget, "min"), hi = prop_whole(widget, "max");
        std::int64_t v = index;
        v = v < lo ? lo : (v > hi ? hi : v);
        bar_seti(widget, "index", static_cast<std::int32_t>(v));
    } else if (widget.is("OptionMenu")) {
        // Searches from the wanted entry onwards for a sensitive one, a negative index starting at
        // 0. If there is none, "index" stays as it was, but the menu is still arranged.
        const std::int32_t s = option_sensitive(widget, std::max(index, 0), true);
        if (s >= 0) widget.set_property("index", Value::of_int(option_clamp(widget, s)));
        arrange_option_menu(widget);
    } else {
        // Other classes store the index unchecked.
        widget.set_property("index", Value::of_int(index));
    }
}

} // namespace kelv::menu
