// The race HUD's time text against a plain snprintf of the same three numbers (asked for at
// most twice its cost), and one frame of the event messages with all eight slots showing
// (asked for at most 1 µs).

#include "engine/third_game_menus/event_display.h"
#include "engine/third_game_menus/hud.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using torv::race::EventDisplay;
using torv::race::Hud;

std::vector<double> times() {
    std::vector<double> out;
    for (int i = 0; i < 1024; ++i) out.push_back(61.0 + i * 7.123457);
    return out;
}

void BM_FormatTime(benchmark::State& state) {
    const auto t = times();
    if (Hud::format_time(t[1]) != "1'08.123") state.SkipWithError("unexpected text");
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Hud::format_time(t[i]));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_FormatTime);

void BM_PlainSnprintf(benchmark::State& state) {
    const auto t = times();
    std::size_t i = 0;
    for (auto _ : state) {
        const long long ms = static_cast<long long>(t[i] * 1000.0 + 0.5);
        char text[32];
        std::snprintf(text, sizeof text, "%lld'%02lld.%03lld", ms / 60000, (ms / 1000) % 60, ms % 1000);
        benchmark::DoNotOptimize(std::string(text));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_PlainSnprintf);

void BM_EventDisplayTickVisible(benchmark::State& state) {
    EventDisplay d;
    EventDisplay::Message m;
    m.text = "T1 0'15.312";
    // Long enough that all eight stay visible through the run.
    for (int i = 0; i < EventDisplay::kSlots; ++i) d.parallel(m, 1e6f);
    if (d.visible().size() != 8) state.SkipWithError("eight messages do not show");
    for (auto _ : state) {
        d.tick();
        benchmark::DoNotOptimize(d.visible());
    }
    if (d.visible().size() != 8) state.SkipWithError("the messages ran out");
}
BENCHMARK(BM_EventDisplayTickVisible);

} // namespace
