/*
 * Checks how a console-side car record becomes the host's setup, state, telemetry, facts and
 * engine condition. Most tests start from a zeroed car, set a few fields as console floats, run
 * one adapter and compare the result with figures worked out by hand. A state is computed against
 * a setup, so the setup is made first. Later tests feed random bits and skewed axes and expect
 * finite numbers and a unit rotation, compare rotations with an outside script, and follow a
 * simulated car up a road.
 */
#include "engine/third_game_race/exact_adapters.h"

#include "engine/base/game_random.h"
#include "engine/third_game_race/state_blend.h"
#include "tests/support/phase_road.h"
#include "tests/support/phase_road_car.h"
#include "tests/support/phase_road_drive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vehicle_record_floats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace {

using torv::ee::F;
using torv::ee::from_host;
using torv::race::exact_facts;
using torv::race::exact_setup;
using torv::race::exact_state;
using torv::race::exact_telemetry;
using torv::sim::exact::Car;
namespace sim = torv::sim;
using kelv::test::floats_of;

// The memset clears every byte, whatever defaults the members declare, so a test sees just the
// fields it sets itself. The emulation has to be assigned after it, or it would be wiped as well.
Car zero_car() {
    Car car{};
    std::memset(static_cast<void*>(&car), 0, sizeof car);
    car.emulation = sim::own_behaviour(sim::Program::ntsc_u);
    return car;
}

// Axes whose host columns are the identity.
void level_axes(Car& car) {
    // The console has y forward and z up, the host has y up and -z forward, so these axes come out
    // as the identity quaternion. A raw 0u is the bit pattern of 0.0, which is why only the ones
    // go through from_host.
    car.lat = {from_host(1.0f), 0u, 0u};
    car.up = {0u, 0u, from_host(1.0f)};
    car.fwd = {0u, from_host(1.0f), 0u};
}

// Derives the setup from the same car, so geometry fields such as cog_height and dist_front must
// be set before the call. A null moods pointer leaves the look untouched.
sim::VehicleState state_of(const Car& car, const sim::exact::MoodTables* moods = nullptr) {
    sim::VehicleState s;
    exact_state(car, exact_setup(car), s, moods);
    return s;
}

// Presents the car as not live and with no wall impulse, which leaves the figures that come from
// the car itself.
sim::VehicleTelemetry telemetry_of(const Car& car) {
    sim::VehicleTelemetry t;
    exact_telemetry(car, false, 0.0f, t);
    return t;
}

TEST(ExactAdapters, StateOfAHandBuiltCar) {
    Car car = zero_car();
    level_axes(car);
    car.p.cog_height = from_host(0.5f);
    car.p.dist_front = from_host(1.2f);
    car.p.dist_rear = from_host(1.4f);
    car.pos = {from_host(10.0f), from_host(20.0f), from_host(3.0f)};
    car.vel = {from_host(1.0f), from_host(2.0f), from_host(3.0f)};
    // Radians per second: 100 x 60 / (2 pi) = 954.93 rpm.
    car.omega = from_host(100.0f);
    // Metres per second: 10 x 3.6 = 36 km/h.
    car.speedo = from_host(10.0f);
    car.steer_cmd = from_host(0.25f);
    // Gear 0 is presented as -1, while a forward gear such as 3 keeps its number.
    car.gear = 0;
    const sim::VehicleState s = state_of(car);
    EXPECT_EQ(s.rotation.w, 1.0f);
    EXPECT_EQ(s.rotation.x, 0.0f);
    EXPECT_EQ(s.rotation.y, 0.0f);
    EXPECT_EQ(s.rotation.z, 0.0f);
    // (pos.x, pos.z, -pos.y) less the centre (0, 0.5, (1.2 - 1.4) / 2).
    EXPECT_FLOAT_EQ(s.position.x, 10.0f);
    EXPECT_FLOAT_EQ(s.position.y, 2.5f);
    // The centre's z is (1.2 - 1.4) / 2 = -0.1, so -20 - (-0.1) = -19.9.
    EXPECT_FLOAT_EQ(s.position.z, -19.9f);
    EXPECT_EQ(s.velocity.x, 1.0f);
    EXPECT_EQ(s.velocity.y, 3.0f);
    EXPECT_EQ(s.velocity.z, -2.0f);
    EXPECT_FLOAT_EQ(s.rpm, 954.9296f);
    EXPECT_FLOAT_EQ(s.speed_kmh, 36.0f);
    // Steering changes sign between console and host, here and on the single wheels.
    EXPECT_EQ(s.steer, -0.25f);
    EXPECT_EQ(s.gear, -1);
    car.gear = 3;
    EXPECT_EQ(state_of(car).gear, 3);
    // Without mood tables the look keeps its defaults.
    EXPECT_EQ(s.look.tilt, 0.5f);
    EXPECT_EQ(s.look.sway, 0.5f);
    EXPECT_EQ(s.look.angle, 0.0f);
    EXPECT_EQ(s.look.mood, 0);
}

