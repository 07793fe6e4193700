// Road queries and road loading: heights on a 30,000-triangle road through its clusters and
// through its grid, building the grid for 65,535 triangles, and parsing a 1 MiB RNW4 section.

#include "game/course/runway.h"
#include "game/course/runway_vxrw.h"
#include "tests/support/course_files.h"
#include "tests/support/engine_course_files.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using kelv::course::Runway;

// 150 x 100 squares of 4 m with a gentle slope: 30,000 triangles.
kelv::test::Rnw4 road_30000(bool clusters) {
    // 150 squares of 4 m from x = -300 reach x = 300, and 100 from z = -200 reach z = 200, so the
    // origin lies in the middle of the road.
    kelv::test::Rnw4 road = kelv::test::flat_road(150, 100, 4.0f, -300.0f, -200.0f, 0.01f, 0.02f, 5.0f);
    road.bounds_min[1] = 0;
    road.bounds_max[1] = 20;
    // A depth of 11 gives up to 2^11 = 2,048 clusters, and 30,000 / 2,048 is about 14.6 triangles.
    // Without this step the parsed road answers through its grid.
    if (clusters) kelv::test::add_clusters(road, 11);  // about 15 triangles a cluster
    return road;
}

// The seed is fixed, so the cluster and grid benchmarks query the same 4,096 points as long as
// their roads have equal bounds.
std::vector<std::pair<float, float>> points_on(const Runway& r) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(r.bounds_min[0], r.bounds_max[0]), z(r.bounds_min[2], r.bounds_max[2]);
    std::vector<std::pair<float, float>> points(4096);
    // A braced list is evaluated left to right, so x takes its random number before z and the
    // points stay the same from run to run.
    for (auto& p : points) p = {x(random), z(random)};
    return points;
}

void heights(benchmark::State& state, const Runway& r) {
    const auto points = points_on(r);
    std::size_t i = 0;
    for (auto _ : state) {
        // The points are drawn before the loop to keep the random generator out of the timing. The
        // index wraps, so query 4,096 uses point 0 again.
        const auto& [x, z] = points[i++ % points.size()];
        float h = 0;
        int t = -1;
        benchmark::DoNotOptimize(r.height_at(x, z, 1e30f, h, &t));
        benchmark::DoNotOptimize(h);
    }
}

void BM_HeightThroughClusters(benchmark::State& state) {
    const Runway r = Runway::parse(road_30000(true).bytes());
    // An error set before the loop makes `heights` run no iterations, so no return is needed. The
    // origin serves as the probe because it is well inside the road.
    if (r.cluster_at(0, 0) < 0) state.SkipWithError("no cluster under the road");
    heights(state, r);
}
BENCHMARK(BM_HeightThroughClusters);

void BM_HeightThroughGrid(benchmark::State& state) {
    const Runway r = Runway::parse(road_30000(false).bytes());
    // Equal counts show that the grid was built over all the triangles of the road.
    if (r.cells.triangle_count != r.triangles.size()) state.SkipWithError("no grid");
    heights(state, r);
}
BENCHMARK(BM_HeightThroughGrid);

void BM_IndexTriangles65535(benchmark::State& state) {
    // 181 x 181 squares give 65,522 triangles. The loop below adds 13 copies, of triangles 522 to
    // 534, to reach 65,535, the largest 16-bit number.
    Runway r = Runway::parse(kelv::test::flat_road(181, 181, 3.0f).bytes());
    while (r.triangles.size() < 65535) r.triangles.push_back(r.triangles[r.triangles.size() % 1000]);
    for (auto _ : state) {
        r.index_triangles();
        benchmark::DoNotOptimize(r.cells.cell_triangles.data());
    }
    state.SetItemsProcessed(state.iterations() * 65535);
}
BENCHMARK(BM_IndexTriangles65535)->Unit(benchmark::kMillisecond);

void BM_ParseOneMebibyte(benchmark::State& state) {
    kelv::test::Rnw4 road = kelv::test::flat_road(150, 150, 4.0f);
    kelv::test::add_clusters(road, 8);
    road.walls.resize(2000);
    kelv::test::CourseBytes bytes = road.bytes();
    // Zero bytes pad the section up to 1,048,576. The `max` keeps a longer section whole, which is
    // why the real size is also reported as a counter.
    bytes.resize(std::max<std::size_t>(bytes.size(), 1 << 20), 0);
    for (auto _ : state) {
        const Runway r = Runway::parse(bytes);
        benchmark::DoNotOptimize(r.triangles.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["section_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ParseOneMebibyte)->Unit(benchmark::kMillisecond);

// 128 x 256 squares in two segments: 65,536 triangles, parsed and converted with a tree of
// depth 11.
void BM_RunwayFromVxrw65536(benchmark::State& state) {
    const kelv::test::CourseBytes bytes = kelv::test::flat_vxrw(128, 256, 2.0f, 2, -128.0f, -256.0f, 0.01f, 0.0f, 1.0f).bytes();
    for (auto _ : state) {
        // The road is local to the loop body, so freeing it is timed along with parsing and
        // converting it.
        const Runway r = kelv::course::runway_from_vxrw(bytes);
        benchmark::DoNotOptimize(r.clusters.data());
        if (r.triangles.size() != 65536) state.SkipWithError("not 65,536 triangles");
    }
    state.SetItemsProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_RunwayFromVxrw65536)->Unit(benchmark::kMillisecond);

} // namespace
