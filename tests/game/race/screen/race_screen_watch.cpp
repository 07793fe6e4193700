// The race screen's frame while a replay is watched or a demonstration runs, over a rail race
// on a disc built in code: Select pauses and resumes, Triangle only resumes, the replay pad
// reaches the race, Start and the end of the frames finish a watched replay, a demonstration
// ends at its last recorded step or on Start, an attract run stops on any button writing
// "terminate"; the "cameras" settings, the view buttons and the accelerated replay; and the
// "photo_develop" start's film.

#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "game/app/app.h"
#include "game/race/photo/film.h"
#include "game/race/flow/demonstration.h"
#include "game/race/flow/race_frame.h"
#include "game/race/screen/race_session.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv {
namespace {

namespace pad = race::pad;

// Builds the small game image every test here opens: one course, "c1", and two cars, with a course
// list added as an extra file. The image is written inside dir, so the returned path is good only
// while dir lives.
std::filesystem::path make_disc(const test::TempDir& dir) {
    test::RaceDiscSpec spec;
    spec.course = "c1";
    spec.cars = {{"car_a", "Alpha", "ma"}, {"car_b", "Beta", "mb"}};
    const test::DbBytes courses = test::label_list({{"c1", 2}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    return test::make_game_iso(dir / "watch.iso", test::full_disc(test::race_disc_files(spec)));
}

// The image is made on the first call and then shared by all tests of the process, so no test may
// change it. The directory is declared before the path because the path's initialiser writes into
// it, and statics are destroyed in reverse order.
const std::filesystem::path& disc() {
    static test::TempDir dir;
    static const std::filesystem::path iso = make_disc(dir);
    return iso;
}

// A pressed button also counts as held, as on a real pad. The second argument adds buttons that
// were already down: press(kUp, kLeft) gives pressed = Up and held = Up and Left.
torv::MenuInput press(std::uint16_t buttons, std::uint16_t held = 0) {
    torv::MenuInput input;
    input.pressed = buttons;
    input.held = held | buttons;
    return input;
}

// A demonstration of one entry whose recording lasts `records` steps at 60 a second.
sim::ai::DemoRun demo_of(std::size_t records) {
    replay::Demonstration d;
    d.entries.emplace_back();
    replay::ControlStream stream;
    // The pads are default records, so the run has a length but no chosen input; demo_of(3) ends
    // after three steps.
    stream.pads.resize(records);
    d.recorders.push_back(stream);
    return sim::ai::DemoRun::from_demonstration("watch", d, 60);
}

// A scripted screen (no race from its start) given a rail race of two cars.
class RaceScreenWatch : public ::testing::Test {
protected:
    // Order matters: the data directory is set before the disc is opened, and the screen is built
    // on the opened disc. A failed ASSERT here makes GoogleTest skip the test's body, so the tests
    // can use race without checking it.
    void SetUp() override {
        std::filesystem::create_directories(dir / "data");
        app.use_data_dir((dir / "data").string() + "/");
        ASSERT_EQ(app.open_disc(disc().string()), "");
        // Unsets the variable while the screen is built, so a value in the developer's own
        // environment cannot change the start. The old state returns when SetUp ends.
        const test::ScopedEnv race_env("KELV_RACE", std::nullopt);
        screen = std::make_unique<RaceScreen>(app, nullptr);
        ASSERT_EQ(screen->race(), nullptr);
        kelv::Setup setup;
        setup.course = "c1";
        setup.car = "car_a";
        setup.cars = 2;
        setup.opponents = {"car_b"};
        setup.start_type = race::StartType::kStandingTimed;
        setup.countdown = 1;
        setup.laps = 3;
        // The screen owns the race from here on.
        screen->take_race(std::make_unique<Race>(app, setup, app.db()->cars()));
        // The screen gives out only a const pointer, but the tests must set up race state by hand.
        // The cast is valid because the race was created non-const above. The pointer does not
        // own, so it must not be used once the screen has dropped the race.
        race = const_cast<Race*>(screen->race());
        ASSERT_NE(race, nullptr);
    }

    // With the default dt of 0 a frame adds no time of its own, so input handling can be tested
    // without the race moving on.
    void frame(const torv::MenuInput& input = {}, double dt = 0) { screen->frame(app, input, torv::PadState{}, dt); }
    // A frame that has one fixed step's time to run.
    void step_frame(const torv::MenuInput& input = {}) {
        // 0.017 s is just over one step of 1/60 s (about 0.0167), so one step fits and two do not.
        // The value is set, not added, so remainders of earlier frames cannot build up into an
        // extra step.
        screen->set_step_time(0.017);
        frame(input);
    }

    // Some recorded steps, then a watched replay of them.
    void watch_replay() {
        // The steps give the replay frames to play; without them there would be nothing to watch.
        // The test asks for at least 10 frames from the 12 steps and does not rely on an exact
        // count.
        for (int i = 0; i < 12; ++i) race->step(input::RaceInput{}, false);
        ASSERT_GE(race->frames.size(), 10u);
        race->start_replay(false);
        ASSERT_TRUE(race->replaying);
        ASSERT_FALSE(race->replay_from_stand);
    }

    // Members are destroyed in reverse order: the screen goes before the app it was built with,
    // and the app before the directory that holds its data.
    test::TempDir dir;
    App app;
    std::unique_ptr<RaceScreen> screen;
    Race* race = nullptr;
};

TEST_F(RaceScreenWatch, SelectPausesAndResumesAWatchedReplayAndTriangleOnlyResumes) {
    watch_replay();
    const std::size_t at = race->frame_index;
    // The replay is running, so Triangle has nothing to resume, and the frame still takes its one
    // step.
    step_frame(press(pad::kTriangle));
    EXPECT_FALSE(screen->replay_paused()) << "Triangle does not pause";
    EXPECT_EQ(race->frame_index, at + 1);

    // Select acts before the steps of its own frame: this frame has time for one step, yet the
    // index stays at at + 1.
    step_frame(press(pad::kSelect));
    EXPECT_TRUE(screen->replay_paused()) << "no photo pause here: Select pauses";
    EXPECT_EQ(screen->photo(), nullptr);
    for (int i = 0; i < 3; ++i) step_frame();
    EXPECT_EQ(race->frame_index, at + 1) << "a paused replay does not step";

    // Resuming also acts before the steps, so the same frame already advances the replay to at +
    // 2.
    step_frame(press(pad::kTriangle));
    EXPECT_FALSE(screen->replay_paused());
    EXPECT_EQ(race->frame_index, at + 2);
    // Two presses from the running state pause and resume again, leaving the flag clear.
    frame(press(pad::kSelect));
    frame(press(pad::kSelect));
    EXPECT_FALSE(screen->replay_paused()) << "Select toggles";
    EXPECT_TRUE(race->replaying);
}

TEST_F(RaceScreenWatch, ThePausedFlagIsClearedOutsideReplaysAndDemonstrations) {
    watch_replay();
    frame(press(pad::kSelect));
    ASSERT_TRUE(screen->replay_paused());
    // The replay is switched off directly, without Start or running out of frames, so only the
    // next frame's own check can clear the flag.
    race->replaying = false;
    frame();
    EXPECT_FALSE(screen->replay_paused());
}

TEST_F(RaceScreenWatch, AStandingReplayAfterThePlayersFinishKeepsNoReplayControls) {
    // The steps are repeated here because watch_replay() starts the other kind of replay and
    // asserts that it does not run from the stand.
    for (int i = 0; i < 12; ++i) race->step(input::RaceInput{}, false);
    race->start_replay(true);
    ASSERT_TRUE(race->replay_from_stand);
    ASSERT_FALSE(race->flow.cars.empty());
    // With the player's car, row 0, finished, one frame offers both Select and Up, and neither
    // gets through: no pause, and no Up on the replay pad.
    race->flow.cars[0].finished = true;
    frame(press(pad::kSelect | pad::kUp));
    EXPECT_FALSE(screen->replay_paused());
    EXPECT_FALSE(race->director.replay_pad().up);
    // Only the finished flag changes back, and Select works again, which shows that the flag alone
    // decided it.
    race->flow.cars[0].finished = false;
    frame(press(pad::kSelect));
    EXPECT_TRUE(screen->replay_paused()) << "before the finish the standing replay pauses";
}

TEST_F(RaceScreenWatch, TheReplayPadReachesTheRacesReplayView) {
    watch_replay();
    // Up, Down and L1 are new presses, Left and Triangle are only held. Up and Down together count
    // as Up, and Right stays clear because it is in neither set.
    frame(press(pad::kUp | pad::kDown | pad::kL1, pad::kLeft | pad::kTriangle));
    EXPECT_TRUE(race->director.replay_pad().up);
    EXPECT_FALSE(race->director.replay_pad().down) << "Down only without Up";
    EXPECT_TRUE(race->director.replay_pad().l1);
    EXPECT_TRUE(race->director.replay_pad().left_held);
    EXPECT_TRUE(race->director.replay_pad().triangle_held);
    EXPECT_FALSE(race->director.replay_pad().right_held);
}

TEST_F(RaceScreenWatch, StartEndsAWatchedReplayAndTheScreenLeaves) {
    watch_replay();
    frame(press(pad::kStart));
    EXPECT_FALSE(race->replaying);
    EXPECT_TRUE(screen->start_exit());
    // A scripted race without menus has nothing to go back to: it leaves, no new run.
    EXPECT_FALSE(race->frames.empty());
    // A new run would have emptied the frames, as the retry tests show, so the kept frames and the
    // single pop together mean the screen left.
    EXPECT_EQ(screen->pops(), 1);
}

TEST_F(RaceScreenWatch, AReplayWhoseFramesRanOutFinishesTheRun) {
    watch_replay();
    // Put on the last frame, the replay needs just one more step to run out.
    race->frame_index = race->frames.size() - 1;
    step_frame();
    ASSERT_TRUE(race->replay_over);
    EXPECT_FALSE(race->frames.empty());
    EXPECT_EQ(screen->pops(), 0);
    // The end is handled a frame late: the step above only sets replay_over, and this frame, which
    // needs no step time, acts on it. start_exit() stays false, which tells this ending from the
    // one by Start.
    frame();
    EXPECT_EQ(screen->pops(), 1) << "finish_run left the screen";
    EXPECT_FALSE(race->frames.empty()) << "no new run began";
    EXPECT_FALSE(screen->start_exit());
}

TEST_F(RaceScreenWatch, ADemonstrationEndsAtItsLastRecordedStep) {
    race->demo.set_run(demo_of(3));
    // The loop also stops if the run ends early, so the ASSERT below reports that case instead of
    // a null run being read.
    for (int i = 0; i < 3 && race->demo.run(); ++i) step_frame();
    ASSERT_TRUE(race->demo.run()) << "three steps recorded";
    EXPECT_EQ(race->demo.step(), 3u);
    // After the third step the run still exists with its counter at 3; the next frame sees that no
    // step is left and drops it.
    frame();
    EXPECT_FALSE(race->demo.run());
}

TEST_F(RaceScreenWatch, ADemonstrationWithoutEntriesEndsAtOnce) {
    // This run is built straight from 50 pad records and has no entries. It ends on the first
    // frame although steps are left, so the missing entries decide, not the length.
    race->demo.set_run(sim::ai::DemoRun("none", std::vector<replay::PadRecord>(50), 60));
    frame();
    EXPECT_FALSE(race->demo.run());
}

TEST_F(RaceScreenWatch, StartEndsADemonstrationAndAButtonStopsOnlyAnAttractRun) {
    race->demo.set_run(demo_of(100));
    frame(press(pad::kCross));
    EXPECT_TRUE(race->demo.run()) << "no attract run: a button does not stop it";
    frame(press(pad::kStart));
    EXPECT_FALSE(race->demo.run());

    auto menus = std::make_shared<test::RecordingRaceMenus>();
    screen->use_menus(menus, "single_race");
    // Start ended the first run, so a fresh one is needed to show that menus alone do not make a
    // button stop it.
    race->demo.set_run(demo_of(100));
    frame(press(pad::kCross));
    EXPECT_TRUE(race->demo.run()) << "with menus, but no attract run";
    screen->set_attract(true);
    // A frame without buttons leaves the attract run and the menu result untouched, so the
    // "terminate" below can come only from the Circle press.
    frame();
    EXPECT_TRUE(race->demo.run());
    EXPECT_EQ(menus->game.menu_result, "");
    frame(press(pad::kCircle));
    EXPECT_FALSE(race->demo.run());
    EXPECT_EQ(menus->game.menu_result, "terminate");
}

// The attract rule holds for replays as for demonstrations. Square has no part in the replay
// controls tested above, and start_exit() stays false, so this is not the ending by Start.
TEST_F(RaceScreenWatch, AnAttractReplayEndsOnAnyButton) {
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    screen->use_menus(menus, "single_race");
    screen->set_attract(true);
    watch_replay();
    frame(press(pad::kSquare));
    EXPECT_EQ(menus->game.menu_result, "terminate");
    EXPECT_FALSE(race->replaying);
    EXPECT_FALSE(screen->start_exit());
}

TEST_F(RaceScreenWatch, AnAcceleratedReplayRunsFourRaceStepsAFixedStep) {
    watch_replay();
    race->director.edit_replay_view().fast = true;
    const std::size_t at = race->frame_index;
    screen->set_step_time(0.017);
    // The steps are run directly, without the rest of the frame. Time for one fixed step moves the
    // replay four frames, from at to at + 4; with fast off the same time moves it one, to at + 5.
    screen->run_steps(app, 0);
    EXPECT_EQ(race->frame_index, at + 4);
    race->director.edit_replay_view().fast = false;
    screen->set_step_time(0.017);
    screen->run_steps(app, 0);
    EXPECT_EQ(race->frame_index, at + 5);
    EXPECT_FLOAT_EQ(race->drawing.step_fraction(), screen->step_fraction()) << "the race draws between steps";
}

// A null views or shake means the setting is not written, so the case checks the default. The two
// flags are the values expected after one frame.
struct CameraCase {
    const char* views;
    const char* shake;
    bool all_views;
    bool shakes;
};

class RaceScreenCameras : public RaceScreenWatch, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(RaceScreenCameras, TheCamerasSectionIsReadEachFrame) {
    const CameraCase c = GetParam();
    // Both values start as the opposite of what is expected, so a case passes only if the frame
    // really writes them.
    race->director.set_all_views(!c.all_views);
    race->cameras.edit_drive_camera().shake = !c.shakes;
    if (c.views) app.settings().set("cameras", "race_views", c.views);
    if (c.shake) app.settings().set("cameras", "in_car_shake", c.shake);
    frame();
    EXPECT_EQ(race->director.all_views(), c.all_views);
    EXPECT_EQ(race->cameras.drive_camera().shake, c.shakes);
}

// Case does not matter, as "ALL" and "OFF" show. Words that are not known fall back to the
// default: "alls" does not open all views and "of" does not stop the shake.
INSTANTIATE_TEST_SUITE_P(Values, RaceScreenCameras,
                         ::testing::Values(CameraCase{nullptr, nullptr, false, true},
                                           CameraCase{"all", "off", true, false},
                                           CameraCase{"ALL", "OFF", true, false},
                                           CameraCase{"original", "on", false, true},
                                           CameraCase{"alls", "of", false, true}));

TEST_F(RaceScreenWatch, TheReplayEffectSettingsAndViewModeAreReadEachFrame) {
    app.settings().set("video", "depth_of_field", "standard");
    app.settings().set("video", "replay_trail", "off");
    // A stale mode that the frame must replace; 7 becomes 1.
    race->director.set_replay_view_mode(7);
    frame();
    EXPECT_EQ(race->world->effect_settings.depth_of_field, 1);
    EXPECT_FALSE(race->world->effect_settings.trail);
    EXPECT_EQ(race->director.replay_view_mode(), 1) << "the default options: no replay display, not DIVE";
}

TEST_F(RaceScreenWatch, TheDisplayConfigOptionIsCopiedIntoTheRaceEachFrame) {
    ASSERT_FALSE(screen->settings().display_config);
    // The race gets the opposite of the screen's option, so the check fails unless the frame
    // copies it.
    race->hud_facts.set_display_config(true);
    frame();
    EXPECT_FALSE(race->hud_facts.display_config());
}

TEST_F(RaceScreenWatch, TheHudNoticeClockGrowsOnlyOnceStarted) {
    // A negative time means the clock is not started: half a second passes and it stays at -1.
    // From 0 it grows by the frame's dt, to 0.25.
    race->hud_facts.set_hud_time(-1);
    frame({}, 0.5);
    EXPECT_EQ(race->hud_facts.hud_time(), -1);
    race->hud_facts.set_hud_time(0);
    frame({}, 0.25);
    EXPECT_DOUBLE_EQ(race->hud_facts.hud_time(), 0.25);
}

TEST_F(RaceScreenWatch, BvexCrossChangesTheViewAndUpDownChangeTheWatchedCar) {
    race->bvex_mode = true;
    // The order gives the focus a second car to move to: Down takes it from 0 to 1.
    race->flow.order = {0, 1};
    race->view = 0;
    frame(press(pad::kCross));
    EXPECT_EQ(race->view, -1) << "B-Vex views: TV and back";
    frame(press(pad::kCross));
    EXPECT_EQ(race->view, 0);
    race->bvex_recorder.set_focus(0);
    torv::MenuInput down = press(pad::kDown);
    frame(down);
    EXPECT_EQ(race->bvex_recorder.focus(), 1u);
}

TEST_F(RaceScreenWatch, ARetryFromThePauseBeginsANewRunWithTheMenusBvexRecord) {
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    screen->use_menus(menus, "license");
    // Two values far apart, at 0 and 191, show that the record is copied over its length and not
    // just at its start.
    menus->game.bvex_driver[0] = 0x1234;
    menus->game.bvex_driver[191] = 7;
    for (int i = 0; i < 6; ++i) race->step(input::RaceInput{}, false);
    ASSERT_FALSE(race->frames.empty());
    // Some leftover step time, so that the 0 expected below proves the retry cleared it.
    screen->set_step_time(0.01);
    screen->open_pause(app);
    // Closing the pause only notes the choice; update_pause() carries it out, here with no button
    // pressed.
    screen->close_pause("retry");
    screen->update_pause(app, press(0), 0);
    EXPECT_TRUE(race->frames.empty()) << "a new run";
    EXPECT_EQ(race->step_count, 0);
    EXPECT_EQ(screen->step_time(), 0);
    EXPECT_FALSE(screen->result_reported());
    EXPECT_EQ(race->world->setup.bvex_values[0], 0x1234);
    EXPECT_EQ(race->world->setup.bvex_values[191], 7);
    EXPECT_FALSE(screen->leaving());
}

TEST_F(RaceScreenWatch, ARetryWithoutMenusKeepsTheWorldsBvexRecord) {
    // Without menus there is no record to copy from, so the new run must keep the value already in
    // the world.
    race->world->setup.bvex_values[0] = 9;
    for (int i = 0; i < 6; ++i) race->step(input::RaceInput{}, false);
    screen->open_pause(app);
    screen->close_pause("retry");
    screen->update_pause(app, press(0), 0);
    EXPECT_TRUE(race->frames.empty());
    EXPECT_EQ(race->world->setup.bvex_values[0], 9);
}

TEST_F(RaceScreenWatch, AnExitFromThePauseWithMenusEndsTheRunAsAfterItsFinish) {
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    screen->use_menus(menus, "single_race");
    screen->open_pause(app);
    screen->update_pause(app, press(pad::kTriangle), 0);
    EXPECT_FALSE(screen->paused());
    EXPECT_TRUE(screen->quick_asked) << "the quick menu is asked for, as after a finish";
    EXPECT_FALSE(screen->leaving());
}

TEST_F(RaceScreenWatch, TheWatchModeLeavesWhenEveryCarHasFinished) {
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    screen->use_menus(menus, "race_view");
    ASSERT_EQ(race->flow.cars.size(), 2u);
    race->flow.cars[0].finished = true;
    frame();
    EXPECT_FALSE(screen->leaving()) << "one car still runs";
    race->flow.cars[1].finished = true;
    frame();
    EXPECT_TRUE(screen->leaving());
}

TEST_F(RaceScreenWatch, TheWatchModeOfARaceWithoutRowsWaitsForAButton) {
    auto menus = std::make_shared<test::RecordingRaceMenus>();
    screen->use_menus(menus, "race_view");
    // With no rows, "every car has finished" would hold at once, so this case needs its own rule:
    // the first frame stays and a button leaves.
    race->flow.cars.clear();
    frame();
    EXPECT_FALSE(screen->leaving());
    frame(press(pad::kCircle));
    EXPECT_TRUE(screen->leaving());
}

// The menus' start of a "photo_develop" session with the game state's film bytes.
struct Developed {
    // Shared with the screen's start, so a test can still read the game state after the screen was
    // built.
    std::shared_ptr<test::RecordingRaceMenus> menus = std::make_shared<test::RecordingRaceMenus>();
    std::unique_ptr<RaceScreen> screen;
    Developed(App& app, std::vector<std::uint8_t> film) {
        // The film must be in the game state before the screen is built, because the constructor
        // is what takes it out.
        menus->game.film = std::move(film);
        RaceStart start;
        start.course = "c1";
        start.car = "car_a";
        // Four cars and five laps differ from what the films below lead to, so a test can tell
        // whether the film or the start decided the setup.
        start.cars = 4;
        start.laps = 5;
        start.sequence = "photo_develop";
        start.menus = menus;
        screen = std::make_unique<RaceScreen>(app, &start);
    }
};

TEST_F(RaceScreenWatch, ADevelopedFilmSetsUpItsCourseAndCars) {
    photo::film::Film film;
    film.course = "c9";
    // The first car becomes the player's and the others the opponents, in film order. Only the low
    // byte of a paint is kept: 0x1FE becomes 0xFE.
    film.cars = {{"car_b", "", 7}, {"car_a", "", 0x1FE}, {"car_x", "", 3}};
    film.frames.resize(1);
    Developed d(app, film.encode());
    EXPECT_TRUE(d.menus->game.film.empty()) << "the game state's film is taken";
    ASSERT_TRUE(d.screen->film);
    EXPECT_EQ(d.screen->film->course, "c9");
    const kelv::Setup& s = d.screen->setup();
    EXPECT_EQ(s.course, "c9");
    EXPECT_EQ(s.car, "car_b");
    EXPECT_EQ(s.paint, 7);
    EXPECT_EQ(s.opponents, (std::vector<std::string>{"car_a", "car_x"}));
    EXPECT_EQ(s.paints, (std::vector<std::int32_t>{7, 0xFE, 3}));
    EXPECT_EQ(s.cars, 3);
    EXPECT_EQ(s.laps, 0);
    EXPECT_EQ(s.start_type, race::StartType::kAtOnce);
    EXPECT_TRUE(s.start_given);
    EXPECT_FALSE(s.equipment);
    // No such course: no race, no photo pause, back to the menus.
    EXPECT_EQ(d.screen->race(), nullptr);
    EXPECT_TRUE(d.screen->leaving());
}

TEST_F(RaceScreenWatch, AFilmThatDoesNotReadIsLoggedAndTheSessionLeaves) {
    photo::film::Film carless;
    carless.course = "c1";
    carless.frames.resize(1);
    // Two ways to fail: bytes that are no film, and a film that encodes but names no car. Both are
    // refused alike, and the bytes are still taken from the game state.
    for (const std::vector<std::uint8_t>& bytes : {std::vector<std::uint8_t>{1, 2, 3}, carless.encode()}) {
        // Created before the screen, since the message is logged while the screen is being built.
        test::LogCapture log;
        Developed d(app, bytes);
        EXPECT_TRUE(log.contains("Photo: the film does not read"));
        EXPECT_FALSE(d.screen->film);
        EXPECT_TRUE(d.menus->game.film.empty());
        EXPECT_EQ(d.screen->setup().course, "c1");
        EXPECT_TRUE(d.screen->leaving());
    }
}

TEST_F(RaceScreenWatch, AFilmNamingPathsOrUnknownCarsBuildsNoRaceOnThem) {
    for (const char* course : {"../crs/c1", "c1/../../c1", "/c1"}) {
        photo::film::Film film;
        film.course = course;
        film.cars = {{"no_such_car", "", 1}};
        film.frames.resize(1);
        Developed d(app, film.encode());
        ASSERT_TRUE(d.screen->film) << course;
        // The name goes into the setup unchanged; the lookup on the disc is what fails.
        EXPECT_EQ(d.screen->setup().course, course);
        // The disc has no such course file: the start makes no race and the session leaves.
        EXPECT_EQ(d.screen->race(), nullptr) << course;
        EXPECT_TRUE(d.screen->leaving()) << course;
    }
}

TEST_F(RaceScreenWatch, AFilmOfMoreCarsThanAGridRacesTheFirstSixteen) {
    photo::film::Film film;
    film.course = "c1";
    // Twenty cars, car_a on even places and car_b on odd ones. The cut to 16 counts the player: 15
    // opponents, but 16 paints, as the player's is among them.
    for (int i = 0; i < 20; ++i) film.cars.push_back({i % 2 ? "car_b" : "car_a", "", i});
    film.frames.resize(1);
    Developed d(app, film.encode());
    ASSERT_TRUE(d.screen->film);
    EXPECT_EQ(d.screen->setup().cars, 16);
    EXPECT_EQ(d.screen->setup().opponents.size(), 15u);
    EXPECT_EQ(d.screen->setup().paints.size(), 16u);
}

} // namespace
} // namespace kelv
