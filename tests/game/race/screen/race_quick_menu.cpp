// The race's quick menu over a rail race on a disc built in code, with recording menus: the
// frame's steps, the command words, the race values written into the quick work, the Quick
// Tune and the start of a new run.

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "game/app/app.h"
#include "game/race/flow/race_frame.h"
#include "game/race/screen/race_session.h"
#include "game/save/scrambler.h"
#include "game/session/game_state.h"
#include "game/session/quick_project.h"
#include "game/session/quick_work.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::LogCapture;
using test::ScopedEnv;
namespace pad = race::pad;

// The constructor writes the image into the struct's own temp dir, so `iso` names a file only as
// long as the Disc lives. The course list holds "c0" before "c1", which puts the raced course
// second rather than first.
struct Disc {
    test::TempDir dir;
    std::filesystem::path iso;
    Disc() {
        test::RaceDiscSpec spec;
        spec.course = "c1";
        spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}, {"car_c", "Gamma", "mc"}};
        const test::DbBytes courses = test::label_list({{"c0", 1}, {"c1", 2}}, 2);
        spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
        iso = test::make_game_iso(dir / "quick.iso", test::full_disc(test::race_disc_files(spec)));
    }
};
// Built on the first call and kept until the program ends, so fixtures that name no image share
// one disc. A test must not change the file, since later tests open the same one.
const Disc& disc() {
    static Disc d;
    return d;
}
// The same disc with a gear table that does not read.
struct BrokenGearDisc {
    test::TempDir dir;
    std::filesystem::path iso;
    BrokenGearDisc() {
        test::RaceDiscSpec spec;
        spec.course = "c1";
        spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
        const test::DbBytes courses = test::label_list({{"c0", 1}, {"c1", 2}}, 2);
        spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
        // Plain words stand where the gear table's bytes belong. The disc still opens without an
        // error, as Fixture expects, and the failure shows only once something looks a gear up.
        spec.extra.push_back({"specdb/DB/GEAR.dbt", std::string("no table here, only words")});
        iso = test::make_game_iso(dir / "broken_gear.iso", test::full_disc(test::race_disc_files(spec)));
    }
};

// A screen without a race of its own, given a rail race, recording menus and a sequence.
struct Fixture {
    // Declared first and so destroyed last: the app's data directory and the files the tests write
    // lie under it, and the screen and the app are gone before it is.
    test::TempDir dir;
    App app;
    std::unique_ptr<RaceScreen> screen;
    std::shared_ptr<test::RecordingRaceMenus> menus = std::make_shared<test::RecordingRaceMenus>();
    // Shared between the test and the menus' game state, so a test can read what the race wrote
    // and put in the command word that a finished project leaves.
    std::shared_ptr<menu::QuickWork> work = std::make_shared<menu::QuickWork>();

    // Sets up in a fixed order: data directory, disc, screen, race, menus, quick work. A null
    // `iso` means the shared disc. Entering the quick menu is left to the test, so that it can
    // change the race or the game state first.
    explicit Fixture(const std::string& sequence, int cars = 2, const std::filesystem::path* iso = nullptr) {
        std::filesystem::create_directories(dir / "data");
        app.use_data_dir((dir / "data").string() + "/");
        EXPECT_EQ(app.open_disc((iso ? *iso : disc().iso).string()), "");
        // KELV_RACE is unset until the constructor ends, so that a scripted race in the caller's
        // environment cannot reach the new screen. The race comes from take_race below instead.
        const ScopedEnv race("KELV_RACE", std::nullopt);
        screen = std::make_unique<RaceScreen>(app, nullptr);
        Setup setup;
        setup.course = "c1";
        setup.car = "car_a";
        setup.cars = cars;
        // A race of one car names no opponents. One opponent is enough for the tests here, which
        // ask for one car or two.
        if (cars > 1) setup.opponents = {"car_b"};
        setup.start_type = race::StartType::kStandingTimed;
        setup.countdown = 1;
        setup.laps = 3;
        setup.sequence = sequence;
        screen->take_race(std::make_unique<Race>(app, setup, app.db() ? app.db()->cars() : std::vector<db::CarEntry>{}));
        screen->use_menus(menus, sequence);
        // The screen has a setup of its own beside the one given to the race, so laps, course and
        // car are entered here as well. The tests that change the setup do it through edit_setup()
        // too.
        screen->edit_setup().laps = 3;
        screen->edit_setup().course = "c1";
        screen->edit_setup().car = "car_a";
        // From here on the screen and the test see the same record. It has to be in place before
        // enter_quick, which writes the race's values into it.
        menus->game.quick_work = work;
    }
    // The screen hands out a const pointer. Taking the const away is defined here because the
    // constructor made the Race as a non-const object. There is no null check, so take_race must
    // have run.
    Race& race() { return *const_cast<Race*>(screen->race()); }
    // Runs one screen frame of `dt` seconds with an idle pad. The buttons count as both newly
    // pressed and held. With a `dt` of 0 no race time is added, which lets a test look at the
    // menus' part alone.
    void frame(double dt, std::uint16_t pressed = 0) {
        torv::MenuInput input;
        input.pressed = pressed;
        input.held = pressed;
        screen->frame(app, input, torv::PadState{}, dt);
    }
    // Compares the whole text of a call, so "start_project option" does not match a longer project
    // name. It sees the calls since the test last cleared the list.
    bool called(const std::string& call) const {
        return std::find(menus->calls.begin(), menus->calls.end(), call) != menus->calls.end();
    }
    // Whether the race wrote a value: it differs from a new record's.
    bool has(const std::string& key) const { return work->get(key) != menu::QuickWork().get(key); }
    // Counts the keys whose value differs from a new record's. A value written equal to its
    // default is not counted, so a test using this needs values that are not defaults.
    std::size_t written() const {
        std::size_t n = 0;
        for (const auto& [key, value] : work->values) n += has(key) ? 1 : 0;
        return n;
    }
};

