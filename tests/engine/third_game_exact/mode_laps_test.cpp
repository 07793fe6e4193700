// What a finish-line or split-line crossing means by race mode, the modes' per-step start,
// the pod race's stop rule, and the free run's lap starts and ghost restarts, on cars of the
// lap strip (one sector line, so two sectors a lap).

#include "engine/third_game_exact/mode_laps.h"

#include "engine/third_game_exact/free_run.h"
#include "engine/third_game_exact/race_course.h"
#include "tests/support/minimal_exact_race.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::from_int;

F f(float x) { return from_host(x); }

// Holds one race state per instance and calls the mode functions directly, so a test picks the lap
// number and times itself rather than driving a car over the line. Results are read from the cars,
// the event list, the flow and the hook logs. The hooks capture this, so an instance must stay
// where it was built; a copy's hooks would write into the original.
struct Modes {
    kelv::test::MinimalRace fixture;
    // Reads fixture.program, so fixture has to be declared before it. The shared pointer also
    // keeps alive the query that inputs.course points to.
    std::shared_ptr<const RaceCourse> course = RaceCourse::load(kelv::test::lap_strip_course_file(1), fixture.program);
    std::vector<Car> cars;
    std::vector<int> order;
    RaceFlowInputs inputs;
    RaceFlow flow;
    std::vector<RaceEvent> events;
    RaceFlowHooks hooks;
    // The hooks only log here. A test can tell that end_drive or replan was called and with what,
    // but the logging changes nothing on the car.
    std::vector<std::pair<int, int>> ended;  // (car, kind) through end_drive
    std::vector<int> replanned, stopped, extra;
    int pit_exits = 0, drive_ons = 0;

    // Each car's index equals its place in the vector, and order starts with car 0 in front. Tests
    // that need another leader or a mismatched index set it afterwards.
    explicit Modes(Conductor mode, int n = 2) : cars(static_cast<std::size_t>(n)) {
        inputs.conductor = static_cast<std::uint8_t>(mode);
        inputs.course = course->query.get();
        for (int i = 0; i < n; ++i) {
            cars[static_cast<std::size_t>(i)].index = static_cast<std::uint8_t>(i);
            order.push_back(i);
        }
        hooks.end_drive = [this](Car&, int car, int kind) { ended.emplace_back(car, kind); };
        hooks.replan = [this](Car&, int car) { replanned.push_back(car); };
        hooks.stop_lap = [this](Car&, int car) { stopped.push_back(car); };
        hooks.pit_exit = [this](Car&) { ++pit_exits; };
        hooks.drive_on = [this](Car&, int) { ++drive_ons; };
        // This hook gets no arguments, so it is counted by the length of the vector.
        hooks.extra_step = [this] { extra.push_back(1); };
    }
    // n is the number of the lap just completed, W the race time at the line and lap_ms the length
    // of that lap. W is what ends up in x530, while lap_ms is what gets compared with best laps.
    // The tests keep the two different where it matters which one was used.
    void lap(int car, int n, std::uint32_t W, std::uint32_t lap_ms, int rest = 20, F u = F{0x3F000000u}) {
        race_mode_lap(cars, order, car, n, W, lap_ms, rest, u, inputs, flow, events, hooks);
    }
    int count(int kind) const {
        return static_cast<int>(std::count_if(events.begin(), events.end(), [kind](const RaceEvent& e) { return e.kind == kind; }));
    }
    // Kinds come out in the order they were queued since the instance was built, so comparing the
    // whole list checks the sequence as well as the contents.
    std::vector<int> recorder_kinds() const {
        std::vector<int> k;
        for (const RecorderEvent& e : flow.recorder_events) k.push_back(e.kind);
        return k;
    }
};

