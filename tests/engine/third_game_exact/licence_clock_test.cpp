// Licence tests, the pod race's stops and the race clock: the stop in the box by wheels and
// speed per release, the grades against the limits, failing on a course-out, booking stops
// and the clock's standstill before the start.

#include "engine/third_game_exact/licence_clock.h"

#include "engine/third_game_exact/race_course.h"
#include "tests/support/race_course_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::sim::Program;
using torv::sim::Rule;

// Runs the licence tests, the pod stops and the race clock through race_mode_clock, and calls
// licence_end, stop_made and licence_stop_limit directly where a rule can be checked alone. A
// clock step looks at the cars that have not finished: a licence car may end by stopping in the
// box or fail by going off the course, and a pod race car may get a message. What happened is read
// from the car's fields, the flow's licence records and clock, the events, and the end_drive hook.
// The hook may be left empty, as many of the tests do.
std::vector<Car> field(int n) {
    std::vector<Car> cars(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        cars[static_cast<std::size_t>(i)].index = static_cast<std::uint8_t>(i);
        cars[static_cast<std::size_t>(i)].best_lap = kNoTime;
    }
    return cars;
}

// The conductor is 2 for the licence mode, and finish_kind picks how the run ends: the box stop
// tests pass 1, the others 3. The limits rise from best to worst, and licence_end relies on them
// for grades 2, 3 and 4.
RaceFlowInputs licence(int finish_kind) {
    RaceFlowInputs in;
    in.conductor = 2;
    in.finish_kind = static_cast<std::uint8_t>(finish_kind);
    in.licence_limits = {60000, 65000, 70000};
    in.behaviour = torv::sim::own_behaviour(Program::ntsc_u);
    return in;
}

// Wheels inside get bit 0x04 alone, wheels outside get every bit except that one. A test of the
// wrong bit, or of flags being non-zero, would therefore give the wrong answer here.
void in_box(Car& car, int wheels) {
    for (int w = 0; w < 4; ++w) car.g[static_cast<std::size_t>(w)].flags = w < wheels ? 0x04 : 0xFB;
}

std::vector<int> kinds(const std::vector<RaceEvent>& events) {
    std::vector<int> k;
    for (const auto& e : events) k.push_back(e.kind);
    return k;
}

TEST(LicenceStop, FourWheelsInTheBoxAtTheLimitStopThreeDoNot) {
    for (int wheels : {3, 4}) {
        auto cars = field(1);
        in_box(cars[0], wheels);
        // The speed equals the limit to the last bit, so the comparison has to let equality pass.
        // With three wheels inside, the same speed does not stop the car.
        cars[0].vel.x = F{0x3E8E38E4u}; // exactly release 0's limit
        const auto in = licence(1);
        RaceFlow flow;
        std::vector<RaceEvent> ev;
        race_mode_clock(cars, in, flow, ev, {});
        EXPECT_EQ(cars[0].finished, wheels == 4 ? 1 : 0) << wheels;
    }
}

TEST(LicenceStop, ThreeTenthsPassReleaseOneAndFailReleaseZero) {
    struct Case {
        int release;
        bool stops;
    };
    for (const Case c : {Case{1, true}, Case{0, false}, Case{6, true}, Case{7, false}, Case{3, false}}) {
        auto cars = field(1);
        in_box(cars[0], 4);
        // 0.3 lies between release 0's limit of about 0.278 and release 1's of about 0.417, so the
        // result depends on which limit was chosen.
        cars[0].vel.z = torv::ee::from_host(0.3f);
        // The release is set on the car's own `emulation`, not on the inputs' behaviour. The stop
        // rule is read per car, whereas the judge's rule further down is set in the inputs.
        cars[0].emulation.overrides[static_cast<std::size_t>(Rule::licence_stop)] = static_cast<std::uint8_t>(c.release);
        RaceFlow flow;
        std::vector<RaceEvent> ev;
        race_mode_clock(cars, licence(1), flow, ev, {});
        EXPECT_EQ(cars[0].finished == 1, c.stops) << c.release;
    }
    // Some limits differ just in their last bits, such as 1 and 6 or 0 and 7, so the raw bits are
    // compared and not rounded values. Releases 2, 5 and 9 share release 0's limit.
    const std::pair<int, std::uint32_t> limits[] = {{0, 0x3E8E38E4u}, {1, 0x3ED55556u}, {2, 0x3E8E38E4u},
                                                    {5, 0x3E8E38E4u}, {6, 0x3ED55554u}, {7, 0x3E8E38E3u},
                                                    {9, 0x3E8E38E4u}};
    for (const auto& [r, bits] : limits) {
        auto b = torv::sim::own_behaviour(Program::ntsc_u);
        b.overrides[static_cast<std::size_t>(Rule::licence_stop)] = static_cast<std::uint8_t>(r);
        EXPECT_EQ(licence_stop_limit(b).bits, bits) << r;
    }
}

