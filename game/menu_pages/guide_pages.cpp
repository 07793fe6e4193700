#include "game/menu_pages/guide_pages.h"

#include "game/menu/live_widget.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kelv {

namespace {

// Calls `visit` for each widget in walk order until it answers true; true when it did.
template <typename Visit>
bool walk_pages(const menu::Runtime& runtime, Visit&& visit) {
    std::unordered_set<const menu::LiveWidget*> seen;
    std::vector<std::pair<menu::LiveWidget*, int>> stack;
    const std::vector<std::shared_ptr<menu::LiveWidget>>& pages = runtime.pages();
    for (auto it = pages.rbegin(); it != pages.rend(); ++it)
        if (*it) stack.emplace_back(it->get(), 0);
    while (!stack.empty()) {
        const auto [widget, depth] = stack.back();
        stack.pop_back();
        if (!seen.insert(widget).second) continue;
        if (visit(*widget)) return true;
        if (depth + 1 >= menu::kMaxWidgetDepth) continue;
        for (auto it = widget->children.rbegin(); it != widget->children.rend(); ++it)
            if (*it && !seen.contains(it->get())) stack.emplace_back(it->get(), depth + 1);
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
    auto event = std::make_shared<menu::Object>("MScriptEvent");
    event->set("module", view->as_value());
    event->set("function", script::Value::string("onSceneViewFinish"));
    runtime.push_event(event->as_value());
    return true;
}

} // namespace kelv
