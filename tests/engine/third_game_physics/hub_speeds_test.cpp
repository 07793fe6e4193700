// Hub velocities, speed ramps, the odometer and the speed bookkeeping against their plain
// transcription on seeded random cars over the eight releases, and their edge cases: carries,
// the odometer's stop, the distance wrap, rolling backwards, the engine condition rule, the
// oil jump, the frozen top speed and wheels that keep their rim speed.

#include "engine/third_game_physics/hub_speeds.h"

#include "tests/engine/third_game_physics/releases.h"
#include "tests/engine/third_game_physics/step_plain.h"
#include "tests/support/step_cars.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
using torv::sim::Rule;
namespace plain = kelv::test::step_plain;

class HubReleases : public kelv::test::EachRelease {
protected:
    // A car rolling straight ahead at 20 m/s on flat ground, one step of 1/50 s.
    Car rolling() const {
        Car car{};
        car.emulation = torv::sim::own_behaviour(release());
        car.dt = from_host(0.02f);
        car.vel = {from_host(20.0f), F{}, F{}};
        car.ground_fwd = {from_host(1.0f), F{}, F{}};
        car.ground_lat = {F{}, from_host(1.0f), F{}};
        car.p.half_track = {from_host(0.75f), from_host(0.75f)};
        car.p.dist_front = from_host(1.25f);
        car.p.dist_rear = from_host(1.5f);
        car.p.inv_tire_radius = {from_host(3.0f), from_host(3.0f)};
        car.p.d.diff_type = {1, 1};
        return car;
    }
    Condition caps() const {
        Condition c;
        c.values[3] = from_host(1.0e6f);
        c.values[7] = from_host(2.0e6f);
        return c;
    }
};

INSTANTIATE_TEST_SUITE_P(EightReleases, HubReleases, kelv::test::eight_releases());