TEST(QuickMenuFrame, AFrameRunsFourStepsAtMostWithTheComputerDrivingAndKeepsOneStep) {
    Fixture f("time_trial");
    // The arguments are the replay value, whether the race's values are filled in, and whether the
    // guide page is shown. Here that is no replay, filled, no guide.
    ASSERT_TRUE(f.screen->enter_quick(0, true, false));
    EXPECT_TRUE(f.screen->menus_run());
    // The count is taken after entering, so the difference below holds only the steps of the one
    // frame.
    const std::uint64_t before = f.screen->fixed_steps();
    f.frame(0.1);
    EXPECT_EQ(f.screen->fixed_steps() - before, 4u) << "four race steps of a 0.1 s frame";
    EXPECT_LE(f.screen->step_time(), race::kFixedStep) << "the backlog is clamped to one step";
    EXPECT_GE(f.screen->step_time(), 0.0);
    EXPECT_TRUE(f.called("frame 0"));
    EXPECT_TRUE(f.screen->menus_run()) << "an unfinished project keeps the quick menu";
}

TEST(QuickMenuFrame, AMenusErrorIsNotedAndLeavesToTheMenusInTheSameFrame) {
    Fixture f("time_trial");
    ASSERT_TRUE(f.screen->enter_quick(0, true, false));
    // The recording menus fail in their part of the frame, which comes before the race's steps. A
    // 0.1 s frame would otherwise run four steps, as the test above shows, so an unchanged count
    // proves the order.
    f.menus->frame_error = "the script broke";
    const std::uint64_t before = f.screen->fixed_steps();
    f.frame(0.1);
    EXPECT_TRUE(f.called("note stopped: the script broke"));
    EXPECT_TRUE(f.screen->leaving());
    EXPECT_EQ(f.screen->fixed_steps(), before) << "no step after the error";
}

// Enters the quick menu and answers its finished project with a command word.
void answer(Fixture& f, const std::string& command) {
    // A failed ASSERT in a helper returns from the helper only, so the calling test would still go
    // on to its own checks.
    ASSERT_TRUE(f.screen->enter_quick(0, true, false));
    // This stays set after the helper returns, so the next frame(0) of a test also finds its
    // project finished. The option, ghost and logger tests rely on that for their second step.
    f.menus->project_done = true;
    // Entering has already recorded a start_project call. It is dropped here so that only calls
    // made in answer to the command are left to check.
    f.menus->calls.clear();
    f.work->command = command;
    f.frame(0);
}

// One row of the table: the state before the word is given, then what the screen must show after a
// single frame.
struct CommandCase {
    std::string sequence;
    std::string command;
    bool finished;      // "IsSessionFinished" 1
    bool recorded;      // the race has recorded frames
    bool menus_run;     // the quick menu is open afterwards
    std::string started; // a project started, "" for none, "@" for the quick menu's
    // Whether the project now running was opened from the quick menu and will lead back to it when
    // it finishes.
    bool menus_return;
    bool leaving;
};
// GoogleTest calls this to print a row in its messages. The word is cut to 40 characters because
// one row's command is 100000 characters long.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.sequence << " " << c.command.substr(0, 40) << (c.finished ? " finished" : "") << (c.recorded ? " recorded" : "");
}

class QuickMenuCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(QuickMenuCommand, CarriesOutItsRow) {
    const CommandCase& c = GetParam();
    Fixture f(c.sequence);
    // Three empty frames are enough: the commands ask whether anything was recorded, and no frame
    // is played in this test.
    if (c.recorded) f.race().frames.resize(3);
    ASSERT_TRUE(f.screen->enter_quick(0, true, false));
    // Set after enter_quick, whose fill writes the race's values, so that the row's value is the
    // one in the record when the command is carried out.
    f.work->set("IsSessionFinished", c.finished ? 1 : 0);
    f.menus->project_done = true;
    f.menus->calls.clear();
    f.work->command = c.command;
    f.frame(0);
    EXPECT_EQ(f.screen->menus_run(), c.menus_run);
    EXPECT_EQ(f.screen->menus_return(), c.menus_return);
    EXPECT_EQ(f.screen->leaving(), c.leaving);
    // "@" stands for the quick menu's project of the row's own sequence, so one mark serves the
    // mission and the time trial rows alike.
    const std::string started = c.started == "@" ? menu::quick_project(c.sequence) : c.started;
    // When no project is expected, each recorded call is compared by its beginning, so the start
    // of a project under another name fails the row too.
    if (!c.started.empty()) EXPECT_TRUE(f.called("start_project " + started)) << c.started;
    else
        for (const std::string& call : f.menus->calls) EXPECT_EQ(call.rfind("start_project", 0), std::string::npos) << call;
    // The word is reset as it is carried out. Left in place, it would be obeyed again when the
    // next project finishes.
    EXPECT_EQ(f.work->command, "COMMAND_NOTHING") << "the word is taken once";
}

// The values after the command are: session finished, frames recorded, menus running, project
// started, menus return, leaving. COMMAND_SAVE_REPLAY shows how they work together: without frames
// it starts the quick menu's project again, while with frames it starts "labomode", the menus keep
// running and the return flag is set.
INSTANTIATE_TEST_SUITE_P(
    Table, QuickMenuCommand,
    ::testing::Values(
        // A finished mission reopens the quick menu filled; no new run.
        CommandCase{"mission", "COMMAND_START", true, false, true, "@", false, false},
        CommandCase{"time_trial", "COMMAND_START", false, false, false, "", false, false},
        CommandCase{"time_trial", "COMMAND_SPECTATOR", false, false, false, "", false, false},
        // Replays need recorded frames; without them the quick menu reopens.
        CommandCase{"time_trial", "COMMAND_REPLAY", false, false, true, "@", false, false},
        CommandCase{"time_trial", "COMMAND_REPLAY", false, true, false, "", false, false},
        CommandCase{"time_trial", "COMMAND_SAVE_REPLAY", false, false, true, "@", false, false},
        CommandCase{"time_trial", "COMMAND_SAVE_REPLAY", false, true, true, "labomode", true, false},
        CommandCase{"time_trial", "COMMAND_OPTION", false, false, true, "option", true, false},
        CommandCase{"time_trial", "COMMAND_SETTINGS", false, false, true, "setting", true, false},
        CommandCase{"time_trial", "COMMAND_LOAD_GHOST", false, false, true, "labomode", true, false},
        // Leaving to the menus closes the quick menu.
        CommandCase{"time_trial", "COMMAND_EXIT", false, false, false, "", false, true},
        CommandCase{"time_trial", "COMMAND_NOTHING", false, false, false, "", false, true},
        // Unknown and huge words reopen the quick menu; an empty word is no command.
        CommandCase{"time_trial", "COMMAND_UNKNOWN", false, false, true, "@", false, false},
        CommandCase{"time_trial", "", false, false, false, "", false, true},
        CommandCase{"time_trial", std::string(100000, 'C'), false, false, true, "@", false, false},
        // "COMMAND_CONTINUE" outside the guide is an unknown word.
        CommandCase{"time_trial", "COMMAND_CONTINUE", false, false, true, "@", false, false}));

