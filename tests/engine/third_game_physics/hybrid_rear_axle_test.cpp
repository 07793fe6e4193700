// The hybrid car's demand, throttle split, wanted lateral acceleration, rear motor and
// open-clutch torque against their plain transcription on seeded random cars, the release
// constants by their bits, and the edge cases of each, over the eight releases.

#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/hybrid_rear_axle.h"
#include "engine/third_game_physics/hybrid_store.h"

#include "tests/engine/third_game_physics/hybrid_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/step_cars.h"
#include "tests/support/hybrid_cars.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::sim::Program;
namespace plain = kelv::test::hybrid_plain;

// These are the bit patterns of 1.0 and -1.0. Results are compared by bits, so a last-place error
// or a zero of the wrong sign fails a test where a float comparison could let it pass.
constexpr std::uint32_t kOneBits = 0x3F800000u, kMinusOneBits = 0xBF800000u;

// The engine of these cars: torque 300 at full throttle, 0 closed.
Car with_engine(Car c) {
    // Torque runs in a straight line from 0 to 300, so an expected value follows from the throttle
    // alone: 0.5 gives 150.
    kelv::test::linear_engine(c, F{}, from_int(300));
    return c;
}

// Each test runs once per release. Only the car's release varies, because the settings come from
// one program throughout. GoogleTest builds a new fixture for each test, so a test may edit h
// freely. car() reads h when called, so an edit made before the call also reaches the car it
// builds.
class HybridRearReleases : public kelv::test::EachRelease {
protected:
    Hybrid h = kelv::test::hybrid_settings_of(Program::ombrel_first);
    Car car() const { return with_engine(kelv::test::hybrid_car_driving(release(), h)); }
};

INSTANTIATE_TEST_SUITE_P(EightReleases, HybridRearReleases, kelv::test::eight_releases());

// The seed is offset by the release index, so each release gets its own repeatable sequence, and
// the trace of n names the failing round.
TEST_P(HybridRearReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::HybridRandom random(2000u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 400; ++n) {
        const Hybrid s = random.settings();
        // Settings are drawn before the car because the car is built to suit them. Swapping the
        // draws would also change the whole random sequence.
        Car base = random.car(s);
        base.emulation.release = release();
        base.torque_wot = random.f(-100, 600);
        base.torque_friction = random.f(-100, 100);
        // The mark is set in the base car, so every copy made below carries it, and the last
        // assertion of the round can tell that the open-clutch path really reached the engine.
        kelv::test::mark_engine_call(base);
        SCOPED_TRACE(n);
        ASSERT_EQ(hybrid_demand(base, s).bits, plain::demand(base, s).bits);
        ASSERT_EQ(hybrid_engine_throttle(base, s).bits, plain::engine_throttle(base, s).bits);
        ASSERT_EQ(hybrid_wanted_lateral(base).bits, plain::wanted_lateral(base).bits);

        // The torque functions write to the car (store, flow, throttle), so each side works on its
        // own copy. Equal return values are not enough: first_difference also compares the state
        // left behind.
        Car fast = base, slow = base;
        ASSERT_EQ(hybrid_rear_torque(fast, s).bits, plain::rear_torque(slow, s).bits);
        ASSERT_EQ(first_difference(fast, slow), "");
        // Both copies return to the base, otherwise the open-clutch call would start from a store
        // already changed by the rear motor.
        fast = base, slow = base;
        const F a = hybrid_open_clutch_torque(fast, s);
        ASSERT_EQ(a.bits, plain::open_clutch_torque(slow, s).bits);
        ASSERT_EQ(first_difference(fast, slow), "");
        ASSERT_TRUE(kelv::test::engine_called(fast));
    }
}

// One release with an optional override of its soft_doubles rule; late tells which of the two
// constant sets is expected.
struct ConstantCase {
    int release;
    std::uint8_t soft_doubles; // override, 255 for the release's own
    bool late;
};

