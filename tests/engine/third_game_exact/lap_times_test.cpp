// Lap and sector times: the order of the display events of a lap, the release rules of the
// lap and sector times, the lap list's limit, the sector slots, the record test and the
// order in which the cars passed each sector line with the gaps shown for it.

#include "engine/third_game_exact/lap_times.h"

#include "engine/third_game_exact/race_course.h"
#include "tests/support/race_course_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::sim::Program;
using torv::sim::Rule;

// Checks how lap and sector times are booked, shown and ranked by calling the timing functions
// directly on small made-up fields. A test usually builds cars whose index matches their place and
// whose best lap is unset, picks a mode and rule releases, and starts from a fresh RaceFlow.
// Results land in three places that the checks keep apart: the events appended to a vector, the
// records in the flow, and the best lap on the car itself. Some tests make a run of calls on one
// flow, and there the order matters because later calls build on the records and events already
// left.
std::vector<Car> field(int n) {
    std::vector<Car> cars(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        cars[static_cast<std::size_t>(i)].index = static_cast<std::uint8_t>(i);
        cars[static_cast<std::size_t>(i)].best_lap = kNoTime;
    }
    return cars;
}

// The mode goes into `conductor`, and the behaviour starts from the ntsc_u program's own releases.
// Assigning a fresh result to an existing `in` also drops its gates, flags and rule overrides,
// which is how some tests return to a plain state.
RaceFlowInputs inputs_of(int mode) {
    RaceFlowInputs in;
    in.conductor = static_cast<std::uint8_t>(mode);
    in.behaviour = torv::sim::own_behaviour(Program::ntsc_u);
    return in;
}

// Sets the release of one rule and leaves the other rules as they are. The rule's enum value is
// the index into `overrides`, and the release has to fit in a byte.
void set_rule(RaceFlowInputs& in, Rule rule, int release) {
    in.behaviour.overrides[static_cast<std::size_t>(rule)] = static_cast<std::uint8_t>(release);
}

// Reduces the events to their kinds in the order they were pushed, so one comparison covers which
// events came, how many, and in what order.
std::vector<int> kinds(const std::vector<RaceEvent>& events) {
    std::vector<int> k;
    for (const auto& e : events) k.push_back(e.kind);
    return k;
}

// A course query with `sectors` sector lines less one and no logger marks.
CourseQuery query_with(int sector_marks, int logger_marks) {
    // The course is loaded once, on the first call. Each caller gets its own copy of the query, so
    // clearing and refilling the marks does not reach the next test.
    static const auto course = RaceCourse::load(kelv::test::RaceCourseFile{}.bytes(), ProgramData::synthetic(Program::ntsc_u));
    CourseQuery q = *course->query;
    q.marks.clear();
    // The second value of a mark tells a sector line (0) from a logger mark (1). Three sector
    // marks give a course of four sectors, as RaceModeSector asserts before using the query.
    for (int i = 0; i < sector_marks; ++i) q.marks.push_back({2, 0, {}});
    for (int i = 0; i < logger_marks; ++i) q.marks.push_back({2, 1, {}});
    return q;
}

TEST(LapTime, SlowerLapInFreeRunShowsTheDifferenceThenTheLapThenItsTime) {
    auto cars = field(2);
    const auto in = inputs_of(3);
    RaceFlow flow;
    flow.best_lap = 60000;
    std::vector<RaceEvent> ev;
    // The difference has to be taken before lap_time runs, because lap_time may replace the best
    // lap it is measured against. Here 60010 - 60000 gives 10, and the call order puts kind 15
    // ahead of 11 and 14.
    lap_diff(cars, 1, 60010, in, flow.best_lap, ev);
    lap_time(cars, 1, 3, 60010, 0, in, flow, ev);
    ASSERT_EQ(kinds(ev), (std::vector<int>{15, 11, 14}));
    EXPECT_EQ(ev[0].value, 10);
    EXPECT_EQ(ev[0].car, 1);
    EXPECT_EQ(ev[1].a, 3);
    EXPECT_EQ(ev[1].target, 2);
    EXPECT_EQ(ev[2].value, 60010);
    // The race's best stays at 60000, yet the same lap becomes the car's own best, since the car
    // had no time before.
    EXPECT_EQ(flow.best_lap, 60000u);
    EXPECT_EQ(flow.entries[1].last_lap, 60010u);
    EXPECT_EQ(flow.entries[1].best_lap, 60010u);
    EXPECT_EQ(cars[1].best_lap, 60010u);
}

