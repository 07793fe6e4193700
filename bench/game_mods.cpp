// The load-order operations of the settings screen: rewriting the priority of a 64 KiB
// mod.ini, and moving a mod among 1,000.

#include "game/mods/mod_order.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void BM_WithPriority64KiB(benchmark::State& state) {
    std::string text = "[mod]\r\nname = Big\r\n";
    for (int i = 0; text.size() < 65536 - 40; ++i) text += "key" + std::to_string(i) + " = some value here\r\n";
    text += "[cars]\r\nlast = 1\r\n"; // no priority line: the whole text is walked
    for (auto _ : state) benchmark::DoNotOptimize(kelv::settings::with_priority(text, 12));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WithPriority64KiB)->Unit(benchmark::kMicrosecond);

void BM_MoveModAmong1000(benchmark::State& state) {
    std::vector<kelv::settings::ModPlace> places;
    for (int i = 0; i < 1000; ++i) places.push_back({"mod" + std::to_string(i), i % 3}); // many equal numbers
    for (auto _ : state) benchmark::DoNotOptimize(kelv::settings::move_mod(places, 999, -1));
}
BENCHMARK(BM_MoveModAmong1000)->Unit(benchmark::kMicrosecond);

} // namespace
