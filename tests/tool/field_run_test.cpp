/*
 * Races small fields of cars on synthetic discs through run_field and checks the laps, the clock,
 * the starting places and the errors it reports. Cars are given as labels or as prepared FieldCar
 * entries. In a run, one callback may change the session before a racing step and another observes
 * it after the step; the tests use the first to plant crossings and the second to record what
 * happened. The fixture keeps two discs open for all its tests, while the program tables, which
 * are global, are set and cleared around each test.
 */
#include "tool/field_run.h"

#include "game/course/runway.h"
#include "game/disc/disc.h"
#include "game/program/program.h"
#include "game/sim/stock.h"
#include "game/db/spec_db.h"
#include "tests/support/course_files.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_progress.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <limits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::sim::ai {
namespace {

// The image is written into the given folder under the given name. Discs used side by side in one
// folder need different names, as with field.iso, long.iso and stadium.iso.
std::unique_ptr<Disc> make_disc(const test::TempDir& dir, const test::FieldDiscSpec& spec,
                                const std::string& name = "field.iso") {
    return Disc::open(test::make_game_iso(dir / name, test::field_disc(spec)).string());
}

// The runs read the disc's program with the tables that name the test program.
struct Tables {
    // The setting is global, so it is tied to an object's lifetime: the destructor puts null back
    // even when a test leaves early through a failed ASSERT.
    Tables() { set_run_tables(&test::fake_spec()); }
    ~Tables() { set_run_tables(nullptr); }
};

// Returns the entries in the order of the labels, which the callers rely on when they change
// cars[i]. Just the label and the equipment are filled in; speed, distance and grid place keep
// their defaults. An unknown label is recorded as a failure but does not stop the loop.
std::vector<FieldCar> stock_cars(Disc& disc, const std::vector<std::string>& labels) {
    std::vector<FieldCar> cars(labels.size());
    db::SpecDb db = open_specdb(disc);
    const Program program = load_run_program(disc);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        cars[i].label = labels[i];
        EXPECT_TRUE(stock_car(db, program, labels[i], cars[i].entry.equipment)) << labels[i];
    }
    return cars;
}

class FieldRunDisc : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because building images is slow work that the
    // tests need not repeat. A missing xorriso fails the suite here instead of skipping it.
    static void SetUpTestSuite() {
        ASSERT_TRUE(test::have_program("xorriso"));
        dir_ = new test::TempDir;
        test::FieldDiscSpec spec;
        spec.radius = 80;
        spec.cars = {"car_a", "car_b", "car_c"};
        const auto road = test::field_ring(spec).bytes();
        const std::string road_text(road.begin(), road.end());
        // "lone" has a road but no driver file, "bare" is a readable course without a road, and
        // "junk" is not a course. FailuresNameWhatIsMissing relies on each of them failing at its
        // own stage.
        const auto course = test::course_file({{1, test::bytes_of("VXM1")}, {55, road}}, 64);
        const auto bare = test::course_file({{1, test::bytes_of("VXM1")}, {32, test::env0_block(1.0f, 1.0f)}});
        spec.extra = {{"crs/junk", "not a course at all", false},
                      {"crs/bare", std::string(bare.begin(), bare.end()), false},
                      {"crs/lone", std::string(course.begin(), course.end()), false}};
        // The static members are raw pointers, so ownership is released to them here and ended by
        // the deletes in TearDownTestSuite.
        disc_ = make_disc(*dir_, spec).release();
        long_ring_ = [] {
            test::FieldDiscSpec l;
            l.course = "long";
            l.lap = 3000;
            l.cars = {"car_a"};
            return make_disc(*dir_, l, "long.iso").release();
        }();
    }
    // The discs go before the folder that holds their images. If the setup stopped early, the
    // pointers are still null and deleting them does nothing.
    static void TearDownTestSuite() {
        delete disc_;
        delete long_ring_;
        delete dir_;
    }
    // googletest makes a new fixture object for each test, so the tables are set before every
    // test's body and cleared after it.
    Tables tables_;
    static test::TempDir* dir_;
    static Disc* disc_;
    static Disc* long_ring_;
};
test::TempDir* FieldRunDisc::dir_ = nullptr;
Disc* FieldRunDisc::disc_ = nullptr;
Disc* FieldRunDisc::long_ring_ = nullptr;

