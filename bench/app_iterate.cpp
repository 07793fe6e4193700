// One App frame with a trivial screen and no window; the one-pixel read-back that stands in
// for presenting is left out of the time.

#include "game/app/app.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

class Trivial final : public kelv::Screen {
public:
    void update(kelv::App&, double) override {}
    void render(kelv::App&, torv::Ui& ui) override { ui.fill_round(10, 10, 100, 20, 4, torv::rgba(128, 128, 128)); }
};

void BM_Iterate(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "kelv-bench-app-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path dir = folder;
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("KELV_DATA_DIR", dir.c_str(), 1);
    char arg0[] = "kelv", arg1[] = "--headless", arg2[] = "--pace", arg3[] = "off";
    char* argv[] = {arg0, arg1, arg2, arg3};
    kelv::App app;
    if (!app.init(4, argv)) {
        state.SkipWithError("init failed");
        return;
    }
    // No screen table: the run starts with no screens of its own.
    app.push(std::make_unique<Trivial>());
    app.apply_screen_changes();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        app.iterate();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds - app.readback_ms() / 1000.0);
    }
    app.shutdown();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Iterate)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
