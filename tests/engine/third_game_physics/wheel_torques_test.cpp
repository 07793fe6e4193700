// The wheel net torques, torque vectoring, clutch slip factor and coupling gain against their
// plain transcription on seeded random cars over the eight releases, and their edge cases:
// wheels at rest, the vectoring window and types, the slip factor's ends, the reverse cut and
// the lateral factor's threshold and floor.

#include "engine/third_game_physics/wheel_torques.h"

#include "engine/third_game_physics/engine_torque.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/engine/third_game_physics/wheel_torques_plain.h"
#include "tests/support/hybrid_cars.h"
#include "tests/support/step_cars.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
using torv::sim::Rule;
namespace plain = kelv::test::wheel_torques_plain;

// The two values are neighbouring floats, one unit in the last place apart, so the tests compare
// bit patterns. A comparison with a tolerance would take one for the other.
constexpr F kSentinel{0x47BF6800u};
constexpr F kSentinelLate{0x47BF67FFu};

// A step car with the fields of these steps drawn over their ranges, differential types and
// the coupling gain's rule now and then outside the usual values.
Car torque_car(kelv::test::StepRandom& r, Program release) {
    Car car = r.step_car(release);
    // About one car in four gets the gain's rule set to a variant from 0 to 7; the others keep
    // what the release itself chose.
    if (r.u(4) == 0) car.emulation.overrides[static_cast<int>(Rule::awd_coupling_gain)] = static_cast<std::uint8_t>(r.u(8));
    // Most draws stay in 0 to 7, so the two active types, 6 and 7, come up often. The rest may be
    // any byte, which checks that a large type is not taken for an active one.
    for (auto& type : car.p.d.diff_type) type = static_cast<std::uint8_t>(r.u(6) == 0 ? r.u(256) : r.u(8));
    car.p.d.diff_initial = {r.f(0, 500), r.f(0, 500)};
    // A third of the cars have no capacity, so both ways through the coupling gain are reached:
    // the capacity tests with their sentinel, and the plain gain capped at 1.
    car.p.d.awd_capacity = r.u(3) == 0 ? F{} : r.f(0, 2000);
    car.p.tire_radius = {r.f(0.2f, 0.5f), r.f(0.2f, 0.5f)};
    // One draw in five sits exactly on 1.0 or 0.25, where the earlier variant's lateral factor
    // reaches its lowest and its highest tested value. A random float would hardly ever land
    // there.
    car.lat_g = r.u(5) == 0 ? from_host(r.u(2) == 0 ? 1.0f : 0.25f) : r.f(-1.5f, 1.5f);
    car.brake_pedal = r.f(0, 1);
    for (int i = 0; i < 4; ++i) {
        car.t[i].react_drive = r.f(-8000, 8000);
        car.t[i].react_brake = r.f(-8000, 8000);
        car.t[i].brake_torque = r.u(3) == 0 ? F{} : r.f(0, 5000);
        car.t[i].torque = r.f(-3000, 3000);
    }
    if (r.u(4) == 0) car.w[1].rim_speed = car.w[0].rim_speed;
    // Half the cars get a speed of 2 to 51, a little wider than the vectoring window of about 2.78
    // to 50, so most of them are inside it and a few fall just outside.
    if (r.u(2) == 0) car.speed = r.f(2, 51);
    if (r.u(3) == 0) car.p.d.layout = 7; // the hybrid drive's layout
    for (auto& tire : car.p.tire) tire.curve_a.n = static_cast<std::int16_t>(r.u(9)); // the front motors' curve
    return car;
}

class WheelTorqueReleases : public kelv::test::EachRelease {};

INSTANTIATE_TEST_SUITE_P(EightReleases, WheelTorqueReleases, kelv::test::eight_releases());

