// The pit lane and the end of a run: the driving-state moves, the pit-lane state machine on
// a plan of ten stop points, the slowing after a run, the end of a run's head and the
// race-over test.

#include "engine/third_game_exact/pit_lane.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/race_field.h"
#include "tests/engine/third_game_exact/start_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;

// Lap 1000 m; points 800 (turn in), 850 (the lane), 860 .. 880, 900 (box 5), 950, 1020,
// 1040 and 1060 (the lane's end).
struct FakePlan : CoursePlan {
    std::vector<float> points{800, 850, 860, 870, 880, 900, 950, 1020, 1040, 1060};
    bool refuse = false;
    // Requests are recorded from a const method, so the list has to be mutable.
    mutable std::vector<std::pair<int, bool>> requests;

    void replan(Car&) const override {}
    // Lines 6 and 7 (out of the pit lane) are always granted and not listed.
    bool request_line(Car&, int line, bool force) const override {
        // The return comes before both the record and the refuse test, so a plan set to refuse
        // still lets a car out of the lane, and the request lists the tests compare hold lines
        // below 6.
        if (line >= 6) return true;
        requests.emplace_back(line, force);
        return !refuse;
    }
    int stop_count() const override { return static_cast<int>(points.size()); }
    F stop_distance(int i) const override {
        // An index below zero or past the end reads +0 and stays outside the vector. The tests
        // with short point lists and odd box numbers depend on this.
        return i >= 0 && i < stop_count() ? from_host(points[static_cast<std::size_t>(i)]) : F{};
    }
};

// One car with its inputs, plan and event list, preset so that a test changes just the fields it
// is about. The car starts on the pit lane (bit 16 of x535) with box 5 and index 3, the car number
// the events are expected to carry.
struct Lane {
    RaceFlowInputs flow{};
    PitInputs in{};
    FakePlan plan;
    std::vector<PitEvent> events;
    std::unique_ptr<Car> car = std::make_unique<Car>();

    Lane() {
        for (int k = 0; k < kHudMessages; ++k) flow.hud_messages[static_cast<std::size_t>(k)] = 100u + static_cast<std::uint32_t>(k);
        // The inputs hold a pointer to the flow member of this same object, so a Lane has to stay
        // where it was built: after a move the pointer would still lead to the old object.
        in.flow = &flow;
        in.lap_length = from_host(1000.0f);
        in.pits = 1;
        in.wear.start_wear = F{};
        car->emulation = torv::sim::own_behaviour(Program::ntsc_u);
        car->index = 3;
        car->pit_box = 5;
        // 255 in x51c means that no message is set, and message() turns it into -1. Zero would not
        // do as the empty value, because message 0 is a real one.
        car->x51c = 255;
        car->x535 = 16;
        car->f3e4 = from_host(700.0f);
    }
    void run(float prev, float now, bool contact = false, bool wall = false) {
        // The engine takes the new distance before the old one, while run() takes them in order of
        // travel. Swapped here, each forward step would become a wrong-way one.
        pit_lane(*car, from_host(now), from_host(prev), contact, wall, in, plan, events);
    }
    int message() const { return car->x51c == 255 ? -1 : car->x51c; }
};

// The step from 840 to 855 passes 850, the second point, which raises event 1 for car 3. The box
// at 900 is still ahead, so the car stays in state 2 with message 10 showing.
TEST(PitLane, EntryCrossingTheLaneStartAndShortOfTheBox) {
    Lane l;
    l.car->driver_kind = 2;
    l.run(840, 855);
    EXPECT_EQ(l.events, (std::vector<PitEvent>{{1, 3}}));
    EXPECT_EQ(l.message(), 10);
    EXPECT_EQ(l.car->driver_kind, 2);
}

// The same step as in the test before, but with bit 16 of x535 clear: the car drops from state 2
// to 0, shows message 0 and raises no event although it passed 850.
TEST(PitLane, EntryOffThePitLaneIsTakenOffTheLine) {
    Lane l;
    l.car->driver_kind = 2;
    l.car->control = 0;
    l.car->x535 = 0;
    l.run(840, 855);
    EXPECT_EQ(l.car->driver_kind, 0);
    EXPECT_EQ(l.message(), 0);
    EXPECT_TRUE(l.events.empty());
}

