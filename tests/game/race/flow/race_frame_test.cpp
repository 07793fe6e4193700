// The race frame's rules without an App: step counts and the drawing fraction, input edges and
// the ghost toggle, the situation's predicates, the picker's and B-Vex moves, the photo's
// race-mode byte, the pause menu's flags, host and movie loading.

#include "game/race/flow/race_frame.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/strb_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using namespace kelv::race;
using Value = StrobePlayer::Value;

// The argument is both input and output: the count comes back and the time left over stays in t
// for the next frame. With four or more steps due, the count is held at 4 and t is set to zero, so
// a long stall is not caught up over the following frames.
TEST(RaceFrameSteps, CountsFixedStepsAndDropsABacklogAboveFour) {
    double t = 0.1; // six steps' worth
    EXPECT_EQ(offline_steps(t), 4);
    EXPECT_EQ(t, 0.0);

    t = 0.03; // one step, about 0.0133 s kept
    EXPECT_EQ(offline_steps(t), 1);
    // The remainder is what the subtraction leaves, so it is compared with a rounding tolerance.
    // The zeros after a dropped backlog are compared exactly, because there t is assigned and not
    // subtracted.
    EXPECT_NEAR(t, 0.03 - 0.01666666753590107, 1e-15);
    EXPECT_NEAR(t, 0.0133, 1e-4);

    t = 4 * kFixedStep; // exactly four: the backlog rule takes it
    EXPECT_EQ(offline_steps(t), 4);
    EXPECT_EQ(t, 0.0);

    // Just below the limit nothing is dropped: 3.5 steps give 3 and keep half a step.
    t = 3.5 * kFixedStep;
    EXPECT_EQ(offline_steps(t), 3);
    EXPECT_NEAR(t, 0.5 * kFixedStep, 1e-15);

    // Less than one step, a negative time included, gives no step and leaves t exactly as it was.
    // The short time can then add up over frames.
    for (double none : {0.0, 0.01, -0.2}) {
        t = none;
        EXPECT_EQ(offline_steps(t), 0) << none;
        EXPECT_EQ(t, none);
    }
    // Infinity falls under the backlog rule. Taking whole steps off it would leave infinity, so t
    // has to be assigned zero.
    t = std::numeric_limits<double>::infinity();
    EXPECT_EQ(offline_steps(t), 4);
    EXPECT_EQ(t, 0.0);
    t = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(offline_steps(t), 0);
    EXPECT_EQ(t, 0.0) << "a NaN would stop every later step";
}

// The step is 1/60 rounded to float and then stored as a double. A double 1/60 is about
// 0.0166666666666667 and fails this exact comparison, and the difference would add up over a long
// run of steps.
TEST(RaceFrameSteps, TheFixedStepIsTheWidenedFloat) { EXPECT_EQ(kFixedStep, 0.01666666753590107); }

// The first flag outranks the third. When it is set, the second flag chooses between 4 and 1 and
// the number is ignored. Otherwise the third flag makes the number the count, with anything below
// zero giving 0, and without that flag the count is 1.
TEST(RaceFrameSteps, SubStepsOfReplaysAndBvex) {
    EXPECT_EQ(sub_steps(true, true, true, 3), 4);
    EXPECT_EQ(sub_steps(true, false, true, 3), 1);
    EXPECT_EQ(sub_steps(false, true, true, 3), 3);
    EXPECT_EQ(sub_steps(false, false, false, 3), 1);
    EXPECT_EQ(sub_steps(false, false, true, 0), 0);
    EXPECT_EQ(sub_steps(false, false, true, -2), 0);
}