TEST(ExactAdapters, WheelsOfAHandBuiltCar) {
    Car car = zero_car();
    level_axes(car);
    // One value per axle, front then rear. The angular speed is rim speed times inverse radius, so
    // the same 3.0 gives 3 x 2 = 6 on wheel 0 and 3 x 4 = 12 on wheel 2.
    car.p.inv_tire_radius = {from_host(2.0f), from_host(4.0f)};
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        w.spin = from_host(1.5f);
        w.rim_speed = from_host(3.0f);
        w.susp = from_host(0.125f);
        w.steer = from_host(0.0625f);
        // Wheel 3 alone carries no load, which is what makes it lose contact.
        w.load = from_host(i == 3 ? 0.0f : 100.0f);
        // The previous step's spin: the presented spin_step is the difference, 1.5 - 1.0 = 0.5.
        car.prev.spin[static_cast<std::size_t>(i)] = from_host(1.0f);
        car.g[static_cast<std::size_t>(i)].material = 7;
        car.g[static_cast<std::size_t>(i)].flags = 2;
    }
    const sim::VehicleState s = state_of(car);
    EXPECT_EQ(s.wheels[0].angular_speed, 6.0f);
    EXPECT_EQ(s.wheels[2].angular_speed, 12.0f);
    EXPECT_EQ(s.wheels[1].spin_step, 0.5f);
    EXPECT_EQ(s.wheels[1].travel, -0.125f);
    EXPECT_EQ(s.wheels[1].steer, -0.0625f);
    // Material and flags share one integer, the flags above the low eight bits: 7 + 256 x 2 = 519.
    EXPECT_EQ(s.wheels[1].surface, 7 + 256 * 2);
    EXPECT_TRUE(s.wheels[2].contact);
    EXPECT_FALSE(s.wheels[3].contact);
}

// An all-zero record must still give a usable setup: the gear count is raised to 1, and the
// tachometer ends at 1000 because (0 + 800) / 1000 rounds up to 1. The shift point is not held at
// zero and comes out negative, so a reader of shift_rpm has to expect that.
TEST(ExactAdapters, SetupAndFactsOfAZeroCar) {
    const Car car = zero_car();
    const sim::VehicleSetup s = exact_setup(car);
    EXPECT_EQ(s.gears, 1);
    EXPECT_EQ(s.tach_max, 1000.0f);
    EXPECT_EQ(s.shift_rpm, -200.0f);
    EXPECT_FALSE(s.turbo);
    const sim::VehicleFacts f = exact_facts(car);
    EXPECT_TRUE(f.gear_ratios.empty());
    EXPECT_FALSE(f.turbo);
    // The front share is one minus rear_weight, hence 1.0 when the rear weight is zero.
    EXPECT_EQ(f.front_weight, 1.0f);
}