TEST(LicenceStop, TheTimeCountsTheFractionOfTheStepFromTheLapStart) {
    auto cars = field(1);
    in_box(cars[0], 4);
    cars[0].vel.y = F{0x3E8E38E4u}; // the limit: a whole step
    cars[0].x530 = 500;
    RaceFlow flow;
    flow.clock = 3000;
    std::vector<RaceEvent> ev;
    int ended = -1;
    RaceFlowHooks hooks;
    // The hook's last argument tells why the drive ended: 1 for a stop in the box here, 2 for a
    // course-out in a later test.
    hooks.end_drive = [&](Car&, int, int kind) { ended = kind; };
    auto in = licence(1);
    in.start_count = 5; // keeps the clock still
    race_mode_clock(cars, in, flow, ev, hooks);
    EXPECT_EQ(ended, 1);
    // t = int(1.0 x 50) = 50; (3000 + 50) / 3 = 1016; less the lap start 500.
    EXPECT_EQ(flow.licence_time, 516u);
    // 516 is above 0 and within the first limit of 60000, which makes it grade 2.
    EXPECT_EQ(flow.licence_grade, 2);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back().kind, 14);
    EXPECT_EQ(ev.back().value, 516);
}

TEST(LicenceEnd, GradesAgainstTheLimits) {
    struct Case {
        std::uint32_t time;
        int grade; // 0 failed
    };
    // The limits themselves still belong to the better grade: 60000 is grade 2 and 60001 is grade
    // 3. A time of 0 is a grade of its own, 1, and anything over 70000 fails with 0.
    const Case cases[] = {{0, 1}, {1, 2}, {60000, 2}, {60001, 3}, {65000, 3}, {70000, 4}, {70001, 0}};
    for (const auto& c : cases) {
        auto cars = field(1);
        RaceFlow flow;
        std::vector<RaceEvent> ev;
        licence_end(cars, 0, c.time, licence(3), flow, ev, {});
        EXPECT_EQ(flow.licence_grade, c.grade) << c.time;
        EXPECT_EQ(flow.licence_time, c.time);
        EXPECT_EQ(cars[0].finished, 1);
        // Failed runs say so; graded live runs push no finish event; the lap is booked.
        const auto k = kinds(ev);
        // Kind 9 marks a failure and kind 5 a finish with a grade. Kind 11 comes from booking the
        // lap, which happens for failed runs too.
        EXPECT_EQ(std::count(k.begin(), k.end(), 9), c.grade == 0 ? 1 : 0) << c.time;
        EXPECT_EQ(std::count(k.begin(), k.end(), 5), 0);
        EXPECT_EQ(std::count(k.begin(), k.end(), 11), 1);
    }
}

TEST(LicenceEnd, AGatedRunShowsItsGradeOrFailureAndStoresNothing) {
    for (std::uint32_t time : {50000u, 80000u}) {
        auto cars = field(1);
        auto in = licence(3);
        in.flow_gate = 1;
        RaceFlow flow;
        std::vector<RaceEvent> ev;
        licence_end(cars, 0, time, in, flow, ev, {});
        // The judgement is still made, but it goes out in the event alone: 50000 shows grade 2
        // with kind 5, and 80000 is over the last limit and shows kind 9. The flow keeps -2 and no
        // time.
        EXPECT_EQ(flow.licence_grade, -2);
        EXPECT_EQ(flow.licence_time, kNoTime);
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev[0].kind, time == 50000u ? 5 : 9);
        EXPECT_EQ(ev[0].target, time == 50000u ? 2 : 0);
    }
}

