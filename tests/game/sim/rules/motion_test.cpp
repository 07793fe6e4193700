/*
 * Drives a small car record through the forward acceleration, airborne and stop-hold rules and
 * checks the fields they leave behind. rolling_car supplies the common state, and each test
 * changes the few inputs it needs. forward_step turns wheel forces and mass into a_x, drive_sum
 * and speed; stop_hold then either adds the acceleration to the level velocity or cancels the
 * motion, with the airborne answer passed in by the caller. Where the last bit matters, the
 * expected value repeats the additions in a fixed order, since single-precision sums depend on it.
 */
#include "engine/base/ee_constants.h"
#include "game/sim/rules/motion.h"

#include "engine/base/ee_math.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/prep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using kelv::sim::Record;
using torv::ee::F;

F fl(float f) { return ee::from_host(f); }
float host(F f) { return ee::to_host(f); }

using torv::ee::constants::kOne;
// One bit below the float nearest to 1/60, so a value rebuilt as 1 / 60 on the host would not
// match the bit comparisons.
constexpr F kStep{0x3C888888u};
constexpr F kSixty{0x42700000u};

// A four-wheeled car rolling straight ahead at 10 m/s; the wheels carry no force.
std::unique_ptr<Record> rolling_car() {
    auto r = std::make_unique<Record>();
    r->layout = rules::default_wheel_layout();
    auto& c = r->car;
    c.dt = kStep;
    c.inv_dt = kSixty;
    c.speed = fl(10.0f);
    // Mass per wheel by axle, 20 at the front and 25 at the rear. The four wheels add 90 to the
    // chassis mass of 1000, which gives the 1090 used as divisor in the tests below.
    c.p.wheel_mass = {fl(20.0f), fl(25.0f)};
    r->extra.chassis.mass_with_fuel = fl(1000.0f);
    // The loads must not sum to zero, or airborne would report the car off the ground and
    // stop_hold would leave its velocity alone.
    for (auto& w : c.w) w.load = fl(2500.0f);
    return r;
}

void forward(Record& r) { rules::forward_step(r.car, r.extra.chassis, r.extra.tire, r.layout); }

// bytes[1] of the layout is the wheel count. With 0 wheels neither their masses nor their 5000
// drive forces may enter, so a_x is -150 / 1000 = -0.15; with 4 it is -150 / 1090 = -0.138. Drag
// counts towards a_x but not towards drive_sum, which stays at the rolling force of -100.
TEST(ForwardStep, WithoutWheelsTheChassisMassAloneMoves) {
    for (const int wheels : {0, 4}) {
        auto r = rolling_car();
        r->layout.bytes[1] = static_cast<std::uint8_t>(wheels);
        r->car.rolling = fl(-100.0f);
        r->car.drag = fl(-50.0f);
        for (auto& w : r->car.w) w.fx_drive = fl(wheels ? 0.0f : 5000.0f); // not counted without wheels
        forward(*r);
        // Four wheels: m = ((20 + 20) + 25) + 25, then + 1000.
        F m = fl(1000.0f);
        if (wheels) {
            const F w01 = ee::add(fl(20.0f), fl(20.0f));
            const F w012 = ee::add(w01, fl(25.0f));
            const F w0123 = ee::add(w012, fl(25.0f));
            m = ee::add(w0123, fl(1000.0f));
        }
        const F im = ee::div(kOne, m);
        const F sum = ee::add(fl(-100.0f), fl(-50.0f));
        const F ax = ee::mul(sum, im);
        EXPECT_EQ(r->car.a_x.bits, ee::add(F{}, ax).bits) << wheels;
        EXPECT_EQ(r->car.drive_sum.bits, fl(-100.0f).bits) << wheels;
        EXPECT_NEAR(host(r->car.a_x), -150.0f / (wheels ? 1090.0f : 1000.0f), 1e-6f) << wheels;
    }
}

