// The exact field's player step: the humans' pad frames and the pedal-style change, a race
// step that fails, the timing line, the split screen's second frame, impulses, the lap and
// split crossings with their finishes, pit entries and notes, the ghost car, remote poses and
// contacts, the change-making operations, and a replay of a real race that matches (or not)
// its recording.

#include "engine/third_game_exact/race_changes.h"
#include "engine/third_game_exact/race_hash.h"
#include "engine/third_game_race/exact_field.h"
#include "tests/support/exact_step_field.h"
#include "tests/support/exact_grid.h"
#include "tests/support/log_capture.h"
#include "tests/support/phase_road_car.h"
#include "tests/support/race_course_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kelv::test::event;
using kelv::test::LogCapture;
using kelv::test::StepField;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;
using torv::race::RaceField;
using torv::sim::ControlInputs;
using torv::sim::exact::Conductor;
using torv::sim::exact::ExactRace;
using torv::sim::exact::RaceChange;
using torv::sim::exact::RaceEvent;
using torv::sim::exact::ThirdPadFrame;

// In best_lap this means that no lap time was set; the licence finish then reports no time.
constexpr std::uint32_t kNoTime = 359999999u;

// Inputs are clamped first and then scaled by 4096. Steer 2.0 is held to 1.0 and changes sign,
// giving -4096; throttle -0.5 becomes 0; brake 0.25 gives 1024. With both shifts pressed, the
// upshift wins.
TEST(ExactPlayer, ControlInputsMakeTheRecordedFrame) {
    StepField s(2);
    // A null script gives a race step that changes nothing, while race_steps still counts it.
    s.script(nullptr);
    ControlInputs in;
    in.steer = 2.0f;
    in.throttle = -0.5f;
    in.brake = 0.25f;
    in.shift_up = true;
    in.shift_down = true;
    s.step(in);
    const ThirdPadFrame& f = s.field->frames[0];
    EXPECT_EQ(f.steer, -4096);
    EXPECT_EQ(f.cross, 0);
    EXPECT_EQ(f.square, 1024);
    EXPECT_EQ(f.shift, 1);
    EXPECT_TRUE(s.field->frames[1].empty()) << "a computer car keeps a zero frame";
    ASSERT_EQ(s.field->record->frames, 1u);
    EXPECT_EQ(s.field->record->pad(0, 0), f);
    EXPECT_TRUE(s.field->record->changes.empty()) << "no pad, no pedal change";
    EXPECT_EQ(s.race_steps, 1);
    EXPECT_TRUE(s.field->stepped);
}

TEST(ExactPlayer, ReverseRequestGoesIntoTheFrame) {
    StepField s(1);
    s.script(nullptr);
    s.player().set_reverse_request(true);
    s.step();
    // The request acts as a fully pressed button, 4096, and goes back to 0 once it is withdrawn.
    EXPECT_EQ(s.field->frames[0].triangle, 4096);
    s.player().set_reverse_request(false);
    s.step();
    EXPECT_EQ(s.field->frames[0].triangle, 0);
}

// pedal_style is what the car has and alt_pedals what the input asks for: 1 asks for style 0, and
// 0 asks for style 1. A change is made only when the car has the other one of these two styles.
struct PedalCase {
    std::uint8_t pedal_style;
    std::uint8_t alt_pedals;
    std::int8_t control;
    bool change;
    std::uint32_t value;
};

class PedalStyle : public ::testing::TestWithParam<PedalCase> {};

TEST_P(PedalStyle, APadAsksForTheOtherPedals) {
    const PedalCase c = GetParam();
    StepField s(2);
    s.script(nullptr);
    s.car(0).pedal_style = c.pedal_style;
    s.car(0).control = c.control;
    torv::PadState pad;
    // Without a pad no pedal change is made, as the first test shows, so the pad has to be set
    // before the step.
    s.player().set_pad(&pad);
    ControlInputs in;
    in.alt_pedals = c.alt_pedals;
    s.step(in);
    const auto& changes = s.field->record->changes;
    if (!c.change) {
        EXPECT_TRUE(changes.empty());
        EXPECT_EQ(s.car(0).pedal_style, c.pedal_style);
        return;
    }
    ASSERT_EQ(changes.size(), 1u);
    // The second field is the kind, 1 for the pedal style, and the fourth the new style. The
    // change is recorded as well as applied, so that a replay can make it at the same point.
    EXPECT_EQ(changes[0], (RaceChange{0, 1, 0, c.value, 0, 0}));
    EXPECT_EQ(s.car(0).pedal_style, c.value) << "applied to the race";
    // The player holds a bare pointer to the caller's pad, so it must let go of it when the step
    // ends.
    EXPECT_EQ(s.player().pad, nullptr) << "the pad lasts one step";
}

// The first and third cases switch from 1 to 0 and from 0 to 1; the second and fourth already have
// what is asked. Style 2 is left alone, and so is a car whose control is not 0.
INSTANTIATE_TEST_SUITE_P(Cases, PedalStyle,
                         ::testing::Values(PedalCase{1, 1, 0, true, 0}, PedalCase{0, 1, 0, false, 0},
                                           PedalCase{0, 0, 0, true, 1}, PedalCase{1, 0, 0, false, 0},
                                           PedalCase{2, 1, 0, false, 0}, PedalCase{1, 1, 1, false, 0}));

