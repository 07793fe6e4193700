// A race run to its finish on the race screen with the game screen's race menus: Cross on
// the results books the run into the menus' game (prize, place counter, day) and the quick
// menu's results page reads the booked prize.

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "game/app/app.h"
#include "game/menu/runtime.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/menu_pages/menu_handoffs.h"
#include "game/race/flow/race_frame.h"
#include "game/race/flow/race_setup.h"
#include "game/race/screen/race_session.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "tests/support/game_disc.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/race_data_db.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scripted_race.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

// Cars "car_a" and "car_b" on "c1".
const std::filesystem::path& race_disc() {
    // Both are static, so the disc image is built once, on the first call. The directory comes
    // first because the image is written into it.
    static TempDir dir;
    static const std::filesystem::path iso = [] {
        RaceDiscSpec spec;
        spec.course = "c1";
        spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
        const DbBytes courses = label_list({{"c1", 2}}, 2);
        // The course list is added as an extra file, turned from bytes into the text form the spec
        // takes.
        spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
        return make_game_iso(dir / "race.iso", full_disc(race_disc_files(spec)));
    }();
    return iso;
}

// The results page's probe: hands the quick menu's prize to "shown".
const std::string kResultsPage = R"(
VARIABLE_PUSH main shown 0
EVAL
VARIABLE_PUSH main MQuickWork 1
EVAL
CALL 0
ATTRIBUTE_PUSH prize
EVAL
CALL 1
POP
)";