TEST(PitLane, EntryAtTheBoxApproach) {
    struct Case {
        const char* name;
        std::uint32_t speed;
        int forced;
        F wear;
        std::uint32_t clock;
        int kind, message;
    };
    // Wear is compared with a start wear of +0. The sign bit alone must not make a tyre count as
    // worn, so -0 has its own row with the same result as +0.
    const F minus_zero{0x80000000u};
    // With forced set, unworn tyres do not send the car through, which lets the speed and clock
    // rows leave the wear at zero. The clock rows sit on both sides of the boundary: a limit of 2
    // is reached at 360000 and not yet at 359999.
    const Case cases[] = {
        {"too fast", 0x41DE38E4u, 1, F{}, 0, 4, 7},
        {"slow enough", from_host(27.5f).bits, 1, F{}, 0, 3, -1},
        {"standing", 0, 1, F{}, 0, 3, -1},
        {"fresh tyres, +0", from_host(10.0f).bits, 0, F{}, 0, 4, 9},
        {"fresh tyres, -0", from_host(10.0f).bits, 0, minus_zero, 0, 4, 9},
        {"worn tyres", from_host(10.0f).bits, 0, from_host(0.25f), 0, 3, -1},
        {"time is up", from_host(10.0f).bits, 1, F{}, 360000, 4, 8},
        {"a moment before", from_host(10.0f).bits, 1, F{}, 359999, 3, -1},
    };
    for (const Case& c : cases) {
        Lane l;
        l.flow.time_limit = 2;
        l.car->driver_kind = 2;
        l.car->speed = F{c.speed};
        l.in.pit_forced = static_cast<std::uint8_t>(c.forced);
        l.in.clock = c.clock;
        for (Wheel& w : l.car->w) w.wear = c.wear;
        l.run(870, 880);
        EXPECT_EQ(l.car->driver_kind, c.kind) << c.name;
        EXPECT_EQ(l.message(), c.message) << c.name;
        EXPECT_TRUE(l.events.empty()) << c.name;
        ASSERT_FALSE(l.plan.requests.empty()) << c.name;
        // The last request is the one that decides the state, so back() is compared and earlier
        // requests in the same step do not matter.
        EXPECT_EQ(l.plan.requests.back(), (std::pair<int, bool>{c.kind == 3 ? 4 : 3, true})) << c.name;
    }
}

// The message is set whether or not the line is granted. The state waits for the grant, so the car
// is still in state 2 while message 7 already shows.
TEST(PitLane, ARefusedRequestKeepsTheStateAndTheMessage) {
    Lane l;
    l.car->driver_kind = 2;
    l.car->speed = from_host(40.0f);
    l.in.pit_forced = 1;
    l.plan.refuse = true;
    l.run(870, 880);
    EXPECT_EQ(l.car->driver_kind, 2);
    EXPECT_EQ(l.message(), 7);
}

// Passing the box point at 900 stops the car and starts the hold. The hold is counted in steps and
// lasts five seconds at either rate: 5 * 60 = 300 and 5 * 50 = 250.
TEST(PitLane, StopInTheBox) {
    for (const int steps : {60, 50}) {
        Lane l;
        l.car->emulation.steps_per_second = steps;
        l.car->driver_kind = 3;
        l.car->speed = from_host(5.0f);
        l.car->x535 = 16 | 4;
        l.in.pit_forced = 1;
        l.run(895, 901);
        EXPECT_EQ(l.car->hold, steps == 50 ? 250 : 300);
        EXPECT_EQ(l.message(), 11);
        EXPECT_EQ(l.car->speed.bits, 0u) << "standing_start";
        EXPECT_EQ(l.car->gear, 1);
        EXPECT_EQ(l.car->driver_kind, 3);
    }
    Lane l;
    l.car->driver_kind = 3;
    l.car->x535 = 16 | 4 | 8;
    l.plan.refuse = true;
    // Both distances lie beyond 900, so the box point is not crossed in this step. Bit 4 is
    // cleared even so, while bit 8 and state 3 stay because the plan refuses.
    l.run(900.2f, 900.5f);
    EXPECT_EQ(l.car->x535 & 4u, 0u) << "cleared though the request was refused";
    EXPECT_EQ(l.car->x535 & 8u, 8u);
    EXPECT_EQ(l.car->driver_kind, 3);
}

