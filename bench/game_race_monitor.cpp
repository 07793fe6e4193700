// One refresh of the race monitor with a one-hour progress history (216,000 steps) of 16
// cars: the rows, gaps, strip map and pit plan, written into a player of a plain monitor
// movie. At most 50 µs.

#include "game/race/screen/race_monitor.h"
#include "tests/support/strb_builder.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Everything the refresh reads is built once, before the loop. Each iteration then makes three
// timed calls: monitor_frame computes the rows from the input, write_monitor puts them into the
// player, and fill_pace follows with a default pace state.
void race_monitor_16_cars_hour(benchmark::State& state) {
    constexpr std::size_t kCars = 16;
    constexpr std::size_t kSteps = 60 * 60 * 60;
    std::vector<std::vector<float>> history(kSteps, std::vector<float>(kCars));
    // Car c gains 0.7 - 0.01c a step, so after the level first step car 0 leads and car 15 is
    // last. At the final step, 215,999, they stand near 151,199 and 118,799.
    for (std::size_t k = 0; k < kSteps; ++k)
        for (std::size_t c = 0; c < kCars; ++c)
            history[k][c] = static_cast<float>(k) * (0.7f - 0.01f * static_cast<float>(c));
    kelv::race::MonitorInput in;
    for (std::size_t c = 0; c < kCars; ++c) {
        kelv::race::MonitorCar car;
        car.name = "car " + std::to_string(c);
        car.letter = static_cast<int>(c % 6);
        car.laps_done = 40;
        car.best_ms = 90000 + static_cast<std::int64_t>(c) * 100;
        car.map_distance = history.back()[c];
        in.cars.push_back(car);
        // Index order is already race order, because a lower index has gone further.
        in.order.push_back(c);
    }
    // Only the address is kept here, so the history must outlive the loop.
    in.history = &history;
    in.laps = 50;
    in.lap_length = 3000;
    in.race_ms = 3600000;
    in.plan = {kelv::race::PlannedStop{12, 3, 3}, kelv::race::PlannedStop{25, 4, 4}, kelv::race::PlannedStop{}};
    auto movie = std::make_shared<const kelv::race::StrobeMovie>(
        kelv::race::StrobeMovie::parse(kelv::test::strb_file(kelv::test::StrbMovie{})));
    kelv::race::StrobePlayer player(movie, [](const std::string&, const std::vector<kelv::race::StrobePlayer::Value>&) {
        return kelv::race::StrobePlayer::Value{};
    });
    kelv::race::MonitorLists lists;
    const auto word = [](const std::string& key) { return key; };
    // Declared outside the loop, like the lists, so what one refresh leaves in it reaches the
    // next.
    int flow = 0;
    for (auto _ : state) {
        const kelv::race::MonitorFrame f = kelv::race::monitor_frame(in, lists, &flow, word);
        kelv::race::write_monitor(player, f);
        kelv::race::fill_pace(player, kelv::race::PaceState{}, word);
        benchmark::DoNotOptimize(f.rows[5].diff.data());
    }
}

} // namespace

BENCHMARK(race_monitor_16_cars_hour)->Unit(benchmark::kMicrosecond);
