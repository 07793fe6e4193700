// The saves screen's list over a library of 100 saved games: one update without input, which
// makes the rows again (labels, figures and dates of every game) and lets them take the input.

#include "game/screens/saves_screens.h"

#include "bench/disc_app.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/save/game_save.h"
#include "game/save/save_codes.h"
#include "game/save/save_library.h"
#include "game/session/game_state.h"
#include "tests/support/game_disc.h"
#include "tests/support/home_disc.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using kelv::bench::DiscApp;

// 100 games: the default card and games/0002 to games/0100, each with credits and two cars.
bool save_games(kelv::App& app) {
    // The codes and the product name come from the app's own database and disc, so that the saves
    // written here are ones the saves screen can list.
    const kelv::save::Codes codes = kelv::save::database_codes(*app.db());
    const std::string product = app.disc()->disc_info.save_code;
    const std::filesystem::path root = app.save_dir();
    for (int i = 0; i < 100; ++i) {
        char card[32];
        // For i = 0 this gives "games/0001", which is not used: that game goes to "memorycard". i
        // = 1 gives "games/0002" and i = 99 gives "games/0100".
        std::snprintf(card, sizeof card, "games/%04d", i + 1);
        kelv::menu::GameState state;
        state.username = "Driver " + std::to_string(i);
        // Gives each game its own figure to format, up to 1,000,003 * 99 = 99,000,297, which still
        // fits 32 bits.
        state.money = 1000003 * i;
        state.day = kelv::menu::kNewGameDay + i;
        for (const char* label : {"car_a", "car_b"}) {
            kelv::menu::GarageEntry car;
            car.used = 1;
            car.label = label;
            state.garage.push_back(car);
        }
        kelv::save::GameSave game((root / (i == 0 ? "memorycard" : card)).string(), codes, {}, product);
        if (game.save_new(state, state.username) != kelv::save::Result::OK) return false;
    }
    // Reads the library back, so a save that was written but is not listed fails here and not as a
    // faster time.
    return kelv::save::SaveLibrary(root.string(), product).games(codes).size() == 100;
}

void BM_ListRows100(benchmark::State& state) {
    DiscApp run(kelv::test::full_disc(kelv::test::home_disc_files({})), "saves");
    if (!run.up || !run.app.db()) {
        state.SkipWithError("the disc or its database did not open");
        return;
    }
    if (!save_games(run.app)) {
        state.SkipWithError("the library does not list the 100 games saved");
        return;
    }
    std::vector<torv::UiDraw> log;
    torv::Ui& ui = *run.app.ui();
    kelv::ScreenPtr screen = kelv::make_saves_screen(run.app, {});
    // The log is attached for a single frame and taken off again, so the Ui keeps no pointer to
    // this local vector.
    ui.draw_log = &log;
    // The update comes before the render, because it makes the rows that the render then draws.
    screen->update(run.app, 1.0 / 60);
    screen->render(run.app, ui);
    ui.draw_log = nullptr;
    std::size_t games = 0;
    // Each matching text adds 1. Ten are enough, as a screen need not draw all 100 rows at once.
    for (const torv::UiDraw& d : log) games += d.kind == torv::UiDraw::Kind::Text && d.text.starts_with("Driver ");
    if (games < 10) {
        state.SkipWithError("the list did not show the games");
        return;
    }
    for (auto _ : state) {
        screen->update(run.app, 1.0 / 60);
        // The update returns nothing that could be handed to DoNotOptimize, so this makes the
        // compiler treat its writes to memory as seen.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ListRows100)->Unit(benchmark::kMicrosecond);

} // namespace
