// Menu scenes drawn: a pmb page file loaded as a scene, then every page (the first eight)
// rendered off screen with every layer on, page elements, layer texts and debug outlines.

#include "engine/base/log.h"
#include "engine/third_game_menus/menu_renderer.h"
#include "fuzz/support/fuzz_input.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        const torv::menu::MenuScene scene = torv::menu::MenuScene::load(bytes, "fuzz");
        torv::menu::RenderOptions render;
        render.outline_all = true;
        render.outline_texts = true;
        for (std::size_t p = 0; p < scene.file.pages.size() && p < 8; ++p) {
            torv::menu::SceneOptions options;
            options.layers.assign(scene.file.pages[p].layers.size(), 1);
            options.selected = 0;
            (void)torv::menu::render_page_rgba(scene, static_cast<int>(p), options, render, 64, 45, nullptr);
        }
    });
}