TEST_F(FieldRunDisc, TheRingsCarsLeaveTheGridStayOnTheRoadAndDriveTheirLaps) {
    test::FieldDiscSpec ring;
    // Has to match the radius given in SetUpTestSuite. The progress is measured on a road built
    // here, which must be the same road as the one on the disc.
    ring.radius = 80;
    test::RaceProgress progress(course::Runway::parse(test::field_ring(ring).bytes()));
    const FieldRun run = run_field(*disc_, "ring", std::vector<std::string>{"car_a", "car_b", "car_c"}, 2, Pace{}, 240,
                                   [&](const Session& s, const Field&) { progress.see(s.cars()); });
    ASSERT_EQ(run.cars.size(), 3u);
    for (std::size_t i = 0; i < run.cars.size(); ++i)
        progress.laps(i, static_cast<std::int32_t>(run.cars[i].lap_times.size()));
    ASSERT_EQ(progress.failure(2), "");
    for (const CarRun& car : run.cars) {
        EXPECT_TRUE(car.finished) << car.label;
        ASSERT_EQ(car.lap_times.size(), 2u) << car.label;
        // A lap of about 500 m: neither a crawl nor faster than a car drives.
        for (double t : car.lap_times) {
            // The bounds are speeds turned into times: 500 m at 80 m/s take 6.25 s, and at 3 m/s
            // about 167 s.
            EXPECT_GT(t, 500 / 80.0) << car.label;
            EXPECT_LT(t, 500 / 3.0) << car.label;
        }
        EXPECT_GT(car.top_speed, 10.0f) << car.label;
    }
}

// Six cars on a stadium with walls along both edges (half circles of 40 m joined by straights
// of 150 m, so the cars brake from the straights into bends tighter than the ring's): every car
// of the field leaves the grid, keeps between the walls and finishes its three laps.
TEST_F(FieldRunDisc, ASixCarFieldFinishesThreeLapsOfAWalledStadium) {
    test::FieldDiscSpec spec;
    spec.course = "oval";
    spec.radius = 40;
    spec.straight = 150;
    spec.gates = 48;
    spec.walls = true;
    spec.cars = {"car_a", "car_b", "car_c", "car_d", "car_e", "car_f"};
    const auto disc = make_disc(*dir_, spec, "stadium.iso");
    test::RaceProgress progress(course::Runway::parse(test::field_ring(spec).bytes()));
    // The greatest distance of any car from the road's centre line over all the steps. It is
    // gathered during the run because the final positions would not show a car that left the road
    // and came back.
    float widest = 0;
    const FieldRun run = run_field(*disc, "oval", spec.cars, 3, Pace{}, 600, [&](const Session& s, const Field&) {
        progress.see(s.cars());
        for (const race::CarState& c : s.cars())
            widest = std::max(widest, std::fabs(test::off_stadium_line(spec.radius, spec.straight, c.position[0],
                                                                       c.position[2])));
    });
    ASSERT_EQ(run.cars.size(), 6u);
    for (std::size_t i = 0; i < run.cars.size(); ++i)
        progress.laps(i, static_cast<std::int32_t>(run.cars[i].lap_times.size()));
    // Makes sure that the observer really saw six cars before the verdict on them is read.
    ASSERT_EQ(progress.field(), 6u);
    ASSERT_EQ(progress.failure(3), "");
    // 300 m of straights and 251 m of bends.
    EXPECT_NEAR(run.lap_length, 300 + 2 * 3.14159265 * 40, 2.0);
    // Keeps the cars' positions at least half a metre inside the edge where the wall stands.
    EXPECT_LT(widest, spec.half_width - 0.5f) << "a car went through a wall";
    for (const CarRun& car : run.cars) {
        EXPECT_TRUE(car.finished) << car.label;
        ASSERT_EQ(car.lap_times.size(), 3u) << car.label;
        for (double t : car.lap_times) {
            // The same speed bounds as for the ring, here on the measured lap: about 551 m give
            // 6.9 s to 184 s.
            EXPECT_GT(t, run.lap_length / 80.0) << car.label;
            EXPECT_LT(t, run.lap_length / 3.0) << car.label;
        }
    }
}

