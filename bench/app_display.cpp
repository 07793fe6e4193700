// The per-frame display work: laying out an unchanged picture, and reading a stored
// controller configuration through the game options.

#include "game/app/app.h"
#include "game/app/game_options.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

void BM_LayoutUnchanged(benchmark::State& state) {
    // mkdtemp() writes the real name over the six X's in place, so this has to be a writable
    // string.
    std::string folder = (std::filesystem::temp_directory_path() / "kelv-bench-layout-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Set before init(), so that they are in place while the App starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("KELV_DATA_DIR", folder.c_str(), 1);
    char arg0[] = "kelv", arg1[] = "--headless", arg2[] = "--pace", arg3[] = "off";
    char* argv[] = {arg0, arg1, arg2, arg3};
    {
        kelv::App app;
        if (!app.init(4, argv)) {
            state.SkipWithError("init failed");
            return;
        }
        // One layout before the clock starts, so the timed calls meet a picture already laid out
        // with the same arguments.
        app.layout_ui(false, false);
        if (state.range(0) == 0) {
            for (auto _ : state) app.layout_ui(false, false);
        } else {
            // The frame's whole display work: the layout and the touch overlay's safe area.
            for (auto _ : state) {
                app.layout_ui(false, false);
                benchmark::DoNotOptimize(app.safe_area_window());
            }
        }
        app.shutdown();
    }
    // The App's block has ended, so its destructor has run before its data folder goes.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LayoutUnchanged)->Arg(0)->Arg(1)->ArgName("with_safe_area");

void BM_GameOptionsPort(benchmark::State& state) {
    kelv::menu::GameState game;
    kelv::input::PortConfig config;
    // A default configuration in its stored text form, so that port(0) has an entry to read.
    game.options["controllers_1p"] = kelv::input::port_text(config);
    // Made once, outside the loop: the time is that of port(0) alone.
    auto options = kelv::running_game_options(game);
    for (auto _ : state) benchmark::DoNotOptimize(options->port(0));
}
BENCHMARK(BM_GameOptionsPort);

} // namespace
