// Licence and machine tests judged inside the race's live step, and the race's driving modes,
// on a synthetic disc's rail race whose simulation is replaced by scripted car states: the
// goal line, the verdicts and how the car leaves the test, the machine test's goal, the
// Forelap edition's stop and finish camera, B-Vex switching and pit commands, A-Vex points,
// the replay buttons and the licence sound.

#include "game/race/screen/race_run.h"

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/program/program.h"
#include "tests/support/log_capture.h"
#include "tests/support/pit_fakes.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/driving_race_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/race_run_fixtures.h"
#include "game/sim/rules/driver_input.h"
#include "game/sim/session.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scripted_race.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace kelv {
namespace {

using test::ScriptedSim;

// Asking for more than three cars still gives three, the number of labels; all of them share the
// model "m1". Entry 0 is "a", the car that license_setup gives the player.
test::RaceDiscSpec spec_of(std::size_t n) {
    test::RaceDiscSpec spec;
    const char* labels[] = {"a", "b", "c"};
    for (std::size_t i = 0; i < n && i < 3; ++i) spec.cars.push_back({labels[i], std::string("Car ") + labels[i], "m1"});
    return spec;
}

// The base for the scripted tests: one lap with no countdown, so a car with one line crossing is
// already on its last lap. Both opponents are named whatever the car count, which comes from
// `cars` alone; the disc spec must hold at least that many.
kelv::Setup license_setup(std::int32_t cars) {
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = cars;
    setup.opponents = {"b", "c"};
    setup.start_type = race::StartType::kStandingTimed;
    setup.countdown = 0;
    setup.laps = 1;
    setup.sequence = "license";
    return setup;
}

// A race over scripted states: the flow starts again on them.
struct Scripted {
    // The order of these members matters: they are destroyed from the last to the first, so the
    // race goes before the simulation and the app it was built on.
    test::DiscApp disc;
    ScriptedSim sim;
    std::unique_ptr<Race> race;

