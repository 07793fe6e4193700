/*
 * Drives RaceFlow step by step with made-up car distances and checks its clock, line crossings,
 * finishes, order and results. A step adds 50 ticks to the clock and 3 ticks make a millisecond,
 * so times can be worked out by hand from the distances. Crossing times are also compared with
 * console arithmetic written out in the tests, because host floats can land one tick away. Most
 * tests build a setup with lapping, create a flow from starting distances and feed it further
 * distances through step.
 */
#include "game/race/flow/race_flow.h"

#include "tests/support/ee_plain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using namespace kelv::race;
using torv::ee::F;

// Builds car states in which only the distance is set, one car per number in the order given; the
// rest keeps its defaults.
std::vector<CarState> at(std::initializer_list<float> distances) {
    std::vector<CarState> states;
    for (float d : distances) {
        CarState s;
        s.distance = d;
        states.push_back(s);
    }
    return states;
}

// A race over a 1,000 m lap that starts at once, every car having taken the line.
FlowSetup lapping(std::size_t cars) {
    FlowSetup s;
    s.start_type = race::StartType::kAtOnce;
    s.lap_length = 1000;
    // With 0 laps, crossing the line does not end the race; tests that need a finish set a lap
    // count, a time limit or a target.
    s.race_laps = 0;
    s.line_taken.assign(cars, true);
    return s;
}

// The hold lasts 480 steps, with beeps 180, 120 and 60 steps before the go. The step that brings
// the go already counts as racing time, so the clock shows 50 then and 121 · 50 = 6050 after step
// 600.
TEST(RaceFlow, TypeOneStartBeepsThenGoes) {
    FlowSetup setup;
    setup.start_type = race::StartType::kStandingShort;
    setup.lap_length = 1000;
    const auto cars = at({990, 980});
    RaceFlow flow(setup, cars);
    EXPECT_EQ(flow.hold_steps, 480);
    EXPECT_EQ(flow.since_go, -1);
    std::vector<int> beeps, goes;
    for (int step = 1; step <= 600; ++step) {
        const auto ev = flow.step(cars);
        if (ev.count_beep) beeps.push_back(step);
        if (ev.go) goes.push_back(step);
        if (step < 480) {
            EXPECT_EQ(flow.clock, 0) << step;
        }
        if (step == 480) {
            EXPECT_EQ(flow.clock, 50);
            EXPECT_EQ(flow.since_go, 0);
        }
    }
    EXPECT_EQ(beeps, (std::vector<int>{300, 360, 420}));
    EXPECT_EQ(goes, (std::vector<int>{480}));
    EXPECT_EQ(flow.since_go, 120);
    EXPECT_EQ(flow.clock, 121 * 50);
}

TEST(RaceFlow, HoldStepsByStartType) {
    // The start types by the numbers the event rows carry.
    struct Case {
        std::int32_t type;
        std::int32_t seconds;
        int steps;
    };
    // Types 2 and 1 have fixed holds and ignore the 9 seconds. Type 0 uses 60 steps per second, so
    // 3 gives 180; a negative number gives 0, and INT32_MAX stays at INT32_MAX instead of
    // overflowing. The other numbers give no hold.
    for (const Case c : {Case{2, 9, 600}, Case{1, 9, 480}, Case{0, 3, 180}, Case{0, -4, 0}, Case{3, 5, 0},
                         Case{-1, 5, 0}, Case{-2, 5, 0}, Case{7, 5, 0}, Case{0, INT32_MAX, INT32_MAX}})
        EXPECT_EQ(start_hold_steps(static_cast<StartType>(c.type), c.seconds), c.steps) << c.type << " " << c.seconds;
}

