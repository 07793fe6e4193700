// Wheel steering and hub offsets against their plain transcription on seeded random cars over
// the eight releases, and the steering's edge cases: negative zero and denormal commands, the
// rear wheels' toe and a zero toe.

#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/wheel_steer.h"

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

class SteerReleases : public kelv::test::EachRelease {};

INSTANTIATE_TEST_SUITE_P(EightReleases, SteerReleases, kelv::test::eight_releases());

TEST_P(SteerReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::StepRandom random(28702u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 1250; ++n) {
        const Car base = random.step_car(release());
        SCOPED_TRACE(n);
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(wheel_steer_angle(base.p, i, base.steer_cmd).bits,
                      plain::wheel_steer_angle(base.p, i, base.steer_cmd).bits);
        Car fast = base, slow = base;
        wheel_steer(fast);
        plain::wheel_steer(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        fast = base, slow = base;
        hub_offsets_z(fast);
        plain::hub_offsets_z(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        fast = base, slow = base;
        hub_offsets_xy(fast);
        plain::hub_offsets_xy(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        fast = base, slow = base;
        hub_offsets(fast);
        plain::hub_offsets_z(slow);
        plain::hub_offsets_xy(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
    }
}

Params steering() {
    Params p{};
    p.steer_ratio = {from_host(0.5f), from_host(0.25f)};
    p.toe = {from_host(0.002f), from_host(0.003f)};
    return p;
}

TEST(WheelSteer, NegativeZeroAndDenormalCommandsTakeThePositiveRatio) {
    const Params p = steering();
    // A negative command takes the other wheel's ratio.
    EXPECT_EQ(wheel_steer_angle(p, 0, from_host(-1.0f)).bits, torv::ee::add(from_host(-0.25f), -p.toe[0]).bits);
    EXPECT_EQ(wheel_steer_angle(p, 1, from_host(-1.0f)).bits, torv::ee::add(from_host(-0.5f), p.toe[0]).bits);
    EXPECT_EQ(wheel_steer_angle(p, 0, from_host(1.0f)).bits, torv::ee::add(from_host(0.5f), -p.toe[0]).bits);
    // A negative zero or denormal keeps k = i: with ratio 0 = 3 and ratio 1 = -0 the products'
    // signs of zero show which ratio was taken.
    for (F c : {F{0x80000000u}, F{0x80000001u}, F{0x807FFFFFu}}) {
        Params q = p;
        q.toe = {F{}, F{}};
        q.steer_ratio = {from_host(3.0f), F{0x80000000u}};
        // c x 3 is -0 and -0 + -0 (the even wheel's toe) stays -0; c x -0 is +0.
        EXPECT_EQ(wheel_steer_angle(q, 0, c).bits, 0x80000000u) << c.bits;
        EXPECT_EQ(wheel_steer_angle(q, 1, c).bits, 0u) << c.bits;
    }
}

TEST(WheelSteer, RearWheelsCarryExactlyTheirToe) {
    const Params p = steering();
    for (F c : {from_host(0.7f), from_host(-0.7f), F{}, F{0xFF7FFFFFu}}) {
        EXPECT_EQ(wheel_steer_angle(p, 2, c).bits, (-p.toe[1]).bits);
        EXPECT_EQ(wheel_steer_angle(p, 3, c).bits, p.toe[1].bits);
    }
    Car car{};
    car.p = steering();
    car.p.toe = {F{}, F{}};
    car.steer_cmd = from_host(0.4f);
    wheel_steer(car);
    EXPECT_EQ(car.w[2].steer.bits, 0u); // +0 + -0 is +0
    EXPECT_EQ(car.w[3].steer.bits, 0u);
    EXPECT_EQ(car.t[2].steer_cos.bits, 0x3F800000u);
    EXPECT_EQ(car.t[2].steer_sin.bits, 0u);
}

TEST(HubOffsets, PlaceTheHubsAroundAnUnturnedBody) {
    Car car{};
    car.fwd = {from_host(1.0f), F{}, F{}};
    car.lat = {F{}, from_host(1.0f), F{}};
    car.p.dist_front = from_host(1.25f);
    car.p.dist_rear = from_host(1.5f);
    car.p.half_track = {from_host(0.75f), from_host(0.625f)};
    hub_offsets(car);
    const float x[4] = {1.25f, 1.25f, -1.5f, -1.5f};
    const float y[4] = {-0.75f, 0.75f, -0.625f, 0.625f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(car.w[i].hub.x.bits, from_host(x[i]).bits) << i;
        EXPECT_EQ(car.w[i].hub.y.bits, from_host(y[i]).bits) << i;
        EXPECT_EQ(car.w[i].hub.z.bits & 0x7FFFFFFFu, 0u) << i;
    }
}

} // namespace
