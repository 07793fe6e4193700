// One frame of the exact race: the start countdown by start type, the cars' pad frames, the
// flow gate that holds the tick, the collision and the flow back while the run-on countdown
// goes on, the extra step's frames, cars and collision, the flow along the race order,
// and the clock and ranking after the flow.

#include "engine/third_game_exact/exact_race.h"

#include "tests/support/minimal_exact_race.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::collide::exact::Body;
using torv::sim::collide::exact::Response;

struct Calls {
    int all = 0;
    std::vector<int> walls;
    std::vector<F> body_x; // body 0's x as the step saw it
};
// The step hooks are handed only the bodies, the responses and a number, so they leave their
// counts here. Each thread has its own copy, so a test sees only what was called on its own
// thread.
thread_local Calls calls;

// Takes the place of the whole collision step and moves nothing. It reads body 0, so the race
// needs at least one car.
void count_all(std::vector<Body>& bodies, std::vector<Response>*, int) {
    ++calls.all;
    calls.body_x.push_back(bodies[0].pos_x);
}
// Called once for each body it is asked to treat. Body 0's place is noted only at the last body,
// so one pass over the walls adds a single entry to body_x.
void count_walls(std::vector<Body>& bodies, int i, std::vector<Response>*, int) {
    calls.walls.push_back(i);
    if (i == static_cast<int>(bodies.size()) - 1) calls.body_x.push_back(bodies[0].pos_x);
}
std::vector<int> kinds(const std::vector<RaceEvent>& events) {
    std::vector<int> k;
    for (const auto& e : events) k.push_back(e.kind);
    return k;
}

ThirdPadFrame frame(int steer) {
    ThirdPadFrame f{};
    f.steer = static_cast<std::int16_t>(steer);
    return f;
}

class RaceStepTest : public ::testing::Test {
protected:
    // The counts outlive a test on the same thread, so each test has to start from empty ones.
    void SetUp() override { calls = Calls{}; }

    // Builds a race whose collision hooks only count, so that no contact disturbs the cars. The
    // indices are numbered here because a car's input picks its body by the car's index.
    ExactRace race(int cars, Conductor mode = Conductor::single_player) {
        ExactRace r(fixture.setup(cars, mode));
        r.step_all = count_all;
        r.step_walls = count_walls;
        for (std::size_t i = 0; i < r.cars.size(); ++i) r.cars[i].index = static_cast<std::uint8_t>(i);
        return r;
    }

    kelv::test::MinimalRace fixture;
};

TEST(RaceInfoFrame, StartTypes) {
    struct Case {
        int type;
        int seconds;
        int rate;
        std::vector<int> kinds;
        int car20; // the car field of the kind 20 event
        int count;
    };
    // The request frame already counts once, so each count is one below its full length. Type 1
    // takes four seconds whatever the seconds field says: 4 * 60 - 1 = 239, and 4 * 50 - 1 = 199
    // even with 9 seconds given. Type 2 takes ten seconds, 599. Types 0 and 9 use the field: 3 *
    // 50 - 1 = 149 and 2 * 60 - 1 = 119. Types -1 and 3 start no count.
    const Case cases[] = {
        {1, 0, 60, {2, 20}, 27, 239}, {2, 0, 60, {2, 20}, 18, 599}, {1, 9, 50, {2, 20}, 27, 199},
        {0, 3, 50, {2}, 0, 149},      {-1, 5, 60, {20}, 20, 0},     {3, 5, 60, {}, 0, 0},
        {9, 2, 60, {}, 0, 119},
    };
    for (const auto& c : cases) {
        RaceInfoStart start;
        start.requested = 1;
        start.type = c.type;
        start.seconds = c.seconds;
        std::vector<RaceEvent> ev;
        ExactRace::race_info_frame(start, ev, c.rate);
        EXPECT_EQ(kinds(ev), c.kinds) << c.type;
        for (const auto& e : ev)
            if (e.kind == 20) {
                EXPECT_EQ(e.car, c.car20);
            }
        EXPECT_EQ(start.count, c.count) << c.type;
        // The request is used up in the frame that serves it, so the next frame does not start the
        // count again.
        EXPECT_EQ(start.requested, 0u);
    }
}

