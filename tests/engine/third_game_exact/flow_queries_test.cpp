// The race flow's setup values and small queries: lap limits by mode, the HUD message times
// with the 50-step scaling and the pod messages, the machine test's sectors and lines, course
// progress on a synthetic course, showing HUD messages, the records' lock and the race clock.

#include "engine/third_game_exact/flow_queries.h"

#include "engine/third_game_exact/race_course.h"
#include "tests/support/race_course_file.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
using torv::sim::Rule;
using Table = ProgramData::Table;

// The cast takes numbers that may have no enumerator, so tests can pass mode bytes such as 255.
Conductor mode(int m) { return static_cast<Conductor>(m); }

// Stores the word low byte first, so 0x43000001 goes in as 01 00 00 43.
void put_word(ProgramData& p, Table t, std::uint32_t at, std::uint32_t v) {
    for (std::uint32_t i = 0; i < 4; ++i) p.poke(t, at + i, static_cast<std::uint8_t>(v >> (8 * i)));
}

// The static keeps one loaded course alive for the whole run. That is why tests can hold a
// reference to its query after the returned pointer is gone.
std::shared_ptr<const RaceCourse> course() {
    static const auto c = RaceCourse::load(kelv::test::RaceCourseFile{}.bytes(), ProgramData::synthetic(Program::ntsc_u));
    return c;
}

TEST(RaceLaps, ByMode) {
    RaceConfig config{};
    // config[1] is the configured lap count and the last argument, 4, a separate one. They differ
    // so that the result shows which was used: 7 for modes 0, 2, 8, 9 and 255, 4 for modes 4 and
    // 5.
    config[1] = 7;
    const std::pair<int, int> cases[] = {{0, 7}, {1, 1}, {2, 7}, {3, 0}, {4, 4}, {5, 4},
                                         {6, 0}, {7, 0}, {8, 7}, {9, 7}, {255, 7}};
    for (const auto& [m, laps] : cases) EXPECT_EQ(race_laps(mode(m), config, 4), laps) << m;
    // A configured count of 0 still gives a time trial its one lap.
    config[1] = 0;
    EXPECT_EQ(race_laps(Conductor::time_trial, config, 4), 1);
}

TEST(HudMessages, TimesFromTableFourteenAndThePodTable) {
    ProgramData p = ProgramData::synthetic(Program::ntsc_u);
    for (std::uint32_t s = 0; s < 16; ++s) {
        put_word(p, Table::hud_messages, 8 * s, 0xEEEEEEEEu); // the word before the time is not it
        // A slot is 8 bytes with its time in the second word, so slot 3's time, 13, sits at byte
        // 28.
        put_word(p, Table::hud_messages, 8 * s + 4, 10 + s);
    }
    auto m = hud_messages(p);
    for (std::uint32_t s = 0; s < 16; ++s) EXPECT_EQ(m[s], 10 + s);
    // Slots 16 and 17 lie past the sixteen filled here. They come from the pod table, which has
    // nothing in it yet.
    EXPECT_EQ(m[16], 0u);
    EXPECT_EQ(m[17], 0u);

    // Gives the table its full size in zeros before single words are poked into it.
    p.tables[static_cast<std::size_t>(Table::pod_messages)].bytes.assign(ProgramData::size_of(Table::pod_messages), 0);
    put_word(p, Table::pod_messages, 4, 90);
    // A decoy: slot 16 reads the word at 4 and slot 17 the word at 12, so 91 must not turn up in
    // either.
    put_word(p, Table::pod_messages, 8, 91);
    put_word(p, Table::pod_messages, 12, 92);
    m = hud_messages(p);
    EXPECT_EQ(m[16], 90u);
    EXPECT_EQ(m[17], 92u);
}

TEST(HudMessages, AFiftyStepTableIsScaledForOtherRates) {
    struct Case {
        Program table_release;
        int rate;
        std::uint32_t ten_becomes, odd_becomes;
    };
    const Case cases[] = {
        {Program::pal, 60, 12, 8},    // 7 * 6 / 5 = 8.4
        {Program::pal, 50, 10, 7},    // a 50-step program keeps its times
        {Program::ntsc_u, 60, 10, 7}, // a 60-step table is not scaled
        {Program::ntsc_j, 50, 10, 7},
    };
    for (const Case& c : cases) {
        ProgramData p = ProgramData::synthetic(c.table_release);
        // Setting the rate apart from the release lets a 50-step table run at 60 steps. Times then
        // grow by 6/5 in whole numbers: 10 becomes 12, and 7 becomes 8.
        p.behaviour.steps_per_second = c.rate;
        put_word(p, Table::hud_messages, 4, 10);
        put_word(p, Table::hud_messages, 12, 255);
        put_word(p, Table::hud_messages, 20, 7);
        const auto m = hud_messages(p);
        EXPECT_EQ(m[0], c.ten_becomes) << int(c.table_release) << " " << c.rate;
        // Scaling would turn 255 into 306. It has to stay 255 in every case, the scaled one
        // included.
        EXPECT_EQ(m[1], 255u);
        EXPECT_EQ(m[2], c.odd_becomes);
        EXPECT_EQ(m[3], 0u);
    }
}