// From 998 to 2 the car covers 2 m before the line and 2 m after it, so it crosses halfway through
// the 50-tick step. Starting at clock 600 that is tick 625, and 625 / 3 gives 208 ms after
// truncation.
TEST(RaceFlow, CrossingHalfwayLiesTwentyFiveTicksIn) {
    FlowSetup setup = lapping(1);
    setup.race_laps = 1;
    RaceFlow flow(setup, at({998}));
    flow.resume(0, 1, 0, 600, 998);
    const auto ev = flow.step(at({2}));
    ASSERT_EQ(ev.finished, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(flow.cars[0].finish_ticks, 625);
    EXPECT_EQ(flow.cars[0].line_ticks, 625);
    EXPECT_EQ(flow.cars[0].last_lap_ms, 208);
    EXPECT_EQ(flow.cars[0].laps, 1);
    EXPECT_EQ(flow.clock, 650);
}

// A run resumed in its middle has completed the laps after its start crossing: the lap shown
// and the laps behind follow, and the next crossing completes one lap more.
TEST(RaceFlow, AResumedCarHasCompletedTheLapsAfterItsStartCrossing) {
    struct Case {
        std::int32_t crossings, laps, shown;
    };
    // Completed laps are the crossings minus one, never below 0, and the lap shown is one more.
    // Five crossings mean 4 laps done and lap 5 on display; -3 acts like none.
    for (const Case c : {Case{2, 1, 2}, Case{1, 0, 1}, Case{0, 0, 1}, Case{5, 4, 5}, Case{-3, 0, 1}}) {
        FlowSetup setup = lapping(2);
        setup.race_laps = 9;
        RaceFlow flow(setup, at({500, 500}));
        flow.cars[0].laps = 7; // whatever the car had before
        flow.resume(0, c.crossings, 0, 100, 990);
        EXPECT_EQ(flow.cars[0].laps, c.laps) << c.crossings;
        EXPECT_EQ(flow.lap_shown(0), c.shown) << c.crossings;
    }
    FlowSetup setup = lapping(2);
    setup.race_laps = 3;
    RaceFlow flow(setup, at({990, 500}));
    flow.resume(0, 2, 0, 100, 990);
    const auto results = flow.results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].car, 0u);
    EXPECT_EQ(results[1].laps_behind, 1) << "car 1 has completed none";
    flow.step(at({10, 510}));
    EXPECT_EQ(flow.cars[0].crossings, 3);
    EXPECT_EQ(flow.cars[0].laps, 2);
    EXPECT_EQ(flow.lap_shown(0), 3);
}

// The crossing fraction worked in host floats would give one tick more or less here.
TEST(RaceFlow, CrossingTicksFollowConsoleFloats) {
    int checked = 0;
    std::mt19937 rng(154);
    // Distances whose fraction lands next to a whole tick, nudged by a few units in the last place.
    std::uniform_int_distribution<int> tick_of(1, 49), nudge(-4, 4);
    std::uniform_real_distribution<float> lap_of(50.0f, 8000.0f), share(0.0f, 1.0f);
    for (int n = 0; n < 200000 && checked < 3; ++n) {
        const float lap = lap_of(rng);
        const int k = tick_of(rng);
        const float before = lap * 0.4f * share(rng) + 0.01f;
        const float a = lap - before;
        // Chosen so that before / (before + b) is close to k / 50, which puts the crossing next to
        // tick k. With k = 25, b equals before.
        float b = before * static_cast<float>(50 - k) / static_cast<float>(k);
        // Adding a small integer to the bits moves to a neighbouring float. A negative nudge wraps
        // in unsigned arithmetic and gives the float just below.
        b = std::bit_cast<float>(std::bit_cast<std::uint32_t>(b) + nudge(rng));
        // Keeps only pairs that count as a forward crossing, where the distance falls by more than
        // half a lap.
        if (!(b + lap * 0.5f < a)) continue;
        // Worked again from a, which was rounded when it was made from lap, so it can differ from
        // before.
        const float host_before = lap - a;
        const int host = static_cast<int>(host_before / (host_before + b) * 50.0f);
        const F eb = torv::ee::sub(torv::ee::from_host(lap), torv::ee::from_host(a));
        const F sum = torv::ee::add(eb, torv::ee::from_host(b));
        const F frac = torv::ee::div(eb, sum);
        const F scaled = torv::ee::mul(frac, F{0x42480000u});
        const int console = torv::ee::to_int(scaled);
        if (host == console) continue;
        FlowSetup setup = lapping(1);
        setup.lap_length = lap;
        setup.race_laps = 1;
        RaceFlow flow(setup, at({a}));
        flow.step(at({b}));
        ASSERT_TRUE(flow.cars[0].finished) << a << " " << b << " " << lap;
        EXPECT_EQ(flow.cars[0].finish_ticks, console) << a << " " << b << " " << lap;
        EXPECT_NE(flow.cars[0].finish_ticks, host);
        ++checked;
    }
    // Fails if the search finds fewer than three such cases, so the test cannot pass by comparing
    // nothing.
    EXPECT_EQ(checked, 3);
}

