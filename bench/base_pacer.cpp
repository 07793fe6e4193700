// The frame pacer's step over a jittery 60 Hz display: at most 50 ns a call.

#include "engine/base/frame_pacer.h"

#include <benchmark/benchmark.h>

#include <array>

static void BM_FramePacerStep(benchmark::State& state) {
    std::array<double, 64> frames{};
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = (1.0 / 60) * (0.9 + 0.2 * ((i * 37) % 64) / 64.0);
    torv::race::FramePacer pacer;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pacer.step(frames[i++ & 63]));
    }
}
BENCHMARK(BM_FramePacerStep);
