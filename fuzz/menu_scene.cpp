// Menu scenes: a pmb page file with its pictures decoded, then the draw list of every page
// with the default options and with every layer forced on.

#include "engine/base/log.h"
#include "engine/third_game_menus/menu_scene.h"
#include "fuzz/support/fuzz_input.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        const torv::menu::MenuScene scene = torv::menu::MenuScene::load(bytes, "fuzz");
        for (std::size_t p = 0; p < scene.file.pages.size(); ++p) {
            const int page = static_cast<int>(p);
            (void)scene.draw_list(page, {});
            torv::menu::SceneOptions all;
            all.layers.assign(scene.file.pages[p].layers.size(), 1);
            all.selected = 0;
            (void)scene.draw_list(page, all);
            for (std::size_t l = 0; l < scene.file.pages[p].layers.size(); ++l) (void)scene.layer_visible(p, l, all);
        }
        (void)scene.draw_list(-1, {});
        (void)scene.draw_list(static_cast<int>(scene.file.pages.size()), {});
    });
}
