// Quick races to the race screen on an App with its window and GPU context (x11 on the
// test's private X server, Mesa's software Vulkan), over a race disc whose course "c1" is a
// ring: the quick race screen, its private menus made of the assembled Arcade scripts, hands
// its start to make_race_screen, and the race screen races what the scripts asked for: the
// drawn opponents, the custom race's field and start order. Every car drives round the ring
// and counts its laps, the player's under KELV_AUTODRIVE. And a Forelap disc's single race on
// an event without its row, drawn from the saved pictures, or refused with its reason.

#include "engine/base/png.h"
#include "game/app/app.h"
#include "game/race/screen/race_run.h"
#include "game/race/screen/race_session.h"
#include "game/race_setup/quick_race_screen.h"
#include "game/screens/car_catalog.h"
#include "game/session/game_state.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/arcade_scripts.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/forelap_race_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/race_progress.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::ScriptAnswer;

test::RaceDiscSpec ring_spec() {
    test::RaceDiscSpec spec = test::two_car_ring();
    // The career project that the car catalogue's save editor opens; it lists no cars.
    spec.extra.push_back({"projects/VX4Application.adc",
                          test::assemble_adch("MODULE_DEFINE menu x\nSTRING_CONST \"menu\"\nREQUIRE\nSET_STATE 0\n")});
    spec.extra.push_back({"projects/vxmode/vxmode.mproject", test::layout_root("VXmodeProject", {}).text()});
    return spec;
}

// A window App on the ring disc with the quick race screen on its stack, its events the
// single race on "c1" and a career event there of two cars; the screen's private menus are made from `scripts`, whose
// ShiftCarCode keeps the car. The disc's career lists no cars, so the screen's catalogue
// is the database's.
struct QuickRing {
    test::ScopedEnv no_race{"KELV_RACE", std::nullopt};
    test::ScopedEnv no_switches{"KELV_QUICKRACE", std::nullopt};
    test::ScopedEnv autodrive{"KELV_AUTODRIVE", std::string("1")};
    test::ArcadeScripts scripts;
    test::ArcadeRuntimes runtimes;
    test::WindowApp window;
    App& app = window.app;
    QuickRaceScreen* quick = nullptr;

    QuickRing() {
        scripts.shift_suffix = "";
        if (!window.up || !window.open(test::full_disc(test::race_disc_files(ring_spec()))).empty()) return;
        auto screen = std::make_unique<QuickRaceScreen>(app, [](QuickRaceScreen& q, App&) {
            QuickEvent single;
            single.key = "arcade:c1";
            single.title = single.course_name = "Ring";
            single.course = "c1";
            single.kind = QuickEvent::single;
            QuickEvent cup = single;
            cup.key = cup.race = "r_cup";
            cup.title = "Cup";
            cup.kind = QuickEvent::career;
            cup.cars = 2;
            q.events = {single, cup};
            q.categories = {{"Single Race", "Arcade", {0}}, {"Cup", "Pistaro mode", {1}}};
        });
        quick = screen.get();
        quick->catalog = CarCatalog::from_database(*app.db());
        quick->menus_maker = [this](App&) { return runtimes.make(scripts); };
        app.push(std::move(screen));
        app.apply_screen_changes();
    }

    // The race screen that the last start pushed, once the App took it.
    RaceScreen* race_screen() {
        app.apply_screen_changes();
        return dynamic_cast<RaceScreen*>(app.top());
    }
};

// Starts the run and runs the race screen until every car completed `laps` laps (at most three minutes of
// steps), feeding the cars' states to the progress check; the steps run.
int race_laps(App& app, RaceScreen& screen, test::RaceProgress& progress, std::int32_t laps) {
    // The race stands under its quick menu until the player starts the run there.
    if (screen.menus_run()) screen.start_run(false, false);
    int frames = 0;
    for (; frames < 60 * 180; ++frames) {
        screen.update(app, 1.0 / 60);
        const Race* race = screen.race();
        if (!race || !race->world || !race->world->simulation) continue;
        progress.see(race->world->simulation->cars());
        bool all = !race->flow.cars.empty();
        for (std::size_t i = 0; i < race->flow.cars.size(); ++i) {
            progress.laps(i, race->flow.cars[i].laps);
            all = all && race->flow.cars[i].laps >= laps;
        }
        if (all) break;
    }
    return frames;
}

