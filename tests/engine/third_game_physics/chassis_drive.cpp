// A car made by the parameter converter from a synthetic database car drives a scripted
// minute on flat ground through the dynamics built so far: the grip preparation, steering,
// slip ratios, brakes and clutch, rolling resistance and tyre curves, tyre forces, forward
// step, wheel torques, axle step and wheel speeds, engine speed, gears, the lateral and yaw
// step and the stop hold, with a stand-in for the chassis step (the heading and position
// integrated, the ground level under the car, loads shared by the weight distribution). The
// run first shows that the car accelerates from rest, covers ground, turns under steering and
// brakes to a stop; then its state is pinned for releases 0, 3 and 6.

#include "engine/base/ee_constants.h"
#include "engine/base/sha256.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_physics/axle_step.h"
#include "engine/third_game_physics/body_axes.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/engine_speed.h"
#include "engine/third_game_physics/forward_step.h"
#include "engine/third_game_physics/gear_step.h"
#include "engine/third_game_physics/grip_prep.h"
#include "engine/third_game_physics/hub_speeds.h"
#include "engine/third_game_physics/lateral_yaw.h"
#include "engine/third_game_physics/slip.h"
#include "engine/third_game_physics/stop_hold.h"
#include "engine/third_game_physics/tyre_curves.h"
#include "engine/third_game_physics/tyre_forces.h"
#include "engine/third_game_physics/wheel_speeds.h"
#include "engine/third_game_physics/wheel_steer.h"
#include "engine/third_game_physics/wheel_torques.h"
#include "tests/support/phase_road_car.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
namespace ee = torv::ee;

constexpr F kOneF = 0x3F800000u;

struct Drive {
    Car car{};
    PrepInput prep;
    Statics statics;
    GearSettings gears;
};

Drive start(Program release) {
    kelv::test::DriveCar made = kelv::test::drive_car(release);
    Drive d;
    d.car = made.car;
    const RaceInputs& ri = made.inputs;
    d.prep = {ri.hold_input, ri.slipstream, ri.wear, ri.condition};
    d.statics = ri.statics;
    d.gears = gear_settings(ri.controller_word);

    Car& car = d.car;
    // The weight on each wheel: front and rear shares of m g, halved.
    const F weight = ee::mul(car.p.mass, F{0x411CCCCDu});
    const F rear = ee::mul(ee::mul(weight, car.p.rear_weight), ee::constants::kHalf);
    const F front = ee::mul(ee::sub(weight, ee::mul(weight, car.p.rear_weight)), ee::constants::kHalf);
    for (int i = 0; i < 4; ++i) car.w[i].load = i < 2 ? front : rear;
    return d;
}

// The script at second t: full throttle, a steered stretch, braking, then standing braked.
void drive_input(Car& car, float t) {
    float throttle = 0, brake = 0, steer = 0;
    if (t < 20) throttle = 1;
    else if (t < 30) throttle = 0.35f, steer = 0.25f;
    else brake = 0.8f;
    car.throttle = from_host(throttle);
    car.throttle_pedal = car.throttle;
    car.brake_pedal = from_host(brake);
    car.clutch_req = kOneF;
    car.steer_cmd = from_host(steer);
    for (auto& w : car.w) w.brake = car.brake_pedal;
}

