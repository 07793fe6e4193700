// The bump nudge, the bump mask and the ground frame against their plain transcription on
// seeded random cars over the eight releases at both step rates, and their edge cases: no
// mask, no wheel past its limit, one side deeper, the ground plane's speed limit and flat
// ground.

#include "engine/third_game_physics/bump_nudge.h"
#include "engine/third_game_physics/body_axes.h"
#include "engine/third_game_physics/suspension_coords.h"

#include "engine/sim/exact/float_rules.h"
#include "tests/engine/third_game_physics/body_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/body_cars.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
namespace plain = kelv::test::body_plain;

class BumpReleases : public kelv::test::EachReleaseAndRate {
protected:
    // The sloped car with its axes and ground frame built.
    Car sloped() {
        Car car = kelv::test::body_car_on_slope(release(), rate());
        body_axes(car);
        ground_frame(car);
        return car;
    }
};

INSTANTIATE_TEST_SUITE_P(EightReleasesTwoRates, BumpReleases, kelv::test::eight_releases_two_rates());

TEST_P(BumpReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::BodyRandom random(4623u + static_cast<unsigned>(std::get<0>(GetParam()) * 100 + rate()));
    for (int n = 0; n < 800; ++n) {
        const Car base = random.car(release(), rate());
        SCOPED_TRACE(n);
        const unsigned high = random.u(3) == 0 ? random.u(0x10000u) : base.bump_mask * 16u;
        ASSERT_EQ(bump_mask(base, high), plain::bump_mask(base, high));

        Car fast = base, slow = base;
        bump_nudge(fast);
        plain::bump_nudge(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        // The hubs' heights are those of the axes before the nudge rebuilt them, and the
        // coordinates are recomputed over them with the car's terrain factor, only with a mask.
        Car hubs = base;
        hub_offsets_z(hubs);
        suspension_coords(hubs, base.terrain);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(fast.w[i].hub.z.bits, (base.bump_mask == 0 ? base : hubs).w[i].hub.z.bits) << i;
            ASSERT_EQ(fast.susp_x[i].bits, (base.bump_mask == 0 ? base : hubs).susp_x[i].bits) << i;
        }

        fast = base, slow = base;
        ground_frame(fast);
        plain::ground_frame(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
    }
}

TEST_P(BumpReleases, NoMaskChangesNothingAtAll) {
    kelv::test::BodyRandom random(4624u);
    for (int n = 0; n < 50; ++n) {
        Car base = random.car(release(), rate());
        base.bump_mask = 0;
        Car car = base;
        bump_nudge(car);
        ASSERT_EQ(first_difference(car, base), "") << n;
    }
}

TEST_P(BumpReleases, NoWheelBelowItsLimitShiftsTheMaskAndStillLimitsTheSpeed) {
    Car car = sloped();
    // Wheel 1 exactly at its limit, the others above.
    car.bump_mask = 0x35;
    car.vel.z = from_host(-50.0f);
    // Scrambled axes: the step rebuilds them.
    car.fwd = car.lat = car.up = Vec3{from_host(7.0f), from_host(7.0f), from_host(7.0f)};
    const std::array<F, 4> pressed{from_host(0.06f), car.p.susp[0].bump_limit, from_host(0.051f), from_host(0.2f)};
    kelv::test::press_wheels(car, pressed);
    const Car before = car;
    Car hubs = before;
    hub_offsets_z(hubs);
    bump_nudge(car);
    EXPECT_EQ(car.bump_mask, 0x50);
    EXPECT_EQ(car.pitch.bits, before.pitch.bits);
    EXPECT_EQ(car.roll.bits, before.roll.bits);
    EXPECT_EQ(car.pos.z.bits, before.pos.z.bits);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(car.w[i].hub.z.bits, hubs.w[i].hub.z.bits) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(car.susp_x[i].bits, pressed[i].bits) << i;
    // Another terrain factor gives other coordinates: the car's own is the one used.
    Car steeper = before;
    steeper.terrain = from_host(2.0f);
    bump_nudge(steeper);
    EXPECT_EQ(steeper.susp_x[3].bits, torv::ee::mul(pressed[3], from_host(2.0f)).bits);
    Car rebuilt = car;
    body_axes(rebuilt);
    EXPECT_EQ(first_difference(car, rebuilt), "");
    EXPECT_TRUE(car.vel.z > before.vel.z);
}

TEST_P(BumpReleases, TheDeeperSideRollsAndTheShallowerDepthsLift) {
    using torv::ee::add;
    // Exact depths: limits 1/16; front left 1/32 deep, rear left 1/64, the right side at its
    // limit (+0 deep); the weight half on the rear.
    Car car = sloped();
    car.p.susp[0].bump_limit = car.p.susp[1].bump_limit = F{0x3D800000u};
    car.p.rear_weight = F{0x3F000000u};
    kelv::test::press_wheels(car, {F{0x3D000000u}, F{0x3D800000u}, F{0x3D400000u}, F{0x3D800000u}});
    car.bump_mask = 0x01;
    const Car before = car;
    bump_nudge(car);
    EXPECT_EQ(car.bump_mask, 0x15);
    // left = 1/32 + (1/64 - 1/32) x 1/2 = 3/128, right = +0: roll by atan2(3/128, track), lift 0.
    EXPECT_EQ(car.roll.bits, add(before.roll, atan2(car.emulation, from_host(3.0f / 128), car.p.track)).bits);
    // front = 1/64, rear = 1/128: pitch by atan2(1/128, wheelbase), lift by half the rear.
    EXPECT_EQ(car.pitch.bits, add(before.pitch, atan2(car.emulation, from_host(1.0f / 128), car.p.wheelbase)).bits);
    EXPECT_EQ(car.pos.z.bits, add(before.pos.z, from_host(1.0f / 256)).bits);

    // The right side 1/128 deep on both wheels: it is the shallower side and lifts by half of it.
    Car both = sloped();
    both.p.susp[0].bump_limit = both.p.susp[1].bump_limit = F{0x3D800000u};
    both.p.rear_weight = F{0x3F000000u};
    kelv::test::press_wheels(both, {F{0x3D000000u}, F{0x3D600000u}, F{0x3D400000u}, F{0x3D600000u}});
    both.bump_mask = 0x01;
    const Car start = both;
    bump_nudge(both);
    // left 3/128, right 1/128; front (1/32 + 1/128)/2 = 5/256, rear (1/64 + 1/128)/2 = 3/256.
    EXPECT_EQ(both.roll.bits, add(start.roll, atan2(both.emulation, from_host(2.0f / 128), both.p.track)).bits);
    EXPECT_EQ(both.pitch.bits, add(start.pitch, atan2(both.emulation, from_host(2.0f / 256), both.p.wheelbase)).bits);
    EXPECT_EQ(both.pos.z.bits, add(start.pos.z, from_host(1.0f / 256 + 3.0f / 512)).bits);

    // Mirrored: the right side deeper rolls the other way by the same angle's negative.
    Car mirrored = sloped();
    mirrored.p.susp[0].bump_limit = mirrored.p.susp[1].bump_limit = F{0x3D800000u};
    mirrored.p.rear_weight = F{0x3F000000u};
    kelv::test::press_wheels(mirrored, {F{0x3D800000u}, F{0x3D000000u}, F{0x3D800000u}, F{0x3D400000u}});
    mirrored.bump_mask = 0x01;
    const Car m0 = mirrored;
    bump_nudge(mirrored);
    EXPECT_EQ(mirrored.roll.bits, add(m0.roll, atan2(mirrored.emulation, from_host(-3.0f / 128), mirrored.p.track)).bits);
    EXPECT_EQ(mirrored.pos.z.bits, add(m0.pos.z, from_host(1.0f / 256)).bits);
}

TEST_P(BumpReleases, EqualDepthsLiftByHalfWithoutTilt) {
    using torv::ee::add;
    Car car = sloped();
    car.p.susp[0].bump_limit = car.p.susp[1].bump_limit = F{0x3D800000u};
    kelv::test::press_wheels(car, {F{0x3D000000u}, F{0x3D000000u}, F{0x3D000000u}, F{0x3D000000u}});
    car.bump_mask = 0x0F;
    const Car before = car;
    bump_nudge(car);
    EXPECT_EQ(car.bump_mask, 0xFF);
    EXPECT_EQ(car.roll.bits, before.roll.bits);
    EXPECT_EQ(car.pitch.bits, before.pitch.bits);
    // Every depth 1/32: half of each side (1/64) plus half of the front (1/64).
    EXPECT_EQ(car.pos.z.bits, add(before.pos.z, from_host(1.0f / 32)).bits);
}

TEST_P(BumpReleases, ANegativeZeroDepthStaysNegativeZero) {
    // Limits of -0 over coordinates of +0: depths of -0 on wheels 0, 2 and 3, wheel 1 pressed
    // 0.02 past; with a rear weight of -0 the left side and the rear are -0, so the lift is
    // -0 + -0 and a body at -0 stays there (depths made +0 would lift it to +0).
    Car car = sloped();
    car.p.susp[0].bump_limit = car.p.susp[1].bump_limit = F{0x80000000u};
    car.p.rear_weight = F{0x80000000u};
    car.pos.z = F{0x80000000u};
    kelv::test::press_wheels(car, {F{}, from_host(-0.02f), F{}, F{}});
    car.bump_mask = 0x02;
    const Car before = car;
    bump_nudge(car);
    EXPECT_EQ(car.bump_mask, 0x22);
    EXPECT_EQ(car.pos.z.bits, 0x80000000u);
    EXPECT_EQ(car.roll.bits, torv::ee::add(before.roll, atan2(car.emulation, from_host(-0.02f), car.p.track)).bits);
}

TEST_P(BumpReleases, NegativeZeroDepthsMatchThePlainRules) {
    // Limits of -0 against coordinates of +0 give -0 depths; the wheels pressed past give
    // positive ones.
    kelv::test::BodyRandom random(4625u);
    for (int n = 0; n < 200; ++n) {
        Car car = random.car(release(), rate());
        car.p.susp[0].bump_limit = F{0x80000000u};
        car.p.susp[1].bump_limit = F{0x80000000u};
        std::array<F, 4> x;
        for (F& v : x) v = random.u(2) ? F{} : from_host(-0.02f);
        kelv::test::press_wheels(car, x);
        car.bump_mask = 0x0F;
        Car slow = car;
        bump_nudge(car);
        plain::bump_nudge(slow);
        ASSERT_EQ(first_difference(car, slow), "") << n;
    }
}

TEST_P(BumpReleases, TheGroundPlaneLimitsOnlyASinkingBody) {
    Car car = sloped();
    kelv::test::press_wheels(car, {from_host(0.2f), from_host(0.2f), from_host(0.2f), from_host(0.2f)});
    // A plane descending ahead: forward (0, 0.75, -0.5), lateral (1, 0, 0).
    car.ground_fwd = {F{}, from_host(0.75f), from_host(-0.5f)};
    car.ground_lat = {from_host(1.0f), F{}, F{}};
    car.vel = {F{}, from_host(8.0f), from_host(-20.0f)};
    car.bump_mask = 0x01;
    bump_nudge(car);
    // a = 0.75 x 8 + -0.5 x -20 = 16, limit = 16 x -0.5 = -8.
    EXPECT_EQ(car.vel.z.bits, from_host(-8.0f).bits);

    // Moving up: never slowed.
    car.vel = {F{}, from_host(8.0f), from_host(3.0f)};
    car.bump_mask = 0x01;
    bump_nudge(car);
    EXPECT_EQ(car.vel.z.bits, from_host(3.0f).bits);

    // A rising plane gives a positive limit, held at +0: a body sinking slowly is stopped at 0,
    // one rising slower than the plane is left alone.
    car.ground_fwd = {F{}, from_host(0.75f), from_host(0.5f)};
    car.vel = {F{}, from_host(8.0f), from_host(-1.0f)};
    car.bump_mask = 0x01;
    bump_nudge(car);
    EXPECT_EQ(car.vel.z.bits, 0u);
    car.vel = {F{}, from_host(8.0f), from_host(0.5f)};
    car.bump_mask = 0x01;
    bump_nudge(car);
    EXPECT_EQ(car.vel.z.bits, from_host(0.5f).bits);

    // The leading +0: a -0 first product does not leave a -0 limit.
    car.ground_fwd = {F{0x80000000u}, F{}, F{}};
    car.ground_lat = {F{}, F{}, F{}};
    car.vel = {from_host(1.0f), F{}, F{0x80000000u}};
    car.bump_mask = 0x01;
    bump_nudge(car);
    EXPECT_EQ(car.vel.z.bits, 0x80000000u); // -0 is not below +0
}

TEST_P(BumpReleases, HighMaskBitsShiftOutOfTheByte) {
    Car car = sloped();
    kelv::test::press_wheels(car, {from_host(0.2f), from_host(0.0f), from_host(0.2f), from_host(0.2f)});
    car.bump_mask = 0xF3;
    bump_nudge(car);
    EXPECT_EQ(car.bump_mask, 0x32);
    EXPECT_EQ(bump_mask(car, 0xFFFFFFF0u), 0xFFFFFFF2u);
}

TEST_P(BumpReleases, FlatLevelGroundIsTheWheelsHeight) {
    kelv::test::BodyRandom random(4626u);
    for (int n = 0; n < 200; ++n) {
        Car car = random.car(release(), rate());
        const F h = n == 0 ? F{} : random.f(-300, 300);
        for (auto& w : car.w) w.ground = h;
        if (torv::ee::exponent_field(h) == 255 || torv::ee::exponent_field(car.p.rear_weight) == 255) continue;
        ground_frame(car);
        SCOPED_TRACE(n);
        if (!torv::ee::is_zero(h)) EXPECT_EQ(car.ground_pos.z.bits, h.bits);
        else EXPECT_TRUE(torv::ee::is_zero(car.ground_pos.z));
        EXPECT_EQ(car.ground_pos.x.bits, car.pos.x.bits);
        EXPECT_EQ(car.ground_pos.y.bits, car.pos.y.bits);
        EXPECT_EQ(car.ground_pitch.bits, atan2(car.emulation, F{}, car.p.wheelbase).bits);
        EXPECT_EQ(car.ground_roll.bits, atan2(car.emulation, F{}, car.p.track).bits);
        Vec3 f, l, u;
        euler_axes(car.ground_pitch, car.ground_roll, car.heading, f, l, u);
        EXPECT_EQ(car.ground_up.z.bits, u.z.bits);
        EXPECT_EQ(car.ground_fwd.x.bits, f.x.bits);
    }
}

TEST_P(BumpReleases, TheSlopedGroundFrameFollowsTheWheels) {
    Car car = sloped();
    // Front higher than rear, left higher than right.
    EXPECT_TRUE(car.ground_pitch > F{});
    EXPECT_TRUE(car.ground_roll > F{});
    EXPECT_TRUE(car.ground_pos.z > from_host(3.0f));
    EXPECT_TRUE(car.ground_pos.z < from_host(3.07f));
}

} // namespace
