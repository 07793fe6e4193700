/*
 * Resolves a screen point to the thing it hits on the top page. Drawn boxes are tried from last to
 * first, and from each box's widget the walk climbs the parents until it meets a role that a focus
 * candidate supports: option row, scroll arrow, select box item, list row or plain widget.
 * Candidates answers which widgets count, either from a ready set or by checking a widget's
 * ancestors when asked. The walk then reports a hit, a miss that ends the search, or nothing, in
 * which case the next box is tried.
 */
#include "game/menu_actors/pointer_hit_internal.h"

#include "game/menu/runtime.h"
#include "game/menu_widgets/widget_behaviour.h"

#include <algorithm>
#include <unordered_set>

namespace kelv::menu {
namespace pointer {

LiveWidget* top_page(const Runtime& runtime) {
    if (runtime.pages().empty()) return nullptr;
    return runtime.pages().back().get();
}

// Null also comes back for a null argument, so a parent pointer can be passed on untested.
std::shared_ptr<LiveWidget> shared_of(LiveWidget* widget) {
    if (!widget) return nullptr;
    return std::static_pointer_cast<LiveWidget>(widget->weak_from_this().lock());
}

// The left and top edges belong to the box, the right and bottom edges do not, so neighbours never
// share a point: x 10 with width 20 holds 10 up to just below 30. The negated size tests turn away
// NaN sizes too.
bool box_holds(const DrawnBox& box, float x, float y) {
    if (!box.widget || !(box.box.width > 0) || !(box.box.height > 0)) return false;
    if (!(box.box.x <= x && x < box.box.x + box.box.width && box.box.y <= y && y < box.box.y + box.box.height))
        return false;
    return !box.alive.expired();
}

// Climbs exactly three levels, row to "vbox" to "popup" to "OptionMenu". A closed menu gives null
// even when its rows still hang in the tree.
LiveWidget* open_option_menu_of(const LiveWidget& row) {
    LiveWidget* vbox = row.parent_widget();
    if (!vbox || vbox->name != "vbox") return nullptr;
    LiveWidget* popup = vbox->parent_widget();
    if (!popup || popup->name != "popup") return nullptr;
    LiveWidget* menu = popup->parent_widget();
    if (!menu || !menu->is("OptionMenu") || prop_number(*menu, "is_popuped") == 0) return nullptr;
    return menu;
}

// Children that are not composite are skipped without counting: for a plain label followed by
// composites A and B, B has index 1.
int row_in(const LiveWidget& list, const LiveWidget& child) {
    int index = 0;
    for (const auto& c : list.children) {
        if (!c->is_composite()) continue;
        if (c.get() == &child) return index;
        ++index;
    }
    return -1;
}

namespace {

// A widget that the candidate walk enters or adds: sensitive and shown by its condition.
bool passes(const LiveWidget& w) { return !(w.state & kStateInsensitive) && condition_holds(w); }

// The length test first: the page walk asks this of every widget.
bool popped(const LiveWidget& w) {
    const std::string& name = w.widget.class_name;
    return name.size() == 10 && name == "OptionMenu" && prop_number(w, "is_popuped") != 0;
}

// Whether the candidate walk from the page visits `widget`: every ancestor below the page
// passes and is a plain container that the walk goes into.
bool reached(const LiveWidget& page, const LiveWidget& widget) {
    // Neither the page nor the widget itself is tested here, so callers check the widget with
    // `passes` on their own. A chain that exceeds the depth limit counts as not reached.
    std::int32_t depth = 0;
    for (const LiveWidget* p = widget.parent_widget(); p && depth <= kMaxWidgetDepth; p = p->parent_widget(), ++depth) {
        if (p == &page) return true;
        if (!passes(*p) || is_select_box(*p) || popped(*p) || p->is("ListBox") || p->can_focus() || !p->is_composite())
            return false;
    }
    return false;
}

// The first open option menu with a sensitive row that the walk adds, depth first.
LiveWidget* first_open_menu(LiveWidget& page, LiveWidget& at, std::int32_t depth) {
    // A menu whose rows are all insensitive does not count, and the search goes on below it.
    if (depth > kMaxWidgetDepth) return nullptr;
    for (const auto& c : at.children) {
        if (popped(*c) && passes(*c) && reached(page, *c)) {
            for (const auto& item : option_items(*c))
                if (!(item->state & kStateInsensitive) && open_option_menu_of(*item) == c.get()) return c.get();
        }
        if (LiveWidget* below = first_open_menu(page, *c, depth + 1)) return below;
    }
    return nullptr;
}

// Of a select box the current item is the candidate, so it answers for the whole box.
bool current_in(const LiveWidget& select_box, const Candidates& candidates) {
    const auto item = current_item(select_box);
    return item && candidates.has(item.get());
}

// `next_box` lets the search go on with the box beneath, while `missed` ends it, so a disabled row
// hides whatever lies under it.
enum class Walk { next_box, found, missed };

// The walk from the box's widget up to the first candidate role it finds, with the result in `out`.
Walk walk_up(const LiveWidget* page, const Candidates& set, std::shared_ptr<LiveWidget> w, PointerHit& out) {
    LiveWidget* const open_menu = set.open_menu();
    for (std::int32_t depth = 0; w && depth <= kMaxWidgetDepth; ++depth) {
        if (w.get() == page) return Walk::next_box;
        auto p = shared_of(w->parent_widget());
        if (!p) return Walk::next_box;
        // Option rows are asked about first, because an open menu shuts out every other role. A
        // row of any menu but the candidates' open one gives this box up.
        if (LiveWidget* menu = open_option_menu_of(*w)) {
            if (menu != open_menu) return Walk::next_box;
            const int row = row_in(*p, *w);
            if (row < 0 || (w->state & kStateInsensitive)) return Walk::missed;
            out = {PointerHit::Kind::option_row, w, shared_of(menu), row};
            return Walk::found;
        }
        // The climb continues past parts of a row, such as its text, until the row itself is
        // reached.
        if (open_menu) {
            w = std::move(p);
            continue;
        }
        // For an arrow, `row` carries the direction, -1 or 1, instead of an index, and `list` is
        // the first sibling that can be stepped.
        if ((w->name == "dec_arrow" || w->name == "inc_arrow") && p->is("ScrollBox")) {
            for (const auto& c : p->children) {
                if ((c->is("ListBox") && set.has(c.get())) || (is_select_box(*c) && current_in(*c, set))) {
                    out = {PointerHit::Kind::scroll_arrow, w, c, w->name == "dec_arrow" ? -1 : 1};
                    return Walk::found;
                }
            }
            return Walk::next_box;
        }
        // Any composite child may be hit, not just the current item, as long as the current one is
        // a candidate. Otherwise the climb goes on above the select box.
        if (is_select_box(*p) && w->is_composite()) {
            if (current_in(*p, set)) {
                out = {PointerHit::Kind::select_item, w, p, row_in(*p, *w)};
                return Walk::found;
            }
            w = std::move(p);
            continue;
        }
        if (p->is("ListBox") && set.has(p.get())) {
            const auto& items = p->items;
            // A row is known by either of its two widget pointers, and the index counts all items,
            // insensitive ones included.
            const auto row = std::find_if(items.begin(), items.end(), [&](const LiveWidget::ListItem& item) {
                return item.widget == w || item.made == w;
            });
            if (row != items.end()) {
                if (row->insensitive) return Walk::missed;
                out = {PointerHit::Kind::list_row, w, p, static_cast<int>(row - items.begin())};
                return Walk::found;
            }
        } else if (set.has(w.get())) {
            out = {PointerHit::Kind::widget, w, nullptr, -1};
            return Walk::found;
        }
        w = std::move(p);
    }
    return Walk::next_box;
}

} // namespace

// The set holds bare addresses for comparison and does not keep the widgets alive.
Candidates::Candidates(const std::vector<FocusCandidate>& list) {
    set_.reserve(list.size());
    for (const auto& c : list) {
        if (!c.widget) continue;
        set_.insert(c.widget.get());
        if (!open_menu_) open_menu_ = open_option_menu_of(*c.widget);
    }
}

// The open menu is looked up once, here, while `has` reads the widgets' state at each call. An
// object kept across a menu opening or closing would mix the two.
Candidates::Candidates(LiveWidget& page) : page_(&page), open_menu_(first_open_menu(page, page, 0)) {}

bool Candidates::has(const LiveWidget* widget) const {
    if (!widget) return false;
    if (!page_) return set_.contains(widget);
    const LiveWidget& page = *page_;
    const LiveWidget& w = *widget;
    if (&w == &page) return false;
    // Added by the walk in its own right.
    if (passes(w) && !is_select_box(w) && !popped(w) && (w.is("ListBox") ? w.can_focus() && !w.items.empty() : w.can_focus()) &&
        reached(page, w))
        return true;
    const LiveWidget* parent = w.parent_widget();
    if (!parent || parent == &page) return false;
    // The current item of a select box.
    if (is_select_box(*parent))
        return passes(*parent) && reached(page, *parent) && current_item(*parent).get() == &w;
    // A sensitive row of an open option menu.
    if (LiveWidget* menu = open_option_menu_of(w)) {
        if ((w.state & kStateInsensitive) || !w.is_composite() || !passes(*menu) || !reached(page, *menu)) return false;
        // The row's parent must also be the very list that the menu names as its own.
        const auto list = option_list(*menu);
        return list.get() == parent;
    }
    return false;
}

// With a page this walks all of it, unlike `has`, so ask it last.
bool Candidates::empty() const {
    if (!page_) return set_.empty();
    return focus_candidates(*page_, false).empty();
}

PointerHit hit_in(Runtime& runtime, const std::vector<DrawnBox>& boxes, const Candidates& candidates, float x, float y) {
    const LiveWidget* page = top_page(runtime);
    if (!page) return {};
    for (auto box = boxes.rbegin(); box != boxes.rend(); ++box) {
        if (!box_holds(*box, x, y)) continue;
        // The lock keeps the widget alive through the walk.
        auto held = std::const_pointer_cast<LiveWidget>(box->alive.lock());
        if (!held || held.get() != box->widget) continue;
        PointerHit out;
        switch (walk_up(page, candidates, std::move(held), out)) {
        case Walk::found: return out;
        case Walk::missed: return {};
        case Walk::next_box: break;
        }
    }
    return {};
}

} // namespace pointer

// Builds fresh candidates on each call; use `hit_in` when several questions are asked about the
// same page.
PointerHit pointer_hit(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y) {
    LiveWidget* page = pointer::top_page(runtime);
    if (!page) return {};
    return pointer::hit_in(runtime, boxes, pointer::Candidates(*page), x, y);
}

} // namespace kelv::menu