// The brakes ask for -1600000 / 1090, about -1468 m/s2, or -24.5 m/s in one step, more than the 10
// m/s the car has. The speed is therefore set to zero and a_x becomes whatever cancels the speed
// within the step: 10.006 x 60, less the 0.36 from the drive, gives about -600. The brake force is
// left out of drive_sum in this case.
TEST(ForwardStep, ABrakeForceThatWouldReverseTheCarStopsIt) {
    auto r = rolling_car();
    r->car.rolling = fl(-10.0f);
    for (auto& w : r->car.w) {
        w.fx_drive = fl(100.0f);
        w.fx_brake = fl(-400000.0f);
    }
    forward(*r);
    // The drive force is turned by the cosine of the steering angle, here 0, and added wheel by
    // wheel. Multiplying one term by four would hide the order of the additions.
    const F term = ee::mul(ee::cos(F{}), fl(100.0f));
    const F drive = ee::add(ee::add(ee::add(term, term), term), term);
    const F sum = ee::add(ee::add(F{}, drive), fl(-10.0f));
    const F m = ee::add(ee::add(ee::add(ee::add(fl(20.0f), fl(20.0f)), fl(25.0f)), fl(25.0f)), fl(1000.0f));
    const F im = ee::div(kOne, m);
    const F sd = ee::add(sum, F{});
    const F ax = ee::mul(sd, im);
    const F ax6 = ee::add(F{}, ax);
    const F step = ee::mul(ax6, kStep);
    const F speed6 = ee::add(fl(10.0f), step);
    // Uses the stored inverse step instead of dividing by dt, and the speed after the drive phase
    // instead of the starting 10.
    const F back = ee::mul(kSixty, -speed6);
    EXPECT_EQ(r->car.speed.bits, 0u);
    EXPECT_EQ(r->car.a_x.bits, ee::add(ax6, back).bits);
    EXPECT_EQ(r->car.drive_sum.bits, sum.bits);
    EXPECT_NEAR(host(r->car.a_x), -600.0f, 1.0f);
}

// Four times -200 is -800 and takes only 0.012 m/s off the speed in a step, so the sign of the
// speed survives. Here the brake force does join drive_sum, unlike in the stopping case.
TEST(ForwardStep, ABrakeForceThatSlowsTheCarIsAdded) {
    auto r = rolling_car();
    for (auto& w : r->car.w) w.fx_brake = fl(-200.0f);
    forward(*r);
    EXPECT_NEAR(host(r->car.drive_sum), -800.0f, 1e-3f);
    EXPECT_NEAR(host(r->car.a_x), -800.0f / 1090.0f, 1e-5f);
    EXPECT_NEAR(host(r->car.speed), 10.0f - 800.0f / 1090.0f / 60.0f, 1e-5f);
}

TEST(ForwardStep, ANewSpeedOfExactlyZeroSkipsTheBrakePhase) {
    // -30 + 60 x 0.5 is exactly zero: the drive acceleration alone stays.
    auto r = rolling_car();
    // One wheel of mass 20 and a chassis of 1 - 20 = -19 make the total mass exactly 1. The
    // acceleration then equals the force of 60 without rounding, and the new speed can hit zero
    // exactly.
    r->layout.bytes[1] = 1;
    r->extra.chassis.mass_with_fuel = ee::sub(kOne, fl(20.0f));
    r->car.dt = fl(0.5f);
    r->car.speed = fl(-30.0f);
    r->car.rolling = kSixty;
    r->car.w[0].fx_brake = fl(-1000.0f);
    forward(*r);
    EXPECT_TRUE(ee::is_zero(r->car.speed));
    EXPECT_EQ(r->car.a_x.bits, kSixty.bits);
    EXPECT_EQ(r->car.drive_sum.bits, kSixty.bits);

    // Every figure -0: the new speed is -0 and stays so, where the brake phase would write +0.
    auto z = rolling_car();
    const F minus0{0x80000000u};
    // A sum of -0 and +0 is +0, so a single +0 among these fields would lose the sign that tells a
    // skipped brake phase from one that ran.
    z->car.speed = z->car.a_x = z->car.drive_sum = z->car.rolling = z->car.drag = minus0;
    for (auto& w : z->car.w) w.fx_drive = minus0;
    z->car.w[0].fx_brake = fl(-1000.0f);
    forward(*z);
    EXPECT_EQ(z->car.speed.bits, minus0.bits);
    EXPECT_EQ(z->car.a_x.bits, minus0.bits);
    EXPECT_EQ(z->car.drive_sum.bits, minus0.bits);
}

// The flag on rear wheel 2 removes its 25 from the moving mass, 1090 - 25 = 1065, while its 500
// drive force still counts. Both cars thus have drive_sum 500 - 100 = 400, but the flagged one
// accelerates slightly more.
TEST(ForwardStep, AFlaggedWheelAddsItsForcesButNotItsMass) {
    auto a = rolling_car();
    auto b = rolling_car();
    b->car.w[2].flags = 1;
    for (auto* r : {a.get(), b.get()}) {
        r->car.w[2].fx_drive = fl(500.0f);
        r->car.w[3].fx_brake = fl(-100.0f);
        forward(*r);
    }
    EXPECT_EQ(a->car.drive_sum.bits, b->car.drive_sum.bits);
    EXPECT_NEAR(host(a->car.a_x), 400.0f / 1090.0f, 1e-5f);
    EXPECT_NEAR(host(b->car.a_x), 400.0f / 1065.0f, 1e-5f);
}

