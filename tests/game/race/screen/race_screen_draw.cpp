// The race screen's drawing on SDL's software renderer over a disc built in code: the picker
// before a race, the driving readout's strip, the plain pause screen, and the frame-time
// lists with KELV_HITCH's log line; the menus' pages and fade cover over the race, the online
// pause panel and hint line, the Forelap HUD's extra record and the race's own HUD text.

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/hud/race_hud_values.h"
#include "game/race/screen/forelap_hybrid.h"
#include "game/race/screen/race_photo_frame.h"
#include "game/race/screen/race_session.h"
#include "game/sim/session.h"
#include "engine/race_hud/hud_tables.h"
#include "game/net/net_race.h"
#include "game/net/online_race.h"
#include "tests/game/race/hud/forelap_hud_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/text_table_builder.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace kelv {
namespace {

struct Canvas {
    SDL_Surface* surface = SDL_CreateSurface(640, 360, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    torv::Ui ui{renderer};
    ~Canvas() {
        SDL_DestroyRenderer(renderer);
        SDL_DestroySurface(surface);
    }
    void clear(std::uint8_t level = 0) {
        SDL_SetRenderDrawColor(renderer, level, level, level, 255);
        SDL_RenderClear(renderer);
    }
    // The red, green and blue of one pixel.
    std::array<int, 3> at(int x, int y) {
        SDL_RenderPresent(renderer);
        const auto* p = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
        return {p[0], p[1], p[2]};
    }
    // Pixels in the band that are amber: much red, some green, little blue.
    int amber(int y0, int y1) {
        SDL_RenderPresent(renderer);
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < surface->w; ++x) {
                const auto* p = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
                n += p[0] > 200 && p[1] > 120 && p[1] < 230 && p[2] < 110 ? 1 : 0;
            }
        return n;
    }
    // Pixels of exactly this colour.
    int count_of(int r, int g, int b) {
        SDL_RenderPresent(renderer);
        int n = 0;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < surface->w; ++x) {
                const auto* p = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
                n += p[0] == r && p[1] == g && p[2] == b ? 1 : 0;
            }
        return n;
    }
    // Pixels in the band of rows whose red and green and blue all exceed `level`.
    int bright(int y0, int y1, int level) {
        SDL_RenderPresent(renderer);
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < surface->w; ++x) {
                const auto* p = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
                n += p[0] > level && p[1] > level && p[2] > level ? 1 : 0;
            }
        return n;
    }
};

std::unique_ptr<Race> rail_race(App& app, std::int32_t laps = 1) {
    Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 2;
    setup.opponents = {"b"};
    setup.countdown = 1;
    setup.laps = laps;
    return std::make_unique<Race>(app, setup, app.db()->cars());
}

