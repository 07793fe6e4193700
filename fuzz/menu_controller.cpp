// Menu controller: the input splits into a flow file, one page file used for every scene of
// the set, and a stream of steps (button words and direct calls), run for at most 2,000
// ticks over every page the set can open. The stack never holds more than two levels, and
// every frame's draw list is built and its requests point into the set's scenes.

#include "engine/base/log.h"
#include "engine/third_game_menus/menu_controller.h"
#include "fuzz/support/fuzz_input.h"

#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    kelv::fuzz::FieldInput in{data, size};
    const std::vector<std::uint8_t> flow = in.bytes(in.un(2));
    const std::vector<std::uint8_t> pages = in.bytes(in.un(2));
    return kelv::fuzz::guarded([&] {
        torv::menu::flow::MenuSet set(
            [&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
                if (path == "menu/f.mbl") return flow;
                if (path.starts_with("menu/us/f")) return pages;
                return std::nullopt;
            },
            "f", "us");
        torv::menu::flow::MenuController ctl(set);
        bool opened = false;
        for (const torv::menu::MblPage& page : set.flow.pages)
            if (ctl.open(page.name, "")) {
                opened = true;
                break;
            }
        if (!opened) return;
        for (int t = 0; t < 2000 && in.more(); ++t) {
            const std::uint8_t op = in.u8();
            const auto value = static_cast<std::uint16_t>(in.un(2));
            switch (op & 7) {
            case 1: ctl.set_focus(static_cast<std::int16_t>(value)); break;
            case 2: ctl.set_choice(ctl.focused() ? ctl.focused()->item->name : "", static_cast<std::int16_t>(value)); break;
            case 3:
                if (!set.flow.pages.empty()) (void)ctl.popup(set.flow.pages[value % set.flow.pages.size()].name);
                break;
            case 4: (void)ctl.tap(static_cast<float>(value & 0x3FF), static_cast<float>(value >> 6)); break;
            case 5: (void)ctl.hover(static_cast<float>(value & 0x3FF), static_cast<float>(value >> 6)); break;
            case 6: ctl.set_layer(ctl.focused() ? ctl.focused()->item->text1 : "defaultLayer", value & 1); break;
            default: break;
            }
            ctl.tick(value);
            if (ctl.levels.size() > 2) std::abort();
            (void)ctl.focused();
            (void)ctl.item_enabled(ctl.focus());
            torv::menu::MenuRect box, clip;
            (void)ctl.item_box(ctl.focus(), box, &clip);
            const torv::menu::flow::MenuSet::PageRef ref = ctl.page();
            if (ref.scene && ref.page >= 0)
                for (std::size_t l = 0; l < ref.scene->file.pages.at(static_cast<std::size_t>(ref.page)).layers.size(); ++l)
                    (void)ctl.layer_visible(l);
            for (const torv::menu::ElementDraw& d : ctl.draw_list()) {
                if (d.element && !d.scene) std::abort();
                if (d.visible_bytes > 0 && d.element &&
                    (!d.element->text_block || static_cast<std::size_t>(d.visible_bytes) > d.element->text_block->text.size()))
                    std::abort();
            }
            ctl.events.clear();
            ctl.sounds.clear();
        }
    });
}
