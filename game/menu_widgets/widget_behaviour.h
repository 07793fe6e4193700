#pragma once

// The built-in behaviour of the widget classes that the class members, the pointer code and
// the per-frame step share: menu sounds, option menus and select boxes, scale and slider bars,
// list boxes and scroll windows. The entry points the Runtime calls (step_widgets,
// widget_key, focus_candidates ...) are declared in live_widget.h.
//
// Numbers are read from the widget's properties on every use (Widget::number, 0 when absent
// unless said otherwise); numbers written are float Values unless said otherwise. Missing
// children or properties never fail: the step that needs them is skipped.
//
// Threads: the Runtime's thread.

#include "game/menu_widgets/widgets.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelv::menu {

// At most this many rows of a list are shown (and get widgets) in one frame.
inline constexpr std::int64_t kMaxShownRows = 1024;

// Sounds: "sound"."play"(name) on the Runtime; `om_play` plays "cursor".
void play(Runtime& runtime, const char* name);
void om_play(Runtime& runtime);

// Option menus: the child "popup", its child "vbox" (the list) and the list's composite
// children (the items).
std::shared_ptr<LiveWidget> option_list(const LiveWidget& widget);
std::vector<std::shared_ptr<LiveWidget>> option_items(const LiveWidget& widget);
std::int32_t option_clamp(const LiveWidget& widget, std::int32_t index);
// The first sensitive item from `start` on, or -1.
std::int32_t option_sensitive(const LiveWidget& widget, std::int32_t start, bool forward);
bool option_move(LiveWidget& widget, std::int32_t delta);
bool option_point(Runtime& runtime, LiveWidget& widget, std::int32_t index);
void option_place(LiveWidget& widget, float y);
void arrange_option_menu(LiveWidget& widget);
void option_script(Runtime& runtime, LiveWidget& widget, const char* name, std::vector<script::Value> args);
float om_num(const LiveWidget& widget, const char* name);
void om_set(LiveWidget& widget, const char* name, float value);
bool option_key(Runtime& runtime, LiveWidget& widget, Key key);

// Select boxes: the composite children are the items.
std::vector<std::shared_ptr<LiveWidget>> composite_children(const LiveWidget& widget);
// The item at the box's "index", clamped to its items; null without items.
std::shared_ptr<LiveWidget> current_item(const LiveWidget& select_box);
bool select_box_more(const LiveWidget& widget, bool after);
bool select_box_key(Runtime& runtime, LiveWidget& widget, Key key);

// Scale bars and slider bars.
void bar_init(LiveWidget& widget);
void bar_set(LiveWidget& widget, const char* name, float value);
void bar_seti(LiveWidget& widget, const char* name, std::int32_t value);
bool bar_popup_mode(const LiveWidget& widget);
void bar_close(Runtime& runtime, LiveWidget& widget, bool cancel);
void scale_value_notify(Runtime& runtime, LiveWidget& widget);
void scale_step_notify(Runtime& runtime, LiveWidget& widget);
bool slider_move(LiveWidget& widget, std::int32_t delta);
void slider_notify(Runtime& runtime, LiveWidget& widget, bool sound);
void place_pinch(LiveWidget& widget, float shown, float lower, float range);
void cursor_shown(Runtime& runtime, bool shown);
bool bar_key(Runtime& runtime, LiveWidget& widget, Key key);

// List boxes.
float lb_total(const LiveWidget& list);
void lb_set_focus(LiveWidget& list, std::int32_t index);
inline void list_set_focus(LiveWidget& list, std::int32_t index) { lb_set_focus(list, index); }
bool lb_step(LiveWidget& list, std::int32_t count, bool forward);
void arrange_list(Runtime& runtime, LiveWidget& list);

// Scroll boxes and scroll windows: the content is the child "space" of the child "clip".
LiveWidget* scroll_content(LiveWidget& widget);
bool scroll_window_target(LiveWidget& window, const LiveWidget& focused, float& x, float& y);
void place_scroll_bar_pinch(const LiveWidget& window, const LiveWidget& content, LiveWidget& bar, bool horizontal);
float bar_arrow(const LiveWidget& bar, bool horizontal);
void put_rect(LiveWidget& widget, const Rect& rect);
// Lays a scroll bar's "dec", "inc", "base" and "pinch" out along its length.
void arrange_scroll_bar(LiveWidget& bar, bool horizontal);

// Property helpers of the behaviour code.
bool prop_has(const LiveWidget& widget, const char* name);
float prop_number(const LiveWidget& widget, const char* name, float fallback = 0);
// The number truncated toward zero and saturated; NaN gives 0.
std::int32_t prop_whole(const LiveWidget& widget, const char* name, std::int32_t fallback = 0);
script::Value prop_float(float value);

} // namespace kelv::menu