// The tyres change at one value of the hold and not through the whole stop: a step begun at 61
// leaves the wear at 0.7, and one begun at 60 sets it to the start wear of -0.1.
TEST(PitLane, TheHoldRenewsTheTyresOnce) {
    Lane l;
    l.car->driver_kind = 3;
    l.in.wear.start_wear = from_host(-0.1f);
    l.in.wear.wear_scale = from_host(1.0f);
    for (Wheel& w : l.car->w) w.wear = from_host(0.7f);
    l.car->hold = 61;
    l.run(900, 900);
    EXPECT_EQ(l.car->w[0].wear.bits, from_host(0.7f).bits);
    EXPECT_EQ(l.message(), 11);
    l.car->hold = 60;
    l.run(900, 900);
    EXPECT_EQ(l.car->w[0].wear.bits, from_host(-0.1f).bits);
    // The level is a signed byte, so 193 is the bit pattern of -63. Comparing with a plain 193
    // would fail.
    EXPECT_EQ(l.car->w[3].wear_level, static_cast<std::int8_t>(193));
}

// The lane's last points lie beyond the 1000 m lap, so a car meets them after the wrap: 1020, 1040
// and 1060 become 20, 40 and 60. A pad car leaves at 40 and a computer car at 60, and a car that
// crosses the other kind's point stays in state 4.
TEST(PitLane, LeaveAtTheExit) {
    struct Case {
        const char* name;
        int control, finished;
        float prev, now;
        int kind;
        std::vector<PitEvent> events;
        int message;
    };
    const Case cases[] = {
        {"pad car, last-but-one point", 0, 0, 35, 45, 0, {{6, 3}}, -1},
        {"computer car, last point", 2, 0, 55, 65, 0, {{6, 3}}, -1},
        {"pad car past the last-but-one", 0, 0, 55, 65, 4, {}, 4},
        {"computer car before it", 2, 0, 35, 45, 4, {}, 4},
        {"short of the last-but-two", 0, 0, 960, 970, 4, {}, 10},
        {"finished short of it", 0, 1, 960, 970, 4, {}, -1},
    };
    for (const Case& c : cases) {
        Lane l;
        l.car->driver_kind = 4;
        l.car->control = static_cast<std::int8_t>(c.control);
        l.car->finished = static_cast<std::uint8_t>(c.finished);
        l.car->x535 = 16 | 8;
        l.run(c.prev, c.now);
        EXPECT_EQ(l.car->driver_kind, c.kind) << c.name;
        EXPECT_EQ(l.events, c.events) << c.name;
        EXPECT_EQ(l.message(), c.message) << c.name;
        // Bit 8 has to go together with state 4. A car that left with it set would still count as
        // bound for the pits, as the computer cars in RacingCarsTurnIn do.
        EXPECT_EQ(l.car->x535 & 8u, c.kind == 0 ? 0u : 8u) << c.name;
    }
    Lane l;
    l.car->driver_kind = 4;
    l.car->full_throttle = 1;
    // These distances are not wrapped: 1025 to 1030 lies between the points at 1020 and 1040. With
    // full_throttle set the message is 5, where the rows above got 4.
    l.run(1025, 1030);
    EXPECT_EQ(l.message(), 5);
}

// The same step keeps an unfinished pad car in state 4 in the table above. A finished one leaves
// here, goes to state 1 and not 0, and raises no event 6.
TEST(PitLane, AFinishedCarLeavingDrivesOn) {
    Lane l;
    l.car->driver_kind = 4;
    l.car->finished = 1;
    l.car->control = 0;
    l.car->x535 = 16 | 8;
    l.run(55, 65);
    EXPECT_EQ(l.car->driver_kind, 1);
    EXPECT_TRUE(l.events.empty());
    EXPECT_EQ(l.car->x535 & 8u, 0u);
}

// Going from 25 to 15 crosses 20, which is the point at 1020 less the lap, and puts the car back
// in state 4 with message 12. Further back on the stretch the car keeps its state and gets message
// 2, provided it is fast enough and not in contact.
TEST(PitLane, WrongWayOnThePitLane) {
    struct Case {
        const char* name;
        float prev, now;
        std::uint32_t speed;
        bool contact;
        int kind, message;
    };
    // The two speeds 0x3FB1C71D and 0x3FB1C71E are neighbouring floats, so these rows fix the
    // threshold to the last bit: the lower one is still quiet.
    const Case cases[] = {
        {"backs over the last-but-two point", 25, 15, from_host(-3.0f).bits, false, 4, 12},
        {"creeping", 15, 10, 0x3FB1C71Du, false, 0, -1},
        {"faster, no contact", 15, 10, 0x3FB1C71Eu, false, 0, 2},
        {"faster, in contact", 15, 10, from_host(-3.0f).bits, true, 0, -1},
        {"outside the lane's stretch", 860, 855, from_host(-3.0f).bits, false, 0, -1},
    };
    for (const Case& c : cases) {
        Lane l;
        l.car->x535 = 16 | 1;
        l.car->speed = F{c.speed};
        l.run(c.prev, c.now, c.contact);
        EXPECT_EQ(l.car->driver_kind, c.kind) << c.name;
        EXPECT_EQ(l.message(), c.message) << c.name;
    }
    Lane computer;
    computer.car->x535 = 16 | 1;
    computer.car->control = 2;
    computer.car->speed = from_host(-3.0f);
    computer.run(25, 15);
    EXPECT_EQ(computer.message(), -1) << "a computer car running the wrong way is left alone";
}

