// The kelv program run windowless on a synthetic disc whose menus ask for an event race:
// the game screen starts it, the player's car drives its lap, Cross on the results books the
// run, and the quick menu's results page names the booked prize as the menus' next project,
// which the menu log shows. Under the test's X server on Mesa's software Vulkan.

#include "tests/support/adch_assembler.h"
#include "tests/support/game_disc.h"
#include "tests/support/layout_builder.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

LayoutWidget page_with_button(const std::string& page, const std::string& button) {
    LayoutWidget p("RootWindow");
    LayoutWidget b("Button");
    b.set("name", button).set("geometry", "rect", {"10", "10", "40", "20"});
    p.set("name", page).child(b);
    return p;
}

LayoutWidget project_root(const std::string& name, const std::vector<LayoutWidget>& pages) {
    LayoutWidget root("Project");
    root.set("name", name);
    for (const auto& p : pages) root.child(p);
    return root;
}

// `game.<field> = <value>` for a text or integer value.
std::string set_game(const std::string& field, const std::string& value) {
    return "  VARIABLE_PUSH main game 2\n  EVAL\n  ATTRIBUTE_PUSH " + field + "\n  " + value + "\n  ASSIGN\n  POP\n";
}

const std::string kFinish = "  VARIABLE_PUSH c 0\n  EVAL\n  ATTRIBUTE_PUSH finish\n  CALL 0\n  POP\n";

// The start page's Go button asks for the event "r1" on "c1" with car_a against one car.
std::string start_script() {
    return "MODULE_DEFINE StartRoot StartPage Go x\nFUNCTION_DEFINE onActivate(c, w)\n" +
           set_game("race_code", "STRING_CONST \"r1\"") + set_game("course_code", "STRING_CONST \"c1\"") +
           set_game("car_code", "STRING_CONST \"car_a\"") + set_game("max_entry", "INT_CONST 2") +
           set_game("laps", "INT_CONST 1") + set_game("next_sequence", "STRING_CONST \"solo_event\"") + kFinish +
           "end\nSET_STATE 0\n";
}

// The event's quick menu: before the run its button starts the race; once the session is
// finished it names the quick work's prize as the next project and leaves to the menus.
std::string quick_script() {
    return "MODULE_DEFINE QuickRoot QuickPage Go x\nFUNCTION_DEFINE onActivate(c, w)\n"
           "  VARIABLE_PUSH main menu MQuickWork 3\n  EVAL\n  CALL 0\n  ATTRIBUTE_PUSH IsSessionFinished\n  EVAL\n"
           "  JUMP_NOT_ZERO done\n"
           "  VARIABLE_PUSH main menu MQuickWork 3\n  EVAL\n  CALL 0\n  ATTRIBUTE_PUSH selectedCommand\n"
           "  STRING_CONST \"COMMAND_START\"\n  ASSIGN\n  POP\n" +
           kFinish +
           "  NIL_CONST\n  POP\n  JUMP after\n"
           "done:\n"
           "  VARIABLE_PUSH main game 2\n  EVAL\n  ATTRIBUTE_PUSH next_menu_project\n"
           "  VARIABLE_PUSH main menu MQuickWork 3\n  EVAL\n  CALL 0\n  ATTRIBUTE_PUSH prize\n  EVAL\n  ASSIGN\n  POP\n"
           "  VARIABLE_PUSH main menu MQuickWork 3\n  EVAL\n  CALL 0\n  ATTRIBUTE_PUSH selectedCommand\n"
           "  STRING_CONST \"COMMAND_EXIT\"\n  ASSIGN\n  POP\n" +
           kFinish + "after:\n  NIL_CONST\n  POP\nend\nSET_STATE 0\n";
}

