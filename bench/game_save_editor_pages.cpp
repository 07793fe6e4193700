// The save editor's "Cars in Arcade mode" page over 1,000 cars of 40 makers, and its
// "Events" tab over 500 events in 25 groups, rebuilt through the row makers.

#include "game/screens/save_editor/save_editor_pages.h"
#include "game/screens/save_editor/save_editor_screen.h"

#include "bench/open_save_editor.h"
#include "tests/support/fake_career.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using kelv::test::FakeCareer;

// Sets the figures that the benchmarks below check. Each of the 40 makers has 25 cars, and every
// third car is open: maker 0 has cars 0, 40, ... 960, of which 0, 120, ... 960 divide by 3, hence
// "9 of 25 open".
void fill(FakeCareer& f) {
    for (int i = 0; i < 1000; ++i) {
        const std::string code = "car_" + std::to_string(i);
        f.cars.push_back({code, "Sport Coupe " + std::to_string(i), "Maker " + std::to_string(i % 40), "m", 2000, 1});
        if (i % 3 == 0) f.state.available_cars.insert(code);
    }
    // Counts on across events and groups, so each race has a number of its own: race r of event k
    // in group g gets (g * 20 + k) * 3 + r. For g = 2, k = 4, r = 1 that is 133; the last is
    // 1,499.
    std::int32_t unit = 0;
    for (int g = 0; g < 25; ++g) {
        kelv::menu::SaveEditor::Hall hall{"Group " + std::to_string(g), {}};
        for (int k = 0; k < 20; ++k) {
            kelv::menu::SaveEditor::Event e;
            e.code = "ev" + std::to_string(g * 20 + k);
            e.name = "Event " + e.code;
            for (int r = 0; r < 3; ++r) {
                e.races.push_back({e.code + std::to_string(r), "Course", unit});
                // Gives place 0 to all three races of every even event, which makes 10 of a
                // group's 20 events won.
                if (k % 2 == 0) f.places[unit] = 0;
                ++unit;
            }
            hall.events.push_back(std::move(e));
        }
        f.halls.push_back(std::move(hall));
    }
}

using OpenEditor = kelv::bench::OpenEditor<FakeCareer, fill>;

void BM_ArcadeCars(benchmark::State& state) {
    OpenEditor editor;
    if (!editor.open("Arcade")) {
        state.SkipWithError("the save did not open");
        return;
    }
    // Opens the Arcade cars page from the tab's second row. The rebuild after it makes that page's
    // rows, which the check needs.
    editor.screen->rows[1].open();
    editor.screen->rebuild();
    const auto& rows = editor.screen->rows;
    // 41 rows are the 40 makers and one row before them, so rows[1] is the first maker. The title
    // shows that the right page was opened.
    if (editor.screen->pages.back().title != "Cars in Arcade mode" || rows.size() != 41 ||
        rows[1].value != "9 of 25 open") {
        state.SkipWithError("the page did not list the makers");
        return;
    }
    for (auto _ : state) {
        editor.screen->rebuild();
        benchmark::DoNotOptimize(editor.screen->rows.data());
    }
}
BENCHMARK(BM_ArcadeCars)->Unit(benchmark::kMicrosecond);

void BM_EventsTab(benchmark::State& state) {
    OpenEditor editor;
    if (!editor.open("Events")) {
        state.SkipWithError("the save did not open");
        return;
    }
    // A reference, not a copy, so it shows the rows that the screen holds now.
    const auto& rows = editor.screen->rows;
    // 26 rows are the 25 groups and one row before them; rows[1] is the first group, with its even
    // events won.
    if (rows.size() != 26 || rows[1].value != "10 of 20 won") {
        state.SkipWithError("the tab did not count the events");
        return;
    }
    for (auto _ : state) {
        editor.screen->rebuild();
        benchmark::DoNotOptimize(editor.screen->rows.data());
    }
}
BENCHMARK(BM_EventsTab)->Unit(benchmark::kMicrosecond);

} // namespace
