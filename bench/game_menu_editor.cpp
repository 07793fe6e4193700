// The save editor over a synthetic career (six licences of tests, events, missions): the
// days played from 0 to 9999 and back, and a second start with the same zone (no boot).

#include "game/menu_editor/save_editor.h"
#include "game/session/game_state.h"
#include "tests/game/menu_editor/editor_kit.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kelv;

std::unique_ptr<menu::SaveEditor> career(test::CareerDisc& disc) {
    for (const char* licence : {"l0b", "l0a", "lib", "lia", "l0s", "l0c"})
        disc.add_tests(licence, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                       test::race_row(60'000, 70'000, 80'000));
    test::TextPage missions{"MissionName", {}};
    char code[32];
    for (int n = 1; n <= 40; ++n) {
        std::snprintf(code, sizeof code, "l0m%04d", n);
        disc.races[code] = test::race_row(0, 0, 0);
        std::snprintf(code, sizeof code, "TITLE_%02d", n);
        missions.entries.emplace_back(code, "Mission");
    }
    disc.texts = {missions};
    return disc.open(test::new_game());
}

void BM_SetDaysThereAndBack(benchmark::State& state) {
    test::CareerDisc disc;
    auto editor = career(disc);
    editor->set_days(9999);
    const bool there = editor->state().day == menu::kNewGameDay + 9999 && editor->state().calendar.size() == 2922;
    editor->set_days(0);
    if (!there || editor->state().day != menu::kNewGameDay || !editor->state().calendar.empty()) {
        state.SkipWithError("the days were not set");
        return;
    }
    for (auto _ : state) {
        editor->set_days(9999);
        editor->set_days(0);
    }
}
BENCHMARK(BM_SetDaysThereAndBack)->Unit(benchmark::kMillisecond);

void BM_SecondStartSameZone(benchmark::State& state) {
    test::CareerDisc disc;
    auto editor = career(disc);
    menu::GameState game = test::new_game();
    game.username = "Second";
    editor->start(game);
    if (editor->licenses.size() != 6 || editor->missions.size() != 40 || editor->state().username != "Second") {
        state.SkipWithError("no career lists");
        return;
    }
    for (auto _ : state) editor->start(game);
}
BENCHMARK(BM_SecondStartSameZone)->Unit(benchmark::kMillisecond);

} // namespace
