// The exact field's standings of a full online race: 32 cars, the last 8 of them remote, in a
// shuffled running order with laps from 1 to 5, distances along a 100 m lap, a few local cars
// and remotes finished; the list is sorted by the ranking rule because remotes are present.
// The "allocations" counter is what the timed calls allocated in all.

#include "engine/base/ee_float.h"
#include "engine/third_game_race/exact_field.h"
#include "tests/support/exact_step_field.h"
#include "bench/allocation_count.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>

namespace {

void BM_StandingsWithRemotes(benchmark::State& state) {
    constexpr int kCars = 32, kRemotes = 8;
    kelv::test::FieldOverRace f(kCars);
    f.remote_cars(kRemotes);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> laps(1, 5);
    std::uniform_real_distribution<float> into(0.0f, 100.0f);
    auto& order = f.field->race->order;
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    for (int n = 0; n < kCars; ++n) {
        f.car(n).laps = static_cast<std::int16_t>(laps(random));
        f.car(n).f3e4 = torv::ee::from_host(into(random));
        if (n % 7 == 3) {
            f.car(n).finished = 1;
            f.field->cars[static_cast<std::size_t>(n)].finish_time = 60.0 + n;
        }
    }
    for (int i = 0; i < kRemotes; i += 3) f.field->set_remote_finish(kCars - kRemotes - 1 + i, 70.0 + i);
    if (f.field->standings().size() != kCars) throw std::runtime_error("the standings lost cars");
    std::size_t lines = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        auto list = f.field->standings();
        lines += list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StandingsWithRemotes);

} // namespace