TEST_F(FieldRunDisc, TheDefaultBudgetCountsLapsFromTheLapLengthAndOneLapForNone) {
    struct Case {
        int laps;
        std::uint64_t steps;
    };
    // max(3000 / 5, 400) x 2 + 60 = 1,260 s; with no laps one lap's 660 s. The car drives its
    // laps (the ring is 500 m round, its gates stretched to 3,000 m), so each step's crossings
    // are taken one back before the next: no crossing ever counts and the whole budget runs.
    const std::vector<FieldCar> cars = stock_cars(*long_ring_, {"car_a"});
    // At 60 steps a second, 1,260 s make 75,600 steps and 660 s make 39,600.
    for (const Case c : {Case{2, 75'600}, Case{0, 39'600}}) {
        std::uint64_t steps = 0;
        // A time of 0 asks for the default budget, unlike a small positive time, which is taken as
        // it stands. The last argument takes back crossings before each step.
        const FieldRun run = run_field(*long_ring_, "long", cars, c.laps, Pace{}, 0,
                                       [&](const Session&, const Field&) { ++steps; },
                                       [](Session& s, Field&) { s.states[0].crossings -= 1; });
        ASSERT_GE(run.lap_length, 3000.0f);
        ASSERT_LT(run.lap_length, 3001.0f);
        EXPECT_EQ(steps, c.steps) << c.laps << " on a lap of " << run.lap_length;
        // The literal is 1/60 rounded to a float and then widened. The time has to be the step
        // count multiplied by it; adding it up step by step would gather rounding errors and fail
        // the exact comparison.
        EXPECT_EQ(run.seconds, static_cast<double>(c.steps) * 0.01666666753590107) << c.laps;
        ASSERT_EQ(run.cars.size(), 1u);
        EXPECT_FALSE(run.cars[0].finished);
    }
}

TEST_F(FieldRunDisc, TheClockCountsRacingStepsOnlyAndABudgetBelowOneStepRunsNone) {
    std::vector<std::uint64_t> counts;
    // Half a second is 30 steps. The first observed step_count is 1, so neither the countdown nor
    // an earlier step reaches the observer.
    const FieldRun run = run_field(*disc_, "ring", std::vector<std::string>{"car_a", "car_b"}, 3, Pace{}, 0.5,
                                   [&](const Session& s, const Field&) { counts.push_back(s.step_count); });
    ASSERT_EQ(counts.size(), 30u);
    for (std::size_t i = 0; i < counts.size(); ++i) EXPECT_EQ(counts[i], i + 1) << "the countdown is not counted";
    EXPECT_EQ(run.seconds, 30 * 0.01666666753590107);
    EXPECT_EQ(run.course, "ring");
    ASSERT_EQ(run.cars.size(), 2u);
    EXPECT_EQ(run.cars[1].label, "car_b");

    // Both times are shorter than a sixtieth of a second. The observer is then not called, but the
    // run still returns its car, with no laps and no incidents.
    for (const double seconds : {0.01, 1.0 / 61}) {
        std::size_t calls = 0;
        const FieldRun none = run_field(*disc_, "ring", std::vector<std::string>{"car_a"}, 3, Pace{}, seconds,
                                        [&](const Session&, const Field&) { ++calls; });
        EXPECT_EQ(calls, 0u);
        EXPECT_EQ(none.seconds, 0.0);
        ASSERT_EQ(none.cars.size(), 1u);
        EXPECT_TRUE(none.cars[0].lap_times.empty());
        EXPECT_EQ(none.cars[0].incidents.walls, 0u);
    }
}

// Not-a-number and negative values become 0 steps and huge ones a fixed ceiling. The limits have
// to apply before the conversion, since in C++ turning a double that does not fit into an integer
// is undefined.
TEST(FieldRunBudget, OutsideSecondsAreClampedBeforeTheyCount) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(step_budget(std::nan("")), 0u);
    EXPECT_EQ(step_budget(-inf), 0u);
    EXPECT_EQ(step_budget(-1e300), 0u);
    EXPECT_EQ(step_budget(0.01), 0u);
    // A sixtieth must give one whole step. The step length as a float is slightly longer than
    // 1/60, so dividing by it and cutting off the fraction would give 0.
    EXPECT_EQ(step_budget(1.0 / 60), 1u);
    EXPECT_EQ(step_budget(1.5), 90u);
    EXPECT_EQ(step_budget(1e300), 1099511627776u);
    EXPECT_EQ(step_budget(inf), 1099511627776u);
}