TEST(RaceInfoFrame, TheGoComesWhenTheCountRunsOut) {
    RaceInfoStart start;
    start.requested = 1;
    start.type = 1;
    std::vector<RaceEvent> ev;
    ExactRace::race_info_frame(start, ev, 60);
    ev.clear();
    // The request frame leaves 239, and these 238 quiet frames bring it to 1. The go therefore
    // comes in the 240th frame counted from the request.
    for (int k = 1; k < 239; ++k) ExactRace::race_info_frame(start, ev, 60);
    EXPECT_TRUE(ev.empty());
    ExactRace::race_info_frame(start, ev, 60);
    EXPECT_EQ(kinds(ev), (std::vector<int>{4}));
    EXPECT_EQ(start.count, 0);
}

TEST(RaceInfoFrame, ARequestWithNoCountRunsTheTimerInTheSameFrame) {
    RaceInfoStart start;
    start.requested = 1;
    // Type 0 with no seconds leaves the count at zero, so nothing holds the timer back: it runs
    // from 1 to 0, raises kind 7 and switches itself off.
    start.type = 0;
    start.timer_on = 1;
    start.timer = 1;
    std::vector<RaceEvent> ev;
    ExactRace::race_info_frame(start, ev, 60);
    EXPECT_EQ(kinds(ev), (std::vector<int>{7}));
    EXPECT_EQ(start.timer_on, 0u);
    // A running count holds the timer back.
    start.count = 2;
    start.timer_on = 1;
    start.timer = 1;
    ev.clear();
    ExactRace::race_info_frame(start, ev, 60);
    EXPECT_TRUE(ev.empty());
    EXPECT_EQ(start.timer, 1);
}

// Recorded changes may set any count or timer: they count down with the console's wrap.
TEST(RaceInfoFrame, AnyCountOrTimerCountsDownWrapping) {
    RaceInfoStart start;
    // One below the lowest int has to come out as the highest. A plain signed subtraction would be
    // undefined here.
    start.count = INT32_MIN;
    std::vector<RaceEvent> ev;
    ExactRace::race_info_frame(start, ev, 60);
    EXPECT_EQ(start.count, INT32_MAX);
    // The count must be zero again, because a running one would keep the timer from moving.
    start.count = 0;
    start.timer_on = 1;
    start.timer = INT32_MIN;
    ExactRace::race_info_frame(start, ev, 60);
    EXPECT_EQ(start.timer, INT32_MAX);
    EXPECT_EQ(start.timer_on, 1u);
    EXPECT_TRUE(ev.empty());
}

TEST_F(RaceStepTest, AnEmptyFrameSpanDrivesEveryCarWithZeroFrames) {
    ExactRace r = race(3);
    r.step({});
    ASSERT_EQ(r.car_inputs.size(), 3u);
    for (const auto& in : r.car_inputs) EXPECT_EQ(in.pad.steer, 0);
    // Two frames for three cars: the car past the end of the span gets a zero frame, not its last
    // one.
    const ThirdPadFrame one[] = {frame(100), frame(-200)};
    r.step(one);
    EXPECT_EQ(r.car_inputs[0].pad.steer, 100);
    EXPECT_EQ(r.car_inputs[1].pad.steer, -200);
    EXPECT_EQ(r.car_inputs[2].pad.steer, 0);
    EXPECT_EQ(calls.all, 2);
}

TEST_F(RaceStepTest, TheCarsInputsCarryTheRaceAndTheirBodiesHits) {
    ExactRace r = race(2);
    r.flow.clock = 1234;
    r.start.count = 5;
    // Only body 1 is hit, yet the flag shows up in car 0's input, because car 0's index 7 is cut
    // down to the last body, 1. The posed flag goes by the car's place in the list, so it stays
    // with car 0.
    r.bodies[1].hit_front = 1;
    r.cars[0].index = 7; // reads body min(7, n - 1)
    r.posed[0] = 1;
    r.step({});
    EXPECT_EQ(r.car_inputs[0].ai.may_reverse, 1u);
    EXPECT_EQ(r.car_inputs[0].posed, 1);
    EXPECT_EQ(r.car_inputs[1].posed, 0);
    EXPECT_EQ(r.car_inputs[1].ai.clock, 1234u);
    EXPECT_EQ(r.car_inputs[1].ai.start_ticks, 4u); // the start frame counted first
}