TEST(ExactPlayer, AFailingRaceStepStopsTheField) {
    LogCapture log;
    StepField s(2);
    // The exception must not leave the player's step: it is caught, its text is logged and the
    // field is marked as stopped.
    s.script([](ExactRace&) { throw std::runtime_error("no road under car 1"); });
    s.step();
    EXPECT_TRUE(s.field->stopped);
    EXPECT_FALSE(s.field->stepped);
    EXPECT_EQ(log.count("Race (exact): the race step stopped: no road under car 1"), 1u);
    // The frame goes into the record before the race is stepped, so the failing step is recorded
    // too.
    ASSERT_EQ(s.field->record->frames, 1u);

    torv::PadState pad;
    s.car(0).pedal_style = 1; // the pad asks for no pedal change
    s.player().set_pad(&pad);
    s.field->second_pad = pad;
    // A stopped field still copies the state into prev_state, so that the previous and current
    // poses agree and the car stands still. The pads are dropped as well, as in a normal step.
    s.field->cars[0].state.position = {1.0f, 2.0f, 3.0f};
    s.step();
    EXPECT_EQ(s.race_steps, 1) << "nothing more is stepped";
    EXPECT_EQ(s.field->record->frames, 1u) << "no frame appended";
    EXPECT_EQ(s.field->record->changes.size(), 0u);
    EXPECT_EQ(s.player().pad, nullptr);
    EXPECT_FALSE(s.field->second_pad.has_value());
    EXPECT_EQ(s.field->cars[0].prev_state.position.y, 2.0f);
    EXPECT_EQ(log.count_containing("the race step stopped"), 1);
}

TEST(ExactPlayer, EverySixHundredStepsTheStepCostIsLogged) {
    LogCapture log;
    StepField s(3);
    s.script(nullptr);
    // The line is due on the 600th step, so after 599 there must be none. Writing it sets the
    // summed time back to 0 for the next 600.
    for (int k = 0; k < 599; ++k) s.step();
    EXPECT_EQ(log.count_containing("ms per race step"), 0);
    s.step();
    EXPECT_EQ(log.count_containing("ms per race step"), 1);
    EXPECT_EQ(log.count_containing(" ms per race step (3 cars, last 600 steps)"), 1);
    EXPECT_EQ(s.field->step_ms, 0.0);
    EXPECT_EQ(log.count_containing("exact car "), 0) << "no trace without TORV_EXACT_DEBUG";
}

TEST(ExactPlayer, SecondHumanFrameAndOneStepShift) {
    // Three cars, two of them human: car 1 takes its frame from second_inputs and car 2 is driven
    // by the computer.
    StepField s(3, Conductor::battle_split, 2);
    s.script(nullptr);
    ControlInputs second;
    second.throttle = 1.0f;
    second.shift_up = true;
    s.field->second_inputs = second;
    s.step();
    EXPECT_EQ(s.field->frames[1].shift, 1);
    EXPECT_EQ(s.field->frames[1].cross, 4096);
    EXPECT_EQ(s.field->record->pad(1, 0).shift, 1);
    // second_inputs stays in the field between steps. If the shift stayed with it, one press would
    // change gear again on every step, whereas the throttle has to remain held.
    EXPECT_FALSE(s.field->second_inputs.shift_up);
    EXPECT_EQ(s.field->second_inputs.throttle, 1.0f) << "only the shift request is dropped";
    s.step();
    EXPECT_EQ(s.field->frames[1].shift, 0);
    EXPECT_EQ(s.field->frames[1].cross, 4096);
    EXPECT_TRUE(s.field->frames[2].empty());
}

TEST(ExactPlayer, ImpulsesFromTheStepsHits) {
    StepField s(3);
    s.car(1).p.inv_mass = from_host(0.002f);
    s.car(0).p.inv_mass = from_host(0.001f);
    s.script([](ExactRace& r) {
        // The second value tells the hits apart: 1 for a car, 0 for a wall.
        r.hits.push_back({1, 1, 0, from_host(0.01f)});
        r.hits.push_back({1, 1, 0, from_host(0.002f)});
        r.hits.push_back({0, 0, 0, from_host(0.5f)});
        r.hits.push_back({0, 0, 0, from_host(0.25f)});
        // Neither 40 nor -1 is one of the three cars, so these two must be dropped before they are
        // used as an index.
        r.hits.push_back({40, 1, 0, from_host(9.0f)});
        r.hits.push_back({-1, 1, 0, from_host(9.0f)});
    });
    s.step();
    const auto& cars = s.field->cars;
    // The two kinds are not on the same scale: wall hits add up as they are, 0.5 + 0.25 = 0.75,
    // but the car hits of 0.01 and 0.002 come out as 150.
    EXPECT_FLOAT_EQ(cars[1].car_impulse, 150.0f);
    EXPECT_EQ(cars[1].wall_impulse, 0.0f);
    EXPECT_EQ(cars[0].wall_impulse, 0.75f);
    EXPECT_EQ(cars[0].car_impulse, 0.0f);
    EXPECT_EQ(s.field->contacts, 2) << "the two car hits of car 1; those of 40 and -1 are skipped";
    // The last impact is the impulse times the car's inverse mass: 150 x 0.002 = 0.3 for car 1.
    EXPECT_FLOAT_EQ(cars[1].last_impact, 150.0f * 0.002f);
    EXPECT_FLOAT_EQ(cars[0].last_impact, 0.75f * 0.001f);
    EXPECT_FLOAT_EQ(s.player().wall_impulse(), 0.75f);
    EXPECT_FLOAT_EQ(s.player().last_impact(), 0.75f * 0.001f);

    s.script(nullptr);
    s.step();
    EXPECT_EQ(s.field->cars[1].car_impulse, 0.0f) << "a step without hits clears them";
    EXPECT_EQ(s.field->cars[0].wall_impulse, 0.0f);
    EXPECT_EQ(s.field->contacts, 0);
}