// Runs the engine's routine and the plain transcription on copies of one random car and asks for
// equal bits. The seeds depend on the release, so a failure repeats with the same cars and
// SCOPED_TRACE names the round.
TEST_P(WheelTorqueReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::StepRandom random(28101u + static_cast<unsigned>(GetParam()));
    kelv::test::HybridRandom hybrid(28111u + static_cast<unsigned>(GetParam()));
    int vectored = 0, motors = 0;
    for (int n = 0; n < 1500; ++n) {
        Car base = torque_car(random, release());
        base.torque_wot = random.f(0, 600);
        base.torque_friction = random.f(-80, 80);
        // The mark is set before the copies are made, so both carry it and output_called can tell
        // after the vectoring step whether that step went through the output call.
        kelv::test::mark_output_call(base);
        Hybrid h = hybrid.settings();
        if (random.u(2) == 0) h.present = 0;
        SCOPED_TRACE(n);
        Car fast = base, slow = base;
        wheel_net_torque(fast);
        plain::wheel_net_torque(slow);
        ASSERT_EQ(first_difference(fast, slow), "");

        // Both copies start again from the base car: the net torque step has rewritten the wheel
        // torques, and the vectoring step is to be compared on the drawn ones.
        fast = base, slow = base;
        torque_vectoring(fast, h);
        const bool called = kelv::test::output_called(fast);
        plain::torque_vectoring(slow, h);
        ASSERT_EQ(first_difference(fast, slow), "");
        if (called) ++motors;
        // Counts the cars that the step changed without an output call, which is torque moved by
        // the differential itself. The cars with a call are counted apart as motors.
        if (first_difference(fast, base) != "" && !called) ++vectored;

        // The slip factor rises between about 52.36 and 157.08, so a third of the draws are kept
        // to 40 to 160. Over the wide range most slips would land on the flat cap.
        const F slip = random.u(3) == 0 ? random.f(40, 160) : random.f(-2000, 2000);
        for (bool later : {false, true})
            ASSERT_EQ(clutch_slip_factor(slip, later).bits, plain::clutch_slip_factor(slip, later).bits);

        Awd3 settings;
        // Clearing the sign bit gives |lat_g|, so in a quarter of the rounds the threshold equals
        // the lateral value exactly and the comparison at the boundary is tested.
        settings.a = random.u(4) == 0 ? F{base.lat_g.bits & 0x7FFFFFFFu} : random.f(0, 1);
        settings.b = random.f(0, 1);
        settings.c = static_cast<std::uint8_t>(random.u(2) == 0 ? 0 : random.u(256));
        const F drive = random.f(-6000, 6000);
        // The axle sums use the engine's own addition, because a host sum could round differently
        // and hand the gain an input that the engine would not produce.
        const F front = torv::ee::add(base.t[0].torque, base.t[1].torque);
        const F rear = torv::ee::add(base.t[2].torque, base.t[3].torque);
        ASSERT_EQ(awd5_gain(base, drive, front, rear, settings).bits, plain::awd5_gain(base, drive, front, rear, settings).bits);
    }
    // Equal results prove little if the random cars leave the step idle. These counts fail the
    // test when changed draws no longer reach the vectoring or, from release index 3 on, the
    // output call.
    EXPECT_GT(vectored, 60);
    if (GetParam() >= 3) {
        EXPECT_GT(motors, 20);
    }
}


// A car standing still with one axle's reactions set: the wheel torques are the reaction terms.
Car rolling(Program release) {
    Car car{};
    car.emulation = torv::sim::own_behaviour(release);
    car.p.tire_radius = {from_host(0.3f), from_host(0.32f)};
    for (int i = 0; i < 4; ++i) {
        car.t[i].react_drive = from_host(100.0f);
        car.t[i].react_brake = from_host(-40.0f);
        car.t[i].brake_torque = from_host(500.0f);
    }
    return car;
}

// The torque at a wheel is minus the radius times the reaction sum, less the brake torque in the
// direction of rotation. With reactions 100 - 40 = 60, the front gives -18: -518 when turning
// forwards, +482 when turning backwards. The rear wheels count as at rest and keep -19.2 with no
// brake part.
TEST(WheelNetTorque, BrakeActsAgainstTheRotationAndNotAtRest) {
    Car car = rolling(Program::ntsc_u);
    car.w[0].rim_speed = from_host(5.0f);
    car.w[1].rim_speed = from_host(-5.0f);
    // Negative zero: the sign bit alone must not make the wheel count as turning backwards, or the
    // brake would add 500.
    car.w[2].rim_speed = F{0x80000000u};
    car.w[3].rim_speed = F{0x00000001u}; // a denormal counts as at rest
    wheel_net_torque(car);
    // The expected values are built with the engine's operations in this order, radius times sum
    // and then the brake, so that the rounding matches to the last bit.
    const F front = torv::ee::mul(from_host(-0.3f), from_host(60.0f));
    const F rear = torv::ee::mul(from_host(-0.32f), from_host(60.0f));
    EXPECT_EQ(car.t[0].torque.bits, torv::ee::sub(front, from_host(500.0f)).bits);
    EXPECT_EQ(car.t[1].torque.bits, torv::ee::add(front, from_host(500.0f)).bits);
    EXPECT_EQ(car.t[2].torque.bits, rear.bits);
    EXPECT_EQ(car.t[3].torque.bits, rear.bits);
}