// The race disc (cars car_a and car_b, course c1 a ring of 16 gates of 20 m) with the race
// "r1" paying 10, 11, ... hundred credits, and the menus.
std::filesystem::path menu_race_disc(const TempDir& dir) {
    RaceDiscSpec spec;
    spec.course = "c1";
    spec.checkpoints = 16;
    spec.ring_radius = 20;
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const auto add = [&spec](const std::string& path, const DbBytes& bytes) {
        spec.extra.push_back({path, std::string(bytes.begin(), bytes.end())});
    };
    add("specdb/DB/COURSE.idi", label_list({{"c1", 2}}, 34));
    DbBytes row(80, 0);
    for (std::size_t p = 0; p < 6; ++p) row[32 + 2 * p] = static_cast<std::uint8_t>(10 + p);
    row[67] = 1; // laps
    add("specdb/DB/RACE.idi", label_list({{"r1", 100}}, 35));
    add("specdb/DB/RACE.dbt", plain_table(80, {{100, row}}));
    std::vector<GameFile> files = race_disc_files(spec);
    LayoutWidget cursor("RootWindow");
    cursor.set("name", std::string("Cursor"));
    files.push_back({"projects/VX4Application.adc",
                     assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n", "app"), false});
    files.push_back({"projects/cursor/cursor.mproject", project_root("CursorRoot", {cursor}).text(), true});
    files.push_back({"projects/start/start.mproject", project_root("StartRoot", {page_with_button("StartPage", "Go")}).text(), false});
    files.push_back({"projects/start/start.adc", assemble_adch(start_script(), "start"), true});
    files.push_back({"projects/quick-event/quick-event.mproject",
                     project_root("QuickRoot", {page_with_button("QuickPage", "Go")}).text(), false});
    files.push_back({"projects/quick-event/quick-event.adc", assemble_adch(quick_script(), "quick-event"), true});
    files.push_back({"projects/1000/1000.mproject", project_root("PaidRoot", {page_with_button("PaidPage", "Ok")}).text(), false});
    return make_game_iso(dir / "game.iso", full_disc(files));
}

TEST(MenuRaceProgram, AnEventAskedByTheMenusRunsToItsEndAndItsPrizeIsBooked) {
    if (!require_program("xorriso")) return;
    Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    TempDir dir;
    const std::filesystem::path iso = menu_race_disc(dir);
    write_file(dir / "config.ini", "[video]\nanisotropy = 1\n");
    // Cross on the start page; the throttle held for the countdown and the lap (car 0 crosses
    // the line near step 1150); Cross on the results, Start ends the replay, Cross on the quick
    // menu's page.
    const std::string keys = "wait30,cross,wait30,gas=1,wait1300,gas=0,wait60,cross,wait60,start,wait120,cross,wait240,quit";
    const std::string command =
        "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json "
        "VK_DRIVER_FILES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ASAN_OPTIONS=detect_leaks=0 "
        "SDL_VIDEODRIVER=x11 DISPLAY=" + x.display() + " SDL_AUDIO_DRIVER=dummy KELV_WINDOW=320x240 KELV_DATA_DIR=" +
        dir.path().string() + " KELV_MENU_LOG=1 KELV_RUN_LOG=60 \"" KELV_BINARY "\" " + iso.string() +
        " --screen game --headless --fast --keys \"" + keys + "\"";
    const CommandOutput run = command_output(command + " 2>&1");
    const std::string log = read_file(dir / "kelv.log");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(log.find("Menu: the project finished; the scripts ask for solo_event:"), std::string::npos) << log;
    // The race was driven: car 0 moved and came round to its second lap.
    int most_lap = 0;
    double fastest = 0;
    for (std::size_t at = log.find("Drive: run step"); at != std::string::npos; at = log.find("Drive: run step", at + 1)) {
        std::size_t step = 0, car = 0;
        double d = 0, kmh = 0, x = 0, z = 0;
        int gear = 0, lap = 0;
        if (std::sscanf(log.c_str() + at, "Drive: run step %zu car %zu: d %lf at %lf km/h (%lf, %lf) gear %d lap %d", &step,
                        &car, &d, &kmh, &x, &z, &gear, &lap) == 8 &&
            car == 0) {
            most_lap = std::max(most_lap, lap);
            fastest = std::max(fastest, kmh);
        }
    }
    EXPECT_GE(most_lap, 2) << log;
    EXPECT_GT(fastest, 20.0) << log;
    EXPECT_NE(log.find("Menu: project quick-event (QuickRoot)"), std::string::npos) << log;
    EXPECT_NE(log.find("Menu: project 1000 (PaidRoot)"), std::string::npos) << log;
}

} // namespace
} // namespace kelv::test
