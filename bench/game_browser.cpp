// The asset browser on a disc image made by the test builders, with SDL's software renderer
// and a 1 x 1 window: opening a 10 MB file of 400 small texture sets (the textures made on
// the renderer) and a file that fills the texel budget, one frame of a texture preview drawn
// into the Ui's draw log, and listing a folder of 10,000 files.

#include "game/screens/screens.h"

#include "bench/disc_app.h"
#include "game/app/app.h"
#include "tests/support/game_disc.h"
#include "tests/support/tex1_builder.h"

#include <SDL3/SDL_render.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBigFile = 10u << 20;

// 400 sets of one 16 x 16 texture, one every 26,214 bytes, in 10 MB.
std::string textures_file() {
    const std::vector<std::uint8_t> set = kelv::test::ramp_t8_set().build();
    std::string out(kBigFile, '\0');
    for (std::size_t k = 0; k < 400; ++k) {
        const std::size_t at = k * (kBigFile / 400) / 16 * 16;
        std::copy(set.begin(), set.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return out;
}

// 70 textures of 1,024 x 1,024 over one small buffer: 64 of them fill the texel budget.
std::string budget_file() {
    kelv::test::Tex1Builder b = kelv::test::ramp_t8_set();
    kelv::test::Tex0Fields big;
    big.psm = 0x13; // T8
    big.tw = 10;
    big.th = 10;
    big.cbp = 64;
    b.textures.clear();
    for (int i = 0; i < 70; ++i) b.texture(big);
    const std::vector<std::uint8_t> bytes = b.build();
    return std::string(bytes.begin(), bytes.end());
}

std::vector<kelv::test::GameFile> files() {
    std::vector<kelv::test::GameFile> out = {{"tex/big.bin", textures_file()}, {"tex/budget.bin", budget_file()}};
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/f%05d.bin", i);
        out.push_back({name, "x"});
    }
    return out;
}

// The disc App with its Ui logging into `log`.
struct BrowserApp {
    std::vector<torv::UiDraw> log; // declared before the App so that it outlives the Ui
    kelv::bench::DiscApp disc{kelv::test::full_disc(files()), "browser"};
    kelv::App& app = disc.app;
    const bool up = disc.up;
    BrowserApp() {
        if (up) ui().draw_log = &log;
    }
    ~BrowserApp() {
        if (up) ui().draw_log = nullptr;
    }
    torv::Ui& ui() { return *app.ui(); }

    // A browser started on `path`, updated and drawn once.
    kelv::ScreenPtr browser(const std::string& path) {
        kelv::ScreenPtr screen = kelv::make_browser_screen(path);
        screen->update(app, 1.0 / 60);
        log.clear();
        screen->render(app, ui());
        return screen;
    }
    bool drew(const std::string& text) const {
        for (const torv::UiDraw& d : log)
            if (d.kind == torv::UiDraw::Kind::Text && d.text.find(text) != std::string::npos) return true;
        return false;
    }
};

BrowserApp& disc_app() {
    static BrowserApp made;
    return made;
}

// Opens `path` in a new browser each iteration, once its first opening drew `info` (and not
// `unwanted`, when given); the screen is dropped untimed.
void time_open(benchmark::State& state, const std::string& path, const std::string& info, const std::string& unwanted) {
    BrowserApp& run = disc_app();
    if (!run.up) {
        state.SkipWithError("the disc did not open");
        return;
    }
    if (!run.browser(path) || !run.drew(info) || (!unwanted.empty() && run.drew(unwanted))) {
        state.SkipWithError("the file did not give its textures");
        return;
    }
    for (auto _ : state) {
        kelv::ScreenPtr screen = kelv::make_browser_screen(path);
        screen->update(run.app, 1.0 / 60);
        benchmark::DoNotOptimize(screen.get());
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}

void BM_BrowserOpenTextures(benchmark::State& state) { time_open(state, "tex/big.bin", ", 400 texture(s)", "shown)"); }
BENCHMARK(BM_BrowserOpenTextures)->Unit(benchmark::kMillisecond);

// The most a file can make: 64 Mi texels.
void BM_BrowserOpenTexelBudget(benchmark::State& state) {
    time_open(state, "tex/budget.bin", ", 70 texture(s) (first 64 shown)", "");
}
BENCHMARK(BM_BrowserOpenTexelBudget)->Unit(benchmark::kMillisecond);

void BM_BrowserRenderTexture(benchmark::State& state) {
    BrowserApp& run = disc_app();
    if (!run.up) {
        state.SkipWithError("the disc did not open");
        return;
    }
    kelv::ScreenPtr screen = run.browser("tex/big.bin");
    if (!run.drew("1  set @0 tex 1/1  16x16 T8")) {
        state.SkipWithError("the first texture was not shown");
        return;
    }
    torv::Ui& ui = run.ui();
    for (auto _ : state) {
        run.log.clear();
        ui.clear();
        screen->render(run.app, ui);
        benchmark::DoNotOptimize(run.log.data());
        state.PauseTiming();
        SDL_FlushRenderer(ui.renderer);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BrowserRenderTexture)->Unit(benchmark::kMicrosecond);

// A browser started on the folder lists the root, then the folder.
void BM_BrowserListTenThousand(benchmark::State& state) {
    BrowserApp& run = disc_app();
    if (!run.up) {
        state.SkipWithError("the disc did not open");
        return;
    }
    if (!run.browser("many/f00000.bin") || !run.drew("1/10000")) {
        state.SkipWithError("the folder did not list 10,000 files");
        return;
    }
    for (auto _ : state) {
        kelv::ScreenPtr screen = kelv::make_browser_screen("many/");
        screen->update(run.app, 1.0 / 60);
        benchmark::DoNotOptimize(screen.get());
    }
}
BENCHMARK(BM_BrowserListTenThousand)->Unit(benchmark::kMillisecond);

} // namespace
