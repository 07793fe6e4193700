#pragma once

// An App on a disc image made by the test builders in the benchmark's private folder, drawing
// with SDL's software renderer into a 1 x 1 window: for benchmarks of the native screens.

#include "bench/private_folder.h"
#include "game/app/app.h"
#include "tests/support/game_disc.h"

#include <SDL3/SDL_render.h>
#include <SDL3/SDL_video.h>
#include <benchmark/benchmark.h>

#include <cstdio>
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
        // The App opens at least 320 x 180; the drawing is timed on a 1 x 1 target.
        if (up) up = one_pixel_output();
    }
    bool one_pixel_output() {
        SDL_Renderer* renderer = app.ui() ? app.ui()->renderer : nullptr;
        SDL_Window* window = renderer ? SDL_GetRenderWindow(renderer) : nullptr;
        if (!window || !SDL_SetWindowSize(window, 1, 1)) return false;
        SDL_SyncWindow(window);
        int w = 0, h = 0;
        if (SDL_GetRenderOutputSize(renderer, &w, &h) && w == 1 && h == 1) return true;
        std::fprintf(stderr, "the window did not shrink to 1 x 1 (%d x %d)\n", w, h);
        return false;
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
