// The race screen's start on an App with its window and GPU context (x11 on the test's
// private X server, Mesa's software Vulkan): the race is made, the HUD gives the lap words,
// and the race carries its mode name, shown tyre and mission number; the frame under the
// menus takes the replay's thumbnail.

#include "engine/render/gpu_context.h"
#include "engine/render/pipeline.h"
#include "game/app/app.h"
#include "game/app/pipeline_warmer.h"
#include "game/net/net_race.h"
#include "game/net/version.h"
#include "game/net/online_race.h"
#include "game/race/screen/race_run.h"
#include "game/race/screen/race_session.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/driving_race_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

// A window App without KELV_RACE, on a disc with the course "c1" and the cars "car_a" and
// "car_b"; `up` when it started and the disc opened.
struct GpuApp {
    struct NoRaceEnv {
        NoRaceEnv() { SDL_unsetenv_unsafe("KELV_RACE"); }
    } no_race;
    test::WindowApp window;
    App& app = window.app;
    bool up = window.up && window.open(test::full_disc(test::race_disc_files(disc_spec()))).empty();

    static test::RaceDiscSpec disc_spec() {
        test::RaceDiscSpec spec;
        spec.course = "c1";
        spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
        const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
        spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
        return spec;
    }
};

RaceStart start_of(const std::string& sequence, std::shared_ptr<RaceMenus> menus) {
    RaceStart start;
    start.course = "c1";
    start.car = "car_a";
    start.cars = 1;
    start.laps = 2;
    start.sequence = sequence;
    start.menus = std::move(menus);
    return start;
}

TEST(RaceScreenStartGpu, TheRaceCarriesItsNamesAndTheHudsLapWords) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.gpu(), nullptr);
    struct Case {
        const char* sequence;
        bool menus;
        const char* label;
        const char* mode;
        std::int32_t mission;
        std::int32_t tire;
    };
    const Case cases[] = {
        {"license", true, "l0b0010", "=License B-10", -1, 7},
        {"mission", true, "m000004", "VXMODE_LICENSE_MISSION", 4, 7},
        {"replay_less", true, "", "ARCADE_SINGLE_RACE", -1, 7},
        {"", false, "", "ARCADE_SINGLE_RACE", -1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        std::shared_ptr<test::RecordingRaceMenus> menus;
        if (c.menus) {
            menus = std::make_shared<test::RecordingRaceMenus>();
            menus->game.race_request.race_code = c.label;
            menus->game.race_request.tire_idx = 7;
        }
        RaceStart start = start_of(c.sequence, menus);
        start.request.race_code = c.label;
        test::LogCapture log;
        RaceScreen screen(t.app, &start);
        ASSERT_EQ(screen.start_note(), "");
        ASSERT_NE(screen.race(), nullptr);
        const Race& race = *screen.race();
        EXPECT_EQ(race.hud_facts.mode_name(), c.mode);
        EXPECT_EQ(race.hud_facts.mission_number(), c.mission);
        EXPECT_EQ(race.hud_facts.shown_tire(), c.tire);
        ASSERT_NE(screen.hud(), nullptr);
        // The disc's HUD has no text table: a word answers its key.
        EXPECT_EQ(race.results.lap_label(), "WordOfLap");
        EXPECT_EQ(race.results.laps_label(), "WordOfLaps");
    }
}

TEST(RaceScreenStartGpu, WithMenusAndARaceTheQuickMenuOpensFilledUnlessTheSequenceWatches) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    struct Case {
        const char* sequence;
        const char* project; // empty: the quick menu does not open
    };
    for (const Case& c : {Case{"single_race", "quick-arcade"}, Case{"license", "quick-license"},
                          Case{"championship", "quick-championship"}, Case{"race_view", ""}}) {
        SCOPED_TRACE(c.sequence);
        auto menus = std::make_shared<test::RecordingRaceMenus>();
        auto work = std::make_shared<menu::QuickWork>();
        menus->game.quick_work = work;
        RaceStart start = start_of(c.sequence, menus);
        RaceScreen screen(t.app, &start);
        ASSERT_NE(screen.race(), nullptr);
        EXPECT_FALSE(screen.leaving());
        const bool opened = std::find(menus->calls.begin(), menus->calls.end(),
                                      std::string("start_project ") + c.project) != menus->calls.end();
        EXPECT_EQ(screen.menus_run(), *c.project != 0);
        EXPECT_EQ(opened, *c.project != 0);
        // No Forelap HUD on this disc: a licence opens without its guide page.
        EXPECT_FALSE(screen.guide_shown());
        if (*c.project) {
            EXPECT_EQ(work->get("numberOfEntries"), 1);
            EXPECT_EQ(work->get("Laps"), screen.setup().laps);
            EXPECT_EQ(work->get("canReplay"), 0);
            EXPECT_EQ(work->get("dispGuidePage"), 0);
        }
    }
}