// Car 0 on lap 2 since 50 s; the step's outputs take it to lap 3 at 112 s.
struct CrossingCase {
    const char* name;
    std::vector<RaceEvent> events;
    // The race clock counts three to the millisecond: 336300 / 3 = 112100 ms.
    std::uint32_t clock;
    std::int64_t time;
    std::int64_t lap_time;
    // True when the lap's time came from the step's events or the clock, false when it came from
    // the car's two lap starts.
    bool from_event;
};

class LapCrossings : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(LapCrossings, ALapOfThePlayer) {
    const CrossingCase c = GetParam();
    LogCapture log;
    StepField s(2);
    s.car(0).laps = 2;
    s.car(0).x530 = 50000;
    s.script([&c](ExactRace& r) {
        r.cars[0].laps = 3;
        r.cars[0].x530 = 112000;
        r.flow.clock = c.clock;
        r.events = c.events;
    });
    s.step();
    ASSERT_EQ(s.field->crossings.size(), 1u);
    const auto& x = s.field->crossings[0];
    EXPECT_EQ(x.slot, -1);
    // With a single sector the number checked next would be 1 in either case, so the course must
    // have more for it to prove anything.
    ASSERT_GT(s.field->course->query->sectors(), 1);
    // A lap end carries the number of sectors as its sector, while a split carries a lower one.
    EXPECT_EQ(x.crossing.sector, s.field->course->query->sectors());
    EXPECT_TRUE(x.crossing.lap_end);
    // Laps are counted from 0 in a crossing and from 1 in the log: the lap just completed is 1
    // here and "lap 2" in the line below.
    EXPECT_EQ(x.crossing.lap, 1);
    EXPECT_EQ(x.crossing.time, c.time);
    EXPECT_EQ(x.crossing.lap_time, c.lap_time);
    EXPECT_EQ(x.crossing.from_event, c.from_event);
    EXPECT_TRUE(s.field->lap_completed);
    // The field's last lap time is the difference of the lap starts, 112 - 50 = 62 s, even in the
    // case where the crossing itself carries 61.234 s.
    EXPECT_EQ(s.field->last_lap_time, 62.0) << "before any event correction";
    char line[128];
    std::snprintf(line, sizeof line, "Race (exact): car 0 lap 2 %.3f s (at %.3f s)", static_cast<double>(c.lap_time) / 1000.0,
                  static_cast<double>(c.time) / 1000.0);
    EXPECT_EQ(log.count(line), 1u) << line;

    // Crossings and the completed flag belong to one step. A step without a lap has to empty them,
    // or the same lap would be reported twice.
    s.script(nullptr);
    s.step();
    EXPECT_TRUE(s.field->crossings.empty());
    EXPECT_FALSE(s.field->lap_completed);
}

// Without events the lap takes 112000 - 50000 = 62000 ms. A timed event adds its value to the lap
// start after the step: 112000 + 61234. An untimed one uses the clock: 112100, which is 100 after
// that start. A time that names another car is not used, so the last case ends like the untimed
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, LapCrossings,
    ::testing::Values(CrossingCase{"no_events", {}, 0, 112000, 62000, false},
                      CrossingCase{"timed_event", {event(12, 0), event(14, 0, 61234)}, 0, 112000 + 61234, 61234, true},
                      CrossingCase{"untimed_event", {event(12, 0)}, 336300, 112100, 100, true},
                      CrossingCase{"time_of_another_car", {event(12, 0), event(14, 1, 5)}, 336300, 112100, 100, true}),
    [](const auto& info) { return std::string(info.param.name); });

// One crossing comes out of three cars. Car 0 passes a split. Car 1 goes from lap 0 to 1, which
// begins its first lap and completes none. Car 2 gains a lap, but had finished before the step.
TEST(ExactPlayer, SplitsAndLapsThatDoNotCount) {
    StepField s(3);
    s.car(0).laps = 2;
    s.car(0).x530 = 50000;
    s.car(1).laps = 0; // not yet on its first lap
    s.car(2).laps = 1;
    s.car(2).finished = 1; // finished before
    s.script([](ExactRace& r) {
        r.cars[0].sector = 2;
        r.events = {event(12, 0), event(14, 0, 30000)};
        r.cars[1].laps = 1;
        r.cars[2].laps = 2;
    });
    s.step();
    ASSERT_EQ(s.field->crossings.size(), 1u);
    const auto& x = s.field->crossings[0];
    EXPECT_EQ(x.slot, -1);
    // The split carries the sector just left, so a car now in sector 2 gives 1.
    EXPECT_EQ(x.crossing.sector, 1);
    EXPECT_FALSE(x.crossing.lap_end);
    EXPECT_EQ(x.crossing.lap, 1);
    // The split's time counts from the start of the running lap: 50000 + 30000 = 80000.
    EXPECT_EQ(x.crossing.time, 80000);
    EXPECT_EQ(x.crossing.lap_time, 30000);
    // from_event stays false for a split, even though an event supplied its time.
    EXPECT_FALSE(x.crossing.from_event);
    EXPECT_FALSE(s.field->lap_completed);

    // Sector 0 counts as the first; an untimed split takes the race clock.
    s.script([](ExactRace& r) {
        r.cars[0].sector = 0;
        // The clock stands at 50500 ms, and less the lap start at 50000 that gives the 500 checked
        // below.
        r.flow.clock = 3 * 50500;
        r.events = {event(12, 0)};
    });
    s.step();
    ASSERT_EQ(s.field->crossings.size(), 1u);
    // Sector 0 less one would be -1; the result is held at 0.
    EXPECT_EQ(s.field->crossings[0].crossing.sector, 0);
    EXPECT_EQ(s.field->crossings[0].crossing.lap_time, 500);
}

