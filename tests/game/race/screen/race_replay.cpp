// The race's steps without live drivers, on a synthetic disc through a windowless App with the
// rail simulation: the page run's wait, hold, log and loop; the scenic shots' dissolves and
// wrap; replay playback from the stand and after the race; a saved replay's recording that
// does not read; demonstrations by name; the recorded run's entry override and the
// demonstration's B-Vex commands.

#include "game/race/screen/race_run.h"

#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/race/flow/forelap_run.h"
#include "game/race/flow/recorded_race.h"
#include "game/race/flow/recording.h"
#include "game/sim/ai/pit_stops.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/recorded_race_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/log_capture.h"
#include "tests/support/pit_fakes.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace kelv {
namespace {

using test::two_cars;
using test::cars_of;
using test::rail_setup;

using test::DiscApp;

// The record is copied as 32 raw bytes, so PadRecord must be at least that large. The entry is
// long enough for the gearbox and aid bytes at 352 to 354, and all n records are the same.
RecordedRun run_with_pads(std::size_t n, std::int16_t throttle = 0) {
    RecordedRun run;
    run.entry.assign(365, 0);
    replay::PadRecord record;
    record.throttle = throttle;
    std::array<std::uint8_t, 32> bytes{};
    std::memcpy(bytes.data(), &record, bytes.size());
    run.pads.assign(n, bytes);
    return run;
}

// A Forelap test standing with its recorded run and no scenic shots: the run plays at once.
struct PageRace {
    // The disc is declared before the race because members are built in the order of their
    // declaration, and the race is built from disc.app. Swapped, the race would take an App that
    // does not exist yet.
    DiscApp disc{two_cars()};
    Race race;
    explicit PageRace(std::size_t pads, std::int16_t throttle = 0, bool moving = true)
        : race(disc.app, rail_setup(1), cars_of(disc.app)) {
        // The test mark, the record and the moving start are all in place before stand, which
        // decides from them how the page run begins. With moving false there is no moving start,
        // and the run begins with a hold of 240 steps.
        race.license.set_forelap_test(true);
        race.license.set_page_record(run_with_pads(pads, throttle));
        if (moving) race.setup.moving_starts = {{50, 0}};
        race.stand(true);
    }
    void step() { race.step(input::RaceInput{}, false); }
};

TEST(PageRun, ItIsDoneSixtyStepsAfterTheLongerOfItsRecordsAndSixHundred) {
    for (const std::size_t records : {std::size_t{900}, std::size_t{300}}) {
        PageRace page(records);
        ASSERT_EQ(page.race.license.page_state(), 2);
        // Records shorter than 600 steps are counted as 600: 900 records are done with step 961
        // and 300 with step 661. The loop asserts that each step before that is not the end, so an
        // early finish fails at its own step number.
        const std::size_t done_at = std::max<std::size_t>(records, 600) + 61;
        for (std::size_t i = 1; i < done_at; ++i) {
            page.step();
            ASSERT_FALSE(page.race.license.page_done()) << records << " step " << i;
        }
        page.step();
        EXPECT_TRUE(page.race.license.page_done()) << records;
    }
}

// The throttle is 4096 throughout, so the car would move if the hold did not keep it, and 2000
// records outlast the hold. The positions are compared exactly because a held car must not move at
// all.
TEST(PageRun, AHoldOf240HoldsTheCarsFor239StepsAndReleasesThemWithThe240th) {
    PageRace page(2000, 4096, false);
    ASSERT_EQ(page.race.license.page_hold(), 240);
    const float start = page.race.world->simulation->cars()[0].position[0];
    const float start_z = page.race.world->simulation->cars()[0].position[2];
    for (int i = 0; i < 239; ++i) page.step();
    EXPECT_EQ(page.race.license.page_hold(), 1);
    EXPECT_EQ(page.race.world->simulation->cars()[0].position[0], start);
    EXPECT_EQ(page.race.world->simulation->cars()[0].position[2], start_z);
    page.step(); // the 240th: released
    EXPECT_EQ(page.race.license.page_hold(), 0);
    const auto& car = page.race.world->simulation->cars()[0];
    // Either axis will do, since the test does not depend on the direction in which the car faces
    // on the grid.
    EXPECT_TRUE(car.position[0] != start || car.position[2] != start_z);
}

TEST(PageRun, TheDemoLogWritesEveryStepWithZAsItIs) {
    // The environment belongs to the whole process, so the variable is removed again after the
    // steps; left set, it would also switch the log on for tests that run later.
    setenv("KELV_DEMO_LOG", "1", 1);
    test::LogCapture log;
    PageRace page(50, 4096, true);
    std::vector<std::string> expected;
    for (int i = 0; i < 90; ++i) {
        // The state is copied before the step, because the log line with number i describes the
        // car as that step finds it. The run has 50 records and the loop makes 90 steps, so the
        // lines must go on after the records have ended.
        const race::CarState car = page.race.world->simulation->cars()[0];
        char line[160];
        std::snprintf(line, sizeof line, "Drive: the page's run step %d: %.2f km/h at (%.2f, %.2f)", i,
                      static_cast<double>(car.speed * 3.6f), static_cast<double>(car.position[0]),
                      static_cast<double>(car.position[2]));
        expected.push_back(line);
        page.step();
    }
    unsetenv("KELV_DEMO_LOG");
    EXPECT_EQ(log.count_containing("Drive: the page's run step "), 90);
    for (const std::string& line : expected) EXPECT_TRUE(log.has(line)) << line;
    // The car moved off the line, so the sign of z shows.
    EXPECT_NE(page.race.world->simulation->cars()[0].position[2], 0.0f);
}

// Standing with false leaves the page state at 0 while the page run is still there. In that state
// the end of the records starts the run over, without the 600-step minimum and the finish that a
// run in state 2 has.
TEST(PageRun, ARunThatEndsInStateZeroStandsAgainAndLoops) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.license.set_forelap_test(true);
    race.license.set_page_record(run_with_pads(5));
    race.stand(false);
    ASSERT_EQ(race.license.page_state(), 0);
    ASSERT_NE(race.license.page_run(), nullptr);
    std::vector<std::uint64_t> steps;
    // One round is six steps, five for the records and one that stands again, so 14 steps cover
    // two whole rounds and the start of a third. That shows the loop repeats and does not happen
    // just once.
    for (int i = 0; i < 14; ++i) {
        race.step(input::RaceInput{}, false);
        steps.push_back(race.license.page_step());
    }
    // Five records: the sixth step passes them and the race stands again at step 0.
    EXPECT_EQ(steps, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2}));
    EXPECT_TRUE(race.standing);
    EXPECT_FALSE(race.license.page_done());
}

