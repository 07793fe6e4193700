// The online race beside a race: attaching it to the world's pit services and session, the
// step clock, and the after-step hook's progress, opacities, service events, snapshot,
// finishes and claims, each checked on the calls of a recording online race.

#include "game/race/screen/online_step.h"

#include "game/sim/session.h"
#include "tests/support/net_race_fake.h"
#include "tests/support/net_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv {
namespace {

using test::RecordingNetRace;
using Event = RaceWorld::PitEvent;

// Each distance becomes one car, and its place in the list is the car's index. The other fields of
// the state keep their defaults.
std::vector<race::CarState> at(std::initializer_list<float> distances) {
    std::vector<race::CarState> states;
    for (const float d : distances) {
        race::CarState s;
        s.distance = d;
        states.push_back(s);
    }
    return states;
}

// The world's parts, owned by the test.
struct World {
    bool pit_log_on = false;
    std::vector<Event> pit_log;
    std::vector<float> opacities;
    // Null stands for a world without a session. attach_online then has nothing to attach to and
    // skips that call.
    sim::Session* session = nullptr;
    // The tests pass this temporary and then read the results from World, so OnlineWorld has to
    // refer to the members and not copy them. The session pointer is read at the time of the call,
    // so set it first.
    OnlineWorld parts() { return {pit_log_on, pit_log, opacities, session}; }
};

// A race over a 2,000 m lap that starts at once, every car having taken the line.
race::FlowSetup lapping(std::size_t cars, int laps) {
    race::FlowSetup s;
    s.start_type = race::StartType::kAtOnce;
    s.lap_length = 2000;
    s.race_laps = laps;
    // One entry per car. With the line already taken, a car's next crossing ends its first lap, so
    // with one race lap it finishes there.
    s.line_taken.assign(cars, true);
    return s;
}

TEST(OnlineStep, StepClockCountsDownBeforeTheStart) {
    struct Case {
        std::int32_t countdown;
        std::int64_t flow_clock;
        std::int64_t clock;
    };
    // Above 1, the clock is 50 below zero for each count over 1: 4 gives -(4 - 1) * 50 = -150 and
    // 600 gives -29950. At 1 or less, negatives included, the flow's own clock is passed through,
    // so -3 with 9 gives 9.
    const Case cases[] = {{4, 0, -150}, {2, 0, -50}, {1, 700, 700}, {0, 1234, 1234}, {600, 0, -29950}, {-3, 9, 9}};
    for (const Case& c : cases) EXPECT_EQ(online_step_clock(c.countdown, c.flow_clock), c.clock) << c.countdown;
}

TEST(OnlineStep, AttachingSetsTheSwitchEmptiesTheListAndJoinsTheSession) {
    World world;
    sim::Session session;
    world.session = &session;
    // A leftover event from before the attach. It must not be reported as part of the new run.
    world.pit_log = {{1, 2, 3}};
    RecordingNetRace online;
    // The lambda does nothing, but it is a callable and not an empty function, which is what the
    // recorder tells apart as "set" and "empty".
    attach_online(&online, world.parts(), [](sim::Session&, net::RemoteCar&) {});
    EXPECT_TRUE(world.pit_log_on);
    EXPECT_TRUE(world.pit_log.empty());
    // The whole call list is compared, so the tyre change prediction has to be handed over before
    // the session is attached.
    EXPECT_EQ(online.calls, (std::vector<std::string>{"set_tire_change set", "attach"}));
    EXPECT_EQ(online.attached, &session);

    // A run start attaches again: the list is emptied once more and the prediction handed over.
    world.pit_log = {{0, 1, 9}};
    attach_online(&online, world.parts(), {});
    EXPECT_TRUE(world.pit_log.empty());
    // The recorder keeps adding to one list: two calls from the first attach and two from this
    // one. The assertion also guards the index below.
    ASSERT_EQ(online.calls.size(), 4u);
    EXPECT_EQ(online.calls[2], "set_tire_change empty");

    world.pit_log = {{0, 1, 9}};
    // Without an online race the log is switched off and emptied. The earlier race is not called,
    // so its list stays at four.
    attach_online(nullptr, world.parts(), {});
    EXPECT_FALSE(world.pit_log_on);
    EXPECT_TRUE(world.pit_log.empty());
    EXPECT_EQ(online.calls.size(), 4u);
}

TEST(OnlineStep, WithoutSessionNothingIsAttached) {
    World world;
    RecordingNetRace online;
    attach_online(&online, world.parts(), {});
    // The prediction is handed over even when there is no session, and the log is switched on all
    // the same. Only the attach is left out.
    EXPECT_EQ(online.calls, (std::vector<std::string>{"set_tire_change empty"}));
    EXPECT_TRUE(world.pit_log_on);
}

TEST(OnlineStep, ProgressCountsLapsAndTheLapBehindTheLine) {
    // The crossings are overwritten below, so the results rest on those counts and the distances,
    // not on how the flow started.
    race::RaceFlow flow(lapping(4, 3), at({1900, 300, 900, 1100}));
    flow.cars[0].crossings = 0;
    flow.cars[1].crossings = 1;
    flow.cars[2].crossings = 0;
    flow.cars[3].crossings = 2;
    // Car 3 has a flow row but no world car: it keeps 0.
    const std::vector<double> progress = online_progress(flow, at({1900, 300, 900}), 2000);
    // Car 0 has no crossing and stands at 1900 m, so it is still 100 m before the line: 1900 -
    // 2000 = -100. Car 1 gives 1 * 2000 + 300 = 2300. Car 2 has no crossing either, but at 900 m
    // it counts as past the line and keeps 900.
    EXPECT_EQ(progress, (std::vector<double>{-100, 2300, 900, 0}));
    // In doubles from the single-precision values.
    race::RaceFlow one(lapping(1, 3), at({0.1f}));
    one.cars[0].crossings = 3;
    // An exact comparison: both floats are widened before the multiplication. Multiplying in
    // single precision first could round to another value.
    EXPECT_EQ(online_progress(one, at({0.1f}), 1000.3f)[0], 3.0 * static_cast<double>(1000.3f) + static_cast<double>(0.1f));
}

TEST(OnlineStep, BeforeStepHandsTheClockOver) {
    race::FlowSetup setup = lapping(2, 3);
    setup.start_type = race::StartType::kStandingTimed;
    setup.hold_seconds = 1;
    race::RaceFlow flow(setup, at({0, 0}));
    flow.hold_left = 4;
    RecordingNetRace online;
    // The countdown of 4 gives -150. The value returned is the one sent to the online race, and
    // callers keep it for the events logged before the flow's step.
    EXPECT_EQ(online_before_step(online, flow), -150);
    // At 1 the countdown no longer decides, so the flow's clock of 4000 goes out unchanged.
    flow.hold_left = 1;
    flow.clock = 4000;
    EXPECT_EQ(online_before_step(online, flow), 4000);
    EXPECT_EQ(online.calls, (std::vector<std::string>{"before_step -150", "before_step 4000"}));
}

TEST(OnlineStep, ServiceEventsTakeTheClockOfTheirFlag) {
    race::FlowSetup setup = lapping(2, 3);
    setup.start_type = race::StartType::kStandingTimed;
    setup.hold_seconds = 1;
    const auto cars = at({10, 20});
    race::RaceFlow flow(setup, cars);
    RecordingNetRace online;
    World world;
    attach_online(&online, world.parts(), {});
    // Step the countdown down to 2.
    while (flow.hold_left > 2) flow.step(cars);
    ASSERT_EQ(flow.hold_left, 2);
    // Has to be read before flow.step, which moves both the countdown and the clock.
    const std::int64_t before = online_before_step(online, flow);
    EXPECT_EQ(before, -50);
    const race::RaceFlow::Events events = flow.step(cars);
    ASSERT_EQ(flow.hold_left, 1);
    const std::int64_t after = online_step_clock(flow.hold_left, flow.clock);
    // If both clocks were equal, the test could not tell which one an event was given.
    ASSERT_NE(after, before);
    // The first number picks the clock: 1 takes the one after the step, while 0 and 2 take the one
    // before it. The unsigned 0xFFFFFFFF arrives as -1 in the signed field.
    world.pit_log = {{1, 4, 77}, {0, 6, 0xFFFFFFFFu}, {2, 9, 5}};
    const race::CarInput input{};
    online_after_step(online, world.parts(), flow, events, before, cars, 2000, input);
    EXPECT_TRUE(world.pit_log.empty());
    // The log keeps its events in time order.
    const std::vector<net::ServiceEvent> want = {
        {-50, 6, -1}, {-50, 9, 5}, {static_cast<std::int32_t>(after), 4, 77}};
    EXPECT_EQ(online.services.events(), want);
    // Compares addresses: the online race receives the caller's input object itself.
    EXPECT_EQ(online.last_input, &input);
}

TEST(OnlineStep, ServiceTimesAreCutTo32Bits) {
    race::RaceFlow flow(lapping(1, 3), at({0}));
    // Only the low 32 bits survive: 2^32 + 7 becomes 7, and 3 * 2^32 - 2 becomes -2. The event
    // from before the step therefore sorts first, though it was logged second.
    flow.clock = (std::int64_t{1} << 32) + 7;
    RecordingNetRace online;
    World world;
    world.pit_log = {{1, 4, 1}, {0, 4, 2}};
    online_after_step(online, world.parts(), flow, {}, (std::int64_t{3} << 32) - 2, at({0}), 2000, race::CarInput{});
    ASSERT_EQ(online.services.events().size(), 2u);
    EXPECT_EQ(online.services.events()[0].time, -2);
    EXPECT_EQ(online.services.events()[1].time, 7);
}

TEST(OnlineStep, AfterStepCallsInOrderWithFinishes) {
    race::FlowSetup setup = lapping(3, 1);
    const auto start = at({1990, 1980, 1970});
    race::RaceFlow flow(setup, start);
    RecordingNetRace online;
    World world;
    // Car 0 and car 2 take the line in this step.
    const auto cars = at({10, 1985, 5});
    const race::RaceFlow::Events events = flow.step(cars);
    ASSERT_EQ(events.finished, (std::vector<std::uint64_t>{0, 2}));
    const std::int64_t total_ms = flow.run_ms(0);
    // A total below zero would be sent as -1, so the expected total_ms * 3 holds only from zero
    // up.
    ASSERT_GE(total_ms, 0);
    online_after_step(online, world.parts(), flow, events, 0, cars, 2000, race::CarInput{});
    // Car 0, the player, reports its own finish with ticks and total; another car's finish goes
    // out as an observation with its index. The progress figures come from online_progress itself,
    // so this checks order and wiring, not the formula.
    const std::vector<std::string> want = {
        "set_progress 2000 " + RecordingNetRace::number(online_progress(flow, cars, 2000)[0]) + " " +
            RecordingNetRace::number(online_progress(flow, cars, 2000)[1]) + " " +
            RecordingNetRace::number(online_progress(flow, cars, 2000)[2]),
        "after_step " + std::to_string(flow.clock) + " " + std::to_string(flow.cars[0].laps),
        "finished " + std::to_string(flow.cars[0].finish_ticks) + " " + std::to_string(total_ms * 3),
        "observed_finish 2 " + std::to_string(flow.cars[2].finish_ticks),
    };
    EXPECT_EQ(online.calls, want);
}

TEST(OnlineStep, PlayerFinishWithNegativeTotalSendsMinusOne) {
    race::RaceFlow flow(lapping(1, 1), at({0}));
    flow.cars[0].finished = true;
    flow.cars[0].finish_ticks = 0;
    flow.cars[0].mark_ms = 0;
    // The mark at 0 lies before the start at 500. Once own start times count, the run's total is
    // negative.
    flow.cars[0].start_ms = 500;
    race::FlowSetup own = lapping(1, 1);
    own.own_start_times = true;
    race::RaceFlow late(own, at({0}));
    late.cars[0] = flow.cars[0];
    ASSERT_LT(late.run_ms(0), 0);
    RecordingNetRace online;
    World world;
    // Filled by hand because the flow is never stepped here; the finish is reported from this
    // list.
    race::RaceFlow::Events events;
    events.finished = {0};
    online_after_step(online, world.parts(), late, events, 0, at({0}), 2000, race::CarInput{});
    // A negative total is replaced by -1 and not multiplied by 3.
    EXPECT_EQ(online.calls.back(), "finished 0 -1");
}

TEST(OnlineStep, ClaimsReachTheFlowInMillisecondsAndAreTakenWhole) {
    race::RaceFlow flow(lapping(3, 1), at({1990, 1980, 1970}));
    flow.step(at({10, 20, 30})); // everyone finishes
    RecordingNetRace online;
    World world;
    const std::int64_t own_one = flow.cars[1].finish_ticks;
    const std::int64_t own_best = flow.cars[1].best_lap_ms;
    // Each claim is car, finish ticks and total, with three units to a millisecond: 300 becomes a
    // best lap of 100 ms. The total of -1 must skip the division, which would turn it into 0. Car
    // 9 does not exist in this flow.
    online.claims = {{2, 3, 300}, {1, 4, -1}, {0, 1, 3}, {9, 1, 3}};
    online_after_step(online, world.parts(), flow, {}, 0, at({10, 20, 30}), 2000, race::CarInput{});
    // Refused claims are taken off the list too, so they do not come back on the next step.
    EXPECT_TRUE(online.claims.empty());
    EXPECT_EQ(flow.cars[2].finish_ticks, 3);
    EXPECT_EQ(flow.cars[2].best_lap_ms, 100);
    EXPECT_EQ(flow.cars[1].finish_ticks, 4);
    EXPECT_EQ(flow.cars[1].best_lap_ms, own_best) << "a total of -1 reaches the flow as -1, no best lap";
    EXPECT_NE(own_one, 4);
    // The claim for car 0 is refused: the player finished here.
    EXPECT_NE(flow.cars[0].finish_ticks, 1);
    // As long as the field of three cars: the claim for car 9 added no entry.
    EXPECT_EQ(flow.claims.size(), 3u);
}

TEST(OnlineStep, RemoteOpacityFollowsTheField) {
    race::RaceFlow flow(lapping(3, 3), at({0, 0, 0}));
    RecordingNetRace online;
    World world;
    world.opacities = {0.25f};
    // A field of the player alone changes nothing.
    test::NetRing ring(4, 0);
    online.field = std::make_unique<net::NetField>(*ring.session, std::vector<net::NetField::CarInfo>(1));
    online_after_step(online, world.parts(), flow, {}, 0, at({0, 0, 0}), 2000, race::CarInput{});
    // The player's opacity at index 0 is not touched by the online field, here or in the steps
    // below.
    EXPECT_EQ(world.opacities, (std::vector<float>{0.25f}));
    // A ghost car gets 0.5; the list grows with 1.0 entries.
    online.field = std::make_unique<net::NetField>(*ring.session, std::vector<net::NetField::CarInfo>(4));
    // Starts from a field without ghosts, so car 2 is the only one that can differ.
    for (auto& car : online.field->cars) car.ghost = false;
    online.field->cars[2].ghost = true;
    online_after_step(online, world.parts(), flow, {}, 0, at({0, 0, 0}), 2000, race::CarInput{});
    EXPECT_EQ(world.opacities, (std::vector<float>{0.25f, 1.0f, 0.5f, 1.0f}));
    online.field->cars[2].ghost = false;
    online_after_step(online, world.parts(), flow, {}, 0, at({0, 0, 0}), 2000, race::CarInput{});
    // The opacity is set again from the field on each step, so a car that stops being a ghost
    // returns to 1.0.
    EXPECT_EQ(world.opacities[2], 1.0f);
}

TEST(OnlineStep, HugeListsAndShortProgressRowsHoldNoSurprise) {
    race::RaceFlow flow(lapping(4, 3), at({0, 0, 0, 0}));
    RecordingNetRace online;
    World world;
    world.pit_log.assign(5000, Event{1, 2, 3});
    // Cars 4 to 6 are outside the flow's four and each car is claimed many times. The flow still
    // ends with four claims.
    for (std::size_t i = 0; i < 5000; ++i) online.claims.push_back({i % 7, 10, 30});
    // One world car against four flow rows: reading a state for each row would run past the list.
    online_after_step(online, world.parts(), flow, {}, 0, at({5}), 2000, race::CarInput{});
    EXPECT_LE(online.services.events().size(), net::kMaxServiceEvents);
    EXPECT_EQ(online.services.events().back(), (net::ServiceEvent{0, 2, 3}));
    EXPECT_TRUE(online.claims.empty());
    EXPECT_EQ(flow.claims.size(), 4u);
    // Car 0 started over the line (one crossing); the rows without a world car stay 0.
    EXPECT_EQ(online.calls.front(), "set_progress 2000 2005 0 0 0");
}

} // namespace
} // namespace kelv