TEST(RaceScreenStartGpu, ARestartMakesANewRaceAndKeepsTheSetup) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    RaceStart start = start_of("", nullptr);
    RaceScreen screen(t.app, &start);
    ASSERT_NE(screen.race(), nullptr);
    const Race* first = screen.race();
    screen.start(t.app);
    ASSERT_NE(screen.race(), nullptr);
    EXPECT_NE(screen.race(), first);
    EXPECT_EQ(screen.setup().course, "c1");
}

TEST(RaceScreenStartGpu, ARestartBeginsWithoutTheLastRunsStepTime) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    RaceStart start = start_of("", nullptr);
    RaceScreen screen(t.app, &start);
    ASSERT_NE(screen.race(), nullptr);
    screen.set_step_time(0.0125);
    screen.start(t.app);
    ASSERT_NE(screen.race(), nullptr);
    EXPECT_EQ(screen.step_time(), 0.0);
    EXPECT_EQ(screen.step_fraction(), 0.0f);
}

TEST(RaceScreenStartGpu, EachOnlineStartAttachesANewOnlineRaceOverTheLobbysRace) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    auto online = std::make_shared<net::OnlineRace>();
    online->laps = 2;
    for (const char* label : {"car_a", "car_b"}) {
        net::RaceCar car;
        car.car = label;
        online->cars.push_back(car);
    }
    online->cars[0].name = "Me";
    online->cars[1].name = "{Cross}Ri\x01val";
    RaceStart start = start_of("", nullptr);
    start.online_race = online;
    RaceScreen screen(t.app, &start);
    ASSERT_NE(screen.race(), nullptr);
    const net::NetRace* first = screen.race()->online;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->race(), online);
    // The menus name the cars by the standings' players, drawn without button marks.
    std::vector<std::string> names;
    for (const net::NetRace::Standing& standing : first->standings()) names.push_back(net::shown_name(standing.name));
    EXPECT_EQ(screen.race()->menu_texts, names);
    EXPECT_EQ(screen.race()->menu_texts, (std::vector<std::string>{"Me", "CrossRival"}));
    screen.start(t.app);
    ASSERT_NE(screen.race(), nullptr);
    ASSERT_NE(screen.race()->online, nullptr);
    EXPECT_EQ(screen.race()->online->race(), online);
    // An offline start attaches none.
    RaceStart offline = start_of("", nullptr);
    RaceScreen alone(t.app, &offline);
    ASSERT_NE(alone.race(), nullptr);
    EXPECT_EQ(alone.race()->online, nullptr);
    EXPECT_TRUE(alone.race()->menu_texts.empty());
}

} // namespace
} // namespace kelv

namespace kelv {
namespace {

TEST(RaceScreenStartGpu, AVelocityUnitInMilesSwitchesTheHud) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    for (const char* unit : {"MPH", "KMPH"}) {
        auto menus = std::make_shared<test::RecordingRaceMenus>();
        menus->game.options["unit_velocity"] = std::string(unit);
        RaceStart start = start_of("solo_event", menus);
        RaceScreen screen(t.app, &start);
        ASSERT_NE(screen.hud(), nullptr) << unit;
        EXPECT_EQ(screen.hud()->mph(), std::string(unit) == "MPH") << unit;
    }
}

} // namespace
} // namespace kelv