TEST(ExactAdapters, SetupGeometry) {
    Car car = zero_car();
    auto& p = car.p;
    // Pairs are indexed by axle, front first, while wheels run front left, front right, rear left,
    // rear right. Left is -x and front is -z, so wheel 0 sits at (-0.75, -2.5 / 2) and wheel 3 at
    // (0.8, 2.5 / 2).
    p.half_track = {from_host(0.75f), from_host(0.8f)};
    p.tire_radius = {from_host(0.3f), from_host(0.32f)};
    p.wheelbase = from_host(2.5f);
    p.susp[0].x_static = from_host(0.1f);
    p.susp[1].x_static = from_host(0.12f);
    p.e.rev_limit = 7300;
    p.d.up_rpm = 7000;
    p.d.gears = 6;
    // A boost_max above zero is what marks the car as turbocharged; the zeroed car has none.
    p.e.boost_max = from_host(0.8f);
    const sim::VehicleSetup s = exact_setup(car);
    EXPECT_EQ(s.wheels[0].x, -0.75f);
    EXPECT_EQ(s.wheels[1].x, 0.75f);
    EXPECT_EQ(s.wheels[2].x, -0.8f);
    EXPECT_EQ(s.wheels[3].x, 0.8f);
    EXPECT_EQ(s.wheels[0].z, -1.25f);
    EXPECT_EQ(s.wheels[3].z, 1.25f);
    EXPECT_EQ(s.wheels[3].radius, 0.32f);
    // The wheel centre stands one tyre radius above the ground.
    EXPECT_EQ(s.wheels[3].y, 0.32f);
    EXPECT_EQ(s.wheels[0].travel, -0.1f);
    EXPECT_EQ(s.tach_max, 9000.0f); // (7300 + 800) / 1000 rounded up
    EXPECT_EQ(s.shift_rpm, 7000.0f);
    EXPECT_EQ(s.gears, 6);
    EXPECT_TRUE(s.turbo);
}