TEST(QuickRaceGpu, AnArcadeSingleRaceRacesTheDrawnOpponentRoundTheRing) {
    QuickRing t;
    ASSERT_NE(t.quick, nullptr) << "the window App or the disc did not come up";
    ASSERT_NE(t.app.gpu(), nullptr);
    t.scripts.draw = {{"car_b", 0}};
    t.scripts.max_cars = ScriptAnswer::integer(2);
    t.quick->car = {"car_a", 0};
    t.quick->laps = 1;
    t.quick->event_index = 0;
    test::LogCapture log;
    t.quick->start(t.app);
    ASSERT_EQ(t.quick->notice, "");
    ASSERT_NE(t.quick->race_menus, nullptr);
    EXPECT_EQ(test::arcade_calls(*t.quick->race_menus, "set_enemy_cars"), 1);
    EXPECT_TRUE(log.contains("Quick race: Ring (single_race) at c1 with car_a, paint 0, 2 cars"));

    RaceScreen* screen = t.race_screen();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->race(), nullptr) << screen->start_note();
    EXPECT_EQ(screen->setup().sequence, "single_race");
    EXPECT_EQ(screen->setup().cars, 2);
    EXPECT_EQ(screen->setup().laps, 1);
    EXPECT_EQ(screen->setup().opponents, std::vector<std::string>{"car_b"});

    test::RaceProgress progress(screen->race()->world->scene->runway);
    const int frames = race_laps(t.app, *screen, progress, 1);
    ASSERT_EQ(progress.failure(), "") << "after " << frames << " frames";
    EXPECT_GE(progress.laps_of(0), 1) << "the player's car completed no lap in " << frames << " frames";
    EXPECT_GE(progress.laps_of(1), 1) << "the drawn opponent completed no lap in " << frames << " frames";
    EXPECT_GT(progress.top_speed(), 5.0f);
}

TEST(QuickRaceGpu, ACareerEventRacesTheEventsThreeLaps) {
    QuickRing t;
    ASSERT_NE(t.quick, nullptr) << "the window App or the disc did not come up";
    t.quick->car = {"car_b", 0};
    t.quick->laps = 1; // single races only
    t.quick->event_index = 1;
    t.quick->start(t.app);
    ASSERT_EQ(t.quick->notice, "");
    RaceScreen* screen = t.race_screen();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->race(), nullptr) << screen->start_note();
    EXPECT_EQ(screen->setup().sequence, "solo_event");
    EXPECT_EQ(screen->setup().event, "r_cup");
    EXPECT_EQ(screen->setup().cars, 2);
    EXPECT_EQ(screen->setup().laps, 3);
    EXPECT_EQ(screen->race()->world->setup.entries.at(0).car, "car_b");

    test::RaceProgress progress(screen->race()->world->scene->runway);
    const int frames = race_laps(t.app, *screen, progress, 3);
    ASSERT_EQ(progress.failure(3), "") << "after " << frames << " frames";
    EXPECT_GE(progress.laps_of(0), 3) << "after " << frames << " frames";
    EXPECT_GE(progress.laps_of(1), 3) << "after " << frames << " frames";
}

