// Speed of the car visuals' engine parts: fitting a body of 100,000 vertices to other
// dimensions (the copy it works on is made outside the timing), and reading a lamp block of
// three full lists of 32 lamps.

#include "engine/car_visuals/body_fit.h"
#include "engine/race/car_lamp_set.h"
#include "tests/support/car_file_builder.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

torv::scene::Model big_body() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> along(-2.4f, 2.4f), across(-0.9f, 0.9f), up(0.0f, 1.4f), unit(-1, 1);
    torv::scene::Model model;
    for (int m = 0; m < 10; ++m) {
        torv::scene::Mesh mesh;
        mesh.name = m == 9 ? "wheel_fl" : "body";
        mesh.vertices.resize(10000);
        for (auto& v : mesh.vertices) {
            v.position = {across(random), up(random), along(random)};
            v.normal = {unit(random), unit(random), unit(random)};
        }
        model.meshes.push_back(std::move(mesh));
    }
    return model;
}

void BM_FitBody100kVertices(benchmark::State& state) {
    const torv::scene::Model body = big_body();
    const torv::BodyFit fit{4508, 2600, 1800, 1300, 4700, 2700, 1850, 1280};
    torv::scene::Model work;
    for (auto _ : state) {
        state.PauseTiming();
        work = body;
        state.ResumeTiming();
        torv::fit_body(work, fit);
        benchmark::DoNotOptimize(work.bounds_max);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FitBody100kVertices)->Unit(benchmark::kMillisecond);

void BM_CarLampSetThreeFullLists(benchmark::State& state) {
    std::array<kelv::test::LampList, 3> lists;
    for (int l = 0; l < 3; ++l)
        for (int n = 0; n < 32; ++n) lists[static_cast<std::size_t>(l)].records.push_back(kelv::test::sample_lamp(32 * l + n));
    const std::vector<std::uint8_t> block = kelv::test::car_lamp_block(lists);
    for (auto _ : state) {
        torv::race::CarLampSet set = torv::race::CarLampSet::parse(block);
        benchmark::DoNotOptimize(set.switched_lamps.data());
    }
}
BENCHMARK(BM_CarLampSetThreeFullLists)->Unit(benchmark::kMicrosecond);

} // namespace