// The result stays within 0 to 1, and NaN gives 0, so a bad time cannot push the drawing past
// either step. A value in range is just narrowed to float: 0.0133 s is about 0.8 of a step.
TEST(RaceFrameSteps, FractionIsClamped) {
    EXPECT_EQ(step_fraction(0.5), 0.5f);
    EXPECT_EQ(step_fraction(1.7), 1.0f);
    EXPECT_EQ(step_fraction(-0.2), 0.0f);
    EXPECT_EQ(step_fraction(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(step_fraction(0.0133 / kFixedStep), static_cast<float>(0.0133 / kFixedStep));
}

// Sets the three words these tests use and leaves the rest of the input at its defaults.
kelv::input::RaceInput words(std::uint32_t views, std::uint32_t commands, std::uint32_t extras) {
    kelv::input::RaceInput in;
    in.views = views;
    in.commands = commands;
    in.extras = extras;
    return in;
}

// The takes run on one object and each is compared with the input of the take before, so their
// order matters. The result is 64 bits wide: views fill the low half and commands the high half,
// which is why command 0x40 is expected shifted up by 32.
TEST(RaceFrameControls, ABitIsPressedOnlyInTheFrameItBecomesSet) {
    ControlEdges edges;
    EXPECT_EQ(edges.take(words(0x2, 0, 0), kReadLive).pressed, 0x2u);
    EXPECT_EQ(edges.take(words(0x2, 0, 0), kReadLive).pressed, 0u) << "held";
    // View 0x2 is still held here, so just the new view 0x8000 and the new command 0x40 are
    // reported.
    EXPECT_EQ(edges.take(words(0x2 | 0x8000, 0x40, 0), kReadLive).pressed, (std::uint64_t{0x40} << 32) | 0x8000u);
    EXPECT_EQ(edges.take(words(0, 0x40, 0), kReadLive).pressed, 0u);
    // This take also releases command 0x40. That is why the next line sees it as a new press, and
    // it shows that kPressedPause is this bit in the high half.
    EXPECT_EQ(edges.take(words(0x2, 0, 0), kReadLive).pressed, 0x2u) << "released and pressed again";
    EXPECT_EQ(edges.take(words(0, 0x40, 0), kReadLive).pressed, kPressedPause);
}

TEST(RaceFrameControls, TheGhostToggleFlipsOnlyOutsideTheWatchedMode) {
    for (int mode : {kReadLive, kReadMenu, kReadWatched}) {
        // A new object for each mode, since otherwise the bit would still count as held from the
        // mode before and the first take could not flip.
        ControlEdges edges;
        EXPECT_EQ(edges.take(words(0, 0, 0x2), mode).ghost_flip, mode != kReadWatched) << mode;
        EXPECT_FALSE(edges.take(words(0, 0, 0x2), mode).ghost_flip) << "held";
        EXPECT_FALSE(edges.take(words(0, 0, 0x1), mode).ghost_flip) << "another toggle";
    }
    // Either of the first two flags is enough for the watched mode, and the watched mode wins over
    // the menu flag.
    EXPECT_EQ(reading_mode(true, false, true), kReadWatched);
    EXPECT_EQ(reading_mode(false, true, false), kReadWatched);
    EXPECT_EQ(reading_mode(false, false, true), kReadMenu);
    EXPECT_EQ(reading_mode(false, false, false), kReadLive);
}

TEST(RaceFramePredicates, PlayingAndResultsShown) {
    // The smallest set of facts that counts as playing. The cases below copy it and change one
    // thing, so a failure points at that fact.
    RaceFacts live;
    live.race = true;
    live.player_row = true;
    EXPECT_TRUE(playing(live));
    EXPECT_FALSE(results_shown(live));

    // Pointers to members let one loop set each fact by itself, and the name tells which one
    // failed.
    std::map<std::string, bool RaceFacts::*> blockers = {
        {"menus_run", &RaceFacts::menus_run},         {"paused", &RaceFacts::paused},
        {"demonstration", &RaceFacts::demonstration}, {"autodrive", &RaceFacts::autodrive},
        {"bvex_mode", &RaceFacts::bvex_mode},         {"demo_runs", &RaceFacts::demo_runs},
        {"run_finished", &RaceFacts::run_finished},   {"player_finished", &RaceFacts::player_finished},
        {"replaying", &RaceFacts::replaying}};
    for (const auto& [name, member] : blockers) {
        RaceFacts f = live;
        f.*member = true;
        EXPECT_FALSE(playing(f)) << name;
    }
    // replaying alone blocks playing, as the loop above shows. Together with replay_from_stand it
    // does not.
    RaceFacts stand = live;
    stand.replaying = stand.replay_from_stand = true;
    EXPECT_TRUE(playing(stand)) << "a replay from the standing race is no watched replay";
    RaceFacts none;
    EXPECT_FALSE(playing(none));
    // player_finished has a meaning only while the player has a row, so without a row it neither
    // stops playing nor brings up the results.
    RaceFacts rowless = live;
    rowless.player_row = false;
    rowless.player_finished = true;
    EXPECT_TRUE(playing(rowless)) << "an absent row is not finished";

    // Results need a finished player with a row. A pause ends playing but does not hide the
    // results.
    RaceFacts done = live;
    done.player_finished = true;
    EXPECT_TRUE(results_shown(done));
    done.paused = true;
    EXPECT_TRUE(results_shown(done));
    // These facts hide the results even though the player has finished. Each copy starts from the
    // finished and paused state.
    for (bool RaceFacts::*m : {&RaceFacts::demo_runs, &RaceFacts::run_finished, &RaceFacts::replaying}) {
        RaceFacts f = done;
        f.*m = true;
        EXPECT_FALSE(results_shown(f));
    }
    RaceFacts f = done;
    f.player_row = false;
    EXPECT_FALSE(results_shown(f));
}

// The sequences photo_drive and replay qualify by name, while single_race needs the second
// argument. The third argument (online) and the fourth (the edition) each refuse the pause, even
// when the name and the second argument both allow it.
TEST(RaceFramePredicates, PhotoPauseAndOnlineLeave) {
    EXPECT_TRUE(photo_pause_here("photo_drive", false, false, false));
    EXPECT_TRUE(photo_pause_here("replay", false, false, false));
    EXPECT_TRUE(photo_pause_here("single_race", true, false, false));
    EXPECT_FALSE(photo_pause_here("single_race", false, false, false));
    EXPECT_FALSE(photo_pause_here("photo_drive", true, false, true)) << "Forelap edition";
    EXPECT_FALSE(photo_pause_here("replay", true, true, false)) << "online";

    // The flag chooses which button leaves: cross when set, square when not. The other button does
    // nothing, so the two layouts never share a leave button here.
    EXPECT_TRUE(leave_online_asked(true, pad::kCross));
    EXPECT_FALSE(leave_online_asked(true, pad::kSquare));
    EXPECT_TRUE(leave_online_asked(false, pad::kSquare));
    EXPECT_FALSE(leave_online_asked(false, pad::kCross));
}

// Arguments are the row, the row count, a single-row move, and the two page flags. A page is 12
// rows, so 20 goes back to 8 and 3 goes on to 15. Moves stop at the ends and do not wrap: 5 - 12
// gives 0, and 25 + 12 gives 29 in a list of 30.
TEST(RaceFramePicker, RowsMoveAndStayInTheList) {
    EXPECT_EQ(picker_row(5, 30, 0, true, false), 0u);
    EXPECT_EQ(picker_row(20, 30, 0, true, false), 8u);
    EXPECT_EQ(picker_row(12, 30, 0, true, false), 0u);
    EXPECT_EQ(picker_row(13, 30, 0, true, false), 1u);
    EXPECT_EQ(picker_row(25, 30, 0, false, true), 29u);
    EXPECT_EQ(picker_row(29, 30, 0, false, true), 29u);
    EXPECT_EQ(picker_row(3, 30, 0, false, true), 15u);
    EXPECT_EQ(picker_row(0, 30, -1, false, false), 0u);
    EXPECT_EQ(picker_row(29, 30, 1, false, false), 29u);
    EXPECT_EQ(picker_row(4, 30, 1, false, false), 5u);
    // An empty list gives row 0 whatever is pressed, as there is no last row to stop at.
    EXPECT_EQ(picker_row(4, 0, 1, true, true), 0u);
}

TEST(RaceFrameBvex, SpeedStaysWithinOneToThreeAndPaceArgument) {
    int speed = 1;
    // Three raises from 1 go 2, 3, 3: the last one is held at the upper limit.
    for (int i = 0; i < 3; ++i) speed = bvex_speed_after(speed, false, true);
    EXPECT_EQ(speed, 3);
    EXPECT_EQ(bvex_speed_after(1, true, false), 1);
    EXPECT_EQ(bvex_speed_after(3, true, false), 2);
    // max(min(h + pace, 5) - 1, 0)
    EXPECT_EQ(bvex_pace_argument(1, 3), 3);
    EXPECT_EQ(bvex_pace_argument(-1, 3), 1);
    EXPECT_EQ(bvex_pace_argument(1, 5), 4);
    EXPECT_EQ(bvex_pace_argument(-1, 0), 0);
    EXPECT_EQ(bvex_pace_argument(-1, 1), 0);
}

// The two yaw bits do not cancel out: with both set, 0x8000 wins and the yaw is +60. Looking back
// answers to either of two separate bits, and 0x10000 next to one of them is not enough.
TEST(RaceFrameLook, YawAndBack) {
    EXPECT_EQ(look_yaw(0x8000), 60.0f);
    EXPECT_EQ(look_yaw(0x8000 | 0x4000), 60.0f);
    EXPECT_EQ(look_yaw(0x4000), -60.0f);
    EXPECT_EQ(look_yaw(0x2), 0.0f);
    EXPECT_TRUE(look_back(0x1));
    EXPECT_TRUE(look_back(0x20000));
    EXPECT_FALSE(look_back(0x10000));
}

// The setup name counts when the sequence is empty: "" with time_trial gives 2, but replay with
// championship gives 0. photo_drive gives 13 as a sequence and 0 as a setup, so the two names are
// not interchangeable.
TEST(RaceFramePhoto, RaceModeBytes) {
    struct Case {
        const char* sequence;
        const char* setup;
        int mode;
    };
    for (const Case& c : {Case{"photo_drive", "", 13}, Case{"time_trial", "", 2}, Case{"championship", "", 14},
                          Case{"single_race", "", 1}, Case{"solo_event", "", 13}, Case{"freerun", "", 11},
                          Case{"practice", "", 12}, Case{"license", "", 0}, Case{"", "time_trial", 2},
                          Case{"", "photo_drive", 0}, Case{"replay", "championship", 0}})
        EXPECT_EQ(photo_race_mode(c.sequence, c.setup), c.mode) << c.sequence << "/" << c.setup;
}

// Owns the values the pause host writes to. The context keeps a pointer to choice and callbacks
// that capture this, so an instance must stay where it was built and not be copied or moved. It
// sets no player, which the navigation case relies on.
struct Host {
    std::string choice;
    PictureSettings settings;
    std::vector<std::string> sounds;
    StrobePlayer::Host host;

    explicit Host(const std::string& sequence) {
        PauseHostContext c;
        c.flags = pause_flags(sequence);
        c.choice = &choice;
        c.settings = [this]() -> PictureSettings& { return settings; };
        c.play_sound = [this](const std::string& s) { sounds.push_back(s); };
        host = pause_host(std::move(c));
    }
    double number(const std::string& name, std::vector<Value> args = {}) { return host(name, args).to_number(); }
};

// Retry and the exit question are separate flags: no sequence listed has both, and single_race has
// neither. Sequence names are matched by exact case, so "License" gets no retry, although the
// host's function names are accepted in upper or lower case.
TEST(RaceFramePauseHost, FlagsBySequence) {
    struct Case {
        const char* sequence;
        double retry, confirm;
    };
    for (const Case& c : {Case{"license", 1, 0}, Case{"license_race", 1, 0}, Case{"mission", 1, 0},
                          Case{"machinetest", 1, 0}, Case{"solo_event", 0, 1}, Case{"championship", 0, 1},
                          Case{"photo_drive", 0, 1}, Case{"single_race", 0, 0}, Case{"", 0, 0},
                          Case{"License", 0, 0}}) {
        Host h(c.sequence);
        EXPECT_EQ(h.number("RetryEnable"), c.retry) << c.sequence;
        EXPECT_EQ(h.number("confirmexit"), c.confirm) << c.sequence;
        EXPECT_EQ(h.number("SCREENSETTINGENABLE"), 1.0);
    }
}

// The number is cut toward zero and limited to -5 to 5: -4.7 becomes -4, and 7 becomes 5. NaN and
// infinity both store 0, so infinity is not treated as a very large number and held at 5.
TEST(RaceFramePauseHost, SetValTruncatesAndClampsIntoTheRightValue) {
    struct Case {
        double value;
        int stored;
    };
    for (const Case& c : {Case{7, 5}, Case{-9, -5}, Case{-4.7, -4}, Case{2.9, 2},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0},
                          Case{std::numeric_limits<double>::infinity(), 0}}) {
        Host h("single_race");
        // Both start at 3, a value none of the cases stores, so a write to the wrong setting or a
        // missing write shows up.
        h.settings.brightness = h.settings.contrast = 3;
        h.host("SETVAL", {Value::of("BRIGHTNESS"), Value::of(c.value)});
        EXPECT_EQ(h.settings.brightness, c.stored) << c.value;
        EXPECT_EQ(h.settings.contrast, 3);
        h.host("setval", {Value::of("CONTRAST"), Value::of(c.value)});
        EXPECT_EQ(h.settings.contrast, c.stored) << c.value;
        EXPECT_EQ(h.number("DEFAULTVAL", {Value::of("BRIGHTNESS")}), c.stored);
        // A name other than BRIGHTNESS reads the contrast, which holds the same stored value by
        // now.
        EXPECT_EQ(h.number("DEFAULTVAL", {Value::of("anything")}), c.stored);
    }
    Host h("single_race");
    h.settings.brightness = 2;
    h.settings.contrast = -1;
    EXPECT_EQ(h.number("DEFAULTVAL"), -1.0) << "no argument reads the second value";
    h.host("SETVAL", {Value::of("BRIGHTNESS")});
    EXPECT_EQ(h.settings.brightness, 2) << "one argument sets nothing";
    // A numeric string is converted like a number, so "4" is stored as 4.
    EXPECT_EQ(h.host("SETVAL", {Value::of("BRIGHTNESS"), Value::of("4")}).kind, Value::Kind::Undefined);
    EXPECT_EQ(h.settings.brightness, 4);
}

TEST(RaceFramePauseHost, ExitMenuSoundsAndUnknownNames) {
    Host h("single_race");
    EXPECT_EQ(h.host("EXIT_MENU", {Value::of("Retry")}).kind, Value::Kind::Undefined);
    EXPECT_EQ(h.choice, "Retry");
    // Leaving without an argument empties the choice, so the earlier "Retry" does not remain.
    h.host("exit_menu", {});
    EXPECT_EQ(h.choice, "");
    h.host("PLAY_SOUND", {Value::of("cursor")});
    EXPECT_EQ(h.sounds, std::vector<std::string>{"cursor"});
    EXPECT_EQ(h.host("WHATEVER", {Value::of(1.0)}).kind, Value::Kind::Undefined);
    EXPECT_EQ(h.host("NAVIGATEALL", {}).kind, Value::Kind::Undefined) << "no player: nothing to switch";
}

// The context holds a function that returns the player, and the host switches that player's flags
// directly. The player therefore has to outlive the calls made through the host.
TEST(RaceFramePauseHost, NavigationSwitchesThePlayersMoves) {
    auto movie = std::make_shared<const StrobeMovie>(StrobeMovie::parse(kelv::test::strb_file(kelv::test::StrbMovie{})));
    StrobePlayer player(movie, {});
    PauseHostContext c;
    c.player = [&player] { return &player; };
    StrobePlayer::Host host = pause_host(c);
    host("NavigateVertical", {});
    // Vertical navigation switches one axis on and leaves the other off; the later call switches
    // on both.
    EXPECT_TRUE(player.vertical);
    EXPECT_FALSE(player.horizontal);
    host("NAVIGATEALL", {});
    EXPECT_TRUE(player.vertical);
    EXPECT_TRUE(player.horizontal);
}

TEST(RaceFramePauseMovie, TheFallbackIsReadWhenTheFirstIsMissingShortOrForeign) {
    const std::vector<std::uint8_t> good = kelv::test::strb_file(kelv::test::StrbMovie{});
    std::vector<std::uint8_t> foreign = good;
    foreign[0] = 'X';
    // Keeps the opening bytes that the foreign copy changes, so its length is what rules it out.
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + 191);
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> first, second;
        // The expected paths in reading order. With a good first file the fallback must not be
        // read at all.
        std::vector<std::string> reads;
        bool movie;
    };
    const std::vector<Case> cases = {
        {"first_good", good, std::nullopt, {kPauseMovie}, true},
        {"first_missing", std::nullopt, good, {kPauseMovie, kPauseMovieFallback}, true},
        {"first_short", cut, good, {kPauseMovie, kPauseMovieFallback}, true},
        {"first_foreign", foreign, good, {kPauseMovie, kPauseMovieFallback}, true},
        {"both_missing", std::nullopt, std::nullopt, {kPauseMovie, kPauseMovieFallback}, false},
        {"both_short", cut, cut, {kPauseMovie, kPauseMovieFallback}, false},
        {"second_foreign", std::nullopt, foreign, {kPauseMovie, kPauseMovieFallback}, false},
    };
    for (const Case& c : cases) {
        // Only a file that counts as a movie is parsed: none of these logs a parse error.
        kelv::test::LogCapture log;
        std::vector<std::string> reads;
        auto movie = load_pause_movie([&](const std::string& path) {
            reads.push_back(path);
            return path == kPauseMovie ? c.first : c.second;
        });
        EXPECT_EQ(reads, c.reads) << c.name;
        EXPECT_EQ(movie != nullptr, c.movie) << c.name;
        EXPECT_TRUE(log.starting("Pause: ").empty()) << c.name;
    }
}

