/*
 * Runs the mood, hit and penalty rules on one car at a time and checks the bytes they leave in its
 * Extra. The mood byte holds the current mood in its low four bits and the one before in its high
 * four; a timer and a signed delay beside it decide when the next change may come. moods()
 * advances these by a step, while set_mood() and hit_mood() ask for a change directly. hit() and
 * course_out() share one incident count. State stays in the Driver between calls, so the order
 * within a test matters.
 */
#include "game/sim/rules/moods.h"

#include "game/sim/record/record.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>

namespace {

using namespace kelv::sim::rules;
using kelv::sim::Extra;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::exact::Car;

F fl(float v) { return from_host(v); }

// Timers: mood 0 lasts 60 steps, 1 lasts 10, 4 lasts 30, 5 lasts 40, 8 lasts 50, 9 lasts 20,
// 11 holds (255). Kinds: 4 leans down, 5 leans up, 6 nods. Delay flags on moods 4 and 9.
MoodTables tables() {
    MoodTables t;
    t.mood_timers = {60, 10, 30, 30, 30, 40, 30, 30, 50, 20, 30, 255, 30, 30, 30, 30};
    t.mood_kinds[4] = -1;
    t.mood_kinds[5] = 1;
    t.mood_kinds[6] = 2;
    t.delay_flags[4] = 1;
    t.delay_flags[9] = 1;
    return t;
}

// A car that passes the category check, so its mood bytes do move. Rank 1 decides which mood it
// gets at the finish.
struct Driver {
    std::unique_ptr<Car> car = std::make_unique<Car>();
    std::unique_ptr<Extra> extra = std::make_unique<Extra>();
    WheelLayout layout = kelv::sim::rules::default_wheel_layout();
    Surfaces surfaces{};
    MoodTables t = tables();
    Driver() {
        extra->aid.car_category = 1;
        car->rank = 1;
        surfaces[7] = 1; // material 7 is off the course
    }
    std::array<std::uint8_t, 8>& m() { return extra->phase.mood; }
    int mood() { return m()[mood_at::mood] & 15; }
    int delay() { return static_cast<std::int8_t>(m()[mood_at::delay]); }
    int lean() { return static_cast<std::int8_t>(m()[mood_at::lean]); }
    void step(int request = 0) { moods(*car, *extra, t, layout, surfaces, request); }
};

// Three runs of sixteen bytes: timers from 0, kinds from 16, flags from 32. Byte i holds 200 + i,
// so the first kind is 216, which reads as -40 in a signed byte.
TEST(Moods, MoodTablesAreTheProgramsFortyEightBytes) {
    std::map<std::uint32_t, std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < 48; ++i) bytes[kMoodTablesAt + i] = static_cast<std::uint8_t>(200 + i);
    const MoodTables t = mood_tables(kelv::test::spec_program(bytes));
    EXPECT_EQ(t.mood_timers[0], 200);
    EXPECT_EQ(t.mood_timers[15], 215);
    EXPECT_EQ(t.mood_kinds[0], static_cast<std::int8_t>(216));
    EXPECT_EQ(t.delay_flags[15], 247);
}

TEST(Moods, OnlyACarInAidModeOneHasMoods) {
    Driver d;
    d.extra->aid.car_category = 2;
    // In category 1 this slip would bring mood 2 and the handbrake would count a standing step, so
    // unchanged bytes mean something here.
    d.car->slip_filter = fl(1);
    d.car->handbrake = fl(1);
    d.m() = {5, 0x21, 3, 0, 13, 7, 0, 0};
    const auto before = d.m();
    d.step();
    set_mood(*d.extra, d.t, 4, -1);
    hit_mood(*d.extra, d.t, kWallHit, 0);
    stop_count(*d.car, *d.extra);
    EXPECT_EQ(d.m(), before);
    EXPECT_FALSE(standing(*d.car, *d.extra));
    EXPECT_FALSE(pod(*d.extra));

    HitRules rules{1, 0, 0, 5};
    // Counting, strength and penalty do not depend on the category: 60000 / 50000 is cut to 1, and
    // a time of 5 becomes 5 × 60 = 300 steps.
    hit(*d.car, *d.extra, d.t, rules, Judge::race, nullptr, kWallHit, 0, fl(60000));
    EXPECT_EQ(d.extra->phase.hit_count, 1);
    EXPECT_EQ(d.extra->phase.hit_strength, fl(1));
    EXPECT_EQ(d.extra->aid.penalty_steps, 300);
    EXPECT_EQ(d.m(), before);
}