TEST_F(RaceStepTest, AClosedFlowGateHoldsTheTickCollisionAndFlowButNotTheRunOn) {
    ExactRace r = race(2);
    r.set_flow_byte(1);
    // Each step takes 0.3 off a car's flow of 0.5. The first leaves 0.2 and the gate stays shut;
    // the second goes to -0.1, which wraps to 0.9 and opens it.
    r.flow_gate_level = from_host(0.3f);
    for (auto& c : r.cars) c.flow = from_host(0.5f);
    r.flow.run_on = 1;
    r.step({});
    EXPECT_EQ(r.gate_open, 0);
    EXPECT_EQ(calls.all, 0);
    EXPECT_TRUE(calls.walls.empty());
    EXPECT_TRUE(r.car_inputs.empty());
    EXPECT_EQ(r.flow.clock, 0u);
    // The run-on countdown of 1 ends in this frame although the gate is shut, and raises its
    // event.
    EXPECT_EQ(kinds(r.events), (std::vector<int>{1}));
    const F once = torv::ee::sub(from_host(0.5f), from_host(0.3f));
    EXPECT_EQ(r.cars[0].flow.bits, once.bits);

    // Once a car's flow goes below zero it wraps and the step runs.
    r.step({});
    EXPECT_EQ(r.gate_open, 1);
    // The expected value is worked out with the console's arithmetic step by step, since the bits
    // are compared exactly.
    const F twice = torv::ee::sub(once, from_host(0.3f));
    EXPECT_EQ(r.cars[0].flow.bits, torv::ee::add(twice, from_host(1.0f)).bits);
    EXPECT_EQ(calls.all, 1);
    EXPECT_EQ(r.flow.clock, 50u);
}

TEST_F(RaceStepTest, AnOpenRaceAdvancesItsClockAndRanksItsCars) {
    ExactRace r = race(3);
    // With two laps more than the others, car 2 has to move from last to first in the order.
    r.cars[2].laps = 2;
    r.step({});
    EXPECT_EQ(r.flow.clock, 50u);
    EXPECT_EQ(r.order[0], 2);
    EXPECT_EQ(r.cars[2].rank, 1);
    // The count holds the clock.
    r.start.count = 3;
    r.step({});
    // The count is 2 after this step, still running, so the clock stays at the 50 of the first
    // step.
    EXPECT_EQ(r.flow.clock, 50u);
}

TEST_F(RaceStepTest, TheExtraStepLeavesCarZeroOutAndUsesTheFirstThirtyTwoFrames) {
    ExactRace r = race(3);
    r.cars[0].pos.x = from_host(42.0f);
    std::vector<ThirdPadFrame> frames;
    // Forty frames go in, but the hook sees three, one for each car. Car 1 keeps its own value 2,
    // car 2 gets the hook's 99 in place of 3, and car 0 is driven with 0 although frame 1 was
    // given for it.
    for (int i = 0; i < 40; ++i) frames.push_back(frame(i + 1));
    std::size_t hooked = 0;
    r.extra_step_hook = [&](std::span<ThirdPadFrame> f) {
        hooked = f.size();
        f[2].steer = 99;
    };
    r.extra_step(frames);
    EXPECT_EQ(hooked, 3u);
    EXPECT_EQ(r.car_inputs[0].pad.steer, 0);
    EXPECT_EQ(r.car_inputs[1].pad.steer, 2);
    EXPECT_EQ(r.car_inputs[2].pad.steer, 99);
    EXPECT_EQ(calls.all, 0);
    // An extra step skips the full collision and treats only the bodies after car 0 against the
    // walls.
    EXPECT_EQ(calls.walls, (std::vector<int>{1, 2}));
    ASSERT_EQ(calls.body_x.size(), 1u);
    EXPECT_EQ(calls.body_x[0].bits, from_host(42.0f).bits); // car 0 still copied to its body
    EXPECT_EQ(r.flow.clock, 0u);                             // no clock in an extra step
}