TEST(ExactPlayer, OpponentsCrossUnderTheirSlotCodeWithoutALogLine) {
    LogCapture log;
    StepField s(4, Conductor::battle_split, 2);
    for (int i = 0; i < 4; ++i) {
        s.car(i).laps = 1;
        s.car(i).x530 = 1000;
    }
    s.script([](ExactRace& r) {
        for (int i = 0; i < 4; ++i) {
            r.cars[static_cast<std::size_t>(i)].laps = 2;
            r.cars[static_cast<std::size_t>(i)].x530 = 41000 + 1000 * static_cast<std::uint32_t>(i);
        }
        r.order.fill(-1); // the order after the step is not the one walked
    });
    s.race().order.fill(-1);
    // The -1 in the middle is a gap, not the end: car 2 stands behind it and must still be
    // reached.
    const int order[] = {3, 1, 0, -1, 2};
    std::copy(std::begin(order), std::end(order), s.race().order.begin());
    s.step();
    std::vector<int> slots;
    for (const auto& x : s.field->crossings) slots.push_back(x.slot);
    // The second human, car 1, has slot -2 and the player -1; opponents count from 0, so cars 2
    // and 3 are 0 and 1. The walk 3, 1, 0, 2 therefore gives 1, -2, -1, 0.
    EXPECT_EQ(slots, (std::vector<int>{1, -2, -1, 0})) << "in the order copied before the step";
    EXPECT_EQ(log.count_containing("Race (exact): car 1 lap 1 "), 1);
    EXPECT_EQ(log.count_containing("Race (exact): car 0 lap 1 "), 1);
    EXPECT_EQ(log.count_containing("Race (exact): car 3 lap"), 0);
}

// The mode picks the wording: both licence modes report best_lap, or that there is no time, while
// a single race reports the finish time and the position.
struct FinishCase {
    const char* name;
    Conductor mode;
    std::uint32_t best_lap;
    const char* line;
};

class Finishes : public ::testing::TestWithParam<FinishCase> {};