// Three ways into state 2: a computer car with bit 8 set passing 800, a car on the pit lane
// touching the wall far from any point, and a pad car passing 850. In the last case, lap 5 of a
// 3-lap race shuts the first way.
TEST(PitLane, RacingCarsTurnIn) {
    Lane bound;
    bound.car->control = 2;
    bound.car->x535 = 8;
    bound.run(790, 805);
    EXPECT_EQ(bound.car->driver_kind, 2);

    Lane wall;
    wall.car->control = 1;
    wall.run(600, 601, true, true);
    EXPECT_EQ(wall.car->driver_kind, 2);
    EXPECT_EQ(wall.car->ai.state, 2);

    Lane pad;
    pad.car->speed = from_host(10.0f);
    pad.run(845, 851);
    EXPECT_EQ(pad.car->driver_kind, 2);
    EXPECT_EQ(pad.events, (std::vector<PitEvent>{{1, 3}}));

    Lane over;
    over.car->control = 2;
    over.car->x535 = 8;
    over.car->laps = 5;
    over.flow.race_laps = 3;
    over.run(790, 805);
    EXPECT_EQ(over.car->driver_kind, 0) << "no pit entry once the race is over";
}

// The step from 840 to 880 would cross the lane start and the box approach, and a hold is running,
// yet with pits at 2 there is no message, event or request.
TEST(PitLane, WithoutPitsNothingHappens) {
    Lane l;
    l.in.pits = 2;
    l.car->hold = 10;
    l.car->driver_kind = 2;
    l.run(840, 880);
    EXPECT_EQ(l.message(), -1);
    EXPECT_TRUE(l.events.empty());
    EXPECT_TRUE(l.plan.requests.empty());
}

TEST(PitLane, ShortLinesAndANegativeBoxReadZero) {
    Lane l;
    l.plan.points = {800, 850};
    l.car->pit_box = -1;
    l.car->driver_kind = 2;
    l.run(870, 880); // would cross box 5's approach; box -1's point reads 0
    EXPECT_EQ(l.car->driver_kind, 2);
    EXPECT_EQ(l.message(), 10);
    Lane wrong;
    // With no points at all, the last-but-two index is negative. It must read as zero and not as a
    // point that the step from 25 to 15 could cross.
    wrong.plan.points = {};
    wrong.car->x535 = 16 | 1;
    wrong.run(25, 15);
    EXPECT_EQ(wrong.message(), -1);
    CoursePlan none;
    EXPECT_EQ(none.stop_count(), 0);
    EXPECT_EQ(none.stop_distance(3).bits, 0u);
}

// The full game halves the throttle at once. Program(3) goes down by a factor of 0.8 at each call,
// through 0.8, 0.64 and 0.512, and then rests at 0.5 because 0.41 would fall below that floor.
TEST(SlowDown, FullGameAndShortEdition) {
    Driver d{};
    d.throttle_scale = from_host(1.0f);
    d.speed_scale = from_host(1.0f);
    slow_down(d, Program::ntsc_u);
    EXPECT_EQ(d.throttle_scale.bits, 0x3F000000u);
    // This is one unit below the host's 0.8f, 0x3F4CCCCD, so the product has to be made with the
    // ee arithmetic and not with host floats.
    EXPECT_EQ(d.speed_scale.bits, 0x3F4CCCCCu);
    Driver s{};
    s.throttle_scale = from_host(1.0f);
    s.speed_scale = from_host(1.0f);
    std::vector<std::uint32_t> steps;
    for (int k = 0; k < 5; ++k) {
        slow_down(s, Program(3));
        steps.push_back(s.throttle_scale.bits);
    }
    EXPECT_EQ(steps, (std::vector<std::uint32_t>{0x3F4CCCCCu, 0x3F23D709u, 0x3F03126Du, 0x3F000000u, 0x3F000000u}));
    Driver z{};
    // A throttle of -0 is lifted to the floor as well.
    z.throttle_scale = F{0x80000000u};
    slow_down(z, Program(7));
    EXPECT_EQ(z.throttle_scale.bits, 0x3F000000u);
}