void step(Drive& d, float t) {
    Car& car = d.car;
    const Hybrid none{};
    prep(car, d.prep);
    drive_input(car, t);
    wheel_steer(car);
    slip_ratios(car, d.statics);
    brakes_and_clutch(car);
    rolling_resistance(car, d.statics);
    tyre_curves(car);
    tyre_long_force(car, d.statics);
    tyre_slip_force(car);
    forward_step(car);
    wheel_net_torque(car);
    torque_vectoring(car, none);
    axle_step(car, d.statics.awd3, d.statics.stepless, d.statics.hybrid);
    wheel_speeds(car);
    engine_speed(car, none);
    gear_step(car, d.gears);
    const bool in_air = airborne(car);
    lateral_yaw(car, in_air);
    stop_hold(car, in_air);

    // The chassis stand-in on level ground.
    car.heading = ee::add(car.heading, ee::mul(car.yaw_rate, car.dt));
    body_axes(car);
    car.ground_fwd = car.fwd;
    car.ground_lat = car.lat;
    car.ground_up = car.up;
    car.vel.z = F{};
    car.pos.x = ee::add(car.pos.x, ee::mul(car.vel.x, car.dt));
    car.pos.y = ee::add(car.pos.y, ee::mul(car.vel.y, car.dt));
    speed_ramp(car);
    speed_bookkeeping(car, d.prep.condition);
}

float host(F v) { return ee::to_host(v); }

struct Marks {
    float speed5, speed20, distance20, heading20, heading30, speed45, speed60;
    float moved_after45;
    int top_gear;
};

Marks run(Drive& d, std::string& digest) {
    Marks m{};
    const int rate = d.car.emulation.steps_per_second;
    float x45 = 0, y45 = 0;
    for (int n = 0; n < 60 * rate; ++n) {
        const float t = static_cast<float>(n) / static_cast<float>(rate);
        step(d, t);
        const Car& car = d.car;
        m.top_gear = std::max<int>(m.top_gear, car.gear);
        if (n + 1 == 5 * rate) m.speed5 = host(car.speed);
        if (n + 1 == 20 * rate) {
            m.speed20 = host(car.speed);
            m.distance20 = std::hypot(host(car.pos.x), host(car.pos.y));
            m.heading20 = host(car.heading);
        }
        if (n + 1 == 30 * rate) m.heading30 = host(car.heading);
        if (n + 1 == 45 * rate) {
            m.speed45 = host(car.speed);
            x45 = host(car.pos.x);
            y45 = host(car.pos.y);
        }
    }
    m.speed60 = host(d.car.speed);
    m.moved_after45 = std::hypot(host(d.car.pos.x) - x45, host(d.car.pos.y) - y45);
    std::vector<std::uint8_t> image(kImageSize, 0);
    store_image(d.car, image);
    digest = torv::sha256_hex(image);
    return m;
}

class DriveReleases : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(ThreeReleases, DriveReleases, ::testing::Values(0, 3, 6));

TEST_P(DriveReleases, AMinuteOnFlatGroundDoesWhatTheScriptAsksThenIsPinned) {
    Drive d = start(static_cast<Program>(GetParam()));
    ASSERT_GT(d.car.p.e.torque.n, 0);
    ASSERT_GT(host(d.car.p.mass), 500.0f);
    std::string digest;
    const Marks m = run(d, digest);
    // Accelerates from rest and covers ground.
    EXPECT_GT(m.speed5, 3.0f);
    EXPECT_GT(m.speed20, m.speed5 + 5.0f);
    EXPECT_GT(m.distance20, 100.0f);
    EXPECT_GE(m.top_gear, 2);
    // Goes straight without steering, turns under it.
    EXPECT_LT(std::fabs(m.heading20), 0.05f);
    EXPECT_GT(std::fabs(m.heading30 - m.heading20), 0.5f);
    // Brakes to a stop and stays there.
    EXPECT_EQ(m.speed45, 0.0f);
    EXPECT_EQ(m.speed60, 0.0f);
    EXPECT_EQ(m.moved_after45, 0.0f);
    const char* pins[3] = {"9e4f5cc5ab1d8042227053d6342ddc16ac58533169359688f0d319db65afa5df",
                           "0bf038d4a112d9e4b438365de8b4736dba9f7c715bcecfde68f4b2e8dfeec0e4",
                           "0296e25d320d82eede4a6ea4e34f1f7a6bfa938dac2a2ae2845c875c2ffa21be"};
    const int which = GetParam() == 0 ? 0 : GetParam() == 3 ? 1 : 2;
    EXPECT_EQ(digest, pins[which]);
}

} // namespace
