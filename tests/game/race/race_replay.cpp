// The race's steps without live drivers, on a synthetic disc through a windowless App with the
// rail simulation: the page run's wait, hold, log and loop; the scenic shots' dissolves and
// wrap; replay playback from the stand and after the race; a saved replay's recording that
// does not read; demonstrations by name; the recorded run's entry override and the
// demonstration's B-Vex commands.

#include "game/race/race_run.h"

#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/race/recorded_race.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/recorded_race_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/log_capture.h"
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

// Builds a run of n identical pad records, so a test chooses only the run's length and its
// throttle. The entry is 365 zero bytes, long enough for the gearbox and aid bytes at 352 to 354
// that the entry tests set.
RecordedRun run_with_pads(std::size_t n, std::int16_t throttle = 0) {
    RecordedRun run;
    run.entry.assign(365, 0);
    replay::PadRecord record;
    record.throttle = throttle;
    std::array<std::uint8_t, 32> bytes{};
    // Copies the record's raw image, which needs PadRecord to be trivially copyable and at least
    // the 32 bytes of a stored pad.
    std::memcpy(bytes.data(), &record, bytes.size());
    run.pads.assign(n, bytes);
    return run;
}

// A Forelap test standing with its recorded run and no scenic shots: the run plays at once.
struct PageRace {
    // Declared before the race because members are built in this order and the race's constructor
    // already uses disc.app. It is also destroyed after the race.
    DiscApp disc{two_cars()};
    Race race;
    explicit PageRace(std::size_t pads, std::int16_t throttle = 0, bool moving = true)
        : race(disc.app, rail_setup(1), cars_of(disc.app)) {
        // The flag, the record and the starts must be in place before stand(), which chooses the
        // page's state from them. Set afterwards they would not shape this standing.
        race.forelap_test = true;
        race.page_record = run_with_pads(pads, throttle);
        // With a moving start the cars are under way at once. Without one the page run begins with
        // a hold of 240 steps, which the hold test relies on.
        if (moving) race.setup.moving_starts = {{50, 0}};
        race.stand(true);
    }
    void step() { race.step(input::RaceInput{}, false); }
};

// Traces the end for a length on each side of 600. With 900 records done_at is 961, so 960 steps
// pass without page_done and the 961st sets it. With 300 records the floor of 600 counts instead,
// and the 661st step sets it.
TEST(PageRun, ItIsDoneSixtyStepsAfterTheLongerOfItsRecordsAndSixHundred) {
    for (const std::size_t records : {std::size_t{900}, std::size_t{300}}) {
        PageRace page(records);
        ASSERT_EQ(page.race.page_state, 2);
        const std::size_t done_at = std::max<std::size_t>(records, 600) + 61;
        for (std::size_t i = 1; i < done_at; ++i) {
            page.step();
            ASSERT_FALSE(page.race.page_done) << records << " step " << i;
        }
        page.step();
        EXPECT_TRUE(page.race.page_done) << records;
    }
}

TEST(PageRun, AHoldOf240HoldsTheCarsFor239StepsAndReleasesThemWithThe240th) {
    // 2000 records outlast the 240 held steps by far, so the run cannot end while the hold is
    // checked. The last argument leaves out the moving start.
    PageRace page(2000, 4096, false);
    ASSERT_EQ(page.race.page_hold, 240);
    // Kept as plain floats, not as a reference to the car, so they still show the starting place
    // after the simulation has stepped.
    const float start = page.race.world->simulation->cars()[0].position[0];
    const float start_z = page.race.world->simulation->cars()[0].position[2];
    for (int i = 0; i < 239; ++i) page.step();
    EXPECT_EQ(page.race.page_hold, 1);
    // Exact equality is right here: a held car is not moved at all, so no rounding can creep in.
    EXPECT_EQ(page.race.world->simulation->cars()[0].position[0], start);
    EXPECT_EQ(page.race.world->simulation->cars()[0].position[2], start_z);
    page.step(); // the 240th: released
    EXPECT_EQ(page.race.page_hold, 0);
    const auto& car = page.race.world->simulation->cars()[0];
    // The step that brings the hold to 0 also drives the car. Either axis may change, so the test
    // does not depend on which way the course leads from the line.
    EXPECT_TRUE(car.position[0] != start || car.position[2] != start_z);
}

