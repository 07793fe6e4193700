/*
 * Walks the live widgets of the open pages without recursion and hands each to a visitor. Both
 * public functions use this walk: one visits everything and sets a property, the other stops at
 * its first match and queues an event for it. The stack and the set of met widgets are kept per
 * thread between calls, so a visitor must not start a walk of its own.
 */
#include "game/menu_pages/guide_pages.h"

#include "game/menu/live_widget.h"
#include "game/menu/runtime.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kelv {

namespace {

// The widgets a walk has met: an open-addressing set of pointers, kept at most half full.
class SeenSet {
public:
    void reset() {
        if (slots_.empty()) slots_.assign(1024, nullptr);
        else std::fill(slots_.begin(), slots_.end(), nullptr);
        size_ = 0;
    }
    // False when the pointer was in the set already.
    bool insert(const void* p) {
        // Growing first keeps empty slots in the table, and an empty slot is what ends the probe
        // loop for a new pointer. With 1024 slots and 512 pointers held, the next insert doubles
        // the table.
        if (2 * (size_ + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(p) & mask;; i = (i + 1) & mask) {
            if (slots_[i] == p) return false;
            if (!slots_[i]) {
                slots_[i] = p;
                ++size_;
                return true;
            }
        }
    }

private:
    static std::size_t hash(const void* p) {
        auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        v ^= v >> 33;
        v *= 0xff51afd7ed558ccdull;
        v ^= v >> 33;
        return static_cast<std::size_t>(v);
    }
    void grow() {
        std::vector<const void*> old(slots_.size() * 2, nullptr);
        // After the swap `old` holds the entries and the table is the larger empty one, so the
        // inserts below place them under the new mask.
        old.swap(slots_);
        size_ = 0;
        for (const void* p : old)
            if (p) insert(p);
    }

    std::vector<const void*> slots_;
    std::size_t size_ = 0;
};

// Calls `visit` for each widget in walk order until it answers true; true when it did.
template <typename Visit>
bool walk_pages(const menu::Runtime& runtime, Visit&& visit) {
    // Reused between frames: the walk runs every frame while the guide shows.
    thread_local SeenSet seen;
    thread_local std::vector<std::pair<menu::LiveWidget*, int>> stack;
    seen.reset();
    stack.clear();
    const std::vector<std::shared_ptr<menu::LiveWidget>>& pages = runtime.pages();
    // Pushed in reverse, so that the first page comes off the stack first; the children below
    // likewise.
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        if (*it) stack.emplace_back(it->get(), 0);
    while (!stack.empty()) {
        const auto [widget, depth] = stack.back();
        stack.pop_back();
        // Marked when taken off the stack, not when pushed, so a shared child keeps its earliest
        // place in the walk.
        if (!seen.insert(widget)) continue;
        if (visit(*widget)) return true;
        if (depth + 1 >= menu::kMaxWidgetDepth) continue;
        for (auto it = widget->children.rbegin(); it != widget->children.rend(); ++it)
            if (*it) stack.emplace_back(it->get(), depth + 1);
    }
    return false;
}

} // namespace

void hide_guide_buttons(menu::Runtime& runtime) {
    walk_pages(runtime, [](menu::LiveWidget& widget) {
        if (widget.widget.class_name == "ImageFace" && widget.name == "ButtonTex")
            widget.set_property("visible", script::Value::of_int(0));
        return false;
    });
}

bool end_guide(menu::Runtime& runtime) {
    menu::LiveWidget* view = nullptr;
    walk_pages(runtime, [&view](menu::LiveWidget& widget) {
        if (widget.widget.class_name != "SceneViewFace") return false;
        view = &widget;
        return true;
    });
    if (!view) return false;
    runtime.push_script_event(*view, "onSceneViewFinish");
    return true;
}

} // namespace kelv
