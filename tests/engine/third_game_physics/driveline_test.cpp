// The driven-axle speed, wheel-side speed, engine speed, clutch state machine and brake torques
// against their plain transcription on seeded random cars over the eight releases, and their
// edge cases: electric cars, launches below the launch speed, reverse, layouts that drive
// nothing, the idle floor, the handbrake and creep torques and the wheel flags.

#include "engine/third_game_physics/driveline.h"

#include "tests/engine/third_game_physics/releases.h"
#include "tests/engine/third_game_physics/step_plain.h"
#include "tests/support/step_cars.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
namespace plain = kelv::test::step_plain;

class DrivelineReleases : public kelv::test::EachRelease {
protected:
    // A rear-driven car standing in first gear with its clutch open, the engine at 3000 rpm.
    Car standing() const {
        Car car{};
        car.emulation = torv::sim::own_behaviour(release());
        car.p.d.layout = 0;
        car.p.d.kind = 0;
        car.p.d.ratio = {from_host(-3.5f), from_host(3.6f), from_host(2.1f), from_host(1.4f),
                         from_host(1.0f),  from_host(0.8f), F{},            F{}};
        car.p.d.launch_rpm = 2500;
        car.p.e.idle = 800;
        car.gear = 1;
        car.rpm = 3000;
        car.omega = from_host(314.0f);
        car.clutch_req = from_host(1.0f);
        car.p.brake_torque = {from_host(2000.0f), from_host(1200.0f)};
        car.p.handbrake_torque = from_host(900.0f);
        for (auto& w : car.w) w.load = from_host(3000.0f);
        return car;
    }
};

INSTANTIATE_TEST_SUITE_P(EightReleases, DrivelineReleases, kelv::test::eight_releases());

