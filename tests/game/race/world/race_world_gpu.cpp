// A race world on an App with its window and GPU context (x11 on the test's private X server,
// Mesa's software Vulkan) and its sound on SDL's dummy audio driver: views by players, the
// race sound's missing engine sounds, drawing, and the pit crew built, reset and drawn.

#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/db/parts.h"
#include "game/race/visuals/view_pose.h"
#include "game/sound/race_sound.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/blbd_builder.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/effect_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/pit_files.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/two_car_world.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <map>
#include <array>
#include <cmath>
#include <memory>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kelv {
namespace {

using GpuApp = test::WindowApp;

using test::two_cars;

TEST(RaceWorldGpu, ViewsFollowThePlayersAndCarsWithoutEngineSoundAreLogged) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    const test::RaceDiscSpec spec = two_cars();
    ASSERT_EQ(t.open(test::race_world_disc(spec)), "");
    ASSERT_NE(t.app.sound(), nullptr);
    for (std::uint32_t players : {1u, 2u, 3u}) {
        WorldSetup setup = test::world_setup(2);
        setup.players = players;
        setup.entries[1].car = "b";
        test::LogCapture log;
        RaceWorld world(kelv::world_sources(t.app), setup);
        EXPECT_NE(world.impl->views[0].view, nullptr) << players;
        EXPECT_EQ(world.impl->views[1].view != nullptr, players >= 2) << players;
        ASSERT_NE(world.impl->sound, nullptr);
        const auto lines = log.texts();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Drive: no engine sound for a"), 1);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Drive: no engine sound for b"), 1);
        ASSERT_EQ(world.cars.size(), 2u);
        EXPECT_EQ(world.cars[0]->uploaded(), world.cars[0]->parts());
    }
}

TEST(RaceWorldGpu, OwnMusicGivesTheSoundThePlayersMusicAndMeasuresTheDiscTracks) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}};
    ASSERT_EQ(t.open(test::race_world_disc(spec)), "");
    ASSERT_NE(t.app.sound(), nullptr);
    const auto playlist = std::make_shared<audio::RacePlaylist>(audio::RacePlaylist::in_order(5, {0, 3, 4}));
    struct Case {
        const char* name;
        bool own_music;
        bool remember_song;
        std::shared_ptr<audio::RacePlaylist> playlist;
        std::vector<std::string> measured; // the measuring calls with their track indices
    } cases[] = {
        {"own music: the disc tracks of the playlist", true, true, playlist, {"measure disc music 0 3 4"}},
        {"own music without a playlist: no indices", true, false, nullptr, {"measure disc music"}},
        {"the disc's music: nothing measured", false, true, playlist, {}},
    };
    for (const auto& c : cases) {
        WorldSetup setup;
        setup.course = "c1";
        setup.entries.resize(1);
        setup.entries[0].car = "a";
        setup.own_music = c.own_music;
        setup.remember_song = c.remember_song;
        setup.playlist = c.playlist;
        std::vector<std::string> steps;
        WorldHooks hooks;
        hooks.trace = [&](const std::string& step) {
            if (step.rfind("measure disc music", 0) == 0) steps.push_back(step);
        };
        RaceWorld world(kelv::world_sources(t.app), setup, hooks);
        ASSERT_NE(world.impl->sound, nullptr) << c.name;
        EXPECT_EQ(steps, c.measured) << c.name;
        EXPECT_EQ(world.impl->sound->playlist(), c.playlist) << c.name;
        EXPECT_EQ(world.impl->sound->driver(), t.app.sound()->shared_driver()) << c.name;
        if (c.own_music) {
            EXPECT_EQ(world.impl->sound->your_music(), &t.app.music()) << c.name;
            EXPECT_EQ(world.impl->sound->remember_song(), c.remember_song) << c.name;
        } else {
            EXPECT_EQ(world.impl->sound->your_music(), nullptr) << c.name;
        }
    }
}

// Pixels of the rectangle that differ from the other picture by more than a little.
int changed(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width, int x0, int x1,
            int y0, int y1) {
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
    const test::RaceDiscSpec spec = two_cars();
    ASSERT_EQ(t.open(test::race_world_disc(spec)), "");
    WorldSetup setup = test::world_setup(2);
    setup.entries[1].car = "b";
    RaceWorld world(kelv::world_sources(t.app), setup);

    std::vector<race::CarState> states(2);
    states[0].position = {-1.6f, 0.0f, -6.0f};
    states[1].position = {1.6f, 0.0f, -6.0f};
    race::ViewPose pose;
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
        int rw = 0, rh = 0;
        auto pixels = test::black_frame(
            renderer, w, h, [&] { world.render(ui, rect, states, pose, 0, hidden_car, -1); }, &rw, &rh);
        EXPECT_EQ(rw, w);
        EXPECT_EQ(rh, h);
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
    EXPECT_LT(changed(empty, left_hidden, w, 0, half - 5, top, h), changed(empty, both, w, 0, half - 5, top, h));
    EXPECT_GT(changed(empty, left_hidden, w, half + 5, w, top, h), many);
    for (int i = 0; i < 5; ++i) frame(false, -1);
    EXPECT_EQ(log.count_containing("Drive: the car at (-1.6, 0.0, -6.0) heading (0.00, 1.00), eye (0.0, 1.2, 0.0); "),
              1);
    // Empty and negative rectangles, lenses of 0 and pi, views of cars out of range: no fault.
    for (const SDL_FRect bad : {SDL_FRect{0, 0, 320, 0}, SDL_FRect{0, 0, 0, 0}, SDL_FRect{10, 10, -5, -5}})
        for (float fov : {0.0f, 3.1415927f}) {
            race::ViewPose odd = pose;
            odd.fov = fov;
            world.render(ui, bad, states, odd, 9, 7, -1);
            world.render(ui, bad, states, odd, 9, -1, 0);
            world.render(ui, bad, states, odd, 0, -1, 1);
        }
    world.render(ui, rect, {}, pose, 0, -1, -1);
}

