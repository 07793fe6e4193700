// The bounds of a model of one million vertices (36 MB) in eight meshes; VXRW road parsing and
// heights on a 30,000-triangle road of 100 segments; visibility queries.

#include "engine/course/road.h"
#include "engine/course/scene.h"
#include "engine/course/visibility.h"
#include "tests/support/engine_course_files.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <utility>
#include <vector>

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

// 150 x 100 squares of 4 m in 100 segments, sloped: 30,000 triangles, about 800 KB.
kelv::test::CourseBytes road_30000() {
    kelv::test::Vxrw road = kelv::test::flat_vxrw(150, 100, 4.0f, 100, -300.0f, -200.0f, 0.01f, 0.02f, 5.0f);
    for (int i = 0; i < 400; ++i) {
        const float x = -300.0f + 1.5f * static_cast<float>(i);
        road.checkpoints.push_back({x, -200.0f, x, 200.0f, static_cast<float>(i), 1, 0, -x});
        road.wall_points.push_back({{x, 5.0f, -200.0f}, i == 0 ? 400u : 0u});
    }
    return road.bytes();
}

void BM_RoadParse(benchmark::State& state) {
    const kelv::test::CourseBytes bytes = road_30000();
    for (auto _ : state) {
        const torv::course::Road road = torv::course::Road::parse(bytes);
        benchmark::DoNotOptimize(road.segments.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["block_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_RoadParse)->Unit(benchmark::kMillisecond);

void BM_RoadHeightAt(benchmark::State& state) {
    const torv::course::Road road = torv::course::Road::parse(road_30000());
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(-300.0f, 300.0f), z(-200.0f, 200.0f);
    std::vector<std::pair<float, float>> points(4096);
    for (auto& p : points) p = {x(random), z(random)};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& [px, pz] = points[i++ % points.size()];
        benchmark::DoNotOptimize(road.height_at(px, pz, 1e30f));
    }
    state.counters["triangles"] = static_cast<double>(road.triangle_count());
}
BENCHMARK(BM_RoadHeightAt);

// 64 x 64 cells of 8 samples each, over 512 distinct samples and 64 sets.
void BM_VisibilityVisible(benchmark::State& state) {
    kelv::test::VisibilityTable t;
    t.columns = 64;
    t.rows = 64;
    t.sx = 1.0f / (64.0f * 1000.0f);
    t.sz = t.sx;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> c(0.0f, 1000.0f);
    for (int i = 0; i < 64; ++i) t.sets.push_back(std::vector<std::uint16_t>(20, static_cast<std::uint16_t>(i)));
    for (std::uint32_t i = 0; i < 512; ++i) t.samples.push_back({c(random), c(random) * 0.01f, c(random), i % 64});
    t.cells.resize(64 * 64);
    for (auto& cell : t.cells)
        for (int k = 0; k < 8; ++k) cell.push_back(static_cast<std::uint32_t>(random() % 512));
    const torv::course::Visibility v = torv::course::Visibility::parse(t.bytes());
    if (v.cells.empty()) state.SkipWithError("empty table");
    std::vector<std::array<float, 3>> points(4096);
    for (auto& p : points) p = {c(random), c(random) * 0.01f, c(random)};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = points[i++ % points.size()];
        benchmark::DoNotOptimize(v.visible(p[0], p[1], p[2]));
    }
}
BENCHMARK(BM_VisibilityVisible);

} // namespace