test::RaceDiscSpec draw_disc() {
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    const test::DbBytes courses = test::label_list({{"c1", 1}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    return spec;
}

TEST(RaceScreenDraw, PickerReadoutPauseAndTheFrameTimes) {
    test::DiscApp d(draw_disc());
    const test::ScopedEnv race_env("KELV_RACE", std::nullopt);
    const test::ScopedEnv hitch("KELV_HITCH", std::string("0.0000001"));
    RaceScreen screen(d.app, nullptr);
    ASSERT_EQ(screen.race(), nullptr);
    Canvas c;
    ASSERT_NE(c.renderer, nullptr);
    // The picker: its rows in the list area; nothing is timed without a race.
    c.clear();
    screen.render(d.app, c.ui);
    EXPECT_GT(c.bright(36, 62, 100), 0);
    EXPECT_TRUE(screen.frame_ms.empty());

    screen.take_race(rail_race(d.app));
    Race& race = const_cast<Race&>(*screen.race());
    race.begin_run(false, false);
    race.step({}, false);
    test::LogCapture log;
    // Without a ready HUD the readout's strip and light text at y 347.
    c.clear();
    screen.render(d.app, c.ui);
    EXPECT_GT(c.bright(347, 355, 200), 10);
    EXPECT_EQ(c.bright(300, 340, 200), 0);
    // The first race frame is not timed; the next is, and logged as slower than the threshold.
    EXPECT_TRUE(screen.frame_ms.empty());
    screen.render(d.app, c.ui);
    ASSERT_EQ(screen.frame_ms.size(), 1u);
    ASSERT_EQ(screen.work_ms.size(), 1u);
    EXPECT_GE(screen.frame_ms[0], 0.0);
    EXPECT_EQ(log.count_containing("Drive: frame 1 took "), 1);
    // The line counts the logged frames of the run.
    for (int k = 0; k < 3; ++k) {
        screen.frame_ms.push_back(1.0f);
        screen.work_ms.push_back(1.0f);
    }
    screen.render(d.app, c.ui);
    ASSERT_EQ(screen.frame_ms.size(), 5u);
    EXPECT_EQ(log.count_containing("Drive: frame 5 took "), 1);
    // A frame after one that was not timed (photo pause, menus) is not timed either.
    screen.last_frame_ns = 0;
    screen.render(d.app, c.ui);
    EXPECT_EQ(screen.frame_ms.size(), 5u);
    // The plain pause: "PAUSED" at y 170 and its prompt at y 186, no time taken.
    screen.open_pause(d.app);
    ASSERT_TRUE(screen.paused());
    c.clear();
    screen.render(d.app, c.ui);
    EXPECT_GT(c.bright(170, 178, 200), 5);
    EXPECT_GT(c.bright(186, 194, 100), 5);
    EXPECT_EQ(c.bright(150, 168, 100), 0);
    EXPECT_EQ(screen.frame_ms.size(), 5u);
}

// A screen holding a rail race after one step.
struct RaceOnScreen {
    test::DiscApp d{draw_disc()};
    std::optional<test::ScopedEnv> race_env{std::in_place, "KELV_RACE", std::nullopt};
    RaceScreen screen{d.app, nullptr};
    RaceOnScreen() {
        screen.take_race(rail_race(d.app));
        race().begin_run(false, false);
        race().step({}, false);
    }
    Race& race() { return const_cast<Race&>(*screen.race()); }
};

// Over a replay the readout reads the recorded frame's first car.
TEST(RaceScreenDraw, TheReadoutOfAReplayReadsItsRecordedFrame) {
    RaceOnScreen r;
    Race& race = r.race();
    std::vector<race::CarState> frame(race.world->simulation->cars().begin(), race.world->simulation->cars().end());
    ASSERT_FALSE(frame.empty());
    frame[0].speed = -50.0f;
    frame[0].gear = -1;
    frame[0].engine_rpm = 2500.0f;
    frame[0].crossings = 1; // one lap completed
    race.frames = {frame};
    race.frame_index = 0;
    race.replaying = true;
    race.replay_from_stand = true;
    Canvas c;
    std::vector<torv::UiDraw> drawn;
    c.ui.draw_log = &drawn;
    r.screen.render(r.d.app, c.ui);
    bool found = false;
    for (const torv::UiDraw& d : drawn)
        if (d.kind == torv::UiDraw::Kind::Text && d.y == 347 && d.text == "180 km/h   gear R   2500 rpm   lap 2") found = true;
    EXPECT_TRUE(found);
    race.replaying = false;
}

// A live two-lap race: the readout says "lap 1" until the first car completes a lap, then "lap 2",
// and photo mode's roadside spots take the variant of the lap count.
TEST(RaceScreenDraw, TheReadoutCountsTheLapsOfALiveRace) {
    test::RaceDiscSpec ring = draw_disc();
    ring.ring_radius = 40;
    ring.checkpoints = 16;
    test::DiscApp d{ring};
    const test::ScopedEnv race_env("KELV_RACE", std::nullopt);
    RaceScreen screen{d.app, nullptr};
    screen.take_race(rail_race(d.app, 2));
    Race& race = const_cast<Race&>(*screen.race());
    race.begin_run(false, false);
    Canvas c;
    const auto readout = [&] {
        std::vector<torv::UiDraw> drawn;
        c.ui.draw_log = &drawn;
        c.clear();
        screen.render(d.app, c.ui);
        c.ui.draw_log = nullptr;
        for (const torv::UiDraw& u : drawn)
            if (u.kind == torv::UiDraw::Kind::Text && u.y == 347 && u.x == 8) return u.text;
        return std::string();
    };
    const auto line_of = [&](std::int32_t lap) {
        const race::CarState& car = race.world->simulation->cars()[0];
        return race::readout_line(car.speed, car.gear, car.engine_rpm, lap);
    };
    race.step({}, false);
    const std::array<float, 3> start = race.world->simulation->cars()[0].position;
    ASSERT_EQ(race.world->simulation->cars()[0].crossings, 0);
    EXPECT_EQ(readout(), line_of(1));
    int steps = 0;
    while (race.world->simulation->cars()[0].crossings < 1 && steps < 20000) {
        race.step({}, true); // the computer drives the player's car
        ++steps;
    }
    const race::CarState& car = race.world->simulation->cars()[0];
    ASSERT_EQ(car.crossings, 1) << "the car completed a lap in " << steps << " steps";
    EXPECT_GT(steps, 100);
    EXPECT_NE(car.position, start) << "the car drove";
    EXPECT_FALSE(race.flow.cars[0].finished) << "one lap of two";
    const std::string line = readout();
    EXPECT_EQ(line, line_of(2));
    EXPECT_EQ(line.substr(line.size() - 8), "   lap 2");

    // Photo mode's roadside spots take the second lap's variant: the script distance of the car's
    // distance past two script laps of 1000 m, where only spot 2 stands.
    race::ReplayScript script;
    script.lap = 1000;
    script.end = 4000;
    script.spots = {{1, 1, 0, 0, 1000, 2000, 0}, {2, 2, 0, 0, 2000, 3000, 0}};
    race.cameras.set_replay_script(script);
    ASSERT_LT(car.distance, 1000.0f);
    const auto scene = photo_scene_of(race, 1u << 10);
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->roadside.size(), 1u);
    EXPECT_EQ(scene->roadside[0].position.x, 2.0f) << "spot 2";
}

TEST(RaceScreenDraw, TheMenusOverTheRaceDrawTheirPagesAndFadeCoverAndTakeTheFrame) {
    RaceOnScreen r;
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    r.screen.use_menus(menus, "time_trial");
    r.screen.set_menus_run(true);
    Canvas c;
    struct Case {
        float cover;
        int low;
        int high;
    };
    // Over white: no cover leaves it, half a cover greys it, a cover above 1 is black.
    for (const Case& k : {Case{0.0f, 255, 255}, Case{0.5f, 120, 136}, Case{2.0f, 0, 0}}) {
        SCOPED_TRACE(k.cover);
        menus->cover = k.cover;
        menus->calls.clear();
        c.clear(255);
        r.screen.last_frame_ns = 1;
        r.screen.render(r.d.app, c.ui);
        ASSERT_EQ(menus->calls, std::vector<std::string>{"draw_pages 80.000000 0.750000"}) << "centred at 0.75";
        for (const auto& [x, y] : {std::pair{320, 180}, std::pair{4, 350}, std::pair{636, 4}}) {
            const std::array<int, 3> p = c.at(x, y);
            for (const int v : p) {
                EXPECT_GE(v, k.low) << x << "," << y;
                EXPECT_LE(v, k.high) << x << "," << y;
            }
        }
        EXPECT_EQ(r.screen.last_frame_ns, 0u) << "the next race frame is not timed";
    }
    EXPECT_TRUE(r.screen.frame_ms.empty()) << "a menus frame is not timed";
    // The race again: the readout's strip and no pages.
    r.screen.set_menus_run(false);
    menus->calls.clear();
    c.clear();
    r.screen.render(r.d.app, c.ui);
    EXPECT_TRUE(menus->calls.empty());
    EXPECT_GT(c.bright(347, 355, 200), 10);
}

TEST(RaceScreenDraw, AnOnlinePauseDrawsItsPanelAndAFinishedPlayerTheHintLine) {
    RaceOnScreen r;
    auto online = std::make_shared<net::OnlineRace>();
    online->cars.resize(2);
    online->cars[1].name = "Rival";
    auto net_race = std::make_unique<net::NetRace>(online);
    net_race->cars = {nullptr, &online->cars[1]};
    net::NetRace* race_ptr = net_race.get();
    r.screen.attach_online(std::move(net_race));
    r.screen.open_pause(r.d.app);
    ASSERT_TRUE(r.screen.paused());
    Canvas c;
    c.clear();
    r.screen.render(r.d.app, c.ui);
    EXPECT_GT(c.amber(140, 148), 5) << "the amber title at y 140";
    EXPECT_EQ(c.bright(170, 178, 200), 0) << "no plain \"PAUSED\"";
    EXPECT_GT(c.bright(160, 168, 100), 5) << "the panel's line at y 160";
    const std::array<int, 3> panel = c.at(320, 208);
    // The panel's fill (12, 14, 20) at alpha 225 over black.
    const std::array<int, 3> fill{12, 14, 20};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(panel[i], fill[i] * 225 / 255, 1) << i;
    const std::array<int, 3> outside = c.at(320, 120);
    EXPECT_EQ(outside, (std::array<int, 3>{0, 0, 0})) << "above the panel";

    // Racing on after the player's finish: the hint bar at y 342 with its line at y 346.
    r.screen.close_pause("");
    ASSERT_FALSE(r.screen.paused());
    r.race().flow.cars[0].finished = true;
    c.clear(255);
    r.screen.render(r.d.app, c.ui);
    const std::array<int, 3> bar = c.at(2, 358);
    for (const int v : bar) EXPECT_LT(v, 100) << "the bar darkens the bottom";
    EXPECT_GT(c.bright(346, 354, 200), 10) << "the hint's light text";
    (void)race_ptr;
}

TEST(RaceScreenDraw, AnOnlineRaceDrawsItsStandingsOverTheHud) {
    RaceOnScreen r;
    ASSERT_TRUE(r.screen.setup().hud);
    auto online = std::make_shared<net::OnlineRace>();
    online->cars.resize(2);
    online->cars[0].name = "Me";
    online->cars[1].name = "Rival";
    r.screen.attach_online(std::make_unique<net::NetRace>(online));
    Canvas c;
    std::vector<torv::UiDraw> log;
    c.ui.draw_log = &log;
    c.clear();
    r.screen.render(r.d.app, c.ui);
    std::vector<std::string> lines;
    for (const torv::UiDraw& d : log)
        if (d.kind == torv::UiDraw::Kind::Text && d.y >= 122 && d.y < 262 && (d.color & 0xFFFFFF) != 0) lines.push_back(d.text);
    ASSERT_EQ(lines.size(), 2u) << "one line a car, right of the HUD";
    EXPECT_TRUE(lines[0] == "1  Me  A" || lines[0] == "1  Rival  B") << lines[0];
    EXPECT_TRUE(lines[1] == "2  Me  A" || lines[1] == "2  Rival  B") << lines[1];
    EXPECT_NE(lines[0], lines[1]);
}

TEST(RaceScreenDraw, TheForelapExtraRecordFollowsTheRunAndItsCountdown) {
    struct Case {
        std::string setup_sequence;
        std::string screen_sequence;
        std::uint8_t run;
    };
    for (const Case& k : {Case{"", "", 0}, Case{"freerun", "", 2}, Case{"time_trial", "", 1},
                          Case{"license_race", "", 4}, Case{"freerun", "license", 4}}) {
        SCOPED_TRACE(k.setup_sequence + "/" + k.screen_sequence);
        RaceOnScreen r;
        r.screen.edit_setup().sequence = k.setup_sequence;
        r.screen.use_menus(nullptr, k.screen_sequence);
        EXPECT_EQ(r.screen.forelap_extra().run, k.run);
    }
    RaceOnScreen r;
    Race& race = r.race();
    // Two or more steps of the countdown left: its two fields, the start's left at rest.
    race.flow.hold_left = 120;
    race.flow.hold_steps = 240;
    ForelapHud::Extra e = r.screen.forelap_extra();
    EXPECT_DOUBLE_EQ(e.countdown, 2.0);
    EXPECT_DOUBLE_EQ(e.countdown_length, 4.0);
    EXPECT_DOUBLE_EQ(e.since_start, 1e9);
    EXPECT_TRUE(e.live);
    // One step left: the time since the start, and the times' fade from the last lap's end.
    race.flow.hold_left = 1;
    race.flow.since_go = 600;
    race.results.set_since_end(540);
    race.results.set_result_ms(-1);
    race.results.edit_result_note().clear();
    e = r.screen.forelap_extra();
    EXPECT_DOUBLE_EQ(e.countdown, -1.0);
    EXPECT_DOUBLE_EQ(e.since_start, 10.0);
    EXPECT_EQ(e.times_frame, 60);
    // A lap end after the steps since the start, or a shown result, keeps the times opaque.
    race.results.set_since_end(601);
    EXPECT_EQ(r.screen.forelap_extra().times_frame, -1);
    race.results.set_since_end(540);
    race.results.set_result_ms(1000);
    EXPECT_EQ(r.screen.forelap_extra().times_frame, -1);
    // Over a recorded run: not live, no penalty, and the watched car's database label, the key of
    // the HUD's car names, not its shown name (car 0 for an index beyond the world's cars).
    race.replaying = true;
    race.director.set_focus_car(1);
    e = r.screen.forelap_extra();
    EXPECT_FALSE(e.live);
    EXPECT_FALSE(e.dials);
    EXPECT_FALSE(e.wrong_way);
    ASSERT_GE(race.world->car_names.size(), 2u);
    EXPECT_EQ(e.car_label, "b");
    EXPECT_NE(race.world->car_names[1], "b") << "the car has a database name";
    race.director.set_focus_car(99);
    EXPECT_EQ(r.screen.forelap_extra().car_label, "a");
    race.replaying = false;
    EXPECT_EQ(r.screen.forelap_extra().car_label, "") << "a live run names no car";
}

// The Forelap HUD's driving-view dials show in the driving view while the start camera shows
// no start shot, and not while it does.
TEST(RaceScreenDraw, TheForelapDialsWaitForTheStartCamerasShot) {
    RaceOnScreen r;
    Race& race = r.race();
    r.screen.hud_state.driver_view = true;
    race::StartCamera& start = race.cameras.edit_start_camera();
    start.camera.active = true;
    start.camera.countdown = 30;
    ASSERT_TRUE(race.cameras.start_camera().runs());
    EXPECT_FALSE(r.screen.forelap_extra().dials) << "a start shot shows";
    start.camera.active = false;
    ASSERT_FALSE(race.cameras.start_camera().runs());
    EXPECT_TRUE(r.screen.forelap_extra().dials);
    r.screen.hud_state.driver_view = false;
    EXPECT_FALSE(r.screen.forelap_extra().dials) << "not the driving view";
}

// The hybrid monitor's values from the player's car part, worked by hand: the battery in
// eighths (truncate(v * 8 + 0.5) / 8), the fuel used in litres (fuel / 740), the mileage a tenth
// of the meter's figure, or in a licence test grading mileage of the whole run to the meter's
// last update (q = (distance * 0.01) / (fuel / 740), at most 999, none for no fuel).
TEST(RaceScreenDraw, TheHybridMonitorTakesTheCarPartsStatusChargeFuelAndMileage) {
    struct Case {
        const char* name;
        std::uint8_t drive_kind;
        float charge;
        float fuel_total, fuel_mark, dist_mark;
        std::uint16_t meter;
        std::int32_t rule;
        bool hybrid;
        float battery, fuel_used, mileage;
    };
    const Case cases[] = {
        {"the meter", 3, 0.74f, 370.0f, 740.0f, 15050.0f, 123, 0, true, 0.75f, 0.5f, 12.3f},
        {"the licence's whole run", 3, 0.74f, 370.0f, 740.0f, 15050.0f, 123, 1, true, 0.75f, 0.5f, 15.0f},
        {"no fuel used yet", 3, 1.0f, 0.0f, 0.0f, 1500.0f, 0, 2, true, 1.0f, 0.0f, 99.9f},
        {"no distance yet", 3, 0.0625f, 7.4f, 7.4f, 0.0f, 40, 1, true, 0.125f, 0.01f, 0.0f},
        {"an empty battery", 3, 0.06f, 0.0f, 0.0f, 0.0f, 0, 0, true, 0.0f, 0.0f, 0.0f},
        {"no hybrid drive", 0, 1.0f, 0.0f, 0.0f, 0.0f, 321, 0, false, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        torv::sim::exact::Car car{};
        car.p.d.kind = k.drive_kind;
        sim::forelap::CarPart part{};
        part.hybrid.set_status(0x1D);
        part.hybrid.set_charge(torv::ee::from_host(k.charge));
        part.fuel_total = torv::ee::from_host(k.fuel_total);
        part.fuel_mark = torv::ee::from_host(k.fuel_mark);
        part.dist_mark = torv::ee::from_host(k.dist_mark);
        part.mileage = k.meter;
        ForelapHud::Extra e;
        e.mileage = 5.0f;
        race::put_hybrid(e, car, part, k.rule);
        EXPECT_EQ(e.hybrid, k.hybrid);
        EXPECT_EQ(e.flow_flags, 0x1D);
        EXPECT_FLOAT_EQ(e.battery, k.battery);
        EXPECT_NEAR(e.fuel_used, k.fuel_used, 1e-6f);
        EXPECT_NEAR(e.mileage, k.mileage, 1e-4f);
    }
}

// Under the Forelap model the extra record shows the player's hybrid car; under another model
// it shows none.
TEST(RaceScreenDraw, TheForelapExtraShowsTheHybridOfAForelapSessionOnly) {
    RaceOnScreen r;
    RaceWorld& world = *r.race().world;
    EXPECT_FALSE(r.screen.forelap_extra().hybrid) << "no session";
    std::unique_ptr<sim::Session> session = test::forelap_part_session(3);
    sim::forelap::CarPart& part = session->forelap_model.car_parts[0];
    part.hybrid.set_status(0x14);
    part.hybrid.set_charge(torv::ee::from_host(0.5f));
    part.mileage = 250;
    std::unique_ptr<sim::Session> kept = std::move(world.session);
    world.session = std::move(session);
    ASSERT_NE(world.session->step_set(), sim::Session::StepSet::forelap);
    EXPECT_FALSE(r.screen.forelap_extra().hybrid) << "not the Forelap model";
    world.session->forelap_model.forelap_tables.emplace();
    ASSERT_EQ(world.session->step_set(), sim::Session::StepSet::forelap);
    const ForelapHud::Extra e = r.screen.forelap_extra();
    EXPECT_TRUE(e.hybrid);
    EXPECT_EQ(e.flow_flags, 0x14);
    EXPECT_FLOAT_EQ(e.battery, 0.5f);
    EXPECT_FLOAT_EQ(e.mileage, 25.0f);
    world.session = std::move(kept);
}

// A shorter-edition HUD disc with one time row, and a ready HUD from it whose clock moves
// 0.1 s a frame.
test::HudDisc forelap_disc() {
    test::ForelapDiscSpec spec;
    test::HudDetail time_row;
    time_row.part = 11;
    time_row.sub = 2;
    time_row.variant = 127;
    time_row.x = 400;
    time_row.y = 100;
    time_row.w = 100;
    time_row.h = 100;
    spec.rows = {{0, time_row}};
    return test::hud_disc(test::forelap_hud_files(spec));
}
std::unique_ptr<ForelapHud> ready_forelap_hud(Canvas& c, const test::HudDisc& disc, std::uint64_t& now) {
    ForelapHud::Sources sources;
    sources.renderer = c.renderer;
    sources.vfs = disc.vfs.get();
    sources.faces = test::forelap_test_faces();
    sources.now_ns = [&now] { return now += 100'000'000; };
    return std::make_unique<ForelapHud>(sources, std::span<const std::uint8_t>{});
}

// The HUD tables cleared before and after a test.
struct ClearedHudTables {
    ClearedHudTables() { torv::race::clear_hud_tables(); }
    ~ClearedHudTables() { torv::race::clear_hud_tables(); }
};

// A rail race on screen with a ready Forelap HUD over forelap_disc, dropped at the end.
struct ForelapOnScreen {
    ClearedHudTables tables;
    Canvas c;
    const test::HudDisc disc = forelap_disc();
    std::uint64_t now = 0;
    RaceOnScreen r;
    ForelapOnScreen() { r.screen.take_forelap_hud(ready_forelap_hud(c, disc, now)); }
    ~ForelapOnScreen() { r.screen.take_forelap_hud(nullptr); }
};

TEST(RaceScreenDraw, WithoutAReadyFullHudTheForelapHudDrawsInsteadOfTheReadout) {
    ForelapOnScreen f;
    RaceOnScreen& r = f.r;
    Canvas& c = f.c;
    ASSERT_TRUE(r.screen.forelap_hud()->ready());
    // The Forelap HUD draws only beside a full HUD, ready or not.
    c.clear();
    r.screen.render(r.d.app, c.ui);
    r.screen.render(r.d.app, c.ui);
    EXPECT_EQ(r.screen.forelap_hud()->clock_total(), 0.0) << "no full HUD: the readout";
    EXPECT_GT(c.bright(347, 355, 200), 10);
    r.screen.take_hud(std::make_unique<RaceHud>(RaceHud::Sources{}, std::span<const std::uint8_t>{}));
    ASSERT_FALSE(r.screen.hud()->ready());
    c.clear();
    r.screen.render(r.d.app, c.ui);
    r.screen.render(r.d.app, c.ui);
    EXPECT_GT(r.screen.forelap_hud()->clock_total(), 0.0) << "the Forelap HUD drew";
    EXPECT_EQ(c.bright(347, 355, 200), 0) << "and the readout did not";
    // A setup without a HUD draws neither.
    const double drawn = r.screen.forelap_hud()->clock_total();
    r.screen.edit_setup().hud = false;
    c.clear();
    r.screen.render(r.d.app, c.ui);
    EXPECT_EQ(r.screen.forelap_hud()->clock_total(), drawn);
    EXPECT_EQ(c.bright(347, 355, 200), 0);
}

TEST(RaceScreenDraw, AReadyHudGetsTheScreensFieldsEachFrame) {
    RaceOnScreen r;
    Canvas c;
    const test::HudDisc disc = test::hud_disc(test::frame_hud_files());
    RaceHud::Sources sources;
    sources.renderer = c.renderer;
    sources.vfs = disc.vfs.get();
    sources.program = test::program_with(test::usual_places());
    sources.region = "eu";
    r.screen.take_hud(std::make_unique<RaceHud>(sources, test::frame_course_map()));
    ASSERT_TRUE(r.screen.hud()->ready());
    r.screen.use_menus(nullptr, "license");
    HudState& s = r.screen.hud_state;
    const auto frame = [&] {
        c.clear();
        r.screen.render(r.d.app, c.ui);
    };
    // The pit menu's tooltip, then none.
    r.screen.pit_menu_active = true;
    frame();
    EXPECT_EQ(s.tooltip, r.screen.hud()->word("TOOLTIP|PitMenu"));
    EXPECT_FALSE(s.tooltip.empty());
    r.screen.pit_menu_active = false;
    frame();
    EXPECT_EQ(s.tooltip, "");
    EXPECT_TRUE(s.license) << "a licence sequence";
    EXPECT_EQ(s.gold_ms, r.screen.test_time(0));
    EXPECT_EQ(s.bronze_ms, r.screen.test_time(2));
    EXPECT_FALSE(s.refuelling);
    EXPECT_FALSE(s.replay_hud);
    EXPECT_EQ(s.show_map, r.screen.settings().display_map);
    EXPECT_EQ(s.show_meters, r.screen.settings().display_meter);
    // A live run clears the song caption's texts.
    r.screen.song_texts = {"song", "title", "artist"};
    frame();
    EXPECT_EQ(r.screen.song_texts, (std::array<std::string, 3>{}));
    // A watched replay shows the replay display in view mode 0 only, asks for the caption and
    // puts its two lines in; no tooltip over it, even with the pit menu up.
    Race& race = r.race();
    const auto live_cars = race.world->simulation->cars();
    race.frames.assign(4, std::vector<race::CarState>(live_cars.begin(), live_cars.end()));
    race.replaying = true;
    race.replay_from_stand = false;
    race.director.set_replay_view_mode(0);
    race.director.set_replay_seconds(30.0f); // past the replay's title cards
    r.screen.pit_menu_active = true;
    r.screen.song_texts = {"", "", ""};
    frame();
    EXPECT_TRUE(s.replay_hud);
    EXPECT_GT(c.count_of(128, 255, 0), 0) << "the replay mark is drawn";
    EXPECT_EQ(s.tooltip, "");
    EXPECT_FALSE(r.screen.song_texts[0].empty()) << "the caption was asked for";
    EXPECT_EQ(s.music_title, r.screen.song_texts[1]);
    EXPECT_EQ(s.music_artist, r.screen.song_texts[2]);
    r.screen.song_texts = {"kept", "line one", "line two"};
    frame();
    EXPECT_EQ(s.music_title, "line one") << "a caption already there is kept";
    EXPECT_EQ(s.music_artist, "line two");
    race.director.set_replay_view_mode(1);
    frame();
    EXPECT_FALSE(s.replay_hud);
    EXPECT_EQ(c.count_of(128, 255, 0), 0) << "the small logo in place of the replay mark";
    r.screen.pit_menu_active = false;
}

TEST(RaceScreenDraw, TheGuideOverlayDrawsTheForelapHudUnderTheMenusPages) {
    ForelapOnScreen f;
    RaceOnScreen& r = f.r;
    Canvas& c = f.c;
    ASSERT_TRUE(r.screen.forelap_hud()->ready());
    r.screen.take_hud(std::make_unique<RaceHud>(RaceHud::Sources{}, std::span<const std::uint8_t>{}));
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    r.screen.use_menus(menus, "license");
    ASSERT_TRUE(r.screen.enter_quick(0, false, true));
    ASSERT_TRUE(r.screen.guide_shown());
    Race& race = r.race();
    ASSERT_TRUE(race.standing);
    race.license.set_page_run(nullptr);
    race.license.set_page_wait(900);
    const auto frame = [&] {
        menus->calls.clear();
        r.screen.hud_state.replay_hud = false;
        c.clear();
        r.screen.render(r.d.app, c.ui);
        EXPECT_EQ(menus->calls, std::vector<std::string>{"draw_pages 80.000000 0.750000"}) << "the pages over it";
    };
    // Page state 2: the overlay, its shown time from the page wait less ten seconds without a
    // page run, as a recorded run.
    race.license.set_page_state(2);
    frame();
    frame();
    const double drawn = r.screen.forelap_hud()->clock_total();
    EXPECT_GT(drawn, 0.0) << "the Forelap HUD drew";
    EXPECT_EQ(r.screen.hud_state.shown_ms, 5000);
    EXPECT_TRUE(r.screen.hud_state.replay_hud);
    race.license.set_page_wait(100);
    frame();
    EXPECT_EQ(r.screen.hud_state.shown_ms, 0) << "never below 0";
    // With the test's recorded run: four seconds off, none once the run has moving starts.
    const RecordedRun run;
    race.license.set_page_run(&run);
    race.license.set_page_wait(900);
    r.screen.edit_setup().moving_starts.clear();
    frame();
    EXPECT_EQ(r.screen.hud_state.shown_ms, 11000);
    r.screen.edit_setup().moving_starts.push_back({});
    frame();
    EXPECT_EQ(r.screen.hud_state.shown_ms, 15000);
    race.license.set_page_run(nullptr);
    // Another page state: the pages alone.
    race.license.set_page_state(1);
    const double before = r.screen.forelap_hud()->clock_total();
    frame();
    EXPECT_EQ(r.screen.forelap_hud()->clock_total(), before) << "no overlay";
    EXPECT_FALSE(r.screen.hud_state.replay_hud);
}

TEST(RaceScreenDraw, AFinishedLicenceTestHidesTheForelapHudAndFadesItsTargets) {
    ForelapOnScreen f;
    RaceOnScreen& r = f.r;
    Canvas& c = f.c;
    r.screen.take_hud(std::make_unique<RaceHud>(RaceHud::Sources{}, std::span<const std::uint8_t>{}));
    r.screen.use_menus(nullptr, "license");
    Race& race = r.race();
    ForelapHud::Extra e = r.screen.forelap_extra();
    EXPECT_EQ(e.since_test_end, -1.0f) << "not finished";
    EXPECT_EQ(e.seconds_left, 0) << "no time limit counts as 0 left";
    c.clear();
    r.screen.render(r.d.app, c.ui);
    r.screen.render(r.d.app, c.ui);
    const double drawn = r.screen.forelap_hud()->clock_total();
    EXPECT_GT(drawn, 0.0);
    // Finished 30 steps ago in a live run: the test's end time, and no HUD until the licence
    // results page holds.
    ASSERT_FALSE(race.flow.cars.empty());
    race.flow.cars[0].finished = true;
    race.flow.player_finished_steps = 30;
    e = r.screen.forelap_extra();
    EXPECT_FLOAT_EQ(e.since_test_end, 0.5f);
    EXPECT_DOUBLE_EQ(e.since_finish, 0.5);
    EXPECT_EQ(e.keep_targets, r.screen.prize_level() < 3);
    ASSERT_FALSE(r.screen.license_page());
    r.screen.render(r.d.app, c.ui);
    EXPECT_EQ(r.screen.forelap_hud()->clock_total(), drawn) << "the finished test's HUD is hidden";
    // Over a replay the run is not live: no test end, and the HUD draws again.
    race.replaying = true;
    e = r.screen.forelap_extra();
    EXPECT_EQ(e.since_test_end, -1.0f);
    r.screen.render(r.d.app, c.ui);
    EXPECT_GT(r.screen.forelap_hud()->clock_total(), drawn);
}

// The columns of the light title text in the plain results' title band, the first and the
// last, as a width; 0 when none is lit.
float title_width(Canvas& c, int y0, int y1) {
    SDL_RenderPresent(c.renderer);
    int first = -1, last = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < c.surface->w; ++x) {
            const auto* p = static_cast<const std::uint8_t*>(c.surface->pixels) + y * c.surface->pitch + x * 4;
            if (p[0] > 150 && p[1] > 150 && p[2] > 150) {
                first = first < 0 ? x : std::min(first, x);
                last = std::max(last, x);
            }
        }
    return first < 0 ? 0.0f : static_cast<float>(last - first + 1);
}

// The plain results table's title is the HUD's word "RaceResult"; "RESULT" without a HUD, and
// also with a HUD whose words lack it (the HUD gives back the key for a missing word).
TEST(RaceScreenDraw, ThePlainResultsTitleIsResultWhereTheHudHasNoWordForIt) {
    struct Case {
        const char* name;
        std::optional<std::string> race_result; // the HUD's word; none: the HUD's texts lack it
        bool hud;
        const char* title;
    };
    const Case cases[] = {
        {"no HUD", std::nullopt, false, "RESULT"},
        {"HUD without texts", std::nullopt, true, "RESULT"},
        {"texts without the word", std::nullopt, true, "RESULT"},
        {"the word", std::string("Standings"), true, "Standings"},
    };
    ASSERT_GT(std::fabs(torv::Ui::text_width("RaceResult", 1) - torv::Ui::text_width("RESULT", 1)), 8.0f);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RaceOnScreen r;
        Canvas c;
        std::vector<test::GameFile> files = test::usual_hud_files();
        if (k.race_result)
            files.back().bytes = test::text_of(test::text_table({{"RaceDisplay", {{"RaceResult", *k.race_result}}}}));
        const test::HudDisc disc = test::hud_disc(files);
        RaceHud::Sources sources;
        sources.renderer = c.renderer;
        if (std::string(k.name) != "HUD without texts") sources.vfs = disc.vfs.get();
        if (k.hud) r.screen.take_hud(std::make_unique<RaceHud>(sources, std::span<const std::uint8_t>{}));
        r.race().flow.cars[0].finished = true;
        ASSERT_TRUE(r.screen.results_shown());
        c.clear();
        r.screen.render(r.d.app, c.ui);
        // Two rows: the panel from y 144, the title at 152.
        EXPECT_NEAR(title_width(c, 150, 166), torv::Ui::text_width(k.title, 1), 3.0f);
        r.screen.take_hud(nullptr);
    }
}