TEST(ScenicShots, ACutWithADissolveMarksItAndTheWrapStartsThePageRun) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.license.set_forelap_test(true);
    race.license.set_page_record(run_with_pads(10));
    race.cameras.edit_scenic_script().records.resize(2);
    race.cameras.edit_scenic_script().records[0].end = 0.5f;         // 30 steps
    race.cameras.edit_scenic_script().records[0].transition = 0.25f; // 15 steps
    race.cameras.edit_scenic_script().records[1].end = 0.25f;        // 15 steps
    race.cameras.edit_scenic_script().records[1].transition = 0;
    race.stand(true);
    ASSERT_EQ(race.license.page_state(), 1);
    // The step count and the car's position are kept to show at the end that the scenic shots move
    // the cameras alone and leave the race where it stood.
    const std::int32_t steps = race.step_count;
    const auto before = race.world->simulation->cars()[0].position;
    // 0.5 s at 60 steps a second is 30 steps, so 29 of them stop just short of the cut. The next
    // step makes it, and the dissolve comes from the shot that ended: 0.25 s gives 15 steps.
    for (int i = 0; i < 29; ++i) race.step(input::RaceInput{}, false);
    EXPECT_FALSE(race.cameras.dissolve_pending());
    race.step(input::RaceInput{}, false); // the cut to shot 1
    EXPECT_EQ(race.cameras.scenic_camera().index, 1u);
    EXPECT_TRUE(race.cameras.dissolve_pending());
    EXPECT_EQ(race.cameras.dissolve_steps(), 15);
    EXPECT_EQ(race.cameras.dissolve_left(), 15);
    EXPECT_EQ(race.license.page_state(), 1);
    // The pending dissolve holds its count; once taken it counts down to 0.
    race.cameras.set_dissolve_pending(false);
    // Fourteen of the 15 steps leave one, while dissolve_steps keeps the full length of 15. Shot 1
    // also lasts 15 steps, so its end and the end of the dissolve fall on the same step below.
    for (int i = 0; i < 14; ++i) race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.license.page_state(), 1);
    EXPECT_EQ(race.cameras.dissolve_left(), 1);
    EXPECT_EQ(race.cameras.dissolve_steps(), 15);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.license.page_state(), 2); // shot 1 ended after 15 steps: the shots wrapped
    EXPECT_EQ(race.cameras.dissolve_left(), 0);
    EXPECT_EQ(race.cameras.dissolve_steps(), 0);
    EXPECT_FALSE(race.cameras.dissolve_pending()); // a cut without a dissolve marks none
    EXPECT_EQ(race.step_count, steps);
    EXPECT_EQ(race.world->simulation->cars()[0].position, before);
    // The step that wraps the shots puts the page run into state 2 but does not play a record yet,
    // so the run's count is still 0.
    EXPECT_EQ(race.license.page_step(), 0u);
}

TEST(ScenicShots, WithoutAPageRunTheDissolveCountsDownAndNothingDrives) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.cameras.edit_scenic_script().records.resize(2);
    // The times give six steps for shot 0 and a dissolve of three. Shot 1 lasts 60 steps, far
    // longer than the countdown, so no second cut disturbs the count.
    race.cameras.edit_scenic_script().records[0].end = 0.1f;
    race.cameras.edit_scenic_script().records[0].transition = 0.05f;
    race.cameras.edit_scenic_script().records[1].end = 1.0f;
    race.stand(false);
    ASSERT_FALSE(race.license.page_run_on());
    for (int i = 0; i < 6; ++i) race.step(input::RaceInput{}, false);
    EXPECT_TRUE(race.cameras.dissolve_pending());
    EXPECT_EQ(race.cameras.dissolve_left(), 3);
    race.cameras.set_dissolve_pending(false);
    for (int i = 0; i < 2; ++i) race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.cameras.dissolve_left(), 1);
    EXPECT_EQ(race.cameras.dissolve_steps(), 3);
    // On the step that brings the count to 0 the full length is cleared as well, so a finished
    // dissolve reads 0 of 0 and not 0 of 3.
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.cameras.dissolve_left(), 0);
    EXPECT_EQ(race.cameras.dissolve_steps(), 0);
    EXPECT_TRUE(race.frames.empty());
}

// A race run for some steps, keeping its frames.
struct RunRace {
    // As in PageRace, the disc has to come before the race that is built from its App. The true
    // passed to step keeps a frame for each step, so RunRace(20) has frames 0 to 19.
    DiscApp disc{two_cars()};
    Race race;
    explicit RunRace(int steps) : race(disc.app, rail_setup(2), cars_of(disc.app)) {
        for (int i = 0; i < steps; ++i) race.step(input::RaceInput{}, true);
    }
};

// The frames decide whether a replay can start. The three bytes could not be read as a recording,
// yet nothing about them is logged, because the call gives up before it looks at them.
TEST(Replay, WithoutFramesNothingStartsEvenWithSavedBytes) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(2), cars_of(disc.app));
    race.replay_bytes = {1, 2, 3};
    test::LogCapture log;
    race.start_replay(false);
    EXPECT_FALSE(race.replaying);
    EXPECT_FALSE(log.contains("saved replay"));
}

TEST(Replay, AfterTheRaceItStopsAtTheLastFrameAndHidesTheGhost) {
    RunRace run(20);
    Race& race = run.race;
    // A ghost and an opacity of 1 are set first so that the start has something to undo: the ghost
    // must be gone and the opacity back at 0.5.
    race.world->ghost = race::CarState{};
    race.world->ghost_opacity = 1;
    race.start_replay(false);
    EXPECT_TRUE(race.replaying);
    EXPECT_FALSE(race.world->ghost.has_value());
    EXPECT_EQ(race.world->ghost_opacity, 0.5f);
    EXPECT_EQ(race.frame_index, 0u);
    // A running replay not begun from the stand is not begun again.
    race.step(input::RaceInput{}, false);
    race.start_replay(true);
    EXPECT_EQ(race.frame_index, 1u);
    EXPECT_FALSE(race.replay_from_stand);
    // Thirty steps are more than the 18 frames still to play, so the surplus shows that the replay
    // stays on frame 19 and does not run past the list. The race's own step count must remain 20,
    // since playing frames is not driving.
    for (int i = 0; i < 30; ++i) race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.frame_index, 19u);
    EXPECT_TRUE(race.replay_over);
    EXPECT_EQ(race.step_count, 20);
    // The replay controls ran once a played frame: 19 steps of 1/60 s.
    EXPECT_NEAR(race.director.replay_seconds(), 19.0f / 60.0f, 1e-4f);
}