// The lap of 80000 beats the best of 90000, so the player gets finish event 5, record event 19 and
// new_record. A ghost with the same lap still finishes and still has x530 moved to 150000, but
// leaves no trace in the events or the record. An endless run does not finish at all.
TEST(RaceModeLap, AGhostsTimeTrialLapFinishesWithoutEventOrRecord) {
    for (const int ghost : {0, 1}) {
        Modes m(Conductor::time_trial, 1);
        m.flow.best_lap = 90000;
        m.cars[0].ghost = static_cast<std::uint8_t>(ghost);
        m.lap(0, 1, 150000, 80000);
        EXPECT_EQ(m.cars[0].finished, 1);
        EXPECT_EQ(m.count(5), ghost ? 0 : 1) << ghost;
        EXPECT_EQ(m.count(19), ghost ? 0 : 1) << ghost; // the record
        EXPECT_EQ(m.flow.new_record, ghost ? 0 : 1) << ghost;
        EXPECT_EQ(m.cars[0].x530, 150000u);
    }
    Modes endless(Conductor::time_trial, 1);
    endless.inputs.endless = 1;
    endless.lap(0, 1, 150000, 80000);
    EXPECT_EQ(endless.cars[0].finished, 0);
    EXPECT_TRUE(endless.events.empty());
}

TEST(RaceModeLap, TheTimeTrialArmsTheRunOnForThePlayerUnderGateTwo) {
    Modes m(Conductor::time_trial, 1);
    m.inputs.flow_gate = 2;
    m.lap(0, 1, 5000, 4000);
    EXPECT_EQ(m.flow.run_on, 181);
}

TEST(RaceModeLap, ASingleRaceWithATimeLimitFinishesEveryLapEndingAtOrAfterIt) {
    // The limit is in minutes and the times in milliseconds: 5 * 60000 = 300000. The rows on
    // either side of that value pin the comparison as "at or after".
    const std::pair<std::uint32_t, bool> cases[] = {{299999, false}, {300000, true}, {300001, true}, {100, false}};
    for (const auto& [W, finishes] : cases) {
        Modes m(Conductor::single_player, 3);
        m.inputs.time_limit = 5;
        // The three cars complete laps 1, 2 and 3, showing that under a time limit the lap number
        // does not decide the finish. Lap event 11 is posted for all three whether or not they
        // finish.
        for (int car = 0; car < 3; ++car) m.lap(car, 1 + car, W, 1000);
        for (const Car& c : m.cars) EXPECT_EQ(c.finished, finishes ? 1 : 0) << W;
        EXPECT_EQ(m.count(5), finishes ? 3 : 0) << W;
        EXPECT_EQ(m.count(11), 3);
    }
}

TEST(RaceModeLap, ASingleRaceFinishesOnItsLastLapOrBehindAFinishedLeader) {
    Modes m(Conductor::single_player, 3);
    m.inputs.race_laps = 3;
    // Car 1 leads, because the front of order is the leader whatever the car numbers are.
    m.order = {1, 0, 2};
    m.lap(0, 2, 1000, 1000);
    EXPECT_EQ(m.cars[0].finished, 0);
    m.lap(1, 3, 2000, 1000);
    EXPECT_EQ(m.cars[1].finished, 1);
    EXPECT_EQ(m.ended, (std::vector<std::pair<int, int>>{{1, 3}}));
    // Car 2 has done one lap of three, yet finishes because the car at the front of order already
    // has.
    m.lap(2, 1, 3000, 1000); // the leader is home
    EXPECT_EQ(m.cars[2].finished, 1);
    EXPECT_EQ(m.cars[2].x530, 3000u);
}

TEST(RaceModeLap, TheFirstToFinishABattleHandsTheOtherPlayersCarsToTheAutopilot) {
    Modes m(Conductor::battle_split, 4);
    m.inputs.race_laps = 2;
    // Car 3 is not under control 0 when the race is decided, so it must be left alone. Cars 0 and
    // 1 go from control 0 to 2 and are each replanned once; the finisher keeps its control and has
    // its course_out cleared.
    m.cars[3].control = 1;
    m.cars[2].course_out = 1;
    m.lap(2, 2, 9000, 4000);
    EXPECT_EQ(m.cars[2].finished, 1);
    EXPECT_EQ(m.cars[2].course_out, 0);
    EXPECT_EQ(m.cars[0].control, 2);
    EXPECT_EQ(m.cars[1].control, 2);
    EXPECT_EQ(m.cars[2].control, 0);
    EXPECT_EQ(m.cars[3].control, 1);
    EXPECT_EQ(m.replanned, (std::vector<int>{0, 1}));
}