TEST(Moods, EnteringAMoodSetsItsEventTimerAndDelay) {
    Driver d;
    set_mood(*d.extra, d.t, 5, -1);
    EXPECT_EQ(d.m()[mood_at::mood], 0x05);
    EXPECT_EQ(d.m()[mood_at::event], 5);
    EXPECT_EQ(d.m()[mood_at::timer], 40);
    EXPECT_EQ(d.delay(), 0) << "equal delay flags keep the delay";

    d.m()[mood_at::timer] = 0;
    // The timer is a byte, so 300 is stored as 44. Entering a flagged mood from an unflagged one
    // starts a delay of 24; the way back below starts 36.
    set_mood(*d.extra, d.t, 4, 300);
    EXPECT_EQ(d.m()[mood_at::mood], 0x54);
    EXPECT_EQ(d.m()[mood_at::timer], 300 & 255);
    EXPECT_EQ(d.delay(), 24) << "from a mood without the flag";

    set_mood(*d.extra, d.t, 5, -1);
    EXPECT_EQ(d.mood(), 4) << "no change while the delay runs";
    d.m()[mood_at::delay] = 0;
    set_mood(*d.extra, d.t, 0, 0);
    EXPECT_EQ(d.mood(), 4) << "a zero timer waits for the current one";
    // The low byte of 0x105 is 5. The old timer of 44 is still running, yet this change passes: a
    // running timer held back the request with a zero timer, not this one.
    set_mood(*d.extra, d.t, 9, 0x105);
    EXPECT_EQ(d.m()[mood_at::mood], 0x49);
    EXPECT_EQ(d.delay(), 0) << "moods 4 and 9 both have the flag";
    set_mood(*d.extra, d.t, 0, -1);
    EXPECT_EQ(d.delay(), 36) << "from a mood with the flag";

    d.m()[mood_at::delay] = 5;
    // A running timer of 255 refuses the change, while 255 in the request overrides a running
    // delay. The delay is 5 in both calls, so the timer alone makes the difference.
    d.m()[mood_at::timer] = 255;
    set_mood(*d.extra, d.t, 3, 255);
    EXPECT_EQ(d.mood(), 0) << "a held mood stays";
    d.m()[mood_at::timer] = 7;
    set_mood(*d.extra, d.t, 3, 255);
    EXPECT_EQ(d.mood(), 3) << "a timer of 255 ignores the delay";
    d.m()[mood_at::delay] = 0;
    d.m()[mood_at::mood] = 0x0C;
    d.m()[mood_at::timer] = 1;
    set_mood(*d.extra, d.t, 12, 5);
    EXPECT_EQ(d.m()[mood_at::event], 3) << "the same mood sets no event";
    EXPECT_EQ(d.m()[mood_at::timer], 5);
}

TEST(Moods, FinishersEnterTheirMoodOnceTimerAndDelayRunOut) {
    for (int rank : {1, 2, 6}) {
        Driver d;
        d.car->rank = static_cast<std::int8_t>(rank);
        d.extra->phase.judge_off = 1;
        // Both counters are down to zero after the second step. That step still began with a timer
        // of 1, so it does not enter the mood; the finish needs a step that begins at zero.
        d.m()[mood_at::timer] = 2;
        d.m()[mood_at::delay] = 1;
        d.step();
        EXPECT_EQ(d.mood(), 0);
        d.step();
        EXPECT_EQ(d.mood(), 0) << "the timer ran out on this step";
        d.m()[mood_at::timer] = 0;
        d.step();
        EXPECT_EQ(d.mood(), rank == 1 ? 2 : 7) << rank;
        EXPECT_EQ(d.m()[mood_at::event], rank == 1 ? 2 : 7);
    }
}

