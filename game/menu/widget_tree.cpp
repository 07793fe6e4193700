// Tree operations of live widgets: append, remove, rename and copy.

#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/runtime.h"

#include <algorithm>
#include <set>

namespace kelv::menu {

namespace {

// Whether the member of that name holds exactly this widget.
bool member_holds(const LiveWidget& owner, const std::string& name, const LiveWidget* widget) {
    // Goes by address: the name may be missing, null or hold another value by now, and then the
    // caller must not erase it.
    const auto it = owner.members.find(name);
    return it != owner.members.end() && it->second && it->second->value.heap.get() == widget;
}

void take_out(std::vector<std::shared_ptr<LiveWidget>>& children, const LiveWidget* child) {
    std::erase_if(children, [&](const std::shared_ptr<LiveWidget>& c) { return c.get() == child; });
}

// Levels of the deepest descendant below the widget (0 for a leaf).
std::int32_t subtree_height(const LiveWidget& top) {
    std::int32_t height = 0;
    std::vector<std::pair<const LiveWidget*, std::int32_t>> stack{{&top, 0}};
    while (!stack.empty()) {
        const auto [w, level] = stack.back();
        stack.pop_back();
        // Raised before the depth test, so that an overlong tree answers a height above
        // kMaxWidgetDepth and append refuses it.
        height = std::max(height, level);
        // A malformed tree deeper than any allowed one needs no more walking.
        if (level > kMaxWidgetDepth) break;
        for (const auto& c : w->children) stack.emplace_back(c.get(), level + 1);
    }
    return height;
}

} // namespace

bool LiveWidget::append(const std::shared_ptr<LiveWidget>& child, const LiveWidget* before) {
    if (!child) return false;
    // An ancestor (or this widget) as a child would close a loop that every walk follows.
    std::int32_t depth = 0;
    // Counts the levels above this widget. Two levels below the root gives depth 2, and a child
    // with one level of its own then reaches 2 + 1 + 1 = 4. Both refusals come before any change.
    for (const LiveWidget* w = this; w; w = w->parent_widget()) {
        if (w == child.get()) return false;
        if (w->parent_widget()) ++depth;
    }
    if (depth + 1 + subtree_height(*child) > kMaxWidgetDepth) return false;

    // Must run while the child still has its old name, by which remove finds the old parent's
    // member; the loop below may change it.
    if (LiveWidget* old = child->parent_widget(); old && old != this) old->remove(child);
    take_out(children, child.get());
    if (!child->name.empty()) {
        // Names are keys in members, so siblings must differ. With Slot7 and Slot0 taken, a new
        // Slot7 has the stem Slot, tries Slot0 and becomes Slot1.
        std::set<std::string, std::less<>> taken;
        for (const auto& c : children) taken.insert(c->name);
        std::string stem = child->name;
        while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
        for (std::uint64_t n = 0; taken.contains(child->name); ++n) child->name = stem + std::to_string(n);
    }

    const std::shared_ptr<LiveWidget> me = self();
    child->parent = me;
    child->runtime = runtime;
    // Searched after take_out, which would invalidate the iterator. A before that is not a child,
    // or is the child itself, gives the end.
    auto place = std::find_if(children.begin(), children.end(),
                              [&](const std::shared_ptr<LiveWidget>& c) { return c.get() == before; });
    if (before == nullptr) place = children.end();
    // The first child outside the face classes sets the cell size. Without geometry the size stays
    // as it was.
    if (is_select_box(*this) && !is_face_class(child->widget.class_name) &&
        std::all_of(children.begin(), children.end(),
                    [](const std::shared_ptr<LiveWidget>& c) { return is_face_class(c->widget.class_name); })) {
        if (const auto g = child->geometry()) {
            cell_width = g->width;
            cell_height = g->height;
        }
    }
    children.insert(place, child);
    if (!child->name.empty()) define(child->name, child->as_value());
    if (is_select_box(*this)) menu_services().select_box_layout(*this, true);
    return true;
}

void LiveWidget::remove(const std::shared_ptr<LiveWidget>& child) {
    if (!child) return;
    if (member_holds(*this, child->name, child.get())) members.erase(child->name);
    take_out(children, child.get());
    if (is_select_box(*this)) menu_services().select_box_layout(*this, true);
}

void LiveWidget::remove_children() {
    for (const auto& c : children)
        if (member_holds(*this, c->name, c.get())) members.erase(c->name);
    children.clear();
}

// The parent's member goes first, while name still holds the old key. An empty new name leaves the
// widget a child without a member.
void LiveWidget::rename(const std::string& new_name) {
    const std::shared_ptr<LiveWidget> me = self();
    if (LiveWidget* p = parent_widget()) {
        if (member_holds(*p, name, this)) p->members.erase(name);
        if (!new_name.empty()) p->define(new_name, as_value());
    }
    name = new_name;
    set_property("name", script::Value::string(new_name));
}

void LiveWidget::arrange() {
    if (is_select_box(*this)) menu_services().select_box_layout(*this, true);
}

std::shared_ptr<LiveWidget> LiveWidget::copy() const {
    auto out = std::make_shared<LiveWidget>(name, parent);
    out->widget = widget;
    out->runtime = runtime;
    out->state = state & (kStateActive | kStateInsensitive);
    out->cell_width = cell_width;
    out->cell_height = cell_height;
    out->is_class = is_class;
    out->base = base;
    out->field_names = field_names;
    for (const auto& [member_name, variable] : members) {
        // Child widgets are skipped because append below defines a member for each copied child.
        if (!variable || dynamic_cast<const LiveWidget*>(variable->value.heap.get())) continue;
        out->members.emplace(member_name, std::make_shared<script::Variable>(variable->value));
    }
    // The copied child starts with c's parent, so append calls remove on the original. Going by
    // address, that finds no child or member to drop, and the list walked here stays whole.
    for (const auto& c : children) out->append(c->copy(), nullptr);
    return out;
}

} // namespace kelv::menu