TEST(HybridConstants, PickedByTheSoftDoublesRule) {
    // With their own rule, releases 0 to 5 take the early set and 6 and 7 the late one. The last
    // two rows cross this over: release 0 with override 6 gets the late set and release 7 with
    // override 5 the early one, so the rule's value decides and not the release.
    const ConstantCase cases[] = {{0, 255, false}, {1, 255, false}, {2, 255, false}, {3, 255, false},
                                  {4, 255, false}, {5, 255, false}, {6, 255, true},  {7, 255, true},
                                  {0, 6, true},    {7, 5, false}};
    for (const ConstantCase& k : cases) {
        SCOPED_TRACE(k.release);
        torv::sim::Behaviour b = torv::sim::own_behaviour(static_cast<Program>(k.release));
        b.overrides[static_cast<int>(torv::sim::Rule::soft_doubles)] = k.soft_doubles;
        const HybridConstants& c = hybrid_constants(b);
        // The two sets differ by one to three units in the last place, for example 0x38DBC307
        // against 0x38DBC304. EXPECT_FLOAT_EQ accepts four units and would not tell them apart.
        EXPECT_EQ(c.power_factor.bits, k.late ? 0x38DBC307u : 0x38DBC304u);
        EXPECT_EQ(c.torque_factor.bits, k.late ? 0x46151B5Cu : 0x46151B5Eu);
        EXPECT_EQ(c.recovery_factor.bits, k.late ? 0x3A832923u : 0x3A832920u);
        EXPECT_EQ(c.slow_wheel.bits, k.late ? 0x3E8E38E3u : 0x3E8E38E4u);
        EXPECT_EQ(c.two_pi.bits, k.late ? 0x40C90FDAu : 0x40C90FDBu);
        EXPECT_EQ(c.gravity.bits, k.late ? 0x411CCCCCu : 0x411CCCCDu);
        EXPECT_EQ(c.power_unit.bits, k.late ? 0x44330CCCu : 0x44330CCDu);
        // The divisor has the same bits in both sets, so it takes no late case.
        EXPECT_EQ(c.divisor.bits, 0x4230851Eu);
    }
}

struct DoubledCase {
    std::uint32_t in, out;
};

// Adding one to the exponent field doubles the value: 1.0 becomes 2.0 and -1.5 becomes -3.0. The
// ends need their own rules. A zero exponent field gives a zero of the same sign whatever the
// mantissa holds, and a field already at 255 gives the largest magnitude with the sign kept.
TEST(HybridDoubling, IsAnExponentIncrement) {
    const DoubledCase cases[] = {{0x3F800000u, 0x40000000u}, {0xBFC00000u, 0xC0400000u}, {0x00000000u, 0x00000000u},
                                 {0x80000000u, 0x80000000u}, {0x007FFFFFu, 0x00000000u}, {0x80400001u, 0x80000000u},
                                 {0x7F800000u, 0x7FFFFFFFu}, {0xFF812345u, 0xFFFFFFFFu}, {0x7F7FFFFFu, 0x7FFFFFFFu},
                                 {0x00800000u, 0x01000000u}};
    for (const DoubledCase& k : cases) EXPECT_EQ(doubled(k.in).bits, k.out) << std::hex << k.in;
}

TEST_P(HybridRearReleases, PedalAtTheEngineShareGivesMinusOne) {
    Car c = car();
    c.throttle = F{};
    const F share = plain::share(c, h);
    // A positive share makes sure the -1 below comes from a pressed pedal that equals the share,
    // and not from a closed one.
    ASSERT_TRUE(plain::positive(share));
    c.throttle = share;
    // Equality still counts as no demand for the motor; only a pedal beyond the share lifts the
    // result above -1.
    EXPECT_EQ(hybrid_demand(c, h).bits, kMinusOneBits);
    c.throttle = torv::ee::add(share, from_host(0.25f));
    EXPECT_TRUE(plain::gt(hybrid_demand(c, h), F{kMinusOneBits}));
    EXPECT_EQ(hybrid_engine_throttle(c, h).bits, kOneBits); // above the share: cut to 1.0
}