TEST(RaceWorldGpu, PresentHandsTheSoundItsListenersAndNoPitSoundsOutsideALiveRace) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}};
    ASSERT_EQ(t.open(test::race_world_disc(spec)), "");
    WorldSetup setup = test::world_setup(2);
    RaceWorld world(kelv::world_sources(t.app), setup);
    ASSERT_NE(world.sound(), nullptr);
    const auto& calls = world.sound()->calls();
    std::vector<race::CarState> states(2);
    audio::SoundListener main_listener;

    const std::size_t before = calls.size();
    world.impl->pit_cues = {"wheelgun"};
    world.present(states, &main_listener, 1, false, nullptr);
    // Replays and photos: the states are heard, no refuelling, the queued cues dropped unheard.
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before], "update 2 states 1");
    EXPECT_EQ(calls[before + 1], "refueling 0");
    EXPECT_TRUE(world.impl->pit_cues.empty());

    // A live race on the rail fallback: no session, no pit stops, so no pit sounds at all.
    world.impl->pit_cues = {"wheelgun"};
    world.present(states, &main_listener, 0, true, nullptr);
    ASSERT_EQ(calls.size(), before + 3);
    EXPECT_EQ(calls[before + 2], "update 2 states 0");
    EXPECT_TRUE(world.impl->pit_cues.empty());

    // Without a listener nothing is heard.
    world.present(states, nullptr, 0, true, nullptr);
    EXPECT_EQ(calls.size(), before + 3);

    // Listeners beyond the first are extra ones for this frame.
    const std::vector<audio::SoundListener> listeners(3);
    world.present(states, listeners, true);
    ASSERT_EQ(calls.size(), before + 5);
    EXPECT_EQ(calls[before + 3], "extra 2");
    EXPECT_EQ(calls[before + 4], "update 2 states 0");

    world.quiet();
    EXPECT_EQ(calls.back(), "stop");
}


// ---- The pit crew ----

// A disc whose cars have stock parts (so the session and, with the drivers' file, the field
// and pit stops are built), with "pit/pit_001" holding `pit` when it is not empty.
struct PitApp : GpuApp {
    PitApp(const std::string& pit, bool drivers, std::size_t env_size = 2540) {
        if (!up) return;
        test::RaceDiscSpec spec;
        spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}};
        spec.drivers = drivers;
        spec.env_size = env_size;
        if (!pit.empty()) spec.extra.push_back({"pit/pit_001", pit});
        EXPECT_EQ(open(test::race_world_disc(spec, true)), "");
    }
};

WorldSetup pit_setup(std::size_t cars) {
    WorldSetup setup = test::world_setup(cars);
    setup.skip_settle = true;
    return setup;
}

WorldHooks fake_tables() {
    WorldHooks hooks;
    hooks.tables = &test::fake_spec();
    return hooks;
}

using Bytes = std::vector<std::uint8_t>;

// A crew man: a box 0.4 m wide and 1.8 m high standing on his origin, as the skinned model.
Bytes man_set() {
    return test::with_symbols(test::box_model_set({-0.2f, 0.0f, -0.2f}, {0.2f, 1.8f, 0.2f}, {200, 200, 200, 128}, 2),
                              {{"SKINNING", 0}});
}

// A pit file whose crew are drawn: boxes for men and shadows, one pit camera.
std::string drawn_pit_file() {
    const Bytes set = man_set();
    const auto bytes =
        test::pit_file({test::pit_crew_motions(test::pit_crew_object()), test::pit_camera_motions({0}), set, set})
            .bytes;
    return std::string(bytes.begin(), bytes.end());
}

std::string sample_pit() {
    const auto bytes = test::sample_pit_file();
    return std::string(bytes.begin(), bytes.end());
}

TEST(RaceWorldPit, TheCrewIsBuiltOnceWithEveryCarAndLaterBuildsResetIt) {
    PitApp t(sample_pit(), true);
    ASSERT_TRUE(t.up);
    test::LogCapture log;
    RaceWorld world(kelv::world_sources(t.app), pit_setup(3), fake_tables());
    ASSERT_NE(world.field, nullptr);
    ASSERT_NE(world.pit_stops, nullptr);
    ASSERT_FALSE(world.field->lines.lines[4].empty());
    ASSERT_NE(world.impl->pit_scene, nullptr);
    EXPECT_EQ(log.count_containing("Drive: no pit crew"), 0);
    race::PitScene* pit = world.impl->pit_scene.get();
    ASSERT_EQ(pit->stops().size(), 3u);
    // The test course has no shadow setting: no ground direction for the crew.
    EXPECT_FALSE(pit->has_shadow_shift());

    // A stop under way goes back to its start at the next build; the scene stays the same.
    pit->stops()[1].stage = 3;
    pit->stops()[1].phase = 4;
    pit->refuelling_player = true;
    world.restart();
    EXPECT_EQ(world.impl->pit_scene.get(), pit);
    EXPECT_EQ(pit->stops()[1].stage, 0);
    EXPECT_EQ(pit->stops()[1].phase, 0);
    EXPECT_FALSE(pit->refuelling_player);
    EXPECT_EQ(pit->stops().size(), 3u);

    // Built on a course with a shadow setting, the crew's shadows take the cars' ground
    // direction: (sin b f, 0, cos b f), f the length times cos a, a and b negated in radians.
    race::CourseScene::ShadowSetting shadow;
    shadow.on = true;
    shadow.sun_degrees = {30.0f, 60.0f};
    shadow.length = 2.0f;
    world.scene->shadow = shadow;
    world.impl->pit_scene.reset();
    world.open_pit_scene();
    ASSERT_NE(world.impl->pit_scene, nullptr);
    ASSERT_TRUE(world.impl->pit_scene->has_shadow_shift());
    // By hand: f = 2 cos 30 degrees = 1.7320508; sin(-60 degrees) f = -1.5, cos(-60 degrees) f = 0.8660254.
    const auto shift = world.impl->pit_scene->shadow_shift();
    EXPECT_NEAR(shift.x, -1.5f, 1e-5f);
    EXPECT_EQ(shift.y, 0.0f);
    EXPECT_NEAR(shift.z, 0.8660254f, 1e-5f);
}