TEST_P(Finishes, TheFinishLine) {
    const FinishCase c = GetParam();
    LogCapture log;
    StepField s(2, c.mode);
    s.field->cars[0].label = "P";
    s.car(0).laps = 2;
    s.car(0).x530 = 50000;
    s.script([&c](ExactRace& r) {
        r.cars[0].laps = 3;
        r.cars[0].x530 = 112000;
        // The car was not finished before the step, and it is this change from 0 to 1 that makes
        // the line.
        r.cars[0].finished = 1;
        r.cars[0].rank = 1;
        r.cars[0].best_lap = c.best_lap;
    });
    s.step();
    EXPECT_EQ(log.count(c.line), 1u) << c.line;
    // The finish time is the car's lap start after the step, 112000 ms, in the licence modes as
    // well, where the line shows best_lap instead.
    EXPECT_EQ(s.field->cars[0].finish_time, 112.0);
    EXPECT_EQ(s.field->crossings.size(), 1u) << "the lap completed in the finishing step counts";
    EXPECT_EQ(log.count("Race (exact): car 0 lap 2 62.000 s (at 112.000 s)"), 1u);
    // The car stays finished in this second step, so a check of the flag alone would log the line
    // again.
    s.script(nullptr);
    s.step();
    EXPECT_EQ(log.count(c.line), 1u) << "once";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Finishes,
    ::testing::Values(
        FinishCase{"licence_without_time", Conductor::licence, kNoTime,
                   "Race (exact): car 0 (P) ended the licence test without a time"},
        FinishCase{"licence_with_time", Conductor::licence_pace_car, 61500,
                   "Race (exact): car 0 (P) finished the licence test in 61.500 s"},
        FinishCase{"single_race", Conductor::single_player, 61500, "Race (exact): car 0 (P) finished at 112.000 s, position 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExactPlayer, PitEntriesAndNotes) {
    LogCapture log;
    StepField s(3);
    s.script([](ExactRace& r) {
        // Only the entries of kind 1 count, and their second value is the car: car 1 is slot 0 and
        // car 0 is the player, slot -1. {6, 2} is of another kind, and 200 is no car.
        r.pit_events = {{1, 1}, {6, 2}, {1, 200}, {1, 0}};
        // Event 18 makes note 0 only with the value 7, so car 1 with 6 gets none. Event 267 makes
        // note 1, here for car 2, whose slot is 1. Cars 200 and -3 do not exist and are skipped.
        r.events = {event(18, 0, 7), event(18, 1, 6), event(267, 2), event(18, 200, 7), event(267, -3)};
    });
    s.step();
    EXPECT_EQ(s.field->pit_entries, (std::vector<int>{0, -1}));
    ASSERT_EQ(s.field->pod_notes.size(), 2u);
    EXPECT_EQ(s.field->pod_notes[0].slot, -1);
    EXPECT_EQ(s.field->pod_notes[0].note, 0);
    EXPECT_EQ(s.field->pod_notes[1].slot, 1);
    EXPECT_EQ(s.field->pod_notes[1].note, 1);
    EXPECT_EQ(log.count("Race (exact): car 2 missed its stops: disqualified"), 1u);
    s.script(nullptr);
    s.step();
    // Unlike the crossings, pit entries and notes are not emptied by the next step, so whoever
    // reads them has to clear them.
    EXPECT_EQ(s.field->pit_entries.size(), 2u) << "gathered until taken";
    EXPECT_EQ(s.field->pod_notes.size(), 2u);
}

TEST(ExactPlayer, TheGhostCarMakesNoCrossingPitEntryOrNote) {
    LogCapture log;
    StepField s(3, Conductor::time_trial);
    // The ghost takes car 1, so the opponents start at 2. Without this shift, car 1 would count as
    // opponent 0.
    s.field->ghost_index = 1;
    s.field->first_opponent = 2;
    s.car(1).laps = 1;
    s.car(1).ghost = 1;
    // These are the outputs that give an ordinary car a lap, a finish line, a pit entry and two
    // notes; for the ghost each must come to nothing.
    s.script([](ExactRace& r) {
        r.cars[1].laps = 2;
        r.cars[1].x530 = 40000;
        r.cars[1].finished = 1;
        r.pit_events = {{1, 1}};
        r.events = {event(12, 1), event(14, 1, 100), event(18, 1, 7), event(267, 1)};
    });
    s.step();
    EXPECT_TRUE(s.field->crossings.empty());
    EXPECT_TRUE(s.field->pit_entries.empty());
    EXPECT_TRUE(s.field->pod_notes.empty());
    EXPECT_EQ(log.count_containing("car 1"), 0);
}

TEST(ExactPlayer, BadEventListsReadNothingOutside) {
    StepField s(2);
    s.car(0).laps = 1;
    s.script([](ExactRace& r) {
        // Car 0's time stands before its crossing and so does not belong to it. Its crossing is
        // the last entry, so the search for a time behind it must stop at the end of the list.
        r.events = {event(14, 0, 5), event(12, 200), event(14, 200, 9), event(12, -1), event(12, 0)};
        // As a signed number this is -1, so a check against the upper bound alone, made after a
        // conversion to int, would let it through.
        r.pit_events = {{1, 0xFFFFFFFFu}};
        r.contacts = {{-5, 300, 1, 1, 1, 1}};
        r.hits = {{200, 0, 0, from_host(1.0f)}};
    });
    s.step();
    ASSERT_EQ(s.field->crossings.size(), 1u) << "the last event, a crossing without a time";
    EXPECT_FALSE(s.field->crossings[0].crossing.lap_end);
    EXPECT_TRUE(s.field->pit_entries.empty());
    EXPECT_TRUE(s.field->remote_hits.empty());
}

// Player 0, opponent 1, remote cars 2 and 3.
struct RemoteField : StepField {
    RemoteField() : StepField(4) {
        // remotes[i] describes car first_remote + i, so the list needs one entry for each car from
        // 2 up.
        field->first_remote = 2;
        field->remotes.resize(2);
    }
};

// Only a contact between one remote and one local car makes a hit. The remote is numbered from 1,
// so car 2 is 1 and car 3 is 2, while the local car goes by its slot.
TEST(ExactPlayer, RemoteContactsBecomeHits) {
    RemoteField s;
    s.script([](ExactRace& r) {
        r.contacts = {
            {2, 0, 1.0f, 2.0f, 3.0f, 4.0f},     // remote first, the player
            {1, 3, 5.0f, 6.0f, 7.0f, 8.0f},     // remote second, a local opponent
            {2, 3, 1.0f, 1.0f, 1.0f, 1.0f},     // two remotes
            {0, 1, 1.0f, 1.0f, 1.0f, 1.0f},     // no remote
            {2, 40, 1.0f, 1.0f, 1.0f, 1.0f},    // the other car names nothing
            {40, 0, 1.0f, 1.0f, 1.0f, 1.0f},    // nor the first
        };
    });
    s.step();
    const auto& hits = s.field->remote_hits;
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].remote, 1);
    EXPECT_EQ(hits[0].local, -1);
    // The signs depend on which car the contact names first. With the remote first, b and d are
    // negated: 1, 2, 3, 4 become 1, -2, 3, -4. With the remote second, b and c are: 5, 6, 7, 8
    // become 5, -6, -7, 8.
    EXPECT_EQ(hits[0].a, 1.0f);
    EXPECT_EQ(hits[0].b, -2.0f);
    EXPECT_EQ(hits[0].c, 3.0f);
    EXPECT_EQ(hits[0].d, -4.0f);
    EXPECT_EQ(hits[1].remote, 2);
    EXPECT_EQ(hits[1].local, 0);
    EXPECT_EQ(hits[1].a, 5.0f);
    EXPECT_EQ(hits[1].b, -6.0f);
    EXPECT_EQ(hits[1].c, -7.0f);
    EXPECT_EQ(hits[1].d, 8.0f);
    const double now = s.field->race_time();
    EXPECT_EQ(s.field->remotes[0].last_player_contact, now);
    EXPECT_EQ(s.field->remotes[0].last_contact, now);
    EXPECT_EQ(s.field->remotes[1].last_contact, now);
    // Car 3 touched only the opponent, so its time of contact with the player keeps the far-past
    // starting value.
    EXPECT_EQ(s.field->remotes[1].last_player_contact, -1e18);
    ASSERT_EQ(s.field->contact_times.size(), 2u);
    // The key has the local car first, although this contact named the remote one first, so both
    // orders lead to the same entry.
    EXPECT_EQ(s.field->contact_times.count({0, 2}), 1u);
    EXPECT_EQ(s.field->contact_times.count({1, 3}), 1u);
}