    // Both spec constructors open the disc through DiscApp's own constructor and then begin the
    // race; this one just builds the spec for a number of cars first.
    Scripted(const kelv::Setup& setup, std::size_t cars) : Scripted(setup, spec_of(cars)) {}
    Scripted(const kelv::Setup& setup, const test::RaceDiscSpec& spec) : disc(spec) { begin(setup); }
    // For a disc that carries more than a race spec, such as one with patched program words. The
    // disc must be open before begin() reads the car list from it. EXPECT is used because
    // GoogleTest's ASSERT macros return from the function, which a constructor does not allow.
    Scripted(const kelv::Setup& setup, const test::GameDiscSpec& game, WorldHooks hooks) {
        EXPECT_EQ(disc.open(game), "");
        begin(setup, std::move(hooks));
    }
    // Builds the race from whatever the disc holds, with an empty car list when the app has no
    // database, then hands its car states over to `sim`. From there on a step takes the cars from
    // the script.
    void begin(const kelv::Setup& setup, WorldHooks hooks = {}) {
        race = std::make_unique<Race>(disc.app, setup, disc.app.db() ? disc.app.db()->cars() : std::vector<db::CarEntry>{},
                                      std::move(hooks));
        test::script_race(*race, sim);
    }
    ~Scripted() {
        // Drops the pit stops while the race, the script and the disc still stand. A test that
        // builds its stops on local fakes has to reset them itself, since locals declared after
        // this object are gone before this destructor runs.
        if (race) race->world->pit_stops.reset();
    }
    // Writes the scripted state directly, so the car stays there for the following steps. Use it
    // for rivals: step_to() moves car 0 alone.
    void place(std::size_t car, float d) { sim.states[car].distance = d; }
    // One live step, the player's car standing at `d` after the world's step.
    void step_to(float d) {
        // The script applies `next` during the step, so the race sees the old distance before it
        // and `d` after it. That pair is what a goal line crossing is worked out from. The hook is
        // cleared afterwards so that a later plain step() does not move the car again.
        sim.next = [d](std::vector<race::CarState>& s) { s[0].distance = d; };
        race->step(input::RaceInput{}, false);
        sim.next = nullptr;
    }
    // Leaves the scripted states as they are: the clock runs on and the car stands still.
    void step() { race->step(input::RaceInput{}, false); }
};

// Takes two values for any format; one that uses a single number ignores the second, so callers
// pass 0 there. Lines longer than 159 characters are cut.
std::string text(const char* format, double a, double b) {
    char line[160];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

// The clock runs at 3 ticks to the millisecond and 50 ticks to a step. Run times in whole
// milliseconds drop the remaining ticks, while the log line divides the ticks themselves, so the
// two can differ in the third decimal.
TEST(LicenseGoal, TheGoalsLogLineCountsTheRunInTicks) {
    Scripted r(license_setup(1), 1);
    Race& race = *r.race;
    // The goal at 300 m and the last position at 300.5 m must both lie inside one lap, or the
    // distance would wrap before the goal is reached.
    ASSERT_GT(race.flow.setup().lap_length, 310.0f);
    race.license.set_goal_distance(300);
    // One crossing in a race of one lap puts the car on its last lap, where the goal counts.
    race.flow.cars[0].crossings = 1;
    // Wait for a step whose half-step finish leaves two ticks over a whole ms.
    r.step_to(299.5f);
    // The next step ends at clock + 50 and the goal falls 25 ticks before that. Each further step
    // adds 50, which is 2 modulo 3, so the remainder goes through all three values and at most two
    // extra steps reach 2. The car waits at 299.5 m meanwhile, short of the goal.
    for (int k = 0; k < 3 && (race.flow.clock + 50 - 25) % 3 != 2; ++k) r.step_to(299.5f);
    test::LogCapture log;
    r.step_to(300.5f);
    ASSERT_TRUE(race.flow.cars[0].finished);
    const std::int64_t ticks = race.flow.cars[0].finish_ticks;
    ASSERT_EQ(ticks % 3, 2);
    // Finds the start of the run by taking the run's milliseconds from the finish's whole
    // milliseconds, then goes back to ticks. With a start at 0 and a finish at tick 125, 125 / 3
    // gives 41 ms, the run is 41 ms and the start comes out as 0.
    const std::int64_t start_ticks = 3 * (ticks / 3 - race.flow.run_ms(0));
    const std::string in_ticks =
        text("Drive: the license test's goal at %.1f m: %.3f s", 300.0, static_cast<double>(ticks - start_ticks) / 3000.0);
    // Guards the test itself: the two ways of counting must print different texts here, or the log
    // check below would prove nothing. For 125 ticks, 125 / 3000 prints 0.042 and 41 ms prints
    // 0.041.
    EXPECT_NE(in_ticks, text("Drive: the license test's goal at %.1f m: %.3f s", 300.0,
                             static_cast<double>(race.flow.run_ms(0)) / 1000.0))
        << "the whole ms round the other way";
    EXPECT_TRUE(log.has(in_ticks)) << in_ticks;
}

// The goal lies halfway between the two positions, (300 - 299.5) / (300.5 - 299.5) = 0.5, so the
// finish belongs to the middle of the second step and not to its end.
TEST(LicenseGoal, AGoalCrossedBetweenTwoStepsFinishesAtItsFraction) {
    Scripted r(license_setup(1), 1);
    Race& race = *r.race;
    ASSERT_GT(race.flow.setup().lap_length, 310.0f);
    race.license.set_goal_distance(300);
    race.flow.cars[0].crossings = 1;
    test::LogCapture log;
    r.step_to(299.5f);
    // The run must already be going in this first step; with a countdown of 0 it is.
    ASSERT_GE(race.flow.since_go, 0);
    EXPECT_FALSE(race.flow.cars[0].finished);
    // The race remembers the distance of the step before, which is the lower end of the next
    // step's crossing check.
    EXPECT_EQ(race.license.goal_distance_seen(), 299.5f);
    r.step_to(300.5f);
    ASSERT_TRUE(race.flow.cars[0].finished);
    // Half a step (25 ticks) before the step's clock.
    EXPECT_EQ(race.flow.cars[0].finish_ticks, race.flow.clock - 25);
    EXPECT_TRUE(log.has(text("Drive: the license test's goal at %.1f m: %.3f s", 300.0,
                             static_cast<double>(race.flow.run_ms(0)) / 1000.0)));
    // The test's end: a plain test coasts down, its result popup starts.
    EXPECT_TRUE(log.has("Drive: the test's end: the car coasts down (mode 1)"));
    EXPECT_TRUE(race.license.test_end_done());
    EXPECT_EQ(race.results.result_ms(), race.flow.run_ms(0));
    EXPECT_EQ(race.results.since_end(), 1); // counted once in the same step
}

TEST(LicenseGoal, NoFinishTooFarApartOrBeforeTheLastLap) {
    // In the second case the car passes the goal with one crossing of two laps, so a lap is still
    // to come. In the third it has not crossed the start line at all, so its run has not begun.
    // The positions are the ones that do finish a test of one lap with one crossing.
    struct Case {
        std::int32_t laps, crossings;
        float seen, reached;
    } cases[] = {{1, 1, 150, 260}, {2, 1, 299.5f, 300.5f}, {1, 0, 299.5f, 300.5f}};
    // Each case gets a race of its own, because the goal memory and the finish state carry over
    // from step to step.
    for (const Case& c : cases) {
        kelv::Setup setup = license_setup(1);
        setup.laps = c.laps;
        Scripted r(setup, 1);
        r.race->license.set_goal_distance(300);
        r.race->flow.cars[0].crossings = c.crossings;
        test::LogCapture log;
        r.step_to(c.seen);
        r.step_to(c.reached);
        EXPECT_FALSE(r.race->flow.cars[0].finished) << c.laps << " " << c.seen;
        EXPECT_EQ(log.count_containing("goal at"), 0) << c.laps << " " << c.seen;
        // Without a line crossing nothing is seen.
        EXPECT_EQ(r.race->license.goal_distance_seen(), c.crossings >= 1 ? c.reached : -1.0f);
    }
}

// The grid's first place (8, 8) and the road around it; a box well along the course.
constexpr std::array<float, 4> kBoxAtTheGrid{0, 0, 16, 24};
// Boxes hold the two low bounds first and then the two high ones, so this one spans 40 to 64 on
// the first axis and 200 to 240 on the second.
constexpr std::array<float, 4> kBoxFurtherOn{40, 200, 64, 240};

// Uses the positions and the crossing count that finish a test with a goal line, so the box on the
// course is the one thing that keeps this car from finishing.
TEST(LicenseGoal, ACourseWithAStopBoxHasNoGoalLine) {
    test::RaceDiscSpec spec = spec_of(1);
    spec.stop_box = kBoxFurtherOn;
    Scripted r(license_setup(1), spec);
    Race& race = *r.race;
    ASSERT_TRUE(race.license.stop_box());
    race.license.set_goal_distance(300);
    race.flow.cars[0].crossings = 1;
    test::LogCapture log;
    r.step_to(299.5f);
    r.step_to(300.5f);
    EXPECT_FALSE(race.flow.cars[0].finished);
    EXPECT_EQ(log.count_containing("goal at"), 0);
    EXPECT_EQ(race.license.goal_distance_seen(), -1.0f) << "the line is not watched";
}

// A licence test on the driving ring: the player's car stands on the grid, 3 m past the
// start gate at (80, 0, 0), and is not driven.
kelv::Setup stop_test(std::int32_t kind) {
    kelv::Setup setup = test::free_run();
    setup.sequence = "license";
    setup.license_rules.kind = kind;
    return setup;
}

// The ring comes in two parts, course files and a program. The full disc is built over the files
// and then takes the ring's program as well, so that both belong to the same race. The disc is
// open once the constructor returns.
struct RingApp : test::DiscApp {
    explicit RingApp(const test::RaceDiscSpec& spec) {
        const test::SessionRaceDisc files = test::driving_race_disc(spec);
        test::GameDiscSpec game = test::full_disc(files.files);
        game.program = files.program;
        EXPECT_EQ(open(game), "");
    }
};

// Unlike the scripted tests, this one runs the race's own session, so the wheels' contact and
// surface marks come from the simulated road and not from a script.
TEST(LicenseStopBox, ACarStandingInTheCoursesBoxEndsAStopTestOnceTheRaceIsLive) {
    // The start gate at (80, 0, 0) lies between the bounds 70 to 90 and -12 to 6, and so does a
    // car standing 3 m past it. The other box has the opposite sign on the first axis and lies
    // across the ring.
    constexpr std::array<float, 4> under_grid{70, -12, 90, 6};
    constexpr std::array<float, 4> across_the_ring{-90, -10, -70, 10};
    struct Case {
        const char* name;
        std::array<float, 4> box;
        std::int32_t kind;
        bool stops;
        const char* end; // a stop test of kind 1 ends braking, any other test coasting
    } cases[] = {{"the box under the grid, kind 1", under_grid, 1, true, "brakes to a stop (mode 2)"},
                 {"the box under the grid, kind 0", under_grid, 0, true, "coasts down (mode 1)"},
                 {"a test of kind 2 is no stop test", under_grid, 2, false, ""},
                 {"the box across the ring", across_the_ring, 1, false, ""},
                 {"no box", {}, 1, false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RaceDiscSpec spec;
        spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}};
        spec.stop_box = c.box;
        RingApp disc(spec);
        Race race(disc.app, stop_test(c.kind), disc.app.db()->cars(), test::fake_tables());
        ASSERT_NE(race.world->session, nullptr);
        // A box counts when its high bound is above its low one. The case without a box has all
        // zeros, 0 > 0 is false, and the course reports none.
        EXPECT_EQ(race.license.stop_box(), c.box[2] > c.box[0]);
        test::LogCapture log;
        int live_steps = 0;
        // Two limits end the loop: 600 steps in all, in case the race never goes live, and 60 live
        // steps for the cases in which the car must not finish. A step counts as live when the
        // hold has run out by its end, so the step that releases the cars is the first.
        for (int k = 0; k < 600 && live_steps < 60 && !race.flow.cars[0].finished; ++k) {
            race.step(input::RaceInput{}, false);
            if (race.flow.hold_left <= 0) ++live_steps;
        }
        ASSERT_GT(live_steps, 0) << "the race went live";
        const race::CarState& car = race.world->simulation->cars()[0];
        // Every wheel has to touch the road and stand on a surface with the box's mark; one wheel
        // outside is enough to make this false.
        const bool marked = std::all_of(car.wheels.begin(), car.wheels.end(), [](const race::CarState::Wheel& w) {
            return w.contact == 1 && (w.surface_flags & race::kStopBoxMark) != 0;
        });
        // The mark follows the box and not the kind of test. The case of kind 2 therefore has all
        // wheels on the mark and still does not end, which shows that its kind is the reason.
        EXPECT_EQ(marked, c.box == under_grid) << "the wheels stand on the road's mark";
        EXPECT_EQ(race.flow.cars[0].finished, c.stops);
        if (!c.stops) {
            EXPECT_EQ(live_steps, 60);
            continue;
        }
        // Finished in the first live step, at the standing car's moment within it, as a success.
        EXPECT_EQ(live_steps, 1);
        // The loop stopped right after the finishing step, so the car still has the state that was
        // judged and the moment can be worked out again from it. It is a fraction of the step and
        // is empty when the car is not stopped in the box.
        const std::optional<float> moment = race::stopped_in_box(car, sim::Release::us);
        ASSERT_TRUE(moment.has_value());
        ASSERT_LT(*moment, 1.0f);
        // clock - 50 is the start of the finishing step. The fraction is turned into ticks and cut
        // to a whole number, so a moment of 0.33 gives 16.5 and counts as 16.
        EXPECT_EQ(race.flow.cars[0].finish_ticks, race.flow.clock - 50 + static_cast<std::int64_t>(*moment * 50.0f));
        EXPECT_FALSE(race.license.test_failed());
        EXPECT_TRUE(log.has(std::string("Drive: the test's end: the car ") + c.end));
        EXPECT_EQ(race.results.result_ms(), race.flow.run_ms(0));
    }
}

// The player starts at 20 m and gains 5 m a step against rivals standing at 62 m and 52 m. At 55 m
// it has passed one of them and does not lead yet; at 65 m, in the ninth step, it leads.
TEST(LicenseJudging, KindSixFailsInTheFirstStepThePlayerLeads) {
    kelv::Setup setup = license_setup(3);
    setup.license_rules.kind = 6;
    setup.license_rules.rivals = 2;
    Scripted r(setup, 3);
    Race& race = *r.race;
    ASSERT_EQ(race.world->cars.size(), 3u);
    // The judge is set by hand with the same rules as the setup, before the first step that it
    // should judge.
    race.license.set_judge(race::LicenseJudge(setup.license_rules));
    r.place(1, 62);
    r.place(2, 52);
    test::LogCapture log;
    float d = 20;
    int failed_at = -1, led_at = -1;
    // Ten steps leave one to spare after the ninth. The loop ends at the failure, so the checks
    // below see the race as it was in that very step.
    for (int k = 0; k < 10 && failed_at < 0; ++k) {
        d += 5;
        r.step_to(d);
        // Notes the first step in which the player stands ahead of the farther rival,
        // independently of the race's own verdict.
        if (led_at < 0 && d > 62) led_at = k;
        if (race.license.test_failed()) failed_at = k;
    }
    EXPECT_EQ(failed_at, led_at);
    ASSERT_TRUE(race.flow.cars[0].finished);
    // The failure is stamped with the clock at the step's end, cut to whole milliseconds before it
    // becomes seconds. The last argument is not used by this format.
    EXPECT_TRUE(log.has(text("Drive: the test failed (kind 6, leading) at %.3f s", 
                             static_cast<double>(race.flow.clock / 3) / 1000.0, 0)));
    // No judge kind: the failure mode of kind 6, which here drives on; a kind 0 would brake.
    ASSERT_EQ(race::license_fail_mode(setup.license_rules, 6, false), race::kDriveOn);
    ASSERT_EQ(race::license_fail_mode(setup.license_rules, 0, false), race::kBrakeToStop);
    EXPECT_TRUE(log.has("Drive: the test's end: the car drives on (mode 3)"));
    // A failed test shows no result; the orbit started at 0 and turned once.
    EXPECT_EQ(race.results.since_end(), -1);
    EXPECT_EQ(race.results.result_ms(), -1);
    // The orbit turns by half a degree a step, and the failing step has already made the first
    // turn.
    EXPECT_EQ(race.cameras.orbit_degrees(), 0.5f);
    r.step();
    EXPECT_EQ(race.cameras.orbit_degrees(), 1.0f);
    EXPECT_EQ(race.cameras.orbit_degrees_before(), 0.5f);
}

TEST(LicenseJudging, TheFifthConeFinishesACountOfFiveAndACountOfZeroNever) {
    for (const std::int32_t count : {5, 0}) {
        kelv::Setup setup = license_setup(1);
        setup.license_rules.cone_target = count;
        Scripted r(setup, 1);
        Race& race = *r.race;
        race.license.set_judge(race::LicenseJudge(setup.license_rules));
        // A cone a step for a count of five; none with a count of zero (one would be a hit).
        race.license.set_license_probe([count](race::LicenseStep& s) { s.cones = count > 0 ? 1 : 0; });
        int finished_at = -1;
        // The cones come one a step, so the count of five is reached at k = 4. With a count of
        // zero all 20 steps have to pass without a finish.
        for (int k = 0; k < 20 && finished_at < 0; ++k) {
            r.step_to(20.0f + static_cast<float>(k));
            if (race.flow.cars[0].finished) finished_at = k;
        }
        if (count == 5) {
            // A finish by cones counts as a success, so the run ends here but the test is not
            // failed.
            EXPECT_EQ(finished_at, 4);
            EXPECT_FALSE(race.license.test_failed());
            EXPECT_EQ(race.license.judge().cones_touched(), 5);
            // Success at the step's end.
            EXPECT_EQ(race.flow.cars[0].finish_ticks, race.flow.clock);
        } else {
            EXPECT_EQ(finished_at, -1);
        }
    }
}

TEST(LicenseJudging, AJudgesVerdictLogsTheStepAndStartsTheOrbit) {
    kelv::Setup setup = license_setup(1);
    setup.license_rules.wall_limit = 0; // any wall contact fails
    Scripted r(setup, 1);
    Race& race = *r.race;
    race.license.set_judge(race::LicenseJudge(setup.license_rules));
    // Starts the orbit away from 0 so that the reset can be seen: the failure puts it to 0 and
    // then turns it once.
    race.cameras.set_orbit_degrees(90);
    test::LogCapture log;
    // A step without a hit comes first, to show that the limit of 0 fails a contact and not the
    // mere presence of a judge.
    r.step_to(20);
    EXPECT_FALSE(race.license.test_failed());
    // The probe stays in place for the rest of the test and reports the same hit in every later
    // step. That is what makes the later check for a single failure line meaningful.
    race.license.set_license_probe([](race::LicenseStep& s) { s.wall = 2.5f; });
    r.step_to(21);
    ASSERT_TRUE(race.license.test_failed());
    // Dividing by 3 as integers cuts the time to whole milliseconds, as the log line does; 125
    // ticks give 41 ms and 0.041 s.
    const double at = static_cast<double>(race.flow.clock / 3) / 1000.0;
    char line[200];
    std::snprintf(line, sizeof line,
                  "Drive: the test failed (kind 4: wall 2.50, car 0.00, cones 0, wheels off 0, pit 0) at %.3f s", at);
    EXPECT_TRUE(log.has(line)) << log.texts().back();
    EXPECT_EQ(race.cameras.orbit_degrees(), 0.5f);
    EXPECT_EQ(race.cameras.orbit_degrees_before(), 0.0f);
    // The failure's own mode: a hit on a plain test coasts down.
    EXPECT_TRUE(log.has("Drive: the test's end: the car coasts down (mode 1)"));
    // The judge answers once; the end runs once.
    for (int k = 0; k < 5; ++k) r.step();
    EXPECT_EQ(log.count_containing("Drive: the test failed"), 1);
    EXPECT_EQ(log.count_containing("Drive: the test's end"), 1);
    // The orbit wraps at 360 degrees.
    race.cameras.set_orbit_degrees(359.75f);
    r.step();
    // Half a degree on from 359.75 is 360.25, and the full turn is taken off.
    EXPECT_EQ(race.cameras.orbit_degrees(), 0.25f);
}

// The state's two hit figures, the strongest wall and car hits of the step, judged against
// the test's limits (a car hit in hundredths; the rail race's cars have no mass, so any wall
// hit is over a limit). The step's sound contact alone is no hit.
TEST(LicenseJudging, TheCarsWallAndCarHitFiguresFailTheTestOverItsLimits) {
    // Car hits are compared in hundredths: 1.6 counts as 160 and is over 150, 1.4 counts as 140
    // and is not. A limit of 255 lets the wall hit of 10 through, while 0 fails a hit of any
    // strength; a figure of 0 does not break a limit of 0.
    struct Case {
        const char* name;
        float wall, car;
        std::int32_t wall_limit, car_limit;
        std::uint8_t sound_kind;
        bool fails;
    } cases[] = {
        {"a wall hit against limit 0", 10.0f, 0, 0, 255, 0, true},
        {"a car hit against limit 0", 0, 0.5f, 255, 0, 0, true},
        {"a car hit of 1.6 over a limit of 150", 0, 1.6f, 255, 150, 0, true},
        {"a car hit of 1.4 under a limit of 150", 0, 1.4f, 255, 150, 0, false},
        {"no limits", 10.0f, 0.5f, 255, 255, 0, false},
        {"a sound contact without hit figures", 0, 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        kelv::Setup setup = license_setup(1);
        setup.license_rules.wall_limit = c.wall_limit;
        setup.license_rules.car_limit = c.car_limit;
        Scripted r(setup, 1);
        Race& race = *r.race;
        race.license.set_judge(race::LicenseJudge(setup.license_rules));
        // One step without hits first, so that a failure afterwards can come from the figures of
        // the next step alone.
        r.step_to(20);
        ASSERT_FALSE(race.license.test_failed());
        test::LogCapture log;
        // Captures the case by reference, which is fine because the hook runs inside the step
        // below and is cleared before the case changes.
        r.sim.next = [&c](std::vector<race::CarState>& s) {
            s[0].distance = 21;
            // The two figures sit at the start of road_extra, the wall's first and the car's 4
            // further on. They are copied as raw float bytes, so the order and the offset must
            // match what the race reads there.
            std::memcpy(s[0].road_extra.data(), &c.wall, sizeof c.wall);
            std::memcpy(s[0].road_extra.data() + 4, &c.car, sizeof c.car);
            // The sound contact is set apart from the hit figures. The last case has this contact
            // with both figures at 0 and must pass even though both limits are 0.
            s[0].contact_kind = c.sound_kind;
            s[0].contact_force = c.sound_kind ? 1.0f : 0.0f;
        };
        race.step(input::RaceInput{}, false);
        r.sim.next = nullptr;
        EXPECT_EQ(race.license.test_failed(), c.fails) << c.name;
        // A failure also ends the run, so the car is finished exactly when the test is failed.
        EXPECT_EQ(race.flow.cars[0].finished, c.fails) << c.name;
        if (c.fails) EXPECT_EQ(log.count_containing("Drive: the test failed (kind 4: "), 1) << c.name;
    }
}

// The program's off-course surface words reach the live test: four wheels on a surface whose
// word is set fail it as off the course; a surface byte of 32 or more is on the course, even
// where its low five bits name an off-course word.
TEST(LicenseJudging, WheelsOnTheProgramsOffCourseSurfacesFailTheTest) {
    // The map patches single bytes of the program by address. Surface words are 4 bytes each, so
    // surface 5 starts at offset 20, and setting its second byte is enough to make the word differ
    // from zero.
    std::map<std::uint32_t, std::uint8_t> words;
    words[race::kLicenceSurfaceWords + 4 * 5 + 1] = 0x80;
    const test::GameDiscSpec game = test::race_world_disc(spec_of(1), true, words);
    struct Case {
        std::uint8_t surface;
        bool fails;
    } cases[] = {{5, true}, {4, false}, {37, false}};
    // Surface 4 has no word set by this patch and passes. 37 is 32 + 5, so masking it to five bits
    // would give the off-course surface 5; it has to pass because the whole byte is looked at
    // first.
    for (const Case& c : cases) {
        Scripted r(license_setup(1), game, test::fake_tables());
        Race& race = *r.race;
        r.step_to(20);
        ASSERT_FALSE(race.license.test_failed());
        test::LogCapture log;
        r.sim.next = [&c](std::vector<race::CarState>& s) {
            s[0].distance = 21;
            // All four wheels are put in contact on the same surface, which is why the failure
            // line counts 4 wheels off.
            for (race::CarState::Wheel& w : s[0].wheels) {
                w.contact = 1;
                w.surface = c.surface;
            }
        };
        race.step(input::RaceInput{}, false);
        r.sim.next = nullptr;
        EXPECT_EQ(race.license.test_failed(), c.fails) << int(c.surface);
        // Kind 3 names the off-course failure here, where a hit on a wall or a car is logged as
        // kind 4.
        if (c.fails)
            EXPECT_EQ(log.count_containing("Drive: the test failed (kind 3: wall 0.00, car 0.00, cones 0, wheels off 4, "
                                           "pit 0) at "),
                      1);
    }
}

TEST(LicenseJudging, MissionsOfTheThirdConductorAndOtherSequencesAreNotJudged) {
    // The rules and the probe are those of a sure failure, a wall hit of 5 against a limit of 0.
    // If the race judged these sequences, the very first step would fail.
    for (const auto& [sequence, conductor] : {std::pair<std::string, int>{"mission", 3}, {"single_race", 0}}) {
        kelv::Setup setup = license_setup(1);
        setup.sequence = sequence;
        setup.conductor = static_cast<std::uint8_t>(conductor);
        setup.license_rules.wall_limit = 0;
        Scripted r(setup, 1);
        r.race->license.set_judge(race::LicenseJudge(setup.license_rules));
        r.race->license.set_license_probe([](race::LicenseStep& s) { s.wall = 5; });
        for (int k = 0; k < 3; ++k) r.step_to(20.0f + static_cast<float>(k));
        EXPECT_FALSE(r.race->license.test_failed()) << sequence;
        EXPECT_FALSE(r.race->flow.cars[0].finished) << sequence;
    }
}

// Both kinds run the same scripted lap, so the differences in the result come from the kind alone.
TEST(MachineTest, TheTopSpeedTestShowsSpeedAndOthersTheRunTime) {
    for (const std::int32_t kind : {3, 1}) {
        kelv::Setup setup = license_setup(1);
        setup.sequence = "machine_test";
        setup.machine_test = kind;
        Scripted r(setup, 1);
        Race& race = *r.race;
        // The lap's length is read from the race because the distances below wrap at it.
        const float lap = race.flow.setup().lap_length;
        test::LogCapture log;
        // Round the lap once: the line crossing that starts it, then the one that ends it.
        float d = lap - 30;
        bool over = false;
        // Starting 30 m before the line at 3 m a step, the car crosses it for the first time after
        // about ten steps and for the second time a lap later. The 400 steps cover 1,200 m, so a
        // course longer than about 1,170 m would need a higher limit.
        for (int k = 0; k < 400 && !over; ++k) {
            d += 3;
            // Keeps the remainder past the line instead of going back to 0, so the car moves
            // evenly over the line as it would when driven.
            if (d >= lap) d -= lap;
            r.step_to(d);
            over = race.flow.cars[0].finished;
        }
        ASSERT_TRUE(over) << kind;
        char line[160];
        // The script moves the distance and leaves the car's speed alone, so the top speed in the
        // line is 0.00 for both kinds.
        std::snprintf(line, sizeof line, "Drive: the machine test's goal: %lld ms, top speed %.2f km/h",
                      static_cast<long long>(race.flow.run_ms(0)), 0.0);
        EXPECT_TRUE(log.has(line)) << kind;
        EXPECT_EQ(race.results.since_end(), 1) << kind;
        EXPECT_EQ(race.results.split_since(), -1) << kind;
        // The top speed test leaves a note in place of a time, and -1 stands for no result time.
        // The other kind does the reverse: an empty note and the run's milliseconds.
        if (kind == 3) {
            EXPECT_EQ(race.results.result_note(), "speed");
            EXPECT_EQ(race.results.result_ms(), -1);
        } else {
            EXPECT_EQ(race.results.result_note(), "");
            EXPECT_EQ(race.results.result_ms(), race.flow.run_ms(0));
            EXPECT_GT(race.results.result_ms(), 0);
        }
    }
}

TEST(ForelapLicense, AFinishCameraBrakesTheCarAndTurnsWithoutWrapping) {
    kelv::Setup setup = license_setup(1);
    Scripted r(setup, 1);
    Race& race = *r.race;
    race.license.set_forelap_test(true);
    // Giving the camera a distance is what turns it on here; the second race below leaves it alone
    // and gets the other ending.
    race.cameras.edit_forelap_finish_camera().distance = 6;
    r.step_to(20);
    // The camera does not turn while the run is still going.
    EXPECT_EQ(race.cameras.forelap_finish_camera().azimuth, 0.0f);
    race.flow.finish_now(0, 1.0f);
    // 800 steps at half a degree make 400 degrees. The loop goes past a full turn on purpose,
    // since a camera that wrapped would end at 40.
    for (int k = 0; k < 800; ++k) {
        r.step_to(21);
        // The plain test's finish mode stays unset throughout: the brake is held by the finish
        // camera's own ending.
        ASSERT_EQ(race.license.finish_mode(), 0);
        EXPECT_EQ(race.inputs[0].brake, 1.0f) << k;
        EXPECT_EQ(race.inputs[0].throttle, 0.0f) << k;
    }
    EXPECT_TRUE(race.license.test_end_done());
    EXPECT_EQ(race.cameras.forelap_finish_camera().azimuth, 400.0f);
    // The Forelap edition's own end never logs the plain test's end nor orbits.
    EXPECT_EQ(race.cameras.orbit_degrees(), 0.0f);
    // Without a finish camera the computer keeps the car.
    Scripted plain(setup, 1);
    plain.race->license.set_forelap_test(true);
    plain.race->flow.finish_now(0, 1.0f);
    plain.step_to(21);
    // The expected brake comes from the same line following, applied to the car as it was before
    // the step. The test thus shows who drives the car without fixing a value for the brake.
    EXPECT_EQ(plain.race->inputs[0].brake,
              race::follow_line(plain.race->world->line(), plain.race->cameras.cars_before()[0], -2, 1).brake);
    EXPECT_EQ(plain.race->cameras.forelap_finish_camera().azimuth, 0.0f);
}

// ---- Driving modes ----

kelv::Setup race_setup(std::int32_t cars) {
    // Three laps leave room for the pit commands, which depend on how many laps are still to run.
    kelv::Setup setup = license_setup(cars);
    setup.sequence = "single_race";
    setup.laps = 3;
    return setup;
}

TEST(DrivingMode, SwitchingTwiceChangesAndLogsOnceAndKeepsTheView) {
    kelv::Setup setup = race_setup(2);
    setup.view = 3;
    Scripted r(setup, 2);
    Race& race = *r.race;
    ASSERT_EQ(race.view, 3);
    // Turned on beforehand so that the switch can be seen to turn it off.
    race.pad_recorder.set_keep(true);
    test::LogCapture log;
    race.set_driving_mode(true);
    race.set_driving_mode(true);
    EXPECT_EQ(log.count_containing("Drive: the driving mode at"), 1);
    // No step has run yet, which is why both switches are logged at 0.0 s.
    EXPECT_TRUE(log.has("Drive: the driving mode at 0.0 s: B-vex"));
    EXPECT_TRUE(race.bvex_mode);
    EXPECT_TRUE(race.cameras.view_cut());
    EXPECT_FALSE(race.pad_recorder.keep());
    // B-vex takes the chosen view away, and -1 stands for none. The old one is kept in the
    // cameras, put back on the return to A-vex and then forgotten there.
    EXPECT_EQ(race.view, -1);
    // The world has to follow the switch when it has a field of computer cars; without one its
    // flag may stay as it was.
    EXPECT_TRUE(race.world->bvex_mode || race.world->field == nullptr);
    race.set_driving_mode(false);
    EXPECT_EQ(race.view, 3);
    EXPECT_FALSE(race.cameras.view_saved().has_value());
    EXPECT_TRUE(log.has("Drive: the driving mode at 0.0 s: A-vex"));
}

TEST(DrivingMode, AWatchedCarOtherThanThePlayersIsLetGo) {
    Scripted r(race_setup(2), 2);
    Race& race = *r.race;
    // Car 0 is the player's, so a focus of 1 means that another car is being watched. The result
    // values are filled in as well, to show that the switch clears them.
    race.bvex_recorder.set_focus(1);
    race.results.set_result_ms(5);
    race.results.set_result_note("x");
    race.results.set_since_end(3);
    race.set_driving_mode(true);
    EXPECT_EQ(race.bvex_recorder.focus(), 0u);
    // Letting go of the car on the way into B-vex starts this count at 0. On the way back to A-vex
    // the same thing leaves it at -1, not running.
    EXPECT_EQ(race.results.focus_since(), 0);
    EXPECT_EQ(race.results.result_ms(), -1);
    EXPECT_EQ(race.results.result_note(), "");
    EXPECT_EQ(race.results.since_end(), -1);
    race.bvex_recorder.set_focus(1);
    race.set_driving_mode(false);
    EXPECT_EQ(race.results.focus_since(), -1);
}

TEST(DrivingMode, AutodriveNeverChangesTheMode) {
    kelv::Setup setup = race_setup(2);
    setup.autodrive = true;
    Scripted r(setup, 2);
    test::LogCapture log;
    // The mode is read and its opposite asked for, so the test holds whichever mode autodrive
    // starts in.
    const bool before = r.race->bvex_mode;
    r.race->set_driving_mode(!before);
    EXPECT_EQ(r.race->bvex_mode, before);
    EXPECT_EQ(log.count_containing("driving mode"), 0);
}

// With 3 laps the third crossing begins the last one and the command is refused; after the second
// it still goes through. With 0 crossings the run has not begun. A lap count of 0 sets no last
// lap, so 5 crossings are fine, but the command still needs B-vex.
TEST(BVexPit, TheCommandWaitsForALapAndStopsAtTheLastOne) {
    struct Case {
        std::int32_t laps, crossings;
        bool bvex, sent;
    } cases[] = {{3, 3, true, false}, {3, 0, true, false}, {0, 5, true, true}, {3, 2, true, true}, {0, 5, false, false}};
    for (const Case& c : cases) {
        kelv::Setup setup = race_setup(2);
        setup.laps = c.laps;
        Scripted r(setup, 2);
        if (c.bvex) r.race->set_driving_mode(true);
        r.race->flow.cars[0].crossings = c.crossings;
        test::LogCapture log;
        r.race->bvex_pit();
        // Command 6 with argument 1 asks for a stop. A refused command leaves the mail empty and
        // writes no log line.
        EXPECT_EQ(r.race->pad_recorder.mail().command, c.sent ? 6 : 0) << c.laps << " " << c.crossings;
        EXPECT_EQ(r.race->pad_recorder.mail().command_arg, c.sent ? 1 : 0) << c.laps << " " << c.crossings;
        EXPECT_EQ(log.count_containing("Drive: B-vex pit command at"), c.sent ? 1 : 0);
    }
}

TEST(BVexPit, TheCommandTogglesThePitRequestAndTravelsInThePadMail) {
    Scripted r(race_setup(2), 2);
    Race& race = *r.race;
    test::PitField pf(2, {}, 1000.0f);
    test::FakePitSim pit_sim(2);
    // The stops work on the local field and the local fake simulation, so they must be dropped
    // before those two go out of scope.
    race.world->pit_stops = std::make_unique<sim::ai::PitStops>(*pf.field, sim::Program{}, 2, pit_sim.hooks(),
                                                                sim::ai::PitRace{});
    race.set_driving_mode(true);
    race.flow.cars[0].crossings = 1;
    test::LogCapture log;
    race.bvex_pit();
    EXPECT_EQ(race.pad_recorder.mail().command, 6);
    EXPECT_EQ(race.pad_recorder.mail().command_arg, 1);
    r.step_to(20);
    // The step moved the command into the player's pad frame.
    EXPECT_EQ(race.pad_recorder.bytes()[16 + 4], 6);
    EXPECT_EQ(race.pad_recorder.bytes()[16 + 5], 1);
    EXPECT_EQ(race.pad_recorder.mail(), sim::rules::PadMail{});
    // Sets the request by hand, as if the car had taken the first command. With it set, the same
    // button sends argument 0, which takes the request back.
    race.world->pit_stops->cars[0].flags |= sim::ai::PitCar::kPitRequested;
    race.bvex_pit();
    EXPECT_EQ(race.pad_recorder.mail().command, 6);
    EXPECT_EQ(race.pad_recorder.mail().command_arg, 0);
    // One step of 50 ticks is about 0.017 s, so the second command is also printed at 0.0 s and
    // both lines read the same.
    EXPECT_EQ(log.count("Drive: B-vex pit command at 0.0 s"), 2u);
    race.world->pit_stops.reset();
}

TEST(PadLog, AStepInThePitLaneCarriesTheDefaultPitOrder) {
    for (const bool in_pit : {true, false}) {
        Scripted r(race_setup(2), 2);
        Race& race = *r.race;
        test::PitField pf(2, {}, 1000.0f);
        test::FakePitSim pit_sim(2);
        race.world->pit_stops = std::make_unique<sim::ai::PitStops>(*pf.field, sim::Program{}, 2, pit_sim.hooks(),
                                                                    sim::ai::PitRace{});
        // The log keeps its frames only when asked to, and one frame is added for each step.
        race.pad_recorder.set_keep(true);
        r.step_to(20);
        // The flag is set between the two steps, so the first frame shows a car outside the pit
        // lane and the second one inside it.
        if (in_pit) race.world->pit_stops->cars[0].flags |= sim::ai::PitCar::kInPitZone;
        r.step_to(21);
        ASSERT_EQ(race.pad_recorder.log().size(), 2u);
        const auto& first = race.pad_recorder.log()[0];
        const auto& last = race.pad_recorder.log()[1];
        EXPECT_EQ(first[16], 0) << "a step outside the pit lane is left as it was";
        const std::array<std::uint8_t, 4> mark{last[16], last[17], last[18], last[19]};
        // In the pit lane the first four bytes of the mail carry the default order; outside it
        // they stay at zero.
        EXPECT_EQ(mark, in_pit ? (std::array<std::uint8_t, 4>{1, 254, 254, 254}) : (std::array<std::uint8_t, 4>{}))
            << in_pit;
        race.world->pit_stops.reset();
    }
}

// Runs on the race's own session to follow the whole way of a choice: from the pad recorder's mail
// into the session's mailbox, and from there into the answers of the player's car.
TEST(SessionMail, APitChoiceReachesThePlayersCarThroughTheSessionsMailbox) {
    test::DiscApp disc;
    test::RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    ASSERT_EQ(disc.open(test::race_world_disc(spec, true, {})), "");
    kelv::Setup setup = race_setup(2);
    WorldHooks hooks;
    hooks.tables = &test::fake_spec();
    Race race(disc.app, setup, disc.app.db()->cars(), hooks);
    ASSERT_NE(race.world->session, nullptr);
    sim::Session& session = *race.world->session;
    ASSERT_FALSE(session.extras.empty());
    // The car waits in its box with the tyre question open.
    session.extras[0].phase.pit_flags = sim::rules::kPitWaiting | sim::rules::kPitTyreQuestion;
    race.pad_recorder.edit_mail().pit_kind = 1;
    race.pad_recorder.edit_mail().front_tyres = 3;
    race.pad_recorder.edit_mail().rear_tyres = 255;
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.pad_recorder.mail(), sim::rules::PadMail{});
    // Both mailboxes are empty after one step, so the choice was passed on and taken within that
    // step and will not be answered twice.
    EXPECT_EQ(session.pad_mail[0], sim::rules::PadMail{}) << "the session took it";
    // The front tyres are answer 0 and the rear ones answer 1, passed through unchanged. The
    // answer also ends the waiting.
    EXPECT_EQ(session.extras[0].pit_answer[0], 3);
    EXPECT_EQ(session.extras[0].pit_answer[1], 255);
    EXPECT_EQ(session.extras[0].phase.pit_flags & sim::rules::kPitWaiting, 0);
}

TEST(AVex, OnlyRacesOfTwoCarsInTheCountingSequencesEarnPoints) {
    for (const auto& [sequence, counts] :
         {std::pair<std::string, bool>{"mission", true}, {"solo_event", true}, {"single_race", true},
          {"championship", true}, {"license", false}, {"free_run", false}}) {
        kelv::Setup setup = race_setup(2);
        setup.sequence = sequence;
        Scripted r(setup, 2);
        EXPECT_EQ(r.race->avex_race(), counts) << sequence;
    }
    // A single car earns nothing even in a sequence that counts, as there is no one to beat.
    Scripted one(race_setup(1), 1);
    EXPECT_FALSE(one.race->avex_race());
}

TEST(AVex, AWinWithComputerDrivingEarnsNothingButOnTheJapaneseRelease) {
    Scripted r(race_setup(2), 2);
    Race& race = *r.race;
    // The rival stands at 5 m and the player goes to 30 m, which gives the player first place
    // before the finish is called.
    r.place(1, 5);
    r.step_to(30);
    ASSERT_EQ(race.flow.place(0), 1);
    EXPECT_EQ(race.avex_taken(), 0); // not finished yet
    race.flow.finish_now(0, 1.0f);
    // Any distance driven by the computer is enough to lose the points on releases 0 and 1;
    // release 2 pays them all the same.
    race.bvex_recorder.set_distance(10);
    const int points = static_cast<int>(race.world->avex_points(false));
    for (const std::uint8_t release : {0, 1, 2}) {
        race.release = release;
        EXPECT_EQ(race.avex_taken(), release == 2 ? points : 0) << int(release);
    }
    // With no computer driving, the same win on release 0 earns the full points. This shows that
    // the distance was what cost them above.
    race.bvex_recorder.set_distance(0);
    race.release = 0;
    EXPECT_EQ(race.avex_taken(), points);
    // A loser earns nothing.
    race.flow.order = {1, 0};
    EXPECT_EQ(race.avex_taken(), 0);
}

TEST(ReplayButtons, APressSeenInAnyFrameReachesTheNextStepHeldFlagsAreReplaced) {
    Scripted r(race_setup(1), 1);
    Race& race = *r.race;
    race::ReplayPad press;
    press.cross = true;
    press.l3 = true;
    press.left_held = true;
    race.view_input(press);
    // A second frame without buttons, before any step has run. The presses of the first frame have
    // to survive it, while the held flag takes the new value and goes out.
    race.view_input(race::ReplayPad{});
    EXPECT_TRUE(race.director.replay_pad().cross);
    EXPECT_TRUE(race.director.replay_pad().l3);
    EXPECT_FALSE(race.director.replay_pad().up);
    EXPECT_FALSE(race.director.replay_pad().left_held);
    race::ReplayPad held;
    held.triangle_held = true;
    // Another held flag arrives with this frame and is taken over, and the press from the first
    // frame is still waiting for its step.
    race.view_input(held);
    EXPECT_TRUE(race.director.replay_pad().triangle_held);
    EXPECT_TRUE(race.director.replay_pad().cross);
}

TEST(LicenseSound, OnlyTheFirstLevelOfARunSoundsAndPausingReachesTheRaceSound) {
    Scripted r(license_setup(1), 1);
    Race& race = *r.race;
    // The race sound on SDL's dummy audio driver, in place of the world's.
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    // The hint has to be set before the audio subsystem starts, since SDL picks its driver then.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
    {
        torv::AudioEngine engine("");
        torv::Vfs vfs{nullptr};
        // Built on the local engine and file system, so it has to be gone before this block ends.
        race.world->impl->sound = std::make_unique<audio::RaceSound>(
            vfs, engine, std::make_shared<audio::SoundLibrary>(), audio::RaceSoundTables{}, audio::StreamPlayer{});
        audio::RaceSound& sound = *race.world->sound();
        race.license_sound(0);
        race.license_sound(2);
        EXPECT_TRUE(race.license.result_sound_played());
        // A reference to the sound's own record, so it must not be used after the sound is
        // replaced or reset.
        const auto& calls = sound.calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "license 0"), 1);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "license 2"), 0);
        race.pause_sound(true);
        EXPECT_EQ(sound.calls().back(), "pause 1");
        race.pause_sound(false);
        EXPECT_EQ(sound.calls().back(), "pause 0");
        // The next run sounds again.
        race.begin_run(false, false);
        EXPECT_FALSE(race.license.result_sound_played());
        // Level 2 sounds this time, though it was held back before. What counts is being the first
        // of the run, not the level itself.
        race.license_sound(2);
        EXPECT_EQ(sound.calls().back(), "license 2");
        // Drops the sound while the engine and the file system it uses still exist. The engine
        // itself then goes at the end of the block, before the audio subsystem is shut down.
        race.world->impl->sound.reset();
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // Without a race sound nothing sounds and nothing fails.
    race.license_sound(1);
    race.pause_sound(true);
}

} // namespace
} // namespace kelv