// cross's interpolation written one console operation a line, against the flow on seeded
// random distances.
TEST(RaceFlow, CrossingMatchesPlainTranscription) {
    std::mt19937 rng(27);
    std::uniform_real_distribution<float> lap_of(1.0f, 30000.0f), share(0.0f, 1.0f);
    for (int n = 0; n < 4000; ++n) {
        const float lap = lap_of(rng);
        const float a = lap * share(rng);
        const float b = lap * share(rng);
        FlowSetup setup = lapping(1);
        setup.lap_length = lap;
        setup.race_laps = 1;
        RaceFlow flow(setup, at({a}));
        flow.step(at({b}));

        const F L = torv::ee::from_host(lap);
        const F A = torv::ee::from_host(a);
        const F B = torv::ee::from_host(b);
        const F half = torv::ee::mul(L, F{0x3F000000u});
        const F ahead = torv::ee::add(B, half);
        // A forward crossing is a fall of more than half a lap. On a 1,000 m lap 800 to 100
        // counts, as 100 + 500 is below 800; 500 to 100 does not and is taken as driving backward.
        const bool crossed = plain::gt(A, B) && plain::lt(ahead, A);
        ASSERT_EQ(flow.cars[0].finished, crossed) << a << " " << b << " " << lap;
        if (!crossed) continue;
        // For 800 to 100 there are 200 m before the line and 300 in all, so the crossing lies at
        // two thirds of the step, tick 33.
        const F before = torv::ee::sub(L, A);
        const F whole = torv::ee::add(before, B);
        const F fraction = torv::ee::div(before, whole);
        const F scaled = torv::ee::mul(fraction, F{0x42480000u});
        const std::int32_t ticks = torv::ee::to_int(scaled);
        ASSERT_EQ(flow.cars[0].finish_ticks, ticks) << a << " " << b << " " << lap;
    }
}

// Races of two and three laps: a car finishes at the crossing whose crossings before it reach
// the race's laps, so the lap counted at the finish is the race's last, never one before it.
// A car that starts behind the line takes it once before its first lap begins.
TEST(RaceFlow, TwoAndThreeLapRacesFinishAtTheirLastCrossing) {
    struct Case {
        std::int32_t laps;
        bool line_taken;
        RunMode mode;
    };
    constexpr RunMode laps = RunMode::kLaps, crossings = RunMode::kTimedCrossings;
    for (const Case c : {Case{2, true, laps}, Case{3, true, laps}, Case{2, false, laps}, Case{3, false, laps},
                         Case{2, true, crossings}, Case{3, true, crossings}, Case{3, false, crossings}}) {
        FlowSetup setup = lapping(1);
        setup.race_laps = c.laps;
        setup.run_mode = c.mode;
        // With the list empty the car has not yet taken the line, so its first crossing starts lap
        // one and completes nothing.
        if (!c.line_taken) setup.line_taken.clear();
        RaceFlow flow(setup, at({900}));
        // Round the 1,000 m lap in 100 m steps: from 900 the line comes at the second step, then
        // every tenth.
        std::vector<int> lapped, finished;
        float d = 900;
        // Runs past the expected finish so that later crossings happen as well; the finish must
        // still be reported exactly once.
        for (int step = 1; step <= 10 * (c.laps + 2); ++step) {
            // 900 + 100 wraps to 0, so the first step already crosses. The added half metre leaves
            // the car just past the line.
            d = std::fmod(d + 100.0f, 1000.0f);
            const auto ev = flow.step(at({d + 0.5f}));
            if (!ev.lapped.empty()) lapped.push_back(step);
            if (!ev.finished.empty()) finished.push_back(step);
        }
        const int first_line = 1;  // the step that takes the car from 900 to 0.5
        // With the line taken, the crossing at step 1 completes lap one and a two-lap race ends at
        // step 11. With the line still ahead, lap one ends at step 11 and that race ends at step
        // 21.
        const int laps_start = c.line_taken ? first_line : first_line + 10;
        const int last = laps_start + 10 * (c.laps - 1);
        const std::string name =
            std::to_string(c.laps) + " laps, line " + (c.line_taken ? "taken" : "ahead") + ", mode " + std::to_string(static_cast<int>(c.mode));
        ASSERT_EQ(finished.size(), 1u) << name;
        EXPECT_EQ(finished[0], last) << name;
        EXPECT_EQ(flow.cars[0].laps, c.laps) << name;
        EXPECT_TRUE(flow.cars[0].finished) << name;
        // Every lap before the last was counted without ending the race.
        if (c.mode == RunMode::kLaps) { EXPECT_EQ(lapped.size(), static_cast<std::size_t>(c.laps)) << name; }
    }
}

