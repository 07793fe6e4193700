// A race world on an App with its window and GPU context (x11 on the test's private X server,
// Mesa's software Vulkan) and its sound on SDL's dummy audio driver: views by players, and
// the race sound's missing engine sounds.

#include "game/race/race_world.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/view_pose.h"
#include "game/sound/race_sound.h"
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

// Brings up a whole App for one test. The environment is set before init so that it is in force
// while the App starts, and the outcome is kept in `up`, since a constructor returns nothing; each
// test asserts it before going on.
struct GpuApp {
    // Declared before the App and so destroyed after it: KELV_DATA_DIR names this directory, which
    // must last as long as the App.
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
        // The pointers lead into the strings of `args`, so that vector must not change until init
        // has returned.
        for (auto& a : args) argv.push_back(a.data());
        up = app.init(static_cast<int>(argv.size()), argv.data());
        // Only the window setting is taken back; the two drivers and the data directory stay set
        // in the process until the next GpuApp overwrites them.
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
        // Made before the world because the lines counted below are logged while the world is
        // constructed. A new capture each pass keeps the counts at 1 instead of adding up over the
        // three player counts.
        test::LogCapture log;
        RaceWorld world(t.app, setup);
        EXPECT_NE(world.impl->views[0].view, nullptr) << players;
        // One player leaves the second view null; two and three players both need it.
        EXPECT_EQ(world.impl->views[1].view != nullptr, players >= 2) << players;
        ASSERT_NE(world.impl->sound, nullptr);
        const auto lines = log.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Drive: no engine sound for a"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Drive: no engine sound for b"), 1);
        ASSERT_EQ(world.cars.size(), 2u);
        // No frame has been drawn here, so the first car's parts must all be uploaded by the
        // constructor.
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
    // Entries are chosen by their first byte being 1: positions 0, 3 and 4 qualify, while those
    // starting with 0 and 2 are passed over. The last entry shows that a nonzero second byte
    // doesn't exclude it.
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
        // The trace hook writes here by reference, so the vector is declared before the world and
        // outlives it.
        std::vector<std::string> steps;
        WorldHooks hooks;
        hooks.trace = [&](const std::string& step) {
            // rfind with position 0 is a prefix test; other traced steps are ignored.
            if (step.rfind("measure disc music", 0) == 0) steps.push_back(step);
        };
        RaceWorld world(t.app, setup, hooks);
        ASSERT_NE(world.impl->sound, nullptr) << c.name;
        EXPECT_EQ(steps, c.measured) << c.name;
        // Shared pointers compare by address, so the sound must hold the very playlist of the
        // setup, not an equal copy; without a playlist both are null.
        EXPECT_EQ(world.impl->sound->playlist(), c.playlist) << c.name;
        if (c.own_music) {
            EXPECT_EQ(world.impl->sound->music_library(), &t.app.music()) << c.name;
            EXPECT_EQ(world.impl->sound->own_music_mode(), 3) << c.name;
        } else {
            EXPECT_EQ(world.impl->sound->music_library(), nullptr) << c.name;
        }
    }
}

// Pixels of the rectangle that differ from the other picture by more than a little.
int changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width, int x0, int x1,
            int y0, int y1) {
    // The differences of red, green and blue are added up and alpha is ignored: 8+8+8 = 24 does
    // not count, 8+8+9 = 25 does. The ends x1 and y1 are exclusive, and both pictures must have
    // the same width and reach row y1 - 1.
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(int(a[at + c]) - int(b[at + c]));
            if (d > 24) ++n;
        }
    return n;
}