TEST(Moods, CallAndPitLaneWaitForAZeroTimer) {
    Driver d;
    d.extra->phase.phase_byte = 1;
    d.car->x535 = 0x10;
    d.step();
    EXPECT_EQ(d.mood(), 6) << "the call comes before the pit lane";
    Driver p;
    p.car->x535 = 0x10;
    p.m()[mood_at::timer] = 3;
    p.step();
    EXPECT_EQ(p.mood(), 0);
    p.m()[mood_at::timer] = 0;
    p.step();
    EXPECT_EQ(p.mood(), 3);
    // A request takes effect despite a timer of 200, and the timer then reads 119, not mood 1's
    // table value of 10.
    Driver r;
    r.m()[mood_at::timer] = 200;
    r.step(5);
    EXPECT_EQ(r.mood(), 1);
    EXPECT_EQ(r.m()[mood_at::timer], 119);
}

TEST(Moods, SlipAtExactlyOneGivesMoodTwo) {
    // 0x3F7FFFFF is the last float below 1.0, so the pair pins the compare as at or above 1.
    for (const auto& [slip, mood] : {std::pair{0x3F7FFFFFu, 0}, std::pair{0x3F800000u, 2}}) {
        Driver d;
        d.car->slip_filter = F{slip};
        d.step();
        EXPECT_EQ(d.mood(), mood) << std::hex << slip;
    }
}

TEST(Moods, SoftGroundAndTheTimeOut) {
    Driver d;
    for (auto& g : d.car->g) g.material = 7 + 32; // off the course by its low five bits
    d.step();
    EXPECT_EQ(d.mood(), 10);
    EXPECT_EQ(d.m()[mood_at::timer], 0);
    d.car->g[3].material = 1;
    d.m()[mood_at::mood] = 0x05;
    d.m()[mood_at::timer] = 1;
    d.step();
    EXPECT_EQ(d.m()[mood_at::mood], 0x50) << "back to mood 0 when the timer runs out";
    EXPECT_EQ(d.m()[mood_at::timer], 60);
    EXPECT_EQ(d.m()[mood_at::event], 0);
}

TEST(Moods, DelayCountsDownAndDropsForMoodsWithoutTheFlag) {
    Driver d;
    // The held timer keeps the mood from changing, so the delay is seen alone: 30 goes to 29,
    // while 25 goes to 0 in mood 0 but to 24 in mood 4.
    d.m()[mood_at::timer] = 255;
    d.m()[mood_at::delay] = 30;
    d.step();
    EXPECT_EQ(d.delay(), 29);
    d.m()[mood_at::delay] = 25;
    d.step();
    EXPECT_EQ(d.delay(), 0) << "at most 25 and mood 0 has no flag";
    d.m()[mood_at::mood] = 0x04;
    d.m()[mood_at::delay] = 25;
    d.step();
    EXPECT_EQ(d.delay(), 24) << "mood 4 keeps its delay";
}

TEST(Moods, LeanAndNod) {
    Driver down;
    down.m()[mood_at::mood] = 0x04;
    down.m()[mood_at::timer] = 255;
    // Forty steps at one a step would give -40; the lean stops at -30.
    for (int i = 0; i < 40; ++i) down.step();
    EXPECT_EQ(down.lean(), -30);

    Driver up;
    up.m()[mood_at::mood] = 0x05;
    up.m()[mood_at::timer] = 255;
    up.m()[mood_at::lean] = 30;
    up.step();
    EXPECT_EQ(up.lean(), 30) << "30 under kind 1 stays";
    up.m()[mood_at::lean] = static_cast<std::uint8_t>(-128);
    up.step();
    EXPECT_EQ(up.lean(), -127);

    Driver nod_car;
    nod_car.m()[mood_at::mood] = 0x06;
    nod_car.m()[mood_at::timer] = 255;
    // Mood 6 first brings the lean back to 0, here 2 to 1 to 0, and the nod starts on the very
    // step that gets there. That makes phase 1, so 47 more steps complete the round.
    nod_car.m()[mood_at::lean] = 2;
    nod_car.step();
    EXPECT_EQ(nod_car.lean(), 1);
    EXPECT_EQ(nod_car.m()[mood_at::nod_phase], 0) << "no nod while leaning";
    nod_car.step();
    EXPECT_EQ(nod_car.lean(), 0);
    EXPECT_EQ(nod_car.m()[mood_at::nod_phase], 1);
    for (int i = 0; i < 47; ++i) nod_car.step();
    EXPECT_EQ(nod_car.m()[mood_at::nod_phase], 0) << "48 steps go round";

    Driver mid;
    mid.m()[mood_at::timer] = 255;
    mid.m()[mood_at::nod_phase] = 20;
    mid.m()[mood_at::lean] = 3;
    mid.step();
    EXPECT_EQ(mid.m()[mood_at::nod_phase], 20) << "a nod waits for a lean of 0";
    EXPECT_EQ(mid.lean(), 3);
}