// A rear active differential at 20 m/s, the right rear wheel turning slower than the left.
Car vectoring_car(Program release, std::uint8_t type) {
    Car car{};
    car.emulation = torv::sim::own_behaviour(release);
    // Index 0 is the front axle and 1 the rear. The front type stays 0, so a test that sees torque
    // on the front wheels has found the step working on the wrong axle.
    car.p.d.diff_type = {0, type};
    car.p.d.diff_initial = {from_host(200.0f), from_host(200.0f)};
    car.speed = from_host(20.0f);
    car.steer_cmd = from_host(0.5f);
    for (auto& w : car.w) w.rim_speed = from_host(60.0f);
    car.w[3].rim_speed = from_host(50.0f);
    return car;
}

TEST(TorqueVectoring, MovesTorqueOnlyOnActiveTypesInsideTheWindow) {
    const Hybrid none{};
    // Goes through all 256 values of the byte, so a test on a few bits or an open range in place
    // of the two types would show up. The 200 of initial torque splits into 0.4375 for the wheel
    // that gains, 87.5, and 0.5625 for the one that loses, 112.5.
    for (int type = 0; type < 256; ++type) {
        Car car = vectoring_car(Program::ntsc_u, static_cast<std::uint8_t>(type));
        const Car before = car;
        torque_vectoring(car, none);
        SCOPED_TRACE(type);
        if (type == 6 || type == 7) {
            // full amount: |0.5| x G > 1; target 55 + 6.875 above the right wheel's 50
            EXPECT_EQ(car.t[3].torque.bits, from_host(87.5f).bits);
            EXPECT_EQ(car.t[2].torque.bits, from_host(-112.5f).bits);
        } else {
            EXPECT_EQ(first_difference(car, before), "");
        }
        EXPECT_EQ(car.t[0].torque.bits, 0u);
        EXPECT_EQ(car.t[1].torque.bits, 0u);
    }
}

TEST(TorqueVectoring, TheWindowBoundsAreInsideByRelease) {
    const Hybrid none{};
    struct Case {
        Program release;
        std::uint32_t speed;
        bool moves;
    };
    // The rows come in pairs of adjacent floats, one moving torque and one not. The lower bound is
    // near 2.7778 and the upper near 50, and the exact last value inside differs: ntsc_u still
    // moves torque one step above 50.0, while ombrel_third_asia already stops at 50.0 itself. The
    // last two rows are -20 and negative zero, both below the window.
    const Case cases[] = {
        {Program::ntsc_u, 0x4031C71Du, true},  {Program::ntsc_u, 0x4031C71Cu, false},
        {Program::ntsc_u, 0x42480001u, true},  {Program::ntsc_u, 0x42480002u, false},
        {Program::ombrel_third_europe, 0x4031C71Bu, true}, {Program::ombrel_third_europe, 0x4031C71Au, false},
        {Program::ombrel_third_asia, 0x4247FFFFu, true},   {Program::ombrel_third_asia, 0x42480000u, false},
        {Program::ntsc_u, 0xC1A00000u, false}, {Program::ntsc_u, 0x80000000u, false},
    };
    for (const Case& c : cases) {
        Car car = vectoring_car(c.release, 7);
        car.speed = F{c.speed};
        const Car before = car;
        torque_vectoring(car, none);
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(first_difference(car, before) != "", c.moves);
    }
}

TEST(TorqueVectoring, NoAmountWithStraightSteeringOrNoInitialTorque) {
    const Hybrid none{};
    // Zero, negative zero and a denormal all count as straight steering. The amount is the
    // steering factor times the initial torque, so a zero in either leaves the car untouched, as
    // the second half shows with the rear axle's initial torque.
    for (std::uint32_t steer : {0x00000000u, 0x80000000u, 0x00000005u}) {
        Car car = vectoring_car(Program::pal, 6);
        car.steer_cmd = F{steer};
        const Car before = car;
        torque_vectoring(car, none);
        EXPECT_EQ(first_difference(car, before), "");
    }
    Car car = vectoring_car(Program::pal, 6);
    car.p.d.diff_initial[1] = F{};
    const Car before = car;
    torque_vectoring(car, none);
    EXPECT_EQ(first_difference(car, before), "");
}