TEST(RaceWorldPit, EachCarsStageFollowsItsStopInsideThePitStretchAndItsChangesAreLogged) {
    using sim::ai::PitCar;
    PitApp t(sample_pit(), true);
    ASSERT_TRUE(t.up);
    RaceWorld world(kelv::world_sources(t.app), pit_setup(2), fake_tables());
    ASSERT_NE(world.impl->pit_scene, nullptr);
    // The test course's drivers' file places no pit markers: the stretch runs from 500 to 700 m
    // of the unwrapped lap (560 m), across the line.
    auto& markers = const_cast<sim::ai::PitLine&>(world.pit_stops->line()).markers;
    ASSERT_GE(markers.size(), 2u);
    markers[1] = torv::ee::from_host(500.0f);
    markers.back() = torv::ee::from_host(700.0f);
    ASSERT_EQ(world.field->lines.lap, 560.0f);
    // Car 1 inside the pit stretch, in the pit zone, stopping in its box.
    world.pit_stops->previous_distance[1] = torv::ee::from_host(600.0f);
    PitCar& car = world.pit_stops->cars[1];
    car.flags |= PitCar::kInPitZone;
    world.field->drivers[1]->kind = 3;
    struct Case {
        const char* name;
        std::uint16_t hold, service;
        int stage;
        bool refuelling;
        const char* logged; // null: no change
    } cases[] = {
        {"stopped", 700, 0, 2, false, "Drive: car 1's pit stop: stage 0 to 2 (service 000, hold 2BC)"},
        {"the same again: no line", 700, 0, 2, false, nullptr},
        {"serviced and refuelled", 644, PitCar::kRefuel, 3, true,
         "Drive: car 1's pit stop: stage 2 to 3 (service 100, hold 284)"},
        {"refuelling ends past 645", 646, PitCar::kRefuel, 2, false,
         "Drive: car 1's pit stop: stage 3 to 2 (service 100, hold 286)"},
        {"the last steps", 59, 0, 4, false, "Drive: car 1's pit stop: stage 2 to 4 (service 000, hold 03B)"},
    };
    for (const Case& c : cases) {
        car.hold = c.hold;
        car.service = c.service;
        test::LogCapture log;
        world.step_pit_scene();
        ASSERT_EQ(world.impl->pit_cars.size(), 2u) << c.name;
        EXPECT_EQ(world.impl->pit_cars[1].stage, c.stage) << c.name;
        EXPECT_EQ(world.impl->pit_cars[1].refuelling, c.refuelling) << c.name;
        EXPECT_EQ(world.impl->pit_cars[1].kind, 3) << c.name;
        EXPECT_EQ(world.impl->pit_cars[0].stage, 0) << c.name;
        const auto lines = log.texts();
        const auto stages = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Drive: car ", 0) == 0 && line.find("'s pit stop: stage") != std::string::npos;
        });
        EXPECT_EQ(stages, c.logged ? 1 : 0) << c.name;
        if (c.logged) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), c.logged), 1) << c.name;
        }
    }
    // Leaving the stretch ends the stop's stage.
    world.pit_stops->previous_distance[1] = torv::ee::from_host(300.0f);
    world.step_pit_scene();
    EXPECT_EQ(world.impl->pit_cars[1].stage, 0);
}

TEST(RaceWorldPit, NoCrewWithoutTheFileOrTheLineAndABrokenFileIsWarnedOf) {
    struct Case {
        const char* name;
        std::string pit;
        bool drivers;
        bool scene;
        int warnings;
    } cases[] = {
        {"a course with drivers and the file", sample_pit(), true, true, 0},
        {"no pit file: no crew, no message", "", true, false, 0},
        {"no drivers' file: no field, so no pit line", sample_pit(), false, false, 0},
        {"a file too short to read", "PIT", true, false, 1},
    };
    for (const Case& c : cases) {
        PitApp t(c.pit, c.drivers);
        ASSERT_TRUE(t.up) << c.name;
        test::LogCapture log;
        RaceWorld world(kelv::world_sources(t.app), pit_setup(2), fake_tables());
        EXPECT_EQ(world.impl->pit_scene != nullptr, c.scene) << c.name;
        const auto lines = log.texts();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Drive: no pit crew (pit file too short)"),
                  c.warnings)
            << c.name;
        EXPECT_EQ(log.count_containing("Drive: no pit crew"), c.warnings) << c.name;
        // Without a scene every pit call does nothing.
        world.step_pit_scene();
        race::ViewPose pose;
        pose.fov = 0.7f;
        if (!c.scene) {
            EXPECT_FALSE(world.pit_camera(0, pose, false)) << c.name;
        }
    }
}