TEST(Replay, FromTheStandItLoopsWithoutEnd) {
    RunRace run(10);
    Race& race = run.race;
    race.stand(false);
    race.start_replay(true);
    ASSERT_TRUE(race.replaying);
    EXPECT_FALSE(race.standing);
    std::vector<std::size_t> seen;
    // With ten frames, seen[i] is (i + 1) % 10, because the index is noted after the step. 21
    // steps pass the end twice, at seen[9] and seen[19], so the second loop is covered too.
    for (int i = 0; i < 21; ++i) {
        race.step(input::RaceInput{}, false);
        seen.push_back(race.frame_index);
    }
    EXPECT_FALSE(race.replay_over);
    EXPECT_EQ(seen[8], 9u);
    EXPECT_EQ(seen[9], 0u); // past the last frame: begun again
    EXPECT_EQ(seen[10], 1u);
    EXPECT_EQ(seen[19], 0u);
}

TEST(Replay, TheFocusCarIsFollowedAndOneOutOfRangeFallsBackToCarZero) {
    RunRace run(5);
    Race& race = run.race;
    race.start_replay(false);
    // After the first step the replay is on frame 1, so the cameras' earlier state of car 1 must
    // be the one in frame 0.
    race.director.set_focus_car(1);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.cameras.cars_before()[1].position, race.frames[0][1].position);
    // The race has two cars, so 7 is no valid index into a frame. The step must still play the
    // frame, and the index reaching 2 shows that the replay was not stopped by it.
    race.director.set_focus_car(7);
    race.step(input::RaceInput{}, false); // no over-read
    EXPECT_EQ(race.frame_index, 2u);
}

// A recorded race's volume on its own disc (tests/support's recorded-race volume).
struct RecordedWorld {
    // Members are destroyed in reverse order, so the disc is released before the directory that
    // holds its image file. The image is written in the constructor, which is why the disc is a
    // pointer filled in last.
    test::TempDir dir;
    test::RecordedVolume volume;
    std::unique_ptr<Disc> disc;
    RecordedWorld() {
        test::recorded_volume(volume);
        (void)volume.parts.db();
        test::GameDiscSpec spec = test::full_disc(volume.files);
        const auto image = test::marked_release(sim::Release::us, test::race_program_bytes()).image();
        spec.program = test::program_file(image->load, std::string(image->memory.begin(), image->memory.end()));
        disc = Disc::open(test::make_game_iso(dir / "game.iso", spec).string());
    }
    std::unique_ptr<race::RecordedRace> race() {
        // Each call builds a new race from the same inputs. The saved-replay tests depend on this:
        // one race supplies the frames and another runs beside them, and they match because both
        // are driven by the same 40 full-throttle records.
        race::RecordingSetup s;
        s.kind = "RaceArcadeSingle";
        s.event_key = test::event_key(1);
        s.course_key = test::course_key(1);
        s.laps = 2;
        replay::PadRecord pedal;
        pedal.throttle = 4096;
        const std::vector<replay::PadRecord> pads(40, pedal);
        return std::make_unique<race::RecordedRace>(*disc, volume.parts.db(), test::recorded_run(s, volume.car, 2, pads),
                                                    test::fake_spec());
    }
    // The recording's car states after each of its first n steps.
    std::vector<std::vector<race::CarState>> frames(std::size_t n) {
        // The states are copied after each step, because cars() shows the session as it is now.
        // out[i] is therefore the state after step i + 1, which is why a change in frame 10 is
        // reported as step 11.
        auto r = race();
        std::vector<std::vector<race::CarState>> out;
        for (std::size_t i = 0; i < n; ++i) {
            r->step();
            const auto cars = r->session().cars();
            out.emplace_back(cars.begin(), cars.end());
        }
        return out;
    }
};