TEST(MachineSectors, FourWordsOfTableFifteen) {
    ProgramData p = ProgramData::synthetic(Program::ntsc_u);
    // The four words differ just in their lowest bits, so a swapped or rounded value fails the bit
    // comparison.
    for (std::uint32_t i = 0; i < 4; ++i) put_word(p, Table::machine_sectors, 4 * i, 0x43000000u + i);
    const auto lines = machine_sectors(p);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(lines[i].bits, 0x43000000u + i);
}

TEST(Sectors, TheMachineTestTimesItsOwnSections) {
    const CourseQuery& q = *course()->query;
    const std::array<F, 4> lines{F{0x41000000u}, F{0x41100000u}, F{0x41200000u}, F{0x41300000u}};
    // One and two laps give that many sections; the other counts tried, 0 and 200 among them, give
    // three.
    const std::pair<int, int> counts[] = {{0, 3}, {1, 1}, {2, 2}, {3, 3}, {200, 3}};
    for (const auto& [laps, count] : counts) EXPECT_EQ(sector_count(Conductor::machine_test, laps, q), count) << laps;
    EXPECT_EQ(sector_count(Conductor::single_player, 1, q), q.sectors());
    EXPECT_EQ(q.sectors(), 1); // the course has no marks

    struct Line {
        std::uint8_t laps;
        int i;
        int line;
    };
    const Line cases[] = {{1, 0, 3}, {1, 2, 3}, {2, 0, 0}, {2, 1, 3}, {3, 0, 0}, {3, 1, 1}, {3, 2, 3}, {0, 1, 1}, {9, -1, 3}};
    for (const Line& c : cases)
        EXPECT_EQ(sector_line(Conductor::machine_test, c.laps, lines, q, c.i).bits, lines[static_cast<std::size_t>(c.line)].bits)
            << int(c.laps) << " " << c.i;
    // Outside the machine test the lines passed in are ignored and the course's own sector start
    // is used.
    EXPECT_EQ(sector_line(Conductor::free_run, 1, lines, q, 0).bits, q.sector_start(0).bits);
}

TEST(Progress, TheCarsRoadZIsItsNegatedY) {
    const CourseQuery& q = *course()->query;
    Car car{};
    car.pos.x = from_host(5.0f);
    car.pos.y = from_host(-30.0f); // road z 30, between the gates at 0 and 50
    const double at30 = torv::ee::to_double(car_progress(car, q));
    EXPECT_GT(at30, 0.0);
    EXPECT_LT(at30, 100.0);
    // Road z 40 is still between the same two gates, so the difference measures distance within
    // one section.
    car.pos.y = from_host(-40.0f);
    // Ten metres further along z is ten metres of progress (the gates run towards -z).
    EXPECT_NEAR(std::abs(torv::ee::to_double(car_progress(car, q)) - at30), 10.0, 1e-3);
    EXPECT_EQ(race_progress(car, Conductor::machine_test, q).bits, car_progress(car, q).bits);
    EXPECT_EQ(race_progress(car, Conductor::single_player, q).bits, car_progress(car, q).bits);
    car.pos.y = from_host(30.0f); // road z -30: off the course
    // The mask drops the sign bit, so minus zero passes as zero too.
    EXPECT_EQ(car_progress(car, q).bits & 0x7FFFFFFFu, 0u);
}

