// Live widget trees of arbitrary layout text: build, read every property as a script value,
// write it back, move, copy and clear.

#include "engine/base/error.h"
#include "game/menu/layout.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace {

void visit(kelv::menu::LiveWidget& w, std::vector<std::shared_ptr<kelv::menu::LiveWidget>>& all) {
    all.push_back(w.self());
    for (const auto& c : w.children) visit(*c, all);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::menu::Widget layout;
    try {
        layout = kelv::menu::parse_layout(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const torv::FormatError&) {
        return 0;
    }
    kelv::script::Vm vm;
    kelv::menu::install_menu_libraries();
    auto root = kelv::menu::LiveWidget::build(layout, vm.root, nullptr);
    std::vector<std::shared_ptr<kelv::menu::LiveWidget>> all;
    visit(*root, all);
    for (const auto& w : all) {
        (void)w->screen_rect();
        (void)w->shown();
        (void)kelv::menu::own_alpha(*w);
        const auto properties = w->widget.properties;
        for (const auto& p : properties) {
            const kelv::script::Value v = w->get(p.name);
            w->set(p.name, v);
        }
        for (const char* name : {"x", "y", "w", "h", "alpha", "active", "value", "text"}) w->set(name, w->get(name));
    }
    // Move the last widget under the first and back; cycles are refused.
    if (all.size() > 1) {
        all.back()->append(all.front(), nullptr);
        all.front()->append(all.back(), nullptr);
        root->append(all.back()->copy(), all[1].get());
    }
    auto copy = root->copy();
    root->clear();
    copy->clear();
    vm.root->clear();
    return 0;
}