TEST(SavedReplay, TheRecordingBesideMatchingFramesLogsOnceAtTheLastAndADepartureDropsIt) {
    ASSERT_TRUE(test::require_program("xorriso"));
    RecordedWorld recorded;
    const auto frames = recorded.frames(30);
    ASSERT_EQ(frames[0].size(), 2u);
    // If the car stood still, all frames would be alike and a recording running a step early or
    // late would still match. This makes the matching case mean something.
    ASSERT_NE(frames[29][0].position, frames[0][0].position); // the recorded car moves
    struct Case {
        const char* name;
        std::size_t step; // the frame changed, or SIZE_MAX
        std::size_t car;
        std::size_t short_frame; // a frame cut to one car, or SIZE_MAX
        const char* line;
    };
    // A departure is logged with the step counted from 1, so frame 0 gives step 1. In the last
    // case car 1 is moved in frame 5, but that frame is then cut to one car, so the difference is
    // gone and the recording runs to its end.
    const Case cases[] = {
        {"matching", SIZE_MAX, 0, SIZE_MAX, "Drive: the saved replay's recording ran its 30 steps beside it"},
        {"car 1 departs", 10, 1, SIZE_MAX,
         "Drive: the saved replay's recording leaves its states at step 11 (car 1): heard from the states"},
        {"car 0 departs at the first", 0, 0, SIZE_MAX,
         "Drive: the saved replay's recording leaves its states at step 1 (car 0): heard from the states"},
        {"a frame of one car compares one", 5, 1, 5, "Drive: the saved replay's recording ran its 30 steps beside it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRace run(1);
        Race& race = run.race;
        race.frames = frames;
        // The change comes before the cut. In the other order the last case would index car 1 in a
        // frame that has only car 0 left.
        if (c.step != SIZE_MAX) race.frames[c.step][c.car].position[1] += 0.25f;
        if (c.short_frame != SIZE_MAX) race.frames[c.short_frame].resize(1);
        race.start_replay(false);
        test::LogCapture log;
        // The recording is placed by hand because this race has no saved bytes to read one from.
        // The log is captured from after the start, so it holds what the playback itself writes.
        race.demo.set_recorded(recorded.race());
        // The replay already stands on frame 0 and needs 29 steps to reach the last of 30 frames.
        // This call runs the recording's first step for frame 0, which makes up the 30 steps in
        // the log line and lets a departure at step 1 be seen.
        race.step_behind();
        for (int i = 0; i < 40 && !race.replay_over; ++i) race.step(input::RaceInput{}, false);
        EXPECT_TRUE(race.replay_over);
        EXPECT_EQ(log.count(c.line), 1u);
        // One line in all: a recording that has left its states must not also report at the last
        // frame that it ran beside them.
        EXPECT_EQ(log.count_containing("Drive: the saved replay's recording"), 1);
        // The recording is dropped exactly when a compared car differs. It is still held after a
        // matching run and after the run whose changed car was cut from its frame.
        EXPECT_EQ(race.demo.recorded() == nullptr, c.step != SIZE_MAX && c.short_frame == SIZE_MAX);
    }
}

// The replay and the recording beside it end together. A recording left over from the replay would
// otherwise belong to frames that the new run does not play.
TEST(SavedReplay, ANewRunDropsTheRecordingBesideTheReplay) {
    ASSERT_TRUE(test::require_program("xorriso"));
    RecordedWorld recorded;
    RunRace run(1);
    Race& race = run.race;
    race.frames = recorded.frames(5);
    race.start_replay(false);
    race.demo.set_recorded(recorded.race());
    ASSERT_NE(race.demo.recorded(), nullptr);
    race.begin_run(false, false);
    EXPECT_FALSE(race.replaying);
    EXPECT_EQ(race.demo.recorded(), nullptr);
}

TEST(Replay, ASavedRecordingThatDoesNotReadIsLoggedAndTheStatesPlay) {
    RunRace run(5);
    Race& race = run.race;
    // Reading a recording needs the disc and the database, so both are asserted first. Without
    // them the test could pass for the wrong reason, with no attempt made to read the bytes.
    ASSERT_NE(race.disc, nullptr);
    ASSERT_NE(race.db, nullptr);
    race.replay_bytes.assign(100, 0x5A);
    test::LogCapture log;
    race.start_replay(false);
    EXPECT_TRUE(race.replaying);
    EXPECT_EQ(race.demo.recorded(), nullptr);
    EXPECT_EQ(log.count_containing("Drive: the saved replay's recording: "), 1);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.frame_index, 1u);
}

// The refusal is a false and one log line, not an exception, and the race is left without a
// demonstration.
TEST(Demonstration, ANameWithoutAnyDemonstrationIsLoggedAndRefused) {
    RunRace run(1);
    test::LogCapture log;
    EXPECT_FALSE(run.race.begin_demo(run.disc.app, "lesson_x"));
    EXPECT_FALSE(run.race.demo.run().has_value());
    EXPECT_EQ(log.count_containing("Demonstration lesson_x: "), 1);
}

TEST(Demonstration, PaceAndPushCommandsGoToTheFirstBVexCommand) {
    RunRace run(1);
    Race& race = run.race;
    struct Case {
        std::array<std::uint8_t, 6> command;
        std::int32_t level;
        std::uint8_t push;
    };
    // Byte 4 is the kind, 4 for pace and 5 for push, and byte 5 the value. The cases share one
    // race and build on each other: pace 9 becomes level 5, push 7 becomes 1 and leaves the level
    // at 5, pace 0 becomes level 1 and leaves the push at 1. Their order therefore matters.
    const Case cases[] = {
        {{0, 0, 0, 0, 4, 9}, 5, 0}, // at most level 5
        {{0, 0, 0, 0, 5, 7}, 5, 1},
        {{0, 0, 0, 0, 4, 0}, 1, 1},
        {{0, 0, 0, 0, 5, 0}, 1, 0},
        {{0, 0, 0, 0, 9, 1}, 1, 0}, // an unknown kind does nothing
    };
    for (const Case& c : cases) {
        race.demo_commands(c.command);
        ASSERT_EQ(race.world->bvex_commands.size(), 1u);
        EXPECT_EQ(race.world->bvex_commands[0].first, c.level);
        EXPECT_EQ(race.world->bvex_commands[0].second, c.push);
        EXPECT_EQ(race.bvex_recorder.pace(), c.level);
    }
}

TEST(RecordedRunEntry, AnEmptyRecordGivesCarZeroTheAutomaticGearboxAndNoAids) {
    RunRace run(1);
    Race& race = run.race;
    // The world's own choices are set to other values first, so the zeros expected below show that
    // the record replaces them and does not leave them standing.
    race.world->setup.entries[0].choice.bytes = {1, 1, 1, 1};
    race.world->setup.entries[0].choice.value = 7;
    // The record has no entry bytes at all, so the gearbox and aid offsets do not exist in it.
    // Such a record must be answered with the defaults and not read past its end.
    race.license.set_page_record(RecordedRun{});
    const auto overrides = race.recorded_entry();
    ASSERT_EQ(overrides.size(), 2u);
    ASSERT_TRUE(overrides[0].has_value());
    EXPECT_FALSE(overrides[1].has_value());
    EXPECT_EQ(overrides[0]->choice.first, 1);
    EXPECT_EQ(overrides[0]->choice.value, 0);
    EXPECT_EQ(overrides[0]->choice.bytes[0], 0);
    EXPECT_EQ(overrides[0]->choice.bytes[1], 0);
    EXPECT_EQ(overrides[0]->car, "a");
    // A manual gearbox byte of 1 and set aid bytes.
    RecordedRun manual = run_with_pads(0);
    // Byte 352 is the gearbox: 1 gives first 0 and value 1, the reverse of the automatic's 1 and
    // 0. Bytes 353 and 354 are the aids, and since 3 and 2 both come out as 1, anything but zero
    // counts as on.
    manual.entry[352] = 1;
    manual.entry[353] = 3;
    manual.entry[354] = 2;
    race.license.set_page_record(manual);
    const auto set = race.recorded_entry();
    EXPECT_EQ(set[0]->choice.first, 0);
    EXPECT_EQ(set[0]->choice.value, 1);
    EXPECT_EQ(set[0]->choice.bytes[0], 1);
    EXPECT_EQ(set[0]->choice.bytes[1], 1);
}