TEST(ExactAdapters, FactsListAtMostSevenRatios) {
    Car car = zero_car();
    // More gears than the seven ratios that are listed, so the count has to be cut; with gears = 2
    // below, the list shrinks to two.
    car.p.d.gears = 9;
    for (std::size_t i = 0; i < 8; ++i) car.p.d.ratio[i] = from_host(static_cast<float>(i) + 1.0f);
    // Slot 0 is not a gear: it becomes final_ratio, with its sign turned positive. The gears start
    // at slot 1, which holds 2.0, so the list runs from 2 to 8.
    car.p.d.ratio[0] = from_host(-3.5f);
    car.p.d.layout = 3;
    car.p.rear_weight = from_host(0.25f);
    // The middle of the wheelbase lies at (1.0 - 2.0) / 2 = -0.5 from the origin the distances are
    // measured from. Overhangs are taken from that middle, so the front gains 0.5 and the rear
    // loses it, and the total length stays 2.0 + 2.5.
    car.p.dist_front = from_host(1.0f);
    car.p.dist_rear = from_host(2.0f);
    car.p.body_front = from_host(2.0f);
    car.p.body_rear = from_host(2.5f);
    const sim::VehicleFacts f = exact_facts(car);
    EXPECT_EQ(f.gear_ratios, (std::vector<float>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(f.final_ratio, 3.5f);
    EXPECT_EQ(f.drive_kind, 2);
    EXPECT_EQ(f.front_weight, 0.75f);
    EXPECT_EQ(f.front_overhang, 2.5f); // 0.5 + 2.0
    EXPECT_EQ(f.rear_overhang, 2.0f);  // 2.5 - 0.5
    EXPECT_EQ(f.length, 4.5f);
    car.p.d.gears = 2;
    EXPECT_EQ(exact_facts(car).gear_ratios.size(), 2u);
    // A layout outside the known ones falls back to drive kind 0.
    car.p.d.layout = 9;
    EXPECT_EQ(exact_facts(car).drive_kind, 0);
}

TEST(ExactAdapters, ATurbolessCarHasNoBoostAndAFreshTelemetryHoldsItsDefaults) {
    Car car = zero_car();
    // Lag values alone must not produce boost: boost_max is zero, so the car has no turbo.
    car.turbo_lag = {3000, 3000};
    EXPECT_EQ(telemetry_of(car).boost, 0.0f);
    EXPECT_FALSE(exact_setup(car).turbo);

    const sim::VehicleTelemetry fresh;
    EXPECT_EQ(fresh.clutch_closed, 1.0f);
    EXPECT_TRUE(fresh.clutch_one);
    EXPECT_EQ(fresh.clutch_state, 1);
    EXPECT_EQ(fresh.wear_grip[3], 1.0f);
    EXPECT_EQ(fresh.skid_pitch[0], 1.0f);
    // The -1 values, and -1000 for steer_pct, lie outside the figures a presented car gives, so a
    // default can be told apart from a real reading of 0.
    EXPECT_EQ(fresh.tcs_status, -1);
    EXPECT_EQ(fresh.ascc_status, -1);
    EXPECT_EQ(fresh.rumble, -1);
    EXPECT_EQ(fresh.steer_force, -1);
    EXPECT_EQ(fresh.steer_pct, -1000);
    EXPECT_EQ(fresh.dirt, -1.0f);
    EXPECT_FALSE(fresh.human);
}

TEST(ExactAdapters, TelemetryReplacesEveryMember) {
    Car car = zero_car();
    car.clutch = 1;
    car.driver_kind = 0;
    car.control = 0;
    car.steer_pct = -7;
    car.x535 = 4 | 16;
    car.w[0].steer = from_host(0.5f);
    car.w[1].steer = from_host(0.25f);
    sim::VehicleTelemetry t;
    // Stale values that differ from what the car yields. A member the adapter left alone would
    // keep them and fail the checks below.
    t.wall_impulse = 9.0f;
    t.brake_shake = 0.7f;
    t.live = false;
    exact_telemetry(car, true, 2.5f, t);
    EXPECT_EQ(t.wall_impulse, 2.5f);
    EXPECT_EQ(t.brake_shake, 0.0f);
    EXPECT_TRUE(t.live);
    EXPECT_TRUE(t.human);
    EXPECT_TRUE(t.clutch_one);
    EXPECT_EQ(t.steer_pct, -7);
    // The mean of both front wheels with the sign turned: -(0.5 + 0.25) / 2 = -0.375.
    EXPECT_EQ(t.front_steer, -0.375f);
    EXPECT_TRUE(t.x535_bit2);
    EXPECT_TRUE(t.x535_bit4);
    EXPECT_EQ(t.dirt, 0.0f);
    // With driver_kind still 0, control values 1 and 2 each make the car not human; only control 0
    // passed above.
    for (int control : {1, 2}) {
        car.control = static_cast<std::int8_t>(control);
        EXPECT_FALSE(telemetry_of(car).human);
    }
}

// One loaded wheel on a tyre of slip_drive -0.1, peak_slip 0.2, slip_brake 1.0 and a brake
// slip scale of 0.1.
Car shaking_car(int wheel, float slip) {
    // The other three wheels keep zero load, so the shake measured is that of the chosen wheel.
    Car car = zero_car();
    car.p.tire[0].slip_drive = from_host(-0.1f);
    car.p.tire[0].peak_slip = from_host(0.2f);
    car.p.tire[0].slip_brake = from_host(1.0f);
    car.p.brake_slip_scale = {from_host(0.1f), from_host(0.1f)};
    car.w[static_cast<std::size_t>(wheel)].load = from_host(100.0f);
    car.w[static_cast<std::size_t>(wheel)].slip_ratio = from_host(slip);
    return car;
}

TEST(ExactAdapters, TractionVibration) {
    struct Case {
        float slip;
        float level;
    };
    // Drive slip is negative. The level is 0.4 at slip_drive (-0.1) and climbs to 1 at peak_slip:
    // -0.15 is halfway, so 0.4 + 0.5 x 0.6 = 0.7. The smaller slips fit a ramp from 0 at 85% of
    // slip_drive: -0.0925 lies halfway between -0.085 and -0.1 and gives 0.2. Beyond the peak the
    // level stays at 1, and a positive slip gives none.
    for (const Case& c : {Case{-0.1f, 0.4f}, Case{-0.0925f, 0.2f}, Case{-0.05f, 0.0f}, Case{-0.15f, 0.7f},
                          Case{-0.2f, 1.0f}, Case{-0.9f, 1.0f}, Case{0.3f, 0.0f}}) {
        Car car = shaking_car(2, c.slip);
        car.throttle_pedal = from_host(1.0f);
        EXPECT_NEAR(telemetry_of(car).drive_shake, c.level, 1e-5f) << c.slip;
        // The factor is min(2 x pedal, 1): 2 x 0.25 = 0.5 here, and 1 at the full pedal above.
        car.throttle_pedal = from_host(0.25f); // the level is halved below half the pedal
        EXPECT_NEAR(telemetry_of(car).drive_shake, c.level * 0.5f, 1e-5f) << c.slip;
    }
}

TEST(ExactAdapters, TractionVibrationCountsDrivenWheelsOnly) {
    struct Case {
        std::uint8_t layout;
        int wheel;
        sim::Program release;
        bool counted;
    };
    // Layout 0 drives the rear wheels, 1 the front and 3 all four. Layouts 5 and 6 do not count
    // the front wheel tried here. For layout 7 the answer depends on the release the car emulates:
    // wheel 0 counts under ntsc_j but not under ombrel_first, where wheel 2 does.
    const std::vector<Case> cases = {
        {0, 2, sim::Program::ntsc_u, true},  {0, 0, sim::Program::ntsc_u, false},
        {1, 2, sim::Program::ntsc_u, false}, {1, 1, sim::Program::ntsc_u, true},
        {3, 0, sim::Program::ntsc_u, true},  {3, 3, sim::Program::ntsc_u, true},
        {5, 1, sim::Program::ntsc_u, false}, {6, 0, sim::Program::ntsc_u, false},
        {7, 0, sim::Program::ntsc_j, true},  {7, 0, sim::Program::ombrel_first, false},
        {7, 2, sim::Program::ombrel_first, true},
    };
    for (const Case& c : cases) {
        Car car = shaking_car(c.wheel, -0.1f);
        car.p.d.layout = c.layout;
        car.emulation = sim::own_behaviour(c.release);
        car.throttle_pedal = from_host(1.0f);
        // The slip equals slip_drive at full throttle, so a counted wheel gives exactly 0.4 and
        // any other wheel nothing.
        EXPECT_EQ(telemetry_of(car).drive_shake, c.counted ? 0.4f : 0.0f)
            << "layout " << int(c.layout) << " wheel " << c.wheel;
    }
}

TEST(ExactAdapters, BrakeVibration) {
    struct Case {
        float slip, abs_gain, slip_gain, level;
    };
    // Brake slip is positive and its threshold is slip_brake x brake_slip_scale = 0.1. Below it
    // the ramp starts at 0.085, so 0.09 gives 0.4 x 0.005 / 0.015 = 0.4 / 3. Above it the level
    // reaches 1 at 0.6: 0.5 gives 0.4 + 0.6 x 0.4 / 0.5 = 0.88. Non-zero gains lift the same slip
    // of 0.12 from 0.424 to 0.52.
    for (const Case& c : {Case{0.12f, 0.0f, 0.0f, 0.424f}, Case{0.12f, 2.0f, 5.0f, 0.52f}, Case{0.09f, 0.0f, 0.0f, 0.4f / 3},
                          Case{0.08f, 0.0f, 0.0f, 0.0f}, Case{0.5f, 0.0f, 0.0f, 0.88f}, Case{0.7f, 0.0f, 0.0f, 1.0f}, Case{-0.5f, 0.0f, 0.0f, 0.0f}}) {
        Car car = shaking_car(0, c.slip);
        car.brake_pedal = from_host(1.0f);
        car.p.abs_gain = {from_host(c.abs_gain), from_host(c.abs_gain)};
        car.w[0].slip_gain = from_host(c.slip_gain);
        EXPECT_NEAR(telemetry_of(car).brake_shake, c.level, 1e-5f) << c.slip;
    }
}

TEST(ExactAdapters, AtAPedalOfExactlyAFiftiethNoWheelShakesAndTheTcsTermIsScaled) {
    Car car = shaking_car(2, -0.2f);
    // At 0.05 the pedals are still too low for the wheel terms. The TCS term has no such cut-off
    // and is only scaled by the pedal.
    car.throttle_pedal = from_host(0.05f);
    car.brake_pedal = from_host(0.05f);
    car.w[2].slip_ratio = from_host(0.5f);
    EXPECT_EQ(telemetry_of(car).drive_shake, 0.0f);
    EXPECT_EQ(telemetry_of(car).brake_shake, 0.0f);
    car.tcs_status = 2;
    // The throttle cut to nothing: the TCS term is 1, times min(2 x 0.05, 1).
    EXPECT_NEAR(telemetry_of(car).drive_shake, 0.1f, 1e-6f);
    // This clutch value silences the whole drive shake, the TCS term included.
    car.clutch = 3;
    EXPECT_EQ(telemetry_of(car).drive_shake, 0.0f);
}

TEST(ExactAdapters, ConditionAndItsWords) {
    // Eight words: the odometer as an integer, then three floats as their IEEE bits (0.5 is
    // 0x3F000000), then zeros.
    const auto words = torv::race::exact_condition_words({12345, 0.5f, 0.25f}, 1.5f);
    EXPECT_EQ(words, (std::array<std::uint32_t, 8>{12345, 0x3F000000u, 0x3E800000u, 0x3FC00000u, 0, 0, 0, 0}));
    Car car = zero_car();
    // The field has the float type but carries an integer count, so it is read back as raw bits
    // and not converted.
    car.odometer = F{777u};
    car.engine_wear = from_host(-300000.0f);
    car.oil = from_host(12.5f);
    const sim::EngineCondition c = torv::race::exact_condition(car);
    EXPECT_EQ(c.odometer, 777u);
    EXPECT_EQ(c.engine, -300000.0f);
    EXPECT_EQ(c.oil, 12.5f);
}

// A failed ASSERT leaves only this helper, so one record reports its first bad float and the
// caller goes on to the next record.
void expect_finite(const std::vector<float>& values, const char* what, int round) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(std::isfinite(values[i])) << what << " float " << i << " in round " << round;
    }
}