// The plain results table names the cars as the race names them (an online race's players),
// a car without a name by its world entry.
TEST(RaceScreenDraw, ThePlainResultsNameTheCarsByTheRacesNames) {
    RaceOnScreen r;
    Canvas c;
    std::vector<torv::UiDraw> log;
    c.ui.draw_log = &log;
    Race& race = r.race();
    ASSERT_GE(race.world->car_names.size(), 2u);
    race.menu_texts = {"", "Rival"};
    race.flow.cars[0].finished = true;
    ASSERT_TRUE(r.screen.results_shown());
    c.clear();
    r.screen.render(r.d.app, c.ui);
    const auto drawn = [&log](const std::string& text) {
        return std::any_of(log.begin(), log.end(),
                           [&text](const torv::UiDraw& d) { return d.kind == torv::UiDraw::Kind::Text && d.text == text; });
    };
    EXPECT_TRUE(drawn("Rival"));
    EXPECT_TRUE(drawn(race.world->car_names[0]));
    EXPECT_FALSE(drawn(race.world->car_names[1]));
}

// A race under the Forelap HUD hosts no photo pause whatever its sequence.
TEST(RaceScreenDraw, TheForelapHudKeepsThePhotoPauseShut) {
    ForelapOnScreen f;
    f.r.screen.use_menus(nullptr, "photo_drive");
    EXPECT_FALSE(f.r.screen.photo_pause_here());
    f.r.screen.take_forelap_hud(nullptr);
    EXPECT_TRUE(f.r.screen.photo_pause_here()) << "the same race without the Forelap HUD";
}