TEST(PodLine, ACarThatSkippedTheStopLosesTheLap) {
    struct Case {
        int laps, stops;
        bool counts;
    };
    // In these rows the lap counts when the stops reach the completed laps, which is laps - 1.
    // With laps 3, two laps are complete: one stop loses the lap and laps drops back to 2, two
    // stops keep it.
    const Case cases[] = {{3, 1, false}, {3, 2, true}, {2, 1, true}, {5, 0, false}};
    for (const Case& c : cases) {
        Modes m(Conductor::single_player, 2);
        m.flow.stop_zone.active = 1;
        m.flow.stop_zone.stops[1] = static_cast<std::uint8_t>(c.stops);
        // Makes the completed lap the last one, so a counted lap must also finish the car. A
        // refused lap posts 267 and calls stop_lap instead, with neither lap event nor finish.
        m.inputs.race_laps = c.laps - 1;
        m.cars[1].laps = static_cast<std::int16_t>(c.laps); // already counted by the crossing
        m.lap(1, c.laps - 1, 5000, 1000);
        EXPECT_EQ(m.cars[1].laps, c.counts ? c.laps : c.laps - 1) << c.laps << "/" << c.stops;
        EXPECT_EQ(m.cars[1].finished, c.counts ? 1 : 0) << c.laps << "/" << c.stops;
        EXPECT_EQ(m.count(267), c.counts ? 0 : 1);
        EXPECT_EQ(m.count(11), c.counts ? 1 : 0);
        EXPECT_EQ(m.stopped, c.counts ? std::vector<int>{} : std::vector<int>{1});
    }
}

TEST(RaceModeLap, ALicenceOverTwoLapsStoresLapOneAsTheLastSectorAndEndsAtLapTwo) {
    Modes m(Conductor::licence, 1);
    m.inputs.finish_kind = 3;
    m.inputs.race_laps = 2;
    m.inputs.licence_limits = {70000, 80000, 90000};
    // The slot checked below is the last sector's, sectors - 1, so the index 1 holds only while
    // this strip has two sectors.
    ASSERT_EQ(m.course->query->sectors(), 2);
    m.lap(0, 1, 40000, 35000);
    ASSERT_EQ(m.flow.entries.size(), 1u);
    EXPECT_EQ(m.flow.entries[0].splits[1], 35000u); // slot s - 1
    EXPECT_EQ(m.cars[0].finished, 0);
    EXPECT_EQ(m.cars[0].x530, 0u); // a licence is timed from its start
    m.lap(0, 2, 75000, 75000);
    EXPECT_EQ(m.cars[0].finished, 1);
    // 75000 misses the first limit of 70000 but is within the second of 80000, which gives grade
    // 3.
    EXPECT_EQ(m.flow.licence_grade, 3);
    EXPECT_EQ(m.flow.licence_time, 75000u);
}

TEST(RaceModeLap, FreePracticeShowsTheDifferenceAndANewBest) {
    Modes m(Conductor::free_practice, 1);
    // The difference is the new lap minus the old best, 55000 - 60000 = -5000, so a negative value
    // means faster. Beating the best also posts event 18.
    m.flow.best_lap = 60000;
    m.lap(0, 1, 100000, 55000);
    ASSERT_EQ(m.count(15), 1);
    EXPECT_EQ(m.count(18), 1);
    for (const RaceEvent& e : m.events) {
        if (e.kind == 15) {
            EXPECT_EQ(e.value, -5000);
        }
        if (e.kind == 18) {
            EXPECT_EQ(e.value, 2);
        }
    }
    EXPECT_EQ(m.cars[0].x530, 100000u);
}

