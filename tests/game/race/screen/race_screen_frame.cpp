// The race screen's frame over a disc built in code, driven with scripted menu input: the
// course-and-car picker, the paced fixed steps, the pause menu offline (with and without the
// disc's pause movie) and online, online waiting and leaving.

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "game/app/app.h"
#include "game/net/net_race.h"
#include "game/race/flow/race_frame.h"
#include "game/race/screen/race_session.h"
#include "game/race/screen/session_feel.h"
#include "game/sound/app_sound.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/running_app.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/strb_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv {
namespace {

using test::LogCapture;
using test::ScopedEnv;
namespace pad = race::pad;

// The iterator pair copies the whole vector, so zero bytes inside a movie file survive; building
// the string from a char pointer would end it at the first of them.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Cars "car_a", "car_b", "car_c"; courses "c1" and "c3" with files; pause movie files as given.
std::filesystem::path make_disc(const test::TempDir& dir, const std::string& name,
                                const std::vector<test::GameFile>& pause_files) {
    test::RaceDiscSpec spec;
    spec.course = "c1";
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}, {"car_c", "Gamma", "mc"}};
    // Three labels are listed, but "c0" gets no course file here, which is why the picker test
    // expects two course rows, "c1" and "c3", rather than three.
    const test::DbBytes courses = test::label_list({{"c0", 1}, {"c1", 2}, {"c3", 3}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    spec.extra.push_back({"crs/c3", "course"});
    for (const test::GameFile& f : pause_files) spec.extra.push_back(f);
    // The image is written below dir, so the returned path is of use only while that TempDir
    // lives.
    return test::make_game_iso(dir / name, test::full_disc(test::race_disc_files(spec)));
}

// A pause movie whose first frame runs `code`.
std::vector<std::uint8_t> pause_calling(const test::StrbCode& code) {
    return test::strb_file(test::strb_running_movie(code));
}

// The four disc images the tests run on, told apart by their pause movie files alone: none, a bad
// first file with a good second one, a damaged one, and one that calls its host.
struct Discs {
    test::TempDir dir;
    std::filesystem::path plain, fallback, broken, brightness;
    Discs() {
        const std::vector<std::uint8_t> movie = test::strb_file(test::StrbMovie{});
        std::vector<std::uint8_t> bad = movie;
        // Eight bytes from 0x30 are overwritten and the length stays as it was, so this file fails
        // by its content. The fallback disc's first file fails by its size instead: "STRB too
        // short" is 14 bytes.
        for (std::size_t i = 0x30; i < 0x38; ++i) bad[i] = 0xFF;
        plain = make_disc(dir, "plain.iso", {});
        fallback = make_disc(dir, "fallback.iso",
                             {{"menu/common/pause.strb", "STRB too short"}, {"menu/pause.strb", text_of(movie)}});
        broken = make_disc(dir, "broken.iso", {{"menu/common/pause.strb", text_of(bad)}});
        // The pause host sets the brightness to 3, then plays the menu sound "ok".
        test::StrbCode calls;
        // Arguments go on the stack last one first, then their count, then the function's name: 3,
        // "BRIGHTNESS", 2, "SETVAL" is a call of SETVAL with "BRIGHTNESS" and 3. Pop drops the
        // call's result, so the second call starts on a clean stack.
        calls.push(3.0).push("BRIGHTNESS").push(2.0).push("SETVAL").op(test::StrbCode::CallFunction).op(test::StrbCode::Pop);
        calls.push("ok").push(1.0).push("PLAY_SOUND").op(test::StrbCode::CallFunction).op(test::StrbCode::Pop);
        brightness = make_disc(dir, "brightness.iso", {{"menu/common/pause.strb", text_of(pause_calling(calls))}});
    }
};
// The images are built at the first call and shared by the later tests of the process. They stay
// on disk until the static is destroyed at exit, so a test may open them but must not change them.
const Discs& discs() {
    static Discs d;
    return d;
}

// An App without a window, with a disc open and a data directory of its own, so that tests do not
// see each other's saved files. dir is declared before app: members are destroyed in reverse
// order, so the App goes while its directory still exists.
struct DiscApp {
    test::TempDir dir;
    App app;
    explicit DiscApp(const std::filesystem::path& iso = discs().plain) {
        std::filesystem::create_directories(dir / "data");
        app.use_data_dir((dir / "data").string() + "/");
        // open_disc answers an empty text on success. A constructor cannot use the ASSERT macros,
        // which return from the function, so a failed open is reported here and the test body
        // still runs.
        EXPECT_EQ(app.open_disc(iso.string()), "");
    }
};

// A button that was just pressed also counts as held: press(kR1) sets R1 in both masks, while
// press(0, kL1) gives an L1 that is down without having been pressed in this frame.
torv::MenuInput press(std::uint16_t buttons, std::uint16_t held = 0) {
    torv::MenuInput input;
    input.pressed = buttons;
    input.held = held | buttons;
    return input;
}

// A picker screen: a scripted run without KELV_RACE has no race.
std::unique_ptr<RaceScreen> picker(App& app) {
    // The variable is unset only until this function returns, which is enough because the screen
    // decides on its race while it is constructed. A test whose program makes the screen later
    // needs a ScopedEnv of its own.
    const ScopedEnv race("KELV_RACE", std::nullopt);
    auto screen = std::make_unique<RaceScreen>(app, nullptr);
    EXPECT_EQ(screen->race(), nullptr);
    return screen;
}

TEST(RaceScreenFrame, ThePickerMovesBetweenItsListsAndStartsThePickedRace) {
    DiscApp d;
    auto screen = picker(d.app);
    // The pad stays idle throughout: what moves the picker is the MenuInput alone.
    const torv::PadState pad;
    ASSERT_EQ(screen->course_rows().size(), 2u);
    ASSERT_EQ(screen->car_rows().size(), 3u);

    screen->frame(d.app, press(pad::kDown), pad, 1.0 / 60);
    EXPECT_EQ(screen->picker_column(), 0);
    EXPECT_EQ(screen->course_row(), 1u);
    // A second Down on the last of two rows must stay at row 1: the list stops at its end and does
    // not wrap to the top.
    screen->frame(d.app, press(pad::kDown), pad, 1.0 / 60);
    EXPECT_EQ(screen->course_row(), 1u) << "the last course row";

    screen->frame(d.app, press(pad::kRight), pad, 1.0 / 60);
    EXPECT_EQ(screen->picker_column(), 1);
    // The shoulders jump further than one row and are clamped at both ends: with three cars R1
    // goes from row 0 to 2, and L1 goes from 2 back to 0.
    screen->frame(d.app, press(pad::kR1), pad, 1.0 / 60);
    EXPECT_EQ(screen->car_row(), 2u) << "R1 stops at the last row";
    screen->frame(d.app, press(pad::kL1), pad, 1.0 / 60);
    EXPECT_EQ(screen->car_row(), 0u);
    screen->frame(d.app, press(pad::kDown), pad, 1.0 / 60);
    EXPECT_EQ(screen->car_row(), 1u);
    EXPECT_EQ(screen->course_row(), 1u) << "the car list moved alone";
    screen->frame(d.app, press(pad::kLeft), pad, 1.0 / 60);
    EXPECT_EQ(screen->picker_column(), 0) << "Right then Left returns to the courses";

    // The screen is not pushed on the App in this test, so leaving shows in its own pop counter
    // and not in the App's stack.
    EXPECT_EQ(screen->pops(), 0);
    // Cross takes the label of the chosen row in both lists, whichever column is active; here that
    // is row 1 of each. It pops nothing, and the Triangle that follows still finds the picker.
    screen->frame(d.app, press(pad::kCross), pad, 1.0 / 60);
    EXPECT_EQ(screen->setup().course, screen->course_rows()[1].label);
    EXPECT_EQ(screen->setup().car, screen->car_rows()[1].label);
    EXPECT_EQ(screen->pops(), 0);

    screen->frame(d.app, press(pad::kTriangle), pad, 1.0 / 60);
    EXPECT_EQ(screen->pops(), 1) << "Triangle pops the picker";
}

TEST(RaceScreenFrame, FixedStepsRunFourAtMostAndKeepTheRest) {
    DiscApp d;
    auto screen = picker(d.app);
    // 0.1 s is worth six steps of 1/60 s. Four run, and the time of the other two is dropped, so a
    // slow frame cannot pile up work for the next ones.
    screen->set_step_time(0.1);
    // A frame time of 0 adds nothing to the accumulator, so the steps counted come only from the
    // time set above.
    screen->run_steps(d.app, 0);
    EXPECT_EQ(screen->fixed_steps(), 4u);
    EXPECT_EQ(screen->step_time(), 0.0);
    EXPECT_EQ(screen->step_fraction(), 0.0f);

    // Below the limit the remainder is kept: 0.03 s runs one step of 0.0167 s and leaves 0.0133 s.
    // The step counter runs on from the four before, hence 5.
    screen->set_step_time(0.03);
    screen->run_steps(d.app, 0);
    EXPECT_EQ(screen->fixed_steps(), 5u);
    EXPECT_NEAR(screen->step_time(), 0.0133, 1e-4);
    // The fraction says how far the kept time reaches into the next step, here 0.0133 / 0.0167,
    // about 0.8. Dropping the backlog above therefore gave 0.
    EXPECT_EQ(screen->step_fraction(), static_cast<float>(screen->step_time() / race::kFixedStep));

    // Bad frame times advance nothing and leave the pacer as it was.
    const torv::race::FramePacer before = screen->pacer();
    // NaN is tried as well because it compares false with every number: a guard written as dt <= 0
    // would let it through and spoil the accumulator for good.
    for (double dt : {0.0, -1.0, std::nan("")}) screen->run_steps(d.app, dt);
    EXPECT_EQ(screen->fixed_steps(), 5u);
    EXPECT_EQ(screen->pacer().period, before.period);

    // A steady display runs one step a frame.
    screen->set_step_time(0);
    const std::uint64_t at = screen->fixed_steps();
    for (int i = 0; i < 120; ++i) screen->run_steps(d.app, 1.0 / 60);
    // The lower bound leaves room for two frames whose time falls just short of a whole step. The
    // upper bound leaves none: 120 frames must not run more than 120 steps.
    EXPECT_GE(screen->fixed_steps() - at, 118u);
    EXPECT_LE(screen->fixed_steps() - at, 120u);
}

TEST(RaceScreenFrame, OnlineStepsComeFromTheOnlineRaceClock) {
    DiscApp d;
    auto screen = picker(d.app);
    auto online = std::make_unique<net::NetRace>(nullptr, false);
    // The plain pointer is taken before the move. The screen owns the NetRace from attach_online
    // on, so net is good only as long as the screen is.
    net::NetRace* net = online.get();
    screen->attach_online(std::move(online));
    // Half a second in the offline accumulator would give the full four steps at once. Three
    // steps, with the 0.5 untouched, show that the online clock alone decided.
    screen->set_step_time(0.5);
    screen->run_steps(d.app, 0.06); // the pacer's first frame: 0.06 s, three online steps
    EXPECT_EQ(screen->fixed_steps(), 3u);
    EXPECT_EQ(screen->step_time(), 0.5) << "the offline accumulator is not used online";
    EXPECT_NEAR(net->pacer.remainder, 0.06 - 3 * net::NetRace::kStepLength, 1e-12);
    // Online the fraction is taken over the pacer's own period, where offline it is taken over
    // kFixedStep.
    EXPECT_EQ(screen->step_fraction(), static_cast<float>(net->pacer.remainder / net->pacer.period));
}

TEST(RaceScreenFrame, WithoutAPauseMovieStartContinuesAndTriangleExits) {
    DiscApp d;
    // The capture spans both halves of the test, because a disc without a pause movie is an
    // ordinary case and must log no "Pause: " line. A damaged movie does log one.
    LogCapture log;
    {
        auto screen = picker(d.app);
        screen->open_pause(d.app);
        EXPECT_TRUE(screen->paused());
        EXPECT_EQ(screen->pause_player(), nullptr);
        // Cross has no meaning in the controls used without a movie, so the pause has to stay
        // open.
        screen->update_pause(d.app, press(pad::kCross), 1.0 / 60);
        EXPECT_TRUE(screen->paused());
        screen->update_pause(d.app, press(pad::kStart), 1.0 / 60);
        EXPECT_FALSE(screen->paused());
        EXPECT_EQ(screen->pops(), 0);

        screen->open_pause(d.app);
        screen->update_pause(d.app, press(pad::kTriangle), 1.0 / 60);
        EXPECT_FALSE(screen->paused());
        EXPECT_EQ(screen->pops(), 0) << "an unconfigured race stays in its picker";
    }
    {
        // The screen is constructed here directly because picker() would unset the variable.
        // "cars=1" is enough to make the setup configured, although no race comes of it, and that
        // alone turns Triangle from returning to the picker into leaving.
        const ScopedEnv race("KELV_RACE", std::string("cars=1"));
        RaceScreen screen(d.app, nullptr);
        ASSERT_TRUE(screen.setup().configured);
        screen.open_pause(d.app);
        screen.update_pause(d.app, press(pad::kTriangle), 1.0 / 60);
        EXPECT_EQ(screen.pops(), 1) << "a configured race is left";
        EXPECT_EQ(screen.race(), nullptr);
    }
    EXPECT_TRUE(log.starting("Pause: ").empty());
}

// The offline pause's shoulders skip songs through the second hold, which opening resets.
TEST(RaceScreenFrame, ThePausesShouldersDriveTheSecondSongHold) {
    DiscApp d;
    auto screen = picker(d.app);
    screen->open_pause(d.app);
    screen->update_pause(d.app, press(pad::kR1), 1.0 / 60);
    EXPECT_TRUE(screen->paused());
    // The direction is 1 for R1, -1 for L1 and 0 for no skip. Entry 0 must stay untouched, as the
    // pause's shoulders work on entry 1 alone.
    EXPECT_EQ(screen->song_holds[1].direction, 1);
    EXPECT_EQ(screen->song_holds[0].direction, 0);
    screen->update_pause(d.app, press(pad::kStart), 1.0 / 60);
    screen->open_pause(d.app);
    EXPECT_EQ(screen->song_holds[1].direction, 0) << "opening the pause resets its hold";
    // This is a shoulder that was already down when the pause opened: only a fresh press may start
    // a skip.
    screen->update_pause(d.app, press(0, pad::kL1), 1.0 / 60);
    EXPECT_EQ(screen->song_holds[1].direction, 0) << "a shoulder only held starts no skip";
    screen->update_pause(d.app, press(pad::kL1), 1.0 / 60);
    EXPECT_EQ(screen->song_holds[1].direction, -1);
}

TEST(RaceScreenFrame, ThePauseMovieFallsBackAndItsTriangleContinues) {
    DiscApp d(discs().fallback);
    auto screen = picker(d.app);
    screen->open_pause(d.app);
    ASSERT_NE(screen->pause_player(), nullptr) << "menu/pause.strb stands in for a short first file";
    screen->update_pause(d.app, press(pad::kStart), 1.0 / 60);
    EXPECT_TRUE(screen->paused()) << "with a movie Start is the movie's";
    // With a movie Triangle means continue, whereas without one it leaves the race. The player is
    // dropped as the pause closes, so a pointer from pause_player() must not be kept past this
    // call.
    screen->update_pause(d.app, press(pad::kTriangle), 1.0 / 60);
    EXPECT_FALSE(screen->paused());
    EXPECT_EQ(screen->pause_player(), nullptr);
    EXPECT_EQ(screen->pops(), 0) << "continue leaves nothing";
}

TEST(RaceScreenFrame, AMalformedPauseMovieIsLoggedOnceAndTheFallbackControlsRun) {
    DiscApp d(discs().broken);
    LogCapture log;
    auto screen = picker(d.app);
    screen->open_pause(d.app);
    EXPECT_EQ(screen->pause_player(), nullptr);
    screen->update_pause(d.app, press(pad::kStart), 1.0 / 60);
    EXPECT_FALSE(screen->paused());
    screen->open_pause(d.app);
    EXPECT_EQ(log.starting("Pause: ").size(), 1u) << "the movie is read once";
}

// One side of an online race and what retiring must lead to. Only the host with a live connection
// stays and waits, with no pop; a joining player, or a host whose connection is lost, is popped at
// once.
struct OnlineCase {
    const char* name;
    bool hosting;
    bool lost;
    int pops;
    bool waiting;
};

class RaceScreenOnlinePause : public ::testing::TestWithParam<OnlineCase> {};

TEST_P(RaceScreenOnlinePause, SquareAsksCrossRetiresThenTheSideLeavesOrWaits) {
    const OnlineCase& c = GetParam();
    DiscApp d;
    auto screen = picker(d.app);
    auto online = std::make_unique<net::NetRace>(nullptr, c.hosting);
    online->connection_lost = c.lost;
    net::NetRace* net = online.get();
    screen->attach_online(std::move(online));

    screen->open_pause(d.app);
    EXPECT_EQ(screen->pause_player(), nullptr) << "no movie online";
    // Square only asks the question. Leaving takes Square and then Cross, and Circle in between
    // takes the question back but leaves the pause open, so Square has to be pressed again below.
    screen->update_pause(d.app, press(pad::kSquare), 1.0 / 60);
    EXPECT_TRUE(screen->online_leave_asked());
    screen->update_pause(d.app, press(pad::kCircle), 1.0 / 60);
    EXPECT_FALSE(screen->online_leave_asked()) << "Circle cancels";
    EXPECT_TRUE(screen->paused());
    screen->update_pause(d.app, press(pad::kSquare), 1.0 / 60);
    screen->update_pause(d.app, press(pad::kCross), 1.0 / 60);
    EXPECT_FALSE(screen->paused());
    // net is read after the screen has asked to be popped, so the screen must keep its NetRace
    // until it is destroyed itself.
    EXPECT_TRUE(net->retired);
    EXPECT_EQ(screen->pops(), c.pops);
    EXPECT_EQ(screen->online_waiting(), c.waiting);
}

// The last argument turns each case's name into the test's suffix. GoogleTest needs these to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sides, RaceScreenOnlinePause,
                         ::testing::Values(OnlineCase{"joining", false, false, 1, false},
                                           OnlineCase{"hosting", true, false, 0, true},
                                           OnlineCase{"hosting_lost", true, true, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RaceScreenFrame, StartEndsTheOnlinePauseWithoutLeaving) {
    DiscApp d;
    auto screen = picker(d.app);
    screen->attach_online(std::make_unique<net::NetRace>(nullptr, false));
    screen->open_pause(d.app);
    screen->update_pause(d.app, press(pad::kStart), 1.0 / 60);
    EXPECT_FALSE(screen->paused());
    EXPECT_EQ(screen->pops(), 0);
}

TEST(RaceScreenFrame, AnOnlineRaceOverPopsAndAWaitingPlayerLeavesWithTheRightButton) {
    DiscApp d;
    const torv::PadState pad;
    {
        auto screen = picker(d.app);
        auto online = std::make_unique<net::NetRace>(nullptr, true);
        // The state is set before the hand-over, so the first frame already finds the race over.
        // It pops without any button.
        online->state = net::NetRace::kOver;
        screen->attach_online(std::move(online));
        screen->frame(d.app, press(0), pad, 1.0 / 60);
        EXPECT_EQ(screen->pops(), 1);
    }
    {
        auto screen = picker(d.app);
        auto race = std::make_shared<net::OnlineRace>();
        race->cars.resize(2);
        auto online = std::make_unique<net::NetRace>(race, true);
        online->car_done(0);
        net::NetRace* net = online.get();
        screen->attach_online(std::move(online));
        screen->open_pause(d.app);
        screen->update_pause(d.app, press(pad::kSquare), 1.0 / 60);
        screen->update_pause(d.app, press(pad::kCross), 1.0 / 60);
        ASSERT_TRUE(screen->online_waiting());
        EXPECT_TRUE(screen->leave_online_asked(press(pad::kCross))) << "retired: done";
        // done is cleared by hand to set up a field that is still racing. It decides which button
        // lets a waiting player go: Cross once it is set, Square while it is not.
        net->done = false; // the other car still races
        screen->frame(d.app, press(pad::kCross), pad, 1.0 / 60);
        EXPECT_EQ(screen->pops(), 0) << "not done: Cross does not leave";
        screen->frame(d.app, press(pad::kSquare), pad, 1.0 / 60);
        EXPECT_EQ(screen->pops(), 1);
    }
}

TEST(RaceScreenFrame, WithoutARaceNothingIsPlayedLive) {
    DiscApp d;
    auto screen = picker(d.app);
    EXPECT_FALSE(screen->playing());
    EXPECT_FALSE(screen->results_shown());
    EXPECT_FALSE(screen->back_is_start());
    EXPECT_EQ(screen->touch_layout(), torv::TouchLayout::None);
    SDL_Event event{};
    event.type = SDL_EVENT_WINDOW_FOCUS_LOST;
    LogCapture log;
    screen->on_event(d.app, event);
    EXPECT_FALSE(screen->paused()) << "no live race: focus loss does nothing";
    // This text has to follow the wording of the line logged when focus loss pauses a live race,
    // or the check would look for something that can no longer appear.
    EXPECT_FALSE(log.has("Drive: paused, the window lost the focus"));
}

// Each fixed step over a simulation session feels player 1's car for its force feedback.
TEST(RaceScreenFrame, EachStepOverASessionFeelsThePlayersCar) {
    test::RaceDiscSpec spec = test::stock_cars();
    const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    test::SessionApp disc(spec);
    auto race = std::make_unique<Race>(disc.app, test::free_run(), disc.app.db()->cars(), test::fake_tables());
    RaceStart start;
    start.course = "c1";
    start.car = "a";
    start.cars = 1;
    auto screen = std::make_unique<RaceScreen>(disc.app, &start);
    ASSERT_NE(race->world->session, nullptr);
    race->setup.autodrive = false;
    screen->take_race(std::move(race));
    ASSERT_TRUE(screen->playing());
    EXPECT_FALSE(screen->feedback().feel.valid) << "nothing felt before a step";

    // 0.05 s is about three steps of 1/60 s, below the limit of four, so the feel read afterwards
    // belongs to the last of several steps.
    screen->set_step_time(0.05);
    screen->run_steps(disc.app, 0);
    const input::RaceFeedback& feedback = screen->feedback();
    EXPECT_TRUE(feedback.feel.valid) << "the player's car is felt after a step";
    EXPECT_LT(feedback.since, 1.0) << "a step restarts the feel's age";

    const sim::Session& session = *screen->race()->world->session;
    // Exact equality of floats holds because no step runs between the two readings: both come from
    // the same state of the session.
    EXPECT_EQ(feedback.feel.speed, session_car_feel(session, 0).speed) << "car 0's feel of the last step";
}

// The program's own road: a disc, "--screen race" and a key script, without a window.
TEST(RaceScreenFrame, AKeyScriptDrivesThePickerOfAHeadlessRun) {
    const ScopedEnv race("KELV_RACE", std::nullopt);
    // The script moves to course row 1, changes to the cars, moves to row 1 there and confirms.
    // The 60 frames below leave ample time for the wait and the four keys.
    test::RunningApp run({discs().plain.string(), "--screen", "race", "--keys", "wait4,down,right,down,cross"});
    ASSERT_TRUE(run.up);
    run.frames(60);
    // The cast gives null both when the stack is empty and when another screen is on top, so the
    // assertion below covers either case.
    auto* screen = dynamic_cast<RaceScreen*>(run.app.top());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->course_row(), 1u);
    EXPECT_EQ(screen->car_row(), 1u);
    EXPECT_EQ(screen->picker_column(), 1);
    EXPECT_EQ(screen->setup().course, screen->course_rows()[1].label);
    EXPECT_EQ(screen->setup().car, screen->car_rows()[1].label);
}

TEST(RaceScreenFrame, ExitingThePauseWithMenusLeavesToThem) {
    DiscApp d;
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    RaceStart start;
    start.course = "c1";
    start.car = "car_a";
    start.menus = menus;
    RaceScreen screen(d.app, &start);
    // The construction already made calls on the menus. Clearing them means that whatever is in
    // the list later was caused by the pause.
    menus->calls.clear();
    screen.open_pause(d.app);
    screen.update_pause(d.app, press(pad::kTriangle), 1.0 / 60);
    EXPECT_FALSE(screen.paused());
    // Without a race the screen already left at its construction, which finished the menus:
    // they are not finished a second time.
    EXPECT_TRUE(menus->calls.empty());
    EXPECT_TRUE(menus->finished());
    EXPECT_TRUE(screen.leaving());
    const torv::PadState pad;
    screen.frame(d.app, press(0), pad, 1.0 / 60);
    screen.frame(d.app, press(0), pad, 1.0 / 60);
    EXPECT_EQ(screen.pops(), 1) << "popped once, at the next frame";
}

// A rail race of two cars on the picker screen's disc.
std::unique_ptr<Race> rail_race(App& app) {
    // cars counts the player too, so 2 goes with a single opponent label. An App without an open
    // database gets an empty car list instead of a null access.
    Setup setup;
    setup.course = "c1";
    setup.car = "car_a";
    setup.cars = 2;
    setup.opponents = {"car_b"};
    setup.start_type = race::StartType::kStandingTimed;
    setup.countdown = 1;
    setup.laps = 3;
    return std::make_unique<Race>(app, setup, app.db() ? app.db()->cars() : std::vector<db::CarEntry>{});
}

TEST(RaceScreenFrame, ALiveRaceRunsItsFixedStepsAndPausesOnStart) {
    DiscApp d;
    auto screen = picker(d.app);
    screen->take_race(rail_race(d.app));
    // race() gives read access only. The Race was created as a non-const object, so changing it
    // through this cast is well defined.
    Race* race = const_cast<Race*>(screen->race());
    ASSERT_NE(race, nullptr);
    EXPECT_TRUE(screen->playing());
    EXPECT_TRUE(screen->back_is_start());
    EXPECT_EQ(screen->touch_layout(), torv::TouchLayout::Drive);

    // Steps are counted as a difference, so the test does not depend on how many the race ran
    // while it was made.
    const std::int32_t before = race->step_count;
    screen->set_step_time(0.1);
    screen->run_steps(d.app, 0);
    EXPECT_EQ(race->step_count - before, 4) << "four race steps, the backlog dropped";
    screen->set_step_time(0.03);
    screen->run_steps(d.app, 0);
    EXPECT_EQ(race->step_count - before, 5);

    const torv::PadState pad;
    screen->frame(d.app, press(pad::kStart), pad, 1.0 / 60);
    EXPECT_TRUE(screen->paused());
    EXPECT_FALSE(screen->playing());
    EXPECT_EQ(screen->touch_layout(), torv::TouchLayout::Menu);
    const std::int32_t paused_at = race->step_count;
    // 0.1 s would be enough for a full set of four steps, so an unchanged count shows that the
    // pause held the race and not that too little time passed.
    screen->frame(d.app, press(0), pad, 0.1);
    EXPECT_EQ(race->step_count, paused_at) << "the pause freezes the race offline";
    screen->frame(d.app, press(pad::kStart), pad, 1.0 / 60);
    EXPECT_FALSE(screen->paused());
    screen->frame(d.app, press(0), pad, 0.05);
    EXPECT_GT(race->step_count, paused_at);
}

// The pause movie's picture settings are the races', or the replays' in a B-Vex run.
TEST(RaceScreenFrame, ThePausesBrightnessGoesToTheReplaysPicturesInABvexRun) {
    // The picture settings are shared by the whole process: false selects the races' set and true
    // the replays'. Both are copied here and put back at the end, so that later tests find them as
    // they were.
    const race::PictureSettings kept_race = picture_settings(false), kept_replay = picture_settings(true);
    for (const bool bvex : {false, true}) {
        // Both sets start each pass at 0, otherwise the 3 written in the first pass would still
        // stand in the races' set when the second one checks it.
        picture_settings(false).brightness = 0;
        picture_settings(true).brightness = 0;
        DiscApp d(discs().brightness);
        auto screen = picker(d.app);
        screen->take_race(rail_race(d.app));
        const_cast<Race*>(screen->race())->bvex_mode = bvex;
        screen->open_pause(d.app);
        ASSERT_NE(screen->pause_player(), nullptr);
        // The movie's code runs with its first frame, which takes an update of the pause; no
        // button is needed.
        screen->update_pause(d.app, press(0), 1.0 / 60);
        EXPECT_EQ(picture_settings(bvex).brightness, 3) << bvex;
        EXPECT_EQ(picture_settings(!bvex).brightness, 0) << bvex;
    }
    picture_settings(false) = kept_race;
    picture_settings(true) = kept_replay;
}

TEST(RaceScreenFrame, ThePauseMoviesSoundCallPlaysTheMenuSound) {
    test::RunningApp run({discs().brightness.string()});
    ASSERT_TRUE(run.up);
    audio::AppSound* sound = run.app.sound();
    ASSERT_NE(sound, nullptr);
    // Other menu sounds may have been played before, so the list must have grown for its last
    // entry to be the movie's. The ASSERT also keeps back() from being called on an empty list.
    const std::size_t before = sound->menu().played().size();
    auto screen = picker(run.app);
    screen->open_pause(run.app);
    ASSERT_NE(screen->pause_player(), nullptr);
    screen->update_pause(run.app, press(0), 1.0 / 60);
    const std::vector<std::string>& played = sound->menu().played();
    ASSERT_GT(played.size(), before);
    EXPECT_EQ(played.back(), "ok");
}

TEST(RaceScreenFrame, BvexPaceAndPushOrdersGoIntoTheRacesMail) {
    DiscApp d;
    auto screen = picker(d.app);
    screen->take_race(rail_race(d.app));
    Race* race = const_cast<Race*>(screen->race());
    race->bvex_mode = true;
    EXPECT_FALSE(screen->playing());
    // Frames of no time run no step, which would post and clear the mail.
    const torv::PadState pad;
    // Command 4 carries a pace and command 5 a push. Left at pace 0 is held at 0 and does not go
    // negative.
    race->bvex_recorder.set_pace(3);
    screen->frame(d.app, press(pad::kRight), pad, 0);
    EXPECT_EQ(race->pad_recorder.mail().command, 4);
    EXPECT_EQ(race->pad_recorder.mail().command_arg, 3); // max(min(1 + 3, 5) - 1, 0)
    race->bvex_recorder.set_pace(0);
    screen->frame(d.app, press(pad::kLeft), pad, 0);
    EXPECT_EQ(race->pad_recorder.mail().command_arg, 0);
    // Triangle steps the push round in a circle: from 0 it orders 1, and from 2 it orders 0 again.
    race->bvex_recorder.set_push(0);
    screen->frame(d.app, press(pad::kTriangle), pad, 0);
    EXPECT_EQ(race->pad_recorder.mail().command, 5);
    EXPECT_EQ(race->pad_recorder.mail().command_arg, 1);
    race->bvex_recorder.set_push(2);
    screen->frame(d.app, press(pad::kTriangle), pad, 0);
    EXPECT_EQ(race->pad_recorder.mail().command_arg, 0);
    const bool flag = race->bvex_recorder.mode_switch();
    screen->frame(d.app, press(pad::kR2), pad, 0);
    EXPECT_EQ(race->bvex_recorder.mode_switch(), !flag);
    EXPECT_EQ(screen->bvex_speed(), 1) << "no monitor: L1 does not change the speed";
}

// A right stick held to the right turns the in-car view through the drive camera's look;
// in a replay the stick is ignored.
TEST(RaceScreenFrame, TheRightStickTurnsTheInCarView) {
    const ScopedEnv race("KELV_RACE", std::nullopt);
    test::RunningApp run({discs().plain.string()});
    ASSERT_TRUE(run.up);
    ASSERT_NE(run.app.input(), nullptr);
    auto screen = picker(run.app);
    screen->take_race(rail_race(run.app));
    Race* r = const_cast<Race*>(screen->race());
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(screen->playing());

    // touch_pad gives a reference into the App's input, so the axis stays fully right for the rest
    // of the test without being set again.
    torv::PadState& touch = run.app.input()->touch_pad(0);
    touch.active = true;
    touch.set_axis(torv::PadAxis::RX, 1.0f);
    const torv::PadState pad;
    const std::int32_t before = r->step_count;
    for (int k = 0; k < 30; ++k) {
        // The input must be updated before the frame, because the look comes from the App's own
        // pads: the pad handed to frame() is idle all the time.
        run.app.input()->update(1.0 / 60);
        screen->frame(run.app, press(0), pad, 1.0 / 60);
    }
    ASSERT_GT(r->step_count, before) << "the race stepped";
    const race::DriveCamera& camera = r->cameras.drive_camera();
    EXPECT_NEAR(camera.look_x, 1.0f, 0.02f);
    EXPECT_NEAR(camera.look_y, 0.0f, 0.02f);
    EXPECT_GT(camera.look, 1.0f) << "the look turned towards a quarter turn";
    EXPECT_EQ(camera.aside_target, 0.0f);

    // Watching a replay: the stick reaches the camera no more.
    r->replaying = true;
    r->replay_from_stand = true;
    run.app.input()->update(1.0 / 60);
    // The stick is still fully right and no time passes, so the zeros below come from the frame
    // itself and not from a simulation step or a released stick.
    screen->frame(run.app, press(0), pad, 0);
    EXPECT_EQ(r->cameras.drive_camera().look_x, 0.0f);
    EXPECT_EQ(r->cameras.drive_camera().look_y, 0.0f);
}

// A retry from the pause takes the game state's B-Vex record and its 8 parameter bytes again.
TEST(RaceScreenFrame, ARetryFromThePauseTakesTheBvexRecordAndItsParameterBytes) {
    DiscApp d;
    auto screen = picker(d.app);
    screen->take_race(rail_race(d.app));
    Race* r = const_cast<Race*>(screen->race());
    ASSERT_NE(r->world, nullptr);
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    screen->use_menus(menus, "license");
    // Entries 0 and 191 lie far apart, so a copy that took only the beginning of the record would
    // show.
    menus->game.bvex_driver[0] = 77;
    menus->game.bvex_driver[191] = 9;
    // The bytes are taken lowest first: 0x01 becomes entry 0 and 0x08 entry 7. Eight different
    // values make a swapped or missing byte visible. The cast follows the field's own type,
    // whatever its sign.
    menus->game.race_request.course_unit_value = static_cast<decltype(menus->game.race_request.course_unit_value)>(
        0x0807060504030201ull);
    screen->open_pause(d.app);
    screen->close_pause("retry");
    screen->update_pause(d.app, press(0), 1.0 / 60);
    EXPECT_FALSE(screen->paused());
    // r is still used after the retry, so the retry has to run on the same Race object. The world
    // is reached through r again instead of being kept from before, as it may have been built
    // anew.
    EXPECT_EQ(r->world->setup.bvex_values[0], 77);
    EXPECT_EQ(r->world->setup.bvex_values[191], 9);
    const std::array<std::uint8_t, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(r->world->setup.bvex_extra, bytes);
    EXPECT_EQ(screen->step_time(), 0.0);
}

} // namespace
} // namespace kelv