TEST(ExactPlayer, RemotePosesAndGhosts) {
    RemoteField s;
    s.field->remotes[0].has_pose = true;
    // With has_pose set, the presented state and telemetry come from the remote entry and not from
    // the race's own car.
    s.field->remotes[0].state.position = {5.0f, 6.0f, 7.0f};
    s.field->remotes[0].telemetry.boost = 0.75f;
    s.field->remotes[1].retired = true;
    s.car(1).finished = 1;
    s.script(nullptr);
    s.step();
    EXPECT_EQ(s.field->cars[2].state.position.x, 5.0f);
    EXPECT_EQ(s.field->cars[2].telemetry.boost, 0.75f);
    EXPECT_EQ(s.car(2).ghost, 0);
    EXPECT_EQ(s.car(3).ghost, 1) << "a retired remote car";
    EXPECT_EQ(s.car(1).ghost, 1) << "a finished local opponent in an online race";
    EXPECT_EQ(s.car(0).ghost, 0);
    // The ghost mark is worked out again in each step, so a remote car that is no longer retired
    // becomes solid on the next one.
    s.field->remotes[1].retired = false;
    s.step();
    EXPECT_EQ(s.car(3).ghost, 0);
}

TEST(ExactPlayer, AiTakeOver) {
    StepField s(2);
    // This callback decides whether the computer can take the car, so the test can have both
    // outcomes without a real line to follow.
    s.race().line_answers = [](torv::sim::exact::Car&, int) { return true; };
    EXPECT_TRUE(s.player().ai_take_over());
    EXPECT_EQ(s.car(0).driver_kind, 1);
    ASSERT_EQ(s.field->record->changes.size(), 1u);
    EXPECT_EQ(s.field->record->changes[0], (RaceChange{0, 3, 0, 0, 0, 0}));

    StepField refused(2);
    refused.race().line_answers = [](torv::sim::exact::Car&, int) { return false; };
    EXPECT_FALSE(refused.player().ai_take_over());
    EXPECT_EQ(refused.car(0).driver_kind, 0);
    // A refused request must stay out of the record, or a replay would try a change that the race
    // never made.
    EXPECT_TRUE(refused.field->record->changes.empty());

    StepField replaying(2);
    replaying.field->replay = std::make_shared<torv::sim::exact::RaceRecord>();
    // During a replay the call answers true without touching the car, because any take-over comes
    // from the recorded changes.
    EXPECT_TRUE(replaying.player().ai_take_over());
    EXPECT_EQ(replaying.car(0).driver_kind, 0) << "nothing done during a replay";
    EXPECT_TRUE(replaying.field->record->changes.empty());
}

TEST(ExactPlayer, EngineCondition) {
    StepField s(1);
    s.car(0).odometer = F{1234u};
    s.car(0).engine_wear = from_host(10.0f);
    s.car(0).oil = from_host(-5.0f);
    const torv::sim::EngineCondition same = s.player().engine_condition();
    EXPECT_EQ(same.odometer, 1234u);
    EXPECT_EQ(same.engine, 10.0f);
    EXPECT_EQ(same.oil, -5.0f);
    // Setting the condition the car already has makes no change, so the record does not grow. The
    // oil value of -5 passes through unaltered, which is why the two compare equal.
    s.player().set_engine_condition(same);
    EXPECT_TRUE(s.field->record->changes.empty());

    const torv::sim::EngineCondition worn{5000u, 250.5f, 300.0f};
    s.player().set_engine_condition(worn);
    ASSERT_EQ(s.field->record->changes.size(), 1u);
    // Kind 2 carries the odometer and the bit patterns of the two floats, so a replay restores
    // them exactly.
    EXPECT_EQ(s.field->record->changes[0],
              (RaceChange{0, 2, 0, 5000u, from_host(250.5f).bits, from_host(300.0f).bits}));
    EXPECT_EQ(s.car(0).odometer.bits, 5000u);
    EXPECT_EQ(s.car(0).engine_wear.bits, from_host(250.5f).bits);

    StepField replaying(1);
    replaying.field->replay = std::make_shared<torv::sim::exact::RaceRecord>();
    replaying.player().set_engine_condition(worn);
    EXPECT_NE(replaying.car(0).odometer.bits, 5000u);
    EXPECT_TRUE(replaying.field->record->changes.empty());
}