// Every float member of every record stays finite, whatever the car's bits.
void expect_all_finite(const Car& car, int round) {
    sim::exact::MoodTables moods;
    for (std::size_t i = 0; i < 16; ++i) {
        // The timers span the whole byte, from 0 to 15 x 17 = 255, and the kinds cycle through -1,
        // 0 and 1.
        moods.mood_timers[i] = static_cast<std::uint8_t>(i * 17);
        moods.mood_kinds[i] = static_cast<std::int8_t>(i % 3 - 1);
        moods.delay_flags[i] = static_cast<std::uint8_t>(i & 1);
    }
    const sim::VehicleSetup setup = exact_setup(car);
    expect_finite(floats_of(setup), "setup", round);
    sim::VehicleState state;
    exact_state(car, setup, state, &moods);
    expect_finite(floats_of(state), "state", round);
    sim::VehicleState bare;
    // The same car again with a default setup and no mood tables, so that finiteness does not hang
    // on a setup derived from the car.
    exact_state(car, sim::VehicleSetup{}, bare, nullptr);
    expect_finite(floats_of(bare), "state", round);
    sim::VehicleTelemetry t;
    // Close to the largest float, so even a modest scaling of the wall impulse would overflow to
    // infinity.
    exact_telemetry(car, true, 3.0e38f, t);
    expect_finite(floats_of(t), "telemetry", round);
    expect_finite(floats_of(exact_facts(car)), "facts", round);
    const float n = std::sqrt(state.rotation.w * state.rotation.w + state.rotation.x * state.rotation.x +
                              state.rotation.y * state.rotation.y + state.rotation.z * state.rotation.z);
    // Finite is not enough for a rotation: it must also have unit length, even when the axes are
    // zero or garbage.
    EXPECT_NEAR(n, 1.0f, 1e-5f) << round;
}