// Cars standing on the lap strip 10 m behind their last progress move backwards within the
// lap: the flow shows the wrong-way slot 1 on each car it visits, unless the car is touched.
TEST_F(RaceStepTest, TheFlowRunsAlongTheOrderAndAnExtraStepFromTheSecondPlace) {
    auto setup = fixture.setup(3, Conductor::single_player);
    setup.course = RaceCourse::load(kelv::test::lap_strip_course_file(1), fixture.program);
    ExactRace r(setup);
    r.step_all = [](std::vector<Body>& bodies, std::vector<Response>*, int) {
        ++calls.all;
        // Contact on body 0 is what makes car 0 count as touched.
        bodies[0].wall_contact = 1;
    };
    r.step_walls = count_walls;
    // Sets the cars 10 m behind their progress: they stand at 50 m while the stored progress says
    // 60. It has to run again before the extra step because the flow changes these fields. The 9
    // is a marker that differs from the slot 1 being tested.
    const auto reverse = [&r] {
        for (std::size_t i = 0; i < r.cars.size(); ++i) {
            Car& c = r.cars[i];
            r.set_posed(static_cast<int>(i), true);
            c.pos.x = torv::ee::from_int(2 + 3 * static_cast<int>(i));
            c.pos.y = torv::ee::from_int(-50);
            c.f3e4 = torv::ee::from_int(60);
            c.speed = torv::ee::from_int(-10);
            c.x51c = 9;
        }
    };
    reverse();
    r.order[0] = 2;
    r.order[1] = 0;
    r.order[2] = 1;
    r.race_step({});
    EXPECT_EQ(r.cars[2].x51c, 1);
    EXPECT_EQ(r.cars[0].x51c, 9); // touched: quiet
    EXPECT_EQ(r.cars[1].x51c, 1);
    for (const Car& c : r.cars) EXPECT_EQ(c.x535 & 1u, 1u);
    reverse();
    r.order = {};
    r.order[0] = 1;
    r.order[1] = 2;
    r.order[2] = 0;
    r.extra_step({});
    // Car 1 leads this order, and the extra step begins at the second place, so its marker is
    // untouched.
    EXPECT_EQ(r.cars[1].x51c, 9);
    EXPECT_EQ(r.cars[2].x51c, 1);
    EXPECT_EQ(r.cars[1].f3e4, torv::ee::from_int(60)) << "the leader is not visited in an extra step";
}

TEST_F(RaceStepTest, AnOrderEntryNamingNoCarStopsTheStep) {
    ExactRace r = race(3);
    r.order[1] = 77;
    EXPECT_THROW(r.race_step({}), std::out_of_range);
    EXPECT_THROW(r.extra_step({}), std::out_of_range);
    r.order[1] = 1;
    // The number is taken after the two failures, so the check below sees only what the last step
    // adds. That step can run only if the exception also cleared the mark that keeps extra steps
    // from nesting.
    const auto walls = calls.walls.size();
    r.extra_step({});
    EXPECT_GT(calls.walls.size(), walls) << "a failed extra step does not block the next";
}

TEST_F(RaceStepTest, TheFlowStartsEachNormalStepWithTheModesStart) {
    ExactRace r = race(1, Conductor::time_trial);
    // The flag is set before the step and is acted on within that same step, with one event of
    // kind 10.
    r.cars[0].course_out = 1;
    r.race_step({});
    EXPECT_EQ(kinds(r.events), (std::vector<int>{10}));
    EXPECT_EQ(r.cars[0].finished, 1);
    EXPECT_EQ(r.cars[0].driver_kind, 7); // the end of the run took the car (kind 2)
}

TEST_F(RaceStepTest, AnExtraStepAskedForInsideOneDoesNothing) {
    ExactRace r = race(2);
    int hooked = 0;
    r.extra_step_hook = [&](std::span<ThirdPadFrame>) {
        ++hooked;
        // The inner call returns at once, without running the hook or the walls again. If it did
        // not, the hook would call itself without end.
        r.extra_step({});
    };
    r.extra_step({});
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(calls.walls, (std::vector<int>{1}));
}

TEST_F(RaceStepTest, WithoutRecordersTheDeviceFrameIsTheFrameAndNoSparksDraw) {
    ExactRace r = race(2);
    EXPECT_EQ(r.device_frame(0, frame(5)).steer, 5);
    EXPECT_EQ(r.device_frame(1, frame(-5)).steer, -5);
    const std::uint32_t before = r.random.r;
    r.sparks.leaves_on = 0;
    r.spark_frame();
    // A draw made for nothing would shift every later random number and with it the rest of the
    // race.
    EXPECT_EQ(r.random.r, before);
}