TEST(ExactPlayer, PresentedCarAnswers) {
    StepField s(2);
    EXPECT_STREQ(s.player().backend_name(), "sim::exact::ExactRace");
    s.car(0).brake_pedal = from_host(0.5f);
    s.car(0).ai.gear_hint = -3;
    // Any nonzero value reads as braking; 2 checks that it is not compared with 1.
    s.car(0).ai.gear_braking = 2;
    s.car(0).driver_kind = 4;
    s.field->cars[0].facts.mass = 1250.0f;
    bool braking = false;
    EXPECT_EQ(s.player().brake_pedal(), 0.5f);
    EXPECT_EQ(s.player().gear_hint(braking), -3);
    EXPECT_TRUE(braking);
    EXPECT_EQ(s.player().driver_kind(), 4);
    ASSERT_TRUE(s.player().facts().has_value());
    EXPECT_EQ(s.player().facts()->mass, 1250.0f);

    // A presented car the field lacks answers neutrally.
    s.player().car = 9;
    EXPECT_EQ(s.player().brake_pedal(), 0.0f);
    EXPECT_EQ(s.player().gear_hint(braking), 0);
    // braking was left true by the call above, so this shows that the neutral answer also writes
    // the flag.
    EXPECT_FALSE(braking);
    EXPECT_EQ(s.player().driver_kind(), 0);
    EXPECT_EQ(s.player().state().position.x, 0.0f);
    EXPECT_FALSE(s.player().ai_take_over());
    s.player().set_engine_condition({1, 2, 3});
    EXPECT_TRUE(s.field->record->changes.empty());
}

TEST(ExactPlayer, TheStepPresentsEveryCar) {
    StepField s(2);
    s.script([](ExactRace& r) {
        r.cars[1].pos = {from_host(3.0f), from_host(4.0f), from_host(5.0f)};
        r.cars[1].speed = from_host(10.0f);
    });
    const auto before = s.field->cars[1].state;
    s.step();
    // The step copies the race's position into the presented state, after moving the old state to
    // prev_state.
    EXPECT_EQ(s.field->cars[1].state.position.x, 3.0f);
    EXPECT_EQ(s.field->cars[1].prev_state.position.x, before.position.x);
    // The script sets the same position again, so only the previous state moves on, to the 3.0 of
    // the step before.
    s.step();
    EXPECT_EQ(s.field->cars[1].prev_state.position.x, 3.0f);
}

// Two driving cars on the lap strip: the player under throttle, a standing start.
struct DrivingRace {
    static constexpr auto kRelease = torv::sim::Program::ntsc_u;
    torv::sim::exact::ProgramData program = kelv::test::drive_program(kRelease, 60);
    torv::data::CarDatabase database;
    torv::sim::exact::RaceConfig config{};
    std::shared_ptr<const torv::sim::exact::RaceCourse> course;

    DrivingRace() {
        // The table has to be filled before the course is loaded, since loading takes the program.
        for (std::uint32_t k = 0; k < 16; ++k)
            program.poke(torv::sim::exact::ProgramData::Table::effect_kinds, 4 * k, static_cast<std::uint8_t>(k % 3));
        course = torv::sim::exact::RaceCourse::load(kelv::test::lap_strip_course_file(4), program);
    }
    // The setup holds plain pointers to this object's program, database and config, so the
    // DrivingRace must outlive it and stay where it is.
    torv::sim::exact::RaceSetup setup() const {
        torv::sim::exact::RaceSetup s;
        s.program = &program;
        s.database = &database;
        s.course = course;
        s.config = &config;
        for (std::uint32_t i = 0; i < 2; ++i) {
            torv::sim::exact::StartEntry e;
            e.grid_slot = i;
            s.entries.push_back(e);
        }
        return s;
    }
    std::unique_ptr<torv::race::ExactField> field(const torv::sim::exact::RaceSetup& s) const {
        std::vector<torv::sim::exact::Car> grid;
        for (int i = 0; i < 2; ++i) {
            grid.push_back(kelv::test::grid_car(kRelease, 2.0f + 5.0f * static_cast<float>(i), 30.0f - 8.0f * static_cast<float>(i)));
            grid.back().index = static_cast<std::uint8_t>(i);
        }
        // A named object and not a temporary, so that it is still there when the race is built
        // from the setup below.
        kelv::test::GridPlacer placer(grid);
        torv::race::FieldConfig config;
        // The field holds its own copy of the program, while the race is built from the one the
        // setup points to.
        config.program = std::make_shared<const torv::sim::exact::ProgramData>(program);
        auto f = std::make_unique<torv::race::ExactField>(config);
        f->program = config.program;
        f->course = course;
        f->race = std::make_unique<ExactRace>(s);
        // The grid placer leaves the unused places 0; the race's own start marks them -1.
        std::fill(f->race->order.begin() + 2, f->race->order.end(), -1);
        // One presented car and one pad frame for each of the two race cars; the step writes them
        // by car index.
        f->cars.resize(2);
        f->frames.resize(2);
        return f;
    }
};