TEST(HudMessage, ShowsTheSlotsTime) {
    RaceFlowInputs in;
    // Slot s holds 100 + s, so the time on the car tells which slot it was read from.
    for (std::uint32_t s = 0; s < kHudMessages; ++s) in.hud_messages[s] = 100 + s;
    in.hud_messages[6] = 0;
    struct Case {
        std::uint8_t showing_time, showing_slot, slot;
        std::uint8_t time_after, slot_after;
    };
    // Slots 0 to 17 are read directly. The higher ones tried take the time of their low four bits:
    // 255 & 15 is 15, hence 115, while the car keeps 255 as its slot.
    const Case cases[] = {
        {0, 0, 3, 103, 3},
        {50, 9, 3, 103, 3},  // a message with a time replaces a showing one
        {50, 9, 6, 50, 9},   // a zero time leaves it
        {0, 9, 6, 0, 6},     // but sets the slot when none shows
        {0, 0, 17, 117, 17},
        {0, 0, 20, 104, 20}, // slot 20 takes slot 4's time and keeps 20
        {0, 0, 255, 115, 255},
    };
    for (const Case& c : cases) {
        Car car{};
        car.x51d = c.showing_time;
        car.x51c = c.showing_slot;
        hud_message(car, in, c.slot);
        EXPECT_EQ(car.x51d, c.time_after) << int(c.slot);
        EXPECT_EQ(car.x51c, c.slot_after) << int(c.slot);
    }
    in.hud_messages[0] = 300; // stored as a byte
    Car car{};
    hud_message(car, in, 0);
    // The time loses its high byte rather than stopping at 255, so 300 becomes 44.
    EXPECT_EQ(car.x51d, 300 & 255);
}

TEST(RecordsLocked, GhostsGatesAndSwitches) {
    struct Case {
        std::uint8_t ghost, gate, no_records, endless;
        std::uint8_t lock_rule; // the release in force for "the records' lock"
        bool locked;
    };
    // The gate locks under either rule it is tried with. The two switches lock by their low bit,
    // so 1 and 3 do and 2 does not. Under lock rule 1 a ghost stays unlocked even with both
    // switches at 1, but the gate still locks it; rule 2 locks a ghost as rule 0 does.
    const Case cases[] = {
        {0, 0, 0, 0, 0, false}, {0, 1, 0, 0, 0, true},  {0, 0, 1, 0, 0, true},  {0, 0, 2, 0, 0, false},
        {0, 0, 0, 1, 0, true},  {0, 0, 0, 2, 0, false}, {0, 0, 3, 3, 0, true},  {1, 0, 0, 0, 0, true},
        {1, 0, 0, 0, 1, false}, {1, 1, 0, 0, 1, true},  {1, 0, 1, 1, 1, false}, {1, 0, 0, 0, 2, true},
    };
    for (const Case& c : cases) {
        RaceFlowInputs in;
        in.flow_gate = c.gate;
        in.no_records = c.no_records;
        in.endless = c.endless;
        in.behaviour.overrides[static_cast<std::size_t>(Rule::records_lock)] = c.lock_rule;
        Car car{};
        car.ghost = c.ghost;
        EXPECT_EQ(records_locked(car, in), c.locked)
            << int(c.ghost) << int(c.gate) << int(c.no_records) << int(c.endless) << int(c.lock_rule);
    }
}

TEST(RaceClock, CountsThirdsOfAMillisecondAndStops) {
    RaceFlowInputs in;
    RaceFlow flow;
    flow.clock = 1000;
    race_clock(flow, in);
    // A second is 3000 units, so a step adds 3000 / 60 = 50 here and 3000 / 50 = 60 below.
    EXPECT_EQ(flow.clock, 1050u);
    in.behaviour.steps_per_second = 50;
    race_clock(flow, in);
    EXPECT_EQ(flow.clock, 1110u);
    // A positive start count holds the clock; the negative one further down lets it run.
    in.start_count = 1;
    race_clock(flow, in);
    EXPECT_EQ(flow.clock, 1110u);
    in.start_count = 0;
    // A rate of 0 must add nothing instead of dividing by zero.
    in.behaviour.steps_per_second = 0;
    race_clock(flow, in);
    EXPECT_EQ(flow.clock, 1110u);

    in.behaviour.steps_per_second = 60;
    in.start_count = -5;
    // One step would reach 1080000040, past the stop. The stop value divided by 3 is 359999999 ms,
    // one millisecond short of 100 hours.
    flow.clock = 1079999990u;
    race_clock(flow, in);
    EXPECT_EQ(flow.clock, 1079999997u);
    race_clock(flow, in);
    EXPECT_EQ(flow.clock, 1079999997u);
    // Adding 50 in 32 bits would give 34, which a plain comparison with the limit would let
    // through.
    flow.clock = 0xFFFFFFF0u; // never wraps
    race_clock(flow, in);
    EXPECT_EQ(flow.clock, 1079999997u);
}

TEST(RaceFlowPorted, EveryMode) {
    // Goes through every byte value, so numbers without a named mode must be accepted as well.
    for (int m = 0; m < 256; ++m) EXPECT_TRUE(race_flow_ported(mode(m)));
}

} // namespace