TEST(QuickRaceGpu, ACustomRaceCutToTheFieldHandsTheRaceItsStartOrder) {
    QuickRing t;
    ASSERT_NE(t.quick, nullptr) << "the window App or the disc did not come up";
    // The course takes four cars; six are listed, and the player asks for the second place.
    t.scripts.max_cars = ScriptAnswer::integer(4);
    CustomRace& custom = t.quick->custom;
    custom.course = "c1";
    custom.car = {"car_a", 0};
    custom.laps = 1;
    custom.place = 1;
    custom.opponents.assign(6, PickedCar{"car_b", 0});
    t.quick->start_custom(t.app);
    ASSERT_EQ(t.quick->notice, "");
    ASSERT_NE(t.quick->race_menus, nullptr);
    EXPECT_EQ(t.quick->race_menus->state().race_request.max_entry, 4);
    EXPECT_EQ(t.quick->race_menus->state().race_request.overwrite_enemy_num, 3);

    RaceScreen* screen = t.race_screen();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->race(), nullptr) << screen->start_note();
    EXPECT_EQ(screen->setup().cars, 4);
    EXPECT_EQ(screen->setup().opponents.size(), 3u);
    EXPECT_EQ(screen->setup().grid_places, (std::vector<std::int32_t>{1, 0, 2, 3}));

    // The world's entries hold the order as grid slots (the rail race of this disc puts the
    // cars on the course's start places by entry, whatever their slots).
    const Race& race = *screen->race();
    ASSERT_EQ(race.world->setup.entries.size(), 4u);
    std::vector<std::int32_t> slots;
    for (const WorldEntry& e : race.world->setup.entries) slots.push_back(e.grid_slot);
    EXPECT_EQ(slots, (std::vector<std::int32_t>{1, 0, 2, 3}));
    EXPECT_EQ(race.world->setup.entries[0].car, "car_a");
    test::RaceProgress progress(race.world->scene->runway);
    const int frames = race_laps(t.app, *screen, progress, 1);
    ASSERT_EQ(progress.failure(), "") << "after " << frames << " frames";
    for (std::size_t i = 0; i < 4; ++i) EXPECT_GE(progress.laps_of(i), 1) << "car " << i << " after " << frames << " frames";
}

// The Forelap disc of a single race whose event has no row: its database (Forelap's folder)
// holds the car "a" without parts and the course "c1", a ring whose scenery is a wall across
// the road ahead of the grid, and its race list names "sample_entry_6" without a row. The
// disc's menus have no Arcade lists, so the quick race screen offers the database's course
// and races it with no race code: the event's row is "sample_entry_6"'s, empty, and the field
// the player's car alone. `recognised`: the race screens build their races with the routines
// the fixture's program is recognised by (the shipped ones know only the disc's releases).
struct ForelapQuick {
    test::ScopedEnv no_race{"KELV_RACE", std::nullopt};
    test::ScopedEnv no_switches{"KELV_QUICKRACE", std::nullopt};
    test::ScopedEnv autodrive{"KELV_AUTODRIVE", std::string("1")};
    test::WindowApp window;
    App& app = window.app;
    QuickRaceScreen* quick = nullptr;
    test::ForelapRaceDisc disc;

    explicit ForelapQuick(bool recognised) {
        test::RaceDiscSpec spec;
        spec.cars = {{"a", "Car A", "m1"}};
        spec.vxrw_road = test::ring_vxrw(40, 16, 0, 0, 2).bytes();
        spec.scenery_wall = 200;
        spec.extra.push_back({"projects/VX4Application.adc",
                              test::assemble_adch("MODULE_DEFINE menu x\nSTRING_CONST \"menu\"\nREQUIRE\nSET_STATE 0\n")});
        spec.extra.push_back({"projects/vxmode/vxmode.mproject", test::layout_root("VXmodeProject", {}).text()});
        disc = test::forelap_race_disc(spec, {{"sample_entry_6", 6}});
        if (!window.up || !window.open(disc.disc).empty() || !app.db() || !app.db()->forelap()) return;
        auto screen = std::make_unique<QuickRaceScreen>(app);
        quick = screen.get();
        if (recognised) {
            WorldHooks hooks;
            hooks.forelap_routines = disc.routines;
            quick->race_factory = [hooks](App& a, const RaceStart& start) -> ScreenPtr {
                return std::make_unique<RaceScreen>(a, &start, OwnMenusFactory{}, hooks);
            };
        }
        app.push(std::move(screen));
        app.apply_screen_changes();
        quick->car = {"a", 0};
        quick->event_index = 0;
    }