TEST_P(HybridRearReleases, FullPedalOutsideTheDemandGearsIsCutToZero) {
    Car c = car();
    c.throttle = kOneBits;
    set_hybrid_store(c, h.power); // level 1.0
    // The gears split three ways with these settings: 0 gives -1, which means recovery, 1 to 4
    // give a positive demand, and 5 to 7 give exactly 0, which neither drives nor recovers.
    for (int gear = 0; gear < 8; ++gear) {
        SCOPED_TRACE(gear);
        c.gear = static_cast<std::uint8_t>(gear);
        const F d = hybrid_demand(c, h);
        if (gear == 0) EXPECT_EQ(d.bits, kMinusOneBits);                   // at or below the minimum gear 0
        else if (gear > 4) EXPECT_EQ(d.bits, 0u);                         // above gear 4: x cut to 1.0
        else EXPECT_TRUE(plain::gt(d, F{})) << std::hex << d.bits;          // x = 2 (1 - s) / (1 - s), near 2
    }
}

// The raw bytes 0, 1 and 2 hold the low, high and minimum gear. They are stored unsigned, so a
// comparison without the signed reading would take 0xFF as 255 and put every gear below the
// minimum.
TEST_P(HybridRearReleases, MinimumGearByteIsComparedSigned) {
    Car c = car();
    c.throttle = kOneBits;
    c.gear = 0;
    h.raw[2] = 0xFF; // -1: gear 0 lies above it
    EXPECT_NE(hybrid_demand(c, h).bits, kMinusOneBits);
    // A gear equal to the minimum is still refused, so the comparison is "at or below".
    h.raw[2] = 2;
    c.gear = 2;
    EXPECT_EQ(hybrid_demand(c, h).bits, kMinusOneBits);
    // Read unsigned, the minimum would be 128 and gear 1 would give -1. Read signed, gear 1 passes
    // the minimum of -128 and lies above the high gear of -1, which gives 0.
    h.raw[0] = 0x80; // low gear -128, high gear -1: every gear lies above the range
    h.raw[1] = 0xFF;
    h.raw[2] = 0x80;
    c.gear = 1;
    set_hybrid_store(c, h.power);
    EXPECT_EQ(hybrid_demand(c, h).bits, 0u);
}

// The throttle is closed and the pedal full, so the two sources give opposite answers: only state
// 2 may leave -1.
TEST_P(HybridRearReleases, ClutchStateTwoReadsThePedal) {
    Car c = car();
    c.throttle = F{};
    c.throttle_pedal = kOneBits;
    for (int state = 0; state < 5; ++state) {
        c.clutch = static_cast<std::uint8_t>(state);
        EXPECT_EQ(hybrid_demand(c, h).bits == kMinusOneBits, state != 2) << state;
    }
}

TEST_P(HybridRearReleases, ZeroDemandRecoversAndChargesNothing) {
    Car c = car();
    c.throttle = kOneBits;
    c.gear = 6;
    // The store sits at its high mark and not at capacity. In a full store an unchanged energy
    // would not show that no charge was attempted.
    set_hybrid_store(c, h.power_shares[1]); // level 1.0, room left in the store
    // With the rear brakes released, braking cannot add energy either.
    for (int k = 2; k < 4; ++k) c.w[k].brake = F{};
    ASSERT_EQ(hybrid_demand(c, h).bits, 0u);
    set_hybrid_flow(c, 0);
    const F before = hybrid_store(c);
    const F torque = hybrid_rear_torque(c, h);
    EXPECT_TRUE(torv::ee::is_zero(torque));
    EXPECT_EQ(hybrid_store(c).bits, before.bits);
    EXPECT_EQ(hybrid_flow(c), 0);
}