TEST(ForwardStep, AxleBytesUseTheirLowestBit) {
    auto a = rolling_car();
    auto b = rolling_car();
    // Sets the seven upper bits and keeps the lowest, so 0 becomes 0xFE and 1 becomes 0xFF. Using
    // the whole byte as an index would leave the two-entry wheel_mass array.
    for (int i = 0; i < 4; ++i) b->layout.bytes[19 + i] = static_cast<std::uint8_t>(0xFE | a->layout.bytes[19 + i]);
    a->car.rolling = b->car.rolling = fl(300.0f);
    forward(*a);
    forward(*b);
    EXPECT_EQ(a->car.a_x.bits, b->car.a_x.bits);
    EXPECT_NEAR(host(a->car.a_x), 300.0f / 1090.0f, 1e-5f);
}

// With slip_dir 0 the first car gets -50 per wheel from force_b alone, -200 in all. Mode 1 reads
// the steering angle and force_a instead: -sin(0.5) x 100 per wheel, about -191.8 in all.
TEST(ForwardStep, TyreForcesAlongTheCarBrakeByTheirCombineMode) {
    auto a = rolling_car();
    auto b = rolling_car();
    b->extra.tire.combine_mode = {1, 1, 1, 1};
    for (auto* r : {a.get(), b.get()}) {
        for (auto& w : r->car.w) {
            w.steer = fl(0.5f);
            w.slip_dir = F{};
            w.force_a = fl(100.0f);
            w.force_b = fl(50.0f);
        }
        forward(*r);
    }
    // combine 1: -sin(steer) x force_a per wheel; otherwise -(sin(slip_dir) x a) - cos(slip_dir) x b
    EXPECT_NEAR(host(a->car.drive_sum), -200.0f, 1e-3f);
    EXPECT_NEAR(host(b->car.drive_sum), -400.0f * std::sin(0.5f), 1e-2f);
}

TEST(ForwardStep, AZeroTimeScaleMovesNothingAndTrapsNothing) {
    auto r = rolling_car();
    r->car.time_scale = F{};
    // step_length derives both fields from the time scale. A zero step has no finite inverse, so
    // inv_dt takes the largest value the console's float can hold.
    rules::step_length(r->car);
    ASSERT_EQ(r->car.dt.bits, 0u);
    ASSERT_EQ(r->car.inv_dt.bits, 0x7FFFFFFFu);
    for (auto& w : r->car.w) {
        w.fx_drive = fl(1000.0f);
        w.fx_brake = fl(-400000.0f);
    }
    r->car.vel = {fl(10.0f), fl(1.0f), F{}};
    r->car.fwd = {kOne, F{}, F{}};
    forward(*r);
    // A zero step cannot change the speed, so even this brake force does not reverse the car; it
    // takes the ordinary path and its full acceleration is added.
    EXPECT_EQ(r->car.speed.bits, fl(10.0f).bits);
    EXPECT_NEAR(host(r->car.a_x), (4000.0f - 1600000.0f) / 1090.0f, 1.0f);
    rules::stop_hold(r->car, r->layout, rules::airborne(r->car, r->layout));
    EXPECT_EQ(r->car.vel.x.bits, fl(10.0f).bits);
    EXPECT_EQ(r->car.vel.y.bits, fl(1.0f).bits);

    // Standing, the zero step's stop reads the largest inverse step: a_x saturates, no trap.
    auto s = rolling_car();
    s->car.time_scale = F{};
    rules::step_length(s->car);
    s->car.speed = fl(-1.0f);
    s->car.w[0].fx_brake = fl(5000.0f);
    // Only dt is put back; inv_dt keeps the largest value. The brake force would lift the speed
    // from -1 to about 3.6, which crosses zero, so the stopping path multiplies 1 by that inverse.
    s->car.dt = fl(1.0f);
    forward(*s);
    EXPECT_EQ(s->car.speed.bits, 0u);
    EXPECT_EQ(s->car.a_x.bits, 0x7FFFFFFFu);
}