TEST(RaceModeSplit, AMachineTestTimesSectionsOrTakesTheTopSpeed) {
    struct Case {
        int event_laps;
        std::uint8_t unit;
        bool top_speed;
        F shown;
    };
    const F s = f(50);
    // event_laps 1 and 2 time a section and post lap event 11; 0, 3 and values above 3 show the
    // top speed through event 17. Unit 2 shows the speed unscaled, unit 0 scales it once, and unit
    // 1 scales unit 0's product again.
    const Case cases[] = {
        {0, 0, true, s * F{0x40666666u}},
        {0, 1, true, (s * F{0x40666666u}) * F{0x3F1F136Au}},
        {0, 2, true, s},
        {3, 0, true, s * F{0x40666666u}},
        {9, 0, true, s * F{0x40666666u}}, // above 3 counts as 0
        {1, 0, false, F{}},
        {2, 0, false, F{}},
    };
    for (const Case& c : cases) {
        Modes m(Conductor::machine_test, 1);
        m.inputs.event_laps = static_cast<std::uint8_t>(c.event_laps);
        m.inputs.speed_unit = c.unit;
        m.cars[0].speed_abs = s;
        // Starts below the current speed of 50, so the split has to raise the maximum before
        // reporting it.
        m.cars[0].max_speed = f(40);
        EXPECT_TRUE(race_mode_split(m.cars, 0, 1, 0, 12000, m.inputs, m.flow, m.events, m.hooks));
        EXPECT_EQ(m.cars[0].max_speed, s);
        EXPECT_EQ(m.cars[0].finished, 1);
        EXPECT_EQ(m.count(17), c.top_speed ? 1 : 0) << c.event_laps;
        EXPECT_EQ(m.count(11), c.top_speed ? 0 : 1) << c.event_laps;
        EXPECT_EQ(m.count(5), 1);
        for (const RaceEvent& e : m.events)
            if (e.kind == 17) {
                // Compared by bits because the expected values use the same console
                // multiplications in the same order; a merged factor could round differently.
                EXPECT_EQ(e.real.bits, c.shown.bits) << c.event_laps << " unit " << int{c.unit};
            }
        if (c.top_speed) {
            ASSERT_EQ(m.flow.entries.size(), 1u);
            // The entry keeps the speed unscaled, whatever unit was displayed.
            EXPECT_EQ(m.flow.entries[0].top_speed, s);
        }
    }
}

// The return value says whether the split line meant anything to the mode. A licence takes it
// under finish_kind 2 but not under 1.
TEST(RaceModeSplit, OnlyLicencesReachingTheLineAndMachineTestsTakeTheSplit) {
    for (const auto mode : {Conductor::single_player, Conductor::time_trial, Conductor::free_run, Conductor::battle_link}) {
        Modes m(mode, 1);
        EXPECT_FALSE(race_mode_split(m.cars, 0, 1, 0, 1000, m.inputs, m.flow, m.events, m.hooks));
        EXPECT_EQ(m.cars[0].finished, 0);
    }
    Modes licence(Conductor::licence, 1);
    licence.inputs.finish_kind = 1;
    EXPECT_FALSE(race_mode_split(licence.cars, 0, 1, 0, 1000, licence.inputs, licence.flow, licence.events, licence.hooks));
    licence.inputs.finish_kind = 2;
    EXPECT_TRUE(race_mode_split(licence.cars, 0, 1, 0, 1000, licence.inputs, licence.flow, licence.events, licence.hooks));
    EXPECT_EQ(licence.cars[0].finished, 1);
}

