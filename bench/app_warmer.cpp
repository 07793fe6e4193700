// Start and stop of the pipeline warmer when its three pipelines are already built: what a
// change of the MSAA setting costs the frame once the cache holds them.

#include "game/app/pipeline_warmer.h"
#include "tests/support/xvfb.h"

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <memory>

namespace {

void BM_WarmerStartStopCached(benchmark::State& state) {
    // A context needs a window: a private X server and Mesa's software Vulkan.
    kelv::test::Xvfb xvfb{"640x480x24"};
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    if (xvfb.display().empty()) {
        state.SkipWithError("no X server");
        return;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        state.SkipWithError("no SDL video");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("warm", 64, 64, SDL_WINDOW_HIDDEN);
    std::unique_ptr<torv::render::GpuContext> ctx;
    if (window) ctx = torv::render::GpuContext::create(window, torv::render::GpuOptions{});
    if (!ctx) {
        state.SkipWithError("no GPU context");
    } else {
        for (const auto& key : kelv::vx4_warm_keys()) ctx->pipeline(key);
        // The warmer's two lines are part of its work, but a terminal's speed is not.
        SDL_LogOutputFunction previous = nullptr;
        void* previous_data = nullptr;
        SDL_GetLogOutputFunction(&previous, &previous_data);
        SDL_SetLogOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
        kelv::PipelineWarmer warmer;
        for (auto _ : state) {
            warmer.start(*ctx);
            warmer.stop();
        }
        SDL_SetLogOutputFunction(previous, previous_data);
    }
    ctx.reset();
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_WarmerStartStopCached)->Unit(benchmark::kMicrosecond);

} // namespace