// The answer depends on whether the loads of the counted wheels sum to zero, not on each load. 100
// - 100 + 50 - 50 therefore counts as airborne, a load on wheel 3 is ignored when the count is 3,
// and a count of 255 reads no further than the four wheels.
TEST(Airborne, NoWheelsOrLoadsThatCancel) {
    struct Case {
        const char* name;
        std::uint8_t wheels;
        std::array<float, 4> loads;
        bool airborne;
    };
    const Case cases[] = {
        {"no_wheels", 0, {100, 100, 100, 100}, true},
        {"loads_cancel", 4, {100, -100, 50, -50}, true},
        {"loaded", 4, {0, 0, 0, 1}, false},
        {"uncounted_wheel_loaded", 3, {0, 0, 0, 1}, true},
        {"any_count_stops_at_four", 255, {0, 0, 0, 1}, false},
        {"minus_zero", 2, {-0.0f, -0.0f, 5, 5}, true},
    };
    for (const Case& c : cases) {
        auto r = rolling_car();
        r->layout.bytes[1] = c.wheels;
        for (int i = 0; i < 4; ++i) r->car.w[i].load = fl(c.loads[i]);
        EXPECT_EQ(rules::airborne(r->car, r->layout), c.airborne) << c.name;
    }
}

// --- The stop hold ---

struct HoldCase {
    std::string name;
    std::uint16_t hold = 0;
    bool airborne = false;
    std::uint8_t race_hold = 0;
    std::uint8_t driver_kind = 0;
    std::int8_t control = 0;
    float speed = 0.1f;
    float slip_fade = 0.0f;
    float brake = 0.5f;
    float handbrake = 0.0f;
    // integrate adds the acceleration to the level velocity; hold_still clears velocity, speed and
    // accelerations; held_in_place clears only the level velocity, yaw rate and drive_sum;
    // unchanged writes nothing.
    enum { integrate, hold_still, held_in_place, unchanged } expect = integrate;
};

// The defaults describe a braked, slow car that would be held still, so a case names just what
// departs from that. The combined cases fix the priority: hold wins over airborne and driver_kind,
// race_hold over driver_kind, and driver_kind 8 over control.
std::vector<HoldCase> hold_cases() {
    std::vector<HoldCase> v;
    auto add = [&](HoldCase c) { v.push_back(c); };
    add({.name = "brake_below_creep_holds", .expect = HoldCase::hold_still});
    add({.name = "handbrake_holds", .brake = 0.0f, .handbrake = 0.2f, .expect = HoldCase::hold_still});
    add({.name = "no_pedal_integrates", .brake = 0.0f});
    add({.name = "minus_zero_pedal_integrates", .brake = -0.0f});
    add({.name = "above_creep_integrates", .speed = 0.3f});
    add({.name = "backward_above_creep_integrates", .speed = -0.3f});
    add({.name = "at_creep_holds", .speed = 0.27777773f, .expect = HoldCase::hold_still});
    add({.name = "standing_holds", .speed = 0.0f, .expect = HoldCase::hold_still});
    add({.name = "sliding_wheel_integrates", .slip_fade = 0.1f});
    add({.name = "race_hold_holds", .race_hold = 1, .driver_kind = 1, .speed = 30.0f, .brake = 0.0f,
         .expect = HoldCase::hold_still});
    for (std::uint8_t k : {1, 2, 4})
        add({.name = "driver_kind_" + std::to_string(k) + "_integrates", .driver_kind = k});
    add({.name = "driver_kind_8_holds_at_speed", .driver_kind = 8, .control = 1, .speed = 30.0f, .brake = 0.0f,
         .expect = HoldCase::hold_still});
    add({.name = "driver_kind_3_decides_by_the_rest", .driver_kind = 3, .expect = HoldCase::hold_still});
    for (std::int8_t m : {1, 2})
        add({.name = "control_" + std::to_string(m) + "_integrates", .control = m});
    add({.name = "control_3_decides_by_the_rest", .control = 3, .expect = HoldCase::hold_still});
    add({.name = "pit_hold_stops_level_motion", .hold = 5, .driver_kind = 1, .speed = 20.0f,
         .expect = HoldCase::held_in_place});
    add({.name = "pit_hold_before_airborne", .hold = 1, .airborne = true, .expect = HoldCase::held_in_place});
    add({.name = "airborne_keeps_the_velocity", .airborne = true, .speed = 20.0f, .expect = HoldCase::unchanged});
    add({.name = "airborne_standing_keeps_the_velocity", .airborne = true, .expect = HoldCase::unchanged});
    return v;
}

