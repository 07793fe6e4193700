// The quick menu's frame (update and drawing a 20-item page on a 640 x 448 software target)
// and the championship order of a full field.

#include "engine/third_game_overlays/quick_menu.h"
#include "engine/third_game_menus/championship_points.h"
#include "tests/engine/third_game_menus/menu_flow_fixture.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using kelv::test::FixElement;

// state.range(0): 1 gives every item a vertical colour gradient, 0 one flat colour.
void BM_QuickMenuUpdateAndDraw(benchmark::State& state) {
    const std::uint32_t top = 0xFF3060C0, bottom = state.range(0) ? 0xFF203080 : top;
    std::vector<kelv::test::ItemSpec> items;
    for (int i = 0; i < 20; ++i) items.push_back({"item" + std::to_string(i), 0, "qm_start"});
    FixElement no6{"no6", 20, 40, 40, 20};
    no6.style = 0x0004;
    no6.text = kelv::test::FixText{0, 0x80FFFFFF, "6"};
    kelv::test::PageSpec root{"root"};
    root.items = items;
    // The lambda holds no6 by reference, so no6 has to outlive every call of it; both are locals
    // of this function.
    root.edit = [&, top, bottom](std::vector<FixElement>& elements) {
        for (FixElement& e : elements) {
            // Two corners take bottom and two take top. With argument 0 the two are equal, so the
            // flat case fills the same four colours and differs only in their values.
            e.colours = std::array<std::uint32_t, 4>{bottom, bottom, top, top};
            e.text = kelv::test::FixText{0, 0x80FFFFFF, e.name};
        }
        // Added after the loop, so no6 keeps its own text "6" and is not given the items' colours.
        elements.push_back(no6);
    };
    kelv::test::Menu menu({root});
    SDL_Surface* surface = SDL_CreateSurface(640, 448, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    torv::race::QuickMenu quick;
    // A failed surface leaves the renderer null, so this one test covers both, and load is not
    // reached without a renderer.
    if (!renderer || !quick.load([&](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            auto it = menu.files.find(path);
            if (it == menu.files.end()) return std::nullopt;
            return it->second;
        }, renderer, nullptr, "m.mbl", "us")) {
        state.SkipWithError("the quick menu did not load");
        return;
    }
    for (int i = 0; i < 12; ++i) quick.rows.push_back({"car" + std::to_string(i), "1'00.000", i == 9, i, "+1pt"});
    const SDL_FRect view{0, 0, 640, 448};
    // Runs on from the warm-up into the timed frames. Down is pressed when k is a multiple of 8:
    // the 30 warm-up frames press it at 0, 8, 16 and 24, and the first timed press comes at 32.
    std::uint32_t k = 0;
    auto frame = [&] {
        quick.update(k++ % 8 == 0 ? kelv::test::kDown : 0, 1.0 / 60);
        quick.draw(renderer, view);
        // SDL queues draw commands; without the flush their rasterising could fall outside the
        // frame that issued them.
        SDL_FlushRenderer(renderer);
    };
    for (int i = 0; i < 30; ++i) frame();
    if (quick.draw_requests().size() < 20 || quick.focused().name == "item0") {
        state.SkipWithError("the page was not drawn or the focus did not move");
        return;
    }
    for (auto _ : state) frame();
    // The renderer draws into the surface, so it goes first.
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(BM_QuickMenuUpdateAndDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TotalPointsOrder32(benchmark::State& state) {
    std::vector<std::int32_t> previous;
    // Unsorted points with ties: 0, 8, 16, 24, 3 and so on. The first 29 values all differ, then
    // entrants 29, 30 and 31 repeat 0, 8 and 16.
    for (int i = 0; i < 32; ++i) previous.push_back((i * 37) % 29);
    std::vector<std::int32_t> totals;
    std::size_t placed = 0;
    for (auto _ : state) {
        const std::vector<std::int32_t> order = torv::race::total_points_order(previous, totals, {});
        placed += order.size();
        benchmark::DoNotOptimize(order.data());
    }
    // Checked as a sum after timing, so a timed call carries just one addition: 1,000 iterations
    // must give 32,000.
    if (placed != 32 * static_cast<std::size_t>(state.iterations())) state.SkipWithError("not every entrant placed");
}
BENCHMARK(BM_TotalPointsOrder32)->Unit(benchmark::kNanosecond);

} // namespace