// A triangle wave: up to 12 at phase 12, down through 0 at 24 to -12 at 36, then phase - 48 up to
// -1 at 47. A phase past 47 is not wrapped first, so 255 gives 255 - 48 = 207.
TEST(Moods, NodCurve) {
    for (const auto& [phase, g] : {std::pair{0, 0}, {12, 12}, {13, 11}, {24, 0}, {36, -12}, {37, -11}, {47, -1}, {255, 207}})
        EXPECT_EQ(nod(static_cast<std::uint8_t>(phase)), g) << phase;
}

TEST(Standing, CountsStepsToThirtyFour) {
    Driver d;
    d.car->handbrake = fl(1);
    // The two speeds combine as a hypotenuse: 0.2 and 0.1 give 0.224 m/s, about 0.8 km/h. Their
    // plain sum would be 1.08 km/h and count as moving.
    d.car->speed = fl(0.2f);
    d.car->lat_speed = fl(0.1f);
    for (int i = 0; i < 40; ++i) stop_count(*d.car, *d.extra);
    EXPECT_EQ(d.m()[mood_at::stopped_steps], 34);
    // 0.25 alone is 0.9 km/h; the sideways 0.13 brings it to about 1.01, so both parts have to be
    // read.
    d.car->speed = fl(0.25f);
    d.car->lat_speed = fl(0.13f);
    EXPECT_FALSE(standing(*d.car, *d.extra)) << "1 km/h and more moves";
    stop_count(*d.car, *d.extra);
    stop_count(*d.car, *d.extra);
    EXPECT_EQ(d.m()[mood_at::stopped_steps], 32);
    d.car->speed = fl(0);
    d.car->handbrake = fl(0.99f);
    EXPECT_FALSE(standing(*d.car, *d.extra));
    d.m()[mood_at::stopped_steps] = 255;
    d.car->handbrake = fl(1);
    stop_count(*d.car, *d.extra);
    EXPECT_EQ(d.m()[mood_at::stopped_steps], 34);
}

TEST(Hits, TwoHitsInSixtyStepsAreOneIncident) {
    Driver d;
    const HitRules rules{};
    hit(*d.car, *d.extra, d.t, rules, Judge::race, nullptr, kWallHit, 0, fl(1));
    // Fifty-nine steps leave 1 of the 60, so the next hit still falls in the same incident.
    for (int i = 0; i < 59; ++i) hit_steps(d.extra->phase);
    hit(*d.car, *d.extra, d.t, rules, Judge::race, nullptr, kCarHit, 3, fl(1));
    EXPECT_EQ(d.extra->phase.hit_count, 1);
    EXPECT_EQ(d.extra->phase.hit_steps, 60) << "each hit opens the window again";
    for (int i = 0; i < 60; ++i) hit_steps(d.extra->phase);
    EXPECT_EQ(d.extra->phase.hit_flags & 2, 0);
    hit(*d.car, *d.extra, d.t, rules, Judge::race, nullptr, kWallHit, 0, fl(1));
    EXPECT_EQ(d.extra->phase.hit_count, 2);

    d.extra->phase.hit_count = 99;
    // Clearing the flags makes each hit a new incident, so without its limit the count would reach
    // 104.
    for (int i = 0; i < 5; ++i) {
        d.extra->phase.hit_flags = 0;
        hit(*d.car, *d.extra, d.t, rules, Judge::race, nullptr, 3, 0, fl(1));
    }
    EXPECT_EQ(d.extra->phase.hit_count, 100);
    d.car->driver_kind = 1;
    d.extra->phase.hit_count = 4;
    d.extra->phase.hit_flags = 0;
    hit(*d.car, *d.extra, d.t, rules, Judge::race, nullptr, kWallHit, 0, fl(1));
    EXPECT_EQ(d.extra->phase.hit_count, 4) << "a car waiting at the start counts nothing";
}