TEST_P(DrivelineReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::StepRandom random(28701u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 1250; ++n) {
        const Car base = random.step_car(release());
        SCOPED_TRACE(n);
        ASSERT_EQ(driven_axle_speed(base).bits, plain::driven_axle_speed(base).bits);
        ASSERT_EQ(wheel_side_speed(base).bits, plain::wheel_side_speed(base).bits);
        Car fast = base, slow = base;
        engine_rpm(fast);
        plain::engine_rpm(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        fast = base, slow = base;
        brakes_and_clutch(fast);
        plain::brakes_and_clutch(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
    }
}

TEST_P(DrivelineReleases, AnElectricCarAlwaysHasItsClutchEngaged) {
    for (int state = 0; state < 5; ++state)
        for (F request : {F{}, from_host(1.0f)}) {
            Car car = standing();
            car.electric.on = 1;
            car.clutch = static_cast<std::uint8_t>(state);
            car.clutch_req = request;
            brakes_and_clutch(car);
            EXPECT_EQ(car.clutch, 1);
            EXPECT_EQ(car.clutch_wheel.bits, 0u);
        }
}

TEST_P(DrivelineReleases, AStandingCarBelowTheLaunchSpeedLosesItsRequest) {
    Car car = standing();
    car.rpm = 2500; // at, not above, the launch speed
    brakes_and_clutch(car);
    EXPECT_EQ(car.clutch, 0);
    EXPECT_EQ(car.clutch_req.bits, 0u);
    car = standing();
    brakes_and_clutch(car);
    EXPECT_EQ(car.clutch, 2);
    EXPECT_EQ(car.clutch_engine.bits, car.omega.bits);
}

TEST_P(DrivelineReleases, InReverseBelowMinusTenKmhOnlyThrottleEngages) {
    const F kmh10 = torv::sim::exact::late_constants(standing().emulation) ? F{0x4031C71Bu} : F{0x4031C71Du};
    for (F throttle : {F{0x3E800000u}, F{0x3E800001u}}) {
        Car car = standing();
        car.gear = 0;
        car.rpm = 0; // below the launch speed: only the throttle can engage
        car.speed = F{(kmh10.bits + 1u) | 0x80000000u};
        car.throttle = throttle;
        brakes_and_clutch(car);
        EXPECT_EQ(car.clutch, throttle.bits == 0x3E800000u ? 0 : 2);
        EXPECT_EQ(car.clutch_req.bits, 0x3F800000u); // moving: the request stays
    }
    // Exactly -10 km/h does not count as moving.
    Car car = standing();
    car.gear = 0;
    car.rpm = 0;
    car.speed = -kmh10;
    car.throttle = from_host(1.0f);
    brakes_and_clutch(car);
    EXPECT_EQ(car.clutch, 0);
    EXPECT_EQ(car.clutch_req.bits, 0u);
}

TEST_P(DrivelineReleases, WheelSideSpeedIsPlusZeroRollingBackwardInAForwardGear) {
    Car car = standing();
    car.axle_speed = {from_host(-20.0f), from_host(-20.0f)};
    EXPECT_EQ(wheel_side_speed(car).bits, 0u);
    car.gear = 0; // reverse: negative ratio, positive speed
    EXPECT_EQ(wheel_side_speed(car).bits, from_host(70.0f).bits);
    car.gear = 9; // past the ratios: +0
    EXPECT_EQ(wheel_side_speed(car).bits, 0u);
}

TEST_P(DrivelineReleases, RpmNeverDropsBelowIdleLessOne) {
    for (F omega : {F{}, F{0x80000000u}, from_host(-500.0f), F{0xFF7FFFFFu}, F{0x00000005u}}) {
        Car car = standing();
        car.omega = omega;
        engine_rpm(car);
        EXPECT_EQ(car.rpm, 799);
    }
    Car car = standing();
    car.omega = from_host(314.15927f); // 3000 rpm
    engine_rpm(car);
    EXPECT_TRUE(car.rpm == 2999 || car.rpm == 3000) << car.rpm;
    car.omega = F{0x7F7FFFFFu}; // saturates to the largest integer, stored as 16 bits
    engine_rpm(car);
    EXPECT_EQ(car.rpm, -1);
}

TEST_P(DrivelineReleases, UndrivenLayoutsGiveZeroAxleSpeed) {
    Car car = standing();
    car.axle_speed = {from_host(10.0f), from_host(30.0f)};
    car.p.d.awd_k = from_host(0.25f);
    const int rule = static_cast<int>(car.emulation.follows(torv::sim::Rule::drive_layout));
    struct Case {
        std::uint8_t layout;
        float expected;
    };
    for (const Case c : {Case{1, 10}, Case{2, 10}, Case{0, 30}, Case{4, 30}, Case{5, 30}, Case{6, 30}, Case{3, 20},
                         Case{7, rule <= 2 ? 25.0f : 30.0f}, Case{8, rule >= 3 ? 25.0f : 0.0f}, Case{9, 0},
                         Case{200, 0}}) {
        car.p.d.layout = c.layout;
        EXPECT_EQ(driven_axle_speed(car).bits, from_host(c.expected).bits) << int{c.layout};
    }
}

TEST_P(DrivelineReleases, HandbrakeOnTheRearCreepOnAllFourFlagsPerWheel) {
    Car car = standing();
    car.clutch_req = F{};
    car.w[0].brake = from_host(0.5f);
    car.w[1].brake = F{};
    car.w[2].brake = F{};
    car.w[3].brake = F{};
    car.w[0].load = F{}; // braking and off the ground
    car.w[1].load = F{}; // off the ground only
    car.handbrake = from_host(1.0f);
    brakes_and_clutch(car);
    EXPECT_EQ(car.t[0].brake_torque.bits, from_host(1000.0f).bits);
    EXPECT_EQ(car.t[1].brake_torque.bits, 0u);
    EXPECT_EQ(car.t[2].brake_torque.bits, from_host(900.0f).bits);
    EXPECT_EQ(car.t[3].brake_torque.bits, from_host(900.0f).bits);
    EXPECT_EQ(car.w[0].flags, 3);
    EXPECT_EQ(car.w[1].flags, 1);
    EXPECT_EQ(car.w[2].flags, 2);

    // Standing electric car off the pedal: the creep torque r x f on all four wheels.
    car = standing();
    car.electric.on = 1;
    car.electric.max_torque = from_host(100.0f);
    car.handbrake = F{};
    for (auto& w : car.w) w.brake = F{};
    car.speed = F{0x80000000u};
    car.gear = 4;
    brakes_and_clutch(car);
    const F creep = from_host(25.0f); // 100 x |1.0| x 0.25 x (1 - 0)
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(car.t[i].brake_torque.bits, creep.bits) << i;
        EXPECT_EQ(car.w[i].flags, 2) << i;
    }
    // At 5 km/h or with the pedal pressed there is none.
    car.speed = F{0x3FB1C71Du};
    brakes_and_clutch(car);
    EXPECT_EQ(car.t[0].brake_torque.bits, 0u);
    car.speed = F{};
    car.throttle_pedal = F{0x00000001u}; // a denormal counts as zero: creep
    brakes_and_clutch(car);
    EXPECT_EQ(car.t[0].brake_torque.bits, creep.bits);
    car.throttle_pedal = from_host(0.1f);
    brakes_and_clutch(car);
    EXPECT_EQ(car.t[0].brake_torque.bits, 0u);
}

TEST_P(DrivelineReleases, ADownshiftBlipsTheEngineUpToTheWheels) {
    Car car = standing();
    car.clutch = 3;
    car.gear = 2;
    car.axle_speed[1] = from_host(200.0f); // wheel side 420 above the engine's 314
    car.throttle = from_host(0.3f);
    brakes_and_clutch(car);
    EXPECT_EQ(car.throttle.bits, 0x3F800000u);
    car.axle_speed[1] = from_host(100.0f); // 210, below the engine
    brakes_and_clutch(car);
    EXPECT_EQ(car.throttle.bits, 0u);
    // A pedal clutch under the player's foot is left alone.
    car.pedal_style = 3;
    car.throttle = from_host(0.3f);
    car.axle_speed[1] = from_host(200.0f);
    brakes_and_clutch(car);
    EXPECT_EQ(car.throttle.bits, from_host(0.3f).bits);
    car.driver_kind = 1; // a computer driver blips anyway
    brakes_and_clutch(car);
    EXPECT_EQ(car.throttle.bits, 0x3F800000u);
}

} // namespace