TEST(StopHold, DecisionTable) {
    for (const HoldCase& hc : hold_cases()) {
        auto r = rolling_car();
        auto& c = r->car;
        c.hold = hc.hold;
        c.race_hold = hc.race_hold;
        c.driver_kind = hc.driver_kind;
        c.control = hc.control;
        c.speed = fl(hc.speed);
        c.lat_speed = fl(0.05f);
        c.w[3].slip_fade = fl(hc.slip_fade);
        c.brake_pedal = fl(hc.brake);
        c.handbrake = fl(hc.handbrake);
        c.a_x = fl(3.0f);
        c.a_y = fl(-2.0f);
        c.drive_sum = fl(3000.0f);
        c.yaw_rate = fl(0.1f);
        c.lat_g = fl(0.2f);
        // The level velocity (0.08, 0.06) is 0.1 along fwd, matching the default speed.
        // Integrating gives e = 3 / 60 = 0.05 and h = -2 / 60, so x gains 0.04 + 0.02 and ends
        // near 0.14, while y ends near 0.063.
        c.vel = {fl(0.08f), fl(0.06f), fl(-0.5f)};
        c.fwd = {fl(0.8f), fl(0.6f), F{}};
        c.lat = {fl(-0.6f), fl(0.8f), F{}};
        auto before = std::make_unique<Record>();
        // A byte copy of the whole record, padding included, lets the final memcmp catch a write
        // to any field the case does not expect.
        std::memcpy(before.get(), r.get(), sizeof(Record));
        rules::stop_hold(c, r->layout, hc.airborne);
        auto& b = before->car;
        switch (hc.expect) {
        case HoldCase::integrate: {
            // vel += (a_x dt) fwd + (a_y dt) lat, both level components
            const F e = ee::mul(b.a_x, b.dt);
            const F h = ee::mul(b.a_y, b.dt);
            const F ex = ee::mul(e, b.fwd.x);
            const F hx = ee::mul(h, b.lat.x);
            const F dx = ee::add(ex, hx);
            const F ey = ee::mul(e, b.fwd.y);
            const F hy = ee::mul(h, b.lat.y);
            const F dy = ee::add(ey, hy);
            b.vel.x = ee::add(b.vel.x, dx);
            b.vel.y = ee::add(b.vel.y, dy);
            break;
        }
        case HoldCase::hold_still:
            b.yaw_rate = b.vel.x = b.vel.y = b.drive_sum = b.a_x = b.a_y = b.lat_g = b.speed = b.lat_speed = F{};
            break;
        case HoldCase::held_in_place: // not speed, a_x, a_y or lat_g
            b.drive_sum = b.yaw_rate = b.vel.x = b.vel.y = F{};
            break;
        case HoldCase::unchanged:
            break;
        }
        EXPECT_EQ(std::memcmp(before.get(), r.get(), sizeof(Record)), 0) << hc.name;
        EXPECT_EQ(c.vel.z.bits, fl(-0.5f).bits) << hc.name;
    }
}

// Each step the drive of 8000 / 1090 / 60 gives 0.122 m/s, still below the creep speed, so the
// hold wipes it out before it can build up. Once the pedal is released, the same 0.122 must appear
// in the velocity after one step.
TEST(StopHold, AHeldCarStaysStillEvenWhenTheDriveWouldMoveIt) {
    auto r = rolling_car();
    auto& c = r->car;
    c.speed = F{};
    c.brake_pedal = fl(0.3f);
    c.rolling = fl(0.0f);
    for (auto& w : c.w) w.fx_drive = fl(2000.0f);
    c.fwd = {kOne, F{}, F{}};
    c.lat = {F{}, kOne, F{}};
    for (int step = 0; step < 30; ++step) {
        // forward_step adds to drive_sum and a_x, so the caller clears both before each step.
        c.drive_sum = F{};
        c.a_x = F{};
        forward(*r);
        rules::stop_hold(c, r->layout, rules::airborne(c, r->layout));
    }
    EXPECT_EQ(c.vel.x.bits, 0u);
    EXPECT_EQ(c.speed.bits, 0u);
    c.brake_pedal = F{};
    c.drive_sum = F{};
    c.a_x = F{};
    forward(*r);
    rules::stop_hold(c, r->layout, false);
    EXPECT_NEAR(host(c.vel.x), 8000.0f / 1090.0f / 60.0f, 1e-5f);
}

} // namespace
