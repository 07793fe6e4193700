// The race screen's report of a finished run to the menus (a recording fake) over a disc
// built in code: the result's kind and labels, the quick work's prize, best time and grid
// rows, a throwing booking, once per run, and the end-of-race log.

#include "game/app/app.h"
#include "game/race/flow/license_rules.h"
#include "game/race/flow/race_results.h"
#include "game/race/hud/dial_faces.h"
#include "game/race/hud/forelap_hud.h"
#include "game/race/screen/race_session.h"
#include "game/race/world/race_world.h"
#include "game/session/game_state.h"
#include "game/sim/session.h"
#include "game/session/lap_time.h"
#include "game/session/quick_work.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/strb_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::LogCapture;

// Whether a whole line was logged at the priority.
bool logged(LogCapture& log, SDL_LogPriority priority, const std::string& text) {
    // The priority and the entire text must both match, so a longer line that merely contains the
    // text does not count. An expectation that nothing was logged therefore rules out that exact
    // line at that exact priority and nothing else.
    for (const auto& line : log.lines())
        if (line.priority == priority && line.text == text) return true;
    return false;
}

// The results discs' course "c1", cars "car_a" and "car_b", and the championship events
// "sr0202" (120 laps) and "sr0203" (no laps), both on "c1".
test::RaceDiscSpec results_spec() {
    test::RaceDiscSpec spec;
    spec.course = "c1";
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    // Builds one 160-byte event row. The 2 at offset 0 is the id that "c1" has in the course list
    // above, which ties the event to its course; byte 67 holds the laps, so a row can give 255 at
    // most.
    const auto event_row = [](std::uint8_t laps) {
        test::DbBytes row = test::db_row(160, {{0, 2}});
        row[67] = laps;
        return row;
    };
    const test::DbBytes events = test::label_list({{"sr0202", 100}, {"sr0203", 101}}, 35);
    // The ids 100 and 101 join the two event files: the name list maps "sr0202" to 100, and the
    // table finds the row of 120 laps under that same 100. Changing an id in one place breaks the
    // lookup of its event.
    const test::DbBytes rows = test::plain_table(160, {{100, event_row(120)}, {101, event_row(0)}});
    spec.extra.push_back({"specdb/DB/RACE.idi", std::string(events.begin(), events.end())});
    spec.extra.push_back({"specdb/DB/RACE.dbt", std::string(rows.begin(), rows.end())});
    return spec;
}

// A race of car_a against car_b on "c1".
Setup two_car_setup() {
    Setup setup;
    setup.course = "c1";
    setup.car = "car_a";
    // The count takes in the player's own car, so 2 means car_a and the one opponent named below.
    setup.cars = 2;
    setup.opponents = {"car_b"};
    return setup;
}

// The image is built on the first call and shared by every later one, so tests must treat it as
// read-only. The temp directory is declared before the path because the path's initialiser writes
// into it; being static, it keeps the file for the rest of the test program.
const std::filesystem::path& disc_image() {
    static test::TempDir dir;
    static const std::filesystem::path iso = [] {
        test::RaceDiscSpec spec = results_spec();
        return test::make_game_iso(dir / "game.iso", test::full_disc(test::race_disc_files(spec)));
    }();
    return iso;
}

// The directory is declared before the app, so it is destroyed after it and the app's data folder
// outlives the app. The disc is checked with EXPECT because gtest's fatal ASSERT macros cannot be
// used in a constructor; a disc that fails to open is recorded as a failure and construction
// carries on.
struct DiscApp {
    test::TempDir dir;
    App app;
    DiscApp() {
        std::filesystem::create_directories(dir / "data");
        app.use_data_dir((dir / "data").string() + "/");
        EXPECT_EQ(app.open_disc(disc_image().string()), "");
    }
};

// A screen of the menus' sequence with a two-car race taken in and fresh quick work.
struct Reported {
    // Members are destroyed in reverse order, so the screen goes before the app it was made with.
    // Keep the app first when adding members.
    DiscApp d;
    std::shared_ptr<test::RecordingRaceMenus> menus = std::make_shared<test::RecordingRaceMenus>();
    std::unique_ptr<RaceScreen> screen;
    // Points into the race owned by the screen. It goes stale as soon as the screen takes another
    // race or ends this one, so a test that does either must ask the screen again.
    Race* race = nullptr;
    std::shared_ptr<menu::QuickWork> quick = std::make_shared<menu::QuickWork>();

    // Follows the order the screen needs: build it from the start, hand it a race, then put the
    // fake menus into a known state. The quick work is installed and the recorded calls are
    // cleared last, so a test sees the calls of its own steps and not those of the setting up. The
    // one empty frame matters too, because a run without recorded frames is not reported.
    explicit Reported(const std::string& sequence) {
        RaceStart start;
        start.course = "c1";
        start.car = "car_a";
        start.cars = 2;
        start.menus = menus;
        start.sequence = sequence;
        screen = std::make_unique<RaceScreen>(d.app, &start);
        Setup setup = two_car_setup();
        setup.laps = 1;
        screen->take_race(std::make_unique<Race>(d.app, setup, d.app.db()->cars()));
        // The screen hands out a const pointer, but the race was created non-const just above, so
        // writing through the cast is well defined.
        race = const_cast<Race*>(screen->race());
        menus->game.quick_work = quick;
        menus->calls.clear();
        race->frames.emplace_back();
    }

    // Makes a car finished with a run of exactly the given milliseconds. Finish ticks run at three
    // to the millisecond, so 80'000 ms is stored as 240'000 ticks, and with the start and the lap
    // mark at 0 nothing is taken off. The race is of one lap, hence the best lap equals the whole
    // time. Calling it again overwrites the earlier finish.
    void finish(std::size_t car, std::int64_t ms) {
        auto& r = race->flow.cars.at(car);
        r.finished = true;
        r.finish_ticks = ms * 3;
        r.start_ms = 0;
        r.mark_ms = 0;
        r.best_lap_ms = ms;
    }
};

