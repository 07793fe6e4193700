// A race world on an App with its window and GPU context (x11 on the test's private X server,
// Mesa's software Vulkan) and its sound on SDL's dummy audio driver: views by players, and
// the race sound's missing engine sounds.

#include "game/race/race_world.h"

#include "game/app/app.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/game_disc.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

namespace kelv {
namespace {

struct GpuApp {
    test::TempDir dir;
    App app;
    bool up = false;
    GpuApp() {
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
    ~GpuApp() { app.shutdown(); }
};

TEST(RaceWorldGpu, ViewsFollowThePlayersAndCarsWithoutEngineSoundAreLogged) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m2"}};
    const auto iso = test::make_game_iso(t.dir / "game.iso", test::full_disc(test::race_disc_files(spec)));
    ASSERT_EQ(t.app.open_disc(iso.string()), "");
    ASSERT_NE(t.app.sound(), nullptr);
    for (std::uint32_t players : {1u, 2u, 3u}) {
        WorldSetup setup;
        setup.course = "c1";
        setup.players = players;
        setup.entries.resize(2);
        setup.entries[0].car = "a";
        setup.entries[1].car = "b";
        test::LogCapture log;
        RaceWorld world(t.app, setup);
        EXPECT_NE(world.impl->views[0].view, nullptr) << players;
        EXPECT_EQ(world.impl->views[1].view != nullptr, players >= 2) << players;
        ASSERT_NE(world.impl->sound, nullptr);
        const auto lines = log.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Drive: no engine sound for a"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Drive: no engine sound for b"), 1);
        ASSERT_EQ(world.cars.size(), 2u);
        EXPECT_EQ(world.cars[0]->uploaded(), world.cars[0]->parts());
    }
}

TEST(RaceWorldGpu, OwnMusicGivesTheSoundTheLibraryAndMeasuresTheDiscTracks) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}};
    const auto iso = test::make_game_iso(t.dir / "game.iso", test::full_disc(test::race_disc_files(spec)));
    ASSERT_EQ(t.app.open_disc(iso.string()), "");
    ASSERT_NE(t.app.sound(), nullptr);
    using Playlist = std::vector<std::array<std::uint8_t, 8>>;
    const auto playlist = std::make_shared<const Playlist>(Playlist{{1}, {0}, {2}, {1}, {1, 1}});
    struct Case {
        const char* name;
        bool own_music;
        std::shared_ptr<const Playlist> playlist;
        std::vector<std::string> measured; // the measuring calls with their track indices
    } cases[] = {
        {"own music: the disc tracks of the playlist", true, playlist, {"measure disc music 0 3 4"}},
        {"own music without a playlist: no indices", true, nullptr, {"measure disc music"}},
        {"the disc's music: nothing measured", false, playlist, {}},
    };
    for (const auto& c : cases) {
        WorldSetup setup;
        setup.course = "c1";
        setup.entries.resize(1);
        setup.entries[0].car = "a";
        setup.own_music = c.own_music;
        setup.own_music_mode = 3;
        setup.playlist = c.playlist;
        std::vector<std::string> steps;
        WorldHooks hooks;
        hooks.trace = [&](const std::string& step) {
            if (step.rfind("measure disc music", 0) == 0) steps.push_back(step);
        };
        RaceWorld world(t.app, setup, hooks);
        ASSERT_NE(world.impl->sound, nullptr) << c.name;
        EXPECT_EQ(steps, c.measured) << c.name;
        EXPECT_EQ(world.impl->sound->playlist(), c.playlist) << c.name;
        if (c.own_music) {
            EXPECT_EQ(world.impl->sound->music_library(), &t.app.music()) << c.name;
            EXPECT_EQ(world.impl->sound->own_music_mode(), 3) << c.name;
        } else {
            EXPECT_EQ(world.impl->sound->music_library(), nullptr) << c.name;
        }
    }
}

} // namespace
} // namespace kelv