// `bvex` is true in both rounds and only `configured` changes, so the run follows the setup's
// switch only when the setup counts as configured. The spectator run below needs neither: its
// setup is left as the fixture made it.
TEST(QuickMenuCommands, StartRunsWithTheSetupsBvexOnlyWhenConfigured) {
    for (const bool configured : {false, true}) {
        Fixture f("time_trial");
        f.screen->edit_setup().bvex = true;
        f.screen->edit_setup().configured = configured;
        answer(f, "COMMAND_START");
        EXPECT_FALSE(f.screen->menus_run());
        EXPECT_EQ(f.screen->bvex_run(), configured);
    }
    Fixture f("time_trial");
    answer(f, "COMMAND_SPECTATOR");
    EXPECT_TRUE(f.screen->bvex_run()) << "the spectator run is a B-Vex run";
}

TEST(QuickMenuCommands, AKeptGhostLapOffersItsSaveAndTheLoggerAndSavesAsABestLap) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "a kept lap" : "no kept lap");
        Fixture f("time_trial");
        f.race().frames.resize(3);
        // An empty lap is enough, because the offer depends on a lap being kept and not on what it
        // holds. It must be set before enter_quick, which works out canSaveGhost and CanLogger.
        if (kept) f.race().ghosts.set_lap(std::make_shared<Race::GhostLap>());
        ASSERT_TRUE(f.screen->enter_quick(1, true, false));
        EXPECT_EQ(f.work->get("canSaveGhost"), kept ? 1 : 0);
        EXPECT_EQ(f.work->get("CanLogger"), kept ? 1 : 0);
        f.menus->project_done = true;
        f.menus->calls.clear();
        f.work->command = "COMMAND_SAVE_GHOST";
        f.frame(0);
        // The recorded frames are there in both rounds, so they alone do not let this word open
        // the save page. It takes a kept lap.
        EXPECT_EQ(f.called("start_project labomode"), kept);
        EXPECT_EQ(f.screen->menus_return(), kept);
        if (kept) {
            EXPECT_EQ(f.menus->game.menu_mode, "MODE_SAVE_BESTLAP_REPLAY");
            ASSERT_NE(f.menus->game.pending_replay, nullptr);
            EXPECT_TRUE(f.menus->game.pending_replay->save) << "a best-lap save is pending";
        }
    }
}

TEST(QuickMenuCommands, AnUnknownWordReopensWithTheKeptReplayValue) {
    Fixture f("time_trial");
    ASSERT_TRUE(f.screen->enter_quick(1, true, false));
    f.work->set("canReplay", 1);
    f.menus->project_done = true;
    f.work->command = "COMMAND_WHATEVER";
    f.frame(0);
    EXPECT_EQ(f.screen->can_replay(), 1);
    EXPECT_EQ(f.work->get("canReplay"), 1);
}

// Each row gives a command at a session index out of a count. At 3 of 3 the series is over, and
// both leaving words end it. At 1 of 3 COMMAND_EXIT suspends it, COMMAND_RETIRE_CHAMPIONSHIP ends
// it, and the other two leave it as it was.
TEST(QuickMenuCommands, AChampionshipEndsSuspendsOrKeepsItsSeries) {
    enum class Effect { none, end, suspend };
    struct Case {
        std::string command;
        std::int32_t index;
        std::int32_t count;
        Effect effect;
    };
    for (const Case& c : std::vector<Case>{{"COMMAND_EXIT", 3, 3, Effect::end},
                                           {"COMMAND_NOTHING", 3, 3, Effect::end},
                                           {"COMMAND_EXIT", 1, 3, Effect::suspend},
                                           {"COMMAND_RETIRE_CHAMPIONSHIP", 1, 3, Effect::end},
                                           {"COMMAND_NOTHING", 1, 3, Effect::none},
                                           {"COMMAND_RETURN_MENU", 1, 3, Effect::none}}) {
        Fixture f("championship");
        menu::GameState& game = f.menus->game;
        game.series.name = "cup";
        game.series.session = c.index;
        game.series.count = c.count;
        // A 5 is neither the 0 of an ended series nor the 1 of a suspended one, so a write in the
        // untouched cases would show.
        game.suspended = 5;
        answer(f, c.command);
        EXPECT_TRUE(f.screen->leaving()) << c.command;
        const std::string what = c.command + " " + std::to_string(c.index);
        switch (c.effect) {
        case Effect::none:
            EXPECT_EQ(game.series.name, "cup") << what;
            EXPECT_EQ(game.suspended, 5) << what << ": untouched";
            break;
        case Effect::end:
            EXPECT_EQ(game.series.name, "") << what;
            EXPECT_EQ(game.suspended, 0) << what;
            break;
        case Effect::suspend:
            // Suspending stores what is needed to come back: the series' name as the race code and
            // the index of the session reached, here "cup" and 1.
            EXPECT_EQ(game.suspended, 1) << what;
            EXPECT_EQ(game.suspended_racecode, "cup") << what;
            EXPECT_EQ(game.suspended_session, 1) << what;
            break;
        }
    }
}

// The finished project came from COMMAND_OPTION, so its end leads back to the quick menu and not
// out of the race. The return flag is used up on the way.
TEST(QuickMenuFrame, AFinishedProjectOpenedFromTheQuickMenuReturnsToIt) {
    Fixture f("time_trial");
    answer(f, "COMMAND_OPTION");
    ASSERT_TRUE(f.screen->menus_return());
    bool called = false;
    // The callback writes to the local `called`, so it must not be run after the test ends. It is
    // set after answer(), which leaves it to the returning frame to deal with.
    f.menus->game.pending_menu_call =
        std::make_shared<std::function<void(const std::string&, const std::string&)>>(
            [&called](const std::string&, const std::string&) { called = true; });
    f.menus->calls.clear();
    f.frame(0);
    EXPECT_FALSE(f.screen->menus_return());
    EXPECT_TRUE(f.called("start_project " + menu::quick_project("time_trial")));
    EXPECT_EQ(f.menus->game.pending_menu_call, nullptr) << "dropped, not called";
    EXPECT_FALSE(called);
}