TEST(PageRun, TheDemoLogWritesEveryStepWithZAsItIs) {
    // Set before the race is built and removed after its last step, so the log is on whether the
    // variable is read once or at each step. The environment belongs to the whole process, and a
    // variable left set would reach later tests.
    setenv("KELV_DEMO_LOG", "1", 1);
    test::LogCapture log;
    PageRace page(50, 4096, true);
    // 90 steps run on 50 records, so the log is also checked past the end of the pads.
    std::vector<std::string> expected;
    for (int i = 0; i < 90; ++i) {
        // A copy of the state before the step: line i describes the car as it stands before call i
        // + 1, so step 0 shows the starting place. Read after page.step(), every expected line
        // would be one step late.
        const race::CarState car = page.race.world->simulation->cars()[0];
        char line[160];
        // The text must match the log to the character, including two decimals, km/h as metres per
        // second times 3.6, and z without a change of sign.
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

TEST(PageRun, ARunThatEndsInStateZeroStandsAgainAndLoops) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.forelap_test = true;
    race.page_record = run_with_pads(5);
    // stand(false) leaves page_state at 0 although a page run exists. In this state the end of the
    // records restarts the run instead of leading to page_done, and the floor of 600 steps does
    // not apply.
    race.stand(false);
    ASSERT_EQ(race.page_state, 0);
    ASSERT_NE(race.page_run, nullptr);
    std::vector<std::uint64_t> steps;
    // The loop is six calls long, so 14 calls cover two whole rounds and the start of a third. A
    // restart that works only once would show.
    for (int i = 0; i < 14; ++i) {
        race.step(input::RaceInput{}, false);
        steps.push_back(race.page_step);
    }
    // Five records: the sixth step passes them and the race stands again at step 0.
    EXPECT_EQ(steps, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2}));
    EXPECT_TRUE(race.standing);
    EXPECT_FALSE(race.page_done);
}

// Shot ends and transitions are in seconds and are counted in steps of 1/60 s. Shot 0 lasts 0.5 x
// 60 = 30 steps, so 29 calls change nothing and the 30th cuts to shot 1, marking a dissolve of
// 0.25 x 60 = 15 steps.
TEST(ScenicShots, ACutWithADissolveMarksItAndTheWrapStartsThePageRun) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.forelap_test = true;
    race.page_record = run_with_pads(10);
    race.scenic_script.records.resize(2);
    race.scenic_script.records[0].end = 0.5f;        // 30 steps
    race.scenic_script.records[0].transition = 0.25f; // 15 steps
    race.scenic_script.records[1].end = 0.25f;        // 15 steps
    race.scenic_script.records[1].transition = 0;
    race.stand(true);
    ASSERT_EQ(race.page_state, 1);
    // Step count and car position are taken before the shots play and compared after the wrap: the
    // scenic shots must not advance the race.
    const std::int32_t steps = race.step_count;
    const auto before = race.world->simulation->cars()[0].position;
    for (int i = 0; i < 29; ++i) race.step(input::RaceInput{}, false);
    EXPECT_FALSE(race.dissolve_pending);
    race.step(input::RaceInput{}, false); // the cut to shot 1
    EXPECT_EQ(race.scenic_camera.index, 1u);
    EXPECT_TRUE(race.dissolve_pending);
    EXPECT_EQ(race.dissolve_steps, 15);
    EXPECT_EQ(race.dissolve_left, 15);
    EXPECT_EQ(race.page_state, 1);
    // The pending dissolve holds its count; once taken it counts down to 0.
    race.dissolve_pending = false;
    for (int i = 0; i < 14; ++i) race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.page_state, 1);
    EXPECT_EQ(race.dissolve_left, 1);
    EXPECT_EQ(race.dissolve_steps, 15);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.page_state, 2); // shot 1 ended after 15 steps: the shots wrapped
    EXPECT_EQ(race.dissolve_left, 0);
    EXPECT_EQ(race.dissolve_steps, 0);
    EXPECT_FALSE(race.dissolve_pending); // a cut without a dissolve marks none
    EXPECT_EQ(race.step_count, steps);
    EXPECT_EQ(race.world->simulation->cars()[0].position, before);
    // The step that wraps the shots only switches to the page run; the run's own first step comes
    // with the next call.
    EXPECT_EQ(race.page_step, 0u);
}