TEST(Hits, LevelsByKind) {
    struct Case {
        const char* note;
        std::uint8_t cone_rule;
        int kind;
        float strength;
        std::uint32_t level;
    };
    // A wall's level is strength / 50000, cut to 1, and a car's is twice the strength; below
    // 0x3E4CCCCC it becomes 0. Levels are given as bits because neighbouring floats decide the
    // cases at that floor.
    for (const Case& c : {
             Case{"wall 9000", 0, kWallHit, 9000, 0},
             // The console divider's 10000 / 50000 is 0x3E4CCCCD, past the floor 0x3E4CCCCC.
             Case{"wall 10000", 0, kWallHit, 10000, 0x3E4CCCCDu},
             Case{"wall 9999", 0, kWallHit, 9999, 0},
             Case{"wall 60000", 0, kWallHit, 60000, 0x3F800000u},
             Case{"car 0.09", 0, kCarHit, 0.09f, 0},
             Case{"car 0.25", 0, kCarHit, 0.25f, 0x3F000000u},
             // Twice 0x3DCCCCCC is the floor 0x3E4CCCCC itself, which is recorded; one step
             // below it is not.
             Case{"car at the floor", 0, kCarHit, std::bit_cast<float>(0x3DCCCCCCu), 0x3E4CCCCCu},
             Case{"car under the floor", 0, kCarHit, std::bit_cast<float>(0x3DCCCCCBu), 0},
             Case{"cone without the rule", 0, kConeHit, 3000, 0},
             Case{"cone, light", 1, kConeHit, 1, 0x3E4CCCCCu},
             Case{"cone, hard", 1, kConeHit, -25, 0x3F000000u},
             Case{"kind 7", 1, 7, 1000, 0},
         }) {
        // Each case starts from a new record at level 0. A level has to be higher than the held
        // one to be stored, so a level of 0 leaves kind and value at 0.
        PhaseExtra p;
        hit_record(p, HitRules{c.cone_rule, 0, 0, 0}, c.kind, 6, fl(c.strength));
        EXPECT_EQ(p.hit_strength.bits, c.level) << c.note;
        EXPECT_EQ(p.hit_kind, c.level ? c.kind : 0) << c.note;
        EXPECT_EQ(p.hit_value, c.level ? 6 : 0) << c.note;
    }
    PhaseExtra p;
    // Held at -1, even a level of 0 is higher, which shows that kind 7 does reach the compare.
    // Kind -1 does not, even with a strength that is full level for a wall.
    p.hit_strength = fl(-1);
    hit_record(p, HitRules{}, 7, 2, fl(1000));
    EXPECT_EQ(p.hit_kind, 7) << "any other kind records level 0 over a lower one";
    EXPECT_EQ(p.hit_strength.bits, 0u);
    hit_record(p, HitRules{}, -1, 2, fl(60000));
    EXPECT_EQ(p.hit_kind, 7) << "kind -1 records nothing";
}

TEST(Hits, ConeLevelsStayAcrossSteps) {
    PhaseExtra p;
    hit_record(p, HitRules{1, 0, 0, 0}, kConeHit, 4, fl(1));
    // clear_hit keeps a level that came from a cone, and drops it once a wall hit has replaced the
    // record.
    clear_hit(p);
    EXPECT_EQ(p.hit_strength.bits, 0x3E4CCCCCu);
    hit_record(p, HitRules{1, 0, 0, 0}, kWallHit, 4, fl(60000));
    clear_hit(p);
    EXPECT_EQ(p.hit_strength.bits, 0u);
    // The nearest float to 0.6 is 0x3F19999A; the console's quotient is one step below it.
    hit_record(p, HitRules{1, 0, 0, 0}, kWallHit, 4, fl(30000));
    EXPECT_EQ(p.hit_strength.bits, 0x3F199999u) << "30000 / 50000 as the console divides";
    hit_record(p, HitRules{1, 0, 0, 0}, kWallHit, 5, fl(20000));
    EXPECT_EQ(p.hit_value, 4) << "a weaker hit does not replace a stronger one";
}