    // A saved picture, red in each pixel's low byte.
    struct Picture {
        std::uint32_t width = 0, height = 0;
        std::vector<std::uint32_t> pixels;
        // Pixels of the wall's orange; light grey ones (the box car) in the third quarter of
        // the rows, above the driving readout.
        int orange() const {
            int n = 0;
            for (std::uint32_t p : pixels) {
                const int r = p & 0xFF, g = p >> 8 & 0xFF, b = p >> 16 & 0xFF;
                n += r > 90 && r > g + g / 3 && g > 25 && b < 40 ? 1 : 0;
            }
            return n;
        }
        int grey_below() const {
            int n = 0;
            for (std::uint32_t y = height / 2; y < height * 3 / 4; ++y)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint32_t p = pixels[y * width + x];
                    const int r = p & 0xFF, g = p >> 8 & 0xFF, b = p >> 16 & 0xFF;
                    n += r > 120 && std::abs(r - g) < 12 && std::abs(r - b) < 12 ? 1 : 0;
                }
            return n;
        }
    };
    // One frame, its picture saved and read back.
    Picture picture(const std::filesystem::path& png) {
        app.save_picture(png.string());
        app.iterate();
        const std::vector<std::uint8_t> bytes = test::read_bytes(png);
        Picture out;
        if (bytes.empty()) return out;
        const torv::PngImage image = torv::decode_png(bytes, 4096);
        out.width = image.width;
        out.height = image.height;
        out.pixels = image.pixels;
        return out;
    }
};

// The race the menus start on the Forelap disc races the player's car alone, on the course's
// start, in the menus' own view: from the driver's seat (its rear-view mirror at the top).
// That view shows the course (the wall ahead covers much of the picture) where it used to
// show only its background: the rail simulation, which races a car without parts, turned
// its cars' side axis the other way than the session does, and the view from inside the car
// was mirrored, every face of the course turned away. Behind the car the chase view shows
// the car itself, which drives round the ring.
TEST(QuickRaceGpu, AForelapSingleRaceOnAnEventWithoutItsRowDrawsTheCourseAndTheCar) {
    ForelapQuick t(true);
    ASSERT_NE(t.quick, nullptr) << "the window App or the Forelap disc did not come up";
    ASSERT_EQ(t.quick->events.size(), 1u);
    EXPECT_EQ(t.quick->events[0].course, "c1");
    test::LogCapture log;
    t.quick->start(t.app);
    ASSERT_EQ(t.quick->notice, "");
    EXPECT_TRUE(log.contains("Drive: the event's row sample_entry_6 (0 bytes)"));
    t.app.apply_screen_changes();
    auto* screen = dynamic_cast<RaceScreen*>(t.app.top());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->race(), nullptr) << screen->start_note();
    // The race stands under its quick menu until the player starts the run there.
    ASSERT_TRUE(screen->menus_run());
    screen->start_run(false, false);
    Race& race = const_cast<Race&>(*screen->race());
    EXPECT_EQ(screen->setup().sequence, "single_race");
    EXPECT_TRUE(screen->setup().event_row.empty());
    ASSERT_NE(race.world, nullptr);
    ASSERT_EQ(race.world->setup.entries.size(), 1u) << "the player's car alone";
    EXPECT_EQ(race.world->setup.entries[0].car, "a");
    ASSERT_NE(race.world->simulation, nullptr);
    EXPECT_EQ(race.world->session, nullptr) << "a car without parts races on the rail";
    EXPECT_EQ(race.view, 0) << "the menus' view: the driver's";

    test::TempDir dir;
    const ForelapQuick::Picture inside = t.picture(dir / "inside.png");
    ASSERT_EQ(inside.width, 320u);
    ASSERT_GE(inside.height, 100u);
    const int pixels = static_cast<int>(inside.width * inside.height);
    EXPECT_GT(inside.orange(), pixels / 4) << "the course is not drawn from the driver's seat";
    EXPECT_EQ(inside.grey_below(), 0) << "the player's own car is left out of its in-car view";

    race.view = 1;
    const ForelapQuick::Picture behind = t.picture(dir / "behind.png");
    EXPECT_GT(behind.orange(), pixels / 10) << "the course";
    EXPECT_GT(behind.grey_below(), pixels / 50) << "the player's car is not drawn";

    // The car drives on: once the start's countdown (ten seconds) is over, the computer drives
    // it along the ring for ten seconds. The App's frames step the race by the clock, so a fast
    // machine's frames would end within the countdown: the race is stepped by its own time.
    int held = 0;
    for (; held < 60 * 20 && race.flow.since_go < 0 && t.app.top() == screen; ++held) {
        screen->update(t.app, 1.0 / 60);
        t.app.apply_screen_changes();
    }
    ASSERT_EQ(t.app.top(), screen);
    ASSERT_GE(race.flow.since_go, 0) << "the start still holds after " << held << " steps";
    const float lap = race.world->lap_length();
    ASSERT_GT(lap, 0.0f);
    test::RaceProgress progress(race.world->scene->runway);
    float last = race.world->simulation->cars()[0].distance;
    float travelled = 0;
    for (int step = 0; step < 600 && t.app.top() == screen; ++step) {
        screen->update(t.app, 1.0 / 60);
        t.app.apply_screen_changes();
        const auto cars = race.world->simulation->cars();
        progress.see(cars);
        // Along the lap, across the line too.
        float d = cars[0].distance - last;
        if (d > lap / 2) d -= lap;
        else if (d < -lap / 2) d += lap;
        travelled += d;
        last = cars[0].distance;
    }
    ASSERT_EQ(t.app.top(), screen);
    EXPECT_EQ(progress.failure(0), "");
    EXPECT_GT(race.world->simulation->cars()[0].speed, 5.0f);
    EXPECT_GT(travelled, 30.0f) << "metres along the ring";
}

