// One split race step of both computer-driven cars on the race benchmarks' rail race
// (car_a against car_b on c1), and the race world's step alone on the same race: the split
// race's own work is the difference. At most 200 us a step, its own work at most 10 us.

#include "game/app/app.h"
#include "game/race/screen/split_race.h"
#include "game/race/sources/world_sources.h"
#include "bench/race_bench_app.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace {

using kelv::bench::race_bench_app;

kelv::SplitSetup split_setup() {
    kelv::SplitSetup s;
    s.course = "c1";
    s.event = "";
    s.car = {"car_a", "car_b"};
    s.autodrive = {true, true};
    s.laps = 99;
    return s;
}

// The race run past its countdown (600 steps for the standing start) until both cars move.
std::unique_ptr<kelv::SplitRace> moving_race(benchmark::State& state, kelv::App& app) {
    auto race = std::make_unique<kelv::SplitRace>(kelv::world_sources(app), split_setup());
    const std::array<kelv::input::RaceInput, 2> none{};
    const auto moving = [&race] {
        const auto cars = race->world->simulation->cars();
        return cars.size() == 2 && cars[0].speed > 1.0f && cars[1].speed > 1.0f;
    };
    for (int i = 0; i < 1200 && !moving(); ++i) race->step(none, false);
    if (!moving()) {
        state.SkipWithError("the split race's cars do not move");
        return nullptr;
    }
    return race;
}

void split_race_step(benchmark::State& state) {
    unsetenv("KELV_RUN_LOG");
    const std::unique_ptr<kelv::App> made = race_bench_app(state, "split_race", 40);
    if (!made) return;
    const std::unique_ptr<kelv::SplitRace> race = moving_race(state, *made);
    if (!race) return;
    const std::array<kelv::input::RaceInput, 2> none{};
    for (auto _ : state) {
        race->step(none, false);
        benchmark::DoNotOptimize(race->step_count);
    }
    if (!(race->world->simulation->cars()[0].speed > 1.0f)) state.SkipWithError("the cars stopped");
}
BENCHMARK(split_race_step)->Unit(benchmark::kMicrosecond);

void split_race_world_step(benchmark::State& state) {
    const std::unique_ptr<kelv::App> made = race_bench_app(state, "split_race_world", 40);
    if (!made) return;
    const std::unique_ptr<kelv::SplitRace> race = moving_race(state, *made);
    if (!race) return;
    for (auto _ : state) {
        race->world->step(race->inputs, false, false, 0);
        benchmark::DoNotOptimize(race->world->simulation->cars().data());
    }
    if (!(race->world->simulation->cars()[0].speed > 1.0f)) state.SkipWithError("the cars stopped");
}
BENCHMARK(split_race_world_step)->Unit(benchmark::kMicrosecond);

} // namespace