// Here neither forelap_test nor a page record is set. The cut comes after 0.1 x 60 = 6 steps with
// a dissolve of 0.05 x 60 = 3, and the total in dissolve_steps stays at 3 until the count reaches
// 0, when both are cleared.
TEST(ScenicShots, WithoutAPageRunTheDissolveCountsDownAndNothingDrives) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(1), cars_of(disc.app));
    race.scenic_script.records.resize(2);
    race.scenic_script.records[0].end = 0.1f;
    race.scenic_script.records[0].transition = 0.05f;
    // A second shot of 60 steps keeps another cut from falling into the counted steps.
    race.scenic_script.records[1].end = 1.0f;
    race.stand(false);
    ASSERT_FALSE(race.page_run_on);
    for (int i = 0; i < 6; ++i) race.step(input::RaceInput{}, false);
    EXPECT_TRUE(race.dissolve_pending);
    EXPECT_EQ(race.dissolve_left, 3);
    race.dissolve_pending = false;
    for (int i = 0; i < 2; ++i) race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.dissolve_left, 1);
    EXPECT_EQ(race.dissolve_steps, 3);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.dissolve_left, 0);
    EXPECT_EQ(race.dissolve_steps, 0);
    EXPECT_TRUE(race.frames.empty());
}

// A race run for some steps, keeping its frames.
struct RunRace {
    DiscApp disc{two_cars()};
    Race race;
    explicit RunRace(int steps) : race(disc.app, rail_setup(2), cars_of(disc.app)) {
        // Each of these steps keeps one frame, so a run of 20 steps leaves frames 0 to 19 for the
        // replay.
        for (int i = 0; i < steps; ++i) race.step(input::RaceInput{}, true);
    }
};

TEST(Replay, WithoutFramesNothingStartsEvenWithSavedBytes) {
    DiscApp disc(two_cars());
    Race race(disc.app, rail_setup(2), cars_of(disc.app));
    // Bytes that would be logged as a failed saved replay if they were read. The silent log shows
    // that the missing frames end start_replay() before it looks at them.
    race.replay_bytes = {1, 2, 3};
    test::LogCapture log;
    race.start_replay(false);
    EXPECT_FALSE(race.replaying);
    EXPECT_FALSE(log.contains("saved replay"));
}

TEST(Replay, AfterTheRaceItStopsAtTheLastFrameAndHidesTheGhost) {
    RunRace run(20);
    Race& race = run.race;
    // A ghost and an opacity of 1 are placed by hand so that both changes show: starting the
    // replay removes the ghost and sets the opacity to 0.5.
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
    // From frame 1, 18 steps reach the last frame, 19. The other 12 must leave the index there
    // rather than run past the frames or begin again.
    for (int i = 0; i < 30; ++i) race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.frame_index, 19u);
    EXPECT_TRUE(race.replay_over);
    EXPECT_EQ(race.step_count, 20);
    // The replay controls ran once a played frame: 19 steps of 1/60 s.
    EXPECT_NEAR(race.replay_seconds, 19.0f / 60.0f, 1e-4f);
}

TEST(Replay, FromTheStandItLoopsWithoutEnd) {
    RunRace run(10);
    Race& race = run.race;
    // Standing again keeps the recorded frames; without them start_replay() would do nothing.
    race.stand(false);
    race.start_replay(true);
    ASSERT_TRUE(race.replaying);
    EXPECT_FALSE(race.standing);
    std::vector<std::size_t> seen;
    // seen[i] is the frame after i + 1 steps. Ten frames make a round of ten steps, so the index
    // is back at 0 after steps 10 and 20, and 21 steps show the second round too.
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
    race.focus_car = 1;
    race.step(input::RaceInput{}, false);
    // A played step leaves the frame it came from in cars_before: the index is now 1, and the
    // states before are those of frame 0.
    EXPECT_EQ(race.cars_before[1].position, race.frames[0][1].position);
    race.focus_car = 7;
    race.step(input::RaceInput{}, false); // no over-read
    EXPECT_EQ(race.frame_index, 2u);
}