TEST(TorqueVectoring, SteeringSideSetsTheTargetAndEqualSpeedsMoveNothing) {
    const Hybrid none{};
    // Small steering: f = 0.1 x G below 1; the target is the mean 55 +- 6.875.
    struct Case {
        float steer, right;
        int sign; // +1: right gains the smaller share, -1: right loses the larger share, 0: nothing
    };
    // With positive steering the target for the right wheel is 61.875: 58 is below it and gains,
    // 62 is above it and loses. With negative steering the target is 48.125, so 50 loses and 47
    // gains.
    const Case cases[] = {{0.1f, 58.0f, 1}, {0.1f, 62.0f, -1}, {-0.1f, 50.0f, -1}, {-0.1f, 47.0f, 1}};
    for (const Case& c : cases) {
        Car car = vectoring_car(Program::ntsc_j, 6);
        car.steer_cmd = from_host(c.steer);
        // The left speed is 110 minus the right one, which holds the mean at 55 and leaves the
        // target the same in both rows of a steering side.
        car.w[2].rim_speed = from_host(110.0f - c.right);
        car.w[3].rim_speed = from_host(c.right);
        torque_vectoring(car, none);
        SCOPED_TRACE(c.right);
        // The steering factor here is 0.1 x 3.82, about 0.382, below the cap of 1. The amount is
        // then about 76.4, split into 43.0 taken from one wheel and 33.4 given to the other.
        const F amount = torv::ee::mul(torv::ee::mul(from_host(0.1f), F{0x40747645u}), from_host(200.0f));
        const F more = torv::ee::mul(amount, from_host(0.5625f));
        const F less = torv::ee::mul(amount, from_host(0.4375f));
        if (c.sign > 0) {
            EXPECT_EQ(car.t[3].torque.bits, less.bits);
            // Flipping the sign bit negates without another rounding, so the losing wheel can be
            // compared bit for bit.
            EXPECT_EQ(car.t[2].torque.bits, (more.bits ^ 0x80000000u));
        } else {
            EXPECT_EQ(car.t[3].torque.bits, (more.bits ^ 0x80000000u));
            EXPECT_EQ(car.t[2].torque.bits, less.bits);
        }
    }
    // Right on the target: 55 + 6.875.
    Car car = vectoring_car(Program::ntsc_j, 6);
    car.steer_cmd = from_host(0.1f);
    // 48.125 and 61.875 have the mean 55 and are exact as floats, so the right wheel meets its
    // target with no rounding error and neither branch moves torque.
    car.w[2].rim_speed = from_host(48.125f);
    car.w[3].rim_speed = from_host(61.875f);
    const Car before = car;
    torque_vectoring(car, none);
    EXPECT_EQ(first_difference(car, before), "");
}

TEST(ClutchSlipFactor, OneBelowTheStartAndCappedAtOneAndAnEighth) {
    for (bool later : {false, true}) {
        // a is the slip where the factor starts to rise, about 52.36, and b the slope's divisor,
        // about 837.76. The cap of 1.125 is reached at a + b / 8, about 157.08. Both constants sit
        // two float steps lower for the later releases.
        const F a = later ? F{0x42517082u} : F{0x42517084u};
        const F b = later ? F{0x44517082u} : F{0x44517084u};
        SCOPED_TRACE(later);
        EXPECT_EQ(clutch_slip_factor(F{}, later).bits, 0x3F800000u);
        EXPECT_EQ(clutch_slip_factor(F{a.bits - 1}, later).bits, 0x3F800000u);
        // The same magnitudes are tried with the sign bit set, since the factor depends on the
        // size of the slip and not on its direction.
        EXPECT_EQ(clutch_slip_factor(F{(a.bits - 1) | 0x80000000u}, later).bits, 0x3F800000u);
        EXPECT_EQ(clutch_slip_factor(a, later).bits, 0x3F800000u);
        // a + 0.125 x b rounds toward zero: the factor there is 1.125 or the float below it,
        // and 1.125 from the next slip on.
        const F top = torv::ee::add(a, torv::ee::mul(b, from_host(0.125f)));
        EXPECT_GE(clutch_slip_factor(top, later).bits, 0x3F8FFFFFu);
        EXPECT_EQ(clutch_slip_factor(F{top.bits + 1}, later).bits, 0x3F900000u);
        EXPECT_EQ(clutch_slip_factor(F{(top.bits + 1) | 0x80000000u}, later).bits, 0x3F900000u);
        EXPECT_EQ(clutch_slip_factor(from_host(1.0e6f), later).bits, 0x3F900000u);
        // A host float would read this pattern as NaN. Here it has to behave as a very large slip
        // and give the cap.
        EXPECT_EQ(clutch_slip_factor(F{0x7FFFFFFFu}, later).bits, 0x3F900000u);
        const F mid = clutch_slip_factor(torv::ee::add(a, from_host(50.0f)), later);
        // 50 above the start gives about 1 + 50 / 837.76 = 1.06. Positive floats order like their
        // bit patterns, so the bits can be compared directly.
        EXPECT_GT(mid.bits, 0x3F800000u);
        EXPECT_LT(mid.bits, 0x3F900000u);
    }
}