TEST(SlowDown, MatchesThePlainForm) {
    kelv::test::EeRandom rng(83);
    for (int i = 0; i < 3000; ++i) {
        Driver a{};
        a.throttle_scale = rng.f(-1, 2);
        a.speed_scale = rng.f(0, 2);
        // The copy is taken before the first call, since slow_down changes its driver in place and
        // both forms must start from the same values.
        Driver b = a;
        const int program = static_cast<int>(rng.u(8));
        slow_down(a, Program(program));
        kelv::test::start_plain::slow_down(b, program);
        ASSERT_EQ(a.throttle_scale.bits, b.throttle_scale.bits) << i;
        ASSERT_EQ(a.speed_scale.bits, b.speed_scale.bits) << i;
    }
}

// The finished flag is set even when the result is false. A car in driver state 4 is turned away
// the first time with finished at 0, and the same car passes on the next call, as the last two
// rows show. An incoming kind of 4 becomes 2 on the pit lane and 0 off it.
TEST(EndOfRunHead, KindAndFirstFinish) {
    struct Case {
        int kind_in, pit_lane, driver_kind, finished;
        int kind_out;
        bool result;
    };
    const Case cases[] = {
        {4, 1, 0, 0, 2, true}, {4, 0, 0, 0, 0, true}, {3, 1, 0, 1, 3, true},
        {1, 0, 2, 0, 1, false}, {1, 0, 4, 0, 1, false}, {1, 0, 4, 1, 1, true},
    };
    for (const Case& c : cases) {
        auto car = std::make_unique<Car>();
        car->x535 = static_cast<std::uint8_t>(c.pit_lane ? 16 : 0);
        car->driver_kind = static_cast<std::uint8_t>(c.driver_kind);
        car->finished = static_cast<std::uint8_t>(c.finished);
        int kind = c.kind_in;
        EXPECT_EQ(end_of_run_head(*car, kind), c.result);
        EXPECT_EQ(kind, c.kind_out);
        EXPECT_EQ(car->finished, 1);
    }
}