TEST(RaceModeStart, ATimeTrialCourseOutEndsThePlayersRun) {
    Modes none(Conductor::time_trial, 1);
    // With no cars there is no player to look at, so the call must return without touching the
    // first element.
    race_mode_start(std::span<Car>{}, none.inputs, none.events, none.hooks);
    EXPECT_TRUE(none.events.empty());
    struct Case {
        std::uint8_t out;
        std::uint8_t endless;
        bool ends;
    };
    // A course_out of 1 or 2 ends the run with event 10 and an end_drive of kind 2, while 4 and 0
    // do not. The endless flag suppresses the ending even when course_out is 1.
    const Case cases[] = {{1, 0, true}, {2, 0, true}, {4, 0, false}, {1, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        Modes m(Conductor::time_trial, 1);
        m.cars[0].course_out = c.out;
        m.inputs.endless = c.endless;
        race_mode_start(m.cars, m.inputs, m.events, m.hooks);
        EXPECT_EQ(m.count(10), c.ends ? 1 : 0) << int{c.out};
        EXPECT_EQ(m.cars[0].finished, c.ends ? 1 : 0);
        const std::vector<std::pair<int, int>> ended = c.ends ? std::vector<std::pair<int, int>>{{0, 2}} : std::vector<std::pair<int, int>>{};
        EXPECT_EQ(m.ended, ended);
    }
}

TEST(RaceModeStart, TheRollingStartReleasesTheCarWhenItsHoldRunsOut) {
    Modes m(Conductor::single_player, 1);
    m.inputs.start_type = 3;
    // The hold drops by one per call: 2 to 1 passes silently, and 1 to 0 releases the car with one
    // pit exit and one event 4.
    m.cars[0].ai_hold = 2;
    race_mode_start(m.cars, m.inputs, m.events, m.hooks);
    EXPECT_EQ(m.cars[0].ai_hold, 1);
    EXPECT_TRUE(m.events.empty());
    race_mode_start(m.cars, m.inputs, m.events, m.hooks);
    EXPECT_EQ(m.pit_exits, 1);
    EXPECT_EQ(m.count(4), 1);
    race_mode_start(m.cars, m.inputs, m.events, m.hooks);
    EXPECT_EQ(m.pit_exits, 1); // a hold of 0 stays
    // Without start type 3 the hold is not counted down here, so it stays at 1.
    Modes counted(Conductor::single_player, 1);
    counted.cars[0].ai_hold = 1;
    race_mode_start(counted.cars, counted.inputs, counted.events, counted.hooks);
    EXPECT_EQ(counted.cars[0].ai_hold, 1);
}

TEST(RaceModeFirstCrossing, TheModesThatStartTheirTimingThere) {
    struct Case {
        Conductor mode;
        std::uint8_t flying;
        bool restarts;
        int kind4;
        int exits;
    };
    const Case cases[] = {
        {Conductor::time_trial, 0, true, 1, 1},  {Conductor::licence, 0, false, 0, 0},
        {Conductor::licence, 1, true, 1, 1},     {Conductor::free_practice, 0, true, 0, 0},
        {Conductor::single_player, 0, false, 0, 0}, {Conductor::machine_test, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        Modes m(c.mode, 1);
        m.inputs.flying_start = c.flying;
        // A marker value: 7 remains when the mode leaves the timing alone, and 1234 replaces it
        // when timing restarts at the line. Free practice restarts the time but posts no event and
        // makes no pit exit.
        m.cars[0].x530 = 7;
        race_mode_first_crossing(m.cars, 0, 1234, 10, f(0.5f), m.inputs, m.flow, m.events, m.hooks);
        EXPECT_EQ(m.cars[0].x530, c.restarts ? 1234u : 7u) << conductor_name(c.mode);
        EXPECT_EQ(m.count(4), c.kind4) << conductor_name(c.mode);
        EXPECT_EQ(m.pit_exits, c.exits) << conductor_name(c.mode);
    }
}

// Free run.

Snapshot start_at(float fraction, std::uint8_t units) {
    Snapshot s;
    s.fraction = f(fraction);
    s.units = units;
    s.car.pos.x = f(3);
    // Index, control and ghost are deliberately unlike what a restarted car should hold, so a
    // restart that merely copied the snapshot would be noticed. The x position of 3 marks that the
    // copy took place.
    s.car.index = 9;
    s.car.control = 5;
    s.car.ghost = 7;
    return s;
}

TEST(FreeRun, OnlyATwoCarRaceRestartsItsGhost) {
    // The inputs keep only a pointer to this snapshot, so it is declared outside the loop and
    // outlives each instance.
    const Snapshot ghost = start_at(0.25f, 30);
    for (const int n : {1, 2, 3}) {
        Modes m(Conductor::free_run, n);
        m.inputs.solo.has_ghost = true;
        m.inputs.solo.ghost_start = &ghost;
        m.inputs.solo.lap_recorded = false;
        m.lap(0, 1, 5000, 4000);
        const auto kinds = m.recorder_kinds();
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 4), n == 2 ? 1 : 0) << n;
        if (n >= 2) {
            EXPECT_EQ(m.cars[1].pos.x, n == 2 ? f(3) : F{}) << n;
        }
    }
}