// The state a run leaves: every car's console image, the clock, the random unit and the
// bodies' places, as bytes.
std::vector<std::uint8_t> state_of(const ExactRace& r) {
    std::vector<std::uint8_t> out;
    for (const Car& c : r.cars) {
        std::vector<std::uint8_t> image(kImageSize, 0);
        store_image(c, image);
        out.insert(out.end(), image.begin(), image.end());
    }
    for (const std::uint32_t w : {r.flow.clock, r.random.r, r.bodies[0].pos_x.bits, r.bodies[1].pos_y.bits})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return out;
}

// Drives a fixed run of 600 steps from set speeds and steering, so equal inputs must end in equal
// bytes. The two cars get opposite speeds of 30, and the race keeps its own collision steps
// instead of the counting ones.
std::vector<std::uint8_t> run_race(const kelv::test::MinimalRace& fixture) {
    ExactRace r(fixture.setup(2, Conductor::single_player));
    r.cars[0].vel = {from_host(30.0f), F{}, F{}};
    r.cars[1].vel = {from_host(-30.0f), F{}, F{}};
    for (auto& c : r.cars) c.dt = from_host(1.0f / 60.0f);
    r.start.requested = 1;
    r.start.type = 1;
    std::vector<ThirdPadFrame> pads(2);
    for (int k = 0; k < 600; ++k) {
        pads[0].steer = static_cast<std::int16_t>(k % 200 - 100);
        r.step(pads);
    }
    // The go came in step 240; the clock ran from that step on.
    EXPECT_EQ(r.flow.clock, 50u * 361u);
    return state_of(r);
}

TEST_F(RaceStepTest, EqualRacesOnTwoThreadsEndEqual) {
    const kelv::test::MinimalRace f;
    const auto here = run_race(f);
    ExactRace probe(f.setup(2, Conductor::single_player));
    const auto fresh = state_of(probe);
    // If the run left the cars as they began, the comparisons below would prove nothing.
    EXPECT_NE(here, fresh);
    std::vector<std::uint8_t> a, b;
    std::thread ta([&] { a = run_race(f); });
    std::thread tb([&] { b = run_race(f); });
    // Both threads must have finished before a and b are read.
    ta.join();
    tb.join();
    EXPECT_EQ(a, here);
    EXPECT_EQ(b, here);
}

TEST_F(RaceStepTest, ABestLapForTheGhostGivesTheGhostsEntryThePlayersLapList) {
    auto s = fixture.setup(3, Conductor::time_trial);
    // With recorders given, a time trial race gets its solo part, which the checks below rely on.
    s.recorders = std::make_shared<SoloRecorders>(false, false);
    s.ghost_car = 2;
    ExactRace r(s);
    ASSERT_TRUE(r.solo.has_value());
    ASSERT_EQ(r.solo->best_goes_to_ghost, 1);
    EntryRecords& player = r.flow.entries[0];
    player.laps = 5;
    player.dropped = 2;
    player.total = 900;
    player.history = {300, 290};
    player.best_lap = 290;
    r.flow.entries[2].best_lap = 777;
    // This flag marks a lap list waiting for the ghost; applying the best-lap event hands the list
    // over and clears it.
    r.flow.ghost_pending = 1;
    RecorderEvent lap;
    lap.kind = 1;
    RecorderEvent best;
    best.kind = 3;
    r.flow.recorder_events = {lap, best};
    r.apply_recorder_events();
    EXPECT_EQ(r.recorder_events_done, 2u);
    EXPECT_EQ(r.flow.ghost_pending, 0);
    const EntryRecords& ghost = r.flow.entries[2];
    // The ghost takes the player's dropped laps, total and history, but its own lap count starts
    // at 0, not at the player's 5.
    EXPECT_EQ(ghost.no_history, 1u);
    EXPECT_EQ(ghost.laps, 0u);
    EXPECT_EQ(ghost.dropped, 2u);
    EXPECT_EQ(ghost.total, 900u);
    EXPECT_EQ(ghost.history, (std::vector<std::uint32_t>{300, 290}));
    EXPECT_EQ(ghost.best_lap, 777u); // only the lap list moves
    // Applied events are not applied again.
    r.flow.ghost_pending = 1;
    r.apply_recorder_events();
    EXPECT_EQ(r.flow.ghost_pending, 1);
}

} // namespace