TEST(Penalties, PartsLimitsAndTimes) {
    struct Case {
        const char* note;
        HitRules rules;
        int kind;
        int part;
        float strength;
        std::uint16_t timer;
        std::uint8_t hard;
    };
    // The rules are in the order cone rule, car limit, wall limit, time. A car limit is in
    // hundredths of the strength, so 50 is reached at 0.5. A wall limit is in multiples of the
    // mass, so 3000 on a mass of 1000 reaches 3 but not 4. A time of 255 sets the flag and starts
    // no timer.
    for (const Case& c : {
             Case{"car hit on part 5", {0, 50, 0, 5}, kCarHit, 5, 10, 0, 0},
             Case{"car hit on part 8 below the limit", {0, 50, 0, 5}, kCarHit, 8, 0.49f, 0, 0},
             Case{"car hit on part 8 at the limit", {0, 50, 0, 5}, kCarHit, 8, 0.5f, 300, 0},
             Case{"car limit 255 never", {0, 255, 0, 5}, kCarHit, 0, 1000, 0, 0},
             Case{"car limit 0 always", {0, 0, 0, 5}, kCarHit, 10, 0, 300, 0},
             Case{"wall hit over the mass", {0, 0, 3, 5}, kWallHit, 2, 3000, 300, 0},
             Case{"wall hit under the mass", {0, 0, 4, 5}, kWallHit, 2, 3000, 0, 0},
             Case{"cone hits earn nothing", {0, 0, 0, 5}, kConeHit, 2, 3000, 0, 0},
             Case{"hard penalty", {0, 0, 0, 255}, kCarHit, 1, 1, 0, 1},
             Case{"no penalty time", {0, 0, 0, 0}, kCarHit, 1, 1, 0, 0},
         }) {
        Driver d;
        d.car->p.mass = fl(1000);
        penalty(*d.car, *d.extra, c.rules, c.kind, c.part, fl(c.strength));
        EXPECT_EQ(d.extra->aid.penalty_steps, c.timer) << c.note;
        EXPECT_EQ(d.extra->phase.penalty_flag, c.hard) << c.note;
    }
}

TEST(Penalties, NoNewPenaltyWhileOneRuns) {
    Driver d;
    const HitRules rules{0, 0, 0, 5};
    hit(*d.car, *d.extra, d.t, rules, Judge::race, nullptr, kCarHit, 0, fl(1));
    EXPECT_EQ(d.extra->aid.penalty_steps, 300);
    d.extra->aid.penalty_steps = 12;
    hit(*d.car, *d.extra, d.t, rules, Judge::race, nullptr, kCarHit, 0, fl(1));
    EXPECT_EQ(d.extra->aid.penalty_steps, 12);
    d.extra->aid.penalty_steps = 0;
    short count = 7;
    hit(*d.car, *d.extra, d.t, rules, Judge::none, &count, kCarHit, 0, fl(1));
    EXPECT_EQ(d.extra->aid.penalty_steps, 0) << "only race judging gives penalties";
    EXPECT_EQ(count, 7);
    // Limit 0 would give these three cars a penalty at once, so the zero shows that control,
    // judge_off and driver_kind each exempt a car by themselves.
    for (auto who : {0, 1, 2}) {
        Driver e;
        if (who == 0) e.car->control = 1;
        if (who == 1) e.extra->phase.judge_off = 1;
        if (who == 2) e.car->driver_kind = 1;
        penalty(*e.car, *e.extra, rules, kCarHit, 0, fl(1));
        EXPECT_EQ(e.extra->aid.penalty_steps, 0) << who;
    }
    Driver hard;
    hard.extra->phase.penalty_flag = 1;
    penalty(*hard.car, *hard.extra, HitRules{0, 0, 0, 255}, kCarHit, 0, fl(1));
    EXPECT_EQ(hard.extra->phase.penalty_flag, 1);
}

TEST(Penalties, PartClassesAndLimits) {
    // Parts outside 0 to 15 fall to class 4. Wrapping them into range would give 3 for -1 and 2
    // for 16.
    const int classes[16] = {2, 1, 1, 2, 3, 4, 4, 3, 1, 1, 1, 3, 4, 4, 4, 3};
    for (int p = 0; p < 16; ++p) EXPECT_EQ(part_class(p), classes[p]) << p;
    EXPECT_EQ(part_class(-1), 4);
    EXPECT_EQ(part_class(16), 4);
    // A limit of 0 passes even a negative strength and 255 refuses even 1e9; between them the
    // strength must reach the limit.
    EXPECT_TRUE(past_limit(0, fl(-5)));
    EXPECT_FALSE(past_limit(255, fl(1e9f)));
    EXPECT_TRUE(past_limit(30, fl(30.9f)));
    EXPECT_FALSE(past_limit(31, fl(30.9f)));
    EXPECT_FALSE(past_limit(1, fl(0.99f)));
    // On the host these bits are NaN and fail an ordered compare; as console numbers they are the
    // largest and the most negative value.
    EXPECT_TRUE(past_limit(254, F{0x7FFFFFFFu}));
    EXPECT_FALSE(past_limit(1, F{0xFFFFFFFFu}));
}

