// The bounds of a model of one million vertices (36 MB) in eight meshes; VXRW road parsing and
// heights on a 30,000-triangle road of 100 segments; visibility queries.

#include "engine/course/exact_course.h"
#include "engine/course/road.h"
#include "engine/scene/scene.h"
#include "engine/course/visibility.h"
#include "tests/support/engine_course_files.h"
#include "bench/allocation_count.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <utility>
#include <vector>

namespace {

// Eight meshes of 125,000 vertices make the million. The generator has a fixed seed and braced
// lists evaluate left to right, so each run of one build measures the same coordinates. Filling
// happens before the loop and is not timed.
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
        // Nothing else reads the bounds, so without these two calls the compiler could drop the
        // work being measured.
        benchmark::DoNotOptimize(model.bounds_min.data());
        benchmark::DoNotOptimize(model.bounds_max.data());
    }
    // The 1000000 repeats 8 x 125,000 from the setup above and must change together with those
    // sizes, or the reported throughput is wrong.
    state.SetBytesProcessed(state.iterations() * 1000000 * static_cast<std::int64_t>(sizeof(torv::scene::Vertex)));
}
BENCHMARK(BM_ComputeBoundsMillionVertices)->Unit(benchmark::kMillisecond);

// 150 x 100 squares of 4 m in 100 segments, sloped: 30,000 triangles, about 800 KB.
kelv::test::CourseBytes road_30000() {
    // 150 squares of 4 m from x = -300 end at 300, and 100 squares from z = -200 end at 200.
    // BM_RoadHeightAt draws its points from exactly this rectangle, so a change of size here needs
    // the same change there.
    kelv::test::Vxrw road = kelv::test::flat_vxrw(150, 100, 4.0f, 100, -300.0f, -200.0f, 0.01f, 0.02f, 5.0f);
    for (int i = 0; i < 400; ++i) {
        // 400 steps of 1.5 m put the checkpoint lines at x = -300 up to 298.5, each crossing the
        // road from z = -200 to 200. The closing values 1, 0, -x form the line's equation: 1 * X +
        // 0 * Z - x is zero on it.
        const float x = -300.0f + 1.5f * static_cast<float>(i);
        road.checkpoints.push_back({x, -200.0f, x, 200.0f, static_cast<float>(i), 1, 0, -x});
        // Only the first wall point carries 400, the number of points pushed by this loop; the
        // others carry 0. Changing the loop count means changing this value too.
        road.wall_points.push_back({{x, 5.0f, -200.0f}, i == 0 ? 400u : 0u});
    }
    return road.bytes();
}

void BM_RoadParse(benchmark::State& state) {
    // The bytes are built once outside the loop. Each iteration then parses them afresh and
    // destroys the road, so freeing its memory is part of the measured time.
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
    // The points are drawn beforehand so that the random generator stays out of the timing. The
    // loop walks them in turn and starts again after 4,096, which spreads the lookups over the
    // whole road.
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
    // Set i holds the value i twenty times. Sample i below refers to set i % 64, so each set is
    // shared by eight samples, for example set 3 by samples 3, 67, 131 and so on.
    for (int i = 0; i < 64; ++i) t.sets.push_back(std::vector<std::uint16_t>(20, static_cast<std::uint16_t>(i)));
    for (std::uint32_t i = 0; i < 512; ++i) t.samples.push_back({c(random), c(random) * 0.01f, c(random), i % 64});
    t.cells.resize(64 * 64);
    // The remainder keeps each index inside the 512 samples. A cell may name the same sample
    // twice, since nothing removes duplicates.
    for (auto& cell : t.cells)
        for (int k = 0; k < 8; ++k) cell.push_back(static_cast<std::uint32_t>(random() % 512));
    const torv::course::Visibility v = torv::course::Visibility::parse(t.bytes());
    // SkipWithError does not leave the function. The points are still built, but the timed loop
    // then runs zero iterations and the run is reported as an error.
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

// Wheel positions of cars standing on the road, a car's four wheels within 2 m.
std::vector<std::array<std::pair<float, float>, 4>> car_positions(int count) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> x(-290.0f, 290.0f), z(-190.0f, 190.0f), near(-1.0f, 1.0f);
    std::vector<std::array<std::pair<float, float>, 4>> cars(static_cast<std::size_t>(count));
    for (auto& car : cars) {
        // The offsets reach at most 1 m from the centre on each axis, so no wheel goes beyond 291
        // in x or 191 in z.
        const float cx = x(random), cz = z(random);
        for (auto& w : car) w = {cx + near(random), cz + near(random)};
    }
    return cars;
}