TEST(ExactAdapters, HostileCarRecordsPresentOnlyFiniteValues) {
    std::mt19937 random(321);
    // Read as host floats these are two NaNs, both zeros, infinity and the lowest finite value.
    const std::uint32_t patterns[] = {0x7FFFFFFFu, 0xFFFFFFFFu, 0x00000000u, 0x80000000u, 0x7F800000u, 0xFF7FFFFFu};
    for (int round = 0; round < 120; ++round) {
        std::vector<std::uint8_t> image(sim::exact::kImageSize);
        for (auto& b : image) b = static_cast<std::uint8_t>(random());
        Car car = zero_car();
        sim::exact::load_image(car, image);
        // Every float field one pattern, or a pattern each, or random bits.
        const int mode = round % 3;
        // Moves on every three rounds, so each pattern gets its turn in mode 0.
        const std::uint32_t one = patterns[static_cast<std::size_t>(round / 3) % std::size(patterns)];
        sim::exact::fields(car, [&](const char*, int, std::uint32_t, auto& member) {
            // The visitor meets members of several types. Only the floats take a pattern; integers
            // such as the gear keep the random bytes of the image, and in mode 2 the floats do
            // too.
            if constexpr (std::is_same_v<std::remove_reference_t<decltype(member)>, F>) {
                if (mode == 0) member = F{one};
                if (mode == 1) member = F{patterns[random() % std::size(patterns)]};
            }
        });
        expect_all_finite(car, round);
    }
}

TEST(ExactAdapters, ZeroAndSkewedAxesPresentAUnitRotation) {
    Car car = zero_car();
    // All three axes are zero here, so they give no direction at all. Round -1 marks this case in
    // failure messages.
    expect_all_finite(car, -1);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> any(-2.0f, 2.0f);
    for (int round = 0; round < 500; ++round) {
        // Independent random axes are neither perpendicular nor of unit length, so no exact
        // rotation matches them.
        for (auto* v : {&car.lat, &car.up, &car.fwd}) *v = {from_host(any(random)), from_host(any(random)), from_host(any(random))};
        expect_all_finite(car, round);
    }
}