TEST(LapTime, ShownTimeIsCappedAndAFasterLapIsTheRacesBest) {
    auto cars = field(1);
    const auto in = inputs_of(0);
    RaceFlow flow;
    // The entry is made by hand so that it already holds splits when the lap ends. Otherwise
    // lap_time adds the entry itself, as the test above relies on.
    flow.entries.resize(1);
    flow.entries[0].splits = {1, 2, 3, 4};
    std::vector<RaceEvent> ev;
    lap_time(cars, 0, 1, 0x10000005u, 0, in, flow, ev);
    // The cap applies to the shown value alone: 0x10000005 is above 0xFFFFFFF, so the event is
    // cut, while the records below keep the full time.
    EXPECT_EQ(ev[1].value, 0xFFFFFFF);
    EXPECT_EQ(flow.best_lap, 0x10000005u);
    // When a lap becomes the race's best, the splits of that car's entry are copied along with it.
    // Later sector differences are measured against this copy.
    EXPECT_EQ(flow.best_splits, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(flow.entries[0].best_clean, 0x10000005u);
    lap_time(cars, 0, 2, 50000, 0, in, flow, ev);
    EXPECT_EQ(flow.best_lap, 50000u);
    EXPECT_EQ(flow.entries[0].best_clean, 50000u);
    EXPECT_EQ(flow.entries[0].laps, 2u);
    EXPECT_EQ(flow.entries[0].total, 0x10000005u + 50000u);
}

// Under release 2 the last lap and the best lap are stored before the lock takes effect.
// Everything booked after that point is held back: the lap count, the list, the clean best and the
// race's best. The time event of kind 14 is missing as well.
TEST(LapTime, ReleaseTwoShowsNoTimeAndALockedCarStillKeepsItsLastLap) {
    auto cars = field(1);
    auto in = inputs_of(0);
    set_rule(in, Rule::lap_time, 2);
    in.no_records = 1; // locked
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    lap_time(cars, 0, 1, 70000, 0, in, flow, ev);
    EXPECT_EQ(kinds(ev), (std::vector<int>{11}));
    const auto& e = flow.entries.at(0);
    EXPECT_EQ(e.last_lap, 70000u);
    EXPECT_EQ(e.best_lap, 70000u);
    EXPECT_EQ(cars[0].best_lap, 70000u);
    EXPECT_EQ(e.laps, 0u);
    EXPECT_TRUE(e.history.empty());
    EXPECT_EQ(e.best_clean, kNoTime);
    EXPECT_EQ(flow.best_lap, kNoTime);

    // Any other release stops a locked car after the events.
    auto other = inputs_of(0);
    other.no_records = 1;
    RaceFlow f2;
    ev.clear();
    lap_time(cars, 0, 1, 70000, 0, other, f2, ev);
    EXPECT_EQ(kinds(ev), (std::vector<int>{11, 14}));
    // A fresh flow is used here because the check is that no entry gets created at all. The car's
    // own best lap is already 70000 from the first call, so it could prove nothing.
    EXPECT_TRUE(f2.entries.empty());
}

// The car's own best lap is written even though the flow gets no entry and no event is pushed.
// Code that reads a ghost's best must therefore look at the car, not at the flow.
TEST(LapTime, AGhostUnderReleaseOneBooksNothingButItsBestLap) {
    auto cars = field(1);
    cars[0].ghost = 1;
    auto in = inputs_of(1);
    set_rule(in, Rule::lap_time, 1);
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    lap_time(cars, 0, 1, 42000, 0, in, flow, ev);
    EXPECT_TRUE(ev.empty());
    EXPECT_TRUE(flow.entries.empty());
    EXPECT_EQ(cars[0].best_lap, 42000u);
}

TEST(LapTime, CourseOutCountsInTheListButChangesNoBest) {
    auto cars = field(1);
    const auto in = inputs_of(0);
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    // The argument after the time is the course-out flag, 0 in the other lap tests. With 1 the lap
    // is still counted and listed, but last_lap stays unset along with the bests.
    lap_time(cars, 0, 1, 30000, 1, in, flow, ev);
    const auto& e = flow.entries.at(0);
    EXPECT_EQ(e.laps, 1u);
    EXPECT_EQ(e.history, (std::vector<std::uint32_t>{30000}));
    EXPECT_EQ(e.last_lap, kNoTime);
    EXPECT_EQ(e.best_lap, kNoTime);
    EXPECT_EQ(e.best_clean, kNoTime);
    EXPECT_EQ(flow.best_lap, kNoTime);
}

TEST(LapTime, TheThousandAndFirstLapDropsTheFirstAndNoHistoryKeepsNone) {
    auto cars = field(1);
    const auto in = inputs_of(0);
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    std::uint64_t sum = 0;
    // The laps run from 10000 to 11000, one more than the 1000 the list holds. The oldest, 10000,
    // falls out, so the front becomes 10001 and `dropped` becomes 1. The total and the lap count
    // still include it: the total is 1001 x 10500 = 10510500.
    for (std::uint32_t k = 0; k < 1001; ++k) {
        lap_time(cars, 0, 1, 10000 + k, 0, in, flow, ev);
        sum += 10000 + k;
    }
    const auto& e = flow.entries[0];
    ASSERT_EQ(e.history.size(), 1000u);
    EXPECT_EQ(e.history.front(), 10001u);
    EXPECT_EQ(e.history.back(), 11000u);
    EXPECT_EQ(e.dropped, 1u);
    EXPECT_EQ(e.total, static_cast<std::uint32_t>(sum));
    EXPECT_EQ(e.laps, 1001u);

    RaceFlow quiet;
    quiet.entries.resize(1);
    // With no_history set, the total stays at 0 together with the list, so the two go hand in
    // hand. The lap count does not depend on them and still rises.
    quiet.entries[0].no_history = 1;
    lap_time(cars, 0, 1, 5000, 0, in, quiet, ev);
    EXPECT_TRUE(quiet.entries[0].history.empty());
    EXPECT_EQ(quiet.entries[0].total, 0u);
    EXPECT_EQ(quiet.entries[0].laps, 1u);
}

TEST(LapTime, ACarPastTheFieldChangesNothing) {
    auto cars = field(2);
    const auto in = inputs_of(0);
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    // Index 2 is the first one past a field of two, and -1 lies before it. Neither may push an
    // event or make `entries` grow, so the range test has to come before anything is written.
    lap_time(cars, 2, 1, 5000, 0, in, flow, ev);
    lap_time(cars, -1, 1, 5000, 0, in, flow, ev);
    sector_time(cars, 7, 1, 0, 5000, 0, in, flow, ev);
    EXPECT_TRUE(ev.empty());
    EXPECT_TRUE(flow.entries.empty());
}

TEST(SectorTime, SlotsGoToTheirFields) {
    struct Case {
        int slot;
        // A null field means that the slot has no named record and its time goes into the `extra`
        // map under `key`. The keys follow 4572 + 4 x slot: slot 7 gives 4600, slot -1 gives 4568,
        // and slot 970 gives 4572 + 3880.
        std::uint32_t EntryRecords::*field;
        int key;
    };
    const Case cases[] = {{4, &EntryRecords::last_lap, 0}, {5, &EntryRecords::best_clean, 0},
                          {7, nullptr, 4600},           {-1, nullptr, 4568},
                          {970, nullptr, 4572 + 3880}};
    auto cars = field(1);
    const auto in = inputs_of(0);
    for (const auto& c : cases) {
        RaceFlow flow;
        std::vector<RaceEvent> ev;
        sector_time(cars, 0, 1, c.slot, 1234, 0, in, flow, ev);
        const auto& e = flow.entries.at(0);
        if (c.field != nullptr) {
            EXPECT_EQ(e.*c.field, 1234u) << c.slot;
            EXPECT_TRUE(e.extra.empty());
        } else {
            EXPECT_EQ(e.extra.at(c.key), 1234u) << c.slot;
        }
        ASSERT_EQ(kinds(ev), (std::vector<int>{12, 14}));
        EXPECT_EQ(ev[0].b, c.slot);
    }
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    sector_time(cars, 0, 1, 2, 99, 0, in, flow, ev);
    // Slot 969 holds a speed rather than a time. The number passed is stored as the raw bits of
    // top_speed, with no conversion.
    sector_time(cars, 0, 1, 969, 0x42C80000u, 0, in, flow, ev);
    EXPECT_EQ(flow.entries[0].splits[2], 99u);
    EXPECT_EQ(flow.entries[0].top_speed.bits, 0x42C80000u);
    sector_time(cars, 0, 1, 7, 1, 0, in, flow, ev);
    sector_time(cars, 0, 1, 7, 2, 0, in, flow, ev);
    EXPECT_EQ(flow.entries[0].extra.at(4600), 2u); // replaced
}

TEST(SectorTime, EndlessLocksOnlyWhenItsByteIsOne) {
    auto cars = field(1);
    struct Case {
        std::uint8_t endless;
        bool stored;
    };
    for (const Case c : {Case{1, false}, Case{3, true}, Case{0, true}}) {
        auto in = inputs_of(0);
        in.endless = c.endless;
        RaceFlow flow;
        std::vector<RaceEvent> ev;
        sector_time(cars, 0, 1, 0, 500, 0, in, flow, ev);
        // A locked car leaves `entries` empty, so that has to be tested before element 0 is read.
        // The value 3 shows that the byte is compared with 1 and not merely tested for being
        // non-zero.
        EXPECT_EQ(!flow.entries.empty() && flow.entries[0].splits[0] == 500, c.stored) << int(c.endless);
    }
    // Release 2 stores even for a locked car, and shows no time.
    auto in = inputs_of(0);
    in.no_records = 1;
    set_rule(in, Rule::sector_time, 2);
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    sector_time(cars, 0, 1, 0, 500, 0, in, flow, ev);
    EXPECT_EQ(flow.entries.at(0).splits[0], 500u);
    EXPECT_EQ(kinds(ev), (std::vector<int>{12}));
    // A course-out stores nothing.
    RaceFlow out;
    sector_time(cars, 0, 1, 0, 500, 1, inputs_of(0), out, ev);
    EXPECT_TRUE(out.entries.empty());
}

TEST(NewRecord, TieIsARecordExceptUnderReleaseOne) {
    struct Case {
        int release;
        std::uint32_t time;
        bool record;
    };
    // Against a best of 50000 an equal time counts under releases 0 and 6, while release 1 needs a
    // strictly lower one, so 49999 passes there. One above the best, 50001, is no record.
    const Case cases[] = {{1, 50000, false}, {1, 49999, true}, {0, 50000, true}, {6, 50000, true}, {0, 50001, false}};
    for (const auto& c : cases) {
        auto in = inputs_of(1);
        set_rule(in, Rule::lap_record, c.release);
        RaceFlow flow;
        flow.best_lap = 50000;
        // The grade is set to something other than 0 because a grade of 0 sets the flag without
        // pushing the event, as the next test shows.
        flow.licence_grade = -2;
        std::vector<RaceEvent> ev;
        new_record(0, c.time, in, flow, ev);
        EXPECT_EQ(flow.new_record == 1, c.record) << c.release << " " << c.time;
        ASSERT_EQ(ev.size(), c.record ? 1u : 0u);
        if (c.record) {
            EXPECT_EQ(ev[0].kind, 19);
        }
    }
}

TEST(NewRecord, NotForOtherCarsEndlessGatedNoTimeOrTimedLoggerAndNoEventWithoutAGrade) {
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    auto in = inputs_of(2);
    // Each call up to the check of new_record has one reason to be refused: another car, the
    // endless byte, the gate, no time, or the logger's timing. They share one flow, so a single
    // wrongly accepted call would leave the flag set.
    new_record(1, 10, in, flow, ev);
    in.endless = 1;
    new_record(0, 10, in, flow, ev);
    in = inputs_of(2);
    in.flow_gate = 1;
    new_record(0, 10, in, flow, ev);
    in = inputs_of(2);
    new_record(0, kNoTime, in, flow, ev);
    in.logger_times = true;
    new_record(0, 10, in, flow, ev);
    EXPECT_EQ(flow.new_record, 0);
    // Clearing logger_times lets the same time through, which proves that it was what blocked the
    // call before. With grade 0 the flag is set but no event follows.
    in.logger_times = false;
    flow.licence_grade = 0;
    new_record(0, 10, in, flow, ev);
    EXPECT_EQ(flow.new_record, 1);
    EXPECT_TRUE(ev.empty());
}

TEST(LapDiff, GatedUnlessReleaseTwoAndNeverAfterACourseOut) {
    auto cars = field(1);
    std::vector<RaceEvent> ev;
    auto in = inputs_of(1);
    in.flow_gate = 1;
    lap_diff(cars, 0, 100, in, 90, ev);
    EXPECT_TRUE(ev.empty());
    set_rule(in, Rule::lap_difference, 2);
    // Release 2 passes the gate that stopped the call above. The difference is signed: 80 - 90
    // gives -10 for a faster lap.
    lap_diff(cars, 0, 80, in, 90, ev);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].value, -10);
    // Without a best lap there is nothing to compare with, and a car that went off the course
    // shows no difference even under release 2. The size of 1 at the end covers both calls.
    lap_diff(cars, 0, 80, in, kNoTime, ev);
    cars[0].course_out = 1;
    lap_diff(cars, 0, 80, in, 90, ev);
    EXPECT_EQ(ev.size(), 1u);
}

