#pragma once

// The pieces of the pointer hit test that the pointer actions share.

#include "game/menu_actors/pointer_input.h"
#include "game/menu_widgets/live_widget.h"

#include <memory>
#include <vector>

namespace kelv::menu::pointer {

// The hit under (x, y) when the caller already holds the top page's candidates.
PointerHit hit_in(Runtime& runtime, const std::vector<DrawnBox>& boxes, const std::vector<FocusCandidate>& candidates,
                  float x, float y);
// The open option menu whose popup row `row` is, or null.
LiveWidget* open_option_menu_of(const LiveWidget& row);
// The index of `child` among the composite children of `list`, or -1.
int row_in(const LiveWidget& list, const LiveWidget& child);
// A select box's composite child at its "index", clamped to its items; null without items.
std::shared_ptr<LiveWidget> current_item(const LiveWidget& select_box);
// The top page's widget, or null.
LiveWidget* top_page(const Runtime& runtime);
// Whether the box holds a live widget, has an area and contains (x, y).
bool box_holds(const DrawnBox& box, float x, float y);
// The widget as a shared pointer, or null when it is not shared-owned any more.
std::shared_ptr<LiveWidget> shared_of(LiveWidget* widget);

} // namespace kelv::menu::pointer