TEST(QuickMenuGhost, ACardFileThatDoesNotUnscrambleIsLoggedAndItsPathCleared) {
    // An empty file, one of ten bytes and one of 4096 equal bytes: a file must be refused whatever
    // its length, and each gets a fresh fixture so that no state is carried over.
    for (const std::string& content : {std::string(), std::string(10, 'x'), std::string(4096, '\x5a')}) {
        Fixture f("time_trial");
        answer(f, "COMMAND_LOAD_GHOST");
        ASSERT_TRUE(f.screen->ghost_pending);
        const std::string path = (f.dir / "ghost.bin").string();
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before the frame below reads it.
        std::ofstream(path, std::ios::binary) << content;
        // Stands for the player's choice on the card page. The next finished project makes the
        // screen load this path, as ghost_pending is still set.
        f.menus->game.chosen_card_path = path;
        LogCapture log;
        f.frame(0);
        EXPECT_TRUE(log.contains("Drive: the best lap replay " + path + " does not load")) << content.size();
        // The path and the pending flag are cleared after a failure too, so the next finished
        // project does not try the same file again.
        EXPECT_TRUE(f.menus->game.chosen_card_path.empty());
        EXPECT_FALSE(f.screen->ghost_pending);
        EXPECT_TRUE(f.screen->menus_run()) << "back in the quick menu";
    }
}

TEST(QuickMenuGhost, ACardFileOfTheWritersSetUnscramblesAndReachesTheReplayReader) {
    Fixture f("time_trial");
    answer(f, "COMMAND_LOAD_GHOST");
    ASSERT_TRUE(f.screen->ghost_pending);
    const std::string path = (f.dir / "ghost.bin").string();
    // 200 equal bytes, scrambled as a replay file is. They pass the unscrambling but are no
    // recording, so the load fails one stage later than in the test above. The colon after "does
    // not load" in the log, with a reason behind it, marks that stage.
    const std::vector<std::uint8_t> file = save::scramble(std::vector<std::uint8_t>(200, 7), 0, 1, save::kReplayFile);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    f.menus->game.chosen_card_path = path;
    LogCapture log;
    f.frame(0);
    // Not a recording inside, so the replay reader's reason follows.
    EXPECT_TRUE(log.contains("Drive: the best lap replay " + path + " does not load: "));
    EXPECT_FALSE(f.screen->ghost_pending);
}

TEST(QuickMenuLogger, ATrackChosenWithAnEmptyPathLoadsNothingAndReopensTheLogger) {
    Fixture f("time_trial");
    f.screen->edit_setup();
    answer(f, "COMMAND_LOGGER");
    ASSERT_TRUE(f.screen->logger_open);
    // A request for track 1 makes the next frame open the card page in its best-lap mode for the
    // setup's course, and the screen notes the track in logger_slot until a file is chosen.
    f.menus->game.logger_track_request = 1;
    f.menus->calls.clear();
    f.frame(0);
    EXPECT_TRUE(f.called("start_project labomode"));
    EXPECT_EQ(f.menus->game.menu_mode, "MODE_LOAD_BESTLAP_REPLAY");
    EXPECT_EQ(f.menus->game.card_course, "c1");
    EXPECT_EQ(f.screen->logger_slot, 1);
    // An empty path means that the page was left without a choice. The slot goes back to -1,
    // meaning no track is waited for, and the logger opens again instead of the quick menu.
    f.menus->game.chosen_card_path.clear();
    f.work->set("CanLogger", 0);
    f.menus->calls.clear();
    f.frame(0);
    EXPECT_EQ(f.screen->logger_slot, -1);
    EXPECT_TRUE(f.screen->logger_open) << "the logger reopens";
    EXPECT_EQ(f.work->get("CanLogger"), 0) << "nothing loaded";
}

TEST(QuickMenuLogger, AClosingLoggerPutsCanLoggerBackAndAfterTrackADropsTheGhosts) {
    for (const bool track_a : {false, true}) {
        Fixture f("time_trial");
        f.work->set("CanLogger", 1);
        answer(f, "COMMAND_LOGGER");
        // Changed while the logger is open, so the 1 expected after closing must come from the
        // value kept when it was opened.
        f.work->set("CanLogger", 0);
        f.work->set("canSaveGhost", 1);
        f.work->set("canReplay", 1);
        // With this flag set, closing goes the other way: the ghosts are dropped, so CanLogger,
        // canSaveGhost and canReplay all end at 0 instead of 1, 1 and 1.
        f.screen->logger_track_a = track_a;
        // The request -1 closes the logger, where a track number such as 1 in the test above asks
        // for a file.
        f.menus->game.logger_track_request = -1;
        f.frame(0);
        EXPECT_FALSE(f.screen->logger_open);
        EXPECT_TRUE(f.screen->menus_run());
        EXPECT_EQ(f.work->get("CanLogger"), track_a ? 0 : 1);
        EXPECT_EQ(f.work->get("canSaveGhost"), track_a ? 0 : 1);
        EXPECT_EQ(f.work->get("canReplay"), track_a ? 0 : 1);
    }
}

TEST(QuickMenuValues, ARaceOfOneCarIsTheFirstPlaceOfOne) {
    Fixture f("time_trial", 1);
    ASSERT_TRUE(f.screen->enter_quick(0, true, false));
    EXPECT_EQ(f.work->get("numberOfEntries"), 1);
    // Grid places count from 0, so the first place is 0, and it is also the player's index in
    // `rows`.
    EXPECT_EQ(f.work->get("playerGridNumber"), 0);
    ASSERT_EQ(f.work->rows.size(), 1u);
    EXPECT_EQ(f.work->rows[0].name, "car_a");
    EXPECT_EQ(f.work->get("Laps"), 3);
    EXPECT_EQ(f.work->course, "c1");
    EXPECT_TRUE(f.called("start_project " + menu::quick_project("time_trial")));
    EXPECT_EQ(f.menus->game.during_quick_menu, 1);
}