// A layout 5 car in third with the clutch engaged, the rear axle 4 rad/s faster than the front.
Car coupled_car(int variant) {
    // The difference of 4 times awd_k 0.125 gives 0.5 before the lateral factor, the base of the
    // expected gains below. The capacity stays zero unless a test sets it.
    Car car{};
    car.emulation = torv::sim::own_behaviour(Program::ntsc_u);
    car.emulation.overrides[static_cast<int>(Rule::awd_coupling_gain)] = static_cast<std::uint8_t>(variant);
    car.p.d.layout = 5;
    car.p.d.awd_k = from_host(0.125f);
    car.gear = 3;
    car.clutch = 1;
    car.axle_speed = {from_host(40.0f), from_host(44.0f)};
    car.lat_g = from_host(0.5f);
    return car;
}

TEST(Awd5Gain, SentinelByVariant) {
    const Awd3 settings{from_host(0.5f), from_host(0.5f), 0};
    const std::uint32_t expected[8] = {kSentinel.bits, kSentinel.bits, kSentinel.bits, kSentinel.bits,
                                       kSentinel.bits, kSentinel.bits, kSentinelLate.bits, kSentinelLate.bits};
    for (int v = 0; v < 8; ++v) {
        Car car = coupled_car(v);
        car.p.d.awd_capacity = from_host(300.0f);
        // A disengaged clutch on a car with capacity leads to the sentinel, so this setup shows
        // which of the two values a variant uses: the lower one for 6 and 7.
        car.clutch = 0;
        EXPECT_EQ(awd5_gain(car, from_host(100.0f), F{}, F{}, settings).bits, expected[v]) << v;
    }
}

TEST(Awd5Gain, ReverseCutComesBeforeTheCapacityTests) {
    for (int v = 3; v < 8; ++v) {
        for (bool capacity : {false, true}) {
            Car car = coupled_car(v);
            car.p.d.awd_capacity = capacity ? from_host(300.0f) : F{};
            // With capacity 300 and the clutch at 0 the capacity tests would return the positive
            // sentinel. Getting the negated one shows that the cut is decided first.
            car.clutch = 0;
            const Awd3 cut{from_host(0.5f), from_host(0.5f), 1};
            const F s = v > 5 ? kSentinelLate : kSentinel;
            SCOPED_TRACE(v);
            EXPECT_EQ(awd5_gain(car, from_host(-100.0f), F{}, F{}, cut).bits, s.bits | 0x80000000u);
            // In reverse a positive drive is against the gear.
            car.gear = 0;
            EXPECT_EQ(awd5_gain(car, from_host(100.0f), F{}, F{}, cut).bits, s.bits | 0x80000000u);
            // -0 is not negative.
            car.gear = 3;
            EXPECT_NE(awd5_gain(car, F{0x80000000u}, F{}, F{}, cut).bits, s.bits | 0x80000000u);
        }
    }
    // The earlier variant has no cut: 4 x 0.125 x its lateral factor 0.75.
    Car car = coupled_car(2);
    const Awd3 cut{from_host(0.5f), from_host(0.5f), 1};
    EXPECT_EQ(awd5_gain(car, from_host(-100.0f), F{}, F{}, cut).bits, from_host(0.375f).bits);
}

