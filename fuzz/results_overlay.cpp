// The race results overlay over a disc whose "menu/us/result1.pmb" is the input after two
// control bytes (the row count, the player's row). The page is loaded with a software
// renderer, each panel is laid out and drawn at a range of times, and the page is loaded
// again from a folder without one. A refused page leaves the overlay unloaded; a loaded one
// asks only for elements of its own first page and rows it was given.

#include "engine/base/log.h"
#include "engine/gs/game_fonts.h"
#include "engine/third_game_overlays/results_overlay.h"
#include "engine/vfs/vfs.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/software_canvas.h"
#include "tests/engine/vfs/vfs_fixture.h"

#include <cmath>
#include <string>
#include <vector>

using kelv::fuzz::check;

namespace {

bool in(const std::vector<torv::menu::Element>& list, const torv::menu::Element* element) {
    for (const torv::menu::Element& e : list)
        if (&e == element) return true;
    return false;
}

// An element of the first page itself or of one of its layers.
bool on_first_page(const torv::menu::MenuScene& scene, const torv::menu::Element* element) {
    if (scene.file.pages.empty()) return false;
    const torv::menu::Page& page = scene.file.pages.front();
    for (const torv::menu::Layer& layer : page.layers)
        if (in(layer.elements, element) || in(layer.alt_elements, element)) return true;
    return in(page.elements, element);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    static kelv::fuzz::SoftwareCanvas canvas(128, 90);
    static torv::text::GameFonts fonts;
    if (size < 2 || !canvas.renderer) return 0;
    const std::size_t count = data[0] % 24;
    const std::size_t player = data[1] % 32;
    const kelv::test::MemoryVolume disc(
        {{"menu/us/result1.pmb", std::string(reinterpret_cast<const char*>(data + 2), size - 2)}});
    const torv::Vfs vfs(disc.volume.get());

    std::vector<torv::race::ResultRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        rows[i].name = "car" + std::to_string(i);
        rows[i].time = torv::race::result_time_text(i == 0, i % 3 != 2, 80.0 + static_cast<double>(i), 80.0, 0);
        rows[i].player = i == player;
    }

    torv::race::ResultsOverlay overlay;
    const bool loaded = overlay.load(vfs, canvas.renderer, "us");
    check(loaded == overlay.loaded && loaded == (overlay.renderer != nullptr));
    const SDL_FRect viewport{0, 0, 128, 90};
    std::vector<SDL_FRect> rects;
    for (std::int32_t panel = 0; panel < 3; ++panel) {
        for (double t : {0.0, 5.5, 6.2, 7.0, 9.0, 30.0, std::nan("")}) {
            torv::race::ResultPanelView view;
            view.panel = panel;
            view.elapsed = t;
            view.fade = panel == 2 ? 0.5f : 1.0f;
            const torv::race::ResultsOverlay::Frame frame = overlay.frame(rows, view);
            check(loaded || frame.requests.empty());
            for (const torv::menu::ElementDraw& d : frame.requests)
                check(d.scene == &overlay.scene && on_first_page(overlay.scene, d.element));
            check(frame.row_tops.size() == frame.row_alphas.size());
            check(frame.row_tops.size() <= torv::race::ResultsOverlay::kShownRows);
            for (const auto& [row, top] : frame.row_tops) check(row < rows.size());
            overlay.draw(canvas.renderer, fonts, rows, view, viewport, &rects);
            check(rects.size() == rows.size());
        }
    }
    // A folder without the page unloads what was loaded.
    check(!overlay.load(vfs, canvas.renderer, "jp"));
    check(!overlay.loaded && !overlay.renderer && overlay.scene.file.pages.empty());
    // The renderer's queued draws go with the input.
    SDL_FlushRenderer(canvas.renderer);
    return 0;
}