TEST(QuickMenuValues, AGridPlaceBeyondTheCarsIsTheLastPlace) {
    Fixture f("time_trial");
    ASSERT_NE(f.race().world, nullptr);
    ASSERT_EQ(f.race().world->setup.entries.size(), 2u);
    // Place 40 does not exist with two cars. It is limited to the last index, 1, so car_a is in
    // row 1 and the car with slot 0 is in row 0. Without the limit the player's number would point
    // past the end of the rows.
    f.race().world->setup.entries[0].grid_slot = 40;
    f.race().world->setup.entries[1].grid_slot = 0;
    ASSERT_TRUE(f.screen->enter_quick(0, true, false));
    EXPECT_EQ(f.work->get("playerGridNumber"), 1);
    ASSERT_EQ(f.work->rows.size(), 2u);
    EXPECT_EQ(f.work->rows[1].name, "car_a");
    EXPECT_EQ(f.work->rows[0].name, f.race().world->setup.entries[1].car);
}

// Surface 3 replaces the requested tyre 5 by 12 on both axles. Surface 0 is the dry one. Surface 2
// is neither: it keeps tyre 5, yet IsDryCourse is 0.
TEST(QuickMenuValues, ASnowCourseFitsSnowTyresAndIsNoDryCourse) {
    for (const int surface : {0, 2, 3}) {
        Fixture f("time_trial");
        f.screen->edit_setup().course_surface = surface;
        f.menus->game.race_request.tire_idx = 5;
        ASSERT_TRUE(f.screen->enter_quick(0, true, false));
        EXPECT_EQ(f.work->get("QuickTuneFrontTireType"), surface == 3 ? 12 : 5) << surface;
        EXPECT_EQ(f.work->get("QuickTuneRearTireType"), surface == 3 ? 12 : 5) << surface;
        EXPECT_EQ(f.work->get("IsDryCourse"), surface == 0 ? 1 : 0) << surface;
        EXPECT_EQ(f.work->get("IsQuickTuned"), 0);
    }
}

TEST(QuickMenuValues, ReopeningATimeTrialsQuickMenuKeepsTheTunedValues) {
    Fixture f("time_trial");
    ASSERT_TRUE(f.screen->enter_quick(0, true, false));
    // A tune that was made but not yet applied exists only in this record. If the second
    // enter_quick filled these keys again, the player's choice would be lost on reopening.
    f.work->set("QuickTunePowerLevel", 7);
    f.work->set("IsQuickTuned", 1);
    ASSERT_TRUE(f.screen->enter_quick(0, true, false));
    EXPECT_EQ(f.work->get("QuickTunePowerLevel"), 7);
    EXPECT_EQ(f.work->get("IsQuickTuned"), 1);
}

TEST(QuickMenuValues, ChampionshipSessionsAndTheirStandings) {
    struct Case {
        std::int32_t session, count, final_session;
        const char* event;
    };
    // The event is the race code with its last number replaced by the session plus one: "cs0107"
    // at session 1 gives "cs0102". A session is final when it is the last of the count, as 2 is of
    // 3. With a count of 0 there is no final session.
    for (const Case& c : std::vector<Case>{{0, 0, 0, "cs0101"}, {1, 3, 0, "cs0102"}, {2, 3, 1, "cs0103"}}) {
        Fixture f("championship");
        f.menus->game.race_request.race_code = "cs0107";
        f.menus->game.series.session = c.session;
        f.menus->game.series.count = c.count;
        // One result for two cars: its 25 belongs to car 0, and the other car must read as 0
        // instead of reading past the end of the results.
        f.menus->game.series.results = {{1, 25, 0}};
        ASSERT_TRUE(f.screen->enter_quick(0, true, false));
        EXPECT_EQ(f.work->get("SessionNumber"), c.session);
        EXPECT_EQ(f.work->get("IsFinalSession"), c.final_session) << c.session << "/" << c.count;
        EXPECT_EQ(f.work->event, c.event) << "the current series race";
        ASSERT_EQ(f.work->rows.size(), 2u);
        const std::size_t player = static_cast<std::size_t>(f.work->get("playerGridNumber"));
        // Checked before it is used as an index. A negative place would turn into a huge value in
        // the cast above and be caught here as well.
        ASSERT_LT(player, 2u);
        EXPECT_EQ(f.work->rows[player].standing, 25) << "car 0's standing at its grid place";
        EXPECT_EQ(f.work->rows[1 - player].standing, 0) << "fewer standings than cars";
        EXPECT_FALSE(f.has("QuickTunePowerLevel")) << "no Quick Tune in a championship";
    }
}

TEST(QuickMenuValues, ASingleRaceWritesNoCourseLengthAndATimeTrialDoes) {
    Fixture single("single_race");
    ASSERT_TRUE(single.screen->enter_quick(0, true, false));
    EXPECT_FALSE(single.has("CourseLength"));
    EXPECT_FALSE(single.has("prize"));
    Fixture trial("time_trial");
    ASSERT_TRUE(trial.screen->enter_quick(0, true, false));
    EXPECT_TRUE(trial.has("CourseLength"));
    // The race writes the lap length as a whole number, cut towards zero, so the test makes the
    // same cast instead of comparing with the fractional length.
    EXPECT_EQ(trial.work->get("CourseLength"), static_cast<std::int32_t>(trial.race().world->lap_length()));
}

TEST(QuickMenuValues, WithoutFillOnlyTheReplayAndGuideValuesAreWritten) {
    Fixture f("time_trial");
    ASSERT_TRUE(f.screen->enter_quick(1, false, true));
    // The replay value and the guide flag are both 1, which differs from a new record, so both are
    // counted. A third changed key would mean that the race's values were filled in although
    // `fill` is false.
    EXPECT_EQ(f.written(), 2u);
    EXPECT_EQ(f.work->get("canReplay"), 1);
    EXPECT_EQ(f.work->get("dispGuidePage"), 1);
    EXPECT_TRUE(f.screen->guide_shown());
}

TEST(QuickMenuValues, AProjectStartThatThrowsIsNotedAndFinishesTheMenus) {
    Fixture f("time_trial");
    // Makes the recording menus throw when a project is started. enter_quick catches it, notes the
    // text, finishes the menus and reports the failure by returning false.
    f.menus->start_error = "no such project";
    EXPECT_FALSE(f.screen->enter_quick(0, true, false));
    EXPECT_TRUE(f.called("note stopped: no such project"));
    EXPECT_TRUE(f.called("finish"));
}

TEST(QuickTune, ChampionshipAndLicenceSessionsLeaveTheTuneWaiting) {
    for (const std::string sequence : {"championship", "license"}) {
        Fixture f(sequence);
        f.work->set("IsQuickTuned", 1);
        f.screen->apply_quick_tune();
        // The flag is left at 1 because the call does nothing at all in these sequences: the tune
        // is not used up and no restart is asked for.
        EXPECT_EQ(f.work->get("IsQuickTuned"), 1) << sequence;
        EXPECT_FALSE(f.race().restart_pending);
    }
}