// Body of both four-wheel benchmarks. They differ only in the flag given to set_fast, so the gap
// between their times is the effect of that setting.
void ground_query(benchmark::State& state, bool fast) {
    const torv::course::Road road = torv::course::Road::parse(kelv::test::gridded_road(150, 100, 100));
    torv::sim::exact::CourseGround ground(road);
    ground.set_fast(fast);
    const auto behaviour = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
    const auto cars = car_positions(1024);
    std::vector<std::array<torv::sim::exact::Ground, 4>> wheels(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i)
        for (std::size_t k = 0; k < 4; ++k) {
            wheels[i][k].x = torv::ee::from_host(cars[i][k].first);
            wheels[i][k].z = torv::ee::from_host(cars[i][k].second);
            // A wheel starts with no known segment. The untimed pass below replaces this, as
            // otherwise the first 1,024 timed calls would measure a cold start instead of a car
            // already on the road.
            wheels[i][k].seg = -1;
        }
    for (auto& w : wheels) ground.query(w, behaviour);  // the hints of a running race
    std::size_t i = 0, hits = 0;
    long long allocations = 0;
    for (auto _ : state) {
        auto& w = wheels[i++ % wheels.size()];
        // The counter is read directly before and after the query, so allocations made by the
        // benchmark library or the setup are not charged to it.
        const long long before = allocation_count();
        ground.query(w, behaviour);
        allocations += allocation_count() - before;
        // Only the first of the four wheels is counted, so hit_rate lies between 0 and 1 and means
        // hits per call, not per wheel.
        hits += w[0].miss == 0;
        benchmark::DoNotOptimize(w.data());
    }
    state.counters["triangles"] = static_cast<double>(road.triangle_count());
    // Read back from the object, so the counter shows the mode in force and not merely the one
    // requested.
    state.counters["fast"] = ground.fast() ? 1 : 0;
    state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    state.counters["allocations_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
void BM_CourseGroundQueryFourWheels(benchmark::State& state) { ground_query(state, true); }
void BM_CourseGroundQueryFourWheelsNoPrefilter(benchmark::State& state) { ground_query(state, false); }
BENCHMARK(BM_CourseGroundQueryFourWheels);
BENCHMARK(BM_CourseGroundQueryFourWheelsNoPrefilter);

// One body for two runs: argument 0 times the ground query and argument 1 times progress, over the
// same points. Only the first wheel of each car is used.
void BM_CourseQueryGroundAndProgress(benchmark::State& state) {
    const torv::course::Road road = torv::course::Road::parse(kelv::test::gridded_road(150, 100, 100));
    const torv::sim::exact::CourseQuery query(road);
    const auto cars = car_positions(1024);
    std::vector<torv::sim::exact::Ground> points(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
        points[i].x = torv::ee::from_host(cars[i][0].first);
        points[i].z = torv::ee::from_host(cars[i][0].second);
        points[i].seg = -1;
        // Has to run before the timed loop, because the progress run makes no ground query of its
        // own and passes g.h and g.seg as they were left here.
        query.ground(points[i]);
    }
    const bool progress = state.range(0) != 0;
    std::size_t i = 0;
    long long allocations = 0;
    for (auto _ : state) {
        auto& g = points[i++ % points.size()];
        const long long before = allocation_count();
        if (progress)
            benchmark::DoNotOptimize(query.progress(g.x, g.h, g.z, g.seg));
        else
            query.ground(g);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(g);
    }
    state.counters["allocations_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CourseQueryGroundAndProgress)->ArgName("progress")->Arg(0)->Arg(1);

// 256 x 128 squares: 65,536 triangles.
void BM_BuildCourseGroundAndQuery(benchmark::State& state) {
    const torv::course::Road road = torv::course::Road::parse(kelv::test::gridded_road(256, 128, 128));
    for (auto _ : state) {
        // Both objects are built and destroyed in each iteration while the road is parsed only
        // once, so the time covers construction and release but no parsing.
        const torv::sim::exact::CourseGround ground(road);
        const torv::sim::exact::CourseQuery query(road);
        benchmark::DoNotOptimize(&ground);
        benchmark::DoNotOptimize(&query);
    }
    state.counters["triangles"] = static_cast<double>(road.triangle_count());
}
BENCHMARK(BM_BuildCourseGroundAndQuery)->Unit(benchmark::kMillisecond);

} // namespace