// A wheel's brake reaction counts only while its own brake is applied. The left reaction of 200
// must therefore change nothing, and clearing it in a second car must give the same store.
TEST_P(HybridRearReleases, UnbrakedRearWheelAddsNoRecovery) {
    Car c = car();
    c.throttle = F{}; // demand -1: recovery
    c.t[2].react_brake = from_int(200);
    c.t[3].react_brake = from_int(100);
    c.w[2].brake = F{};
    c.w[3].brake = from_host(0.5f);
    set_hybrid_flow(c, 0);
    Car only_right = c;
    only_right.t[2].react_brake = F{};
    hybrid_rear_torque(c, h);
    hybrid_rear_torque(only_right, h);
    EXPECT_EQ(hybrid_store(c).bits, hybrid_store(only_right).bits);
    Car both = c;
    both.w[2].brake = from_host(0.5f);
    // This copy was taken after c had been charged, so its store goes back to the starting energy;
    // otherwise the gain of the earlier call would be counted in the comparison.
    set_hybrid_store(both, hybrid_store(kelv::test::hybrid_car_driving(release(), h)));
    hybrid_rear_torque(both, h);
    EXPECT_TRUE(plain::gt(hybrid_store(both), hybrid_store(c)));
}

TEST_P(HybridRearReleases, DrivingDrawsAndEmptyStoreDeliversNothing) {
    Car c = car();
    c.throttle = kOneBits;
    c.gear = 2;
    set_hybrid_store(c, h.power_shares[1]); // level 1.0: a demand near 1
    set_hybrid_flow(c, 0);
    const F before = hybrid_store(c);
    const F torque = hybrid_rear_torque(c, h);
    EXPECT_TRUE(plain::gt(torque, F{}));
    EXPECT_TRUE(plain::lt(hybrid_store(c), before));
    // Drawing moves the flow meter below zero, charging above it.
    EXPECT_LT(hybrid_flow(c), 0);
    // A level far below zero keeps the demand positive with nothing in the store.
    h.power_shares[0] = from_int(-1000000);
    Car empty = car();
    empty.throttle = kOneBits;
    empty.gear = 2;
    // The level is (0 + 1000000) / (18000 + 1000000), about 0.98, although the store holds
    // nothing.
    set_hybrid_store(empty, F{});
    // This shows that the zero torque below comes from the empty store and not from a missing
    // demand.
    ASSERT_TRUE(plain::gt(hybrid_demand(empty, h), F{}));
    EXPECT_TRUE(torv::ee::is_zero(hybrid_rear_torque(empty, h)));
    EXPECT_EQ(hybrid_store(empty).bits, 0u);
}

TEST_P(HybridRearReleases, FullStoreOpenClutchIsTheEngineTorqueAtTheSameThrottle) {
    Car c = car();
    // A full store has no room for a charge, so the throttle is not raised and the result must be
    // the plain engine torque.
    set_hybrid_store(c, h.power);
    const F throttle = c.throttle;
    // The engine's own bookkeeping as the call at this throttle leaves it.
    c.turbo_load = c.turbo_load_prev = throttle;
    // With the turbo fields already at the values the engine call leaves, the comparison at the
    // end can demand that nothing in the car changed.
    c.turbo_spool = 0;
    const Car before = c;
    // The mark alters the car, so the check that the engine is called uses a copy of its own.
    Car marked = c;
    kelv::test::mark_engine_call(marked);
    (void)hybrid_open_clutch_torque(marked, h);
    EXPECT_TRUE(kelv::test::engine_called(marked));
    const F torque = hybrid_open_clutch_torque(c, h);
    EXPECT_EQ(torque.bits, from_int(150).bits); // half throttle of 300
    EXPECT_EQ(c.throttle.bits, throttle.bits);
    EXPECT_EQ(first_difference(c, before), "");
}