TEST(RaceModeSector, SlotAndLapByMode) {
    struct Case {
        int mode;
        int lap;  // the event's lap
        int slot; // where the time went
        bool diff;
    };
    // laps 2, sector 1, four sectors on the course.
    const Case cases[] = {{0, 1, 1, false}, {1, 1, 1, true}, {3, 1, 1, true},  {2, 1, 5, false},
                          {8, 1, 5, false}, {6, 2, 1, false}, {7, 2, 1, true}, {5, 1, 1, false}};
    const CourseQuery q = query_with(3, 0);
    ASSERT_EQ(q.sectors(), 4);
    for (const auto& c : cases) {
        auto cars = field(1);
        auto in = inputs_of(c.mode);
        in.course = &q;
        RaceFlow flow;
        flow.best_splits = {100, 200, 300, 400};
        std::vector<RaceEvent> ev;
        race_mode_sector(cars, 0, 2, 1, 250, in, flow, ev);
        std::vector<int> want;
        if (c.diff) want.push_back(15);
        want.insert(want.end(), {12, 14});
        ASSERT_EQ(kinds(ev), want) << c.mode;
        if (c.diff) {
            EXPECT_EQ(ev[0].value, 50);
        }
        // When a difference is shown, it takes place 0 and moves the sector event to place 1.
        EXPECT_EQ(ev[c.diff ? 1 : 0].a, c.lap) << c.mode;
        EXPECT_EQ(ev[c.diff ? 1 : 0].b, c.slot) << c.mode;
    }
}