// Leaving a race without menus from the pause drops the Forelap HUD with the race.
TEST(RaceScreenDraw, LeavingFromThePauseWithoutMenusDropsTheForelapHud) {
    ForelapOnScreen f;
    ASSERT_NE(f.r.screen.forelap_hud(), nullptr);
    f.r.screen.open_pause(f.r.d.app);
    ASSERT_EQ(f.r.screen.pause_player(), nullptr) << "no pause movie: Triangle exits";
    torv::MenuInput triangle;
    triangle.pressed = 0x1000;
    triangle.held = 0x1000;
    f.r.screen.update_pause(f.r.d.app, triangle, 1.0 / 60);
    EXPECT_FALSE(f.r.screen.paused());
    EXPECT_EQ(f.r.screen.race(), nullptr);
    EXPECT_EQ(f.r.screen.forelap_hud(), nullptr);
}

// The Forelap HUD's boost dial shows for a car whose session record has a boost maximum, at
// the car's intake.
TEST(RaceScreenDraw, TheForelapBoostDialFollowsATurboCarsIntake) {
    ForelapOnScreen f;
    RaceWorld& world = *f.r.race().world;
    ASSERT_EQ(world.session, nullptr) << "a rail race";
    EXPECT_FALSE(f.r.screen.forelap_extra().boost_shown);
    world.session = std::make_unique<sim::Session>();
    world.session->sim_cars.resize(1);
    torv::sim::exact::Car& car = world.session->sim_cars[0];
    car.intake = torv::ee::from_host(0.75f);
    EXPECT_FALSE(f.r.screen.forelap_extra().boost_shown) << "no boost maximum: no turbo";
    car.p.e.boost_max = torv::ee::from_host(1.2f);
    ForelapHud::Extra e = f.r.screen.forelap_extra();
    EXPECT_TRUE(e.boost_shown);
    EXPECT_EQ(e.boost, 0.75f);
    car.intake = torv::ee::from_host(1.5f);
    EXPECT_EQ(f.r.screen.forelap_extra().boost, 1.5f) << "the dial moves with the intake";
    world.session.reset();
}

} // namespace
} // namespace kelv