TEST(HitMoods, ByKindAndPart) {
    struct Case {
        int kind, part, mood, timer;
    };
    // The car hits on parts 9 to 16 run 210 steps, which replaces the 40, 30 or 50 of their moods
    // and is not added to it. The cone on 9 and the wall on 12 keep the table's time.
    for (const Case c : {Case{kConeHit, 9, 5, 40}, Case{kCarHit, 1, 5, 40}, Case{kCarHit, 2, 5, 40}, Case{kCarHit, 5, 8, 50},
                         Case{kCarHit, 6, 8, 50}, Case{kWallHit, 12, 9, 20}, Case{kCarHit, 0, 4, 30}, Case{kCarHit, -3, 4, 30},
                         Case{kCarHit, 7, 4, 30}, Case{kCarHit, 9, 5, 210}, Case{kCarHit, 11, 4, 210}, Case{kCarHit, 15, 4, 210},
                         Case{kCarHit, 12, 8, 210}, Case{kCarHit, 16, 8, 210}}) {
        // Entering mood 4 starts a delay, which a shared driver would carry into the next case.
        Driver d;
        hit_mood(*d.extra, d.t, c.kind, c.part);
        EXPECT_EQ(d.mood(), c.mood) << c.kind << "/" << c.part;
        EXPECT_EQ(d.m()[mood_at::timer], c.timer) << c.kind << "/" << c.part;
    }
}

TEST(CourseOut, CountsTheStepTheLastWheelLeaves) {
    Driver d;
    auto off = [&](int wheels) {
        for (int i = 0; i < 4; ++i) d.car->g[i].material = i < wheels ? 7 : 0;
        course_out(*d.car, *d.extra, d.layout, d.surfaces);
    };
    off(3);
    EXPECT_EQ(d.extra->phase.hit_count, 0);
    EXPECT_EQ(d.extra->phase.wheels_out[0], 3);
    off(4);
    EXPECT_EQ(d.extra->phase.hit_count, 1);
    off(4);
    off(1);
    off(4);
    EXPECT_EQ(d.extra->phase.hit_count, 1) << "the flag clears only with no wheel off";
    off(0);
    EXPECT_EQ(d.extra->phase.hit_flags & 1, 0);
    off(4);
    EXPECT_EQ(d.extra->phase.hit_count, 2);

    // The four wheels are still on material 7, so leaving out the one that missed gives 3. Wheels
    // 1 and 2, whose flags share the low bit, make up the second count.
    d.car->g[0].miss = 1;
    d.car->g[1].flags = 1;
    d.car->g[2].flags = 3;
    course_out(*d.car, *d.extra, d.layout, d.surfaces);
    EXPECT_EQ(d.extra->phase.wheels_out[0], 3) << "a wheel that missed the ground is not counted";
    EXPECT_EQ(d.extra->phase.wheels_out[1], 2);

    d.extra->phase.hit_count = 100;
    // With the flag cleared this is a new incident, so the unchanged 100 shows the same limit that
    // hits have.
    d.extra->phase.hit_flags = 0;
    d.car->g[0].miss = 0;
    off(4);
    EXPECT_EQ(d.extra->phase.hit_count, 100);

    // bytes[1] is the number of wheels to check. With 0 no wheel can fail the check; 9 is cut to
    // 4, so wheel 3 on material 1 is still read and decides the answer.
    WheelLayout two = d.layout;
    two.bytes[1] = 2;
    EXPECT_TRUE(all_soft(*d.car, two, d.surfaces));
    two.bytes[1] = 0;
    EXPECT_TRUE(all_soft(*d.car, two, d.surfaces)) << "no wheels";
    two.bytes[1] = 9;
    d.car->g[3].material = 1;
    EXPECT_FALSE(all_soft(*d.car, two, d.surfaces)) << "at most four wheels, all of them";
}

} // namespace