TEST(RaceModeSector, FreePracticeSkipsSectorsPastFourAndMachineTestEndless) {
    auto cars = field(1);
    auto in = inputs_of(7);
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    race_mode_sector(cars, 0, 1, 4, 250, in, flow, ev);
    EXPECT_TRUE(ev.empty());
    cars[0].course_out = 1; // a course-out skips the test and books nothing
    race_mode_sector(cars, 0, 1, 4, 250, in, flow, ev);
    EXPECT_EQ(kinds(ev), (std::vector<int>{12, 14}));
    EXPECT_TRUE(flow.entries.empty());
    ev.clear();
    in = inputs_of(6);
    in.endless = 1;
    race_mode_sector(cars, 0, 1, 1, 250, in, flow, ev);
    EXPECT_TRUE(ev.empty());
    // The time trial shows no difference when the flow is gated, unless release 2.
    in = inputs_of(1);
    in.flow_gate = 1;
    // The course-out mark from the earlier steps is cleared, so that the gate is the one thing
    // that can hold the difference back.
    cars[0].course_out = 0;
    flow.best_splits = {100, 100, 100, 100};
    race_mode_sector(cars, 0, 1, 0, 250, in, flow, ev);
    EXPECT_EQ(kinds(ev), (std::vector<int>{12, 14}));
    ev.clear();
    set_rule(in, Rule::sector_difference, 2);
    race_mode_sector(cars, 0, 1, 0, 250, in, flow, ev);
    EXPECT_EQ(kinds(ev), (std::vector<int>{15, 12, 14}));
}

