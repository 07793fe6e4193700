// The save editor's Garage page over a garage of 1,000 cars, and its car popup for every
// maker over 1,000 car kinds of 40 makers.

#include "game/screens/save_editor/garage_tabs.h"
#include "game/screens/save_editor/save_editor_screen.h"

#include "bench/open_save_editor.h"
#include "tests/support/fake_garage.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using kelv::test::FakeGarage;

// Car kind i, its paint list and garage entry i share the code "car_i", so each garage row has a
// kind and paints to look up.
void fill(FakeGarage& f) {
    f.state.garage.clear();
    for (int i = 0; i < 1000; ++i) {
        const std::string code = "car_" + std::to_string(i);
        // Names count down while codes count up (car_0 is "Sport Coupe 999"), so the kinds don't
        // arrive in name order. With i % 40, each maker gets 25 kinds.
        f.kinds.push_back({code, "Sport Coupe " + std::to_string(999 - i), "Maker " + std::to_string(i % 40), "m",
                           1990 + i % 17, static_cast<std::uint32_t>(10'000 + i)});
        f.paint_lists[code] = {{"White", 250, 250, 250}, {"Red", 200, 0, 0}, {"Blue", 0, 0, 200}};
        kelv::menu::GarageEntry e;
        e.used = 1;
        e.label = code;
        // The index stays within the three paints listed above: entry 500 gets 500 % 3 = 2, Blue.
        e.paint = static_cast<std::uint32_t>(i % 3);
        e.obtained_day = 2'453'462 + i;
        e.odometer = 1'000u * static_cast<std::uint32_t>(i);
        f.state.garage.push_back(e);
        f.figure_list[i] = {200 + i % 100, 1'000 + i, "PS"};
    }
    f.state.current_car = 500;
}

using OpenEditor = kelv::bench::OpenEditor<FakeGarage, fill>;

void BM_GaragePageOf1000Cars(benchmark::State& state) {
    OpenEditor editor;
    if (!editor.open("Garage")) return state.SkipWithError("the editor did not open");
    editor.screen->needs_rebuild = true;
    // This untimed rebuild lets the size be checked once: 1 add row + 2 headings + 1,000 cars =
    // 1,003.
    editor.screen->rebuild();
    // The add row, two headings and a row for every car.
    if (editor.screen->rows.size() != 1'003 || !editor.screen->status.empty())
        return state.SkipWithError("the page did not list every car");
    for (auto _ : state) {
        // Set again before each rebuild, so that no timed pass depends on what the last one left
        // in the flag.
        editor.screen->needs_rebuild = true;
        editor.screen->rebuild();
        benchmark::DoNotOptimize(editor.screen->rows.data());
    }
}
BENCHMARK(BM_GaragePageOf1000Cars)->Unit(benchmark::kMillisecond);

void BM_CarPopupForEveryMaker(benchmark::State& state) {
    OpenEditor editor;
    if (!editor.open("Garage")) return state.SkipWithError("the editor did not open");
    // Opened once untimed to check its 1,000 items. The timed calls then open it again over the
    // popup already shown.
    kelv::pick_car(*editor.screen, "");
    if (!editor.screen->choice_popup.shown || editor.screen->choice_popup.items.size() != 1'000)
        return state.SkipWithError("the popup did not list every car");
    for (auto _ : state) {
        kelv::pick_car(*editor.screen, "");
        benchmark::DoNotOptimize(editor.screen->choice_popup.items.data());
    }
}
BENCHMARK(BM_CarPopupForEveryMaker)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
