// Scale bars (a float value in a range, moved while a direction key is held) and slider bars
// (an integer index in a range), each optionally in popup mode, with their thumbs.

#include "engine/base/saturate.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"

#include <algorithm>
#include <cstdlib>

namespace kelv::menu {

using script::Value;

namespace {

// The low bound is tested first, so a reversed range still gives a defined result, unlike
// std::clamp: with lo 10 and hi 0, 5 gives 10 and 20 gives 0.
float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A whole number at the start of the text.
bool whole_text(const std::string& text, std::int32_t& out) {
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // No digits consumed means no number, and `out` keeps its old value. Text after the number is
    // ignored, so "12px" reads as 12.
    if (end == text.c_str()) return false;
    out = torv::saturate_cast<std::int32_t>(d);
    return true;
}

// The slider's "range": two texts, or two entries whose first texts are the numbers.
void slider_range(const LiveWidget& widget, std::int32_t& lo, std::int32_t& hi) {
    // 0 to 1 stands unless both numbers can be read. They are read into a and b first, so a
    // half-readable range never mixes one given bound with one default.
    lo = 0;
    hi = 1;
    const Property* p = widget.widget.find("range");
    if (!p) return;
    std::int32_t a = 0, b = 0;
    if (p->values.size() == 2) {
        if (whole_text(p->values[0], a) && whole_text(p->values[1], b)) {
            lo = a;
            hi = b;
        }
        return;
    }
    if (p->values.empty() && p->items.size() == 2 && !p->items[0].values.empty() && !p->items[1].values.empty() &&
        whole_text(p->items[0].values[0], a) && whole_text(p->items[1].values[0], b)) {
        lo = a;
        hi = b;
    }
}

// The two classes store their axis differently: a SliderBar runs along y when "direction" is not
// 0, a ScaleBar when "horizontal" is 0. bar_init settles "horizontal", so it should have run
// before.
bool along_y(const LiveWidget& widget) {
    if (widget.is("SliderBar")) return prop_number(widget, "direction") != 0;
    return widget.is("ScaleBar") && prop_number(widget, "horizontal") == 0;
}

// Up and left count down, down and right count up. A key across the bar's axis gives 0, which the
// callers treat as no movement.
std::int32_t key_direction(const LiveWidget& widget, Key key) {
    if (along_y(widget)) return key == Key::up ? -1 : (key == Key::down ? 1 : 0);
    return key == Key::left ? -1 : (key == Key::right ? 1 : 0);
}

void show_popup(LiveWidget& widget, bool shown) {
    if (const auto popup = widget.child("popup")) popup->set_property("visible", Value::of_int(shown ? 1 : 0));
}

} // namespace

void bar_set(LiveWidget& widget, const char* name, float value) { widget.set_property(name, prop_float(value)); }

void bar_seti(LiveWidget& widget, const char* name, std::int32_t value) {
    widget.set_property(name, Value::of_int(value));
}

// Turns the properties the project gave into a complete set, once per widget: "bar_ready" is
// written last and stops later calls. bar_key and control_member both call this before they touch
// a bar.
void bar_init(LiveWidget& widget) {
    if (prop_number(widget, "bar_ready") != 0) return;
    if (widget.is("SliderBar")) {
        std::int32_t lo = 0, hi = 1;
        slider_range(widget, lo, hi);
        // A reversed range collapses onto its low end, 5 to 2 becoming 5 to 5, because std::clamp
        // below requires lo not above hi.
        hi = std::max(lo, hi);
        bar_seti(widget, "min", lo);
        bar_seti(widget, "max", hi);
        bar_seti(widget, "display_min", lo);
        bar_seti(widget, "display_max", hi);
        if (!prop_has(widget, "step")) bar_seti(widget, "step", 1);
        const std::int32_t index = std::clamp(prop_whole(widget, "index"), lo, hi);
        bar_seti(widget, "index", index);
        bar_set(widget, "bar_shown", static_cast<float>(index));
    } else if (widget.is("ScaleBar")) {
        // "scale_direction" wins over a given "horizontal" and has the opposite sense: 0 there
        // means horizontal. With neither present the bar is horizontal.
        if (prop_has(widget, "scale_direction"))
            bar_seti(widget, "horizontal", prop_number(widget, "scale_direction") == 0 ? 1 : 0);
        else if (!prop_has(widget, "horizontal"))
            bar_seti(widget, "horizontal", 1);
        const float lo = prop_number(widget, "min", 0), hi = prop_number(widget, "max", 100);
        bar_set(widget, "min", lo);
        bar_set(widget, "max", hi);
        bar_set(widget, "display_min", 0);
        bar_set(widget, "display_max", 100);
        if (!prop_has(widget, "step")) bar_set(widget, "step", 1);
        const float value = prop_number(widget, "value", 0);
        bar_set(widget, "value", value);
        // "value" keeps the number as given; only "current_value" and "repeat_start" are brought
        // into the range. With min 50 and max 10 both become 50.
        const float v = clampf(value, lo, std::max(lo, hi));
        bar_set(widget, "current_value", v);
        bar_set(widget, "repeat_start", v);
    }
    show_popup(widget, false);
    bar_seti(widget, "bar_ready", 1);
}

bool bar_popup_mode(const LiveWidget& widget) {
    if (widget.is("SliderBar")) return prop_number(widget, "popup") != 0;
    return widget.child("popup") != nullptr;
}

void cursor_shown(Runtime& runtime, bool shown) {
    if (Object* app = object_of(runtime.render_context())) app->set("cursor_visible", Value::of_int(shown ? 1 : 0));
}

// A nonzero "cancel" mutes the sound, which is why bar_close sets that flag before it announces
// the restored value.
void scale_value_notify(Runtime& runtime, LiveWidget& widget) {
    if (prop_number(widget, "cancel") == 0) play(runtime, "param");
    runtime.queue_call(widget, "onValueChanged", {runtime.render_context(), widget.as_value()});
}

void scale_step_notify(Runtime& runtime, LiveWidget& widget) {
    runtime.queue_call(widget, "onStepChanged", {runtime.render_context(), widget.as_value()});
}

// Moves the index by `delta` and tells whether it changed. The sum is made in 64 bits so that an
// index near the 32-bit limit cannot overflow.
bool slider_move(LiveWidget& widget, std::int32_t delta) {
    const std::int64_t lo = prop_whole(widget, "min"), hi = prop_whole(widget, "max"), i = prop_whole(widget, "index");
    // Leaving here keeps the span at 1 or more for the modulo and the bounds in order for
    // std::clamp.
    if (hi < lo) return false;
    std::int64_t now = i + delta;
    if (prop_number(widget, "repeat") != 0) {
        const std::int64_t span = hi - lo + 1;
        // The second addition of span handles negative remainders: in 0 to 4, going down from 0
        // gives -1 % 5 = -1, then 4; going up from 4 gives 5 % 5 = 0.
        now = lo + (((now - lo) % span) + span) % span;
    } else {
        now = std::clamp(now, lo, hi);
    }
    bar_seti(widget, "index", static_cast<std::int32_t>(now));
    return now != i;
}

// The handler gets the index itself, while the scale bar's handlers get the widget. `sound` is
// false when bar_close puts the old index back.
void slider_notify(Runtime& runtime, LiveWidget& widget, bool sound) {
    if (sound) play(runtime, "param");
    if (prop_number(widget, "has_script") != 0)
        runtime.call_now(widget, "onValueChanged", {runtime.render_context(), Value::of_int(prop_whole(widget, "index"))});
}

void bar_close(Runtime& runtime, LiveWidget& widget, bool cancel) {
    // A script handler run during the close may drop the widget from the tree; this reference
    // keeps it alive for the writes that follow.
    const std::shared_ptr<LiveWidget> hold = widget.self();
    play(runtime, "cursor");
    if (widget.is("ScaleBar")) {
        bar_seti(widget, "cancel", cancel ? 1 : 0);
        if (cancel) {
            // The saved value is clamped again because a script can change min and max while the
            // popup is open.
            const float v = clampf(prop_number(widget, "bar_saved"), prop_number(widget, "min", 0),
                                   prop_number(widget, "max", 100));
            bar_set(widget, "value", v);
            bar_set(widget, "current_value", v);
            bar_set(widget, "repeat_start", v);
            scale_value_notify(runtime, widget);
            scale_step_notify(runtime, widget);
        }
    } else if (widget.is("SliderBar") && cancel) {
        bar_seti(widget, "index", prop_whole(widget, "bar_saved"));
        slider_notify(runtime, widget, false);
    }
    // The popup state is cleared after the notifications, so a handler called from slider_notify
    // still reads the bar as open.
    bar_seti(widget, "is_popuped", 0);
    cursor_shown(runtime, true);
    show_popup(widget, false);
}

// Puts the thumb at its share of the free track. With a track of 100, a thumb of 20, a range of 10
// and `shown` 5 above `lower`, it lands at 5 × (80 / 10) = 40.
void place_pinch(LiveWidget& widget, float shown, float lower, float range) {
    const auto popup = widget.child("popup");
    const auto thumb = (popup ? *popup : widget).child("pinch");
    if (!thumb) return;
    // The popup's thumb is used whenever a popup exists, but the popup's size counts as the track
    // only while it is open.
    const LiveWidget& track = popup && prop_number(widget, "is_popuped") != 0 ? *popup : widget;
    const auto t = track.geometry();
    const auto p = thumb->geometry();
    // Written as a negated test so that a NaN range is refused along with zero and negative ones,
    // before the division.
    if (!t || !p || !(range > 0)) return;
    if (along_y(widget)) thumb->set_property("y", prop_float((shown - lower) * ((t->height - p->height) / range)));
    else thumb->set_property("x", prop_float((shown - lower) * ((t->width - p->width) / range)));
}

// Returns true when the key is used up. A slider moves here; a scale bar only marks the start of a
// hold and gets its new value in scale_bar_key_after.
bool bar_key(Runtime& runtime, LiveWidget& widget, Key key) {
    bar_init(widget);
    const bool popup = bar_popup_mode(widget);
    const bool open = prop_number(widget, "is_popuped") != 0;
    const std::int32_t d = key_direction(widget, key);
    const bool scale = widget.is("ScaleBar");
    if (popup) {
        if (key == Key::cancel && open) {
            bar_close(runtime, widget, true);
            return true;
        }
        if (key == Key::accept && !open) {
            play(runtime, "cursor");
            bar_seti(widget, "is_popuped", 1);
            bar_seti(widget, "cancel", 0);
            cursor_shown(runtime, false);
            // bar_close puts this value back when the popup is cancelled.
            if (scale) bar_set(widget, "bar_saved", prop_number(widget, "value", 0));
            else bar_seti(widget, "bar_saved", prop_whole(widget, "index"));
            show_popup(widget, true);
            return true;
        }
        if (key == Key::accept && open) {
            bar_close(runtime, widget, false);
            return true;
        }
    }
    if (scale) {
        // Only the first press of a held key records "repeat_start"; the repeats leave it at the
        // value the hold began with.
        if (d != 0 && !runtime.key_repeat()) {
            bar_set(widget, "repeat_start",
                    clampf(prop_number(widget, "value", 0), prop_number(widget, "min", 0), prop_number(widget, "max", 100)));
            scale_step_notify(runtime, widget);
        }
        return false;
    }
    if (popup && !open) return false;
    if (d != 0) {
        // A step of 0 or less counts as 1, so a direction key always pushes the index in its own
        // direction.
        std::int32_t s = prop_whole(widget, "step");
        if (s < 1) s = 1;
        const std::int64_t delta = std::clamp<std::int64_t>(static_cast<std::int64_t>(d) * s, INT32_MIN, INT32_MAX);
        if (slider_move(widget, static_cast<std::int32_t>(delta))) {
            slider_notify(runtime, widget, true);
            return true;
        }
    }
    // An open popup swallows every key that reaches this point. Outside popup mode a slider
    // already at its end returns false, leaving the key to the caller.
    return popup && open;
}

bool scale_bar_key_after(Runtime& runtime, LiveWidget& widget, Key key) {
    const std::shared_ptr<LiveWidget> hold = widget.self();
    const bool popup = bar_popup_mode(widget);
    const bool open = prop_number(widget, "is_popuped") != 0;
    if (popup && !open) return false;
    const std::int32_t d = key_direction(widget, key);
    if (d != 0) {
        const float value = prop_number(widget, "value", 0);
        // With value 95, step 10 and max 100 the first press gives 100 and notifies; the next
        // leaves 100, so nothing is announced.
        const float now = clampf(value + static_cast<float>(d) * prop_number(widget, "step", 1),
                                 prop_number(widget, "min", 0), prop_number(widget, "max", 100));
        bar_set(widget, "value", now);
        if (now != value) {
            scale_value_notify(runtime, widget);
            scale_step_notify(runtime, widget);
            return true;
        }
    }
    return popup && open;
}

} // namespace kelv::menu
