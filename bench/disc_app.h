#pragma once

// An App on a disc image made by the test builders in the benchmark's private folder, drawing
// with SDL's software renderer into a 1 x 1 window: for benchmarks of the native screens.

#include "bench/private_folder.h"
#include "game/app/app.h"
#include "tests/support/game_disc.h"

#include <SDL3/SDL_render.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelv::bench {

struct DiscApp {
    App app;
    bool up = false;
    // `name` is the image's own folder under the private folder.
    DiscApp(const test::GameDiscSpec& disc, const std::string& name) {
        const std::filesystem::path folder = private_folder() / name;
        std::filesystem::create_directories(folder / "data");
        const std::filesystem::path iso = test::make_game_iso(folder / "game.iso", disc);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("KELV_WINDOW", "1x1", 1);
        setenv("KELV_DATA_DIR", (folder / "data").c_str(), 1);
        std::string a0 = "kelv", a1 = "--headless", a2 = "--pace", a3 = "off", a4 = "--no-gpu", a5 = iso.string();
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
        up = app.init(6, argv) && app.disc();
    }
    ~DiscApp() { app.shutdown(); }
    DiscApp(const DiscApp&) = delete;
    DiscApp& operator=(const DiscApp&) = delete;
};

// The renderer draws its queue at the frame's present: timed when the benchmark's argument is
// 1, else run untimed so that the queue does not grow from frame to frame.
inline void flush_drawing(benchmark::State& state, SDL_Renderer* renderer) {
    if (state.range(0)) {
        SDL_FlushRenderer(renderer);
    } else {
        state.PauseTiming();
        SDL_FlushRenderer(renderer);
        state.ResumeTiming();
    }
}

} // namespace kelv::bench