TEST(RaceFramePauseMovie, AMovieThatDoesNotParseIsLoggedAndGivesNone) {
    std::vector<std::uint8_t> broken = kelv::test::strb_file(kelv::test::StrbMovie{});
    for (std::size_t i = 0x30; i < 0x38; ++i) broken[i] = 0xFF; // the sprite table points nowhere
    kelv::test::LogCapture log;
    // The damage lies past the opening bytes and the length is unchanged, so this data is accepted
    // as a movie and fails later, in parsing. The error ends as one warning and a null movie and
    // does not reach the caller.
    auto movie = load_pause_movie([&](const std::string&) { return broken; });
    EXPECT_EQ(movie, nullptr);
    const auto lines = log.starting("Pause: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_WARN);
    // Parses the same bytes directly to get the expected message, so the test does not repeat the
    // parser's wording. The added failure is needed because without an exception the text would go
    // unchecked.
    try {
        StrobeMovie::parse(broken);
        ADD_FAILURE() << "the broken movie parses";
    } catch (const std::exception& e) {
        EXPECT_EQ(lines[0].text, std::string("Pause: ") + e.what());
    }
}

// The race mode comes from the same function the photo tests check, so a time trial gives 2 here.
std::shared_ptr<const kelv::FilmRequest> film_request() {
    auto request = std::make_shared<kelv::FilmRequest>();
    request->course = "c1";
    request->car = "car_a";
    request->race_mode = photo_race_mode("time_trial", "");
    request->film = {1, 2, 3};
    return request;
}

// The film slot is filled before the project starts, so the project finds its film from its first
// frame. The slot holds the very request passed in, not a copy.
TEST(RaceFramePhotoSave, ASaveFillsTheFilmSlotAndStartsTheProject) {
    kelv::test::RecordingRaceMenus menus;
    const auto request = film_request();
    EXPECT_TRUE(begin_photo_save(menus, request, false));
    EXPECT_EQ(menus.film, request);
    EXPECT_EQ(menus.film->race_mode, 2);
    EXPECT_EQ(menus.game.next_menu_arg, "filmphoto");
    EXPECT_EQ(menus.calls, (std::vector<std::string>{"set_film_request", "start_project photo_save"}));

    kelv::test::RecordingRaceMenus developing;
    // An old argument is put in first to show that the flag clears it and does not merely leave it
    // unset.
    developing.game.next_menu_arg = "old";
    EXPECT_TRUE(begin_photo_save(developing, request, true));
    EXPECT_EQ(developing.game.next_menu_arg, "");
}

// A failed start is reported through the return value and a note carrying the error text, not
// through an exception.
TEST(RaceFramePhotoSave, AProjectThatDoesNotStartIsNotedAndThePauseResumes) {
    kelv::test::RecordingRaceMenus menus;
    menus.start_error = "no such project";
    EXPECT_FALSE(begin_photo_save(menus, film_request(), false));
    EXPECT_EQ(menus.calls.back(), "note stopped: no such project");
}

TEST(RaceFramePhotoSave, TheSaveRunsUntilTheProjectFinishesThenResumesOrLeaves) {
    const torv::MenuInput input;
    const torv::PadState pad;
    for (bool leaves : {false, true}) {
        kelv::test::RecordingRaceMenus menus;
        // Set beforehand to show what the end of the save touches. Resuming keeps these values and
        // the "filmphoto" argument set by the start; leaving sends the next menu to labomode and
        // clears the argument and the result.
        menus.game.next_menu_project = "photo";
        menus.game.menu_result = "saved";
        ASSERT_TRUE(begin_photo_save(menus, film_request(), false));
        EXPECT_EQ(photo_save_frame(menus, input, pad, leaves), PhotoSave::kRunning);
        // The film must stay in its slot while the project runs, and is released in the frame that
        // sees the project done.
        EXPECT_NE(menus.film, nullptr);
        menus.project_done = true;
        EXPECT_EQ(photo_save_frame(menus, input, pad, leaves), leaves ? PhotoSave::kLeave : PhotoSave::kResume);
        EXPECT_EQ(menus.film, nullptr) << "the film slot is dropped";
        EXPECT_EQ(menus.calls.back(), "drop_film_request");
        EXPECT_EQ(menus.game.next_menu_project, leaves ? "labomode" : "photo");
        EXPECT_EQ(menus.game.next_menu_arg, leaves ? "" : "filmphoto");
        EXPECT_EQ(menus.game.menu_result, leaves ? "" : "saved");
    }
}

TEST(RaceFramePhotoSave, AMenusErrorIsNotedAndFinishesThem) {
    kelv::test::RecordingRaceMenus menus;
    ASSERT_TRUE(begin_photo_save(menus, film_request(), false));
    menus.frame_error = "the card is gone";
    // Clears the calls made by the start, so the list below holds just those of the failing frame.
    menus.calls.clear();
    EXPECT_EQ(photo_save_frame(menus, torv::MenuInput{}, torv::PadState{}, false), PhotoSave::kResume);
    // The order matters: the error is noted, the menus are finished, and the film is dropped last.
    // project_done is never set here, so the error alone ends the save.
    EXPECT_EQ(menus.calls, (std::vector<std::string>{"frame 0", "note stopped: the card is gone", "finish",
                                                     "drop_film_request"}));
}

} // namespace