TEST(SectorOrder, CarsCrossingInOneStepAreListedByTimeAndTheNinthIsLeftOut) {
    auto cars = field(10);
    const CourseQuery q = query_with(3, 0);
    auto in = inputs_of(0);
    in.course = &q;
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    // The flow meets the cars in index order; their crossing times differ.
    const std::uint32_t times[] = {5000, 4000, 4500, 6000, 3000, 7000, 6500, 8000, 9000, 2000};
    // Cars 0 to 7 fill the eight places and are sorted by time as they arrive, so car 4 with 3000
    // ends up first. Car 8 is then too late, and so is car 9, although its 2000 is the lowest time
    // of all: a full list takes nobody in.
    for (int car = 0; car < 10; ++car) race_mode_sector_order(cars, car, 2, 1, times[car], in, flow, ev);
    EXPECT_EQ(flow.sector_count[1], 8);
    const std::array<std::int8_t, 8> want_cars{4, 1, 2, 0, 3, 6, 5, 7};
    const std::array<std::uint32_t, 8> want_times{3000, 4000, 4500, 5000, 6000, 6500, 7000, 8000};
    EXPECT_EQ(flow.sector_cars[1], want_cars);
    EXPECT_EQ(flow.sector_times[1], want_times);
    EXPECT_EQ(flow.sector_lap[1], 2);

    race_mode_display(cars, in, flow, ev);
    ASSERT_EQ(ev.size(), 8u);
    // Gaps are measured from the first place, 3000. The second car is told 4000 - 3000 = 1000, and
    // right after it the leader is told the same gap as -1000. The remaining six places give one
    // event each, which makes eight, the last being 8000 - 3000 = 5000.
    EXPECT_EQ(ev[0].car, 1);
    EXPECT_EQ(ev[0].value, 1000);
    EXPECT_EQ(ev[1].car, 4);
    EXPECT_EQ(ev[1].value, -1000);
    EXPECT_EQ(ev[7].car, 7);
    EXPECT_EQ(ev[7].value, 5000);
    EXPECT_EQ(flow.sector_shown[1], 8);
    ev.clear();
    // sector_shown has caught up with sector_count, so a second call finds no new place and
    // repeats nothing.
    race_mode_display(cars, in, flow, ev);
    EXPECT_TRUE(ev.empty());
}