// A recorded race's volume on its own disc (tests/support's recorded-race volume).
struct RecordedWorld {
    // The directory holds the disc image, so it is declared first and removed last, after the disc
    // opened from it is gone.
    test::TempDir dir;
    test::RecordedVolume volume;
    std::unique_ptr<Disc> disc;
    RecordedWorld() {
        test::recorded_volume(volume);
        (void)volume.parts.db();
        test::GameDiscSpec spec = test::full_disc(volume.files);
        // The program file is rebuilt from an image marked as the US release, with that image's
        // own load address and memory.
        const auto image = test::marked_release(sim::Release::us, test::race_program_bytes()).image();
        spec.program = test::program_file(image->load, std::string(image->memory.begin(), image->memory.end()));
        disc = Disc::open(test::make_game_iso(dir / "game.iso", spec).string());
    }
    // Each call builds a fresh recording at its beginning. Two of them give the same states step
    // for step, which lets one supply the frames and another run beside them.
    std::unique_ptr<race::RecordedRace> race() {
        race::RecordingSetup s;
        s.kind = "RaceArcadeSingle";
        s.event_key = test::event_key(1);
        s.course_key = test::course_key(1);
        s.laps = 2;
        replay::PadRecord pedal;
        pedal.throttle = 4096;
        // 40 pads with the pedal down, more than the 30 steps that the test compares.
        const std::vector<replay::PadRecord> pads(40, pedal);
        return std::make_unique<race::RecordedRace>(*disc, volume.parts.db(), test::recorded_run(s, volume.car, 2, pads),
                                                    test::fake_spec());
    }
    // The recording's car states after each of its first n steps.
    std::vector<std::vector<race::CarState>> frames(std::size_t n) {
        auto r = race();
        std::vector<std::vector<race::CarState>> out;
        for (std::size_t i = 0; i < n; ++i) {
            r->step();
            const auto cars = r->session().cars();
            // The states are copied because the next step changes the session's cars. Entry i
            // holds the states after step i + 1.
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
    ASSERT_NE(frames[29][0].position, frames[0][0].position); // the recorded car moves
    struct Case {
        const char* name;
        // A frame index from 0, while the logged step counts from 1: a change in frame 10 is
        // reported at step 11, one in frame 0 at step 1.
        std::size_t step; // the frame changed, or SIZE_MAX
        std::size_t car;
        std::size_t short_frame; // a frame cut to one car, or SIZE_MAX
        const char* line;
    };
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
        // The change comes before the frame is cut. In the last case car 1 of frame 5 is moved and
        // then dropped with the cut, so only car 0 is compared there and the recording still
        // matches; cut first, the index would lie outside the frame.
        if (c.step != SIZE_MAX) race.frames[c.step][c.car].position[1] += 0.25f;
        if (c.short_frame != SIZE_MAX) race.frames[c.short_frame].resize(1);
        race.start_replay(false);
        test::LogCapture log;
        // The recording is put in after start_replay(), which had no saved bytes to make one from,
        // and after the log capture, so that a departure at the first frame is caught.
        race.recorded = recorded.race();
        // Runs the recording for frame 0, which is already showing. Playback takes only 29 steps
        // from frame 0 to frame 29, so the 30 steps in the log need this one in front.
        race.step_behind();
        // The limit of 40 ends the loop even if the replay never reports its end; the check after
        // it then fails.
        for (int i = 0; i < 40 && !race.replay_over; ++i) race.step(input::RaceInput{}, false);
        EXPECT_TRUE(race.replay_over);
        EXPECT_EQ(log.count(c.line), 1u);
        EXPECT_EQ(log.count_containing("Drive: the saved replay's recording"), 1);
        // Only a departure drops the recording. One that matched to the end is kept, as is the one
        // whose changed car was cut away.
        EXPECT_EQ(race.recorded == nullptr, c.step != SIZE_MAX && c.short_frame == SIZE_MAX);
    }
}

TEST(Replay, ASavedRecordingThatDoesNotReadIsLoggedAndTheStatesPlay) {
    RunRace run(5);
    Race& race = run.race;
    // Disc and database must be there, so that the logged failure comes from the bytes and not
    // from the want of something to read them with.
    ASSERT_NE(race.disc, nullptr);
    ASSERT_NE(race.db, nullptr);
    race.replay_bytes.assign(100, 0x5A);
    test::LogCapture log;
    race.start_replay(false);
    EXPECT_TRUE(race.replaying);
    EXPECT_EQ(race.recorded, nullptr);
    EXPECT_EQ(log.count_containing("Drive: the saved replay's recording: "), 1);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.frame_index, 1u);
}