TEST(LicenceEnd, UnjudgedGhostEndlessAndTheJudgesCar) {
    // One flow serves all four cases, and none of them may store a grade, so it has to read -2
    // wherever it is checked. An unjudged run still pushes the finish event and books its lap.
    auto in = licence(3);
    in.unjudged = 1;
    auto cars = field(1);
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    licence_end(cars, 0, 50000, in, flow, ev, {});
    EXPECT_EQ(kinds(ev), (std::vector<int>{5, 11, 14}));
    EXPECT_EQ(flow.licence_grade, -2);

    cars = field(1);
    cars[0].ghost = 1;
    ev.clear();
    licence_end(cars, 0, 50000, licence(3), flow, ev, {});
    EXPECT_EQ(flow.licence_grade, -2);
    // A ghost's first event is the lap itself, so neither a finish nor a failure was announced
    // before it.
    EXPECT_EQ(kinds(ev).front(), 11);

    in = licence(3);
    in.endless = 1;
    cars = field(1);
    ev.clear();
    licence_end(cars, 0, 50000, in, flow, ev, {});
    EXPECT_TRUE(ev.empty());
    // An endless run pushes nothing, but the car must still be marked finished, or it would go on
    // being handled as a running one.
    EXPECT_EQ(cars[0].finished, 1);

    in = licence(3);
    in.behaviour.overrides[static_cast<std::size_t>(Rule::licence_judge)] = 3;
    cars = field(1);
    cars[0].control = 2;
    licence_end(cars, 0, 50000, in, flow, ev, {});
    EXPECT_TRUE(ev.empty());
}

TEST(LicenceOut, CourseOutBitsByTheJudgesRelease) {
    struct Case {
        std::uint8_t course_out;
        int judge;
        bool failed;
    };
    // Bit 2 fails the run under releases 0 and 5. Bit 1 alone fails it under release 2 but not
    // under release 3, where the mark is cleared and the car drives on.
    const Case cases[] = {{2, 0, true}, {2, 5, true}, {1, 2, true}, {1, 3, false}, {3, 7, true}};
    for (const auto& c : cases) {
        auto cars = field(1);
        cars[0].course_out = c.course_out;
        auto in = licence(3);
        in.behaviour.overrides[static_cast<std::size_t>(Rule::licence_judge)] = static_cast<std::uint8_t>(c.judge);
        RaceFlow flow;
        std::vector<RaceEvent> ev;
        int ended = -1;
        RaceFlowHooks hooks;
        hooks.end_drive = [&](Car&, int, int kind) { ended = kind; };
        race_mode_clock(cars, in, flow, ev, hooks);
        EXPECT_EQ(cars[0].finished == 1, c.failed) << int(c.course_out) << " " << c.judge;
        if (c.failed) {
            EXPECT_EQ(ended, 2);
            EXPECT_EQ(kinds(ev), (std::vector<int>{9}));
            // Failing on the course gives grade -1, distinct from the 0 of a run that was too
            // slow. No lap is booked either, since kind 9 is the sole event.
            EXPECT_EQ(flow.licence_grade, -1);
        } else {
            EXPECT_EQ(cars[0].course_out, 0);
            EXPECT_TRUE(ev.empty());
        }
    }
}

TEST(LicenceOut, AComputerDriverFinishesWithoutTheHook) {
    auto cars = field(1);
    cars[0].driver_kind = 3;
    cars[0].course_out = 2;
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    bool called = false;
    RaceFlowHooks hooks;
    // The hook is set so that a call would be noticed. A car with driver_kind 3 is marked finished
    // without it.
    hooks.end_drive = [&](Car&, int, int) { called = true; };
    race_mode_clock(cars, licence(3), flow, ev, hooks);
    EXPECT_EQ(cars[0].finished, 1);
    EXPECT_FALSE(called);
    // A finished car is passed over.
    ev.clear();
    race_mode_clock(cars, licence(3), flow, ev, hooks);
    EXPECT_TRUE(ev.empty());
}

