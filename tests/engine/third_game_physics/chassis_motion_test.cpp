// The forward, lateral and yaw steps, the low-speed hold, the airborne test and the stop hold
// against their plain transcriptions on seeded random cars over the eight releases, and their
// edge cases: a speed that cancels to zero, braking to a standstill from either side, the
// mass of free wheels, the hold's inclusive limits, the yaw rate's limit, airborne cars and
// the cars that are frozen or roll on.

#include "engine/third_game_physics/forward_step.h"
#include "engine/third_game_physics/lateral_yaw.h"
#include "engine/third_game_physics/stop_hold.h"

#include "tests/engine/third_game_physics/chassis_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/chassis_cars.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
namespace ee = torv::ee;
namespace plain = kelv::test::chassis_plain;

constexpr F kOneF = 0x3F800000u;

F next_up(F x) { return F{x.bits + 1}; }

class MotionReleases : public kelv::test::EachRelease {
protected:
    bool late() const { return GetParam() >= 6; }

    // 1200 kg, front wheels 20 kg and rear 25 kg, one step of 1/60 s, nothing pushing.
    Car car() const {
        Car c{};
        c.emulation = torv::sim::own_behaviour(release());
        c.dt = from_host(1.0f / 60.0f);
        c.inv_dt = from_host(60.0f);
        c.p.mass = from_host(1200.0f);
        c.p.inv_mass = ee::div(kOneF, c.p.mass);
        c.p.wheel_mass = {from_host(20.0f), from_host(25.0f)};
        c.p.dist_front = from_host(1.2f);
        c.p.dist_rear = from_host(1.4f);
        c.p.half_track = {from_host(0.75f), from_host(0.74f)};
        c.p.inv_yaw_inertia = from_host(1.0f / 1500.0f);
        for (auto& t : c.p.tire) {
            t.grip = kOneF;
            t.mu.fill(kOneF);
        }
        for (auto& t : c.t) t.steer_cos = kOneF;
        for (auto& w : c.w) w.load = from_host(3000.0f);
        c.fwd = {F{}, kOneF, F{}};
        c.lat = {kOneF, F{}, F{}};
        return c;
    }
};

INSTANTIATE_TEST_SUITE_P(EightReleases, MotionReleases, kelv::test::eight_releases());

