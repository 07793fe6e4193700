// A race frame of the race tests' ring drawn by its world from the pinned eye, 1 cm off the
// plane of the ring's scenery triangle and looking along it, on an App with its window and GPU
// context (x11 on a private X server, Mesa's software Vulkan, the default settings: MSAA 4x,
// anisotropy 4x). Each iteration draws one frame with anisotropy 4 (its time is the
// iteration's) and one with anisotropy 1, in turn, so both see the same load. Counters: the
// median frame's milliseconds with and without anisotropy and `anisotropy_cost`, the first
// divided by the second (1 when anisotropy costs nothing here; on a quiet machine it stays
// under 2).

#include "engine/render/gpu_context.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/screen/race_run.h"
#include "bench/private_folder.h"
#include "bench/ring_gpu_app.h"
#include "tests/support/pinned_eye.h"

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void race_pinned_eye_frame(benchmark::State& state) {
    const std::string iso = kelv::bench::ring_gpu_setup(state, "pinned_eye", 40, "320x240");
    if (iso.empty()) return;
    unsetenv("KELV_RACE");
    kelv::bench::fresh_data_folder("pinned_eye_data");
    const kelv::bench::KeptLogOutput log;

    kelv::App app;
    if (!kelv::bench::start_gpu_app(state, app, "off", iso)) return;
    torv::render::GpuContext& gpu = *app.gpu();
    {
        kelv::Race run(app, kelv::test::pinned_eye_race(), app.db()->cars());
        run.begin_run(false, false);
        for (int i = 0; i < 3; ++i) run.step({}, false);
        torv::Ui ui(app.renderer());
        const std::span<const kelv::race::CarState> cars =
            run.world && run.world->simulation ? run.world->simulation->cars() : std::span<const kelv::race::CarState>{};
        const std::optional<kelv::race::ViewPose> pose =
            run.world ? kelv::test::pinned_eye(*run.world, ui, cars) : std::nullopt;
        if (!pose) {
            state.SkipWithError("the world draws no scenery triangle");
        } else {
            const SDL_FRect rect{0, 0, 320, 240};
            const auto frame = [&](int level) {
                gpu.set_anisotropy(level);
                const auto start = std::chrono::steady_clock::now();
                SDL_RenderClear(app.renderer());
                run.world->render(ui, rect, cars, *pose, 0, -1, -1);
                SDL_RenderPresent(app.renderer());
                SDL_WaitForGPUIdle(gpu.device());
                return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            };
            for (const int level : {4, 1, 4}) frame(level);  // pipelines built on first use
            std::vector<double> with_anisotropy, without;
            for (auto _ : state) {
                with_anisotropy.push_back(frame(4));
                state.SetIterationTime(with_anisotropy.back() / 1000.0);
                without.push_back(frame(1));
            }
            const double with_ms = median(with_anisotropy);
            const double without_ms = median(without);
            state.counters["with_anisotropy_ms"] = with_ms;
            state.counters["without_anisotropy_ms"] = without_ms;
            state.counters["anisotropy_cost"] = without_ms > 0 ? with_ms / without_ms : 0.0;
        }
    }
    app.shutdown();
    log.restore();
    unsetenv("KELV_WINDOW");
}
BENCHMARK(race_pinned_eye_frame)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
