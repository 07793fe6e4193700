// The bounds of a model of one million vertices (36 MB) in eight meshes.

#include "engine/course/scene.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

void BM_ComputeBoundsMillionVertices(benchmark::State& state) {
    torv::scene::Model model;
    std::mt19937 random(9);
    std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
    model.meshes.resize(8);
    for (auto& mesh : model.meshes) {
        mesh.vertices.resize(125000);
        for (auto& v : mesh.vertices) v.position = {coordinate(random), coordinate(random), coordinate(random)};
    }
    for (auto _ : state) {
        model.compute_bounds();
        benchmark::DoNotOptimize(model.bounds_min.data());
        benchmark::DoNotOptimize(model.bounds_max.data());
    }
    state.SetBytesProcessed(state.iterations() * 1000000 * static_cast<std::int64_t>(sizeof(torv::scene::Vertex)));
}
BENCHMARK(BM_ComputeBoundsMillionVertices)->Unit(benchmark::kMillisecond);

} // namespace