TEST(StopMade, CountsStopAtTwoHundredFiftyFiveAndTellsThePlayer) {
    auto cars = field(3);
    StopZone zone;
    // Starting at 254, the first stop brings the count to 255 and the second leaves it there
    // instead of wrapping to 0. Both stops still push an event, so the message does not depend on
    // the count rising.
    zone.stops[1] = 254;
    std::vector<RaceEvent> ev;
    stop_made(cars, 1, zone, ev);
    stop_made(cars, 1, zone, ev);
    EXPECT_EQ(zone.stops[1], 255);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, 18);
    EXPECT_EQ(ev[0].value, 7);
    EXPECT_EQ(ev[0].car, 1);
    // With three cars, a stop by a car of driver_kind 1 is counted but not told.
    cars[2].driver_kind = 1;
    ev.clear();
    stop_made(cars, 2, zone, ev);
    EXPECT_TRUE(ev.empty());
    EXPECT_EQ(zone.stops[2], 1);
    // Two cars: every stop is told.
    auto pair = field(2);
    pair[1].control = 1;
    stop_made(pair, 1, zone, ev);
    EXPECT_EQ(ev.size(), 1u);
    // Index 5 is past the field of two, so the number of events stays at 1.
    stop_made(pair, 5, zone, ev);
    EXPECT_EQ(ev.size(), 1u);
}

TEST(PodStop, WheelsInTheZoneShowTheMessageAndPassingShowsTheOther) {
    auto cars = field(2);
    RaceFlowInputs in;
    in.conductor = 0;
    in.hud_messages[16] = 30;
    in.hud_messages[17] = 40;
    RaceFlow flow;
    flow.stop_zone.active = 1;
    // The zone runs from 10 to 15. Car 0 counts as inside through its wheel flags, while car 1 at
    // 16 is beyond the end and gets the other message.
    flow.stop_zone.start = torv::ee::from_host(10.0f);
    flow.stop_zone.length = torv::ee::from_host(5.0f);
    cars[0].laps = 1;
    in_box(cars[0], 4);
    cars[1].laps = 1;
    cars[1].f3e4 = torv::ee::from_host(16.0f);
    std::vector<RaceEvent> ev;
    race_mode_clock(cars, in, flow, ev, {});
    EXPECT_EQ(cars[0].x51c, 16);
    // x51d takes the entry of hud_messages at the message's number: 30 for 16, 40 for 17. The
    // display goes through these car fields, and no event is pushed.
    EXPECT_EQ(cars[0].x51d, 30);
    EXPECT_EQ(cars[1].x51c, 17);
    EXPECT_EQ(cars[1].x51d, 40);
    EXPECT_TRUE(ev.empty());
}

TEST(RaceClock, StandsWhileTheStartCountRuns) {
    RaceFlowInputs in;
    in.behaviour = torv::sim::own_behaviour(Program::ntsc_u);
    auto cars = field(1);
    RaceFlow flow;
    std::vector<RaceEvent> ev;
    // The same flow is kept through all three steps, so the 50 at the end is exactly one step and
    // nothing was added while the count was 3 or 1.
    for (int count : {3, 1}) {
        in.start_count = count;
        race_mode_clock(cars, in, flow, ev, {});
        EXPECT_EQ(flow.clock, 0u) << count;
    }
    in.start_count = 0;
    race_mode_clock(cars, in, flow, ev, {});
    EXPECT_EQ(flow.clock, 50u);
}

TEST(RaceClock, TheStartSignalStartsTheLoggerOfTheSoloDriversOnly) {
    struct Case {
        int mode;
        std::uint8_t flying;
        bool started;
    };
    // Modes 6 and 2 start the logger at count 1, but mode 2 does not when the start is flying.
    // Modes 8 and 1 do not start it at all.
    const Case cases[] = {{6, 1, true}, {2, 0, true}, {2, 1, false}, {8, 0, false}, {1, 0, false}};
    for (const auto& c : cases) {
        auto cars = field(2);
        cars[1].control = 1;
        RaceFlowInputs in;
        in.conductor = static_cast<std::uint8_t>(c.mode);
        in.flying_start = c.flying;
        in.start_count = 1;
        in.logger_snapshots = true;
        RaceFlow flow;
        std::vector<RaceEvent> ev;
        race_mode_clock(cars, in, flow, ev, {});
        // The logger list may still be empty when nothing was started, so that is tested before
        // element 0 is read.
        const bool started = !flow.logger.empty() && flow.logger[0].count(0) == 1;
        EXPECT_EQ(started, c.started) << c.mode;
        if (started) {
            // The first entry carries the fraction 1.0, a whole step. The second car, with control
            // 1, must have no entries, whether or not the list has a place for it.
            EXPECT_EQ(flow.logger[0].at(0).fraction.bits, 0x3F800000u);
            EXPECT_TRUE(flow.logger.size() < 2 || flow.logger[1].empty());
        }
    }
}

} // namespace