TEST_P(HybridRearReleases, OpenClutchRaisesTheThrottleAtMostToOne) {
    Car c = car();
    c.rpm = 1000; // far below the charge speed: the governor asks for a lot
    // This raised setting pushes the wanted throttle past 1.0, so an exact 1.0 shows the cut.
    h.h11_per_100000 = from_host(0.01f);
    hybrid_open_clutch_torque(c, h);
    EXPECT_EQ(c.throttle.bits, kOneBits);
    Car high = car();
    high.throttle = from_host(0.99f);
    high.rpm = 7000; // above the charge speed: a wanted throttle below the present one
    const F before = hybrid_store(high);
    hybrid_open_clutch_torque(high, h);
    // A lower wanted throttle is ignored: the step only ever raises it, and still charges the
    // store at the present one.
    EXPECT_EQ(high.throttle.bits, from_host(0.99f).bits);
    EXPECT_TRUE(plain::gt(hybrid_store(high), before));
}

TEST_P(HybridRearReleases, WantedLateralIsHeldByTheTyreAndSignedLikeTheSteering) {
    Car c = car();
    const F small = hybrid_wanted_lateral(c);
    EXPECT_TRUE(plain::positive(small));
    c.steer_cmd = -c.steer_cmd;
    // Only the sign bit may differ, so left and right steering ask for exactly the same magnitude.
    EXPECT_EQ(hybrid_wanted_lateral(c).bits, small.bits ^ 0x80000000u);
    c.steer_cmd = from_host(0.5f);
    c.speed = from_int(60); // asks far beyond the grip: twice grip x curve
    for (auto& tire : c.p.tire) tire.curve_a.n = 1;
    // The grip limit is zero here, and doubling zero leaves zero, however much the speed asks for.
    EXPECT_EQ(hybrid_wanted_lateral(c).bits, doubled(torv::ee::mul(from_host(0.0f), from_host(1.1f))).bits);
    // A steering command of minus zero gives plus zero, so the sign is not copied blindly.
    c.steer_cmd = F{0x80000000u};
    EXPECT_EQ(hybrid_wanted_lateral(c).bits, 0u);
}

// A curve count from car state beyond the curve's eight points reads the eight points.
TEST_P(HybridRearReleases, WantedLateralReadsACurveCountPastItsArraysAsTheirCapacity) {
    Car c = car();
    c.steer_cmd = from_host(0.5f);
    c.speed = from_int(60);
    for (auto& tire : c.p.tire)
        for (std::size_t i = 0; i < tire.curve_a.x.size(); ++i) {
            // The points rise steadily, x from 0.0 to 0.7 and y from 0.2 to 0.9, so a lookup using
            // fewer points or memory past them would tend to show in the result.
            tire.curve_a.x[i] = from_host(0.1f * static_cast<float>(i));
            tire.curve_a.y[i] = from_host(0.2f + 0.1f * static_cast<float>(i));
        }
    for (auto& tire : c.p.tire) tire.curve_a.n = static_cast<std::int16_t>(tire.curve_a.x.size());
    const F full = hybrid_wanted_lateral(c);
    // The counts are one past the end, one too large for a byte, and the largest the field can
    // hold.
    for (const std::int16_t n : {std::int16_t{9}, std::int16_t{300}, std::int16_t{32767}}) {
        for (auto& tire : c.p.tire) tire.curve_a.n = n;
        EXPECT_EQ(hybrid_wanted_lateral(c).bits, full.bits) << n;
        EXPECT_EQ(plain::wanted_lateral(c).bits, full.bits) << n;
    }
}

// Settings of all zeros make the divisors taken from them zero, and the engine speed is zero as
// well. Each step must still finish and agree with the plain rules, in result and in state.
TEST_P(HybridRearReleases, ZeroSettingsTrapNothing) {
    const Hybrid zero{};
    Car c = car();
    c.rpm = 0;
    EXPECT_EQ(hybrid_demand(c, zero).bits, plain::demand(c, zero).bits);
    Car fast = c, slow = c;
    EXPECT_EQ(hybrid_rear_torque(fast, zero).bits, plain::rear_torque(slow, zero).bits);
    EXPECT_EQ(first_difference(fast, slow), "");
    fast = c, slow = c;
    EXPECT_EQ(hybrid_open_clutch_torque(fast, zero).bits, plain::open_clutch_torque(slow, zero).bits);
    EXPECT_EQ(first_difference(fast, slow), "");
}

} // namespace
