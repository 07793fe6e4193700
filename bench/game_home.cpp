// The home screen: one frame of its twelve entries (update and render into the draw log of
// the App's Ui on SDL's software renderer and a 1 x 1 window), and building the developer page over a
// database of 1,000 courses, a quarter of them on the disc.

#include "game/screens/screens.h"

#include "bench/disc_app.h"
#include "game/app/app.h"
#include "tests/support/game_disc.h"
#include "tests/support/home_disc.h"

#include <SDL3/SDL_render.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using kelv::bench::DiscApp;

// The labels drawn at the entries' x.
std::size_t entries_drawn(const std::vector<torv::UiDraw>& log) {
    std::size_t n = 0;
    for (const torv::UiDraw& d : log) n += d.kind == torv::UiDraw::Kind::Text && d.x == 30;
    return n;
}

// A disc App whose Ui logs into `log`, and a home screen (or its developer page) made on it
// and drawn once.
struct FirstFrame {
    DiscApp run;
    std::vector<torv::UiDraw> log;
    kelv::ScreenPtr screen;
    FirstFrame(const kelv::test::GameDiscSpec& disc, const std::string& name, bool tools) : run(disc, name) {
        if (!run.up) return;
        ui().draw_log = &log;
        screen = kelv::make_hub_screen(tools);
        screen->update(run.app, 1.0 / 60);
        screen->render(run.app, ui());
    }
    ~FirstFrame() {
        if (run.up) ui().draw_log = nullptr;
    }
    torv::Ui& ui() { return *run.app.ui(); }
};

void BM_HomeFrame(benchmark::State& state) {
    FirstFrame first(kelv::test::full_disc({}), "home", false);
    if (!first.run.up) {
        state.SkipWithError("the disc did not open");
        return;
    }
    if (entries_drawn(first.log) != 12) {
        state.SkipWithError("the home screen did not draw twelve entries");
        return;
    }
    torv::Ui& ui = first.ui();
    for (auto _ : state) {
        first.log.clear();
        ui.clear();
        first.screen->update(first.run.app, 1.0 / 60);
        first.screen->render(first.run.app, ui);
        benchmark::DoNotOptimize(first.log.data());
        kelv::bench::flush_drawing(state, ui.renderer);
    }
}
BENCHMARK(BM_HomeFrame)->ArgName("drawn")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DeveloperPage(benchmark::State& state) {
    FirstFrame first(kelv::test::full_disc(kelv::test::many_courses_files(1000, 4)), "tools", true);
    if (!first.run.up) {
        state.SkipWithError("the disc did not open");
        return;
    }
    bool counted = false;
    for (const torv::UiDraw& d : first.log) counted = counted || d.text == "250";
    if (!counted) {
        state.SkipWithError("the page did not count 250 courses");
        return;
    }
    first.screen.reset();
    for (auto _ : state) {
        kelv::ScreenPtr page = kelv::make_hub_screen(true);
        page->update(first.run.app, 1.0 / 60);
        benchmark::DoNotOptimize(page.get());
    }
}
BENCHMARK(BM_DeveloperPage)->Unit(benchmark::kMillisecond);

} // namespace
