#include "game/menu_actors/pointer_hit_internal.h"

#include "game/menu/runtime.h"
#include "game/menu_widgets/widget_behaviour.h"

#include <algorithm>
#include <unordered_set>

namespace kelv::menu {
namespace pointer {

LiveWidget* top_page(const Runtime& runtime) {
    if (runtime.pages.empty()) return nullptr;
    return runtime.pages.back().get();
}

std::shared_ptr<LiveWidget> shared_of(LiveWidget* widget) {
    if (!widget) return nullptr;
    return std::static_pointer_cast<LiveWidget>(widget->weak_from_this().lock());
}

bool box_holds(const DrawnBox& box, float x, float y) {
    if (!box.widget || !(box.box.width > 0) || !(box.box.height > 0)) return false;
    if (!(box.box.x <= x && x < box.box.x + box.box.width && box.box.y <= y && y < box.box.y + box.box.height))
        return false;
    return !box.alive.expired();
}

LiveWidget* open_option_menu_of(const LiveWidget& row) {
    LiveWidget* vbox = row.parent_widget();
    if (!vbox || vbox->name != "vbox") return nullptr;
    LiveWidget* popup = vbox->parent_widget();
    if (!popup || popup->name != "popup") return nullptr;
    LiveWidget* menu = popup->parent_widget();
    if (!menu || !menu->is("OptionMenu") || prop_number(*menu, "is_popuped") == 0) return nullptr;
    return menu;
}

int row_in(const LiveWidget& list, const LiveWidget& child) {
    int index = 0;
    for (const auto& c : list.children) {
        if (!c->is_composite()) continue;
        if (c.get() == &child) return index;
        ++index;
    }
    return -1;
}

std::shared_ptr<LiveWidget> current_item(const LiveWidget& select_box) {
    std::vector<const std::shared_ptr<LiveWidget>*> items;
    for (const auto& c : select_box.children)
        if (c->is_composite()) items.push_back(&c);
    if (items.empty()) return nullptr;
    const auto last = static_cast<std::int32_t>(items.size() - 1);
    return *items[static_cast<std::size_t>(std::clamp(prop_whole(select_box, "index"), 0, last))];
}

namespace {

using Set = std::unordered_set<const LiveWidget*>;

bool in(const Set& set, const LiveWidget* widget) { return widget && set.contains(widget); }

bool current_in(const LiveWidget& select_box, const Set& set) {
    const auto item = current_item(select_box);
    return item && set.contains(item.get());
}

enum class Walk { next_box, found, missed };

// The walk of step 4 from the box's widget up, with the result in `out`.
Walk walk_up(const LiveWidget* page, LiveWidget* open_menu, const Set& set, std::shared_ptr<LiveWidget> w,
             PointerHit& out) {
    for (std::int32_t depth = 0; w && depth <= kMaxWidgetDepth; ++depth) {
        if (w.get() == page) return Walk::next_box;
        auto p = shared_of(w->parent_widget());
        if (!p) return Walk::next_box;
        if (LiveWidget* menu = open_option_menu_of(*w)) {
            if (menu != open_menu) return Walk::next_box;
            const int row = row_in(*p, *w);
            if (row < 0 || (w->state & kStateInsensitive)) return Walk::missed;
            out = {PointerHit::Kind::option_row, w, shared_of(menu), row};
            return Walk::found;
        }
        if (open_menu) {
            w = std::move(p);
            continue;
        }
        if ((w->name == "dec_arrow" || w->name == "inc_arrow") && p->is("ScrollBox")) {
            for (const auto& c : p->children) {
                if ((c->is("ListBox") && in(set, c.get())) || (is_select_box(*c) && current_in(*c, set))) {
                    out = {PointerHit::Kind::scroll_arrow, w, c, w->name == "dec_arrow" ? -1 : 1};
                    return Walk::found;
                }
            }
            return Walk::next_box;
        }
        if (is_select_box(*p) && w->is_composite()) {
            if (current_in(*p, set)) {
                out = {PointerHit::Kind::select_item, w, p, row_in(*p, *w)};
                return Walk::found;
            }
            w = std::move(p);
            continue;
        }
        if (p->is("ListBox") && in(set, p.get())) {
            const auto& items = p->items;
            const auto row = std::find_if(items.begin(), items.end(), [&](const LiveWidget::ListItem& item) {
                return item.widget == w || item.made == w;
            });
            if (row != items.end()) {
                if (row->insensitive) return Walk::missed;
                out = {PointerHit::Kind::list_row, w, p, static_cast<int>(row - items.begin())};
                return Walk::found;
            }
        } else if (in(set, w.get())) {
            out = {PointerHit::Kind::widget, w, nullptr, -1};
            return Walk::found;
        }
        w = std::move(p);
    }
    return Walk::next_box;
}

} // namespace

PointerHit hit_in(Runtime& runtime, const std::vector<DrawnBox>& boxes, const std::vector<FocusCandidate>& candidates,
                  float x, float y) {
    const LiveWidget* page = top_page(runtime);
    if (!page) return {};
    Set set;
    set.reserve(candidates.size());
    LiveWidget* open_menu = nullptr;
    for (const auto& c : candidates) {
        if (!c.widget) continue;
        set.insert(c.widget.get());
        if (!open_menu) open_menu = open_option_menu_of(*c.widget);
    }
    for (auto box = boxes.rbegin(); box != boxes.rend(); ++box) {
        if (!box_holds(*box, x, y)) continue;
        auto held = std::const_pointer_cast<LiveWidget>(box->alive.lock());
        if (!held || held.get() != box->widget) continue;
        PointerHit out;
        switch (walk_up(page, open_menu, set, std::move(held), out)) {
        case Walk::found: return out;
        case Walk::missed: return {};
        case Walk::next_box: break;
        }
    }
    return {};
}

} // namespace pointer

PointerHit pointer_hit(Runtime& runtime, const std::vector<DrawnBox>& boxes, float x, float y) {
    LiveWidget* page = pointer::top_page(runtime);
    if (!page) return {};
    return pointer::hit_in(runtime, boxes, focus_candidates(*page, false), x, y);
}

} // namespace kelv::menu