TEST(QuickTune, ATuneIsAppliedOnceAndLogged) {
    Fixture f("time_trial");
    // The tune changes the equipment held in the screen's setup, so the setup is first given the
    // one that car 0 races with.
    f.screen->edit_setup().equipment = f.race().world->setup.entries.front().equipment;
    f.work->set("IsQuickTuned", 1);
    // The level is a difference from 100: 10 gives the 110% in the log and the stored 110. No
    // weight was set, so that stays at 100%.
    f.work->set("QuickTunePowerLevel", 10);
    // The tyre kinds as the race start sets them from the request's tyre.
    f.work->set("QuickTuneFrontTireType", 0);
    f.work->set("QuickTuneRearTireType", 0);
    LogCapture log;
    f.screen->apply_quick_tune();
    EXPECT_EQ(f.work->get("IsQuickTuned"), 0);
    ASSERT_TRUE(log.contains("Drive: the Quick Tune: power 110%, weight 100%, tire kinds ")) << testing::PrintToString(log.texts());
    EXPECT_TRUE(f.race().restart_pending);
    ASSERT_TRUE(f.screen->setup().equipment.has_value());
    // The equipment is held in three places: the screen's setup, the race's setup and car 0's
    // entry in the world. All three must get the tune, or a restart and the running race would
    // disagree about the car.
    EXPECT_EQ(f.screen->setup().equipment->u8(sim::place::power_level), 110);
    EXPECT_EQ(f.race().setup.equipment->u8(sim::place::power_level), 110);
    EXPECT_EQ(f.race().world->setup.entries.front().equipment.u8(sim::place::power_level), 110);
    EXPECT_EQ(f.screen->setup().equipment->u8(sim::place::front_tire_kind), 0);
    EXPECT_EQ(f.screen->setup().equipment->u8(sim::place::rear_tire_kind), 0);
    // The first call left this set. It is cleared so that a restart asked for by the second call
    // could be seen.
    f.race().restart_pending = false;
    LogCapture again;
    f.screen->apply_quick_tune();
    EXPECT_FALSE(again.contains("Drive: the Quick Tune")) << "the second start finds no tune";
    EXPECT_FALSE(f.race().restart_pending);
}

TEST(StartRun, TheChampionshipsLastRacePlaysItsOwnSong) {
    struct Case {
        std::int32_t index, count, music;
    };
    // Session 2 of 3 is the last race and takes song 1, while session 1 of 3 and a series without
    // a count take 0. The starting 7 is neither, so it shows that a championship overwrites the
    // choice each time.
    for (const Case& c : std::vector<Case>{{2, 3, 1}, {1, 3, 0}, {0, 0, 0}}) {
        Fixture f("championship");
        f.race().music_choice = 7;
        f.menus->game.series.session = c.index;
        f.menus->game.series.count = c.count;
        f.screen->start_run(false, false);
        EXPECT_EQ(f.race().music_choice, c.music) << c.index << "/" << c.count;
    }
    Fixture other("time_trial");
    other.race().music_choice = 7;
    other.screen->start_run(false, false);
    EXPECT_EQ(other.race().music_choice, 7) << "other sequences keep it";
}

TEST(StartRun, AutomaticGhostAndTheRunsSwitches) {
    for (const bool ghost : {false, true}) {
        Fixture f("time_trial");
        f.menus->game.options["automatic_ghost"] = std::int32_t{ghost ? 1 : 0};
        ASSERT_TRUE(f.screen->enter_quick(0, true, false));
        // Time left over from before the run. start_run must drop it, so that the new run begins
        // with no part of a step already gathered.
        f.screen->set_step_time(0.01);
        // The first argument makes this a B-Vex run, which bvex_run() then reports. Starting also
        // closes the quick menu entered above.
        f.screen->start_run(true, false);
        EXPECT_EQ(f.race().ghosts.wanted(), ghost);
        EXPECT_FALSE(f.screen->menus_run());
        EXPECT_TRUE(f.screen->bvex_run());
        EXPECT_EQ(f.screen->step_time(), 0.0);
    }
}

TEST(StartRun, AChangedGarageConditionReplacesTheRacesAndRestarts) {
    struct Case {
        bool race_has_one;
        bool changed;
        bool replaced;
    };
    // The garage's condition is taken only when the race already has one and the two differ. In
    // the last row the race has none, and it stays without one even though the garage entry holds
    // a block.
    for (const Case& c : std::vector<Case>{{true, true, true}, {true, false, false}, {false, true, false}}) {
        Fixture f("time_trial");
        std::array<std::uint8_t, 32> old{};
        old[3] = 9;
        if (c.race_has_one) f.race().setup.condition = old;
        menu::GameState& game = f.menus->game;
        menu::GarageEntry entry;
        entry.used = 1;
        entry.has_record = 1;
        entry.record.condition_block = old;
        // One byte is enough to count as a change. Byte 20 of the block arrives as second[1] in
        // the car entry's condition, which is where the 0x40 is looked for below.
        if (c.changed) entry.record.condition_block[20] = 0x40;
        game.garage.push_back(entry);
        // The slot is an index into the garage. It is taken from the size after the push, so it
        // points at the new entry even if the garage already held others.
        game.race_request.garage_slot = static_cast<std::int32_t>(game.garage.size() - 1);
        f.race().restart_pending = false;
        f.screen->start_run(false, false);
        const std::string what = std::to_string(c.race_has_one) + std::to_string(c.changed);
        if (c.replaced) {
            EXPECT_EQ(f.race().setup.condition, entry.record.condition_block) << what;
            // The world's entry for car 0 has to change along with the race's setup, because the
            // two are separate copies of the condition.
            EXPECT_EQ(f.race().world->setup.entries.front().condition.second[1], 0x40) << what;
            EXPECT_EQ(f.race().world->setup.entries.front().condition.flag, 1) << what;
        } else if (c.race_has_one) {
            EXPECT_EQ(f.race().setup.condition, old) << what;
        } else {
            EXPECT_FALSE(f.race().setup.condition.has_value()) << what;
        }
    }
}

