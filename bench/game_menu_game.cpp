// Speed of the game state: copying a game with 1,000 garage cars, and the options file's
// text written and read back for the full default map.

#include "game/menu_game/game_state.h"

#include <benchmark/benchmark.h>

namespace {

using kelv::menu::GameState;

void BM_CopyFullGarage(benchmark::State& state) {
    GameState s;
    kelv::menu::GarageEntry car;
    car.has_record = 1;
    for (int i = 0; i < 1000; ++i) {
        car.label = "car_" + std::to_string(i);
        s.add_car(car);
    }
    for (auto _ : state) {
        GameState copy(s);
        benchmark::DoNotOptimize(copy.garage.data());
    }
    state.counters["garage_bytes"] = static_cast<double>(s.garage.size() * sizeof(kelv::menu::GarageEntry));
}
BENCHMARK(BM_CopyFullGarage)->Unit(benchmark::kMicrosecond);

void BM_OptionsTextRoundTrip(benchmark::State& state) {
    GameState s;
    s.option_defaults("us");
    GameState back;
    for (auto _ : state) {
        const std::string text = s.options_text();
        back.options_from_text(text);
        benchmark::DoNotOptimize(back.options.size());
    }
}
BENCHMARK(BM_OptionsTextRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