TEST(RaceScreenResults, AChampionshipWhoseBookingThrowsStillWritesTheGrid) {
    Reported r("championship");
    ASSERT_EQ(r.screen->sequence(), "championship");
    ASSERT_NE(r.race, nullptr);
    ASSERT_EQ(r.race->flow.cars.size(), 2u);
    r.menus->game.race_request.race_code = "sr0107";
    r.menus->game.race_request.course_code = "c1";
    // Sessions count from 0, so session 2 is the third race: the series code "sr0107" keeps its
    // first four characters and gives the race label "sr0103" expected below, while the series
    // label stays as requested.
    r.menus->game.series.session = 2;
    r.menus->finish_error = "no such series";
    r.menus->prize = 9000;
    r.finish(1, 80'000);
    r.finish(0, 81'500);
    // Car 1 came in first. Place is counted from 0 in the result, so the player, car 0, is
    // expected at place 1, and the finishers are listed in this order and not by entry.
    r.race->flow.order = {1, 0};
    // One row is already in the quick work while the race has two cars. Standing and tire belong
    // to the row's position: row 0 keeps 3 and 2 though its name and time are rewritten for car_b,
    // and the added row 1 gets a standing of -1.
    menu::QuickRow kept;
    kept.standing = 3;
    kept.tire = 2;
    r.quick->rows = {kept};
    LogCapture log;
    r.screen->report_result();

    ASSERT_EQ(r.menus->results.size(), 1u);
    const menu::RaceResult& result = r.menus->results[0];
    EXPECT_EQ(result.kind, 4);
    EXPECT_EQ(result.run_kind, 1);
    EXPECT_EQ(result.series_label, "sr0107");
    EXPECT_EQ(result.race_label, "sr0103");
    EXPECT_EQ(result.course_label, "c1");
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.place, 1);
    EXPECT_EQ(result.time_ms, 81'500);
    EXPECT_EQ(result.best_lap_ms, 81'500);
    EXPECT_EQ(result.medal, "");
    ASSERT_EQ(result.finishers.size(), 2u);
    EXPECT_EQ(result.finishers[0].entry, 1);
    EXPECT_EQ(result.finishers[0].car_label, "car_b");
    EXPECT_EQ(result.finishers[0].time_ms, 80'000);
    EXPECT_EQ(result.finishers[1].entry, 0);
    EXPECT_EQ(result.finishers[1].car_label, "car_a");

    EXPECT_TRUE(logged(log, SDL_LOG_PRIORITY_WARN, "Race result: no such series"));
    // The fake offers 9000, but the throw comes out of the booking, so the prize reads 0. The
    // finished flag, the player's grid number and the rows are still written, which shows that the
    // exception is caught and logged inside the report.
    EXPECT_EQ(r.quick->get("prize"), 0) << "no prize after a throwing booking";
    EXPECT_EQ(r.quick->get("IsSessionFinished"), 1);
    EXPECT_EQ(r.quick->get("playerGridNumber"), 1);
    ASSERT_EQ(r.quick->rows.size(), 2u);
    EXPECT_EQ(r.quick->rows[0].name, "car_b");
    EXPECT_EQ(r.quick->rows[0].standing, 3);
    EXPECT_EQ(r.quick->rows[0].tire, 2);
    EXPECT_EQ(r.quick->rows[0].time, 80'000);
    EXPECT_EQ(r.quick->rows[1].standing, -1);
    EXPECT_EQ(r.quick->rows[1].time, 81'500);

    // A second call in the run changes nothing.
    r.quick->rows.clear();
    // With the error gone a second booking would succeed, so the unchanged count and the still
    // empty rows show that the report itself refuses to run twice.
    r.menus->finish_error.reset();
    r.screen->report_result();
    EXPECT_EQ(r.menus->results.size(), 1u);
    EXPECT_TRUE(r.quick->rows.empty());
    EXPECT_TRUE(r.screen->result_reported());
}

// The session disc of stock cars whose course list names "c1".
test::RaceDiscSpec stock_session_spec() {
    test::RaceDiscSpec spec = test::stock_cars();
    const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    return spec;
}

// The menus' start of a one-car run of car "a" on "c1".
RaceStart solo_start(std::shared_ptr<RaceMenus> menus, const std::string& sequence) {
    RaceStart start;
    start.course = "c1";
    start.car = "a";
    start.cars = 1;
    start.menus = std::move(menus);
    start.sequence = sequence;
    return start;
}

// A stock car's run (no equipment in the setup) reports the parts it raced with: the stock car
// the session was built from.
TEST(RaceScreenResults, AStockCarsRunReportsTheEquipmentItRacedWith) {
    test::SessionApp disc(stock_session_spec());
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    RaceStart start = solo_start(menus, "freerun");
    RaceScreen screen(disc.app, &start);
    screen.take_race(std::make_unique<Race>(disc.app, test::free_run(), disc.app.db()->cars(), test::fake_tables()));
    Race& race = *const_cast<Race*>(screen.race());
    // With no equipment in the setup the report has to take it from the session's entry, which is
    // what the comparison below relies on.
    ASSERT_FALSE(race.setup.equipment);
    ASSERT_NE(race.world->session, nullptr);
    const sim::Equipment& raced = race.world->session_entries.at(0).equipment;
    // Guards the comparison: if the raced equipment held no real part here, an empty report could
    // match it and the loop would prove little.
    ASSERT_GE(raced.part(0), 0) << "the stock car's own row";
    menus->game.quick_work = std::make_shared<menu::QuickWork>();
    race.frames.emplace_back();
    screen.report_result();
    ASSERT_EQ(menus->results.size(), 1u);
    ASSERT_TRUE(menus->results[0].equipment);
    for (const std::size_t place : {0u, 64u, 72u, 96u, 104u})
        EXPECT_EQ(menus->results[0].equipment->part(place), raced.part(place)) << place;
}

TEST(RaceScreenResults, PrizesAreClampedIntoTheQuickWork) {
    // The prize is offered as 64 bits and kept as 32. It is held to the range 0 to 2'147'483'647:
    // 5'000'000'000 becomes the upper end, -20 becomes 0 and 1234 passes unchanged. An empty value
    // marks a sequence whose prize is not carried over; there the 1234 offered by the fake must
    // read back as 0.
    struct Case {
        const char* sequence;
        std::int64_t prize;
        std::optional<std::int32_t> stored;
    };
    const Case cases[] = {
        {"mission", 5'000'000'000LL, 2'147'483'647},
        {"solo_event", -20, 0},
        {"championship", 1234, 1234},
        {"freerun", 1234, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        Reported r(c.sequence);
        r.menus->prize = c.prize;
        r.finish(0, 70'000);
        r.race->flow.order = {0, 1};
        r.screen->report_result();
        ASSERT_EQ(r.menus->results.size(), 1u);
        if (c.stored) {
            EXPECT_EQ(r.quick->get("prize"), *c.stored);
        } else {
            EXPECT_EQ(r.quick->get("prize"), 0);
        }
    }
}

TEST(RaceScreenResults, NothingIsReportedWithoutRecordedFramesOrMenus) {
    Reported r("mission");
    // Without a recorded frame the report returns before booking anything and leaves its reported
    // flag unset, so the refusal does not use up the run's one report.
    r.race->frames.clear();
    r.screen->report_result();
    EXPECT_TRUE(r.menus->results.empty());
    EXPECT_FALSE(r.screen->result_reported());

    // This screen was started without menus and has no race taken in, and the call must simply do
    // nothing.
    DiscApp d;
    RaceStart start;
    start.course = "c1";
    start.car = "car_a";
    RaceScreen alone(d.app, &start);
    alone.report_result();
    EXPECT_FALSE(alone.result_reported());
}

// Levels run 0 gold, 1 silver, 2 bronze and 3 for no prize. A limit is met when equalled: 60'000
// ms against a gold time of 60'000 is level 0, while 60'001 ms is already past it and falls to
// silver at 62'000.
TEST(RaceScreenResults, ALicenceRunOnTheGoldTimeEarnsGoldAndItsBestTime) {
    Reported r("license");
    r.quick->set("goldTime", 60'000);
    r.quick->set("silverTime", 62'000);
    r.quick->set("bronzeTime", 359'999'999);
    r.finish(0, 60'000);
    r.race->flow.order = {0};
    EXPECT_EQ(r.screen->prize_level(), 0);
    r.screen->report_result();
    ASSERT_EQ(r.menus->results.size(), 1u);
    EXPECT_EQ(r.menus->results[0].kind, 1);
    EXPECT_EQ(r.menus->results[0].medal, "gold");
    EXPECT_EQ(r.quick->get("BestTime"), 60'000);
    // Unlike the championship above, a licence run leaves the finished flag at 0 even when it
    // earns gold.
    EXPECT_EQ(r.quick->get("IsSessionFinished"), 0);

    Reported slower("license");
    slower.quick->set("goldTime", 60'000);
    slower.quick->set("silverTime", 62'000);
    slower.finish(0, 60'001);
    EXPECT_EQ(slower.screen->prize_level(), 1);
    EXPECT_EQ(slower.screen->test_time(2), -1) << "no quick-work bronze: the screen's own";
}

// A Forelap-edition licence run (a Forelap HUD on the screen) grades by the edition's rules:
// its rivals' rank and the whole run's fuel mileage of a hybrid car against the test's
// required mileage.
TEST(RaceScreenResults, AForelapLicenceRunGradesByRankAndMileage) {
    // One row per rule. A required figure of 0 asks for no mileage; above 0, a car that has no
    // mileage at all fails even a demand of 1. With rivals the place decides, counted from 1 here:
    // second of four is silver, but second of two earns nothing although the time alone would be
    // gold.
    struct Case {
        const char* name;
        std::int32_t rivals;
        std::int32_t place;
        std::int32_t required; // tenths of km/l
        std::uint8_t drive_kind;
        bool forelap_model;
        int level;
    };
    // The run of 60 s is gold by time; its marks give a mileage of 15.0 km/l.
    const Case cases[] = {
        {"no mileage asked", 0, 1, 0, 3, true, 0},
        {"the mileage met exactly", 0, 1, 150, 3, true, 0},
        {"the mileage missed by a tenth", 0, 1, 151, 3, true, 3},
        {"no hybrid drive: no mileage", 0, 1, 1, 0, true, 3},
        {"another car model: no mileage", 0, 1, 1, 3, false, 3},
        {"three rivals: second place is silver", 3, 2, 0, 3, true, 1},
        {"one rival: second place earns nothing", 1, 2, 0, 3, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reported r("license");
        r.quick->set("goldTime", 60'000);
        r.quick->set("silverTime", 62'000);
        r.quick->set("bronzeTime", 64'000);
        r.finish(0, 60'000);
        // A baseline: the same run is gold under the ordinary rules, so any other level further
        // down comes from the edition's rules and not from the time.
        ASSERT_EQ(r.screen->prize_level(), 0) << "gold by time without the Forelap HUD";
        // The HUD has no sources and no data. Its presence on the screen is what switches the
        // grading over, so it is put up after the baseline check.
        r.screen->take_forelap_hud(std::make_unique<ForelapHud>(ForelapHud::Sources{}, std::span<const std::uint8_t>{}));
        r.screen->set_test_rule(c.required);
        race::LicenseRules rules;
        rules.rivals = c.rivals;
        r.race->license.set_judge(race::LicenseJudge(rules));
        r.race->license.set_player_place(c.place);

        std::unique_ptr<sim::Session> session = test::forelap_part_session(c.drive_kind);
        if (c.forelap_model) session->forelap_model.forelap_tables.emplace();
        sim::forelap::CarPart& part = session->forelap_model.car_parts[0];
        // The two marks give distance over fuel. 740 of fuel is one litre and 15050 of distance is
        // 15.05 km, so the run made 15.05 km/l, or 150.5 tenths, cut down to 150. That is why a
        // demand of 150 is met and one of 151 is missed.
        part.fuel_mark = torv::ee::from_host(740.0f); // a litre
        part.dist_mark = torv::ee::from_host(15050.0f);
        part.mileage = 999; // the meter's last figure is not the run's
        ASSERT_NE(r.race->world, nullptr);
        // The world's own session is set aside and the prepared one put in its place for the
        // grading and the report. Both the session and the HUD are put back at the end of the
        // case, before the screen and the race are destroyed.
        std::unique_ptr<sim::Session> kept = std::move(r.race->world->session);
        r.race->world->session = std::move(session);
        EXPECT_EQ(r.screen->prize_level(), c.level);
        r.screen->report_result();
        ASSERT_EQ(r.menus->results.size(), 1u);
        EXPECT_EQ(r.menus->results[0].medal, race::medal_name(c.level));
        r.race->world->session = std::move(kept);
        r.screen->take_forelap_hud(nullptr);
    }
}

// The time of 50'000 ms would beat the gold limit, so the failed flag alone forces level 3.
// BestTime starts at 0 to make the write visible: the report replaces it with 359'999'999, the
// same figure that a new test's pending best time is reset to.
TEST(RaceScreenResults, AFailedLicenceRunStoresNoBestTime) {
    Reported r("license_race");
    r.quick->set("goldTime", 60'000);
    r.quick->set("BestTime", 0);
    r.finish(0, 50'000);
    r.race->license.set_test_failed(true);
    r.race->flow.order = {0};
    EXPECT_EQ(r.screen->prize_level(), 3);
    r.screen->report_result();
    ASSERT_EQ(r.menus->results.size(), 1u);
    EXPECT_EQ(r.menus->results[0].medal, "failed");
    EXPECT_EQ(r.quick->get("BestTime"), 359'999'999);
}

TEST(RaceScreenResults, TheEndOfRaceLogNamesFailedNotesAndFrameTiming) {
    Reported r("freerun");
    // Notes are picked by a case-sensitive search: "error" and "stopped" in lower case raise a
    // warning, while "Error upper" and "fine" do not.
    r.menus->noted = {"script error at 3", "fine", "project stopped", "Error upper"};
    // Twelve samples are reported as 6 frames, and the ten of the leaving test as 5, so half of
    // the samples count. All are equal, which makes the mean, the median, the 99% figure and the
    // worst one and the same number whichever half is used.
    r.screen->work_ms.assign(12, 2.0f);
    r.screen->frame_ms.assign(12, 16.0f);
    LogCapture log;
    r.screen->report(r.d.app);
    EXPECT_TRUE(logged(log, SDL_LOG_PRIORITY_WARN, "Race menus: script error at 3"));
    EXPECT_TRUE(logged(log, SDL_LOG_PRIORITY_WARN, "Race menus: project stopped"));
    EXPECT_FALSE(logged(log, SDL_LOG_PRIORITY_WARN, "Race menus: fine"));
    EXPECT_FALSE(logged(log, SDL_LOG_PRIORITY_WARN, "Race menus: Error upper"));
    EXPECT_TRUE(logged(log, SDL_LOG_PRIORITY_INFO,
                      "Drive: work per frame over 6 frames: mean 2.00 ms, median 2.00, 99% 2.00, worst 2.00"));
    EXPECT_TRUE(logged(log, SDL_LOG_PRIORITY_INFO,
                      "Drive: frame interval over 6 frames: mean 16.00 ms, median 16.00, 99% 16.00, worst 16.00"));
    // Reporting empties the samples. Other tests use this as a sign that the report has run.
    EXPECT_TRUE(r.screen->frame_ms.empty());
}

TEST(RaceScreenResults, LeavingHandsTheSequenceBackAndFinishesTheMenusOnce) {
    Reported r("freerun");
    menu::GameState& game = r.menus->game;
    // A sequence is already queued to show what leaving does with it: the last sequence becomes
    // the screen's own "freerun", and the queued "license" is cleared, not started.
    game.next_sequence = "license";
    game.during_quick_menu = 1;
    game.last_menu_project = "arcade";
    // An empty next project makes leaving fall back to the last one, "arcade". The second call
    // below starts with a project set, and that one has to survive.
    game.next_menu_project.clear();
    // Removed first, so that finding the option afterwards proves that leaving wrote it.
    game.options.erase("race_color_correction");
    r.screen->frame_ms.assign(10, 16.0f);
    // The screen made without a race left at once; the menus run again here.
    r.menus->done = false;
    LogCapture log;
    r.screen->leave_to_menus(r.d.app);
    EXPECT_EQ(game.last_sequence, "freerun");
    EXPECT_EQ(game.next_sequence, "");
    EXPECT_EQ(game.during_quick_menu, 0);
    EXPECT_EQ(game.next_menu_project, "arcade");
    EXPECT_EQ(r.menus->calls, (std::vector<std::string>{"finish"}));
    EXPECT_TRUE(r.screen->leaving());
    EXPECT_EQ(game.options.count("race_color_correction"), 1u) << "the picture settings are stored";
    EXPECT_EQ(log.starting("Drive: frame interval over 5 frames").size(), 1u) << "the report is logged";

    // Already finished menus are not finished again; a set next project stays.
    game.next_menu_project = "garage";
    r.screen->leave_to_menus(r.d.app);
    EXPECT_EQ(r.menus->calls, (std::vector<std::string>{"finish"}));
    EXPECT_EQ(game.next_menu_project, "garage");
}

// Qualifying borrows the screen's setup. free_qualify puts in 0 laps and an immediate start and
// keeps the real laps aside; run_over then restores the laps and the start type and, if the player
// set a lap, fills in the grid.
TEST(RaceScreenResults, AFreeQualifySetsTheGridByBestLapsOnlyWithThePlayersLap) {
    for (const bool player_lap : {true, false}) {
        SCOPED_TRACE(player_lap);
        Reported r("championship");
        // Read before qualifying starts, because these are the values that must come back once the
        // run is over.
        const std::int32_t laps = r.screen->setup().laps;
        const race::StartType start_type = r.screen->setup().start_type;
        r.screen->free_qualify(r.d.app);
        EXPECT_TRUE(r.screen->setup().qualify);
        EXPECT_EQ(r.screen->setup().laps, 0);
        EXPECT_EQ(r.screen->setup().start_type, race::StartType::kAtOnce);
        EXPECT_TRUE(r.screen->setup().start_given);
        EXPECT_EQ(r.screen->kept_laps, laps);

        kelv::Setup setup = r.screen->setup();
        setup.opponents = {"car_b"};
        // Taking this race replaces the one the fixture made, so r.race must not be used from here
        // on; the pointer is fetched again from the screen.
        r.screen->take_race(std::make_unique<Race>(r.d.app, setup, r.d.app.db()->cars()));
        Race* race = const_cast<Race*>(r.screen->race());
        ASSERT_EQ(race->flow.cars.size(), 2u);
        // A best lap of -1 means that none was set. The rival has one in both cases, so the case
        // without a grid shows that the player's own lap is what counts.
        race->flow.cars[0].best_lap_ms = player_lap ? 61'000 : -1;
        race->flow.cars[1].best_lap_ms = 60'500;
        LogCapture log;
        r.screen->run_over();
        EXPECT_FALSE(r.screen->setup().qualify);
        EXPECT_EQ(r.screen->setup().laps, laps);
        EXPECT_EQ(r.screen->setup().start_type, start_type);
        if (player_lap) {
            // Places are listed by entry and count from 0. Car 0 with 61'000 ms is slower than car
            // 1 with 60'500 ms, so entry 0 gets place 1 and entry 1 gets place 0.
            EXPECT_EQ(r.screen->setup().grid_places, (std::vector<std::int32_t>{1, 0}));
            EXPECT_EQ(log.count("Drive: Free Qualify's grid by best laps (ms -> place): 61000->1 60500->0"), 1u);
        } else {
            EXPECT_TRUE(r.screen->setup().grid_places.empty());
            EXPECT_TRUE(log.starting("Drive: Free Qualify").empty());
        }
        EXPECT_TRUE(r.menus->results.empty()) << "a qualifying run is not reported";
    }
}

TEST(RaceScreenResults, AFreeQualifyClosesAnOpenResultsMovie) {
    Reported r("championship");
    // A default movie and an empty host are enough, since the test needs a player that exists and
    // never runs it. Qualifying has to drop it, or the last run's results would stay open over the
    // new one.
    const auto movie = std::make_shared<const race::StrobeMovie>(race::StrobeMovie::parse(test::strb_file(test::StrbMovie{})));
    r.screen->results_view.set_results_player(std::make_unique<race::StrobePlayer>(movie, race::StrobePlayer::Host{}));
    ASSERT_NE(r.screen->results_view.results_player(), nullptr);
    r.screen->free_qualify(r.d.app);
    EXPECT_TRUE(r.screen->setup().qualify);
    EXPECT_EQ(r.screen->results_view.results_player(), nullptr);
}

TEST(RaceScreenResults, ALicenceLeftWithinTwoSecondsAsksTheQuickMenuWithoutReplay) {
    // The clock runs at three ticks to the millisecond, so 6002 ticks is 2000 whole milliseconds
    // and still within two seconds, while 6003 is 2001 and past them. Within that limit a licence
    // asks its quick menu with a replay value of 0. The other sequences ask with 1 even at 10
    // ticks. The fill value is false for the championship row.
    struct Case {
        const char* sequence;
        std::int64_t clock;
        int replay;
        bool fill;
    };
    const Case cases[] = {
        {"license", 6002, 0, true},
        {"license", 6003, 1, true},
        {"championship", 10, 1, false},
        {"freerun", 10, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sequence) + " " + std::to_string(c.clock));
        Reported r(c.sequence);
        r.race->flow.clock = c.clock;
        r.race->flow.order = {0, 1};
        r.screen->run_over();
        ASSERT_TRUE(r.screen->quick_asked.has_value());
        EXPECT_EQ(r.screen->quick_asked->first, c.replay);
        EXPECT_EQ(r.screen->quick_asked->second, c.fill);
        // The run is reported even when it was too short for its menu to offer a replay.
        EXPECT_EQ(r.menus->results.size(), 1u);
    }
}

TEST(RaceScreenResults, APhotoDriveReplaysItsRunOnceBeforeItsQuickMenu) {
    Reported r("photo_drive");
    // The fixture's frame holds no cars. Copying the simulated ones into it gives the replay a
    // real frame to show.
    r.race->frames.back().assign(r.race->world->simulation->cars().begin(), r.race->world->simulation->cars().end());
    r.race->flow.order = {0, 1};
    r.screen->set_menus_run(true);
    r.screen->run_over();
    EXPECT_TRUE(r.race->replaying);
    EXPECT_FALSE(r.screen->quick_asked.has_value()) << "the replay comes first";
    EXPECT_EQ(r.menus->results.size(), 1u) << "the run is reported before its replay";
    // After the replay the quick menu opens; the replay is not started again.
    r.race->replaying = false;
    r.screen->run_over();
    EXPECT_FALSE(r.race->replaying);
    ASSERT_TRUE(r.screen->quick_asked.has_value());
    EXPECT_EQ(r.screen->quick_asked->first, 1);
    // The next run replays again.
    r.screen->quick_asked.reset();
    // The second call opened the quick menu instead of a replay. After that the screen counts the
    // run as dealt with, so this third call stands for the end of a new run and starts a replay
    // again.
    r.screen->run_over();
    EXPECT_TRUE(r.race->replaying);
}

TEST(RaceScreenResults, ALicenceRunOverEndsItsDemonstration) {
    Reported r("license");
    // 9000 ticks are 3000 ms, past the two-second limit, so by time alone this licence would be
    // offered a replay. The 0 expected below therefore comes from the demonstration, which
    // run_over also has to clear.
    r.race->flow.clock = 9000;
    r.race->flow.order = {0, 1};
    r.race->demo.set_run(sim::ai::DemoRun("none", std::vector<replay::PadRecord>(50), 60));
    r.screen->run_over();
    EXPECT_FALSE(r.race->demo.run().has_value());
    ASSERT_TRUE(r.screen->quick_asked.has_value());
    EXPECT_EQ(r.screen->quick_asked->first, 0);
}

// With no menus to hand the run back to, a scripted race leaves its screen once the run is
// over, its report logged, and begins no new run.
TEST(RaceScreenResults, WithoutMenusAFinishedRunLeavesTheScreen) {
    DiscApp d;
    // Takes the variable out of the environment for this test, so a value set on the machine
    // running it cannot influence a screen that is made without a start.
    const test::ScopedEnv no_race("KELV_RACE", std::nullopt);
    RaceScreen screen(d.app, nullptr);
    screen.take_race(std::make_unique<Race>(d.app, two_car_setup(), d.app.db()->cars()));
    Race* race = const_cast<Race*>(screen.race());
    race->flow.cars[0].finished = true;
    race->flow.cars[0].laps = 1;
    screen.work_ms.assign(12, 2.0f);
    screen.frame_ms.assign(12, 16.0f);
    LogCapture log;
    screen.finish_run(d.app);
    // The same single pop is seen from both sides: the screen counts it, and the app holds it as
    // pending.
    EXPECT_EQ(screen.pops(), 1);
    EXPECT_EQ(d.app.pending_pops(), 1);
    // The unchanged pointer, finish flag and lap count together show that the old race was neither
    // replaced nor reset.
    ASSERT_EQ(screen.race(), race);
    EXPECT_TRUE(race->flow.cars[0].finished) << "no new run";
    EXPECT_EQ(race->flow.cars[0].laps, 1);
    EXPECT_EQ(log.count_containing("Drive: work per frame over 6 frames"), 1) << "the report";
}

using Value = race::StrobePlayer::Value;

Value text(const char* t) { return Value::of(std::string(t)); }
Value number(double n) { return Value::of(n); }

// A championship screen whose result board holds the cars in the given order, with the
// series table's points per entry and the places' points.
struct Standings : Reported {
    // The three lists are indexed differently, and mixing them up gives plausible wrong totals.
    // board_cars goes by board row, in finishing order, and holds entry numbers; table goes by
    // entry and holds the points from before this race; places goes by finishing place. The rows
    // are made up freely, so a board may name entry 2 although the race has two cars.
    Standings(std::vector<std::int32_t> board_cars, std::vector<std::int32_t> table, std::vector<std::int32_t> places)
        : Reported("championship") {
        race->results.edit_board().rows.clear();
        for (std::int32_t car : board_cars) {
            race::ResultBoard::Row row;
            row.car = car;
            // The text carries the entry number, so an answer such as "t1" tells which car's row
            // was read.
            row.text = "t" + std::to_string(car);
            race->results.edit_board().rows.push_back(row);
        }
        for (std::int32_t points : table) {
            menu::SeriesState::Result entry;
            entry.first = points;
            menus->game.series.results.push_back(entry);
        }
        menus->points = std::move(places);
    }
    // Answers are compared as text: a truth value reads "true" or "false", a number reads like
    // "0", and an empty answer is "".
    std::string call(const char* name, std::vector<Value> args = {}) {
        return screen->results_call(name, args).to_string();
    }
};

TEST(RaceScreenResultsHost, GetPointAnswersOnlyAPlaceWithinTheRows) {
    // The digits count rows from 1. On this board of two rows "R1" is row 0 with its 10 points and
    // "r2" is row 1 with 6, in either case of the letter, while 0, 3 and -1 lie outside and give
    // an empty answer.
    Standings s({1, 0}, {}, {10, 6});
    const struct {
        const char* arg;
        const char* answer;
    } cases[] = {{"R0", ""}, {"R", ""}, {"x3", ""}, {"R3", ""}, {"R1", "+10 pt"}, {"r2", "+6 pt"}, {"R-1", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(s.call("GETPOINT", {text(c.arg)}), c.answer);
    }
    // The lower-case name is still recognised: a call that nobody answers would give "0", not an
    // empty text.
    EXPECT_EQ(s.call("getpoint"), "") << "no argument";
    EXPECT_EQ(s.call("GETPOINT", {number(1)}), "") << "a number is no place text";
}

TEST(RaceScreenResultsHost, ThePointsPhaseMarksEveryRowChangedOnce) {
    Standings s({1, 0}, {}, {10, 6});
    // The marks are cleared first, so those found after the phase call were set by it.
    for (auto& row : s.race->results.edit_board().rows) row.changed = false;
    EXPECT_EQ(s.call("CB_STABLE", {number(0)}), "false");
    s.call("TOPOINTADDPHASE");
    EXPECT_EQ(s.screen->results_view.results_phase(), 2);
    // Asking takes the mark away, so each row answers true once per change. Row 1 is still marked
    // after row 0 was read twice, so each row has its own mark.
    EXPECT_EQ(s.call("CB_STABLE", {number(0)}), "true");
    EXPECT_EQ(s.call("CB_STABLE", {number(0)}), "false") << "reading clears the mark";
    EXPECT_EQ(s.call("CB_STABLE", {number(1)}), "true");
    EXPECT_EQ(s.call("CB_STABLE", {number(7)}), "false") << "no row";
}

TEST(RaceScreenResultsHost, PhaseTwoSortsEntriesMissingFromTheTableLast) {
    // Board rows: entries 1, 0, 2; the table has points for entries 0 and 1 only.
    Standings s({1, 0, 2}, {4, 0}, {10, 6, 4});
    s.call("TOPOINTADDPHASE");
    // Before this race: entry 0 (4 points) first, then entries 1 and 2 (0 each) in result order.
    const std::vector<std::uint64_t> before = s.screen->standing_order(false);
    EXPECT_EQ(before, (std::vector<std::uint64_t>{1, 0, 2}));
    EXPECT_EQ(s.call("CB_GETNAME", {number(0)}), s.race->world->car_names.at(0));
    // The shown order begins as 0, 1, 2 and is filled in as places are asked for. So far only
    // place 0 has been, and it now holds board row 1; the other two still have their first values.
    EXPECT_EQ(s.screen->results_view.shown_order(), (std::vector<std::uint64_t>{1, 1, 2}));
    // Place 0 shows board row 1, which is entry 0: its 4 earlier points plus the 6 for second
    // place. The next line does the same for entry 2, which is past the end of the table and
    // counts as 0, plus 4 for third.
    EXPECT_EQ(s.call("CB_GETTIME", {number(0)}), "4 + 6 pt") << "board row 1 took second place";
    EXPECT_EQ(s.call("CB_GETTIME", {number(2)}), "0 + 4 pt");
    // After this race: entry 1 (0 + 10), entry 0 (4 + 6), entry 2 (0 + 4): rows 0 and 1 tie at 10.
    s.call("TOPOINTRANKINGPHASE");
    // Both leaders have 10, entry 1 from 0 + 10 and entry 0 from 4 + 6. Equal totals keep the
    // order of the board, so row 0 stays ahead of row 1.
    EXPECT_EQ(s.screen->standing_order(true), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(s.call("CB_GETTIME", {number(1)}), " 10 pt");
    EXPECT_EQ(s.call("GETPOINT", {text("R1")}), " 10 pt") << "row 1 before the race, with its points";
    // The player's position is set as a board row, and the answer is where that row stands in the
    // new order, counted from 0. Row 1 is second, hence "1".
    s.race->results.edit_board().player_row = 1;
    EXPECT_EQ(s.call("CB_PLAYERRANK"), "1");
}

// An online race names its cars by their players; a car without a name keeps its world name.
TEST(RaceScreenResultsHost, RowsAreNamedByTheRacesNamesBeforeTheWorlds) {
    Standings s({1, 0}, {}, {});
    // Switches the screen from the championship to a free run, so the general answers are tested
    // and not the championship's points and standings.
    s.screen->use_menus(s.menus, "freerun");
    // Names are looked up by car number, not by board row. Car 0's is empty, so it falls back to
    // the world's name, and board row 0, which is car 1, reads "Rival".
    s.race->menu_texts = {"", "Rival"};
    EXPECT_EQ(s.call("CB_GETNAME", {number(0)}), "Rival") << "board row 0 is car 1";
    EXPECT_EQ(s.call("CB_GETNAME", {number(1)}), s.race->world->car_names.at(0));
    s.race->menu_texts = {"Me"};
    EXPECT_EQ(s.call("CB_GETNAME", {number(1)}), "Me");
    EXPECT_EQ(s.call("CB_GETNAME", {number(0)}), s.race->world->car_names.at(1)) << "past the names: the world's";
}

TEST(RaceScreenResultsHost, GeneralWordsAnswerRowsAndUnansweredCallsGiveZero) {
    Standings s({1, 0}, {}, {});
    s.screen->use_menus(s.menus, "freerun");
    EXPECT_EQ(s.call("CB_ISVISIBLE", {number(1)}), "true");
    EXPECT_EQ(s.call("CB_ISVISIBLE", {number(2)}), "false");
    EXPECT_EQ(s.call("CB_GETTIME", {number(0)}), "t1");
    EXPECT_EQ(s.call("CB_GETTIME", {number(5)}), "");
    EXPECT_EQ(s.call("cb_getname", {number(1)}), s.race->world->car_names.at(0));
    // A row need not have a car. The -1 must give an empty name instead of being used as an index.
    s.race->results.edit_board().rows[0].car = -1;
    EXPECT_EQ(s.call("CB_GETNAME", {number(0)}), "");
    EXPECT_EQ(s.call("CB_ENABLEEXIT"), "1");
    EXPECT_EQ(s.call("GETPOINT", {text("R1")}), "0") << "championship words only in a championship";
    // The arguments here and below fit no row number: 1e300 is beyond any integer type and NaN is
    // not a number at all. An unknown call answers "0" whatever it is given, and a time asked for
    // with NaN answers with an empty text.
    EXPECT_EQ(s.call("NO_SUCH_CALL", {number(1e300)}), "0");
    EXPECT_EQ(s.call("CB_GETTIME", {number(std::nan(""))}), "");
    EXPECT_FALSE(s.screen->results_view.results_closed());
    EXPECT_EQ(s.call("CB_RACEEXIT"), "0");
    EXPECT_TRUE(s.screen->results_view.results_closed());
}

TEST(RaceScreenResultsHost, TheLicenceHostFormatsTimesAndItsDifference) {
    // This layout shows plain seconds with three decimals and never turns them into minutes:
    // 61'005 ms reads "61.005", with its zeros kept. The paged layout, tested further down,
    // formats the same call as a lap time.
    const struct {
        std::int64_t ms;
        const char* shown;
    } times[] = {{63'456, "63.456"}, {59'999, "59.999"}, {61'005, "61.005"}};
    for (const auto& c : times) {
        Reported r("license");
        r.finish(0, c.ms);
        EXPECT_EQ(r.screen->license_results_call("GETTIME", {}).to_string(), c.shown);
    }
    Reported r("license");
    r.quick->set("goldTime", 60'000);
    r.quick->set("silverTime", 62'000);
    r.finish(0, 60'000);
    // The difference is measured against the gold time, carries its sign, and shows a plus at
    // zero. 61'250 ms earns silver and gives +1.250; 58'000 ms gives -2.000. A failed test has
    // none and answers with an empty text.
    EXPECT_EQ(r.screen->license_results_call("GETTIMEDIF", {}).to_string(), "+0.000");
    EXPECT_EQ(r.screen->license_results_call("PRIZELEVEL", {}).to_string(), "0");
    // Finishing again changes the answer at once, so the difference is worked out on each call and
    // not kept from the first.
    r.finish(0, 61'250);
    EXPECT_EQ(r.screen->license_results_call("GETTIMEDIF", {}).to_string(), "+1.250") << "silver is against gold";
    r.finish(0, 58'000);
    EXPECT_EQ(r.screen->license_results_call("GETTIMEDIF", {}).to_string(), "-2.000");
    r.race->license.set_test_failed(true);
    EXPECT_EQ(r.screen->license_results_call("GETTIMEDIF", {}).to_string(), "");

    // Any form of this call closes the results, but a retry is asked for by the exact lower-case
    // word. The flag is set anew each time, so the last call, without an argument, takes an
    // earlier retry back.
    r.screen->license_results_call("EXIT_MENU", {text("Retry")});
    EXPECT_TRUE(r.screen->results_view.results_closed());
    EXPECT_FALSE(r.screen->results_view.license_retry());
    r.screen->license_results_call("EXIT_MENU", {text("retry")});
    EXPECT_TRUE(r.screen->results_view.license_retry());
    r.screen->license_results_call("EXIT_MENU", {});
    EXPECT_FALSE(r.screen->results_view.license_retry());
}

TEST(RaceScreenResultsHost, TheLicencePagesReachTheMenusLicenceCalls) {
    Reported r("license");
    r.quick->set("goldTime", 60'000);
    r.finish(0, 58'000);
    r.menus->default_name = "Kim";
    r.menus->rank = 4;
    EXPECT_EQ(r.screen->license_results_call("GETDEFAULTNAME", {}).to_string(), "0") << "not the paged layout";
    // Until this flag is set the paged layout's words go unanswered. The recorded calls below
    // confirm it: the default name was fetched once, not twice.
    r.screen->results_view.set_license_pages(true);
    EXPECT_EQ(r.screen->license_results_call("GETDEFAULTNAME", {}).to_string(), "Kim");
    EXPECT_EQ(r.screen->license_results_call("NAMEENTRY", {text("Lee")}).to_string(), "1");
    EXPECT_EQ(r.screen->results_view.license_holder(), "Lee");
    EXPECT_EQ(r.screen->license_results_call("GETRANK", {}).to_string(), "4");
    EXPECT_EQ(r.screen->license_results_call("GETTIME", {}).to_string(), race::format_lap_time(58'000));
    // The order is part of the check. Entering a name stores it as the menus' default as well as
    // the holder's, and the rank is asked for with the run's time of 58'000 ms. Reading the time
    // makes no call to the menus.
    const std::vector<std::string> want = {"license_default_name", "set_license_default_name Lee",
                                           "license_rank getRankOf 58000"};
    EXPECT_EQ(r.menus->calls, want);
    r.race->license.set_test_failed(true);
    EXPECT_EQ(r.screen->license_results_call("GETRANK", {}).to_string(), "-1") << "no medal, no rank";
}

TEST(RaceScreenResultsFlow, TheLastLicenceTestAndAFinishedChampionshipHaveNoNextRace) {
    Reported licence("license");
    // The fake has no next test to offer yet, so the screen asks once, gets nothing and keeps its
    // race.
    licence.menus->game.race_request.race_code = "l0b0016";
    EXPECT_FALSE(licence.screen->next_race(licence.d.app));
    EXPECT_EQ(licence.menus->calls, std::vector<std::string>{"next_license_test l0b0016"});
    EXPECT_NE(licence.screen->race(), nullptr) << "the race stays";

    // Now a next test is named, but the fake cannot complete the request with a course and a car,
    // so the answer is still no, one step later.
    licence.menus->next_test = "l0b0002";
    EXPECT_FALSE(licence.screen->next_race(licence.d.app)) << "course and car unknown";
    EXPECT_EQ(licence.menus->calls.back(), "complete_race_request");

    Reported series("championship");
    // The session has reached the count of three races, which ends the series. The old race must
    // remain, because the screen still shows it.
    series.menus->game.series.count = 3;
    series.menus->game.series.session = 3;
    EXPECT_FALSE(series.screen->next_race(series.d.app));
    EXPECT_NE(series.screen->race(), nullptr);

    Reported other("freerun");
    EXPECT_FALSE(other.screen->next_race(other.d.app));
}

TEST(RaceScreenResultsFlow, WithoutAMovieCrossClosesThePlainResultsAndTheScreenLeaves) {
    DiscApp d;
    const test::ScopedEnv no_race("KELV_RACE", std::nullopt);
    RaceScreen screen(d.app, nullptr);
    screen.take_race(std::make_unique<Race>(d.app, two_car_setup(), d.app.db()->cars()));
    Race* race = const_cast<Race*>(screen.race());
    torv::MenuInput none;
    // The results are not opened while the player is still driving, and the call may be made every
    // frame until then.
    EXPECT_FALSE(screen.results_frame(d.app, none, 1.0 / 60)) << "the player has not finished";
    EXPECT_FALSE(screen.results_opened());

    // Finishing opens the results on the next frame. False means that they are still up; true,
    // after cross below, means that they were closed in that frame.
    race->flow.cars[0].finished = true;
    race->flow.cars[0].laps = 1;
    EXPECT_FALSE(screen.results_frame(d.app, none, 1.0 / 60)) << "the results stay up";
    EXPECT_TRUE(screen.results_opened());
    EXPECT_EQ(screen.results_view.results_player(), nullptr) << "the disc has no results movie";
    EXPECT_EQ(screen.pops(), 0);

    torv::MenuInput cross;
    cross.pressed = race::pad::kCross;
    EXPECT_TRUE(screen.results_frame(d.app, cross, 1.0 / 60));
    EXPECT_FALSE(screen.results_opened());
    EXPECT_FALSE(race->replaying) << "car 0 crossed no line: no replay";
    EXPECT_EQ(screen.pops(), 1) << "nothing to hand the run back to: the screen leaves";
    EXPECT_TRUE(race->flow.cars[0].finished) << "no new run";
}

TEST(RaceScreenResultsDraw, CarIconExternalsFollowTheShownOrderFromPhaseTwo) {
    // The board holds entry 1 first, then entries 0 and 2. Icon names carry a number counted from
    // 1, so "_EXT_CARICON2" is row 1, which is entry 0.
    Standings s({1, 0, 2}, {0, 9, 0}, {10, 6, 4});
    const auto icon = [](const char* name) {
        RaceHud::MovieExternal e;
        e.name = name;
        e.x = 40;
        e.y = 50;
        e.alpha = 0.5f;
        return e;
    };
    s.screen->take_result_externals({icon("_EXT_CARICON0"), icon("_EXT_CARICON2"), icon("_EXT_CARICON9"),
                                     icon("_EXT_CARICONx")});
    ASSERT_EQ(s.screen->results_view.result_icons().size(), 1u)
        << "number 0, a row beyond the board and no number give none";
    EXPECT_EQ(s.screen->results_view.result_icons()[0].car, 0) << "row 1 in race order";
    EXPECT_FLOAT_EQ(s.screen->results_view.result_icons()[0].alpha, 0.5f);

    s.call("TOPOINTRANKINGPHASE");
    // The shown order is set by hand, reversed, so that it differs from the board. Icon 3 then
    // reads the last place, which is board row 0 and so entry 1; read in race order it would have
    // been entry 2.
    s.screen->results_view.set_shown_order({2, 1, 0});
    s.screen->take_result_externals({icon("_EXT_CARICON3")});
    ASSERT_EQ(s.screen->results_view.result_icons().size(), 1u);
    EXPECT_EQ(s.screen->results_view.result_icons()[0].car, 1) << "the third shown is board row 0, entry 1";

    RaceHud::MovieExternal screen_place = icon("screen");
    screen_place.scale = 1.5f;
    // Cleared first, so the flag found afterwards was set by the "screen" external. That one gives
    // the canvas its x, y, scale and alpha in this order: 40, 50, 1.5 and 0.5.
    s.screen->results_view.set_hud_canvas_set(false);
    s.screen->take_result_externals({screen_place, icon("TropyPanel")});
    EXPECT_EQ(s.screen->results_view.screen_external(), "screen");
    EXPECT_EQ(s.screen->results_view.hud_canvas(), (std::array<float, 4>{40, 50, 1.5f, 0.5f}));
    EXPECT_TRUE(s.screen->results_view.hud_canvas_set());
    EXPECT_EQ(s.screen->results_view.trophy_asked(), 0) << "no trophy outside a licence";
}

TEST(RaceScreenResultsFlow, TheNextLicenceTestIsSetUpOnTheSameScreen) {
    Reported r("license");
    r.menus->game.race_request.race_code = "l0b0001";
    r.menus->game.race_request.laps = 150;
    // Seeds a best time that must not carry over; the next test starts from 359'999'999 again.
    r.menus->game.pending_best_time = 5;
    r.menus->next_test = "l0b0002";
    // The completed request supplies the course and the car, so the screen changes from car_a to
    // car_b as well as from one test to the next.
    r.menus->completed = std::pair{std::string("c1"), std::string("car_b")};
    r.screen->work_ms.assign(12, 1.0f);
    r.screen->frame_ms.assign(12, 16.0f);
    // Without a GPU the new race is not built (the start's note says so) and the answer is
    // false; everything before the start is done.
    EXPECT_FALSE(r.screen->next_race(r.d.app));
    // The fixture's race pointer is stale from here on, as the race it pointed to has been
    // destroyed.
    EXPECT_EQ(r.screen->race(), nullptr) << "the old race ended";
    EXPECT_NE(r.screen->start_note(), "");
    EXPECT_EQ(r.screen->setup().event, "l0b0002");
    EXPECT_EQ(r.screen->setup().car, "car_b");
    EXPECT_EQ(r.screen->setup().laps, 99) << "150 laps drive as 99";
    const menu::GameState& game = r.menus->game;
    EXPECT_EQ(game.race_request.race_code, "l0b0002");
    EXPECT_EQ(game.race_request.sequence, "license");
    EXPECT_EQ(game.race_request.garage_slot, -1);
    EXPECT_EQ(game.sequence_name, "license");
    EXPECT_EQ(game.best_rank, 15u);
    EXPECT_EQ(game.pending_best_time, 359'999'999u);
    EXPECT_EQ(game.pending_day, 1);
    EXPECT_FALSE(r.screen->result_reported());
    EXPECT_TRUE(r.screen->frame_ms.empty()) << "the end-of-race report was logged";
    const std::vector<std::string>& calls = r.menus->calls;
    // Checks the length before indexing. The order of the calls matters: the next test is asked
    // for, its request is completed, and then the new quick work is begun.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "next_license_test l0b0001");
    EXPECT_EQ(calls[1], "complete_race_request");
    EXPECT_EQ(calls[2], "start_quick_work license");
}

TEST(RaceScreenResultsFlow, AChampionshipWithoutItsNextEventHasNoNextRace) {
    Reported r("championship");
    // Session 1 of the series "sr0101" asks for event "sr0102", while the disc has "sr0202" and
    // "sr0203". The refusal has to come before the old race is ended, which the unchanged pointer
    // shows.
    r.menus->game.race_request.race_code = "sr0101";
    r.menus->game.series.count = 3;
    r.menus->game.series.session = 1;
    const Race* before = r.screen->race();
    EXPECT_FALSE(r.screen->next_race(r.d.app)) << "the disc's database has no event sr0102";
    EXPECT_EQ(r.screen->race(), before);
}

// The session picks the event: 1 gives "sr0202" and 2 gives "sr0203". request_laps is what the
// menus held before; the two wanted values are what the game state holds afterwards and what the
// race drives. An event with laps overrides the request, so 4 becomes 120 and is driven as 99. An
// event with none leaves the request's 5 in both.
struct NextRaceLapsCase {
    const char* name;
    std::int32_t session;
    std::int32_t request_laps;
    std::int32_t want_request;
    std::int32_t want_setup;
};

class RaceScreenNextRaceLaps : public ::testing::TestWithParam<NextRaceLapsCase> {};

TEST_P(RaceScreenNextRaceLaps, TheGameStateKeepsTheEventsLapsAndTheRaceDrivesAtMost99) {
    const NextRaceLapsCase& c = GetParam();
    Reported r("championship");
    r.menus->game.race_request.race_code = "sr0201";
    // A course that the disc does not list, so "c1" afterwards can only have come from the event's
    // row. The race code, in contrast, keeps naming the series' first event.
    r.menus->game.race_request.course_code = "c9";
    r.menus->game.race_request.laps = c.request_laps;
    r.menus->game.series.count = 3;
    r.menus->game.series.session = c.session;
    // Without a GPU the new race is not built and the answer is false; everything before the
    // start is done.
    EXPECT_FALSE(r.screen->next_race(r.d.app));
    EXPECT_EQ(r.screen->race(), nullptr) << "the old race ended";
    const menu::RaceRequest& request = r.menus->game.race_request;
    EXPECT_EQ(request.course_code, "c1") << "the event's course";
    EXPECT_EQ(request.race_code, "sr0201");
    EXPECT_EQ(request.laps, c.want_request);
    EXPECT_EQ(r.screen->setup().course, "c1");
    EXPECT_EQ(r.screen->setup().laps, c.want_setup);
    // One is added for the player, since the opponents do not include the player's car. The
    // request for the grid has to be the last call made.
    EXPECT_EQ(r.menus->calls.back(),
              "championship_grid_places " + std::to_string(1 + r.screen->setup().opponents.size()))
        << "a race after the first takes the championship's grid";
}

// gtest makes each name part of the test's name, so the names must be unique and use nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RaceScreenNextRaceLaps,
                         ::testing::Values(NextRaceLapsCase{"event_of_120_laps", 1, 4, 120, 99},
                                           NextRaceLapsCase{"event_without_laps", 2, 5, 5, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// A disc whose results movies are the fallback and the paged licence layout.
const std::filesystem::path& movie_disc_image() {
    static test::TempDir dir;
    static const std::filesystem::path iso = [] {
        test::RaceDiscSpec spec = results_spec();
        test::StrbMovie movie;
        const std::vector<std::uint8_t> bytes = test::strb_file(movie);
        spec.extra.push_back({"menu/result.strb", std::string(bytes.begin(), bytes.end())});
        spec.extra.push_back({"menu/result_license.strb", std::string(bytes.begin(), bytes.end())});
        // Cut off after 191 bytes so that it cannot be read as a movie. The opening must pass it
        // over and go on to the whole file in menu/result.strb.
        spec.extra.push_back({"menu/common/result.strb", std::string(bytes.begin(), bytes.begin() + 191)});
        return test::make_game_iso(dir / "movies.iso", test::full_disc(test::race_disc_files(spec)));
    }();
    return iso;
}

TEST(RaceScreenResultsMovies, TheLicencePagesOpenWithTheReplayCameras) {
    // The three rows separate the two conditions for changing the camera: a licence with replay
    // shots, a licence without them, and shots without a licence.
    for (const auto& [sequence, shots] : {std::pair{"license", true}, {"license", false}, {"freerun", true}}) {
        SCOPED_TRACE(std::string(sequence) + (shots ? " with replay camera shots" : " without replay camera shots"));
        test::TempDir dir;
        std::filesystem::create_directories(dir / "data");
        App app;
        app.use_data_dir((dir / "data").string() + "/");
        ASSERT_EQ(app.open_disc(movie_disc_image().string()), "");
        RaceStart start;
        start.course = "c1";
        start.car = "car_a";
        start.cars = 2;
        const auto menus = std::make_shared<test::RecordingRaceMenus>();
        start.menus = menus;
        start.sequence = sequence;
        RaceScreen screen(app, &start);
        screen.take_race(std::make_unique<Race>(app, two_car_setup(), app.db()->cars()));
        Race* race = const_cast<Race*>(screen.race());
        // A view other than the usual results of the opening, so the test can tell whether it was
        // changed or left alone.
        race->view = 2;
        if (shots) race->cameras.edit_replay_script().records.emplace_back();
        // The holder and the phase are left over from an earlier board on purpose, and opening the
        // results has to reset both.
        screen.results_view.set_license_holder("old");
        screen.results_view.set_results_phase(3);
        screen.open_results(app);
        EXPECT_TRUE(screen.results_opened());
        EXPECT_EQ(screen.results_view.results_phase(), 0);
        EXPECT_EQ(screen.results_view.license_holder(), "");
        ASSERT_NE(screen.results_view.results_player(), nullptr);
        ASSERT_NE(screen.results_view.results_movie(), nullptr) << "the 191-byte first file is passed over";
        if (std::string(sequence) == "license") {
            EXPECT_TRUE(screen.results_view.license_pages());
            EXPECT_EQ(screen.results_view.results_player_movie(), screen.results_view.license_results_movie());
            // With shots the view becomes -1 and the former 2 is kept as pending. Without them, or
            // outside a licence, the view stays as it was.
            EXPECT_EQ(race->view, shots ? -1 : 2) << "the TV cameras only with the course's replay shots";
            if (shots)
                EXPECT_EQ(race->cameras.view_pending(), 2);
            else
                EXPECT_FALSE(race->cameras.view_pending().has_value());
        } else {
            EXPECT_FALSE(screen.results_view.license_pages());
            EXPECT_EQ(screen.results_view.results_player_movie(), screen.results_view.results_movie());
            EXPECT_EQ(race->view, 2);
        }
    }
}

TEST(RaceScreenResults, TheReportCarriesAvexPointsOnlyForAnAvexRace) {
    for (const auto& [sequence, avex] : {std::pair{"solo_event", true}, {"mission", true}, {"freerun", false}}) {
        SCOPED_TRACE(sequence);
        Reported r(sequence);
        // Whether a race gives these points is decided by the race's own setup, and the fixture
        // leaves the sequence there empty, having given it to the screen alone.
        r.race->setup.sequence = sequence;
        r.finish(0, 60'000);
        r.finish(1, 61'000);
        ASSERT_EQ(r.race->avex_race(), avex);
        r.screen->report_result();
        ASSERT_EQ(r.menus->results.size(), 1u);
        // In the report -1 stands for a race without such points, so a race that has them but took
        // none must still give 0 or more.
        EXPECT_EQ(r.menus->results[0].avex_points, avex ? r.race->avex_taken() : -1);
        if (avex) {
            EXPECT_GE(r.menus->results[0].avex_points, 0);
        }
    }
}

// A licence run over a session whose lap is ready to keep as the ghost.
TEST(RaceScreenResults, ALicencePrizeKeepsItsLapAsTheGhostAndNamesTheHolder) {
    test::SessionApp disc{stock_session_spec()};
    // The lap is kept when all four conditions hold together: a prize of bronze or better, no
    // failed rule, ghost laps on and lap restart on. Each of the last four rows breaks one of
    // them. 75'000 ms is still within the bronze limit of 80'000, and 90'000 ms is past it.
    struct Case {
        const char* name;
        std::int64_t ms;
        bool ghost_on;
        bool lap_restart;
        bool failed;
        bool kept;
    };
    const Case cases[] = {
        {"gold", 60'000, true, true, false, true},
        {"bronze", 75'000, true, true, false, true},
        {"no prize", 90'000, true, true, false, false},
        {"failed rule", 60'000, true, true, true, false},
        {"no ghost laps", 60'000, false, true, false, false},
        {"no lap restart", 60'000, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto menus = std::make_shared<test::RecordingRaceMenus>();
        RaceStart start = solo_start(menus, "license");
        RaceScreen screen(disc.app, &start);
        kelv::Setup setup = test::free_run();
        setup.sequence = "license";
        screen.take_race(std::make_unique<Race>(disc.app, setup, disc.app.db()->cars(), test::fake_tables()));
        Race* race = const_cast<Race*>(screen.race());
        ASSERT_NE(race->world->session, nullptr);
        const auto quick = std::make_shared<menu::QuickWork>();
        menus->game.quick_work = quick;
        quick->set("goldTime", 60'000);
        quick->set("silverTime", 70'000);
        quick->set("bronzeTime", 80'000);
        race->frames.emplace_back();
        auto& car = race->flow.cars.at(0);
        car.finished = true;
        car.finish_ticks = c.ms * 3;
        car.start_ms = 0;
        car.mark_ms = 0;
        race->license.set_test_failed(c.failed);
        // Gives the ghosts what a lap to keep consists of: the session's state for car 0 at the
        // lap's start, the pad records driven since, and the mark that those records are whole.
        race->ghosts.set_lap_start(std::shared_ptr<const sim::Session>(race->world->session->solo(0)));
        race->ghosts.edit_lap_pads().assign(3, std::array<std::uint8_t, 32>{});
        race->ghosts.set_lap_pads_whole(true);
        race->ghosts.set_on(c.ghost_on);
        race->ghosts.set_lap_restart(c.lap_restart);
        screen.results_view.set_license_holder("Kim");
        screen.report_result();
        ASSERT_EQ(menus->results.size(), 1u);
        // The holder's name goes with the result in every case, including those that earn no prize
        // and keep no ghost.
        EXPECT_EQ(menus->results[0].licence_name, "Kim");
        EXPECT_EQ(race->ghosts.lap() != nullptr, c.kept);
        if (race->ghosts.lap()) {
            EXPECT_EQ(race->ghosts.lap()->time_ms, c.ms);
        }
    }
}

// The car condition goes with the result only for a garage car that raced over the session.
TEST(RaceScreenResults, AGarageCarsConditionIsReportedFromTheSession) {
    test::RaceDiscSpec spec = test::stock_cars();
    const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    test::SessionApp disc{spec};
    // The same garage and the same requested slot are used twice, and only the current car
    // differs. At 0 the result carries the slot and the condition; at -1 it carries neither,
    // although the screen's setup holds a condition both times.
    for (const std::int32_t slot : {0, -1}) {
        SCOPED_TRACE(slot);
        const auto menus = std::make_shared<test::RecordingRaceMenus>();
        menus->game.garage.resize(1);
        menus->game.garage[0].used = 1;
        menus->game.garage[0].has_record = 1;
        // Gives the garage's record a recognisable condition. The expected value further down is
        // read from the session, since that is the car as it was after the run.
        menus->game.garage[0].record.condition_block.fill(7);
        menus->game.current_car = slot;
        RaceStart start;
        start.course = "c1";
        start.car = "a";
        start.cars = 1;
        start.menus = menus;
        start.sequence = "freerun";
        start.request.garage_slot = 0;
        RaceScreen screen(disc.app, &start);
        ASSERT_TRUE(screen.setup().condition.has_value());
        kelv::Setup setup = test::free_run();
        screen.take_race(std::make_unique<Race>(disc.app, setup, disc.app.db()->cars(), test::fake_tables()));
        Race* race = const_cast<Race*>(screen.race());
        ASSERT_NE(race->world->session, nullptr);
        menus->game.quick_work = std::make_shared<menu::QuickWork>();
        race->frames.emplace_back();
        screen.report_result();
        ASSERT_EQ(menus->results.size(), 1u);
        EXPECT_EQ(menus->results[0].garage_slot, slot);
        if (slot >= 0) {
            ASSERT_TRUE(menus->results[0].condition.has_value());
            EXPECT_EQ(*menus->results[0].condition, race->world->session->condition(0));
        } else {
            EXPECT_FALSE(menus->results[0].condition.has_value()) << "not a garage car";
        }
    }
}

TEST(RaceScreenResultsDraw, TheMonitorMapLettersFollowTheGridSlotsOfTheShownMoment) {
    Reported r("solo_event");
    ASSERT_GE(r.race->world->setup.entries.size(), 2u);
    // Letters count up from 'A' by grid slot, so slot 2 is 'C' and slot 25 is 'Z'. 40 is beyond
    // the alphabet and is held at its end, and -1 has to fall back to the index before it can
    // become a letter.
    r.race->world->setup.entries[0].grid_slot = 40;
    r.race->world->setup.entries[1].grid_slot = -1;
    const auto live = r.race->world->simulation->cars();
    ASSERT_EQ(live.size(), 2u);
    std::vector<RaceHud::Letter> letters = RaceScreen::map_letters(*r.race);
    ASSERT_EQ(letters.size(), 2u);
    EXPECT_EQ(letters[0].letter, 'Z') << "slot 40 clamps to the last letter";
    EXPECT_EQ(letters[1].letter, 'B') << "no slot: the entry's own index";
    EXPECT_EQ(letters[1].x, live[1].position[0]);
    EXPECT_EQ(letters[1].z, live[1].position[2]);

    // While replaying, the replay frame's cars; a car past the entries reads 'A'.
    r.race->world->setup.entries[0].grid_slot = 2;
    r.race->replaying = true;
    // Two frames of three cars, against the world's two, so the number of letters shows that the
    // replay frame is read and not the simulation.
    r.race->frames.assign(2, std::vector<race::CarState>(3));
    r.race->frames[1][2].position = {5, 6, 7};
    r.race->frame_index = 1;
    letters = RaceScreen::map_letters(*r.race);
    ASSERT_EQ(letters.size(), 3u);
    EXPECT_EQ(letters[0].letter, 'C');
    EXPECT_EQ(letters[2].letter, 'A');
    EXPECT_EQ(letters[2].x, 5);
    EXPECT_EQ(letters[2].z, 7);
    // An index equal to the number of frames is already out of range and must give an empty list
    // instead of reading past the end.
    r.race->frame_index = 2;
    EXPECT_TRUE(RaceScreen::map_letters(*r.race).empty()) << "past the kept frames";
}

} // namespace
} // namespace kelv