// A course whose environment block holds the shadow rows gives the crew their shadows'
// direction; a shorter block gives none.
TEST(RaceWorldPit, TheCrewCastShadowsOnACourseWithAShadowSetting) {
    for (const std::size_t size : {std::size_t(2540), std::size_t(2748)}) {
        PitApp t(sample_pit(), true, size);
        ASSERT_TRUE(t.up);
        RaceWorld world(kelv::world_sources(t.app), pit_setup(2), fake_tables());
        ASSERT_NE(world.impl->pit_scene, nullptr) << size;
        EXPECT_EQ(world.scene->shadow.has_value(), size >= 2748) << size;
        EXPECT_EQ(world.impl->pit_scene->has_shadow_shift(), size >= 2748) << size;
    }
}

TEST(RaceWorldPit, TheViewedCarsCrewIsDrawnWhileTheRaceIsLive) {
    PitApp t(drawn_pit_file(), true);
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.renderer(), nullptr);
    RaceWorld world(kelv::world_sources(t.app), pit_setup(2), fake_tables());
    ASSERT_NE(world.impl->pit_scene, nullptr);
    race::PitScene& pit = *world.impl->pit_scene;
    ASSERT_TRUE(pit.crew_set().can_skin());

    // Car 0 stands in its box at (3, 0, -2) and the crew go to work; car 1 has no stop.
    race::PitScene::Car in_box;
    in_box.has_box = true;
    in_box.box_position = {3.0f, 0.0f, -2.0f};
    in_box.box_heading = 0.5f;
    in_box.body[12] = 3.5f;
    in_box.body[14] = -1.0f;
    in_box.position = {3.5f, 0.0f, -1.0f};
    in_box.stop_position = in_box.box_position;
    in_box.stop_heading = 0.5f;
    in_box.wheel_local = {{{-0.8f, 0.3f, -1.3f}, {0.8f, 0.3f, -1.3f}, {-0.8f, 0.3f, 1.3f}, {0.8f, 0.3f, 1.3f}}};
    for (std::int32_t stage : {0, 1, 1, 2}) {
        std::vector<race::PitScene::Car> cars(2);
        cars[0] = in_box;
        cars[0].stage = stage;
        pit.step(cars, 0, 1.0f / 60.0f, {});
    }
    ASSERT_GE(pit.stops()[0].camera_phase, 5);

    // The cars themselves stand far out of the picture.
    std::vector<race::CarState> states(2);
    states[0].position = {-200.0f, 0.0f, 0.0f};
    states[1].position = {-210.0f, 0.0f, 0.0f};
    race::ViewPose pose;
    race::set_view(pose, {3.0f, 1.5f, 8.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    pose.fov = 1.0f;

    // The items: the six men (no shadows on a course without a shadow setting, no hoses without
    // gun points) and the four new wheels they hold, for the viewed car only.
    const auto count = [&](std::size_t view_car) {
        world.collect(states, pose, view_car, -1, -1, 4.0f / 3.0f, 240.0f);
        return world.impl->items.size();
    };
    const std::size_t without = count(1);
    const std::size_t with = count(0);
    EXPECT_EQ(with, without + 10);
    world.impl->live = false; // a replay: no crew
    EXPECT_EQ(count(0), without);
    world.impl->live = true;

    // The car's own wheels: gone only in stage 3 once the camera has passed number 4, the shots
    // in which the crew carry the loose wheels.
    const race::CarVisual& visual = *world.cars[0];
    const std::int32_t stage_was = pit.stops()[0].stage, camera_was = pit.stops()[0].camera_phase;
    std::vector<race::CarState> placed = states;
    for (std::size_t k = 0; k < 4; ++k) placed[0].wheels[k].position = {-200.0f + (k % 2 ? 0.8f : -0.8f), 0.3f, 0.0f};
    const auto own_wheels = [&](std::int32_t stage, std::int32_t camera) {
        pit.stops()[0].stage = stage;
        pit.stops()[0].camera_phase = camera;
        world.collect(placed, pose, 0, -1, -1, 4.0f / 3.0f, 240.0f);
        int n = 0;
        for (const auto& item : world.impl->items) {
            if (std::fabs(item.transform[12] - placed[0].position[0]) > 2.0f) continue; // car 0's wheels
            for (const auto& pair : visual.wheels)
                for (const auto& model : pair) n += model && item.gpu_model == model.get() ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(own_wheels(2, 8), 4);
    EXPECT_EQ(own_wheels(3, 4), 4) << "before the loose wheels' shots";
    EXPECT_EQ(own_wheels(3, 8), 0);
    pit.stops()[0].stage = stage_was;
    pit.stops()[0].camera_phase = camera_was;

    torv::Ui ui(t.app.renderer());
    SDL_Renderer* renderer = t.app.renderer();
    int w = 0, h = 0;
    ASSERT_TRUE(SDL_GetCurrentRenderOutputSize(renderer, &w, &h));
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode{};
    SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
    const SDL_FRect rect{0, 0, static_cast<float>(lw > 0 ? lw : w), static_cast<float>(lh > 0 ? lh : h)};
    const auto frame = [&](std::size_t view_car) {
        return test::black_frame(renderer, w, h, [&] { world.render(ui, rect, states, pose, view_car, -1, -1); });
    };
    for (int i = 0; i < 3; ++i) frame(1); // the pipelines are built on first use
    const auto no_crew = frame(1);
    const auto crew = frame(0);
    // The men stand around the box ahead, in the picture's lower two thirds.
    EXPECT_GT(changed(no_crew, crew, w, 0, w, h / 3, h), w * h / 400);
    EXPECT_LT(changed(no_crew, frame(1), w, 0, w, 0, h), w * h / 1000);
}


// ---- Billboards and the road reflection ----

// A world of two cars on the plain test course, with a picture of the whole output.
struct DrawnWorld : test::TwoCarWorld {
    explicit DrawnWorld(const test::RaceDiscSpec& spec = two_cars()) : TwoCarWorld(spec) {
        // Wheels on the road, nose towards -z: the cars have a road plane to be mirrored in.
        for (auto& s : states) {
            const float sx[4] = {-0.8f, 0.8f, -0.8f, 0.8f}, sz[4] = {-1.3f, -1.3f, 1.3f, 1.3f};
            for (std::size_t k = 0; k < 4; ++k) {
                s.wheels[k].position = {s.position[0] + sx[k], 0.3f, s.position[2] + sz[k]};
                s.wheels[k].contact = 1;
            }
        }
    }
};

// Red fog of full strength over 20 m: the frame turns red against one drawn from the same
// course with its fog bytes zeroed (black fog); the shadow rows reach the cars.
TEST(RaceWorldEffects, TheCoursesFogTintsTheFrameAndItsShadowReachesTheCars) {
    const auto frame_of = [](const std::map<std::size_t, float>& env) {
        test::RaceDiscSpec spec = two_cars();
        spec.env_size = 2748;
        spec.env_floats = env;
        DrawnWorld d(spec);
        EXPECT_NE(d.world, nullptr);
        if (!d.world) return std::pair{std::vector<std::uint8_t>{}, race::CarVisual::Shadow{}};
        for (int i = 0; i < 3; ++i) d.frame(); // the pipelines are built on first use
        return std::pair{d.frame(), d.world->cars[0]->shadow()};
    };
    const auto [fogged, shadow] = frame_of({{0x60, 1.0f}, {0x64, 0.0f}, {0x68, 0.0f}, {0x74, 0.0f}, {0x20, 20.0f},
                                            {0xA60, 0.2f}, {0xA6C, 0.6f}, {0xA70, 45.0f}, {0xA74, 90.0f}, {0xA78, 2.0f}});
    const auto [zeroed, unused] =
        frame_of({{0x60, 0.0f}, {0x64, 0.0f}, {0x68, 0.0f}, {0x70, 0.0f}, {0x74, 0.0f}}); // the fog bytes all 0
    ASSERT_EQ(fogged.size(), zeroed.size());
    ASSERT_FALSE(fogged.empty());
    std::size_t redder = 0, drawn = 0;
    for (std::size_t i = 0; i + 3 < fogged.size(); i += 4) {
        if (zeroed[i] + zeroed[i + 1] + zeroed[i + 2] > 0) ++drawn;
        if (fogged[i] > zeroed[i] + 40 && fogged[i + 1] <= zeroed[i + 1] + 2) ++redder;
    }
    EXPECT_GT(drawn, fogged.size() / 400);
    EXPECT_GT(redder, drawn / 4) << "the course and the cars 6 m away, a third into the fog";
    EXPECT_TRUE(shadow.on);
    EXPECT_FLOAT_EQ(shadow.colour[0], 0.2f);
    EXPECT_FLOAT_EQ(shadow.strength, 0.6f);
    // Cast 2 m along the ground at 45 degrees up from azimuth 90: (sin -90, 0, cos -90) x 2 cos 45.
    EXPECT_NEAR(shadow.direction[0], -1.41421f, 1e-4);
    EXPECT_NEAR(shadow.direction[2], 0.0f, 1e-4);
}

// The course's environment angles (pitch at 0x48, yaw at 0x28, degrees) turn the environment
// cube's sky about the viewed car: none leaves it square, a pitch of 90 turns its y axis onto z,
// a yaw of 90 its x axis onto z.
TEST(RaceWorldEffects, TheCoursesEnvironmentAnglesTurnTheEnvironmentCube) {
    struct Case {
        const char* name;
        float pitch, yaw;
        std::array<float, 3> x_axis, y_axis; // the sky's turned axes, each value's size
    } cases[] = {
        {"no turn", 0, 0, {1, 0, 0}, {0, 1, 0}},
        {"pitched 90", 90, 0, {1, 0, 0}, {0, 0, 1}},
        {"turned 90", 0, 90, {0, 0, 1}, {0, 1, 0}},
        {"pitched 30", 30, 0, {1, 0, 0}, {0, 0.866025f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RaceDiscSpec spec = two_cars();
        spec.env_sky = test::sample_model_set(0);
        spec.env_floats = {{0x48, c.pitch}, {0x28, c.yaw}};
        DrawnWorld d(spec);
        ASSERT_NE(d.world, nullptr);
        ASSERT_NE(d.world->scene->env_sky, nullptr);
        d.frame();
        const torv::render::DrawItem* sky = nullptr;
        for (const auto& item : d.world->impl->env_items)
            if (item.gpu_model == d.world->scene->env_sky.get()) sky = &item;
        ASSERT_NE(sky, nullptr) << "the cube draws the environment sky";
        const std::array<float, 16>& m = sky->transform.m;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(std::fabs(m[i]), c.x_axis[i], 1e-5f) << i;
            EXPECT_NEAR(std::fabs(m[4 + i]), c.y_axis[i], 1e-5f) << i;
        }
        // Centred 0.8 m above the viewed car.
        EXPECT_FLOAT_EQ(m[12], -1.6f);
        EXPECT_FLOAT_EQ(m[13], 0.8f);
        EXPECT_FLOAT_EQ(m[14], -6.0f);
    }
}

// The course's multiplier of 0.25 (32 in 1/128 units) becomes the colour scale of its drawn
// items that are not pinned; the cars' items and a neutral course keep 128.
TEST(RaceWorldEffects, TheCoursesMultiplierScalesItsItems) {
    for (const float multiply : {1.0f, 0.25f}) {
        test::RaceDiscSpec spec = two_cars();
        spec.env_floats = {{60, multiply}};
        DrawnWorld d(spec);
        ASSERT_NE(d.world, nullptr);
        RaceWorld& world = *d.world;
        const RaceWorld::Scene scene = world.collect(d.states, d.pose, 0, -1, -1, d.rect.w / d.rect.h, d.rect.h);
        const auto& items = world.impl->items;
        ASSERT_GT(scene.course_items, 0u);
        int course = 0;
        for (std::size_t i = 0; i < scene.course_items; ++i)
            if (!items[i].pinned) {
                EXPECT_EQ(items[i].color_scale, multiply == 1.0f ? 128 : 32) << i;
                ++course;
            }
        EXPECT_GT(course, 0);
        for (std::size_t i = scene.course_items; i < items.size(); ++i) EXPECT_EQ(items[i].color_scale, 128) << i;
        d.frame(); // and it draws
    }
}

TEST(RaceWorldEffects, BillboardsDrawWithTheCourseWhereTheirViewSideShowsThem) {
    DrawnWorld d;
    ASSERT_NE(d.world, nullptr);
    RaceWorld& world = *d.world;
    // One green sprite 2 m wide and 3 m high, 10 m ahead between the cars.
    test::Blbd boards;
    boards.types.resize(1);
    boards.types[0].half_width = 1.0f;
    boards.types[0].height = 3.0f;
    boards.types[0].colors = {0x80008000u, 0x80008000u, 0x80008000u, 0x80008000u};
    boards.lists = {{{0, 0, {0.0f, 0.0f, -10.0f}}}};
    ASSERT_TRUE(world.impl->billboards.load(d.t.app.gpu(), boards.bytes(), "c1"));

    struct Case {
        std::array<std::int32_t, 3> flags;
        int view_kind;
        bool shown;
    } cases[] = {
        {{-1, -1, -1}, -1, true}, {{1, 0, 0}, -1, true}, {{0, 1, 1}, -1, false}, {{2, 1, 1}, -1, false},
        {{0, 1, 0}, 0, true},     {{1, 0, 1}, 0, false}, {{0, 0, 1}, 1, true},   {{1, 1, 0}, 1, false},
    };
    world.scene->sun.billboard_flags = {0, 0, 0};
    const auto none = world.collect(d.states, d.pose, 0, -1, -1, 4.0f / 3.0f, 240.0f).course_items;
    for (const Case& c : cases) {
        world.scene->sun.billboard_flags = c.flags;
        const RaceWorld::Scene scene = world.collect(d.states, d.pose, 0, -1, c.view_kind, 4.0f / 3.0f, 240.0f);
        // The billboards count among the course's items, ahead of the cars.
        const std::size_t base = c.view_kind < 0 ? none : scene.course_items - (c.shown ? 1 : 0);
        EXPECT_EQ(scene.course_items, base + (c.shown ? 1 : 0)) << c.flags[0] << c.flags[1] << c.flags[2] << c.view_kind;
        bool found = false;
        for (std::size_t i = 0; i < scene.course_items; ++i)
            found = found || world.impl->items[i].gpu_model == world.impl->billboards.model.get();
        EXPECT_EQ(found, c.shown) << c.flags[0] << c.flags[1] << c.flags[2] << c.view_kind;
    }

    // The sprite shows green in the middle of the picture.
    world.scene->sun.billboard_flags = {0, 0, 0};
    for (int i = 0; i < 3; ++i) d.frame(); // the pipelines are built on first use
    const auto without = d.frame();
    world.scene->sun.billboard_flags = {1, 1, 1};
    const auto with = d.frame();
    const int mid_x = d.w / 2, mid_y = d.h / 2;
    EXPECT_GT(changed(without, with, d.w, mid_x - d.w / 20, mid_x + d.w / 20, mid_y - d.h / 10, mid_y), d.w * d.h / 1000);
    const std::size_t at = (static_cast<std::size_t>(mid_y - d.h / 20) * static_cast<std::size_t>(d.w) +
                            static_cast<std::size_t>(mid_x)) * 4;
    EXPECT_GT(with[at + 1], 200);
    EXPECT_LT(with[at + 0], 60);
}

TEST(RaceWorldEffects, TheRoadReflectionIsDrawnIntoItsBufferAndLaidOverTheCourse) {
    DrawnWorld d;
    ASSERT_NE(d.world, nullptr);
    RaceWorld& world = *d.world;
    ASSERT_NE(d.t.app.vfs(), nullptr);
    test::WetRoadRecord record;
    record.cars = true;
    record.width = 32;
    record.height = 32;
    record.blur = 0;
    const auto course = test::reflection_course(0x80FFFFFFu, false);
    const auto env = test::wet_env(record).bytes();
    ASSERT_TRUE(world.impl->road_reflection.load(d.t.app.gpu(), *d.t.app.vfs(), course, env, true));
    // The course scene has a reflection when its reflection file is there.
    const std::vector<std::uint8_t> present(1, 0);
    world.scene->reflection_data = present;

    // One view: the reflection items are the reflection model and both cars' mirror images,
    // less the car the camera sits in.
    const auto reflected = [&](int hidden_car) {
        world.collect(d.states, d.pose, 0, hidden_car, -1, d.rect.w / d.rect.h, d.rect.h);
        const std::size_t collected = world.impl->items.size();
        d.frame(hidden_car);
        EXPECT_EQ(world.impl->items.size(), collected) << "the frame items are taken out again";
        return world.impl->reflection_items.size();
    };
    d.frame(); // the list reaches its length
    const std::size_t both = reflected(-1);
    const std::size_t one = reflected(0);
    EXPECT_GT(both, one);
    EXPECT_GT(one, 1u);
    std::size_t models = 0;
    for (const auto& item : world.impl->reflection_items)
        models += item.gpu_model == world.impl->road_reflection.reflection_model.get() ? 1 : 0;
    EXPECT_EQ(models, 1u);
    world.impl->road_reflection.settings.cars = false;
    EXPECT_EQ(reflected(-1), 1u);
    world.cars_hidden = true;
    world.impl->road_reflection.settings.cars = true;
    EXPECT_EQ(reflected(-1), 1u);
    world.cars_hidden = false;

    // The reflection's frame item lies over the course and changes the picture.
    for (int i = 0; i < 3; ++i) d.frame();
    const auto with = d.frame();
    world.scene->reflection_data = {};
    const auto without = d.frame();
    EXPECT_GT(changed(without, with, d.w, 0, d.w, 0, d.h), d.w * d.h / 100);
}


// A wet course: its reflection (a wall of sixteen colours behind the cars) drawn into the
// buffer, and its mask a smaller quad in the middle of the view. The frame shows the buffer,
// in many colours, where the mask is, and is untouched elsewhere.
TEST(RaceWorldEffects, AWetCoursesReflectionShowsItsPictureOnlyUnderItsMask) {
    DrawnWorld d;
    ASSERT_NE(d.world, nullptr);
    RaceWorld& world = *d.world;
    ASSERT_NE(d.t.app.vfs(), nullptr);
    test::WetRoadRecord record;
    record.width = 64;
    record.height = 64;
    record.blur = 1;
    const test::QuadCorners wall{{{-8, -4, -6}, {8, -4, -6}, {-8, 7, -6}, {8, 7, -6}}};
    const test::QuadCorners mask{{{-0.6f, 0.6f, -2}, {0.6f, 0.6f, -2}, {-0.6f, 1.8f, -2}, {0.6f, 1.8f, -2}}};
    const auto course = test::reflection_course(test::sixteen_colours(), wall, mask);
    ASSERT_TRUE(world.impl->road_reflection.load(d.t.app.gpu(), *d.t.app.vfs(), course,
                                                 test::wet_env(record).bytes(), true));
    ASSERT_NE(world.impl->road_reflection.mask_model, nullptr);
    const std::vector<std::uint8_t> present(1, 0);
    world.scene->reflection_data = present;
    for (int i = 0; i < 3; ++i) d.frame(); // the pipelines are built on first use
    const auto wet = d.frame();
    world.scene->reflection_data = {};
    const auto dry = d.frame();
    ASSERT_EQ(wet.size(), dry.size());

    // The mask spans about the middle third of the width and from a fifth to four fifths of the
    // height; the cars, drawn after it, cover its lower half.
    std::set<std::uint32_t> under;
    int inside = 0, inside_unchanged = 0, outside = 0, outside_changed = 0;
    for (int y = 0; y < d.h; ++y) {
        for (int x = 0; x < d.w; ++x) {
            const float nx = std::abs(2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(d.w) - 1.0f);
            const float ny = std::abs(2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(d.h) - 1.0f);
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(d.w) +
                                    static_cast<std::size_t>(x)) * 4;
            int difference = 0;
            for (int c = 0; c < 3; ++c) difference += std::abs(int(wet[at + c]) - int(dry[at + c]));
            const float row = (static_cast<float>(y) + 0.5f) / static_cast<float>(d.h);
            if (nx < 0.25f && row > 0.25f && row < 0.45f) {
                ++inside;
                inside_unchanged += difference == 0 ? 1 : 0;
                under.insert(std::uint32_t{wet[at]} | std::uint32_t{wet[at + 1]} << 8 | std::uint32_t{wet[at + 2]} << 16);
            } else if (nx > 0.45f || ny > 0.65f) {
                ++outside;
                outside_changed += difference > 0 ? 1 : 0;
            }
        }
    }
    ASSERT_GT(inside, 0);
    ASSERT_GT(outside, 0);
    EXPECT_EQ(outside_changed, 0) << "the reflection is held to the mask";
    EXPECT_LT(inside_unchanged, inside / 20) << "the reflection shows under the mask";
    EXPECT_GT(under.size(), 8u) << "the reflection is a picture, not one texel's colour";
}

// The lamps glow with the course's own look when it has one, else with the lit look, which a
// race with a pace car loads on an unlit course.
TEST(RaceWorldEffects, APaceCarOnACourseWithoutLitLampsGlowsWithTheLitLook) {
    struct Case {
        const char* name;
        std::uint32_t env_flags;
        bool lit_look_loaded;
        bool course_look; // the set drawn: the course's own look, else the lit look
        bool all_lit;
    } cases[] = {
        {"an unlit course: every car with the lit look, the pace car lit", 0, true, false, false},
        {"a lit course: its own look, every car lit", 0x8000, false, true, true},
    };
    for (const Case& c : cases) {
        GpuApp t;
        ASSERT_TRUE(t.up) << c.name;
        test::RaceDiscSpec spec;
        spec.cars = {{"a", "Car A", "m1"}, {kPaceCar, "Pace Car", "m2"}};
        spec.env_size = 2600; // holds the car lamps' look
        spec.env_flags = c.env_flags;
        ASSERT_EQ(t.open(test::race_world_disc(spec)), "") << c.name;
        WorldSetup setup = test::world_setup(2);
        setup.entries[1].car = kPaceCar;
        RaceWorld world(kelv::world_sources(t.app), setup);
        EXPECT_EQ(world.impl->lit_car_lamp_glows.loaded(), c.lit_look_loaded) << c.name;
        ASSERT_NE(world.cars[0], world.cars[1]) << c.name;
        for (race::CarVisual* car : world.cars) car->lamps.glow_lamps.assign(1, {});
        std::vector<race::CarState> states(2);
        states[1].position = {3.0f, 0.0f, 0.0f};
        race::ViewPose pose;
        race::set_view(pose, {0.0f, 1.2f, 8.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
        pose.fov = 1.0f;
        torv::Ui ui(t.app.renderer());
        world.render(ui, SDL_FRect{0, 0, 320, 240}, states, pose, 0, -1, -1);
        std::vector<std::size_t> drawn;
        for (const auto& car : world.impl->glowing_cars) {
            for (std::size_t i = 0; i < world.cars.size(); ++i)
                if (car.lamps == &world.cars[i]->lamps) drawn.push_back(i);
            EXPECT_EQ(car.lit, c.all_lit || car.lamps == &world.cars[1]->lamps) << c.name;
        }
        EXPECT_EQ(drawn, (std::vector<std::size_t>{0, 1})) << c.name;
        EXPECT_EQ(world.impl->car_lamp_glows.loaded(), c.course_look) << c.name;
    }
    // Without a pace car an unlit course wants no car lamps: no lit look.
    GpuApp t;
    ASSERT_TRUE(t.up);
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m2"}};
    spec.env_size = 2600;
    ASSERT_EQ(t.open(test::race_world_disc(spec)), "");
    WorldSetup setup = test::world_setup(2);
    setup.entries[1].car = "b";
    const RaceWorld world(kelv::world_sources(t.app), setup);
    EXPECT_FALSE(world.impl->lit_car_lamp_glows.loaded());
    EXPECT_FALSE(world.impl->car_lamp_glows.loaded());
}


TEST(RaceWorldEffects, SlidingWheelsEmitTyreSmokeThatTheViewDraws) {
    DrawnWorld d;
    ASSERT_NE(d.world, nullptr);
    RaceWorld& world = *d.world;
    // Red smoke of every ground kind (the test road's cells are not all of one kind).
    std::array<test::SmokeKindRecord, 6> kinds{};
    for (auto& kind : kinds) {
        kind.density = 1.0f;
        kind.size = 1.5f;
        kind.color = {1.0f, 0.0f, 0.0f};
    }
    ASSERT_TRUE(world.impl->tyre_smoke.load(d.t.app.gpu(), test::smoke_env(kinds, 1.0f).bytes(),
                                            test::solid_tex1(3, 3, 0x80FFFFFFu)));
    // No states: no puff. Gripping wheels: none either.
    world.present({}, nullptr, 0, true, nullptr);
    world.present(d.states, nullptr, 0, true, nullptr);
    EXPECT_EQ(world.impl->tyre_smoke.live(), 0u);
    // Every wheel of both cars slides: a puff a wheel (the frame's step may already end a
    // puff drawn at the weakest strength), drawn after the scene.
    for (auto& s : d.states)
        for (auto& wheel : s.wheels) wheel.slip = 1.0f;
    world.present(d.states, nullptr, 0, true, nullptr);
    EXPECT_GE(world.impl->tyre_smoke.live(), 6u);
    EXPECT_LE(world.impl->tyre_smoke.live(), 8u);
    world.collect(d.states, d.pose, 0, -1, -1, d.rect.w / d.rect.h, d.rect.h);
    std::size_t smoke_items = 0;
    for (const auto& item : world.impl->items)
        smoke_items += item.gpu_model == world.impl->tyre_smoke.model.get() ? 1 : 0;
    EXPECT_EQ(smoke_items, 1u);

    for (int i = 0; i < 3; ++i) d.frame(); // the pipelines are built on first use
    const auto smoke = d.frame();
    world.clear_effects();
    const auto clear = d.frame();
    // Red puffs at the cars' wheels, in the lower half of the picture.
    int redder = 0;
    for (int y = d.h / 2; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(d.w) + static_cast<std::size_t>(x)) * 4;
            redder += int(smoke[at]) - int(clear[at]) > 24 && int(smoke[at + 1]) <= int(clear[at + 1]) + 8 ? 1 : 0;
        }
    EXPECT_GT(redder, d.w * d.h / 400);
}

} // namespace
} // namespace kelv
