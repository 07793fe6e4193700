// Menu pages of arbitrary layout text drawn by the page drawer onto SDL's software renderer,
// with arbitrary font, kanji font and picture files: the input is the layout, a zero byte,
// the menu font file, a zero byte and the bytes every other file read answers with.

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "game/menu/layout.h"
#include "game/menu/project.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_pages/page_drawer.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string_view next_part(std::string_view& rest) {
    const auto zero = rest.find('\0');
    const std::string_view part = rest.substr(0, zero);
    rest = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
    return part;
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Canvas {
    SDL_Surface* surface = SDL_CreateSurface(64, 48, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    ~Canvas() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string layout_text(next_part(rest));
    const Bytes font = bytes_of(next_part(rest));
    const Bytes other = bytes_of(rest);
    kelv::menu::Widget layout;
    try {
        layout = kelv::menu::parse_layout(layout_text);
    } catch (const torv::FormatError&) {
        return 0;
    }
    static Canvas canvas;
    // The drawer logs every damaged file; the harness looks for crashes, not messages.
    torv::log_set_level(torv::LogLevel::Error);
    if (!canvas.renderer) return 0;
    const kelv::menu::ReadFile read = [&](const std::string& path) -> std::optional<Bytes> {
        if (path == "projects/p/p.mproject") return bytes_of(layout_text);
        if (path == "font/menu.fnt") return font;
        if (path.ends_with(".rt2") || path.ends_with(".gpb")) return std::nullopt;
        return other;
    };
    std::unique_ptr<kelv::menu::Project> project;
    try {
        project = std::make_unique<kelv::menu::Project>(read, "p", "JP");
    } catch (const std::runtime_error&) {
        return 0;
    }
    kelv::PageDrawer::Services services;
    services.renderer = canvas.renderer;
    services.read = read;
    for (auto& c : services.buttons) c = kelv::menu::TextColor{255, 255, 255, 255};
    kelv::PageDrawer drawer(std::move(services));
    std::vector<kelv::menu::DrawnBox> boxes;
    drawer.boxes = &boxes;
    drawer.side_margin = 8;
    kelv::script::Vm vm;
    kelv::menu::install_menu_libraries();
    auto root = kelv::menu::LiveWidget::build(layout, vm.root, nullptr);
    for (std::uint64_t frame : {0ull, 14ull, 700ull}) {
        drawer.frame = frame;
        drawer.draw(*project, *root, 0, 0, 0.1f, static_cast<int>(frame & 15), kelv::menu::Affine{}, 1);
        for (const auto& c : root->children) {
            float w = 0, h = 0;
            drawer.measure(*c, w, h);
        }
    }
    root->clear();
    vm.root->clear();
    return 0;
}