TEST(RecordedRunEntry, ARecordPlacedBeforeTheFirstCallStandsAndNoFileIsRead) {
    RunRace run(1);
    Race& race = run.race;
    race.setup.sequence = "license";
    race.setup.event = "l0101";
    // The mark and the record are both cleared so that recorded_run has to look at the disc.
    // Finding no file there is normal and not logged, and the mark is set again so that later
    // calls do not look once more.
    race.license.set_page_record_read(false);
    race.license.edit_page_record().reset();
    test::LogCapture log;
    EXPECT_EQ(race.recorded_run(), nullptr); // no run file on the disc: nothing, silently
    EXPECT_FALSE(log.contains("recorded run"));
    EXPECT_TRUE(race.license.page_record_read());
}

// ---- Recorded runs and demonstrations read from the disc ----

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The steering reaches -120 * i, which fits 16 bits up to index 273; more than 274 records would
// overflow it. Steering is 0 at each third record and the brake cycles through 0 to 3, so
// neighbouring records differ.
std::vector<replay::PadRecord> moving_pads(std::size_t n) {
    std::vector<replay::PadRecord> pads(n);
    for (std::size_t i = 0; i < n; ++i) {
        pads[i].throttle = 4096;
        pads[i].steering = static_cast<std::int16_t>(i % 3 == 0 ? 0 : -120 * static_cast<int>(i));
        pads[i].brake = static_cast<std::int16_t>(i % 4);
    }
    return pads;
}

// Records that change each member by at most 1 a record: the delta codes' first class has base
// 0 under any bases, so the full edition's program (whose Forelap delta bases read as 0) reads
// them as written.
std::vector<replay::PadRecord> small_step_pads(std::size_t n) {
    std::vector<replay::PadRecord> pads(n);
    for (std::size_t i = 0; i < n; ++i) {
        pads[i].throttle = static_cast<std::int16_t>(i % 2);
        pads[i].brake = static_cast<std::int16_t>(i / 2 % 2);
        pads[i].analog_4 = static_cast<std::int16_t>(i / 3 % 2);
    }
    return pads;
}

// A rail race of two cars on a disc with Forelap run files under their run paths, by event.
// The disc is of the full form: a race world cannot be built on a synthetic Forelap-form disc,
// whose program no shipped routine record recognises.
struct ForelapRunRace {
    DiscApp disc;
    std::unique_ptr<Race> race;
    // The race is a pointer because it can be built only once the disc is open, and the run files
    // have to be in the image before that.
    explicit ForelapRunRace(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& runs) {
        test::RaceDiscSpec spec = two_cars();
        for (const auto& [event, bytes] : runs) spec.extra.push_back({replay::forelap::run_path(event), text_of(bytes)});
        EXPECT_EQ(disc.open(test::race_world_disc(spec)), "");
        race = std::make_unique<Race>(disc.app, rail_setup(2), cars_of(disc.app));
    }
    // The licence test's run of `event`, asked afresh.
    const RecordedRun* ask(const std::string& event, const std::string& sequence = "license") {
        // Both the read mark and the record have to be cleared. A record that has been read is
        // handed out again whatever the event now is, so without the reset a second question would
        // get the first answer.
        race->setup.sequence = sequence;
        race->setup.event = event;
        race->license.set_page_record_read(false);
        race->license.edit_page_record().reset();
        return race->recorded_run();
    }
};

test::ForelapRunSpec two_entry_run(std::size_t pads) {
    test::ForelapRunSpec run;
    run.name = "l0101";
    // 0x22 is 34, the Forelap car table, with the car's id in the low half. The 1, 2, 0 given for
    // the first entry return as a manual gearbox, the first aid on and the second off; the 2 shows
    // that an aid byte need not be 1 to count.
    run.entries = {test::forelap_run_entry(0x0000002200000001ull, 3, 1, 2, 0),
                   test::forelap_run_entry(0x0000002200000002ull, 9)};
    run.pads = small_step_pads(pads);
    return run;
}

TEST(RecordedRunFromDisc, TheFirstEntryAndTheFirstStreamsRecordsBecomeThePageRecordOnce) {
    const test::ForelapRunSpec spec = two_entry_run(7);
    ForelapRunRace r({{"l0101", test::forelap_run_file(spec)}});
    test::LogCapture log;
    const RecordedRun* run = r.ask("l0101");
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(log.contains("recorded run"));
    // The entry is kept whole, as the bytes of the file's first entry. The second entry has
    // another car and seed, so taking the wrong one would fail here.
    EXPECT_EQ(run->entry, std::vector<std::uint8_t>(spec.entries[0].begin(), spec.entries[0].end()));
    ASSERT_EQ(run->pads.size(), spec.pads.size());
    for (std::size_t i = 0; i < spec.pads.size(); ++i) {
        replay::PadRecord got;
        std::memcpy(&got, run->pads[i].data(), sizeof got);
        EXPECT_EQ(got, spec.pads[i]) << i;
    }
    // Loaded once: a later call answers the same record without reading again.
    r.race->setup.event = "other";
    EXPECT_EQ(r.race->recorded_run(), run);
    // The first entry's driving choices: a manual gearbox (1), stability on, traction off.
    const auto overrides = r.race->recorded_entry();
    ASSERT_TRUE(overrides[0].has_value());
    EXPECT_EQ(overrides[0]->choice.first, 0);
    EXPECT_EQ(overrides[0]->choice.value, 1);
    EXPECT_EQ(overrides[0]->choice.bytes[0], 1);
    EXPECT_EQ(overrides[0]->choice.bytes[1], 0);
}

