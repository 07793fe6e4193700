// Layout packing over the live tree of an arbitrary layout text: every page packed twice,
// with a text measure that answers sizes from the widget's name.

#include "engine/base/error.h"
#include "game/menu/layout.h"
#include "game/menu/object.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "game/menu_widgets/text_measure.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void pack_pages(kelv::menu::LiveWidget& w, int depth) {
    if (w.is("RootWindow")) {
        kelv::menu::pack_page(w);
        kelv::menu::pack_page(w);
    }
    if (depth > kelv::menu::kMaxWidgetDepth + 1) std::abort();
    for (const auto& child : w.children)
        if (child) pack_pages(*child, depth + 1);
}

void check(const kelv::menu::LiveWidget& w) {
    // The packer writes finite sizes only; a geometry read back is never NaN.
    if (const auto g = w.geometry(); g && (std::isnan(g->x) || std::isnan(g->width))) std::abort();
    for (const auto& child : w.children)
        if (child) check(*child);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::menu::text_measure().measure = [](const kelv::menu::LiveWidget& w, float& width, float& height) {
        width = static_cast<float>(w.name.size()) * 8.0f;
        height = w.name.empty() ? 0.0f : 16.0f;
    };
    kelv::menu::Widget root;
    try {
        root = kelv::menu::parse_layout(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const torv::FormatError&) {
        return 0;
    }
    kelv::script::Vm vm;
    kelv::menu::install_menu_libraries();
    const auto top = kelv::menu::LiveWidget::build(root, vm.root, nullptr);
    if (!top) return 0;
    pack_pages(*top, 0);
    check(*top);
    top->clear();
    return 0;
}