TEST(QuickMenuGuide, AFinishedPageRunEndsTheGuide) {
    Fixture f("license");
    ASSERT_TRUE(f.screen->enter_quick(0, false, true));
    // What the recording menus reply to end_guide: true means that a scene view took the call. It
    // is set from the start, so in this test the page run alone decides when the guide ends.
    f.menus->guide_answer = true;
    f.race().license.set_page_state(1);
    f.race().license.set_page_done(false);
    f.frame(0);
    EXPECT_FALSE(f.screen->guide_ended()) << "the page run goes on";
    f.race().license.set_page_done(true);
    f.frame(0);
    EXPECT_TRUE(f.screen->guide_ended());
}

// While the guide is shown, each frame hides its buttons, and Start calls end_guide. The guide
// ends only when that call is answered with true. After an answer of false it stays open, and a
// later Start tries again. Once it has ended, neither call is made any more.
TEST(QuickMenuGuide, StartEndsTheGuideWhenAViewTookIt) {
    Fixture f("license");
    ASSERT_TRUE(f.screen->enter_quick(0, false, true));
    f.menus->calls.clear();
    f.frame(0);
    EXPECT_TRUE(f.called("hide_guide_buttons"));
    EXPECT_FALSE(f.called("end_guide")) << "no Start, no finished page run";
    f.frame(0, pad::kStart);
    EXPECT_TRUE(f.called("end_guide"));
    EXPECT_FALSE(f.screen->guide_ended()) << "no scene view took it";
    f.menus->guide_answer = true;
    f.frame(0, pad::kStart);
    EXPECT_TRUE(f.screen->guide_ended());
    f.menus->calls.clear();
    f.frame(0, pad::kStart);
    EXPECT_FALSE(f.called("hide_guide_buttons"));
    EXPECT_FALSE(f.called("end_guide"));
}

// The Forelap HUD's branches: a screen with a Forelap HUD (not ready: it loads from nothing).
void give_forelap_hud(Fixture& f) {
    // Built from empty sources, as these tests need a HUD to be present but never to draw. Its
    // presence alone is what switches the command words to their Forelap meaning.
    f.screen->take_forelap_hud(std::make_unique<ForelapHud>(ForelapHud::Sources{}, std::span<const std::uint8_t>{}));
    ASSERT_NE(f.screen->forelap_hud(), nullptr);
}

// "COMMAND_CONTINUE" in the guide and a licence's "COMMAND_DEMONSTRATION" reopen the quick menu
// with the replay value it was last opened with, so the replay and ghost saves stay offered.
TEST(QuickMenuCommands, TheGuidesContinueAndALicenceDemonstrationReopenWithTheKeptReplayValue) {
    {
        Fixture f("time_trial");
        ASSERT_TRUE(f.screen->enter_quick(2, true, true));
        // Set to 0 behind the screen's back, so the 2 expected after reopening must come from the
        // value the screen kept from enter_quick and not from the record.
        f.work->set("canReplay", 0);
        f.menus->project_done = true;
        f.menus->calls.clear();
        f.work->command = "COMMAND_CONTINUE";
        f.frame(0);
        EXPECT_TRUE(f.called("start_project " + menu::quick_project("time_trial")));
        EXPECT_EQ(f.work->get("canReplay"), 2);
    }
    {
        Fixture f("license");
        give_forelap_hud(f);
        ASSERT_TRUE(f.screen->enter_quick(1, true, true));
        EXPECT_EQ(f.work->get("canSaveGhost"), 1);
        f.work->set("canReplay", 0);
        // Both offers are cleared, so finding 1 in each afterwards shows that reopening works them
        // out again from the kept replay value.
        f.work->set("canSaveGhost", 0);
        f.menus->project_done = true;
        f.menus->calls.clear();
        f.work->command = "COMMAND_DEMONSTRATION";
        f.frame(0);
        EXPECT_TRUE(f.screen->menus_run());
        EXPECT_FALSE(f.screen->demonstration());
        EXPECT_EQ(f.work->get("canReplay"), 1);
        EXPECT_EQ(f.work->get("canSaveGhost"), 1) << "the licence's ghost save is still offered";
    }
}

// With the HUD, a time trial closes the menus and plays the demonstration. Either licence or time
// trial gets the same word, but the licence opens its quick menu again with the guide page shown.
TEST(QuickMenuForelap, ALicenceDemonstrationReopensTheQuickMenuOnTheGuidePage) {
    for (const std::string sequence : {"license", "time_trial"}) {
        SCOPED_TRACE(sequence);
        Fixture f(sequence);
        give_forelap_hud(f);
        answer(f, "COMMAND_DEMONSTRATION");
        const bool license = sequence == "license";
        EXPECT_EQ(f.screen->menus_run(), license);
        EXPECT_EQ(f.screen->demonstration(), !license);
        if (license) {
            EXPECT_TRUE(f.called("start_project " + menu::quick_project(sequence)));
            EXPECT_EQ(f.work->get("dispGuidePage"), 1);
        }
    }
}

TEST(QuickMenuForelap, GhostSavesAreReplaySavesAndTheMemoryCardLoadsThem) {
    for (const bool forelap_menus : {false, true}) {
        SCOPED_TRACE(forelap_menus ? "Forelap menus" : "full menus");
        Fixture f("time_trial");
        give_forelap_hud(f);
        // Decides who handles the save. The Forelap menus' waiting callback is called at once and
        // dropped, and the quick menu opens again. The full menus leave the callback uncalled and
        // go to the "labomode" page to save a full replay.
        f.menus->forelap = forelap_menus;
        // The save needs recorded frames. Without them, as in the last part of this test, no
        // replay is made pending and the word is treated as unknown.
        f.race().frames.resize(3);
        bool called = false;
        f.menus->game.pending_menu_call = std::make_shared<std::function<void(const std::string&, const std::string&)>>(
            [&called](const std::string&, const std::string&) { called = true; });
        answer(f, "COMMAND_SAVE_GHOST");
        ASSERT_NE(f.menus->game.pending_replay, nullptr) << "the run's replay is pending";
        EXPECT_FALSE(f.menus->game.pending_replay->best_lap) << "a replay, not a best lap";
        if (forelap_menus) {
            EXPECT_TRUE(called) << "the Forelap menus' save page is answered at once";
            EXPECT_EQ(f.menus->game.pending_menu_call, nullptr);
            EXPECT_TRUE(f.called("start_project " + menu::quick_project("time_trial")));
            EXPECT_FALSE(f.screen->menus_return());
        } else {
            EXPECT_FALSE(called);
            EXPECT_TRUE(f.called("start_project labomode"));
            EXPECT_EQ(f.menus->game.menu_mode, "MODE_SAVE_FULL_REPLAY");
            EXPECT_TRUE(f.screen->menus_return());
        }
    }
    // Without recorded frames the word is unknown: the quick menu reopens.
    Fixture f("time_trial");
    give_forelap_hud(f);
    answer(f, "COMMAND_SAVE_GHOST");
    EXPECT_EQ(f.menus->game.pending_replay, nullptr);
    EXPECT_TRUE(f.called("start_project " + menu::quick_project("time_trial")));
    EXPECT_FALSE(f.screen->menus_return());
}

