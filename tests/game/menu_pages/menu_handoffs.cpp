// The menus' saves and transfer requests handed to their screens, the chooser's answer, the
// game screen's presence with the lobby, and the races started at once.

#include "engine/base/error.h"
#include "engine/input/input_manager.h"
#include "game/app/app.h"
#include "game/menu/live_widget.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu/transfer.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_pages/menu_handoffs.h"
#include "game/menu_pages/menu_pages.h"
#include "game/menu_pages/menu_switches.h"
#include "game/formats/menu_text.h"
#include "engine/net/session.h"
#include "game/net/lobby.h"
#include "game/race/photo/photo_shoot.h"
#include "game/race/screen/race_start_screen.h"
#include "game/app/row_pointer.h"
#include "game/screens/saves_screens.h"
#include "game/session/game_state.h"
#include "game/menu_widgets/text_measure.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/child_process.h"
#include "tests/support/game_disc.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/running_app.h"
#include "tests/support/session_access.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>

namespace kelv::test {
namespace {

using Access = torv::net::SessionTestAccess;

// The name is what the tests and the menu state later call the page by, such as "TopRoot".
// Children are attached in the order given.
LayoutWidget page_named(const std::string& name, const std::vector<LayoutWidget>& children = {}) {
    LayoutWidget page("RootWindow");
    page.set("name", name);
    for (const auto& c : children) page.child(c);
    return page;
}

// A booted Runtime with its game natives, and a transfer probe waiting on a choice.
struct Menus {
    // Declared first and so destroyed last, after the runtime that was made from it.
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> runtime;
    std::shared_ptr<menu::GameNatives> natives;

    // The main script sets StartProject to "start", so that boot has a project to open; the
    // "cursor" project is supplied beside it. Both must be in the kit before the runtime boots.
    Menus() {
        kit.add_main("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n");
        kit.add_project("cursor", layout_root("CursorRoot", {page_named("Cursor")}));
        kit.add_project("start", layout_root("StartRoot", {page_named("StartPage")}));
        runtime = kit.runtime();
        runtime->boot();
        natives = menu::natives_of(*runtime);
    }