TEST(Awd5Gain, LateralFactorThresholdAndFloor) {
    // Without capacity the gain is 4 x 0.125 x the lateral factor.
    struct Case {
        int variant;
        float lat_g;
        float factor;
    };
    const Case cases[] = {
        {4, 0.5f, 1.0f}, {4, -0.5f, 1.0f}, {4, 1.0f, 0.3f}, {4, -3.0f, 0.3f}, {4, 0.75f, 1.0f - 0.7f * 0.25f / 0.5f},
        {0, 0.25f, 1.0f}, {0, 1.0f, 0.25f}, {0, 0.5f, 0.75f},
    };
    // The first number is the lateral threshold and the second the floor. For variant 4, 0.75 lies
    // halfway from 0.5 to 1 and gives 0.65, a gain of 0.325. The variant 0 rows do not follow
    // these settings: they end at 0.25, not 0.3.
    const Awd3 settings{from_host(0.5f), from_host(0.3f), 0};
    for (const Case& c : cases) {
        Car car = coupled_car(c.variant);
        car.lat_g = from_host(c.lat_g);
        const F factor = plain::awd5_gain(car, F{}, F{}, F{}, settings);
        SCOPED_TRACE(c.lat_g);
        EXPECT_EQ(awd5_gain(car, F{}, F{}, F{}, settings).bits, factor.bits);
        // Equal bits alone would pass if both versions shared a mistake, so the plain result is
        // also held against hand-worked numbers. The tolerance is for factors such as 0.65 that
        // are not exact as floats.
        EXPECT_NEAR(torv::ee::to_host(factor), 0.5f * c.factor, 1e-6f);
    }
}

TEST(Awd5Gain, CapacityTestsAndTheFullGain) {
    const Awd3 settings{from_host(0.5f), from_host(0.3f), 0};
    for (int v : {0, 4}) {
        const F s = kSentinel;
        SCOPED_TRACE(v);
        Car car = coupled_car(v);
        car.lat_g = from_host(0.25f); // a lateral factor of 1.0 in both variants
        car.p.d.awd_capacity = from_host(300.0f);
        EXPECT_EQ(awd5_gain(car, from_host(100.0f), F{}, F{}, settings).bits, s.bits);     // pulling
        EXPECT_EQ(awd5_gain(car, from_host(-100.0f), F{}, F{}, settings).bits, s.bits);    // braking on the engine
        // This call is the reference that gets through the capacity tests with the full 0.5. The
        // calls after it change one condition at a time, clutch, brake or gear, and restore the
        // clutch and brake before the next.
        EXPECT_EQ(awd5_gain(car, from_host(100.0f), F{}, from_host(-150.0f), settings).bits, from_host(0.5f).bits);
        car.clutch = 2;
        EXPECT_EQ(awd5_gain(car, from_host(100.0f), F{}, from_host(-150.0f), settings).bits, s.bits);
        car.clutch = 1;
        car.brake_pedal = from_host(0.76f);
        EXPECT_EQ(awd5_gain(car, from_host(100.0f), F{}, from_host(-150.0f), settings).bits, s.bits);
        car.brake_pedal = from_host(0.75f);
        EXPECT_EQ(awd5_gain(car, from_host(100.0f), F{}, from_host(-150.0f), settings).bits, from_host(0.5f).bits);
        car.gear = 0;
        EXPECT_EQ(awd5_gain(car, from_host(100.0f), F{}, from_host(-150.0f), settings).bits, s.bits);
        // A gain of 1 and more: the sentinel with capacity, 1.0 without.
        car = coupled_car(v);
        car.lat_g = from_host(2.0f);
        // A speed difference of 100 gives 12.5 before the lateral factor, far enough above 1 that
        // the gain still exceeds it after that factor.
        car.axle_speed = {F{}, from_host(100.0f)};
        car.p.d.awd_capacity = from_host(300.0f);
        EXPECT_EQ(awd5_gain(car, F{}, F{}, F{}, settings).bits, s.bits);
        // A denormal capacity counts as none, so the result is the capped 1.0 and not the
        // sentinel.
        car.p.d.awd_capacity = F{0x00000001u};
        EXPECT_EQ(awd5_gain(car, F{}, F{}, F{}, settings).bits, 0x3F800000u);
    }
}

} // namespace
