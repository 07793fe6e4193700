#pragma once

// Apps over a race world's disc (race_world_disc): a windowless one, and one with its window
// and GPU context; the disc with the full car's stock parts and the race tables' program; a
// setup of cars on the course; the round lap a rail line needs (from round_lap.h). Callers
// link kelv_app (and kelv_race for round_lap) and compile spec_fixtures.cpp,
// program_fixtures.cpp and the disc builders. Header only: it compiles with the test's own include paths.

#include "game/app/app.h"
#include "game/db/parts.h"
#include "game/race/world/race_world.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/round_lap.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelv::test {

// The disc of `spec`; with `stock_parts`, add_stock_parts and race_program(`changes`).
GameDiscSpec race_world_disc(const RaceDiscSpec& spec, bool stock_parts = false,
                             const std::map<std::uint32_t, std::uint8_t>& changes = {});

// An App without a window whose data folder is in its temporary folder.
struct DiscApp {
    TempDir dir;
    App app;
    DiscApp();
    explicit DiscApp(const RaceDiscSpec& spec); // opens race_world_disc(spec), expecting no error
    // Writes the disc's image into the temporary folder and opens it: the error, empty if none.
    std::string open(const GameDiscSpec& disc);
};

// An App brought up with its window and GPU context: x11 (on the test's private X server),
// SDL's dummy audio, a 320x240 window, the data folder in its temporary folder. `up` when the
// App started.
struct WindowApp {
    TempDir dir;
    App app;
    bool up = false;
    WindowApp();
    // `prepare` fills the data folder (its config.ini, its music) before the application starts.
    explicit WindowApp(const std::function<void(const std::filesystem::path&)>& prepare);
    ~WindowApp();
    WindowApp(const WindowApp&) = delete;
    WindowApp& operator=(const WindowApp&) = delete;
    std::string open(const GameDiscSpec& disc); // as DiscApp::open
};

// `cars` entries of car `car` on course "c1".
WorldSetup world_setup(std::size_t cars, const std::string& car = "a");

// The whole output of `renderer` in its logical size (its pixel size where it has none); its
// pixel size in `w` and `h`.
SDL_FRect whole_output(SDL_Renderer* renderer, int& w, int& h);

// ---- Definitions ----

inline SDL_FRect whole_output(SDL_Renderer* renderer, int& w, int& h) {
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode{};
    SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
    return {0, 0, static_cast<float>(lw > 0 ? lw : w), static_cast<float>(lh > 0 ? lh : h)};
}


inline GameDiscSpec race_world_disc(const RaceDiscSpec& spec, bool stock_parts,
                             const std::map<std::uint32_t, std::uint8_t>& changes) {
    auto files = race_disc_files(spec);
    if (stock_parts) add_stock_parts(files, spec);
    auto disc = full_disc(files);
    if (stock_parts) disc.program = race_program(changes);
    return disc;
}

inline DiscApp::DiscApp() {
    std::filesystem::create_directories(dir / "data");
    app.use_data_dir((dir / "data").string() + "/");
}

inline DiscApp::DiscApp(const RaceDiscSpec& spec) : DiscApp() { EXPECT_EQ(open(race_world_disc(spec)), ""); }

inline std::string DiscApp::open(const GameDiscSpec& disc) {
    return app.open_disc(make_game_iso(dir / "game.iso", disc).string());
}

inline WindowApp::WindowApp() : WindowApp(std::function<void(const std::filesystem::path&)>{}) {}

inline WindowApp::WindowApp(const std::function<void(const std::filesystem::path&)>& prepare) {
    if (prepare) prepare(dir.path());
    SDL_setenv_unsafe("SDL_VIDEODRIVER", "x11", 1);
    SDL_setenv_unsafe("SDL_AUDIODRIVER", "dummy", 1);
    SDL_setenv_unsafe("KELV_DATA_DIR", dir.path().c_str(), 1);
    SDL_setenv_unsafe("KELV_WINDOW", "320x240", 1);
    std::vector<std::string> args = {"kelv", "--headless", "--pace", "off"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    up = app.init(static_cast<int>(argv.size()), argv.data());
    SDL_unsetenv_unsafe("KELV_WINDOW");
}

inline WindowApp::~WindowApp() { app.shutdown(); }

inline std::string WindowApp::open(const GameDiscSpec& disc) {
    return app.open_disc(make_game_iso(dir / "game.iso", disc).string());
}

inline WorldSetup world_setup(std::size_t cars, const std::string& car) {
    WorldSetup setup;
    setup.course = "c1";
    for (std::size_t i = 0; i < cars; ++i) {
        WorldEntry entry;
        entry.car = car;
        setup.entries.push_back(entry);
    }
    return setup;
}

} // namespace kelv::test