// Without the fixture's routines the build does not know the disc's program: the race cannot
// be built, and the quick race screen says so in its notice and pushes nothing (a race screen
// that only leaves again used to flash by, the reason only in the log).
TEST(QuickRaceGpu, AForelapRaceTheBuildCannotRunSaysWhyAndPushesNothing) {
    ForelapQuick t(false);
    ASSERT_NE(t.quick, nullptr) << "the window App or the Forelap disc did not come up";
    t.quick->start(t.app);
    EXPECT_EQ(t.quick->notice, "The race could not be started: This release of the game isn't supported yet.");
    EXPECT_FALSE(t.quick->race_menus) << "the fresh menus are dropped";
    t.app.apply_screen_changes();
    EXPECT_EQ(t.app.top(), t.quick);
}

// The Forelap disc's menus have no quick menu for a single race: the race stops at its first
// frame as its menus fail, and the quick race page says why in a player's words (a page
// that came back without a word used to leave the player guessing; the log names the project).
TEST(QuickRaceGpu, AForelapRaceWhoseQuickMenuIsMissingStopsAndThePageSaysWhy) {
    ForelapQuick t(true);
    ASSERT_NE(t.quick, nullptr) << "the window App or the Forelap disc did not come up";
    test::LogCapture log;
    t.quick->start(t.app);
    ASSERT_EQ(t.quick->notice, "");
    t.app.apply_screen_changes();
    ASSERT_NE(dynamic_cast<RaceScreen*>(t.app.top()), nullptr);
    for (int frame = 0; frame < 600 && t.app.top() != t.quick; ++frame) t.app.iterate();
    ASSERT_EQ(t.app.top(), t.quick) << "the race did not stop";
    EXPECT_TRUE(log.contains("Race menus: stopped: no layout for project quick-arcade"));
    t.app.iterate();
    const std::string sentence =
        "This disc lacks the race's quick menu, which the race needs. Open an image of the whole game disc.";
    EXPECT_EQ(t.quick->notice, sentence);
    EXPECT_TRUE(log.contains("Quick race: no layout for project quick-arcade"));
    // The page draws it in the notice's colour in its side column.
    std::vector<torv::UiDraw> drawn;
    torv::Ui& ui = *t.app.ui();
    ui.draw_log = &drawn;
    t.quick->render(t.app, ui);
    ui.draw_log = nullptr;
    std::string shown;
    for (const torv::UiDraw& d : drawn)
        if (d.kind == torv::UiDraw::Kind::Text && d.x == 446 && d.color == 0xff505af0u)
            shown += (shown.empty() ? "" : " ") + d.text;
    EXPECT_EQ(shown, sentence);
    // The race's menus are let go of once read.
    EXPECT_EQ(t.quick->race_link, nullptr);
}

} // namespace
} // namespace kelv
