#include "engine/render/gpu_context.h"
#include "engine/render/uploader.h"
#include "tests/support/xvfb.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace torv::render;

std::vector<std::uint32_t> noise(std::size_t count) {
    std::mt19937 rng(5);
    std::vector<std::uint32_t> pixels(count);
    for (std::uint32_t& p : pixels) p = rng();
    return pixels;
}

void HalfSizeChain1024(benchmark::State& state) {
    const std::vector<std::uint32_t> pixels = noise(1024 * 1024);
    for (auto _ : state) {
        std::vector<std::uint32_t> level = half_size(pixels, 1024, 1024);
        std::uint32_t w = 512, h = 512;
        while (w > 1 || h > 1) {
            level = half_size(level, w, h);
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
        benchmark::DoNotOptimize(level.data());
    }
}
BENCHMARK(HalfSizeChain1024)->Unit(benchmark::kMillisecond);

void PoolHashes1024(benchmark::State& state) {
    const std::vector<std::uint32_t> pixels = noise(1024 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(GpuContext::content_key(1024, 1024, pixels));
}
BENCHMARK(PoolHashes1024)->Unit(benchmark::kMillisecond);

// A context needs a window: a private X server and Mesa's software Vulkan.
struct GpuSetup {
    kelv::test::Xvfb xvfb{"1280x1024x24"};
    SDL_Window* window = nullptr;
    std::unique_ptr<GpuContext> context;

    GpuSetup() {
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        if (xvfb.display().empty()) return;
        setenv("DISPLAY", xvfb.display().c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
        if (!SDL_Init(SDL_INIT_VIDEO)) return;
        window = SDL_CreateWindow("bench", 64, 64, SDL_WINDOW_HIDDEN);
        if (window) context = GpuContext::create(window, GpuOptions{});
    }
    ~GpuSetup() {
        context.reset();
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

void CachedPipelineLookup(benchmark::State& state) {
    static GpuSetup setup;
    if (!setup.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    const std::vector<PipelineKey> keys = warm_keys();
    for (const PipelineKey& key : keys) setup.context->build_pipeline(key);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(setup.context->pipeline(keys[i]));
        i = (i + 97) % keys.size();
    }
}
BENCHMARK(CachedPipelineLookup);

} // namespace