TEST_P(HubReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::StepRandom random(28703u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 1250; ++n) {
        const Car base = random.step_car(release());
        const Condition condition = random.condition();
        SCOPED_TRACE(n);
        Car fast = base, slow = base;
        hub_velocities(fast);
        plain::hub_velocities(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        fast = base, slow = base;
        speed_ramp(fast);
        plain::speed_ramp(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        fast = base, slow = base;
        speed_bookkeeping(fast, condition);
        plain::speed_bookkeeping(slow, condition);
        ASSERT_EQ(first_difference(fast, slow), "");
        unsigned a = base.odometer.bits, b = base.odometer.bits;
        const F carry = random.f(-5, 50);
        ASSERT_EQ(odometer_add(a, carry).bits, plain::odometer_add(b, carry).bits);
        ASSERT_EQ(a, b);
    }
}

TEST(Odometer, CountsPairsOfWholeUnitsAndCarriesTheRest) {
    unsigned odo = 100;
    EXPECT_EQ(odometer_add(odo, from_host(5.5f)).bits, from_host(1.5f).bits);
    EXPECT_EQ(odo, 102u);
    for (F small : {from_host(0.999f), from_host(1.5f), F{0x00000001u}}) {
        odo = 100;
        const F rest = odometer_add(odo, small);
        EXPECT_EQ(odo, 100u);
        // Below 1.0 the carry comes back whole; from 1.0 to 2.0, a + -0.0 is a too.
        EXPECT_EQ(rest.bits, torv::ee::is_zero(small) ? 0u : small.bits);
    }
    for (F none : {F{}, F{0x80000000u}, from_host(-3.0f)}) {
        odo = 100;
        EXPECT_EQ(odometer_add(odo, none).bits, 0u);
        EXPECT_EQ(odo, 100u);
    }
}

TEST(Odometer, StopsAtItsLimitAndDropsTheCarry) {
    unsigned odo = kOdometerLimit - 2; // 3,999,999,908 + 1 is still below the limit
    EXPECT_EQ(odometer_add(odo, from_host(2.5f)).bits, from_host(0.5f).bits);
    EXPECT_EQ(odo, kOdometerLimit - 1);
    EXPECT_EQ(odometer_add(odo, from_host(2.5f)).bits, 0u);
    EXPECT_EQ(odo, kOdometerLimit);
    EXPECT_EQ(odometer_add(odo, from_host(7.0f)).bits, 0u);
    EXPECT_EQ(odo, kOdometerLimit);
    EXPECT_EQ(odometer_add(odo, from_host(0.5f)).bits, 0u); // adds nothing, still at the limit
}

TEST_P(HubReleases, DistanceWrapsOncePerStepAndRollingBackAddsNothing) {
    Car car = rolling();
    car.vel.x = from_host(50.0f);     // about 1.0 a step
    car.dist_total = F{0x4AF423FFu}; // 7,999,999.5: this step crosses 8,000,000
    speed_bookkeeping(car, caps());
    EXPECT_TRUE(torv::ee::compare(car.dist_total, from_host(1.0f)) < 0) << car.dist_total.bits;
    car.dist_total = from_host(1.6e7f); // far past: one subtraction only
    speed_bookkeeping(car, caps());
    EXPECT_TRUE(torv::ee::compare(car.dist_total, from_host(8.0e6f)) >= 0);

    car = rolling();
    car.vel.x = from_host(-20.0f);
    car.odometer.bits = 50;
    car.odo_carry = from_host(1.25f);
    car.dist_total = from_host(300.0f);
    speed_bookkeeping(car, caps());
    EXPECT_EQ(car.odometer.bits, 50u);
    EXPECT_EQ(car.odo_carry.bits, from_host(1.25f).bits);
    EXPECT_EQ(car.dist_total.bits, from_host(300.0f).bits);
    EXPECT_EQ(car.speed_abs.bits, from_host(20.0f).bits);
}

TEST_P(HubReleases, WearAndOilFollowTheConditionRule) {
    Car car = rolling();
    const bool wears = static_cast<int>(car.emulation.follows(Rule::engine_condition)) <= 2;
    car.engine_wear = from_host(10.0f);
    car.oil = from_host(-0.1f); // a negative oil jumps to its cap once the sum is not negative
    speed_bookkeeping(car, caps());
    EXPECT_EQ(car.engine_wear.bits, from_host(wears ? 10.4f : 10.0f).bits);
    EXPECT_EQ(car.oil.bits, wears ? caps().values[7].bits : from_host(-0.1f).bits);

    // With the rule at 3 or later nothing grows, but the caps and the jump hold.
    car = rolling();
    car.emulation.overrides[static_cast<int>(Rule::engine_condition)] = 3;
    car.engine_wear = from_host(3.0e6f);
    car.oil = F{0x80000001u}; // a negative denormal is not negative: no jump, only the cap
    speed_bookkeeping(car, caps());
    EXPECT_EQ(car.engine_wear.bits, caps().values[3].bits);
    EXPECT_EQ(car.oil.bits, 0u); // -denormal + +0 is +0
    car.oil = from_host(-5.0f);
    speed_bookkeeping(car, caps());
    EXPECT_EQ(car.oil.bits, from_host(-5.0f).bits);
    Condition low = caps();
    low.values[7] = from_host(-10.0f);
    speed_bookkeeping(car, low);
    EXPECT_EQ(car.oil.bits, low.values[7].bits);
}

TEST_P(HubReleases, TopSpeedFreezesAtTheFinishAndTheSpeedoFollowsAtItsRate) {
    Car car = rolling();
    car.max_speed = from_host(10.0f);
    speed_bookkeeping(car, caps());
    EXPECT_EQ(car.max_speed.bits, from_host(20.0f).bits);
    car.max_speed = from_host(10.0f);
    car.finished = 1;
    speed_bookkeeping(car, caps());
    EXPECT_EQ(car.max_speed.bits, from_host(10.0f).bits);

    car = rolling();
    car.speedo = from_host(5.0f);
    speed_bookkeeping(car, caps());
    const F k = late_constants(car.emulation) ? F{0x42DE38E2u} : F{0x42DE38E4u};
    EXPECT_EQ(car.speedo.bits, torv::ee::add(from_host(5.0f), torv::ee::mul(car.dt, k)).bits);
    car.speedo = from_host(19.5f); // passes 20: held at it
    speed_bookkeeping(car, caps());
    EXPECT_EQ(car.speedo.bits, from_host(20.0f).bits);
    car.speedo = from_host(21.0f); // falls below 20: held at it
    speed_bookkeeping(car, caps());
    EXPECT_EQ(car.speedo.bits, from_host(20.0f).bits);
}

TEST_P(HubReleases, FlaggedWheelsKeepTheirRimSpeedAndAxles) {
    Car car = rolling();
    for (auto& w : car.w) w.rim_speed = from_host(7.0f);
    car.axle_speed = {from_host(1.0f), from_host(2.0f)};
    car.w[0].flags = 2;
    car.w[1].flags = 1;
    car.w[2].flags = 3;
    speed_bookkeeping(car, caps());
    EXPECT_EQ(car.w[0].rim_speed.bits, from_host(7.0f).bits);
    EXPECT_EQ(car.w[1].rim_speed.bits, from_host(7.0f).bits);
    EXPECT_EQ(car.w[2].rim_speed.bits, from_host(7.0f).bits);
    EXPECT_EQ(car.w[3].rim_speed.bits, from_host(20.0f).bits); // unsteered, no yaw
    EXPECT_EQ(car.axle_speed[0].bits, from_host(1.0f).bits);   // no free wheel, diff type 1
    EXPECT_EQ(car.axle_speed[1].bits, torv::ee::mul(from_host(13.5f), from_host(3.0f)).bits);
    car.p.d.diff_type[0] = 0; // an open axle is always refreshed
    speed_bookkeeping(car, caps());
    EXPECT_EQ(car.axle_speed[0].bits, from_host(21.0f).bits);
}

TEST_P(HubReleases, TheRampReachesOneAtFiftyAndYawSplitsTheHubs) {
    Car car = rolling();
    car.yaw_rate = from_host(2.0f);
    hub_velocities(car);
    EXPECT_EQ(car.speed.bits, from_host(20.0f).bits);
    EXPECT_EQ(car.w[0].hub_vx.bits, from_host(18.5f).bits);
    EXPECT_EQ(car.w[1].hub_vx.bits, from_host(21.5f).bits);
    EXPECT_EQ(car.w[0].hub_vy.bits, from_host(-2.5f).bits);
    EXPECT_EQ(car.w[3].hub_vy.bits, from_host(3.0f).bits);
    car.w[0].hub_vx = from_host(60.0f);
    car.w[0].hub_vy = F{};
    car.w[1].hub_vx = from_host(25.0f);
    car.w[1].hub_vy = F{};
    speed_ramp(car);
    EXPECT_EQ(car.w[0].speed_ramp.bits, 0x3F800000u);
    const F k = late_constants(car.emulation) ? F{0x3CA3D70Bu} : F{0x3CA3D709u};
    EXPECT_EQ(car.w[1].speed_ramp.bits, torv::ee::mul(from_host(25.0f), k).bits);
}

} // namespace
