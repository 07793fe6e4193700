#pragma once

// The widgets' built-in behaviour and script members over the live widget tree: keys, focus,
// steps, lists, bars, select boxes and the members of each widget class.
//
// Threads: the thread of the Runtime that built the tree.

#include "game/menu/layout.h"
#include "game/menu/live_widget.h"
#include "game/script/value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::menu {

class Runtime;
enum class Key : std::int32_t;

// The layout members of containers ("adjustSize", "arrangeColAuto", "arrangeRowAuto"), or null.
std::shared_ptr<script::Reference> container_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                    const std::string& name);
// The members of the text faces ("TextFace", "ToolTipFace", "InputTextFace", "TextBoxFace"),
// or null.
std::shared_ptr<script::Reference> text_face_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                    const std::string& name);
// The members of pages, select boxes, option menus, slider and scale bars, list boxes and
// scroll windows, or null.
std::shared_ptr<script::Reference> control_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                  const std::string& name);
// The members of the picture and colour faces ("ImageFace", "FrameImageFace", "MovieFace",
// "ProgressFace", "ColorChipFace", "CarFace", "ColorFace", "ColorWindow"), or null.
std::shared_ptr<script::Reference> image_face_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                                     const std::string& name);
// The members of the movie, slide-show, flash, graph and logger faces, or null.
std::shared_ptr<script::Reference> face_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                               const std::string& name);
// The chip words of a "ColorChipFace" from a list whose first four hold one marked word.
void set_chip_words(LiveWidget& widget, const script::Value& words);
struct PictureSize {
    float width = 0;
    float height = 0;
    bool found = false;
};
// The pixel size of the picture an image face shows.
PictureSize picture_size(Runtime* runtime, LiveWidget& widget);

// Built-in behaviour that scripts and the tree reach.
void widget_set_index(Runtime& runtime, LiveWidget& widget, std::int32_t index, bool notify);
void select_box_layout(LiveWidget& widget, bool instant);
void widget_children_changed(Runtime& runtime, LiveWidget& widget);


// False for "visible" 0; else the state filter of "visible_condition" and "visible_compare".
bool condition_holds(const LiveWidget& widget);


// The widgets of a page that can take the focus, in depth-first order; `clipped` cuts them
// to their scroll windows and counts the group of the focus.
std::vector<FocusCandidate> focus_candidates(LiveWidget& page, bool clipped);
std::shared_ptr<LiveWidget> first_focus(LiveWidget& page);
Rect navigate_region(const LiveWidget& widget, const Rect& screen, const char* name);
// The rectangle clipped to the bounds; outside them, a point on their edge.
Rect focus_cut(const Rect& rect, const Rect& bounds);

// Built-in widget behaviour.
bool widget_key(Runtime& runtime, LiveWidget& widget, Key key);
void widget_focus_entered(Runtime& runtime, LiveWidget& widget);
void step_widgets(Runtime& runtime, LiveWidget& page);
void scroll_into_view(LiveWidget& widget);
LiveWidget* list_cursor_row(LiveWidget& list);
bool list_key_after(Runtime& runtime, LiveWidget& list, Key key);
bool scale_bar_key_after(Runtime& runtime, LiveWidget& bar, Key key);

} // namespace kelv::menu