TEST(FreeRun, WithoutAGhostOrANewBestTheFirstCrossingRestartsNothing) {
    Modes m(Conductor::free_run, 2);
    m.inputs.solo.has_ghost = false;
    race_mode_first_crossing(m.cars, 0, 1000, 20, f(0.5f), m.inputs, m.flow, m.events, m.hooks);
    EXPECT_EQ(m.recorder_kinds(), (std::vector<int>{5})); // the lap start only
    EXPECT_EQ(m.cars[1].pos.x, F{});
}

TEST(FreeRun, ALapRecordsItAndANewBestBecomesTheGhost) {
    Snapshot best = start_at(0.75f, 12);
    Snapshot old_ghost = start_at(0.5f, 3);
    // Gives the old ghost a position different from the best lap's 3, so the car's x afterwards
    // tells which snapshot it restarted from.
    old_ghost.car.pos.x = f(8);
    struct Case {
        bool recorded;
        std::uint32_t best_recorded, ghost_lap;
        std::vector<int> kinds;
        F ghost_x;
    };
    // The lap is 40000. Kind 1 needs a recorded lap, kind 2 a lap faster than best_recorded, and
    // kind 3 one that also beats ghost_lap. kNoTime loses to 40000 in both comparisons. Kind 3
    // comes before restart 4, so the ghost already restarts from the new best.
    const Case cases[] = {
        {false, kNoTime, kNoTime, {0, 4, 5}, f(8)},
        {true, 30000, kNoTime, {0, 1, 4, 5}, f(8)},          // slower than the best
        {true, kNoTime, 30000, {0, 1, 2, 4, 5}, f(8)},       // a best, but the ghost is faster
        {true, kNoTime, kNoTime, {0, 1, 2, 3, 4, 5}, f(3)},  // the best becomes the ghost
    };
    for (const Case& c : cases) {
        Modes m(Conductor::free_run, 2);
        m.inputs.solo.lap_recorded = c.recorded;
        m.inputs.solo.best_recorded = c.best_recorded;
        m.inputs.solo.has_ghost = true;
        m.inputs.solo.ghost_lap = c.ghost_lap;
        m.inputs.solo.ghost_start = &old_ghost;
        m.inputs.solo.best_start = &best;
        m.lap(0, 1, 50000, 40000);
        EXPECT_EQ(m.recorder_kinds(), c.kinds);
        EXPECT_EQ(m.cars[1].pos.x, c.ghost_x);
        EXPECT_EQ(m.flow.ghost_pending, c.ghost_x == f(3) ? 1 : 0);
    }
}

