// A race's first 300 frames on an App with its window and GPU context (x11 on a private X
// server, Mesa's software Vulkan, the default settings), the race started as soon as the App
// is up: a rail race of two cars round a ring, its race screen made (the loading) and then
// each App frame timed, held to 60 a second. Argument 0 is the race as it was before its loading built its
// pipelines: the start-up warming still runs behind its frames and its own pipelines wait for
// first use (every pipeline is dropped after the loading and the warming starts over; its
// loading time is today's). Argument 1 is the race as it loads now. Counters: the loading's,
// the first frame's and the median frame's milliseconds; the slowest frame after the
// countdown, its index and its ratio to the median; the frames after the countdown above four
// medians; the pipelines the frames built on first use; the shader variants the driver
// compiled for the frames after the countdown. One iteration each, each a cold start, timed
// over its loading and its frames; a run whose countdown does not end or whose car does not
// move is an error.

#include "engine/render/gpu_context.h"
#include "game/app/app.h"
#include "game/app/pipeline_warmer.h"
#include "game/race/screen/race_run.h"
#include "game/race/screen/race_session.h"
#include "bench/private_folder.h"
#include "bench/ring_gpu_app.h"
#include "tests/support/driver_compiles.h"

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 300;

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void race_first_frames(benchmark::State& state) {
    const std::string iso = kelv::bench::ring_gpu_setup(state, "first_frames", 60, "640x360");
    if (iso.empty()) return;
    // Each start compiles its shaders anew, as on a first run.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // The software rasterizer keeps to two threads unless told otherwise: on a machine busy
    // with other work, a frame of its fifteen threads stalls whenever one of them waits.
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("KELV_RACE", "course=c1,car=car_a,cars=2,opponents=car_b,laps=3,start=1,ai=1", 1);
    const bool loaded_build = state.range(0) != 0;
    const kelv::bench::KeptLogOutput log;

    for (auto _ : state) {
        kelv::bench::fresh_data_folder("data" + std::to_string(state.range(0)));
        kelv::App app;
        // Held to 60 frames a second, as on a display: a frame stalls when its work outlasts that.
        if (!kelv::bench::start_gpu_app(state, app, "60", iso)) break;
        torv::render::GpuContext& gpu = *app.gpu();
        const auto load_start = std::chrono::steady_clock::now();
        auto made = std::make_unique<kelv::RaceScreen>(app, nullptr);
        kelv::RaceScreen* screen = made.get();
        if (!loaded_build) {
            app.warmer.stop();
            gpu.release_pipelines();
            gpu.warm_pipelines();
            app.warmer.start(gpu);
        }
        const double load_ms = ms_since(load_start);
        if (!screen->race()) {
            log.restore();
            state.SkipWithError("the race did not start");
            break;
        }
        const kelv::Race& race = *screen->race();
        if (!race.world || !race.world->simulation) {
            log.restore();
            state.SkipWithError("the race has no simulation");
            break;
        }
        const std::array<float, 3> start = race.world->simulation->cars()[0].position;
        app.push(std::move(made));
        const std::size_t built_before = gpu.first_use_builds();
        std::vector<double> frames;
        std::vector<double> after_countdown;
        int slowest_index = -1;
        int modules_at_go = -1;
        for (int frame = 0; frame < kFrames; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            app.iterate();
            const double ms = ms_since(start);
            frames.push_back(ms);
            if (race.flow.since_go >= 0) {
                if (modules_at_go < 0) modules_at_go = kelv::test::driver_modules().load();
                if (after_countdown.empty() || ms > *std::max_element(after_countdown.begin(), after_countdown.end()))
                    slowest_index = frame;
                after_countdown.push_back(ms);
            }
        }
        const std::size_t first_use = gpu.first_use_builds() - built_before;
        const int compiled_after = modules_at_go < 0 ? 0 : kelv::test::driver_modules().load() - modules_at_go;
        const std::array<float, 3> end = race.world->simulation->cars()[0].position;
        const float driven = std::hypot(end[0] - start[0], end[2] - start[2]);
        app.shutdown();
        log.restore();
        if (after_countdown.empty() || driven < 5.0f) {
            state.SkipWithError(after_countdown.empty() ? "the countdown did not end within the frames"
                                                        : "the player's car did not drive off");
            break;
        }
        state.SetIterationTime((load_ms + std::accumulate(frames.begin(), frames.end(), 0.0)) / 1000.0);

        std::vector<double> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        const double slowest = after_countdown.empty() ? 0.0 : *std::max_element(after_countdown.begin(), after_countdown.end());
        state.counters["load_ms"] = load_ms;
        state.counters["median_ms"] = median;
        state.counters["slowest_after_countdown_ms"] = slowest;
        state.counters["slowest_over_median"] = median > 0 ? slowest / median : 0.0;
        state.counters["frames_over_4_medians"] = static_cast<double>(
            std::count_if(after_countdown.begin(), after_countdown.end(), [&](double ms) { return ms > 4 * median; }));
        state.counters["first_frame_ms"] = frames.front();
        state.counters["slowest_frame_index"] = slowest_index;
        state.counters["first_use_builds"] = static_cast<double>(first_use);
        state.counters["driver_compiles_after_countdown"] = compiled_after;
        state.counters["frames_after_countdown"] = static_cast<double>(after_countdown.size());
    }
}
BENCHMARK(race_first_frames)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