TEST(SectorOrder, ANewLeadingLapRestartsTheListAndLaterCarsAreBehind) {
    auto cars = field(3);
    auto in = inputs_of(4);
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    race_mode_sector_order(cars, 0, 1, 0, 100, in, flow, ev);
    race_mode_sector_order(cars, 1, 1, 0, 90, in, flow, ev);
    // Shown places are not moved by a later, earlier time.
    flow.sector_shown[0] = 2;
    race_mode_sector_order(cars, 2, 1, 0, 80, in, flow, ev);
    EXPECT_EQ(flow.sector_cars[0][2], 2);
    // Lap 3 is ahead of the lap the list was kept for, so the list starts again with car 0 alone
    // and the shown count returns to 0. Without that reset the new places would count as already
    // shown.
    race_mode_sector_order(cars, 0, 3, 0, 500, in, flow, ev);
    EXPECT_EQ(flow.sector_count[0], 1);
    EXPECT_EQ(flow.sector_shown[0], 0);
    EXPECT_EQ(flow.sector_cars[0][0], 0);
    // Car 1 crosses on lap 1 while the list is on lap 3. It is not entered by time but reported at
    // once with kind 16 and the laps it is behind, 3 - 1 = 2.
    race_mode_sector_order(cars, 1, 1, 0, 510, in, flow, ev);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, 16);
    EXPECT_EQ(ev[0].value, 2);
    EXPECT_EQ(ev[0].car, 1);
    // Solo modes and sectors past 3 keep no order.
    RaceFlow solo;
    race_mode_sector_order(cars, 0, 1, 0, 1, inputs_of(1), solo, ev);
    race_mode_sector_order(cars, 0, 1, 4, 1, inputs_of(0), solo, ev);
    race_mode_sector_order(cars, 0, 1, -1, 1, inputs_of(0), solo, ev);
    EXPECT_EQ(solo.sector_count, (std::array<std::uint8_t, 4>{}));
}

TEST(SectorOrder, DisplayReadsNoPlacePastTheListWhateverTheCounts) {
    auto cars = field(1);
    const CourseQuery q = query_with(3, 0);
    auto in = inputs_of(0);
    in.course = &q;
    RaceFlow flow;
    // The counts go past the eight places on purpose of the test: sector 0 shows places 0 to 7,
    // eight events, though its count is 255. Sector 1 has 200 shown and adds none, sector 2 goes
    // from 3 to 8 and adds five, and sector 3 has no cars.
    flow.sector_count = {255, 9, 8, 0};
    flow.sector_shown = {0, 200, 3, 5};
    std::vector<RaceEvent> ev;
    race_mode_display(cars, in, flow, ev);
    // The shown count takes over the raw count, 255 included. The limit applies to the places
    // read, not to the stored number.
    EXPECT_EQ(flow.sector_shown, flow.sector_count);
    EXPECT_EQ(ev.size(), 8u + 5u);
}

} // namespace