    // Puts the natives in the state of a probe that has found saves and waits for the player. A
    // new TransferState drops any earlier answer; pending is what the hand-over takes, awaiting is
    // what the answer clears, and asking names the probe the answer belongs to.
    void ask(std::vector<save::EarlierGame> games) {
        natives->transfer = std::make_shared<menu::TransferState>();
        menu::TransferChoice choice;
        choice.probe = menu::Probe::licenses;
        choice.games = std::move(games);
        natives->transfer->pending = std::move(choice);
        natives->transfer->awaiting = true;
        natives->transfer->asking = menu::Probe::licenses;
    }
};

// The name and source are what the note after a pick shows, as in "second (Torvane)".
save::EarlierGame game_named(const std::string& name) {
    save::EarlierGame game;
    game.name = name;
    game.source = "Torvane";
    game.credits = 12345;
    return game;
}

// A key script of the run: a chord lasts 8 frames, held for the first 2.
std::vector<std::string> keys(const std::string& script) { return {"--keys", "wait4," + script}; }

// Follows one choice all the way: the pending request becomes a screen, the keys move down one row
// and pick it, and the answer lands in the transfer state and the notes.
TEST(MenuHandoffs, ATransferChoiceGoesToTheChooserAndThePickedSaveBackToTheMenus) {
    RunningApp run(keys("down,cross"));
    ASSERT_TRUE(run.up);
    run.frames(1);
    Menus menus;
    ASSERT_NE(menus.natives, nullptr);
    menus.ask({game_named("first"), game_named("second")});
    // Stands for the life of the viewer. The callbacks act only while this pointer is held, so a
    // test must keep it until the answer has come.
    auto alive = std::make_shared<int>(0);
    const std::size_t before = run.app.screen_count();
    menu::Runtime* rt = menus.runtime.get();
    ASSERT_TRUE(hand_transfer_choice(run.app, *rt, alive, [rt] { return rt; }));
    EXPECT_FALSE(menus.natives->transfer->pending); // taken once
    // The first call moved the request out, so a second in the same state has nothing to hand over
    // and must not push another chooser.
    EXPECT_FALSE(hand_transfer_choice(run.app, *rt, alive, [rt] { return rt; }));
    // The pushed screen is counted only after a frame has run.
    run.frames(1);
    ASSERT_EQ(run.app.screen_count(), before + 1);
    run.frames(30);
    EXPECT_EQ(run.app.screen_count(), before);
    const menu::TransferState& state = *menus.natives->transfer;
    EXPECT_FALSE(state.awaiting);
    EXPECT_FALSE(state.declined);
    // Slot 1 is the one filled for the licenses probe that ask() set. It is asserted before its
    // name is read.
    ASSERT_TRUE(state.chosen[1]);
    EXPECT_EQ(state.chosen[1]->name, "second");
    ASSERT_FALSE(rt->notes().empty());
    EXPECT_EQ(rt->notes().back(), "transfer: second (Torvane)");
}

// Declining must also clear awaiting, or the menus would go on waiting for an answer. The slot
// stays empty, so a refusal can be told from a pick.
TEST(MenuHandoffs, BackingOutOfTheChooserDeclines) {
    RunningApp run(keys("triangle"));
    ASSERT_TRUE(run.up);
    run.frames(1);
    Menus menus;
    menus.ask({game_named("first")});
    auto alive = std::make_shared<int>(0);
    menu::Runtime* rt = menus.runtime.get();
    ASSERT_TRUE(hand_transfer_choice(run.app, *rt, alive, [rt] { return rt; }));
    run.frames(20);
    EXPECT_TRUE(menus.natives->transfer->declined);
    EXPECT_FALSE(menus.natives->transfer->awaiting);
    EXPECT_FALSE(menus.natives->transfer->chosen[1]);
    ASSERT_FALSE(rt->notes().empty());
    EXPECT_EQ(rt->notes().back(), "transfer: nothing chosen");
}

TEST(MenuHandoffs, TheChoosersAnswerDoesNothingOnceTheViewerIsGone) {
    RunningApp run(keys("cross"));
    ASSERT_TRUE(run.up);
    run.frames(1);
    Menus menus;
    menus.ask({game_named("first")});
    auto alive = std::make_shared<int>(0);
    bool asked = false;
    menu::Runtime* rt = menus.runtime.get();
    // This getter records that it was called. Once the viewer is gone it must not be called at
    // all, because in the game it would reach for a runtime that no longer exists.
    ASSERT_TRUE(hand_transfer_choice(run.app, *rt, alive, [&]() -> menu::Runtime* {
        asked = true;
        return rt;
    }));
    run.frames(1);
    // Dropped while the chooser is up and before the scripted cross arrives, so the pick is made
    // after the viewer's end.
    alive.reset();
    run.frames(20);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(menus.natives->transfer->awaiting); // the menus were not told
}

TEST(MenuHandoffs, AChooserLeftWithoutAnAnswerAnswersNoneOnce) {
    int calls = 0;
    // Starts with a value, so that the empty answer shows as a change. The chooser is never
    // pushed; leaving the inner block destroys it, and that alone must call back once with
    // nothing. Otherwise the menus would wait for ever when the screen goes away by other means.
    std::optional<save::EarlierGame> got = game_named("x");
    {
        menu::TransferChoice choice;
        choice.games = {game_named("first")};
        ScreenPtr chooser = make_earlier_saves_screen(std::move(choice), [&](std::optional<save::EarlierGame> g) {
            ++calls;
            got = std::move(g);
        });
    }
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(got);
}

// The card request is a flag that the hand-over reads and clears. Without it the call returns
// false and pushes nothing, so asking on every frame gives one screen per request.
TEST(MenuHandoffs, TheSavesRequestPushesTheSavesScreenOnce) {
    RunningApp run(keys("triangle"));
    ASSERT_TRUE(run.up);
    run.frames(1);
    Menus menus;
    menu::Runtime* rt = menus.runtime.get();
    auto alive = std::make_shared<int>(0);
    std::vector<std::string> restarts;
    const MenuRestart restart = [&](const std::string& card, const std::string& start) {
        restarts.push_back(card + "|" + start);
    };
    const std::size_t before = run.app.screen_count();
    EXPECT_FALSE(hand_saves_screen(run.app, *rt, alive, [rt] { return rt; }, restart));
    rt->request_card();
    ASSERT_TRUE(hand_saves_screen(run.app, *rt, alive, [rt] { return rt; }, restart));
    EXPECT_FALSE(rt->card_request()); // read and cleared
    run.frames(1);
    EXPECT_EQ(run.app.screen_count(), before + 1);
    run.frames(20);
    EXPECT_EQ(run.app.screen_count(), before);
}

// The count is taken with the saves screen already up, so an equal count after the key means it
// was not closed. The empty restart list shows that a save, unlike loading a card, leaves the
// viewer running.
TEST(MenuHandoffs, SavingNowFromTheSavesScreenKeepsIt) {
    RunningApp run(keys("cross"));
    ASSERT_TRUE(run.up);
    run.frames(1);
    Menus menus;
    menu::Runtime* rt = menus.runtime.get();
    auto alive = std::make_shared<int>(0);
    std::vector<std::string> restarts;
    rt->request_card();
    ASSERT_TRUE(hand_saves_screen(run.app, *rt, alive, [rt] { return rt; },
                                  [&](const std::string& card, const std::string& start) {
                                      restarts.push_back(card + "|" + start);
                                  }));
    run.frames(1);
    // Cross saves now: the least storage refuses, and the screen stays.
    const std::size_t with_screen = run.app.screen_count();
    run.frames(20);
    EXPECT_EQ(run.app.screen_count(), with_screen);
    EXPECT_TRUE(restarts.empty());
}

// Takes one text through each state in turn: menu project, no project, hosting, joined, and a
// session open without a lobby. The lobby wins over the menus' own text, even with no project
// named.
TEST(MenuHandoffs, TheLobbyOverridesTheMenusPresence) {
    net::Lobby& lobby = net::lobby();
    net::PresenceText text;
    text.details = "old";
    EXPECT_TRUE(menu_viewer_presence("arcade", "TopRoot", text));
    EXPECT_EQ(text.details, "Title menu");
    EXPECT_EQ(text.state, "");
    // A false return also empties the text, so the "Title menu" of the call before cannot linger.
    EXPECT_FALSE(menu_viewer_presence("", "TopRoot", text));
    EXPECT_TRUE(text.details.empty());
    torv::net::Session& session = lobby.session();
    // Keeps the session from announcing itself on the local network during the test.
    torv::net::Session::set_advertise_lan(false);
    std::string error;
    ASSERT_TRUE(session.host(0, "a", "", 0, &error)) << error;
    // Fills the player list directly, without real connections, so that the party size has
    // something to count.
    Access::players(session).resize(3);
    ASSERT_TRUE(menu_viewer_presence("arcade", "TopRoot", text));
    EXPECT_EQ(text.details, "Multi-LAN Race");
    EXPECT_EQ(text.state, "Hosting a lobby");
    EXPECT_EQ(text.party_size, 3);
    EXPECT_EQ(text.party_max, 6);
    // Hosting is switched off while the session stays open, and an id of 1 then marks a joined
    // player.
    session.set_hosting(false);
    Access::own_id(session) = 1;
    ASSERT_TRUE(menu_viewer_presence("", "", text));
    EXPECT_EQ(text.state, "In a lobby");
    Access::own_id(session) = -1; // open but neither hosting nor holding an id: no lobby
    EXPECT_FALSE(menu_viewer_presence("", "", text));
    // The lobby is shared by the tests of this process, so the session is closed to leave it empty
    // for the next one.
    session.close();
}

// The photo shoot is not in the first list because it has its own hand-over, hand_photo_shoot. An
// "autodemo" must first be turned into a replay, and the empty sequence asks for no race.
TEST(MenuHandoffs, TheRacesThatStartAtOnce) {
    for (const char* sequence : {"replay", "race_view", "split_battle", "photo_develop"})
        EXPECT_TRUE(races_at_once(sequence)) << sequence;
    for (const char* sequence : {"", "photo_shoot", "autodemo", "arcade_race"})
        EXPECT_FALSE(races_at_once(sequence)) << sequence;
}

// The folder comes from an environment variable and is used only if it exists. A missing path and
// an empty value both give the empty string, which callers can treat as no folder.
TEST(MenuHandoffs, TheSiblingDataFolderMustExist) {
    TempDir dir;
    setenv("KELV_TORV_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(torv_data_dir(), dir.path().string());
    setenv("KELV_TORV_DIR", (dir.path() / "missing").c_str(), 1);
    EXPECT_EQ(torv_data_dir(), "");
    setenv("KELV_TORV_DIR", "", 1);
    EXPECT_EQ(torv_data_dir(), "");
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // follow.
    unsetenv("KELV_TORV_DIR");
}

TEST(MenuHandoffs, TheSavesHooksRestartTheViewerWhileItLives) {
    Menus menus;
    menu::Runtime* rt = menus.runtime.get();
    auto alive = std::make_shared<int>(0);
    std::vector<std::string> restarts;
    // Both hooks pass their argument as the first of the two strings and leave the second empty,
    // which is why each record ends in "|".
    SavesHooks hooks = menu_saves_hooks(alive, [rt] { return rt; }, [&](const std::string& card, const std::string& start) {
        restarts.push_back(card + "|" + start);
    });
    hooks.load_card("BISLPM-66000");
    hooks.start_from("games/0002");
    EXPECT_EQ(restarts, (std::vector<std::string>{"BISLPM-66000|", "games/0002|"}));
    EXPECT_EQ(hooks.save_now(), "No game has been started yet: Pistaro mode starts one.");
    // With the viewer gone the two restart hooks do nothing, and save_now answers with a message
    // and does not touch the runtime.
    alive.reset();
    hooks.load_card("x");
    hooks.start_from("y");
    EXPECT_EQ(restarts.size(), 2u);
    EXPECT_EQ(hooks.save_now(), "The menus are no longer running.");
}

// Of the ten notes, the last six begin at "plain 2". The first two would match but lie before
// that, and the two later matches come back oldest first. "a script error" shows that the words
// need not open the note.
TEST(MenuHandoffs, OnlyTheLastSixNotesAreSearchedForFailures) {
    std::deque<std::string> notes;
    notes.push_back("stopped: too early");
    notes.push_back("script error in 2");
    for (int i = 0; i < 4; ++i) notes.push_back("plain " + std::to_string(i));
    notes.push_back("stopped: late");
    notes.push_back("plain");
    notes.push_back("a script error");
    notes.push_back("plain");
    EXPECT_EQ(failure_notes(notes), (std::vector<std::string>{"stopped: late", "a script error"}));
}

TEST(MenuHandoffs, APhotoShootThatCannotStartHandsTheMenusBackOnCross) {
    RunningApp run(keys("cross"));
    ASSERT_TRUE(run.up);
    run.frames(1);
    Menus menus;
    menu::Runtime* rt = menus.runtime.get();
    // A project must be running first, so that finished() can go from false to true when the
    // failed shoot hands back.
    rt->start_project("start", "");
    rt->state().next_sequence = "photo_shoot";
    menu::RaceRequest request;
    request.sequence = "photo_shoot";
    request.course_code = "photo1";
    const std::size_t before = run.app.screen_count();
    // Nothing here can supply the course "photo1", so the shoot ends on a screen that waits for a
    // key. The menus must not finish before that key, or the player would miss the message.
    hand_photo_shoot(run.app, *rt, request);
    run.frames(1);
    EXPECT_EQ(run.app.screen_count(), before + 1);
    EXPECT_FALSE(rt->finished());
    run.frames(20);
    EXPECT_EQ(run.app.screen_count(), before);
    EXPECT_TRUE(rt->finished());
    // The stale "photo_shoot" must be replaced; if it stayed, the menus could start the same shoot
    // again.
    EXPECT_EQ(rt->state().next_sequence, "menu");
    EXPECT_EQ(rt->photo_shoot(), nullptr);
}

struct StartCase {
    const char* name;
    std::int32_t cars, laps;
    std::int32_t want_cars, want_laps;
};

class MenuRaceStart : public ::testing::TestWithParam<StartCase> {};

// Fewer than 1 car becomes 1, and a lap count of 0 or less becomes 3. A count of 1 is kept, as the
// "negative" case shows with -3 cars and 1 lap giving 1 and 1.
TEST_P(MenuRaceStart, CarsAndLaps) {
    menu::RaceRequest request;
    request.course_code = "r_tsukuba";
    request.car_code = "car1";
    request.car_color = 4;
    request.max_entry = GetParam().cars;
    request.laps = GetParam().laps;
    const RaceStart start = race_start_of(request);
    EXPECT_EQ(start.course, "r_tsukuba"); // a race the menus start keeps its label
    EXPECT_EQ(start.car, "car1");
    EXPECT_EQ(start.paint, 4);
    EXPECT_EQ(start.cars, GetParam().want_cars);
    EXPECT_EQ(start.laps, GetParam().want_laps);
    // The conversion leaves the menus and the sequence unset; whoever starts the race attaches
    // them, as the refused race below does with race_menus_of.
    EXPECT_EQ(start.menus, nullptr);
    EXPECT_TRUE(start.sequence.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuRaceStart,
                         ::testing::Values(StartCase{"none", 0, 0, 1, 3}, StartCase{"one", 1, -2, 1, 3},
                                           StartCase{"six", 6, 5, 6, 5}, StartCase{"negative", -3, 1, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MenuHandoffs, ARaceWithoutCarsAndCoursesIsRefusedAndTheMenusAreLeftAlone) {
    Menus menus;
    menu::Runtime* rt = menus.runtime.get();
    rt->state().next_sequence = "race";
    RaceStart start;
    start.menus = race_menus_of(*rt);
    RunningApp run(keys("wait4"));
    ASSERT_TRUE(run.up);
    run.frames(1);
    try {
        // The screen is made before push is called, so the exception leaves the app's screens as
        // they were. The menus must not be finished or lose their sequence either, because no race
        // took them over.
        run.app.push(make_race_screen(run.app, start));
        ADD_FAILURE() << "a race screen was made";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "This disc's cars and courses are not read yet.");
    }
    EXPECT_EQ(rt->state().next_sequence, "race");
    EXPECT_FALSE(rt->finished());
}

TEST(MenuHandoffs, TheRaceReachesTheRuntimeThroughTheMenusInterface) {
    Menus menus;
    menu::Runtime* rt = menus.runtime.get();
    const std::shared_ptr<RaceMenus> race = race_menus_of(*rt);
    // Compares addresses: the interface hands out the runtime's own state, not a copy, so what a
    // race writes is what the menus read.
    EXPECT_EQ(&race->state(), &rt->state());
    EXPECT_EQ(race->is_forelap(), rt->is_forelap());
    EXPECT_FALSE(race->finished());
    rt->state().next_sequence = "race";
    // Writing the result uses up the sequence, so the menus do not start the same race again when
    // they resume.
    race->write_result();
    EXPECT_EQ(rt->state().next_sequence, "");
    race->finish();
    EXPECT_TRUE(rt->finished());
    EXPECT_TRUE(race->finished());
}

// A project start that fails is kept as the menus' failure, its type with it, for the screen
// that asked for the race; nothing is kept before one.
TEST(MenuHandoffs, TheRacesMenusKeepTheirLastFailure) {
    Menus menus;
    const std::shared_ptr<RaceMenus> race = race_menus_of(*menus.runtime);
    EXPECT_EQ(race->failure(), nullptr);
    EXPECT_THROW(race->start_project("quick-nothing"), menu::MissingProject);
    ASSERT_NE(race->failure(), nullptr);
    try {
        // Rethrowing brings back the exception with its original type. A copy cut down to a base
        // class would miss the handler below and fail the test, and the project name would be
        // lost.
        std::rethrow_exception(race->failure());
    } catch (const menu::MissingProject& e) {
        EXPECT_EQ(e.project(), "quick-nothing");
    }
}

// Scripts without the licence unit are a normal case: names come back empty, setting one does
// nothing, and a rank is -1. The next test still has an answer, since the code after "l0b0008" is
// the first of the following letter, "l0c0001".
TEST(MenuHandoffs, TheLicenceCallsAnswerEmptyWhenTheScriptsHaveNoLicenceUnit) {
    Menus menus;
    menu::Runtime* rt = menus.runtime.get();
    const std::shared_ptr<RaceMenus> race = race_menus_of(*rt);
    rt->state().race_request.race_code = "l0b0001";
    EXPECT_EQ(race->license_default_name(), "");
    EXPECT_NO_THROW(race->set_license_default_name("Kim"));
    EXPECT_EQ(race->license_rank("getRankOf", 61'000), -1);
    EXPECT_EQ(race->next_license_test("l0b0008"), "l0c0001");
    EXPECT_TRUE(race->championship_grid_places({{"car_a", std::nullopt}}).empty());
}

TEST(MenuHandoffs, ACourseMapHandsTheRaceItsMarks) {
    // The module pointer is empty, so the widget has properties but no script behind it.
    const auto widget = std::make_shared<menu::LiveWidget>("map", std::weak_ptr<script::Module>());
    const auto set = [&](const std::string& name, const script::Value& value) { widget->set_property(name, value); };
    // Reads the widget again on each call, so every check below sees the properties set just
    // before it.
    const auto marks_of = [&] { return race_map_marks(*widget); };
    set("logger_b", script::Value::of_int(1));
    set("logger_bx", script::Value::of_int(-40));
    set("logger_bz", script::Value::of_float(std::bit_cast<std::uint32_t>(12.5f)));
    // A logger alone gives no mark: display_main_point is the switch for both, and setting it back
    // to 0 at the end hides them again.
    EXPECT_TRUE(marks_of().empty());
    set("display_main_point", script::Value::of_int(1));
    std::vector<MapMark> marks = marks_of();
    ASSERT_EQ(marks.size(), 1u);
    // An integer and a float property both serve as coordinates. The float is made from its bit
    // pattern, which is why 12.5 goes through bit_cast above.
    EXPECT_EQ(marks[0].x, -40.0f);
    EXPECT_EQ(marks[0].z, 12.5f);
    EXPECT_TRUE(marks[0].track_b);
    set("logger_a", script::Value::of_int(1));
    set("logger_ax", script::Value::string("text"));
    set("logger_az", script::Value::of_int(3));
    marks = marks_of();
    ASSERT_EQ(marks.size(), 2u);
    // A text where a number belongs reads as 0 and does not remove the mark. Track A comes first
    // in the list although B was set first.
    EXPECT_EQ(marks[0].x, 0.0f);
    EXPECT_EQ(marks[0].z, 3.0f);
    EXPECT_FALSE(marks[0].track_b);
    EXPECT_TRUE(marks[1].track_b);
    set("display_main_point", script::Value::of_int(0));
    EXPECT_TRUE(marks_of().empty());
}

// These menus belong to the race itself and not to a viewer, so they must arrive booted and not
// finished, with a state the caller can write to.
TEST(MenuHandoffs, OwnRaceMenusComeBooted) {
    RunningApp run;
    ASSERT_TRUE(run.up);
    const std::shared_ptr<RaceMenus> menus = make_own_race_menus(run.app);
    ASSERT_NE(menus, nullptr);
    EXPECT_FALSE(menus->finished());
    menus->state().next_sequence = "x";
    menus->finish();
    EXPECT_TRUE(menus->finished());
}

// The prefix "r_" is dropped unless a file of the full name exists under "crs/", so "r_kept" stays
// whole. A name without the prefix is not touched, and a bare "r_" leaves the empty string.
TEST(MenuHandoffs, ATestDriveDropsRUnderscoreOnlyWithoutACourseFile) {
    const auto exists = [](const std::string& path) { return path == "crs/r_kept"; };
    EXPECT_EQ(test_drive_course("r_tsukuba", exists), "tsukuba");
    EXPECT_EQ(test_drive_course("r_kept", exists), "r_kept");
    EXPECT_EQ(test_drive_course("tsukuba", exists), "tsukuba");
    EXPECT_EQ(test_drive_course("r_", exists), "");
}

TEST(MenuHandoffs, CardNoneAndCreditsBootWithoutACardAnd5000Credits) {
    const MenuSwitches switches = read_menu_switches("card=none,credits=5000");
    menu::GameState game;
    apply_menu_switches(switches, game);
    EXPECT_FALSE(game.card_present);
    EXPECT_FALSE(game.saved_game);
    EXPECT_EQ(game.money, 5000);
    menu::GameState saved;
    // The 20-digit number is too large even for 64 bits. It must neither wrap nor stop the card
    // switch in the same text from taking effect.
    apply_menu_switches(read_menu_switches("card=saved,credits=99999999999999999999"), saved);
    EXPECT_TRUE(saved.card_present);
    EXPECT_TRUE(saved.saved_game);
    EXPECT_EQ(saved.username, "Player");
    EXPECT_EQ(saved.money, 0); // an overflowing number is ignored
}

// The developer list's rows: clicks select and a click on the selected row picks it; wheel
// turns over the list move the selection; actions elsewhere do nothing.
TEST(MenuHandoffs, TheRowPointerPicksSelectsAndScrolls) {
    RunningApp run({"--keys", "wait3,click:10:50,wait2,click:10:50,wait2,wheel:-2:10:50,wait2,wheel:0.4:10:50,wait2,"
                              "wheel:5:300:50,wait2,click:300:50,wait2,move:10:30"});
    ASSERT_TRUE(run.up);
    RowPointer rows;
    // The first row shown is 10 and rows are 12 high, so a pointer at y 50 is on row 12 and one at
    // y 30 on row 10. An x of 300 lies outside the 200-wide list.
    rows.rows(0, 10, 25, 4, 24, 200, 12);
    int focus = 0;
    std::vector<std::string> seen;
    for (int i = 0; i < 40; ++i) {
        run.frames(1);
        const int before = focus;
        const bool picked = rows.pick(run.app, 0, focus, 30);
        // Only hits that are not picks are recorded here, so plain pointer movement shows apart
        // from the clicks and wheel turns that pick() handles.
        for (const RowPointer::Hit& hit : rows.read(run.app))
            if (!hit.picked) seen.push_back("over " + std::to_string(hit.row));
        if (picked || focus != before) seen.push_back(std::to_string(focus) + (picked ? " picked" : ""));
    }
    // The first click moves the selection from 0 to 12 and the second picks it. The wheel by -2
    // goes down to 14, and by 0.4 still moves one whole row up, to 13. The wheel and click at x
    // 300 leave no entry, and the final move reports row 10 without selecting it.
    EXPECT_EQ(seen, (std::vector<std::string>{"12", "12 picked", "14", "13", "over 10"}))
        << ::testing::PrintToString(seen);
}

// The arcade top page's "Save" asks for the saves screen; the game screen pushes it.
TEST(MenuHandoffs, TheGameScreenPushesTheSavesScreenForTheArcadeSave) {
    // The disc image is built with xorriso; on a machine without it the test stops here.
    if (!require_program("xorriso")) return;
    TempDir dir;
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    // The script's own handler for "Save" does nothing, so the saves screen can only come from the
    // game's handling of that button.
    const std::string script =
        "MODULE_DEFINE ArcadeRoot TopRoot Save x\nFUNCTION_DEFINE onActivate(c, w)\n  NIL_CONST\n  POP\nend\n"
        "SET_STATE 0\n";
    const std::vector<GameFile> files = {
        {"projects/VX4Application.adc",
         assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"arcade\"\nASSIGN\nPOP\n", "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/arcade/arcade.mproject",
         layout_root("ArcadeRoot", {page_named("TopRoot", {layout_button("Save", 10, 10, 40, 20)})}).text(), false},
        {"projects/arcade/arcade.adc", assemble_adch(script, "arcade"), true},
    };
    const auto iso = make_game_iso(dir / "game.iso", full_disc(files));
    // The saves screen comes up a few frames after the press, later on a loaded machine: the
    // script leaves it 40 frames before the triangle, and the test waits for each change.
    RunningApp run({iso.string(), "--keys", "wait10,cross,wait40,triangle"});
    ASSERT_TRUE(run.up);
    // Stops as soon as the count is reached or the limit runs out. It checks nothing itself, so
    // each call needs an expectation after it.
    const auto frames_until = [&](std::size_t count, int most) {
        for (int i = 0; i < most && run.app.screen_count() != count; ++i) run.frames(1);
    };
    run.frames(8);
    ASSERT_EQ(run.app.screen_count(), 2u);
    // The running game screen's presence: the arcade top page's, the lobby's when open.
    net::PresenceText text;
    EXPECT_TRUE(run.app.top()->presence(run.app, text));
    EXPECT_EQ(text.details, "Title menu");
    {
        torv::net::Session& session = net::lobby().session();
        torv::net::Session::set_advertise_lan(false);
        std::string error;
        ASSERT_TRUE(session.host(0, "me", "", 0, &error)) << error;
        Access::players(session).resize(2);
        // Leaves the session open but no longer hosting, so the text must read "In a lobby" and
        // not "Hosting a lobby".
        session.set_hosting(false);
        EXPECT_TRUE(run.app.top()->presence(run.app, text));
        session.close();
    }
    EXPECT_EQ(text.details, "Multi-LAN Race");
    EXPECT_EQ(text.state, "In a lobby");
    EXPECT_EQ(text.party_size, 2);
    // A second viewer that is made but never pushed has no presence. Destroying it must not clear
    // the text measure that the running screen still uses.
    ScreenPtr developer = make_menu_viewer(run.app);
    EXPECT_FALSE(developer->presence(run.app, text));
    developer.reset();
    EXPECT_TRUE(static_cast<bool>(menu::text_measure().measure)); // still the running screen's
    frames_until(3, 48);
    EXPECT_EQ(run.app.screen_count(), 3u);
    frames_until(2, 80);
    EXPECT_EQ(run.app.screen_count(), 2u); // back on the running menus
}

TEST(MenuHandoffs, TheRaceMenusNoteStartProjectsAndAnswerAFrame) {
    Menus menus;
    menu::Runtime* rt = menus.runtime.get();
    std::shared_ptr<RaceMenus> race = race_menus_of(*rt);
    race->note("stopped: the card is full");
    ASSERT_FALSE(rt->notes().empty());
    EXPECT_EQ(rt->notes().back(), "stopped: the card is full");

    race->start_project("cursor");
    ASSERT_NE(rt->project(), nullptr);
    EXPECT_EQ(rt->project()->name, "cursor");
    EXPECT_FALSE(race->project_finished());
    torv::MenuInput input;
    torv::PadState pad;
    // No value means that the menus are still running and have nothing to report for this frame.
    EXPECT_EQ(race->frame(input, pad), std::nullopt);
    race->finish();
    EXPECT_TRUE(race->project_finished());
    EXPECT_THROW(race->start_project("no_such_project"), std::exception);

    // A request without a picture must not create a pending photo, because there would be nothing
    // to save.
    auto film = std::make_shared<FilmRequest>();
    film->course = "c1";
    race->set_film_request(film);
    EXPECT_EQ(rt->photo_picture(), nullptr) << "no photo, no pending photo";
    race->drop_film_request();

    // The race's developed photo, with the request's film and labels, is the pending photo the
    // photo save reads.
    auto photo = std::make_shared<menu::PhotoPicture>();
    photo->width = 2;
    photo->height = 1;
    // Two pixels, to match the width of 2 and the height of 1.
    photo->pixels = {0xFF0000FFu, 0xFF00FF00u};
    photo->jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
    film->car = "car_a";
    film->film = {1, 2, 3};
    film->picture = photo;
    // The request was dropped above and has been filled in since, so it is handed over again for
    // the runtime to take the photo from it.
    race->set_film_request(film);
    const std::shared_ptr<menu::PhotoPicture>& pending = rt->photo_picture();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->jpeg, photo->jpeg);
    EXPECT_EQ(pending->pixels, photo->pixels);
    EXPECT_EQ(pending->film, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(pending->course_label, "c1");
    EXPECT_EQ(pending->car_label, "car_a");
    // The film and the labels are added to a copy. The race still holds the original through its
    // own pointer and must not see it change.
    EXPECT_TRUE(photo->film.empty()) << "the race's photo is left as it is";
    race->drop_film_request();
}

} // namespace
} // namespace kelv::test
