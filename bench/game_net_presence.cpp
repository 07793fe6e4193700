// Cost of a race's presence text (a championship race with course, car, lap and place; a
// finished one) and of a menu page's, as the presence reporter asks for them.

#include "game/net/menu_presence.h"
#include "game/net/race_presence.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

kelv::net::RacePresence racing() {
    kelv::net::RacePresence r;
    r.kind = "championship";
    r.course = "Grand Valley Speedway";
    r.car = "Alpha Type R `05";
    r.lap = 2;
    r.laps = 3;
    r.place = 4;
    r.cars = 6;
    return r;
}

void BM_RacePresence(benchmark::State& state) {
    kelv::net::RacePresence r = racing();
    r.finished = state.range(0) != 0;
    const std::string expected = r.finished ? "Alpha Type R '05 \xC2\xB7 Finished 4th"
                                            : "Alpha Type R '05 \xC2\xB7 Lap 2/3 \xC2\xB7 4th of 6";
    if (kelv::net::race_presence(r).state != expected) throw std::runtime_error("wrong presence text");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::net::race_presence(r));
}
BENCHMARK(BM_RacePresence)->Arg(0)->Arg(1);

void BM_MenuPresence(benchmark::State& state) {
    const std::string project = "memcard", page = "TopRoot";
    if (kelv::net::menu_presence(project, page).details != "Saving and loading") throw std::runtime_error("wrong text");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::net::menu_presence(project, page));
}
BENCHMARK(BM_MenuPresence);

} // namespace
