// The model viewer's frame on the CPU (update and render into the Ui's draw log, no GPU) with
// a 100,000-triangle model, and the race sweep's log output function with four threads
// logging at once.

#include "game/screens/model_viewer.h"
#include "game/screens/screens.h"
#include "game/screens/sweep_tap.h"

#include "bench/private_folder.h"
#include "engine/render/test_models.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Starts one headless App for the benchmark and shuts it down on destruction. up is true only when
// init succeeded and the App has a Ui, so check it before using app.ui().
struct BareApp {
    kelv::App app;
    bool up = false;
    BareApp() {
        const std::filesystem::path folder = kelv::bench::private_folder() / "viewer";
        std::filesystem::create_directories(folder / "data");
        // The environment has to be in place before app.init runs; the final 1 overwrites values
        // inherited from the shell.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("KELV_WINDOW", "1x1", 1);
        setenv("KELV_DATA_DIR", (folder / "data").c_str(), 1);
        std::string a0 = "kelv", a1 = "--headless", a2 = "--pace", a3 = "off", a4 = "--no-gpu";
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data()};
        up = app.init(5, argv) && app.ui();
    }
    ~BareApp() { app.shutdown(); }
};

void BM_ViewerFrame(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count; the App starts on the first call and is reused after that.
    static BareApp bare;
    if (!bare.up) {
        state.SkipWithError("the App did not start");
        return;
    }
    torv::scene::Model model;
    model.meshes.emplace_back();
    torv::render::append_sphere(model.meshes[0], 0, 0, 0, 1, 500, 100, 0);
    torv::render::add_primitive(model.meshes[0], 0, -1, 0);
    const std::size_t triangles = model.meshes[0].indices.size() / 3;
    kelv::ScreenPtr viewer = kelv::make_model_viewer("Bench", {"sphere", "other"},
                                                     [model](kelv::App&, unsigned long) { return model; });
    std::vector<torv::UiDraw> log;
    torv::Ui& ui = *bare.app.ui();
    ui.draw_log = &log;
    // One untimed frame comes first, so the model's load stays out of the measurement and its log
    // can be checked for the triangle count.
    viewer->update(bare.app, 1.0 / 60);
    log.clear();
    viewer->render(bare.app, ui);
    bool loaded = false;
    for (const torv::UiDraw& d : log)
        if (d.text.find(std::to_string(triangles) + " triangles") != std::string::npos) loaded = true;
    if (!loaded || triangles < 100000) {
        state.SkipWithError("the model did not load");
        // The Ui outlives this call but log does not, so every exit after draw_log is set must
        // clear the pointer.
        ui.draw_log = nullptr;
        return;
    }
    for (auto _ : state) {
        // Without this the log would grow with each iteration; clear keeps the vector's capacity,
        // so later frames can reuse the memory.
        log.clear();
        viewer->update(bare.app, 1.0 / 60);
        viewer->render(bare.app, ui);
        benchmark::DoNotOptimize(log.data());
    }
    ui.draw_log = nullptr;
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ViewerFrame)->Unit(benchmark::kMicrosecond);

void quiet(void*, int, SDL_LogPriority, const char*) {}

// Shared by the benchmark's threads. Thread 0 alone creates and resets it, outside the timed loop,
// whose start and end are barriers for all four threads.
kelv::ScreenPtr sweep;

void BM_TapLog(benchmark::State& state) {
    if (state.thread_index() == 0) {
        SDL_SetLogOutputFunction(&quiet, nullptr);
        const std::filesystem::path folder = kelv::bench::private_folder() / "sweep";
        std::filesystem::create_directories(folder);
        // The temporary stream closes at the end of this statement, so the list is on disk before
        // the screen is given its path.
        std::ofstream(folder / "list.txt") << "r\tx\n";
        sweep = kelv::make_sweep_screen((folder / "list.txt").string(), (folder / "out").string());
    }
    const std::string message = "Race: a warning of ordinary length about something";
    for (auto _ : state) kelv::tap_log(nullptr, SDL_LOG_CATEGORY_APPLICATION, SDL_LOG_PRIORITY_WARN, message.c_str());
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) sweep.reset();
}
// Wall-clock time makes the items per second reflect the combined throughput of the four threads,
// including time spent waiting on each other.
BENCHMARK(BM_TapLog)->Threads(4)->UseRealTime();

} // namespace
