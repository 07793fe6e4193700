// The built-in widget behaviour over arbitrary layout text, as a mod's project could hold
// it: every page is stepped, walked with every key, given indices and rows, and asked for
// its focus candidates, a few rounds over.

#include "fuzz/support/menu_input.h"
#include "game/menu/layout.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widget_behaviour.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Larger inputs only repeat what smaller ones reach, more slowly.
    if (size > 16384) return 0;
    auto tree = kelv::fuzz::live_tree(std::string_view(reinterpret_cast<const char*>(data), size), 400);
    if (!tree) return 0;
    kelv::menu::Runtime& rt = *tree->rt;
    const auto& all = tree->all;
    const auto& pages = tree->pages;
    const std::int32_t index = size > 0 ? static_cast<std::int8_t>(data[size - 1]) : 0;
    for (int round = 0; round < 3; ++round) {
        for (const auto& page : pages) {
            (void)kelv::menu::focus_candidates(*page, true);
            if (auto first = kelv::menu::first_focus(*page)) rt.set_focus(*page, first);
            kelv::menu::step_widgets(rt, *page);
        }
        for (const auto& w : all) {
            if (w->is("ListBox") && round == 0) {
                w->items.resize(static_cast<std::size_t>(index & 63));
                if (!w->items.empty()) w->items[0].insensitive = true;
                w->item_template = w->children.empty() ? nullptr : w->children.front();
            }
            for (int key = 0; key < 6; ++key) {
                const auto k = static_cast<kelv::menu::Key>((key + round) % 6);
                rt.set_key_repeat(round == 2);
                kelv::menu::widget_key(rt, *w, k);
                if (w->is("ListBox")) kelv::menu::list_key_after(rt, *w, k);
                if (w->is("ScaleBar")) kelv::menu::scale_bar_key_after(rt, *w, k);
            }
            kelv::menu::widget_set_index(rt, *w, index * (round + 1) - round, round == 1);
            kelv::menu::widget_focus_entered(rt, *w);
            kelv::menu::scroll_into_view(*w);
            (void)kelv::menu::list_cursor_row(*w);
            kelv::menu::option_point(rt, *w, index);
            kelv::menu::widget_children_changed(rt, *w);
        }
        rt.clear_events();
        rt.clear_sound_calls();
    }
    // A template taken from the list's own children would hold the tree; drop them first.
    for (const auto& w : all) w->item_template.reset();
    rt.set_pages({});
    return 0;
}