TEST(RaceWorldGpu, TwoCarsDrawOnTheCourseAndTheSixthFrameIsLogged) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    ASSERT_NE(t.app.renderer(), nullptr);
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m2"}};
    const auto iso = test::make_game_iso(t.dir / "game.iso", test::full_disc(test::race_disc_files(spec)));
    ASSERT_EQ(t.app.open_disc(iso.string()), "");
    WorldSetup setup;
    setup.course = "c1";
    setup.entries.resize(2);
    setup.entries[0].car = "a";
    setup.entries[1].car = "b";
    RaceWorld world(t.app, setup);

    std::vector<race::CarState> states(2);
    states[0].position = {-1.6f, 0.0f, -6.0f};
    states[1].position = {1.6f, 0.0f, -6.0f};
    race::ViewPose pose;
    // The eye looks down -z from 1.2 m up, so the cars 6 m ahead at x -1.6 and 1.6 fall into the
    // left and right halves of the picture.
    race::set_view(pose, {0.0f, 1.2f, 0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    pose.fov = 1.2f;
    torv::Ui ui(t.app.renderer());
    SDL_Renderer* renderer = t.app.renderer();
    int w = 0, h = 0;
    ASSERT_TRUE(SDL_GetCurrentRenderOutputSize(renderer, &w, &h));
    ASSERT_GE(w, 64);
    ASSERT_GE(h, 48);
    // The picture's rectangle in the renderer's logical units, covering the whole output.
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode{};
    SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
    const SDL_FRect rect{0, 0, static_cast<float>(lw > 0 ? lw : w), static_cast<float>(lh > 0 ? lh : h)};
    const auto frame = [&](bool hidden, int hidden_car) {
        world.cars_hidden = hidden;
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        world.render(ui, rect, states, pose, 0, hidden_car, -1);
        int rw = 0, rh = 0;
        auto pixels = test::read_rgba(renderer, rw, rh);
        EXPECT_EQ(rw, w);
        EXPECT_EQ(rh, h);
        // The size checks above don't stop the test, so the buffer is forced to the expected size;
        // otherwise changed() could read past the end of a smaller picture.
        pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        return pixels;
    };
    test::LogCapture log;
    const auto empty = frame(true, -1);
    const auto both = frame(false, -1);
    const auto left_hidden = frame(false, 0);
    // Each car shows in its half of the picture; an in-car view of car 0 leaves its body out.
    const int half = w / 2, top = h / 4, many = w * h / 200;
    EXPECT_GT(changed(empty, both, w, 0, half, top, h), many);
    EXPECT_GT(changed(empty, both, w, half, w, top, h), many);
    // Less change is asked for, not none, so whatever else is drawn with the car may remain. The 5
    // pixel margin keeps parts of the other car near the middle out of both counts.
    EXPECT_LT(changed(empty, left_hidden, w, 0, half - 5, top, h), changed(empty, both, w, 0, half - 5, top, h));
    EXPECT_GT(changed(empty, left_hidden, w, half + 5, w, top, h), many);
    // With the three pictures above this makes eight frames, so a count of 1 also shows that the
    // line is not repeated on later frames.
    for (int i = 0; i < 5; ++i) frame(false, -1);
    EXPECT_EQ(log.count_containing("Drive: the car at (-1.6, 0.0, -6.0) heading (0.00, 1.00), eye (0.0, 1.2, 0.0); "),
              1);
    // Empty and negative rectangles, lenses of 0 and pi, views of cars out of range: no fault.
    for (const SDL_FRect bad : {SDL_FRect{0, 0, 320, 0}, SDL_FRect{0, 0, 0, 0}, SDL_FRect{10, 10, -5, -5}})
        for (float fov : {0.0f, 3.1415927f}) {
            // A copy takes the odd lens, leaving `pose` intact for the last call. Nothing is
            // asserted in these loops: the calls only have to return, also with car numbers 9 and
            // 7 in a world of two cars.
            race::ViewPose odd = pose;
            odd.fov = fov;
            world.render(ui, bad, states, odd, 9, 7, -1);
            world.render(ui, bad, states, odd, 9, -1, 0);
            world.render(ui, bad, states, odd, 0, -1, 1);
        }
    // No states at all, although the world has two cars.
    world.render(ui, rect, {}, pose, 0, -1, -1);
}

TEST(RaceWorldGpu, PresentHandsTheSoundItsListenersAndNoPitSoundsOutsideALiveRace) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}};
    const auto iso = test::make_game_iso(t.dir / "game.iso", test::full_disc(test::race_disc_files(spec)));
    ASSERT_EQ(t.app.open_disc(iso.string()), "");
    WorldSetup setup;
    setup.course = "c1";
    setup.entries.resize(2);
    setup.entries[0].car = "a";
    setup.entries[1].car = "a";
    RaceWorld world(t.app, setup);
    ASSERT_NE(world.sound(), nullptr);
    // A reference, so it shows later calls too. Counting from `before` leaves out what the world's
    // construction already recorded.
    const auto& calls = world.sound()->calls();
    std::vector<race::CarState> states(2);
    audio::SoundListener main_listener;

    const std::size_t before = calls.size();
    world.impl->pit_cues = {"wheelgun"};
    // The recorded line carries the number of states, 2, and the listener's car, 1, from the third
    // argument.
    world.present(states, &main_listener, 1, false, nullptr);
    // Replays and photos: the states are heard, no refuelling, the queued cues dropped unheard.
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before], "update 2 states 1");
    EXPECT_EQ(calls[before + 1], "refueling 0");
    EXPECT_TRUE(world.impl->pit_cues.empty());

    // A live race on the rail fallback: no session, no pit stops, so no pit sounds at all.
    world.impl->pit_cues = {"wheelgun"};
    // The cue is queued again because the call before emptied the list. Only one call is added
    // this time: a live race without a session doesn't even report refuelling.
    world.present(states, &main_listener, 0, true, nullptr);
    ASSERT_EQ(calls.size(), before + 3);
    EXPECT_EQ(calls[before + 2], "update 2 states 0");
    EXPECT_TRUE(world.impl->pit_cues.empty());

    // Without a listener nothing is heard.
    world.present(states, nullptr, 0, true, nullptr);
    EXPECT_EQ(calls.size(), before + 3);

    // Listeners beyond the first are extra ones for this frame.
    const std::vector<audio::SoundListener> listeners(3);
    // Three listeners give "extra 2", recorded before the update that uses the first one.
    world.present(states, listeners, true);
    ASSERT_EQ(calls.size(), before + 5);
    EXPECT_EQ(calls[before + 3], "extra 2");
    EXPECT_EQ(calls[before + 4], "update 2 states 0");

    world.quiet();
    EXPECT_EQ(calls.back(), "stop");
}

} // namespace
} // namespace kelv