namespace kelv {
namespace {

TEST(RaceScreenStartGpu, ARaceThatCannotBeBuiltLeavesItsTextAsTheNote) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    RaceStart start = start_of("", nullptr);
    start.course = "nowhere";
    test::LogCapture log;
    RaceScreen screen(t.app, &start);
    EXPECT_EQ(screen.race(), nullptr);
    EXPECT_EQ(screen.start_note(), "There is no course file crs/nowhere.");
    bool logged = false;
    for (const auto& line : log.texts()) logged = logged || line == "Drive: There is no course file crs/nowhere.";
    EXPECT_TRUE(logged);
}

TEST(RaceScreenStartGpu, TheFirstFrameUnderTheMenusWithARecordedRunTakesTheReplaysThumbnail) {
    GpuApp t;
    ASSERT_TRUE(t.up);
    ASSERT_NE(t.app.ui(), nullptr);
    const auto menus = std::make_shared<test::RecordingRaceMenus>();
    RaceStart start = start_of("time_trial", menus);
    RaceScreen screen(t.app, &start);
    ASSERT_NE(screen.race(), nullptr);
    screen.use_menus(menus, "time_trial");
    screen.set_menus_run(true);
    Race& race = const_cast<Race&>(*screen.race());
    // No recorded run: no thumbnail.
    screen.render(t.app, *t.app.ui());
    EXPECT_TRUE(screen.replay_shot.empty());
    const auto cars = race.world->simulation->cars();
    race.frames.assign(3, std::vector<race::CarState>(cars.begin(), cars.end()));
    // A watched replay of another run takes none either.
    race.replaying = true;
    race.replay_from_stand = false;
    screen.render(t.app, *t.app.ui());
    EXPECT_TRUE(screen.replay_shot.empty());
    race.replaying = false;
    screen.render(t.app, *t.app.ui());
    ASSERT_EQ(screen.replay_shot.size(), std::size_t{64 * 64});
    // Taken once: a later frame keeps it.
    screen.replay_shot[0] = 0x12345678u;
    screen.render(t.app, *t.app.ui());
    EXPECT_EQ(screen.replay_shot[0], 0x12345678u);
    // Without menus running nothing is taken.
    screen.replay_shot.clear();
    screen.set_menus_run(false);
    screen.render(t.app, *t.app.ui());
    EXPECT_TRUE(screen.replay_shot.empty());
}

// A window App on the ring disc with a scripted two-car race of three laps whose computer
// drives the player too; `warming`: the App's start-up warming runs (else no thread builds
// pipelines behind the test's back). `up` when it started, opened the disc and has a GPU.
struct RingRaceApp {
    struct Warming {
        explicit Warming(bool on) { torv::render::gpu_test_hooks().refuse_warming = !on; }
        ~Warming() { torv::render::gpu_test_hooks().refuse_warming = false; }
    };
    explicit RingRaceApp(bool warm) : warming(warm) {}
    test::ScopedEnv scripted{"KELV_RACE", std::string("course=c1,car=car_a,cars=2,opponents=car_b,laps=3,start=1,ai=1")};
    Warming warming;
    test::WindowApp window;
    App& app = window.app;
    torv::render::GpuContext* gpu = app.gpu();
    bool up = window.up && gpu && window.open(test::full_disc(test::race_disc_files(test::two_car_ring(60)))).empty();
};

TEST(RaceScreenStartGpu, TheRaceBuildsItsPipelinesWhileItLoadsAndItsFirstFramesBuildNone) {
    RingRaceApp t(false);
    ASSERT_TRUE(t.up);
    App& app = t.app;
    torv::render::GpuContext* gpu = t.gpu;
    ASSERT_EQ(gpu->cached_pipeline_count(), 0u);
    test::LogCapture log;
    auto made = std::make_unique<RaceScreen>(app, nullptr);
    RaceScreen* screen = made.get();
    ASSERT_NE(screen->race(), nullptr) << screen->start_note();
    const Race& race = *screen->race();
    ASSERT_NE(race.world, nullptr);
    // The loading built the race's list, and nothing was drawn yet.
    const std::size_t listed = race.world->pipeline_keys().size();
    EXPECT_GT(listed, 8u);
    EXPECT_GE(gpu->cached_pipeline_count(), listed);
    const std::size_t loaded = gpu->first_use_builds();
    EXPECT_EQ(loaded, 0u);

    app.push(std::move(made));
    const std::array<float, 3> start = race.world->simulation->cars()[0].position;
    const auto driven = [&] {
        const std::array<float, 3> now = race.world->simulation->cars()[0].position;
        return std::hypot(now[0] - start[0], now[2] - start[2]);
    };
    // Frames run in real time: as many as two seconds of racing after the countdown take.
    int frames = 0;
    for (; frames < 3000 && (race.flow.since_go < 120 || driven() < 5.0f); ++frames) app.iterate();
    ASSERT_EQ(app.top(), screen);
    // The race ran: the countdown is over and the cars drove off.
    EXPECT_GE(race.flow.since_go, 120);
    EXPECT_GT(driven(), 5.0f);
    EXPECT_GT(frames, 60);
    std::string first_use;
    for (const std::string& line : log.texts())
        if (line.rfind("3D pipeline built on first use", 0) == 0) first_use += line + "\n";
    EXPECT_EQ(gpu->first_use_builds(), loaded) << first_use;
}

TEST(RaceScreenStartGpu, TheRacesLoadingEndsTheStartUpWarmingFirst) {
    RingRaceApp t(true);
    ASSERT_TRUE(t.up);
    App& app = t.app;
    torv::render::GpuContext* gpu = t.gpu;
    // Both warm lists start over, as right after the App came up.
    app.warmer.stop();
    gpu->release_pipelines();
    gpu->warm_pipelines();
    app.warmer.start(*gpu);
    RaceScreen screen(app, nullptr);
    ASSERT_NE(screen.race(), nullptr) << screen.start_note();
    // Every key of both lists is built: none is left to be built behind the race's frames.
    std::size_t missing = 0;
    for (const auto& key : torv::render::warm_keys())
        if (gpu->build_pipeline(key)) ++missing;
    for (const auto& key : vx4_warm_keys())
        if (gpu->build_pipeline(key)) ++missing;
    EXPECT_EQ(missing, 0u);
}

// A window App on the driving ring, whose drivers' file gives every car a computer driver,
// with KELV_AUTODRIVE and a scripted one-lap race of two cars built alike that does not ask
// for the computer itself.
struct DrivingRingApp {
    test::ScopedEnv scripted{"KELV_RACE", std::string("course=c1,car=car_a,cars=2,laps=1")};
    test::ScopedEnv autodrive{"KELV_AUTODRIVE", std::string("1")};
    test::WindowApp window;
    App& app = window.app;
    bool up = window.up && app.gpu() && window.open(disc()).empty();

