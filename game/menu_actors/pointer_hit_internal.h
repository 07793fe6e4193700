#pragma once

// The pieces of the pointer hit test that the pointer actions share.

#include "game/menu_actors/pointer_input.h"
#include "game/menu_widgets/widgets.h"

#include <memory>
#include <vector>

#include <unordered_set>

namespace kelv::menu::pointer {

// The focus candidates of a page (`focus_candidates(page, false)`) as the hit test asks
// about them: membership and the first open option menu whose rows are candidates. Made
// from a list, or answered from each widget's ancestors without walking the whole page.
class Candidates {
public:
    explicit Candidates(const std::vector<FocusCandidate>& list);
    explicit Candidates(LiveWidget& page);

    bool has(const LiveWidget* widget) const;
    // The open option menu of the first candidate that is a row of one, or null.
    LiveWidget* open_menu() const { return open_menu_; }
    // Whether the page has no candidate at all.
    bool empty() const;

private:
    LiveWidget* page_ = nullptr; // set when answered from the ancestors
    std::unordered_set<const LiveWidget*> set_;
    LiveWidget* open_menu_ = nullptr;
};

// The hit under (x, y) when the caller already holds the top page's candidates.
PointerHit hit_in(Runtime& runtime, const std::vector<DrawnBox>& boxes, const Candidates& candidates, float x, float y);
// The open option menu whose popup row `row` is, or null.
LiveWidget* open_option_menu_of(const LiveWidget& row);
// The index of `child` among the composite children of `list`, or -1.
int row_in(const LiveWidget& list, const LiveWidget& child);
// The top page's widget, or null.
LiveWidget* top_page(const Runtime& runtime);
// Whether the box holds a live widget, has an area and contains (x, y).
bool box_holds(const DrawnBox& box, float x, float y);
// The widget as a shared pointer, or null when it is not shared-owned any more.
std::shared_ptr<LiveWidget> shared_of(LiveWidget* widget);

} // namespace kelv::menu::pointer