TEST(ExactAdapters, RotationsAgreeWithAnOutsideComposition) {
    if (kelv::test::run_command("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    const auto out = kelv::test::command_output("python3 '" KELV_RACE_TEST_DIR "/presented_reference.py' attitudes 200");
    ASSERT_EQ(out.status, 0);
    std::istringstream lines(out.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::uint32_t w[9];
        // Nine hexadecimal words carry the axes as raw bits, so nothing is lost to decimal
        // rounding; four decimals w, x, y, z follow.
        for (auto& word : w) in >> std::hex >> word;
        double q[4];
        for (auto& v : q) in >> std::dec >> v;
        ASSERT_TRUE(in) << line;
        Car car = zero_car();
        car.lat = {F{w[0]}, F{w[1]}, F{w[2]}};
        car.up = {F{w[3]}, F{w[4]}, F{w[5]}};
        car.fwd = {F{w[6]}, F{w[7]}, F{w[8]}};
        const sim::Quat r = state_of(car).rotation;
        const double ours[4] = {r.w, r.x, r.y, r.z};
        // Up to a common sign: the larger component decides it.
        double sign = 1;
        // A quaternion and its negative are the same rotation. A component near zero may differ in
        // sign through rounding alone, so the largest one is compared.
        std::size_t big = 0;
        for (std::size_t k = 1; k < 4; ++k) {
            if (std::fabs(q[k]) > std::fabs(q[big])) big = k;
        }
        if ((q[big] < 0) != (ours[big] < 0)) sign = -1;
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(ours[k] * sign, q[k], 2e-6) << line;
        ++count;
    }
    // Without this count, a script that printed nothing would pass.
    EXPECT_EQ(count, 200);
}

TEST(ExactAdapters, ADrivenCarsPresentedStatesFollowItUpTheRoad) {
    kelv::test::DriveCar made = kelv::test::drive_car(sim::Program::ntsc_u, true);
    kelv::test::phase_road_tables(made.inputs);
    kelv::test::PhaseRoadRace race(made.inputs);
    Car& car = made.car;
    kelv::test::place_on_phase_road(car, -40.0f, 0.0f);
    race.enter(car);

    const sim::VehicleSetup setup = exact_setup(car);
    sim::VehicleState before;
    exact_state(car, setup, before, nullptr);
    // Kept apart because before is overwritten on every tick.
    const sim::VehicleState start = before;
    int aligned = 0, blended_between = 0;
    for (int n = 0; n < 240; ++n) {
        race.tick(car, {from_host(0.3f), 0u, 0u});
        sim::VehicleState after;
        exact_state(car, setup, after, nullptr);
        // The car drives the way its body faces: forward is the body's -z.
        const sim::Vec3 ahead = torv::race::rotate(after.rotation, {0, 0, -1});
        const sim::Vec3 v = after.velocity;
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A dot product above 0.99 means within about 8 degrees. Slower than 2 m/s the direction
        // of travel says little, so those ticks are not counted.
        if (speed > 2.0f && (ahead.x * v.x + ahead.y * v.y + ahead.z * v.z) / speed > 0.99f) ++aligned;
        // Halfway between two steps the blend lies between them.
        const sim::VehicleState mid = torv::race::interpolate(before, after, 0.5f);
        const float lo = std::min(before.position.x, after.position.x), hi = std::max(before.position.x, after.position.x);
        // The comparison is strict, so only ticks in which the car moved forward can count;
        // standing still at the start is allowed for by asking for 200 of 240.
        if (after.position.x > before.position.x && mid.position.x > lo && mid.position.x < hi) ++blended_between;
        before = after;
    }
    const sim::VehicleState& end = before;
    // Up the road (console +x is host +x), at speed in a forward gear.
    EXPECT_GT(end.position.x - start.position.x, 10.0f);
    EXPECT_GT(end.speed_kmh, 20.0f);
    EXPECT_GE(end.gear, 1);
    EXPECT_GT(end.rpm, 500.0f);
    EXPECT_GT(aligned, 150);
    EXPECT_GT(blended_between, 200);
    for (const auto& w : end.wheels) EXPECT_TRUE(w.contact);
}

} // namespace
