// A remote car on its private one-car session, over rolling cars on the field ring: the
// re-simulation with the sender's inputs (checked against a second one-car copy stepped by
// hand), the prediction's limit, the faded display offset, repeated and future snapshots,
// and late pit service events that rewind through the saved states.

#include "game/net/remote_car.h"

#include "game/net/car_snapshot.h"
#include "game/sim/session.h"
#include "game/sim/state/simulation.h"
#include "tests/support/net_ring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace kelv::net {
namespace {

using torv::ee::from_host;
using torv::ee::to_host;
using torv::net::CarSnapshot;
using torv::net::PadInput;

// Ticks count 3000 to a second and 50 to a simulation step, so the tests start at 2 s and write
// later moments as kT0 plus steps: kT0 + 100 is two steps on.
constexpr std::int64_t kT0 = 6000;

PadInput pad(std::uint16_t throttle, std::uint16_t brake, std::int16_t steer, std::int8_t shift = 0) {
    PadInput p;
    p.modes = 3;
    p.throttle = throttle;
    p.brake = brake;
    p.steer = steer;
    p.shift = shift;
    return p;
}

// A snapshot of the main session's car 1 with the given inputs, newest first.
CarSnapshot snapshot_of(const sim::Session& main, std::uint32_t counter, std::int64_t tick,
                        std::vector<PadInput> inputs = {}) {
    // Index 1 is the car that solo(1) copies from the ring, so the snapshot fits the private
    // session, where the same car has index 0.
    const torv::net::CarEntry entry = car_entry(main, 1, false, false);
    return make_snapshot(main, 1, entry, counter, static_cast<std::int32_t>(tick), 0, inputs.data(),
                         static_cast<std::int32_t>(inputs.size()));
}

// The snapshot of a car's own current motion at a tick.
CarSnapshot snapshot_here(const sim::Session& s, std::uint32_t counter, std::int64_t tick) {
    // No inputs go along. Callers edit the motion afterwards and then call complete_snapshot.
    CarSnapshot out = make_snapshot(s, 0, car_entry(s, 0, false, false), counter, static_cast<std::int32_t>(tick), 0,
                                    nullptr, 0);
    return out;
}

// Car 0's state and extras as bytes.
std::vector<std::uint8_t> car_bytes(const sim::Session& s) {
    // Comparing bytes instead of floats makes equality mean the same state bit for bit, including
    // the parts a snapshot does not carry.
    std::vector<std::uint8_t> out(sizeof(torv::sim::exact::Car) + sizeof(sim::Extra));
    std::memcpy(out.data(), &s.sim_cars[0], sizeof(torv::sim::exact::Car));
    std::memcpy(out.data() + sizeof(torv::sim::exact::Car), &s.extras[0], sizeof(sim::Extra));
    return out;
}

// Steps a one-car copy as the remote car steps its private session.
void step_by_hand(sim::Session& s, const PadInput& input, const CarSnapshot& snap, bool fresh) {
    std::array<std::uint8_t, 32> record{};
    // fresh tells whether the input is used for the first time. A held or predicted input passes
    // false, so its shift is not requested again.
    const race::CarInput in = driver_input(input, snap.entry, snap.motion, record, fresh);
    // Set before each step so that the copy starts it from fixed values. A value left over in the
    // copy would change the result of step_once and break the byte comparison.
    s.sim_cars[0].slip_target = torv::ee::F{};
    s.sim_cars[0].time_scale = from_host(1.0f);
    s.set_pit_hold(0, 0);
    s.step_once(std::span<const race::CarInput>(&in, 1));
}

// A remote car that has received its first snapshot at kT0, with three equal copies of its
// session. Stepping changes a copy for good, so each hand-stepped sequence needs its own.
struct Remote {
    explicit Remote(std::vector<PadInput> first_inputs = {pad(0, 2500, 300, 1)}) {
        car.attach(ring.session->solo(1));
        // Copied before the ring steps, so that the copies and the car start from the same session
        // state.
        for (auto& copy : copies) copy = ring.session->solo(1);
        first = snapshot_of(*ring.session, 1, kT0, first_inputs);
        car.receive(first, kT0);
        for (auto& copy : copies) put_motion(*copy, 0, first.motion);
    }
    test::NetRing ring;
    RemoteCar car;
    // One-car copies made beside the car's own, for stepping by hand.
    std::array<std::unique_ptr<sim::Session>, 3> copies;
    CarSnapshot first;
};

// Two steps lie between the snapshots, so the two newest of the three inputs are used: b for the
// step to kT0 + 50, then a for the step to kT0 + 100. c is older than the gap and takes no part.
TEST(RemoteCar, ReSimulatesWithTheSendersInputsNewestLast) {
    Remote r;
    ASSERT_TRUE(r.car.has_state());
    ASSERT_EQ(car_bytes(*r.car.session()), car_bytes(*r.copies[2])) << "the first snapshot is forced as it is";
    r.ring.step(2);
    const PadInput a = pad(4096, 0, -800), b = pad(0, 3000, 1200), c = pad(1000, 0, 0);
    const CarSnapshot three = snapshot_of(*r.ring.session, 2, kT0 + 100, {a, b, c});
    // Received at its own tick, so no predicted step follows and the car can be compared right
    // after the confirmation.
    r.car.receive(three, kT0 + 100);
    EXPECT_EQ(r.car.base_tick(), kT0 + 100);

    auto by_hand = [&](std::size_t copy, const PadInput& first_step, bool first_fresh, const PadInput& second_step) {
        sim::Session* s = r.copies[copy].get();
        step_by_hand(*s, first_step, three, first_fresh);
        step_by_hand(*s, second_step, three, true);
        // The sender's motion overwrites the simulated one. What still tells the two orders apart
        // afterwards is state outside the motion.
        put_motion(*s, 0, three.motion);
        return car_bytes(*s);
    };
    EXPECT_EQ(car_bytes(*r.car.session()), by_hand(0, b, true, a)) << "its second input, then its first";
    EXPECT_NE(car_bytes(*r.car.session()), by_hand(1, a, true, b)) << "the order shows in the state";
}

// The gap is two steps but one input came along. The step to kT0 + 50 reuses the first snapshot's
// input as not fresh, the step to kT0 + 100 takes a as fresh, and the step to kT0 + 150 predicts
// with a again, not fresh.
TEST(RemoteCar, WithOneInputTheEarlierStepHoldsThePreviousInputNotFresh) {
    Remote r;
    r.ring.step(2);
    // This input and the held one both ask for a shift, so a repeated step that wrongly counts as
    // fresh can show in the bytes.
    const PadInput a = pad(0, 0, -800, 1);
    const CarSnapshot one = snapshot_of(*r.ring.session, 2, kT0 + 100, {a});
    // Received a step late: the car is predicted one step on with the snapshot's input.
    r.car.receive(one, kT0 + 150);
    auto by_hand = [&](std::size_t copy, const PadInput& earlier, bool earlier_fresh, bool predicted_fresh) {
        sim::Session* s = r.copies[copy].get();
        step_by_hand(*s, earlier, one, earlier_fresh);
        step_by_hand(*s, a, one, true);
        put_motion(*s, 0, one.motion);
        step_by_hand(*s, a, one, predicted_fresh);
        return car_bytes(*s);
    };
    const PadInput held = r.first.inputs[0];
    EXPECT_EQ(car_bytes(*r.car.session()), by_hand(0, held, false, false));
    EXPECT_NE(car_bytes(*r.car.session()), by_hand(1, a, true, false)) << "the earlier step holds the first input";
    EXPECT_NE(car_bytes(*r.car.session()), by_hand(2, held, false, true)) << "a predicted shift is not repeated";
    EXPECT_EQ(r.car.session()->sim_cars[0].shift_req, 0);
    EXPECT_EQ(r.car.held_input(), a);
}

// The limit is 24 steps of 50 ticks, 1200 ticks or 0.4 s from the base tick. Later calls leave the
// predicted tick and the position as they are, so a car whose sender falls silent stands still
// instead of driving on with an old input.
TEST(RemoteCar, ThePredictionStopsTwentyFourStepsPastTheConfirmedState) {
    Remote r;
    const auto x = [&] { return r.car.session()->sim_cars[0].pos.x.bits; };
    const std::uint32_t start = x();
    ASSERT_NE(r.car.predict(kT0 + 50), nullptr);
    EXPECT_NE(x(), start) << "the car moves";
    for (std::int64_t t = kT0 + 100; t <= kT0 + 1200; t += 50) r.car.predict(t);
    EXPECT_EQ(r.car.predicted_tick(), kT0 + 1200);
    const std::uint32_t at_limit = x();
    for (std::int64_t t = kT0 + 1250; t <= kT0 + 1500; t += 50) r.car.predict(t);
    EXPECT_EQ(r.car.predicted_tick(), kT0 + 1200) << "half a second without a snapshot";
    EXPECT_EQ(x(), at_limit);
}

// A snapshot of the predicted car itself, moved and turned: the correction the offset hides.
struct Corrected {
    // dx moves the second snapshot along the first axis. from_heading turns the car to a known
    // heading beforehand and to_heading is the heading the correction brings, so a test controls
    // both ends of the turn.
    Corrected(float dx, std::optional<float> from_heading, std::optional<float> to_heading) : r(first_inputs()) {
        if (from_heading) {
            CarSnapshot turned = r.first;
            // A snapshot whose counter is lower or repeated is ignored, so this one takes 2 and
            // the correction below takes 3.
            turned.counter = 2;
            turned.motion.heading = from_host(*from_heading);
            // Standing still, so the heading stays.
            turned.motion.yaw_rate = turned.motion.omega = turned.motion.steer_cmd = from_host(0.0f);
            turned.motion.vel = {};
            turned.motion.axle_speed = {};
            turned.motion.rim_speed_q = {};
            complete_snapshot(turned);
            r.car.receive(turned, kT0);
        }
        // After an earlier correction has faded.
        at = from_heading ? kT0 + 2500 : kT0 + 50;
        // The snapshot is taken from the car after this call, so the two differ just by the edits
        // below. In the turned case 2500 ticks have passed, and the offset of the first turn has
        // ended, as one is gone by 2100.
        r.car.predict(at);
        CarSnapshot s = snapshot_here(*r.car.session(), 3, at);
        s.motion.pos[0] = from_host(to_host(s.motion.pos[0]) + dx);
        if (to_heading) s.motion.heading = from_host(*to_heading);
        complete_snapshot(s);
        r.car.receive(s, at);
    }
    static std::vector<PadInput> first_inputs() { return {}; }
    Remote r;
    std::int64_t at = 0;
};

// The offset is the old place minus the new one: a snapshot 0.5 m further on gives -0.5, so the
// car is first shown where it was. It decays as exp(-t / 300). At 2000 ticks 0.64 mm are left; at
// 2100 it would be 0.46 mm, but it is cut to exactly 0.
TEST(RemoteCar, ACorrectionFadesOverATenthOfASecond) {
    Corrected c(0.5f, std::nullopt, std::nullopt);
    const auto at = [&](std::int64_t ticks) { return c.r.car.shown(kT0 + 50 + ticks); };
    EXPECT_NEAR(at(0)[0], -0.5f, 1e-4f);
    EXPECT_NEAR(at(300)[0], -0.5f * std::exp(-1.0f), 1e-4f) << "37 % after 0.1 s";
    EXPECT_NE(at(2000)[0], 0.0f);
    EXPECT_EQ(at(2100)[0], 0.0f) << "gone after about 0.69 s";
    EXPECT_EQ(at(2100)[3], 0.0f);

    Corrected far(9.0f, std::nullopt, std::nullopt);
    EXPECT_EQ(far.r.car.shown(kT0 + 50)[0], 0.0f) << "a 9 m correction jumps";
}

// Old heading minus new is 3.1 + 3.1 = 6.2 radians, almost a full turn. Taking off 2 pi gives
// about -0.083, the small angle across pi.
TEST(RemoteCar, AHeadingCorrectionTakesTheShortWayRound) {
    Corrected c(0.0f, 3.1f, -3.1f);
    EXPECT_NEAR(c.r.car.shown(c.at)[3], 6.2f - 2 * 3.14159265f, 1e-3f);
}

// Counters decide whether a snapshot is new, and ticks decide when it is applied. Counter 4 is
// refused although its tick is the later one.
TEST(RemoteCar, RepeatedOldAndFutureSnapshots) {
    Remote r;
    r.ring.step(1);
    const CarSnapshot s = snapshot_of(*r.ring.session, 5, kT0 + 50);
    r.car.receive(s, kT0 + 50);
    r.car.receive(s, kT0 + 50);
    EXPECT_EQ(r.car.received(), 2u) << "the first and this one";
    EXPECT_EQ(r.car.pasts(), 2u) << "applied once";
    r.car.receive(snapshot_of(*r.ring.session, 4, kT0 + 100), kT0 + 100);
    EXPECT_EQ(r.car.received(), 2u) << "a lower counter is ignored";

    // Their ticks run from kT0 + 200 to kT0 + 1150 while the car is at kT0 + 50. The queue holds
    // 16, so k = 0 to 3 fall out.
    for (std::uint32_t k = 0; k < 20; ++k)
        r.car.receive(snapshot_of(*r.ring.session, 10 + k, kT0 + 200 + 50 * k), kT0 + 50);
    EXPECT_EQ(r.car.pending(), RemoteCar::kMaxPending);
    EXPECT_EQ(r.car.base_tick(), kT0 + 50) << "future snapshots wait";
    // kT0 + 450 is one step past k = 4, which is applied. k = 5 has the tick kT0 + 450 itself and
    // still waits, so 16 - 1 = 15 are left.
    r.car.predict(kT0 + 200 + 50 * 4 + 50);
    EXPECT_EQ(r.car.base_tick(), kT0 + 200 + 50 * 4) << "the oldest four were dropped; the fifth is due";
    EXPECT_EQ(r.car.pending(), 15u);
    r.car.predict(kT0 + 200 + 50 * 19 + 50);
    EXPECT_EQ(r.car.base_tick(), kT0 + 200 + 50 * 19);
    EXPECT_EQ(r.car.pending(), 0u);
}

// An event older than the confirmed state sends the car back to a saved state; it is applied at
// its tick and the car runs forward again through the later snapshots. reruns counts these
// rewinds, and the base tick must end where it was.
TEST(RemoteCar, ALateTyreChangeRewindsToTheNewestPastBeforeIt) {
    Remote r;
    std::vector<std::array<int, 4>> calls;
    r.car.set_tire_change(
        [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) {
            calls.push_back({a, b, c, static_cast<int>(r.car.session()->step_count)});
        },
        [](std::uint8_t) {});
    std::int64_t tick = kT0;
    for (std::uint32_t k = 2; k <= 200; ++k) {
        r.ring.step(1);
        tick += 50;
        r.car.receive(snapshot_of(*r.ring.session, k, tick, {pad(1500, 0, 100)}), tick);
    }
    ASSERT_EQ(r.car.pasts(), RemoteCar::kMaxPasts);
    const std::int64_t base = r.car.base_tick();
    const auto before = car_bytes(*r.car.session());

    // The last tick is 15950, so this is 9960, between the snapshots at 9950 and 10000.
    const std::int64_t old = tick - 6000 + 10; // 2 s old, between two Pasts
    r.car.add_service({{static_cast<std::int32_t>(old), 2, 0x030201}}, tick);
    EXPECT_EQ(r.car.reruns(), 1u);
    ASSERT_EQ(calls.size(), 1u) << "applied once, at its tick";
    // The value is split from its lowest byte up: 0x030201 gives 1, 2, 3.
    EXPECT_EQ((std::array<int, 3>{calls[0][0], calls[0][1], calls[0][2]}), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(r.car.base_tick(), base) << "the later snapshots are confirmed again";
    EXPECT_EQ(r.car.pasts(), RemoteCar::kMaxPasts);
    EXPECT_EQ(car_bytes(*r.car.session()).size(), before.size());

    // Older than every Past: applied at once onto the confirmed state.
    r.car.add_service({{static_cast<std::int32_t>(tick - 30000), 2, 0x0A0B0C}}, tick);
    EXPECT_EQ(r.car.reruns(), 2u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1][0], 0x0C);
    // The same events again change nothing.
    r.car.add_service({{static_cast<std::int32_t>(old), 2, 0x030201}}, tick);
    EXPECT_EQ(r.car.reruns(), 2u);
    EXPECT_EQ(r.car.events().size(), 2u);
}

// An event ahead of the prediction is stored and applied by the predicted step that reaches it, so
// no rewind is needed.
TEST(RemoteCar, AnEventAheadOfThePredictionWaitsForItsStep) {
    Remote r;
    int fuel_calls = 0;
    // Counts calls of the tyre callback, which an event of kind 2 makes.
    r.car.set_tire_change([&](std::uint8_t, std::uint8_t, std::uint8_t) { ++fuel_calls; }, {});
    r.car.add_service({{static_cast<std::int32_t>(kT0 + 500), 2, 1}, {0, 0, 5}, {static_cast<std::int32_t>(kT0), 12, 1}},
                      kT0);
    EXPECT_EQ(r.car.events().size(), 1u) << "kinds outside 1 to 9 are dropped";
    EXPECT_EQ(fuel_calls, 0);
    for (std::int64_t t = kT0 + 50; t <= kT0 + 600; t += 50) r.car.predict(t);
    EXPECT_EQ(fuel_calls, 1);
    EXPECT_EQ(r.car.reruns(), 0u);
}

// With no session there is nothing to simulate: a snapshot is not even counted, predict returns
// null and the shown offset is zero. Service events are stored all the same.
TEST(RemoteCar, WithoutASessionOnlyEventsAreKept) {
    RemoteCar car;
    car.attach(nullptr);
    test::NetRing ring(2, 0);
    car.receive(snapshot_of(*ring.session, 1, kT0), kT0);
    EXPECT_FALSE(car.has_state());
    EXPECT_EQ(car.received(), 0u);
    EXPECT_EQ(car.predict(kT0 + 50), nullptr);
    car.add_service({{100, 8, 0x3F800000}}, kT0);
    EXPECT_EQ(car.events().size(), 1u);
    EXPECT_EQ(car.shown(kT0), (RemoteCar::Offset{}));
}

} // namespace
} // namespace kelv::net