TEST(QuickMenuForelap, ALoadedGhostComesFromTheMemoryCardAndTheLoggerIsNotOffered) {
    Fixture f("time_trial");
    give_forelap_hud(f);
    // Without the HUD the same word opens "labomode" and sets ghost_pending, and the screen loads
    // the chosen file itself. Here the page does the loading, so the flag must stay clear.
    answer(f, "COMMAND_LOAD_GHOST");
    EXPECT_TRUE(f.called("start_project memcard"));
    EXPECT_FALSE(f.called("start_project labomode"));
    EXPECT_FALSE(f.screen->ghost_pending) << "the memory card's page loads it";
    EXPECT_EQ(f.menus->game.menu_mode, "MODE_LOAD_BESTLAP_REPLAY");

    Fixture g("time_trial");
    give_forelap_hud(g);
    answer(g, "COMMAND_LOGGER");
    EXPECT_FALSE(g.screen->logger_open);
    EXPECT_TRUE(g.called("start_project " + menu::quick_project("time_trial"))) << "an unknown word reopens";
}

TEST(QuickMenuForelap, OnlyALicenceTestOffersItsGhostSaveAndNeverTheLogger) {
    struct Row {
        std::string sequence;
        std::int32_t can_replay;
        std::int32_t can_save_ghost; // -1: not written
    };
    // In a licence the offer follows the replay value as a yes or no: 0 stays 0, while 1 and 2
    // both give 1. In a time trial the key is not written, which -1 stands for.
    for (const Row& row : {Row{"license", 1, 1}, Row{"license", 0, 0}, Row{"license_race", 2, 1}, Row{"time_trial", 1, -1}}) {
        SCOPED_TRACE(row.sequence + " " + std::to_string(row.can_replay));
        Fixture f(row.sequence);
        give_forelap_hud(f);
        f.race().frames.resize(3);
        // A kept lap is what makes the quick menu offer the logger when there is no HUD, so its
        // absence below is due to the HUD and not to a missing lap.
        f.race().ghosts.set_lap(std::make_shared<Race::GhostLap>());
        ASSERT_TRUE(f.screen->enter_quick(row.can_replay, true, false));
        if (row.can_save_ghost < 0) EXPECT_FALSE(f.has("canSaveGhost"));
        else EXPECT_EQ(f.work->get("canSaveGhost"), row.can_save_ghost);
        EXPECT_FALSE(f.has("CanLogger")) << "a kept lap offers no logger with the Forelap HUD";
    }
}

// The gear part of the tables' first gear row.
sim::Equipment broken_gear_equipment(Fixture& f) {
    // A copy, so the race's own entry keeps its gear and only the setup that is given this
    // equipment meets the unreadable table.
    sim::Equipment e = f.race().world->setup.entries.front().equipment;
    // The part number 11 goes into the upper 32 bits with the lower half zero. It is widened to 64
    // bits first, because shifting a 32-bit int by 32 is undefined.
    e.set_part(sim::place::gear, std::int64_t{11} << 32);
    return e;
}

TEST(QuickMenuValues, AGearLookupThatThrowsIsLoggedAndLeavesTheGearValuesZero) {
    static BrokenGearDisc broken;
    Fixture f("time_trial", 2, &broken.iso);
    f.screen->edit_setup().equipment = broken_gear_equipment(f);
    const char* const keys[] = {"QuickTuneGearMaxSpeed", "QuickTuneGearMaxSpeedMin", "QuickTuneGearMaxSpeedMax"};
    // 77 is none of the expected results, so the zeros found later must have been written when the
    // lookup failed, and no old gear speed is left for the menu to show.
    for (const char* key : keys) f.work->set(key, 77);
    LogCapture log;
    ASSERT_TRUE(f.screen->enter_quick(0, true, false));
    EXPECT_TRUE(log.contains("Drive: the Quick Tune's gears: ")) << testing::PrintToString(log.texts());
    for (const char* key : keys) EXPECT_EQ(f.work->get(key), 0) << key << " written";
    EXPECT_TRUE(f.called("start_project " + menu::quick_project("time_trial"))) << "the quick menu still opens";
}

// The flag is cleared before the tune is tried. If it were cleared only after a success, each
// later start would meet the same failing tune again. The failure is logged, no restart is asked
// for, and the setup's equipment stays the same byte for byte.
TEST(QuickTune, ATuneThatThrowsIsLoggedAfterItsFlagWasCleared) {
    static BrokenGearDisc broken;
    Fixture f("time_trial", 2, &broken.iso);
    const sim::Equipment before = broken_gear_equipment(f);
    f.screen->edit_setup().equipment = before;
    f.work->set("IsQuickTuned", 1);
    f.work->set("QuickTunePowerLevel", 10);
    f.work->set("QuickTuneGearMaxSpeed", 5);
    LogCapture log;
    f.screen->apply_quick_tune();
    EXPECT_EQ(f.work->get("IsQuickTuned"), 0) << "cleared before the tune ran";
    EXPECT_TRUE(log.contains("Drive: the Quick Tune: ")) << testing::PrintToString(log.texts());
    // Both messages begin with "Drive: the Quick Tune: ", and a tune that was made goes on with
    // "power ". Checking for the longer text tells the error's line from a report of success.
    EXPECT_FALSE(log.contains("Drive: the Quick Tune: power ")) << "no tune is reported as made";
    EXPECT_FALSE(f.race().restart_pending);
    ASSERT_TRUE(f.screen->setup().equipment.has_value());
    EXPECT_EQ(f.screen->setup().equipment->bytes, before.bytes) << "the setup keeps its car";
    // The next start finds no tune waiting.
    LogCapture again;
    f.screen->apply_quick_tune();
    EXPECT_FALSE(again.contains("Drive: the Quick Tune"));
}

} // namespace
} // namespace kelv