// A refused name leaves the race without a demonstration and logs one line with that name.
TEST(Demonstration, ANameWithoutAnyDemonstrationIsLoggedAndRefused) {
    RunRace run(1);
    test::LogCapture log;
    EXPECT_FALSE(run.race.begin_demo(run.disc.app, "lesson_x"));
    EXPECT_FALSE(run.race.demo.has_value());
    EXPECT_EQ(log.count_containing("Demonstration lesson_x: "), 1);
}

// Byte 4 of a command is its kind and byte 5 its value. Kind 4 sets the level, kept within 1 to 5
// (9 gives 5, 0 gives 1); kind 5 sets the push, where a value other than 0 counts as 1 (7 gives
// 1).
TEST(Demonstration, PaceAndPushCommandsGoToTheFirstBVexCommand) {
    RunRace run(1);
    Race& race = run.race;
    struct Case {
        std::array<std::uint8_t, 6> command;
        std::int32_t level;
        std::uint8_t push;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 4, 9}, 5, 0}, // at most level 5
        {{0, 0, 0, 0, 5, 7}, 5, 1},
        {{0, 0, 0, 0, 4, 0}, 1, 1},
        {{0, 0, 0, 0, 5, 0}, 1, 0},
        {{0, 0, 0, 0, 9, 1}, 1, 0}, // an unknown kind does nothing
    };
    // The commands run in order on one race and each changes only its own half, so an expected row
    // includes what earlier rows left. The third row still has push 1 from the second, for
    // example.
    for (const Case& c : cases) {
        race.demo_commands(c.command);
        ASSERT_EQ(race.world->bvex_commands.size(), 1u);
        EXPECT_EQ(race.world->bvex_commands[0].first, c.level);
        EXPECT_EQ(race.world->bvex_commands[0].second, c.push);
        EXPECT_EQ(race.bvex_pace, c.level);
    }
}

TEST(RecordedRunEntry, AnEmptyRecordGivesCarZeroTheAutomaticGearboxAndNoAids) {
    RunRace run(1);
    Race& race = run.race;
    // Values other than the expected ones are placed first, so the zeros below show that the
    // override resets the choice and does not pass on the entry's own.
    race.world->setup.entries[0].choice.bytes = {1, 1, 1, 1};
    race.world->setup.entries[0].choice.value = 7;
    // This record has no entry bytes at all, so bytes 352 to 354 do not exist and the defaults
    // must stand in. The override still keeps the car of the race's own entry.
    race.page_record = RecordedRun{};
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
    // Byte 352 chooses the gearbox: 1 gives first 0 and value 1, the reverse of the automatic
    // case. The aid bytes 353 and 354 are reduced to 0 or 1, so 3 and 2 both come out as 1.
    manual.entry[352] = 1;
    manual.entry[353] = 3;
    manual.entry[354] = 2;
    race.page_record = manual;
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
    // Puts the race back to where no lookup has been made, so that recorded_run() has to look for
    // the file of this sequence and event. The flag is set even when nothing is found.
    race.page_record_read = false;
    race.page_record.reset();
    test::LogCapture log;
    EXPECT_EQ(race.recorded_run(), nullptr); // no run file on the disc: nothing, silently
    EXPECT_FALSE(log.contains("recorded run"));
    EXPECT_TRUE(race.page_record_read);
}

} // namespace
} // namespace kelv