TEST(MenuRaceBooking, AFinishedRaceScreenRunBooksItsResultAndTheResultsPageShowsThePrize) {
    // The disc image is built with xorriso, so without that program the test ends here.
    if (!require_program("xorriso")) return;
    // The menus: the race database's "event_a" pays 10, 20, ... hundred credits for places 1 to 6.
    RuntimeKit kit;
    const RaceDataDb db;
    const FileTree tree = db.files();
    // The database files go into the kit before the Runtime is made from it.
    for (const auto& [path, bytes] : tree.files()) kit.files.add(path, bytes);
    std::unique_ptr<menu::Runtime> rt = kit.runtime();
    rt->vm().require("menu");
    menu::GameState& game = rt->state();
    // Names the race to be booked. The request is handed to start_quick_work below, and the
    // event's prizes and code come from this name.
    game.race_request.race_code = "event_a";
    game.race_request.course_code = "c1";
    // The code is looked up by name, not written down, and compared later with the calendar entry.
    // -1 means that the name was not found.
    const std::int64_t event_code = menu::services_of(*rt)->database->code(menu::kKindRace, "event_a");
    ASSERT_NE(event_code, -1);
    std::vector<script::Value> shown;
    // A native function that the results page script can call; it collects its arguments so that
    // the test can read them.
    rt->vm().root->define("shown", rt->vm().native("shown", [&shown](script::Vm&, const script::Value&,
                                                                     std::span<const script::Value> args) {
        shown.insert(shown.end(), args.begin(), args.end());
        return script::Value{};
    }));

    TempDir dir;
    std::filesystem::create_directories(dir / "data");
    App app;
    app.use_data_dir((dir / "data").string() + "/");
    // open_disc answers with an error text, which is empty on success.
    ASSERT_EQ(app.open_disc(race_disc().string()), "");
    // Clears the variable for the length of the test, so that a value in the caller's environment
    // cannot affect the race.
    const ScopedEnv race_text("KELV_RACE", std::nullopt);
    RaceScreen screen(app, nullptr);
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "car_a";
    // The count includes the player's car, so one opponent is named.
    setup.cars = 2;
    setup.opponents = {"car_b"};
    setup.start_type = race::StartType::kStandingTimed;
    setup.countdown = 0;
    setup.laps = 1;
    setup.sequence = "solo_event";
    screen.take_race(std::make_unique<Race>(app, setup, app.db()->cars()));
    const std::shared_ptr<RaceMenus> menus = race_menus_of(*rt);
    // The quick work is started before the menus are given to the screen, and is fetched from the
    // game state below. Booking fills this same object.
    menus->start_quick_work(game.race_request);
    screen.use_menus(menus, "solo_event");
    const std::shared_ptr<menu::QuickWork> quick = menu::quick_work(game);
    ASSERT_NE(quick, nullptr);

    // Both cars drive round the lap, car 0 the faster; the results stay up until Cross.
    Race& run = *const_cast<Race*>(screen.race());
    ScriptedSim sim;
    script_race(run, sim);
    ASSERT_EQ(run.flow.cars.size(), 2u);
    const float lap = run.flow.setup().lap_length;
    ASSERT_GT(lap, 100.0f);
    // Car 0 moves 1.5 units a step and car 1 moves 1.2, so car 0 must win. The fmod wraps the
    // distance back to 0 at the end of the lap, and the factor 60 turns a step into a speed per
    // second.
    sim.next = [lap](std::vector<race::CarState>& cars) {
        for (std::size_t i = 0; i < cars.size(); ++i) {
            const float step = i == 0 ? 1.5f : 1.2f;
            cars[i].distance = std::fmod(cars[i].distance + step, lap);
            cars[i].speed = step * 60;
        }
    };
    torv::MenuInput none;
    int frames = 0;
    // Stops as soon as the results show. 600 frames of 1/15 s allow 40 s of race, about 3600 units
    // for car 0 at 90 a second.
    for (; frames < 600 && !screen.results_shown(); ++frames) screen.frame(app, none, torv::PadState{}, 1.0 / 15);
    ASSERT_TRUE(run.flow.cars[0].finished) << "car 0 did not finish its lap in " << frames << " frames";
    ASSERT_TRUE(screen.results_shown());
    EXPECT_EQ(game.total_prize_money, 0) << "nothing booked before Cross";
    ASSERT_EQ(run.flow.place(0), 1) << "the faster car wins";
    // Taken before Cross is pressed, to compare with the time written into the calendar.
    const std::int64_t run_ms = run.flow.run_ms(0);
    ASSERT_GT(run_ms, 0);

    torv::MenuInput cross;
    cross.pressed = race::pad::kCross;
    cross.held = race::pad::kCross;
    // Counted before the press, so that exactly one new day can be checked.
    const std::size_t days = game.calendar.size();
    screen.frame(app, cross, torv::PadState{}, 1.0 / 60);

    // The first prize: 10 hundred credits.
    const std::int64_t prize = 1000;
    EXPECT_EQ(game.total_prize_money, prize);
    // Only the counter at index 1, for first places, has gone up.
    EXPECT_EQ(game.race_counts, (std::array<std::uint32_t, 7>{0, 1, 0, 0, 0, 0, 0}));
    ASSERT_EQ(game.calendar.size(), days + 1);
    EXPECT_EQ(game.calendar.back().kind, 3);
    EXPECT_EQ(game.calendar.back().sub_kind, 0);
    EXPECT_EQ(game.calendar.back().time, run_ms);
    EXPECT_EQ(game.calendar.back().code, event_code);
    EXPECT_EQ(quick->get("prize"), prize);
    // Counted from 0: the player's car_a is the first row, in agreement with rows[0].
    EXPECT_EQ(quick->get("playerGridNumber"), 0);
    ASSERT_EQ(quick->rows.size(), 2u);
    EXPECT_EQ(quick->rows[0].name, "car_a");
    EXPECT_EQ(quick->rows[1].name, "car_b");

    kit.add_script("results_page", kResultsPage);
    // The script's top level runs as it is loaded, so this comes after the booking; earlier it
    // would read a prize not yet set.
    rt->vm().require("results_page");
    ASSERT_EQ(shown.size(), 1u);
    // The prize must reach the script as an integer, not as text or a fraction.
    EXPECT_EQ(shown[0].kind, script::Kind::integer);
    EXPECT_EQ(shown[0].integer, prize);
}

} // namespace
} // namespace kelv::test