TEST(GhostRestart, TheGhostsLagDecidesItsFlowAndTheExtraStep) {
    struct Case {
        float player, recorded;
        std::uint8_t ghost_index;
        bool logger_times;
        F flow;
        int extra_steps;
    };
    // The player crossed at an earlier fraction than the recording, giving 0.25 - 0.5 = -0.25. A
    // negative lag is raised by one step to 0.75, and the ghost then needs an extra step unless
    // logger_times is set or its index is 0.
    const F d = f(0.25f) - f(0.5f);
    const Case cases[] = {
        {0.5f, 0.5f, 1, false, F{}, 0},
        {0.75f, 0.5f, 1, false, f(0.25f), 0},
        {0.25f, 0.5f, 1, false, d + f(1), 1},
        {0.25f, 0.5f, 1, true, d + f(1), 0},
        {0.25f, 0.5f, 0, false, d + f(1), 0},
    };
    for (const Case& c : cases) {
        Modes m(Conductor::free_run, 2);
        m.inputs.logger_times = c.logger_times;
        m.cars[1].index = c.ghost_index;
        const Snapshot start = start_at(c.recorded, 30);
        m.flow.clock = 3000;
        ghost_restart(m.cars, 4, f(c.player), &start, m.inputs, m.flow, m.hooks);
        const Car& ghost = m.cars[c.ghost_index];
        // Flow and lap count go to the second car, while the snapshot goes to the car named by the
        // ghost's index. When both are car 1, the two values must be written after the copy or the
        // snapshot would overwrite them.
        EXPECT_EQ(m.cars[1].flow.bits, c.flow.bits) << c.player << " " << c.recorded;
        EXPECT_EQ(static_cast<int>(m.extra.size()), c.extra_steps) << c.player;
        ASSERT_EQ(m.flow.recorder_events.size(), 1u);
        const RecorderEvent& e = m.flow.recorder_events[0];
        EXPECT_EQ(e.kind, 4);
        EXPECT_EQ(e.word, 1u);
        EXPECT_EQ(e.value, 4u);
        EXPECT_EQ(e.flag, c.extra_steps);
        EXPECT_EQ(ghost.pos.x, f(3));
        EXPECT_EQ(ghost.index, c.ghost_index);
        EXPECT_EQ(ghost.control, 0);
        EXPECT_EQ(ghost.ghost, 0);
        // The 30 is the snapshot's own units, added to the current clock. The clock runs in thirds
        // of a millisecond, hence the division by 3.
        EXPECT_EQ(ghost.x530, 1010u); // (3000 + 30) / 3
        EXPECT_EQ(m.cars[1].laps, 4);
    }
    Modes m(Conductor::free_run, 2);
    // Without a start snapshot the call does nothing, not even queue a restart event.
    ghost_restart(m.cars, 1, f(0.5f), nullptr, m.inputs, m.flow, m.hooks);
    EXPECT_TRUE(m.flow.recorder_events.empty());
}

TEST(LapStart, TheEventCarriesThePlayersStateAtTheLine) {
    struct Case {
        std::uint8_t index;
        std::size_t source;
    };
    // The player's state is taken from the car that cars[0].index names. Index 7 is beyond the two
    // cars, so the state falls back to car 0, though the save callback still receives 7.
    const Case cases[] = {{0, 0}, {1, 1}, {7, 0}};
    for (const Case& c : cases) {
        Modes m(Conductor::free_run, 2);
        m.cars[0].index = c.index;
        m.cars[0].pos.x = f(1);
        m.cars[1].pos.x = f(2);
        m.flow.clock = 1001;
        std::vector<int> saved;
        lap_start(m.cars, 300, f(0.125f), m.inputs, m.flow, [&](int k, Snapshot& s) {
            saved.push_back(k);
            s.has_body = true;
        });
        ASSERT_EQ(m.flow.recorder_events.size(), 1u);
        const RecorderEvent& e = m.flow.recorder_events[0];
        EXPECT_EQ(e.kind, 5);
        EXPECT_EQ(e.state.car.pos.x, m.cars[c.source].pos.x) << int{c.index};
        EXPECT_EQ(saved, std::vector<int>{c.index});
        EXPECT_TRUE(e.state.has_body);
        // Units are stored in one byte, so 300 wraps to 44.
        EXPECT_EQ(e.state.units, 300 & 0xFF);
        EXPECT_EQ(e.state.fraction, f(0.125f));
        // 50 is one step of the clock at 60 steps a second. 1051 leaves 1 when divided by 3, the
        // part of a millisecond that whole-number times drop.
        EXPECT_EQ(e.state.phase, (50 + 1001) % 3);
    }
}

} // namespace