TEST_P(MotionReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::ChassisRandom random(41077u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 1250; ++n) {
        const Car base = random.chassis_car(release(), random.wear_params());
        const bool in_air = random.u(4) == 0;
        SCOPED_TRACE(n);
        Car fast = base, slow = base;
        forward_step(fast);
        plain::forward_step(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        ASSERT_EQ(airborne(fast), plain::airborne(slow));
        lateral_yaw(fast, in_air);
        plain::lateral_yaw(slow, in_air);
        ASSERT_EQ(first_difference(fast, slow), "");
        stop_hold(fast, in_air);
        plain::stop_hold(slow, in_air);
        ASSERT_EQ(first_difference(fast, slow), "");
        for (int i = 0; i < 4; ++i)
            for (bool later : {false, true})
                ASSERT_EQ(low_speed_hold(base.w[i], later).bits, plain::low_speed_hold(base.w[i], later).bits) << i;
    }
}

TEST_P(MotionReleases, ForwardStepCases) {
    const F a_before = from_host(0.5f);
    struct Case {
        const char* what;
        F speed, fx_drive, fx_brake;
        std::array<std::uint8_t, 4> flags;
    };
    const Case cases[] = {
        {"rolls on", from_host(10.0f), from_host(600.0f), from_host(-100.0f), {0, 0, 0, 0}},
        {"brakes to a stop", from_host(0.05f), F{}, from_host(-3000.0f), {2, 2, 2, 2}},
        {"reverses braked to a stop", from_host(-0.05f), F{}, from_host(3000.0f), {2, 2, 2, 2}},
        {"reverses and slows", from_host(-10.0f), F{}, from_host(300.0f), {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Car k = car();
        k.speed = c.speed;
        k.a_x = a_before;
        k.drive_sum = from_host(50.0f);
        k.rolling = from_host(-40.0f);
        k.drag = from_host(-10.0f);
        for (int i = 0; i < 4; ++i) {
            k.w[i].fx_drive = c.fx_drive;
            k.w[i].fx_brake = c.fx_brake;
            k.w[i].flags = c.flags[i];
        }
        forward_step(k);
        SCOPED_TRACE(c.what);
        // The free wheels' masses, in wheel order.
        F m{};
        for (int i = 0; i < 4; ++i)
            if (c.flags[i] == 0) m = ee::add(m, k.p.wheel_mass[i / 2]);
        const F inv = plain::positive(m) ? ee::div(kOneF, ee::add(m, k.p.mass)) : k.p.inv_mass;
        EXPECT_EQ(k.inv_mass_eff.bits, inv.bits);
        // Free motion: the drive of four wheels, the old sum, rolling resistance and drag.
        const F d = ee::mul(from_host(4.0f), c.fx_drive);
        const F sum = ee::add(ee::add(d, from_host(50.0f)), from_host(-40.0f));
        const F a = ee::add(a_before, ee::mul(ee::add(ee::add(sum, F{}), from_host(-10.0f)), inv));
        const F v = ee::add(c.speed, ee::mul(a, k.dt));
        const F b = ee::mul(from_host(4.0f), c.fx_brake);
        const F q = ee::mul(b, inv);
        const F braked = ee::add(v, ee::mul(q, k.dt));
        if (plain::positive(ee::mul(v, braked))) {
            EXPECT_EQ(k.speed.bits, braked.bits);
            EXPECT_EQ(k.a_x.bits, ee::add(q, a).bits);
            EXPECT_EQ(k.drive_sum.bits, ee::add(b, sum).bits);
        } else {
            EXPECT_EQ(k.speed.bits, 0u);
            EXPECT_EQ(k.a_x.bits, ee::add(a, ee::mul(k.inv_dt, -v)).bits);
            EXPECT_EQ(k.drive_sum.bits, sum.bits);
        }
        const bool stopped = std::string(c.what).find("stop") != std::string::npos;
        EXPECT_EQ(k.speed.bits == 0, stopped);
    }
}

TEST_P(MotionReleases, ASpeedThatCancelsToZeroSkipsTheBraking) {
    Car k = car();
    k.dt = kOneF;
    k.speed = from_host(2.0f);
    k.a_x = from_host(-2.0f);
    for (auto& w : k.w) {
        w.flags = 2;
        w.fx_brake = from_host(-900.0f);
        w.force_a = from_host(500.0f);
        w.slip_dir = from_host(0.3f);
    }
    forward_step(k);
    EXPECT_EQ(k.speed.bits, 0u);
    EXPECT_EQ(k.a_x.bits, from_host(-2.0f).bits);
    EXPECT_EQ(k.drive_sum.bits, 0u);
    EXPECT_EQ(k.inv_mass_eff.bits, k.p.inv_mass.bits); // four braked wheels: no rotating mass
}

TEST_P(MotionReleases, LowSpeedHoldActsAtItsLimitsInclusive) {
    const F rim = late() ? F{0x3FB1C71Bu} : F{0x3FB1C71Du};
    const F slip = late() ? F{0x3F0E38E3u} : F{0x3F0E38E4u};
    const F side = late() ? F{0x3F8E38E3u} : F{0x3F8E38E4u};
    const F peak = from_host(8000.0f);
    auto hold = [&](F rim_speed, F hub_vx, F hub_vy) {
        Wheel w{};
        w.peak_force = peak;
        w.rim_speed = rim_speed;
        w.hub_vx = hub_vx;
        w.hub_vy = hub_vy;
        return low_speed_hold(w, late());
    };
    auto formula = [&](F rim_speed, F q) {
        return ee::mul(ee::mul(ee::sin(ee::mul(q, F{0x4034F4ABu})), ee::cos(ee::mul(rim_speed, F{0x3F90C3BCu}))), peak);
    };
    // The sideways speed q as the hold forms it for a wheel pointing straight ahead.
    auto q_of = [](F vx, F vy) { return ee::add(ee::mul(ee::cos(F{}), vy), ee::mul(ee::sin(F{}), vx)); };
    const F half = from_host(0.5f);
    // On each limit, the others well inside: the hold's value. At the rim limit the rim's
    // phase is a quarter turn, so that the value is nearly nothing.
    EXPECT_EQ(hold(rim, rim, half).bits, formula(rim, q_of(rim, half)).bits);
    EXPECT_EQ(hold(-rim, -rim, -half).bits, formula(-rim, q_of(-rim, -half)).bits);
    EXPECT_EQ(hold(F{}, slip, half).bits, formula(F{}, q_of(slip, half)).bits);
    EXPECT_NE(hold(F{}, slip, half).bits, 0u);
    // The largest hub speed sideways whose q is still within the limit, and the next.
    F vy = side;
    while (plain::gt(q_of(F{}, vy), side)) vy = F{vy.bits - 1};
    while (plain::le(q_of(F{}, next_up(vy)), side)) vy = next_up(vy);
    EXPECT_EQ(hold(F{}, F{}, vy).bits, formula(F{}, q_of(F{}, vy)).bits);
    EXPECT_NE(hold(F{}, F{}, vy).bits, 0u);
    EXPECT_EQ(hold(F{}, F{}, next_up(vy)).bits, 0u);
    // Just past the other two: nothing.
    EXPECT_EQ(hold(next_up(rim), next_up(rim), half).bits, 0u);
    EXPECT_EQ(hold(F{}, next_up(slip), half).bits, 0u);
    // At speed, or without a peak force, nothing either.
    EXPECT_EQ(hold(from_host(20.0f), from_host(20.0f), half).bits, 0u);
    Wheel w{};
    w.hub_vy = half;
    EXPECT_EQ(low_speed_hold(w, late()).bits, 0u);
}

TEST_P(MotionReleases, YawRateIsHeldAtOneTurnASecondWithItsSign) {
    const F limit = late() ? F{0x40C90FDAu} : F{0x40C90FDBu};
    for (float sign : {1.0f, -1.0f}) {
        Car k = car();
        k.yaw_rate = from_host(6.0f * sign);
        k.speed = from_host(30.0f);
        for (int i = 0; i < 2; ++i) {
            k.w[i].fx_drive = from_host(20000.0f * sign); // the front pushed across by its steer
            k.t[i].steer_sin = kOneF;
            k.t[i].steer_cos = F{};
        }
        lateral_yaw(k, false);
        EXPECT_EQ(k.yaw_rate.bits, sign > 0 ? limit.bits : (-limit).bits);
    }
}

TEST_P(MotionReleases, LateralForceMomentAndLateralG) {
    Car k = car();
    // Side forces (force_a across the direction of travel, slip direction 0): 1000 front,
    // 1500 rear on each wheel, and an extra lateral force of 200.
    for (int i = 0; i < 4; ++i) {
        k.w[i].force_a = from_host(i < 2 ? 1000.0f : 1500.0f);
        k.w[i].surface = static_cast<std::uint8_t>(i == 3 ? 40 : i);
    }
    k.p.tire[0].mu[15] = from_host(0.5f);
    k.x4d4 = from_host(200.0f);
    k.yaw_rate = from_host(0.1f);
    lateral_yaw(k, false);
    // Fy = -force_a per wheel: L = -5000; the moment -x Fy: front +1.2 x 1000 x 2, rear
    // -1.4 x 1500 x 2.
    const F fy_front = from_host(-1000.0f), fy_rear = from_host(-1500.0f);
    F n{};
    const F xs[4] = {k.p.dist_front, k.p.dist_front, -k.p.dist_rear, -k.p.dist_rear};
    for (int i = 0; i < 4; ++i) n = ee::add(n, ee::sub(ee::mul(F{}, F{}), ee::mul(xs[i], i < 2 ? fy_front : fy_rear)));
    EXPECT_EQ(k.yaw_accel.bits, ee::mul(n, k.p.inv_yaw_inertia).bits);
    EXPECT_EQ(k.yaw_rate.bits, ee::add(from_host(0.1f), ee::mul(k.yaw_accel, k.dt)).bits);
    EXPECT_EQ(k.a_y.bits, ee::mul(from_host(-5200.0f), k.p.inv_mass).bits);
    // Grip 1 + 1 + 1 + 0.5 (the last surface's for a surface past the table).
    EXPECT_EQ(k.lat_g.bits, ee::div(ee::mul(k.a_y, from_host(4.0f)), from_host(3.5f)).bits);
}

TEST_P(MotionReleases, AnAirborneCarKeepsItsYawRate) {
    Car k = car();
    for (auto& w : k.w) w.load = F{};
    k.w[0].load = from_host(1000.0f);
    k.w[1].load = from_host(-1000.0f); // loads that cancel exactly
    EXPECT_TRUE(airborne(k));
    k.w[3].load = F{0x80000000u};
    EXPECT_TRUE(airborne(k));
    k.yaw_rate = from_host(1.5f);
    k.yaw_accel = from_host(3.0f);
    k.a_y = from_host(4.0f);
    k.lat_g = from_host(0.4f);
    k.w[0].force_a = from_host(5000.0f);
    lateral_yaw(k, airborne(k));
    EXPECT_EQ(k.yaw_rate.bits, from_host(1.5f).bits);
    EXPECT_EQ(k.yaw_accel.bits, from_host(3.0f).bits);
    EXPECT_EQ(k.a_y.bits, 0u);
    EXPECT_EQ(k.lat_g.bits, 0u);
    k.w[2].load = from_host(1.0f);
    EXPECT_FALSE(airborne(k));
}

TEST_P(MotionReleases, StopHoldFreezesABrakedCarAtWalkingPaceAndLetsOthersRoll) {
    const F kmh = late() ? F{0x3E8E38E3u} : F{0x3E8E38E4u};
    const F slow = ee::mul(kmh, from_host(0.2f)); // 0.2 km/h
    auto moving = [&](F speed) {
        Car k = car();
        k.speed = speed;
        k.lat_speed = from_host(0.01f);
        k.a_x = from_host(-0.5f);
        k.a_y = from_host(0.25f);
        k.vel = {from_host(0.01f), from_host(0.05f), from_host(-0.02f)};
        k.yaw_rate = from_host(0.01f);
        k.drive_sum = from_host(-30.0f);
        k.lat_g = from_host(0.02f);
        return k;
    };
    auto is_frozen = [](const Car& k) {
        for (F v : {k.yaw_rate, k.vel.x, k.vel.y, k.drive_sum, k.a_x, k.a_y, k.lat_g, k.speed, k.lat_speed})
            if (v.bits != 0) return false;
        return true;
    };
    Car k = moving(slow);
    k.w[3].flags = 2;
    stop_hold(k, false);
    EXPECT_TRUE(is_frozen(k));
    EXPECT_EQ(k.vel.z.bits, from_host(-0.02f).bits);

    // Without a brake, or with a fade, or at 1 km/h, it rolls on by its accelerations.
    for (int way = 0; way < 4; ++way) {
        k = moving(way == 2 ? kmh : way == 3 ? -kmh : slow);
        if (way != 0) k.w[3].flags = 3;
        if (way == 1) k.w[1].slip_fade = from_host(0.1f);
        stop_hold(k, false);
        SCOPED_TRACE(way);
        const F h = ee::mul(from_host(-0.5f), k.dt), v = ee::mul(from_host(0.25f), k.dt);
        EXPECT_EQ(k.vel.x.bits, ee::add(from_host(0.01f), ee::add(ee::mul(h, F{}), ee::mul(v, kOneF))).bits);
        EXPECT_EQ(k.vel.y.bits, ee::add(from_host(0.05f), ee::add(ee::mul(h, kOneF), ee::mul(v, F{}))).bits);
        EXPECT_EQ(k.a_x.bits, from_host(-0.5f).bits);
        EXPECT_EQ(k.speed.bits == 0, false);
    }

    // A race hold or the driver kind 8 freezes even at speed.
    for (int way = 0; way < 2; ++way) {
        k = moving(from_host(40.0f));
        if (way == 0) k.race_hold = 1;
        else k.driver_kind = 8;
        stop_hold(k, false);
        EXPECT_TRUE(is_frozen(k)) << way;
    }

    // The spawn hold clears only the drive sum, yaw rate and horizontal velocity.
    k = moving(from_host(40.0f));
    k.hold = 3;
    stop_hold(k, true);
    EXPECT_EQ(k.drive_sum.bits, 0u);
    EXPECT_EQ(k.yaw_rate.bits, 0u);
    EXPECT_EQ(k.vel.x.bits, 0u);
    EXPECT_EQ(k.vel.y.bits, 0u);
    EXPECT_EQ(k.speed.bits, from_host(40.0f).bits);
    EXPECT_EQ(k.a_x.bits, from_host(-0.5f).bits);

    // In the air nothing changes.
    k = moving(slow);
    k.w[0].flags = 2;
    const Car before = k;
    stop_hold(k, true);
    EXPECT_EQ(first_difference(k, before), "");
}

} // namespace