// With three cars the first stands 360 m before the line and the others 20 m further back each.
// Distances are measured along the lap, so 360 m before the line reads as lap - 360.
TEST_F(FieldRunDisc, RollingStartsStandTwentyMetresApartBeforeTheLineWithoutStartDelays) {
    std::vector<FieldCar> cars = stock_cars(*disc_, {"car_a", "car_b", "car_c"});
    for (FieldCar& c : cars) c.entry.start_speed = 20;
    Pace pace;
    pace.staggered = 1;
    std::vector<float> distances;
    // Starts at a value that is neither expected result, so a callback that did not run would be
    // noticed.
    std::uint8_t staggered = 9;
    float lap = 0;
    // A budget of 1/60 s is one step, so the callback runs once, before the cars have moved, and
    // collects exactly one distance per car.
    const FieldRun run = run_field(*disc_, "ring", cars, 2, pace, 1.0 / 60, {}, [&](Session& s, Field& f) {
        for (const race::CarState& state : s.cars()) distances.push_back(state.distance);
        staggered = f.pace.staggered;
        lap = f.cars().lap_length();
    });
    ASSERT_EQ(distances.size(), 3u);
    EXPECT_EQ(staggered, 0) << "rolling starts switch the start delays off";
    EXPECT_NEAR(distances[0], lap - 360, 0.5);
    EXPECT_NEAR(distances[1], lap - 380, 0.5);
    EXPECT_NEAR(distances[2], lap - 400, 0.5);

    // A given start distance and a given grid place stay.
    cars[0].entry.start_distance = -100;
    // Places count from 0 at the front, each 20 m behind the last: place 2 is 360 + 40 = 400 m
    // before the line and place 0 is 360 m. The first car's own distance of -100 overrides its
    // place.
    cars[1].entry.grid_place = 2;
    cars[2].entry.grid_place = 0;
    // Empties the list of the first run, as otherwise the indices below would read the old
    // distances.
    distances.clear();
    (void)run_field(*disc_, "ring", cars, 2, pace, 1.0 / 60, {}, [&](Session& s, Field&) {
        for (const race::CarState& state : s.cars()) distances.push_back(state.distance);
    });
    ASSERT_EQ(distances.size(), 3u);
    EXPECT_NEAR(distances[0], lap - 100, 0.5);
    EXPECT_NEAR(distances[1], lap - 400, 0.5) << "grid place 2 of 3 is the last";
    EXPECT_NEAR(distances[2], lap - 360, 0.5);

    // Standing starts keep the drivers' start delays.
    for (FieldCar& c : cars) c.entry.start_speed = 0;
    (void)run_field(*disc_, "ring", cars, 2, pace, 1.0 / 60, {}, [&](Session&, Field& f) { staggered = f.pace.staggered; });
    EXPECT_EQ(staggered, 1);
}

// Crossings are given to the cars' states before chosen steps, as the session's lap counting
// would make them.
struct Crossings {
    std::vector<std::tuple<std::uint64_t, std::size_t, int>> at; // step, car, crossing index
    std::uint64_t step = 0;
    // Called before each racing step. An entry takes effect when the number of calls so far equals
    // its step, counted from 0, and several entries may name the same step for different cars.
    void operator()(Session& s, Field&) {
        for (const auto& [when, car, index] : at)
            if (when == step) s.states[car].crossings = index;
        ++step;
    }
};

TEST_F(FieldRunDisc, LapsAreTimedBetweenCrossingsUntilTheAskedLapsAreDone) {
    const std::vector<FieldCar> cars = stock_cars(*disc_, {"car_a", "car_b"});
    // Car 0 reaches crossings 1, 2 and 3, one more than the two laps asked. Car 1 is set back to
    // -1 first, as if it had yet to reach the line, so its crossing 0 starts its clock and
    // crossing 1 ends its first lap.
    Crossings crossings{{{30, 0, 1}, {90, 0, 2}, {150, 0, 3}, {0, 1, -1}, {60, 1, 0}, {120, 1, 1}}};
    std::vector<std::int32_t> seen;
    const FieldRun run = run_field(*disc_, "ring", cars, 2, Pace{}, 4,
                                   [&](const Session& s, const Field&) { seen.push_back(s.cars()[0].crossings); },
                                   std::ref(crossings));
    ASSERT_EQ(seen.size(), 240u) << "car 1 never finishes: the whole budget runs";
    ASSERT_EQ(seen[0], 0) << "a car short of half a lap starts at crossing 0";
    const CarRun& a = run.cars[0];
    ASSERT_EQ(a.lap_times.size(), 2u);
    // A crossing planted before step 30 is timed after that step, when 31 steps have passed. The
    // car began at crossing 0, so its first lap counts from time 0.
    EXPECT_EQ(a.lap_times[0], 31 * kStepSeconds - 0.0);
    // Written as the difference of two clock readings and not as 60 steps, because the comparison
    // is exact and the two forms may round differently. The planted third crossing adds no lap.
    EXPECT_EQ(a.lap_times[1], 91 * kStepSeconds - 31 * kStepSeconds);
    EXPECT_EQ(a.total, a.lap_times[0] + a.lap_times[1]);
    EXPECT_TRUE(a.finished);
    const CarRun& b = run.cars[1];
    ASSERT_EQ(b.lap_times.size(), 1u);
    EXPECT_EQ(b.lap_times[0], 121 * kStepSeconds - 61 * kStepSeconds) << "timed from its first crossing";
    EXPECT_FALSE(b.finished);
    EXPECT_EQ(run.seconds, 240 * kStepSeconds);
}