TEST(RaceOver, LapsAndTimeLimit) {
    struct Case {
        int laps, base;
        float progress;
        int race_laps, limit;
        std::uint32_t clock;
        bool over;
    };
    // In a 3-lap race lap 4 is over, while lap 3 depends on the progress: 600 m is over and 100 m
    // is not. A lap_base of 1 keeps even lap 9 from ending it, and zero laps or a zero limit means
    // that there is no such end.
    const Case cases[] = {
        {3, 0, 100, 3, 0, 0, false}, {4, 0, 100, 3, 0, 0, true},  {3, 0, 600, 3, 0, 0, true},
        {9, 1, 600, 3, 0, 0, false}, {0, 0, 0, 0, 2, 360000, true}, {0, 0, 0, 0, 2, 359999, false},
        {9, 0, 600, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        auto car = std::make_unique<Car>();
        car->laps = static_cast<std::int16_t>(c.laps);
        car->lap_base = static_cast<std::uint8_t>(c.base);
        car->f3e4 = from_host(c.progress);
        RaceFlowInputs flow{};
        flow.race_laps = c.race_laps;
        flow.time_limit = static_cast<std::uint16_t>(c.limit);
        PitInputs in{};
        in.flow = &flow;
        in.clock = c.clock;
        in.lap_length = from_host(1000.0f);
        EXPECT_EQ(race_over(*car, in), c.over) << c.laps << " " << c.progress << " " << c.clock;
    }
    auto car = std::make_unique<Car>();
    RaceFlowInputs flow{};
    flow.time_limit = 65535;
    PitInputs in{};
    in.flow = &flow;
    in.clock = 0xFFFFFFFFu;
    EXPECT_FALSE(race_over(*car, in)) << "the limit in milliseconds needs more than 32 bits";
}

// Random cars go through the engine's state machine and the plain form side by side, and the
// state, flags, hold, requests, last message and events must agree.
TEST(PitLane, MatchesThePlainFormOnRandomCars) {
    kelv::test::EeRandom rng(113);
    int moved = 0, messages = 0, events = 0;
    for (int i = 0; i < 20000; ++i) {
        Lane l;
        Car& car = *l.car;
        car.emulation = torv::sim::own_behaviour(Program(rng.u(8)));
        if (rng.u(2) == 0) car.emulation.steps_per_second = 50;
        car.control = static_cast<std::int8_t>(rng.u(3));
        car.driver_kind = static_cast<std::uint8_t>(rng.u(9));
        car.finished = static_cast<std::uint8_t>(rng.u(3) == 0);
        car.x535 = static_cast<std::uint8_t>(rng.u(32));
        car.hold = static_cast<std::uint16_t>(rng.u(3) == 0 ? rng.u(320) : 0);
        // Box numbers run from -2 to 11, beyond both ends of the ten points, so the out-of-range
        // reads are exercised too.
        car.pit_box = static_cast<std::int8_t>(static_cast<int>(rng.u(14)) - 2);
        car.speed = rng.f(-40, 40);
        car.lat_speed = rng.f(-3, 3);
        car.full_throttle = static_cast<std::uint8_t>(rng.u(2));
        car.laps = static_cast<std::int16_t>(rng.u(6));
        car.lap_base = static_cast<std::uint8_t>(rng.u(4) == 0);
        car.f3e4 = rng.f(0, 1000);
        for (Wheel& w : car.w) {
            w.wear = rng.u(2) == 0 ? F{} : rng.f(-0.3f, 0.3f);
            w.x28 = static_cast<std::uint8_t>(rng.u(8) == 0);
        }
        l.plan.points.resize(rng.u(4) == 0 ? rng.u(10) : 10);
        l.plan.refuse = rng.u(4) == 0;
        l.in.pit_forced = static_cast<std::uint8_t>(rng.u(3) == 0);
        l.in.clock = rng.u(600000);
        l.flow.time_limit = static_cast<std::uint16_t>(rng.u(3));
        l.flow.race_laps = static_cast<std::int32_t>(rng.u(5));
        const F prev = from_host(static_cast<float>(rng.u(11000)) / 10.0f);
        // Most steps move between 5 m back and 14.9 m ahead, which crosses points in both
        // directions. One in eight jumps to an unrelated distance.
        const F now = rng.u(8) == 0 ? rng.f(0, 1100) : torv::ee::add(prev, from_host(static_cast<float>(rng.u(200)) / 10.0f - 5.0f));
        const bool contact = rng.u(3) == 0, wall = rng.u(3) == 0;

        // The copy must be made before the engine runs, because pit_lane changes the car in place.
        auto plain = std::make_unique<Car>(car);
        std::vector<F> points;
        for (float p : l.plan.points) points.push_back(from_host(p));
        kelv::test::start_plain::PitTrace trace;
        kelv::test::start_plain::pit_lane(*plain, now, prev, contact, wall, l.in.pit_forced != 0, l.in.wear,
                                          l.flow.race_laps, l.flow.time_limit, l.in.clock, l.in.lap_length, points,
                                          !l.plan.refuse, trace);
        const std::uint8_t kind_before = car.driver_kind;
        pit_lane(car, now, prev, contact, wall, l.in, l.plan, l.events);

        if (trace.drove_on) plain->driver_kind = 1; // the end of the run drives the car on
        ASSERT_EQ(car.driver_kind, plain->driver_kind) << i;
        ASSERT_EQ(car.x535, plain->x535) << i;
        ASSERT_EQ(car.hold, plain->hold) << i;
        ASSERT_EQ(car.ai.state, plain->ai.state) << i;
        ASSERT_EQ(l.plan.requests, trace.requests) << i;
        // The car keeps just its latest message, so the last one in the trace is what it must
        // show.
        ASSERT_EQ(l.message(), trace.messages.empty() ? -1 : trace.messages.back()) << i;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const PitEvent& e : l.events) got.emplace_back(e.kind, e.car);
        ASSERT_EQ(got, trace.events) << i;
        if (trace.tyres) {
            ASSERT_EQ(car.w[0].wear.bits, l.in.wear.start_wear.bits) << i;
        }
        if (trace.stopped) {
            ASSERT_EQ(car.gear, 1) << i;
        }
        moved += car.driver_kind != kind_before;
        messages += !trace.messages.empty();
        events += !trace.events.empty();
    }
    // These counts guard against a draw that hardly moves a car, which would let the comparison
    // pass without testing much.
    EXPECT_GT(moved, 1000);
    EXPECT_GT(messages, 1000);
    EXPECT_GT(events, 20);
}

} // namespace