// A rise of more than half a lap is a backward crossing. It is kept as a debt that the next
// forward crossing pays off without counting a lap, so driving back and forth over the line gains
// nothing.
TEST(RaceFlow, BackingOverTheLineOnlyUndoesItself) {
    RaceFlow flow(lapping(1), at({5}));
    flow.step(at({995})); // backward over the line
    EXPECT_EQ(flow.cars[0].back_crossings, 1);
    auto ev = flow.step(at({5})); // forward again: makes good the backward crossing
    EXPECT_TRUE(ev.lapped.empty());
    EXPECT_EQ(flow.cars[0].back_crossings, 0);
    EXPECT_EQ(flow.cars[0].crossings, 1);
    EXPECT_EQ(flow.cars[0].laps, 0);
    // Two stages of less than half a lap bring the car round to 800, so that the drop to 100 is
    // again a real forward crossing.
    for (float d : {400.0f, 800.0f}) flow.step(at({d}));
    ev = flow.step(at({100})); // a lap
    EXPECT_EQ(ev.lapped, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(flow.cars[0].crossings, 2);
    EXPECT_EQ(flow.cars[0].laps, 1);
}

// Each round goes back over the line once and then returns in drops of at most 400 m, less than
// half a lap, so no forward crossing cancels it. Counting on from 249 would give 253; the counter
// stops at 250.
TEST(RaceFlow, BackwardCrossingsSaturate) {
    FlowSetup setup = lapping(1);
    setup.start_back = {249};
    RaceFlow flow(setup, at({5}));
    for (int n = 0; n < 4; ++n) {
        flow.step(at({995}));
        flow.step(at({600}));
        flow.step(at({200}));
        flow.step(at({5}));
    }
    EXPECT_EQ(flow.cars[0].back_crossings, 250);
}

// Car 0 leads by two laps; the limit is 100 ms (300 ticks, six steps).
TEST(RaceFlow, TimeLimitFinishesTheLeaderThenEveryone) {
    FlowSetup setup = lapping(2);
    setup.start_crossings = {3, 1};
    setup.line_taken.clear();
    setup.time_limit_ms = 100;
    RaceFlow flow(setup, at({500, 500}));
    std::vector<std::vector<float>> path{{900, 900}, {990, 990}, {990, 10},  // step 3: car 1 crosses, t < limit
                                         {990, 500}, {990, 990}, {990, 990}, {990, 990},
                                         {990, 10},                          // step 8: car 1 crosses after the limit
                                         {990, 500}, {10, 990},              // step 10: the leader crosses
                                         {500, 10}};                         // step 11: car 1 finishes
    std::vector<std::vector<std::uint64_t>> finished;
    for (const auto& p : path) finished.push_back(flow.step(at({p[0], p[1]})).finished);
    for (std::size_t k = 0; k < path.size(); ++k) {
        // Index 9 is step 10, where car 0 finishes, and index 10 is step 11, where car 1 does; the
        // other steps must report no finish.
        const std::vector<std::uint64_t> want =
            k == 9 ? std::vector<std::uint64_t>{0} : k == 10 ? std::vector<std::uint64_t>{1} : std::vector<std::uint64_t>{};
        EXPECT_EQ(finished[k], want) << "step " << k + 1;
    }
    EXPECT_EQ(flow.cars[0].finish_place, 0);
    EXPECT_EQ(flow.cars[1].finish_place, 1);
    EXPECT_EQ(flow.cars[1].laps, 3);
    EXPECT_TRUE(flow.everyone_finished());
}

// A claim replaces a car's finish time and best lap, and places are then worked out again. The
// three cars cross halfway through successive steps, at ticks 25, 75 and 125, so a claim of tick 3
// moves car 2 from last to first and the others down one. A time of -1 means no claim.
TEST(RaceFlow, ClaimsReorderFinishersAndNoTimeLeavesTheCrossing) {
    FlowSetup setup = lapping(3);
    setup.race_laps = 1;
    RaceFlow flow(setup, at({990, 980, 970}));
    flow.claim_finish(2, -1, -1);
    flow.claim_finish(7, 5, 5); // out of range: ignored
    flow.step(at({10, 980, 970}));  // car 0 at tick 25
    flow.step(at({10, 20, 970}));   // car 1
    flow.step(at({10, 20, 30}));    // car 2: its claim of -1 leaves the crossing time
    EXPECT_EQ(flow.cars[2].finish_ticks, flow.cars[2].line_ticks);
    EXPECT_EQ(flow.cars[2].finish_place, 2);
    flow.claim_finish(2, 3, 900); // car 2's peer says it finished first
    EXPECT_EQ(flow.cars[2].finish_ticks, 3);
    EXPECT_EQ(flow.cars[2].best_lap_ms, 900);
    EXPECT_EQ(flow.cars[2].finish_place, 0);
    EXPECT_EQ(flow.cars[0].finish_place, 1);
    EXPECT_EQ(flow.cars[1].finish_place, 2);
    flow.claim_finish(0, -1, -1); // no time for a finished car keeps its own
    EXPECT_EQ(flow.cars[0].finish_ticks, flow.cars[0].line_ticks);
    EXPECT_EQ(flow.cars[0].finish_place, 1);
    flow.step(at({10, 20, 30}));
    const auto rows = flow.results();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].car, 2u);
    // Three ticks make one millisecond.
    EXPECT_EQ(rows[0].time_ms, 1);
}