TEST(ExactPlayer, AReplayOfAFirstRunMatchesItsRecording) {
    DrivingRace d;
    const auto s = d.setup();
    auto first = d.field(s);
    first->record = std::make_shared<torv::sim::exact::RaceRecord>(torv::sim::exact::RaceRecord::of(s, "strip"));
    // The strip runs towards negative y, so the way along it is -y.
    const float start_along = -to_host(first->race->cars[0].pos.y);
    // These changes go to the race directly and not through the field, so they have to be added to
    // the record by hand, or the replay would start from a different race.
    for (const RaceChange c : {RaceChange{0, 7, 0, 1, 0, 0}, RaceChange{0, 5, 0, 0, 0, 0}}) {
        torv::sim::exact::apply_change(*first->race, c);
        first->record->add_change(c);
    }
    ControlInputs in;
    in.throttle = 0.7f;
    constexpr int kSteps = 400;
    for (int k = 0; k < kSteps; ++k) {
        // This becomes the third change, the one altered by its index 2 further down.
        if (k == 5) first->player_.set_engine_condition({100000u, 2000.0f, 50.0f});
        first->player_.step(in, 0.0);
    }
    ASSERT_FALSE(first->stopped);
    EXPECT_GT(-to_host(first->race->cars[0].pos.y) - start_along, 5.0f) << "the player drove";
    first->record->hash = torv::sim::exact::race_hash(*first->race);
    ASSERT_EQ(first->record->frames, static_cast<std::uint32_t>(kSteps));
    ASSERT_EQ(first->record->changes.size(), 3u);

    const auto replay = [&](std::shared_ptr<const torv::sim::exact::RaceRecord> record, const char* verdict) {
        LogCapture log;
        // The race is set up from the record itself, so this also checks that the record holds
        // enough to start it again.
        auto f = d.field(record->setup(d.program, d.database, d.course));
        f->replay = record;
        // A bare pointer; it stays valid because the field's replay shares ownership of the same
        // record.
        f->playback.record = record.get();
        const std::string line = "Race (exact): the replay's " + std::to_string(kSteps) + " frames played; the race " +
                                 verdict + " the recording";
        // One step short of the end no verdict may exist yet; it comes with the step that plays
        // the last recorded frame.
        for (int k = 0; k < kSteps - 1; ++k) f->player_.step({}, 0.0);
        EXPECT_FALSE(f->replay_matches.has_value());
        f->player_.step({}, 0.0);
        EXPECT_EQ(log.count(line), 1u) << line;
        f->player_.step({}, 0.0);
        EXPECT_EQ(log.count_containing("frames played"), 1) << "compared once";
        EXPECT_TRUE(f->record == nullptr);
        return f->replay_matches;
    };
    EXPECT_EQ(replay(first->record, "matches"), std::optional<bool>(true));
    auto altered = std::make_shared<torv::sim::exact::RaceRecord>(*first->record);
    // The odometer becomes 900000 where 100000 was recorded. The number of frames stays the same,
    // so the replay ends on the same step but with another hash.
    altered->changes[2].value1 = 900000u;
    EXPECT_EQ(replay(altered, "DIFFERS FROM"), std::optional<bool>(false));
}

TEST(ExactPlayer, ARealRaceCrossesItsTimingLines) {
    LogCapture log;
    DrivingRace d;
    const auto s = d.setup();
    auto f = d.field(s);
    f->record = std::make_shared<torv::sim::exact::RaceRecord>(torv::sim::exact::RaceRecord::of(s, "strip"));
    for (const RaceChange c : {RaceChange{0, 7, 0, 1, 0, 0}, RaceChange{0, 5, 0, 0, 0, 0}})
        torv::sim::exact::apply_change(*f->race, c);
    ControlInputs in;
    in.throttle = 1.0f;
    std::vector<RaceField::CarCrossing> seen;
    int laps_seen = 0;
    // The limit of 2400 steps ends the loop if the car never gets round, and the check behind it
    // then fails.
    for (int k = 0; k < 2400 && laps_seen < 1; ++k) {
        f->player_.step(in, 0.0);
        ASSERT_FALSE(f->stopped);
        // The crossings are copied out at once, because the next step replaces them.
        for (const auto& x : f->crossings) seen.push_back(x);
        if (f->lap_completed) {
            ++laps_seen;
            EXPECT_EQ(f->laps.lap_crossings().back().lap_end, true);
            EXPECT_GT(f->last_lap_time, 0.0);
        }
    }
    ASSERT_EQ(laps_seen, 1) << "the player drove a whole lap";
    ASSERT_FALSE(seen.empty());
    // The loop ends on the step that completes the lap, so the last crossing gathered is that lap.
    const auto& lap = seen.back();
    EXPECT_EQ(lap.slot, -1);
    EXPECT_TRUE(lap.crossing.lap_end);
    EXPECT_GT(lap.crossing.lap_time, 0);
    EXPECT_EQ(log.count_containing("Race (exact): car 0 lap "), 1);
}

TEST(ExactPlayer, NoReplayCheckWhenAsked) {
    LogCapture log;
    StepField s(1);
    s.script(nullptr);
    auto record = std::make_shared<torv::sim::exact::RaceRecord>();
    record->frames = 2;
    s.field->record.reset();
    s.field->replay = record;
    s.field->playback.record = record.get();
    s.field->no_replay_check = true;
    // Two steps play the recorded frames and the third goes past the end, where the comparison
    // would otherwise have been made already.
    for (int k = 0; k < 3; ++k) s.step();
    EXPECT_FALSE(s.field->replay_matches.has_value());
    EXPECT_EQ(log.count_containing("frames played"), 0);
    EXPECT_EQ(s.race_steps, 3) << "an ended replay still steps the race with empty frames";
}

} // namespace