// A file that is there but does not parse is worth a message. An event without a file, a run
// without entries and a sequence that is no licence are ordinary and stay silent, so a maintainer
// adding a refusal has to choose between the two groups.
TEST(RecordedRunFromDisc, RunsThatDoNotServeLeaveNoRecordAndOnlyParseFailuresAreLogged) {
    std::vector<std::uint8_t> bad_check = test::forelap_run_file(two_entry_run(3));
    bad_check[100] ^= 0x40;
    test::ForelapRunSpec no_entries = two_entry_run(3);
    no_entries.entries.clear();
    test::ForelapRunSpec no_records = two_entry_run(0);
    ForelapRunRace r({{"l_small", std::vector<std::uint8_t>(10, 0)},
                      {"l_check", bad_check},
                      {"l_empty", test::forelap_run_file(no_entries)},
                      {"l_still", test::forelap_run_file(no_records)},
                      {"l0101", test::forelap_run_file(two_entry_run(3))}});
    struct Case {
        const char* event;
        const char* sequence;
        const char* logged; // "" for no message
        bool record;
    };
    // Both "license" and "license_race" lead to the file, as the two cases with l0101 show: under
    // "race" the same file is passed over, under "license_race" it loads. A run without records
    // still counts, because its entry can be used on its own.
    const Case cases[] = {
        {"l_small", "license", "Drive: the recorded run of l_small: too small", false},
        {"l_check", "license_race", "Drive: the recorded run of l_check: the body is not its key's", false},
        {"l_empty", "license", "", false},
        {"l_missing", "license", "", false},
        {"l0101", "race", "", false}, // not a licence sequence: the file is not read
        {"", "license", "", false},
        {"l_still", "license", "", true}, // an entry and a stream without records still load
        {"l0101", "license_race", "", true},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        const RecordedRun* run = r.ask(c.event, c.sequence);
        EXPECT_EQ(run != nullptr, c.record) << c.event << " " << c.sequence;
        EXPECT_EQ(r.race->license.page_record().has_value(), c.record) << c.event;
        // The mark is set in the refused cases too, including the one whose sequence is no
        // licence. That keeps a file that does not parse from being read and logged again by each
        // later call.
        EXPECT_TRUE(r.race->license.page_record_read()) << c.event;
        if (*c.logged) {
            EXPECT_EQ(log.count(c.logged), 1u) << c.event;
        } else {
            EXPECT_FALSE(log.contains("recorded run")) << c.event;
        }
    }
}

TEST(RecordedRunFromDisc, AForelapTestStandsWithTheDiscsRunAndPlaysItsRecords) {
    test::ForelapRunSpec spec = two_entry_run(900);
    ForelapRunRace r({{"l0101", test::forelap_run_file(spec)}});
    Race& race = *r.race;
    race.license.set_forelap_test(true);
    race.setup.sequence = "license";
    race.setup.event = "l0101";
    // The moving start spares the run its hold of 240 steps, so the records play from the first
    // step and 120 steps give a page step of 120.
    race.setup.moving_starts = {{50, 0}};
    race.license.set_page_record_read(false);
    race.license.edit_page_record().reset();
    // No record is placed by hand here: standing has to fetch it from the disc by the sequence and
    // event set above, since the mark and the record were cleared.
    race.stand(true);
    ASSERT_TRUE(race.license.page_record().has_value());
    // The page run is the stored record itself and not a copy. Clearing or replacing the page
    // record would therefore leave this pointer without its record.
    EXPECT_EQ(race.license.page_run(), &*race.license.page_record());
    EXPECT_EQ(race.license.page_state(), 2);
    EXPECT_FALSE(race.world->computer_drives_player);
    ASSERT_FALSE(race.world->entry_overrides.empty());
    ASSERT_TRUE(race.world->entry_overrides[0].has_value());
    EXPECT_EQ(race.world->entry_overrides[0]->choice.value, 1) << "the disc's gearbox byte";
    for (int i = 0; i < 120; ++i) race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.license.page_step(), 120u);
    EXPECT_FALSE(race.license.page_done());
}

// A rail race of two cars on a disc whose program holds the demonstrations' cipher tables,
// with demonstrations of two entries under "replay/license/<label>".
struct DemoDiscRace {
    DiscApp disc;
    std::unique_ptr<Race> race;
    explicit DemoDiscRace(const std::vector<std::pair<std::string, replay::Demonstration>>& demos) {
        test::RaceDiscSpec spec = two_cars();
        for (const auto& [label, demo] : demos)
            spec.extra.push_back({replay::demonstration_path(label), text_of(test::demonstration_file(demo))});
        // The program is replaced before the disc is opened, because the demonstration files are
        // enciphered and are read with the tables the program holds.
        test::GameDiscSpec image = test::full_disc(test::race_disc_files(spec));
        image.program = test::demonstration_program_file();
        EXPECT_EQ(disc.open(image), "");
        // The world's tables name the synthetic program, so its cipher tables are found.
        race = std::make_unique<Race>(disc.app, rail_setup(2), cars_of(disc.app), test::fake_tables());
    }
};

replay::Demonstration demo_of(std::size_t pads, std::int64_t run_ms) {
    race::RecordingSetup s;
    s.kind = "RaceArcadeSingle";
    s.laps = 2;
    s.run_ms = run_ms;
    std::vector<sim::Entry> entries(2);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The first equipment byte is 0x51 for entry 0 and 0x52 for entry 1. These marks are
        // looked for in the world's overrides, so equipment given to the wrong car shows.
        entries[i].equipment.bytes[0] = static_cast<std::uint8_t>(0x51 + i);
        entries[i].equipment.bytes[24] = static_cast<std::uint8_t>(i);
    }
    return race::make_recording(s, entries, moving_pads(pads));
}

