// One race screen frame of a live 16-car rail race without its fixed steps (a frame of no
// time): the situation checks, controls, B-Vex and live checks and the pacing. At most 20 µs.

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "game/app/app.h"
#include "game/race/screen/race_session.h"
#include "bench/private_folder.h"
#include "bench/race_bench_app.h"
#include "tests/support/game_volume.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using kelv::bench::race_bench_app;

// The 16-car rail race on "c1": the player in car_a, car_b for the rest, three laps.
kelv::Setup setup_of_16() {
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "car_a";
    setup.cars = 16;
    setup.opponents = {"car_b"};
    setup.start_type = kelv::race::StartType::kStandingTimed;
    setup.countdown = 1;
    setup.laps = 3;
    return setup;
}

void race_frame_16_cars(benchmark::State& state) {
    unsetenv("KELV_RACE");
    const std::unique_ptr<kelv::App> made = race_bench_app(state, "race_frame");
    if (!made) return;
    kelv::App& app = *made;
    kelv::RaceScreen screen(app, nullptr);
    const kelv::Setup setup = setup_of_16();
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

std::unique_ptr<kelv::App> kelv::bench::race_bench_app(benchmark::State& state, const char* folder, float ring_radius) {
    namespace fs = std::filesystem;
    const fs::path dir = kelv::bench::private_folder() / folder;
    fs::create_directories(dir / "disc");
    // With a radius the course is a ring with a lap, which the rail race's cars drive.
    kelv::test::RaceDiscSpec spec = kelv::test::two_car_ring(ring_radius);
    if (ring_radius <= 0) spec.checkpoints = kelv::test::RaceDiscSpec{}.checkpoints;
    const auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / "disc" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    };
    put("VX4.VOL", kelv::test::paged_volume(kelv::test::race_disc_files(spec)));
    put("CORE.VX4", kelv::test::program_file(0x100000, "program image contents"));
    put("SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
    const fs::path iso = dir / "game.iso";
    const std::string command =
        "xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + (dir / "disc").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("xorriso could not make the disc");
        return nullptr;
    }
    fs::create_directories(dir / "data");
    auto app = std::make_unique<kelv::App>();
    app->use_data_dir((dir / "data").string() + "/");
    if (!app->open_disc(iso.string()).empty()) {
        state.SkipWithError("the disc does not open");
        return nullptr;
    }
    return app;
}

// The race's own per-step work over the same 16-car rail race: the records of one live step
// with 16 split points, and the drawn pose of the chase view.
#include "game/race/screen/race_run.h"
#include "tests/support/round_lap.h"

namespace {

std::unique_ptr<kelv::Race> race_of_16(kelv::App& app) {
    const kelv::Setup setup = setup_of_16();
    auto race = std::make_unique<kelv::Race>(app, setup, app.db()->cars());
    kelv::test::round_lap(*race->world);
    for (int i = 0; i < 16; ++i) race->results.edit_split_points().push_back(15.0f * static_cast<float>(i + 1));
    race->begin_run(false, false);
    for (int k = 0; k < 200; ++k) race->step(kelv::input::RaceInput{}, true);
    return race;
}

void race_records_16_cars_16_points(benchmark::State& state) {
    auto app = race_bench_app(state, "race_records");
    if (!app) return;
    auto race = race_of_16(*app);
    const kelv::race::RaceFlow::Events events;
    for (auto _ : state) {
        race->keep_records(events, 1, true);
        benchmark::DoNotOptimize(race->results.wrong_way());
    }
}
BENCHMARK(race_records_16_cars_16_points)->Unit(benchmark::kMicrosecond);

void race_current_pose(benchmark::State& state) {
    auto app = race_bench_app(state, "race_pose");
    if (!app) return;
    auto race = race_of_16(*app);
    const auto cars = race->world->simulation->cars();
    for (auto _ : state) benchmark::DoNotOptimize(race->current_pose(cars, false));
}
BENCHMARK(race_current_pose)->Unit(benchmark::kMicrosecond);

} // namespace