    static test::GameDiscSpec disc() {
        test::RaceDiscSpec spec;
        spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
        const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
        spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
        const test::SessionRaceDisc files = test::driving_race_disc(spec);
        test::GameDiscSpec game = test::full_disc(files.files);
        game.program = files.program;
        return game;
    }
};

// What a race screen's run gave: each car's first lap time (-1: none) and the gears car 0
// drove in after the start.
struct LapRun {
    std::array<std::int64_t, 2> lap_ms{-1, -1};
    int lowest_gear = 99;
    float top_speed = 0;
};

LapRun run_lap(App& app, RaceScreen& screen) {
    LapRun run;
    for (int frame = 0; frame < 60 * 150; ++frame) {
        screen.update(app, 1.0 / 60);
        const Race* race = screen.race();
        if (!race || !race->world || !race->world->simulation) continue;
        const auto cars = race->world->simulation->cars();
        if (race->flow.since_go > 60 && !cars.empty()) {
            run.lowest_gear = std::min(run.lowest_gear, cars[0].gear);
            run.top_speed = std::max(run.top_speed, cars[0].speed);
        }
        for (std::size_t i = 0; i < 2 && i < race->flow.cars.size(); ++i)
            if (run.lap_ms[i] < 0 && race->flow.cars[i].laps >= 1) run.lap_ms[i] = race->flow.cars[i].last_lap_ms;
        if (run.lap_ms[0] >= 0 && run.lap_ms[1] >= 0) break;
    }
    return run;
}

// Without it the player's car, on an empty pad, creeps off the grid at 1 to 3 km/h.
TEST(RaceScreenAutodriveGpu, TheAutodrivenPlayersCarDrivesTheLapAsTheComputersCarDoes) {
    DrivingRingApp t;
    ASSERT_TRUE(t.up);
    WorldHooks hooks;
    hooks.tables = &test::fake_spec();
    RaceScreen screen(t.app, nullptr, {}, hooks);
    ASSERT_NE(screen.race(), nullptr) << screen.start_note();
    ASSERT_TRUE(screen.setup().autodrive);
    ASSERT_NE(screen.race()->world->field, nullptr);
    const LapRun run = run_lap(t.app, screen);
    ASSERT_GT(run.lap_ms[1], 0) << "the computer's car completed no lap";
    ASSERT_GT(run.lap_ms[0], 0) << "the autodriven car completed no lap; top speed " << run.top_speed * 3.6f
                                << " km/h, lowest gear " << run.lowest_gear;
    EXPECT_GE(run.lowest_gear, 1);
    EXPECT_GT(run.top_speed * 3.6f, 30.0f);
    // The same car and driver: the same pace within a tenth.
    EXPECT_NEAR(static_cast<double>(run.lap_ms[0]), static_cast<double>(run.lap_ms[1]), 0.1 * static_cast<double>(run.lap_ms[1]))
        << run.lap_ms[0] << " ms against " << run.lap_ms[1] << " ms";
}

} // namespace
} // namespace kelv
