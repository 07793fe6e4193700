// The split screen on an App with its window and GPU context (x11 on the test's private X
// server, Mesa's software Vulkan), made by the scripted race factory from KELV_RACE: both
// computer-driven cars race their lap to the finish, Cross starts the replay, whose end
// leaves; player 2 without a device plays on the keyboard until the screen goes.

#include "game/app/app.h"
#include "game/race/screen/race_screen.h"
#include "game/race/screen/split_race.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <memory>
#include <string>

namespace kelv {
namespace {

// Two SplitScreen objects are run on a real window, each built while KELV_RACE is set, because the
// screen takes its race from that text. The first test advances its screen in fixed steps of 1/60
// s, feeds it pad presses through given_menu and reads the outcome from the race's flow, its
// recorded frames, the log and the app's pending pops. Its order matters: finish, results, Cross,
// replay, leave, then destruction. The second test names a course the disc does not hold and reads
// the error from the screen.
test::RaceDiscSpec ring_spec() { return test::two_car_ring(); }

TEST(SplitScreenGpu, AScriptedBattleRacesToTheFinishReplaysAndLeaves) {
    test::WindowApp window;
    ASSERT_TRUE(window.up);
    ASSERT_EQ(window.open(test::full_disc(test::race_disc_files(ring_spec()))), "");
    App& app = window.app;
    ASSERT_NE(app.gpu(), nullptr);
    test::ScopedEnv race_env("KELV_RACE", std::string("players=2,course=c1,car=car_a,car2=car_b,ai=1,laps=1"));
    test::ScopedEnv log_steps("KELV_RUN_LOG", std::nullopt);
    test::LogCapture log;
    const bool keyboard_before = app.input() && app.input()->player(1).keyboard;
    ScreenPtr made = make_race_screen(app, {});
    auto* screen = dynamic_cast<SplitScreen*>(made.get());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->race(), nullptr) << screen->error();
    screen->given_menu = torv::MenuInput{};
    const bool switched = screen->switched_keyboard();
    if (switched) {
        // The flag is looked at only if the screen reports that it switched player 2. The value
        // saved in keyboard_before has to be back once the screen is destroyed.
        EXPECT_TRUE(app.input()->player(1).keyboard);
    }
    SplitRace& race = *screen->race();
    int frames = 0;
    // The cap is 60 * 120 = 7200 updates, two minutes of race time, so a car that gets stuck fails
    // the assertion below instead of hanging the test.
    for (; frames < 60 * 120 && !(race.finished(0) && race.finished(1)); ++frames) {
        screen->update(app, 1.0 / 60);
        // Drawing happens at frames 0, 600, 1200 and so on, at most 12 times in the 7200 updates.
        if (frames % 600 == 0 && app.ui()) screen->render(app, *app.ui());
    }
    ASSERT_TRUE(race.finished(0) && race.finished(1)) << frames;
    EXPECT_EQ(log.count_containing("Split: player 1 finishes, place "), 1);
    EXPECT_EQ(log.count_containing("Split: player 2 finishes, place "), 1);
    EXPECT_EQ(log.count_containing("Split: step "), 0);
    EXPECT_EQ(race.flow.cars[0].laps, 1);
    EXPECT_EQ(race.flow.cars[1].laps, 1);
    screen->update(app, 1.0 / 60);
    EXPECT_TRUE(screen->results_opened());
    screen->given_menu->pressed = 0x4000; // Cross
    screen->update(app, 1.0 / 60);
    EXPECT_TRUE(race.replay);
    // The press stays set until it is cleared here. Otherwise the replay loop would send Cross at
    // each update.
    screen->given_menu->pressed = 0;
    const std::size_t recorded = race.frames.size();
    const int pops = app.pending_pops();
    // Ten updates beyond the recorded count leave room for the replay's end, and the loop stops as
    // soon as the screen has left.
    for (std::size_t i = 0; i < recorded + 10 && !screen->left(); ++i) screen->update(app, 1.0 / 60);
    EXPECT_TRUE(race.replay_ended);
    EXPECT_TRUE(screen->left());
    EXPECT_EQ(app.pending_pops(), pops + 1);
    // race refers into the screen, so it must not be used after this line.
    made.reset();
    if (app.input()) {
        EXPECT_EQ(app.input()->player(1).keyboard, keyboard_before);
    }
}

TEST(SplitScreenGpu, ACourseBuildThatThrowsLogsItsWarningAndShowsTheError) {
    test::WindowApp window;
    ASSERT_TRUE(window.up);
    ASSERT_EQ(window.open(test::full_disc(test::race_disc_files(ring_spec()))), "");
    test::ScopedEnv race_env("KELV_RACE", std::string("players=2,course=nowhere,car=car_a,car2=car_b"));
    test::LogCapture log;
    SplitScreen screen(window.app, nullptr);
    EXPECT_EQ(screen.race(), nullptr);
    EXPECT_EQ(screen.error(), "There is no course file crs/nowhere.");
    EXPECT_EQ(log.count("Split: There is no course file crs/nowhere."), 1u);
    EXPECT_FALSE(screen.left());
}

} // namespace
} // namespace kelv