TEST(RaceFlow, QualifyPlaces) {
    struct Case {
        std::vector<std::int64_t> times;
        std::vector<int> places;
    };
    // A negative time means none was set and comes last, however negative it is; equal times keep
    // the order of the cars. In the first case car 3 leads with 4000, cars 0 and 2 follow with
    // 5000 and car 1 is last.
    for (const Case& c : {Case{{5000, -1, 5000, 4000}, {1, 3, 2, 0}}, Case{{}, {}}, Case{{-1, -7}, {0, 1}},
                          Case{{3, 2, 1}, {2, 1, 0}}, Case{{359'999'999, -1, 10}, {1, 2, 0}}})
        EXPECT_EQ(qualify_places(c.times), c.places);
}

TEST(RaceFlow, ResultTimes) {
    struct Case {
        std::int64_t ms;
        bool plus;
        const char* text;
    };
    // Negative times show as zero, and the flag puts a plus where a space would stand. Minutes do
    // not roll over into hours: 3,723,456 ms is 62 minutes and 3.456 seconds.
    for (const Case c : {Case{-5, true, "+0'00.000"}, Case{3'723'456, false, " 62'03.456"}, Case{59'999, true, "+0'59.999"},
                         Case{60'000, false, " 1'00.000"}, Case{INT64_MIN, false, " 0'00.000"}})
        EXPECT_EQ(result_time(c.ms, c.plus), c.text) << c.ms;
}

// The limit is in minutes, in bytes 24 and 25 with the low byte first: 0x02 and 0x01 make 258. A
// row too short to hold both bytes gives no limit.
TEST(RaceFlow, RowTimeLimit) {
    std::vector<std::uint8_t> row(26, 0);
    row[24] = 0x02;
    row[25] = 0x01;
    EXPECT_EQ(row_time_limit_ms(row), 258 * 60'000);
    row.pop_back();
    EXPECT_EQ(row_time_limit_ms(row), 0);
}

// The ceiling is 3 · 359,999,999 ticks, one millisecond short of 100 hours. The second step would
// pass it and is cut to it, and later steps leave the clock there.
TEST(RaceFlow, ClockStopsAtItsCeiling) {
    RaceFlow flow(lapping(1), at({100}));
    flow.resume(0, 1, 0, 1'079'999'940, 100);
    flow.step(at({110}));
    EXPECT_EQ(flow.clock, 1'079'999'990);
    flow.step(at({120}));
    EXPECT_EQ(flow.clock, 1'079'999'997);
    flow.step(at({130}));
    EXPECT_EQ(flow.clock, 1'079'999'997);
}

// With a lap of zero, below zero or NaN there is no line to cross, so moves that would count on a
// 1,000 m lap change no counter. Time still runs: three steps give 150.
TEST(RaceFlow, ZeroLapCountsNoCrossings) {
    for (float lap : {0.0f, -1000.0f, std::numeric_limits<float>::quiet_NaN()}) {
        FlowSetup setup = lapping(2);
        setup.lap_length = lap;
        RaceFlow flow(setup, at({990, 10}));
        for (float d : {10.0f, 990.0f, 10.0f}) {
            const auto ev = flow.step(at({d, d}));
            EXPECT_TRUE(ev.lapped.empty() && ev.started.empty());
        }
        EXPECT_EQ(flow.cars[0].crossings, 1);
        EXPECT_EQ(flow.cars[0].back_crossings, 0);
        EXPECT_EQ(flow.clock, 150);
    }
}

// A step with the wrong number of cars is dropped whole, leaving the clock and the stored
// distances as they were.
TEST(RaceFlow, AnotherCarCountDoesNothing) {
    RaceFlow flow(lapping(2), at({990, 980}));
    const auto ev = flow.step(at({10}));
    EXPECT_FALSE(ev.go || ev.count_beep);
    EXPECT_TRUE(ev.lapped.empty());
    EXPECT_EQ(flow.clock, 0);
    EXPECT_EQ(flow.cars[0].distance, 990);
}

// A NaN or infinite distance must not look like a jump over the line, neither when it arrives nor
// when a normal distance follows it. Cars without a usable distance are placed behind the others
// and keep their own order, hence 1, 3, 0, 2.
TEST(RaceFlow, BadDistancesInventNoCrossingAndOrderStably) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    RaceFlow flow(lapping(4), at({500, 400, 300, 200}));
    for (const auto& d : {at({nan, 400, inf, -inf}), at({10, 410, 300, 200}), at({nan, nan, nan, nan}),
                          at({500, 420, 310, 210})}) {
        const auto ev = flow.step(d);
        EXPECT_TRUE(ev.lapped.empty());
    }
    for (const auto& r : flow.cars) {
        EXPECT_EQ(r.crossings, 1);
        EXPECT_EQ(r.laps, 0);
        EXPECT_EQ(r.back_crossings, 0);
    }
    EXPECT_EQ(flow.order, (std::vector<std::uint64_t>{0, 1, 2, 3}));
    const auto mixed = at({nan, 400, nan, 200});
    flow.step(mixed);
    EXPECT_EQ(flow.order, (std::vector<std::uint64_t>{1, 3, 0, 2}));
}

TEST(RaceFlow, FinishNowWithinTheLastStep) {
    struct Case {
        float fraction;
        std::int64_t ticks;
    };
    // After three steps the clock is 150 and the last step began at 100, so the fraction picks a
    // tick between them: 0.5 gives 125 and 0.999 gives 149. Values outside 0 to 1 are held to the
    // ends, and NaN counts as the end of the step.
    for (const Case c : {Case{0.5f, 125}, Case{-3, 100}, Case{7, 150}, Case{std::numeric_limits<float>::quiet_NaN(), 150},
                         Case{0.999f, 149}}) {
        RaceFlow flow(lapping(2), at({100, 100}));
        for (int n = 0; n < 3; ++n) flow.step(at({100, 100}));
        flow.finish_now(1, c.fraction);
        // There is no car 9, and the call must do nothing.
        flow.finish_now(9, c.fraction);
        EXPECT_TRUE(flow.cars[1].finished);
        EXPECT_EQ(flow.cars[1].finish_ticks, c.ticks) << c.fraction;
        EXPECT_EQ(flow.cars[1].finish_place, 0);
        EXPECT_EQ(flow.player_finished_steps, -1);
    }
    // Before any step there is no last step to look back into, so the finish is at tick 0. Car 0
    // also sets the player's counter, which car 1 above left at -1.
    RaceFlow early(lapping(1), at({100}));
    early.finish_now(0, 0.0f);
    EXPECT_EQ(early.cars[0].finish_ticks, 0);
    EXPECT_EQ(early.player_finished_steps, 0);
}

// The clock stands still until the first car crosses, and the step with that crossing counts in
// full, giving 50. Car 1 crossing a step later is reported as started but brings no second go.
TEST(RaceFlow, MovingStartTimesFromTheFirstCrossing) {
    FlowSetup setup;
    setup.start_type = race::StartType::kOnTheMove;
    setup.lap_length = 1000;
    setup.race_laps = 1;
    RaceFlow flow(setup, at({990, 900}));
    EXPECT_FALSE(flow.clock_running);
    auto ev = flow.step(at({995, 950}));
    EXPECT_EQ(flow.clock, 0);
    EXPECT_FALSE(ev.go);
    ev = flow.step(at({5, 990}));
    EXPECT_EQ(ev.started, (std::vector<std::uint64_t>{0}));
    EXPECT_TRUE(ev.go && ev.clock_started);
    EXPECT_EQ(flow.since_go, 0);
    EXPECT_EQ(flow.clock, 50);
    EXPECT_EQ(flow.cars[0].crossings, 1);
    ev = flow.step(at({100, 10}));
    EXPECT_EQ(ev.started, (std::vector<std::uint64_t>{1}));
    EXPECT_FALSE(ev.go);
    EXPECT_EQ(flow.since_go, 1);
}

// The target at 400 lies halfway between 300 and 500, so the second step reaches it at 50 + 25 =
// 75 ticks, which is 25 ms.
TEST(RaceFlow, MachineTestEndsAtTheTarget) {
    FlowSetup setup = lapping(1);
    setup.target_point = 400;
    setup.machine_test = 1;
    setup.run_mode = static_cast<RunMode>(4); // counts crossings and laps only
    RaceFlow flow(setup, at({0}));
    flow.step(at({300}));
    const auto ev = flow.step(at({500}));
    ASSERT_EQ(ev.finished, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(flow.cars[0].finish_ticks, 75);
    EXPECT_EQ(flow.cars[0].best_lap_ms, 25);
    EXPECT_EQ(flow.run_ms(0), 25);
}

// Crossings come first, so car 1 leads with the shortest distance; cars 2 and 0 have one each and
// are ordered by distance. Progress is crossings times lap length plus distance: 2 · 1000 + 50 =
// 2050. Places count from 1, and 0 stands for a car that does not exist.
TEST(RaceFlow, PlacesByCrossingsThenProgress) {
    FlowSetup setup = lapping(3);
    setup.start_crossings = {1, 2, 1};
    setup.line_taken.clear();
    RaceFlow flow(setup, at({100, 50, 300}));
    EXPECT_EQ(flow.order, (std::vector<std::uint64_t>{1, 2, 0}));
    EXPECT_EQ(flow.place(0), 3);
    EXPECT_EQ(flow.place(1), 1);
    EXPECT_EQ(flow.place(5), 0);
    EXPECT_FLOAT_EQ(flow.progress(1, at({50})[0]), 2050.0f);
}

// Among cars with equal crossings the setup decides whether finished cars rank before or after the
// rest, and a run to a point puts them first regardless. Finished cars go by finish place and not
// by distance: car 1 at 50 stays ahead of car 2 at 400.
TEST(RaceFlow, FinishedCarsAmongEqualCrossings) {
    struct Case {
        const char* name;
        bool finished_first;
        RunMode run_mode;
        std::vector<std::uint64_t> order;
    };
    for (const Case& c : {Case{"unfinished first", false, RunMode::kLaps, {0, 1, 2}},
                          Case{"finished first", true, RunMode::kLaps, {1, 2, 0}},
                          Case{"a run to a point", false, RunMode::kToPoint, {1, 2, 0}}}) {
        FlowSetup setup = lapping(3);
        setup.finished_first = c.finished_first;
        setup.run_mode = c.run_mode;
        RaceFlow flow(setup, at({100, 50, 400}));
        flow.cars[1].finished = true;
        flow.cars[1].finish_place = 0;
        flow.cars[2].finished = true;
        flow.cars[2].finish_place = 1;
        flow.step(at({100, 50, 400}));
        EXPECT_EQ(flow.order, c.order) << c.name;
    }
}

// Until a lap is timed the smaller key ranks first, giving 2, 1, 0. Car 0 then completes a lap and
// moves to the front, while the two without one keep their key order.
TEST(RaceFlow, QualifyingOrdersByBestLap) {
    FlowSetup setup = lapping(3);
    setup.qualify_keys = {2, 1, 0};
    RaceFlow flow(setup, at({900, 900, 900}));
    EXPECT_EQ(flow.order, (std::vector<std::uint64_t>{2, 1, 0}));
    flow.step(at({995, 995, 995}));
    flow.step(at({10, 995, 995}));
    EXPECT_EQ(flow.order, (std::vector<std::uint64_t>{0, 2, 1}));
}

} // namespace
} // namespace kelv::test
