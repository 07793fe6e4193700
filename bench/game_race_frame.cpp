// One race screen frame of a live 16-car rail race without its fixed steps (a frame of no
// time): the situation checks, controls, B-Vex and live checks and the pacing. At most 20 µs.

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "game/app/app.h"
#include "game/race/race_session.h"
#include "tests/support/game_disc.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

void race_frame_16_cars(benchmark::State& state) {
    unsetenv("KELV_RACE");
    kelv::test::TempDir dir;
    kelv::test::RaceDiscSpec spec;
    spec.course = "c1";
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const kelv::test::DbBytes courses = kelv::test::label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    const auto iso = kelv::test::make_game_iso(dir / "game.iso", kelv::test::full_disc(kelv::test::race_disc_files(spec)));
    std::filesystem::create_directories(dir / "data");
    kelv::App app;
    app.use_data_dir((dir / "data").string() + "/");
    if (!app.open_disc(iso.string()).empty()) {
        state.SkipWithError("the disc does not open");
        return;
    }
    kelv::RaceScreen screen(app, nullptr);
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "car_a";
    setup.cars = 16;
    setup.opponents = {"car_b"};
    setup.start_type = 0;
    setup.countdown = 1;
    setup.laps = 3;
    screen.take_race(std::make_unique<kelv::Race>(app, setup, app.db()->cars()));
    if (!screen.playing()) {
        state.SkipWithError("the race is not live");
        return;
    }
    const torv::MenuInput input;
    const torv::PadState pad;
    for (auto _ : state) {
        screen.frame(app, input, pad, 0);
        benchmark::DoNotOptimize(screen.step_fraction());
    }
}
BENCHMARK(race_frame_16_cars)->Unit(benchmark::kMicrosecond);

} // namespace