TEST(Demonstration, OneFoundUnderItsLabelsIsEnteredWithItsEntriesAndLogged) {
    DemoDiscRace r({{"demo_a", demo_of(40, 61000)}, {"jpdemo_b", demo_of(90, 7000)}});
    Race& race = *r.race;
    race.setup.event = "event_1";
    struct Case {
        const char* name;
        const char* label; // the label it is found under
        const char* logged;
    };
    // demo_b is found under its second label, and the run's name and the log line both give the
    // label that was found, not the name asked for. The records are 60 a second, so 40 and 90 of
    // them are as many steps.
    const Case cases[] = {
        {"demo_a", "demo_a",
         "Drive: the demonstration demo_a: 40 steps recorded (61000 ms); wear 0, fuel 0.0 of 0.0 l, race event_1"},
        {"demo_b", "jpdemo_b",
         "Drive: the demonstration jpdemo_b: 90 steps recorded (7000 ms); wear 0, fuel 0.0 of 0.0 l, race event_1"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        ASSERT_TRUE(race.begin_demo(r.disc.app, c.name)) << c.name;
        ASSERT_TRUE(race.demo.run().has_value());
        EXPECT_EQ(race.demo.run()->name(), c.label);
        EXPECT_EQ(log.count(c.logged), 1u) << c.name;
        // For demo_b the first label fails before the second is found. That failure must stay
        // silent, or each such demonstration would log an error on its way to loading.
        EXPECT_FALSE(log.contains("Demonstration " + std::string(c.name))) << c.name;
        EXPECT_EQ(race.demo.step(), 0u);
        EXPECT_FALSE(race.demo.autodrive());
        EXPECT_FALSE(race.world->computer_drives_player);
        // Each car's override is the world's entry with the recorded equipment.
        ASSERT_EQ(race.world->entry_overrides.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            ASSERT_TRUE(race.world->entry_overrides[i].has_value()) << i;
            EXPECT_TRUE(race.world->entry_overrides[i]->has_equipment) << i;
            EXPECT_EQ(race.world->entry_overrides[i]->equipment.bytes[0], 0x51 + i) << i;
        }
    }
    // A name found under none of its labels drops the held demonstration.
    test::LogCapture log;
    // The message names the last path that was tried, the one with "jp" before the name. The
    // refused call has already let go of the demonstration from the loop, and ending once more
    // with none held has to be harmless.
    EXPECT_FALSE(race.begin_demo(r.disc.app, "demo_c"));
    EXPECT_FALSE(race.demo.run().has_value());
    EXPECT_EQ(log.count("Demonstration demo_c: no demonstration replay/license/jpdemo_c"), 1u);
    race.end_demo();
}

// Pit stops over fake cars in a rail race, so that the demonstration's pit commands reach them.
struct PitDemoRace {
    RunRace run{1};
    test::PitField pf{2, {}, 1000.0f};
    test::FakePitSim pit_sim{2};
    // The flag picks the program the pit stops are built for, and that decides how a pit request
    // is taken: directly for the full Japanese game, under conditions for the American release.
    explicit PitDemoRace(bool japan) {
        sim::Program program;
        program.full_game = japan;
        program.release = japan ? sim::Release::japan : sim::Release::us;
        run.race.world->pit_stops =
            std::make_unique<sim::ai::PitStops>(*pf.field, program, 2, pit_sim.hooks(), sim::ai::PitRace{});
    }
    // Members are destroyed in reverse order, so pit_sim and pf go before run, whose world owns
    // the pit stops built on them. Resetting here ends the pit stops while their field and hooks
    // still exist.
    ~PitDemoRace() { run.race.world->pit_stops.reset(); }
    sim::ai::PitStops& pits() { return *run.race.world->pit_stops; }
};

TEST(Demonstration, PitOrderBytesPostTheirWordsToCarZero) {
    struct Case {
        std::array<std::uint8_t, 6> command;
        bool posted;
        std::uint32_t word;
    };
    // The word is packed from the lowest byte up: kind, front tyres, rear tyres, stay. {1, 2, 3,
    // 1} gives 0x01030201, and a stay of 7 is reduced to 1. Kind 2 ignores the other bytes and
    // posts 0xFF for both tyres with stay 0. Kinds 0 and 3 post nothing.
    const Case cases[] = {
        {{1, 2, 3, 1, 0, 0}, true, 0x01030201u},
        {{1, 2, 3, 0, 0, 0}, true, 0x00030201u},
        {{1, 0xFE, 0xFF, 7, 0, 0}, true, 0x01FFFE01u},
        {{2, 9, 9, 1, 0, 0}, true, 0x00FFFF02u},
        {{0, 2, 3, 1, 0, 0}, false, 0},
        {{3, 2, 3, 1, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        // A fresh race for each case, because an order stays posted: left from the case before, it
        // would hide that kinds 0 and 3 post none.
        PitDemoRace r(false);
        r.run.race.demo_commands(c.command);
        EXPECT_EQ(r.pits().choices[0].set, c.posted) << int{c.command[0]};
        EXPECT_EQ(r.pits().pending[0], c.posted ? 1 : 0) << int{c.command[0]};
        if (c.posted) {
            EXPECT_EQ(r.pits().choices[0].packed, c.word) << int{c.command[0]};
        }
        EXPECT_FALSE(r.pits().choices[1].set) << "only the player's car";
    }
}

TEST(Demonstration, APitRequestFollowsTheValueDirectlyOrOnlyOnALapAfterTheFirstCrossing) {
    constexpr std::uint8_t requested = sim::ai::PitCar::kPitRequested;
    constexpr std::uint8_t needed = sim::ai::PitCar::kPitNeeded;
    struct Case {
        const char* what;
        bool japan;
        int crossings;
        int lap_state;
        std::uint8_t flags_before;
        std::uint8_t value;
        std::uint8_t flags_after;
        std::uint8_t declined_after;
    };
    // The direct program sets or clears the request at once and leaves the declined byte alone.
    // The other asks for at least one crossing and a lap state of 0. There a request clears
    // declined to 0, and taking it back sets declined to 1 if a stop is needed, while without that
    // need the 7 stays. A value of 5 counts as on.
    const Case cases[] = {
        {"direct on", true, 0, 1, 0, 1, requested, 7},
        {"direct off", true, 0, 1, requested | needed, 0, needed, 7},
        {"before the first crossing", false, 0, 0, 0, 1, 0, 7},
        {"while in the pit flow", false, 2, 1, 0, 1, 0, 7},
        {"on", false, 1, 0, 0, 5, requested, 0},
        {"off while a stop is needed", false, 1, 0, requested | needed, 0, needed, 1},
        {"off", false, 1, 0, requested, 0, 0, 7},
    };
    for (const Case& c : cases) {
        PitDemoRace r(c.japan);
        r.pits().previous_crossings[0] = c.crossings;
        r.pits().lap_states[0] = c.lap_state;
        r.pits().cars[0].flags = c.flags_before;
        r.pits().cars[0].declined = 7; // a mark: the stop byte left alone keeps it
        // The first four bytes are zero, so the command carries a pit request and no order; the
        // last check confirms that no order was posted.
        r.run.race.demo_commands({0, 0, 0, 0, 6, c.value});
        EXPECT_EQ(r.pits().cars[0].flags, c.flags_after) << c.what;
        EXPECT_EQ(r.pits().cars[0].declined, c.declined_after) << c.what;
        EXPECT_FALSE(r.pits().choices[0].set) << c.what;
    }
}

TEST(Demonstration, PitCommandsWithoutPitStopsDoNothing) {
    RunRace run(1);
    ASSERT_EQ(run.race.world->pit_stops, nullptr);
    // This command carries both an order and a request, and the next one both again with other
    // values. Each of the two ways has to allow for a world without pit stops.
    run.race.demo_commands({1, 2, 3, 1, 6, 1});
    run.race.demo_commands({2, 0, 0, 0, 6, 0});
    EXPECT_EQ(run.race.world->pit_stops, nullptr);
}

TEST(Demonstration, TheRaceStepHandsEachStepsRecordedMailToTheCommands) {
    PitDemoRace r(true);
    Race& race = r.run.race;
    replay::Demonstration d;
    d.entries.resize(1);
    replay::ControlStream stream;
    stream.pads.resize(6);
    // Step 1: pace level 9 (level 5); step 3: the push flag; step 4: a pit request; step 5: an order.
    const std::array<std::array<std::uint8_t, 6>, 6> mails = {{{0, 0, 0, 0, 0, 0},
                                                              {0, 0, 0, 0, 4, 9},
                                                              {0, 0, 0, 0, 0, 0},
                                                              {0, 0, 0, 0, 5, 1},
                                                              {0, 0, 0, 0, 6, 1},
                                                              {1, 2, 3, 1, 0, 0}}};
    for (std::size_t i = 0; i < mails.size(); ++i) {
        // The length is set along with the bytes, because a record states how much of its mail is
        // filled. At 60 records a second, mails[i] belongs to step i.
        stream.pads[i].mail_length = 6;
        std::copy(mails[i].begin(), mails[i].end(), stream.pads[i].mail.begin());
    }
    d.recorders.push_back(stream);
    race.demo.set_run(sim::ai::DemoRun::from_demonstration("mail", d, 60));
    race.enter_demo(false);
    // New pit stops are placed after the demonstration is entered, again for the full Japanese
    // game. With that program the request of step 4 is taken directly, although no car has crossed
    // the line yet.
    race.world->pit_stops =
        std::make_unique<sim::ai::PitStops>(*r.pf.field, [] {
            sim::Program p;
            p.full_game = true;
            p.release = sim::Release::japan;
            return p;
        }(), 2, r.pit_sim.hooks(), sim::ai::PitRace{});
    // The pace begins at 3, so both the unchanged value after step 0 and the 5 after step 1 can be
    // told apart from a default.
    ASSERT_EQ(race.bvex_recorder.pace(), 3);
    const auto step = [&] { race.step(input::RaceInput{}, false); };
    step();
    EXPECT_EQ(race.bvex_recorder.pace(), 3) << "step 0 carries no command";
    step();
    EXPECT_EQ(race.bvex_recorder.pace(), 5);
    ASSERT_FALSE(race.world->bvex_commands.empty());
    EXPECT_EQ(race.world->bvex_commands[0].first, 5);
    // These are steps 2 and 3. The push comes with step 3, and the pit request must not be there
    // yet: a mail handed over a step early would already show it.
    step();
    step();
    EXPECT_EQ(race.bvex_recorder.push(), 1);
    EXPECT_EQ(r.pits().cars[0].flags & sim::ai::PitCar::kPitRequested, 0);
    step();
    EXPECT_NE(r.pits().cars[0].flags & sim::ai::PitCar::kPitRequested, 0);
    EXPECT_FALSE(r.pits().choices[0].set);
    step();
    EXPECT_TRUE(r.pits().choices[0].set);
    EXPECT_EQ(r.pits().choices[0].packed, 0x01030201u);
    EXPECT_EQ(race.demo.step(), 6u);
}

TEST(Demonstration, ItsViewsStepAndItsCamerasFollowItsFocusCar) {
    for (const bool with_demo : {true, false}) {
        SCOPED_TRACE(with_demo);
        RunRace run{1};
        Race& race = run.race;
        if (with_demo) {
            replay::Demonstration d;
            d.entries.resize(1);
            replay::ControlStream stream;
            stream.pads.resize(30);
            d.recorders.push_back(stream);
            race.demo.set_run(sim::ai::DemoRun::from_demonstration("views", d, 60));
            race.enter_demo(false);
        }
        const float before = race.director.replay_seconds();
        for (int k = 0; k < 6; ++k) race.step(input::RaceInput{}, false);
        // Six steps of 1/60 s make 0.1 s with a demonstration, and the views' clock stands still
        // without one. The second round shows that an ordinary race does not run the replay's
        // views.
        EXPECT_NEAR(race.director.replay_seconds() - before, with_demo ? 6.0f / 60.0f : 0.0f, 1e-5f);
    }
}

TEST(Demonstration, WithoutOneThePlayersMailGoesToTheCommands) {
    PitDemoRace r(false);
    Race& race = r.run.race;
    ASSERT_FALSE(race.demo.run().has_value());
    // The pit menu's answer: front tyres 4, rear 5, staying in the box.
    race.pad_recorder.edit_mail().pit_kind = 1;
    // The mail's fields are the same six values as a recorded command, in the same order, so the
    // tyres 4 and 5 and the stay of 1 pack into 0x01050401 as they would from a demonstration. The
    // last two fields are a push of 1.
    race.pad_recorder.edit_mail().front_tyres = 4;
    race.pad_recorder.edit_mail().rear_tyres = 5;
    race.pad_recorder.edit_mail().stay = 1;
    race.pad_recorder.edit_mail().command = 5;
    race.pad_recorder.edit_mail().command_arg = 1;
    race.step(input::RaceInput{}, false);
    EXPECT_TRUE(r.pits().choices[0].set);
    EXPECT_EQ(r.pits().choices[0].packed, 0x01050401u);
    EXPECT_EQ(race.bvex_recorder.push(), 1);
    // Leaving the pit now.
    race.pad_recorder.edit_mail().pit_kind = 2;
    // A kind of 2 posts the same word as in the recorded orders, 0x00FFFF02, whatever tyres were
    // chosen before. It replaces the order that the first step left.
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(r.pits().choices[0].packed, 0x00FFFF02u);
}

} // namespace
} // namespace kelv