TEST_F(FieldRunDisc, WithNoLapsACarFinishesAtItsFirstCrossingAndTheRunEnds) {
    std::vector<FieldCar> cars = stock_cars(*disc_, {"car_a", "car_b"});
    for (FieldCar& c : cars) c.entry.start_speed = 20;
    // Both cars start before the line at -1, and reaching crossing 0 is enough to finish when no
    // laps are asked. The later of the two crossings comes before step 40, counted from 0, so 41
    // steps are run.
    Crossings crossings{{{0, 0, -1}, {0, 1, -1}, {20, 0, 0}, {40, 1, 0}}};
    std::uint64_t steps = 0;
    std::vector<std::uint8_t> held;
    const FieldRun run = run_field(*disc_, "ring", cars, 0, Pace{}, 60,
                                   [&](const Session& s, const Field&) {
                                       ++steps;
                                       // Read after the step. The crossing planted before step 20
                                       // still shows 1 in held[20] and the change appears in
                                       // held[21], one step later.
                                       held.push_back(s.cars()[0].computer_driven);
                                   },
                                   std::ref(crossings));
    ASSERT_EQ(run.cars.size(), 2u);
    for (const CarRun& car : run.cars) {
        EXPECT_TRUE(car.finished) << car.label;
        EXPECT_TRUE(car.lap_times.empty());
        // No lap was timed, so the total stays 0 although the car took 21 or 41 steps to reach the
        // line.
        EXPECT_EQ(car.total, 0.0);
        EXPECT_GT(car.top_speed, 0.0f);
    }
    EXPECT_EQ(steps, 41u) << "the run stops once every car has finished";
    EXPECT_EQ(run.seconds, 41 * kStepSeconds);
    ASSERT_EQ(held.size(), 41u);
    EXPECT_EQ(held[20], 1) << "held at its rolling pace until the line";
    EXPECT_EQ(held[21], 0) << "the crossing lets the car go";
}

TEST_F(FieldRunDisc, FailuresNameWhatIsMissing) {
    struct Case {
        const char* course;
        std::vector<std::string> cars;
        std::string error;
    };
    // The cases follow the parts a run needs: cars in the field, a known car, a known course, a
    // readable one, a road in it and a driver file beside it.
    for (const Case& c : {Case{"ring", {}, "session: no cars"},
                          Case{"ring", {"car_a", "no_such"}, "run: no car no_such"},
                          Case{"missing", {"car_a"}, "run: no course missing"},
                          Case{"junk", {"car_a"}, "run: junk is not a course"},
                          Case{"bare", {"car_a"}, "run: the course bare has no road"},
                          Case{"lone", {"car_a"}, "ai: no driver file crs/lone.ad"}}) {
        // Stays in place if nothing is thrown, so a run that wrongly succeeds shows up as a clear
        // mismatch.
        std::string got = "no error";
        try {
            (void)run_field(*disc_, c.course, c.cars, 1, Pace{}, 1, {});
        } catch (const std::runtime_error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.error) << c.course;
    }
}

// Repeats a race on the same open disc and compares positions and engine speeds exactly. A
// difference in the last bit is enough to fail, and so is any state that the first run leaves
// behind for the second.
TEST_F(FieldRunDisc, TwoRunsOfOneFieldAgreeStepForStep) {
    const auto trace = [&] {
        std::vector<float> seen;
        (void)run_field(*disc_, "ring", std::vector<std::string>{"car_a", "car_b", "car_c"}, 3, Pace{}, 2,
                        [&](const Session& s, const Field&) {
                            for (const race::CarState& c : s.cars()) {
                                seen.push_back(c.position[0]);
                                seen.push_back(c.position[2]);
                                seen.push_back(c.engine_rpm);
                            }
                        });
        return seen;
    };
    const std::vector<float> a = trace();
    // Two seconds are 120 steps, each with three values for three cars. Without this check two
    // empty traces would count as equal.
    EXPECT_EQ(a.size(), 120u * 9);
    EXPECT_EQ(a, trace());
}

} // namespace
} // namespace kelv::sim::ai
