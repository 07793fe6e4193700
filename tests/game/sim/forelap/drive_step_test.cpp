/*
 * Checks the drive step of a car in two ways. Random and fixture cars are run through each stage
 * and through a separately written plain form, and the two results must agree bit for bit.
 * Hand-built cars then pin single rules with known numbers: holding and stopping, airborne cars,
 * grip by class, hybrid gears, steering offsets, slip ratios and brake heat. Each comparison
 * starts both sides from equal copies of one state, because the stages write into the car and the
 * part they are given. Float results are mostly compared as raw bits, so a change in rounding or
 * in the sign of zero counts as a failure.
 */
#include "game/sim/forelap/forelap.h"

#include "engine/base/ee_constants.h"
#include "tests/game/sim/forelap/drive_cases.h"
#include "tests/game/sim/forelap/drive_plain.h"
#include "tests/support/forelap_steps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kelv::sim::forelap {
namespace {

using test::DriveRandom;
using test::StepCase;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::to_host;
using torv::sim::exact::first_difference;

// The seeds are fixed and n is printed on failure, so a failing case comes back in the same place
// on the next run. Adding or reordering a draw inside the loop changes the cases that follow it.
constexpr int kCases = 3000;

// Complements first_difference, which compares two cars, by comparing the state kept in the part.
// It uses EXPECT and so reports each differing field and goes on; a caller that wants to stop must
// look at the test's failure state itself.
void same_part(const CarPart& a, const CarPart& b, const std::string& what) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.tire.steer_offset[i].bits, b.tire.steer_offset[i].bits) << what << " offset " << i;
        EXPECT_EQ(a.steer_offset_rate[i].bits, b.steer_offset_rate[i].bits) << what << " rate " << i;
        EXPECT_EQ(a.tire.combine_mode[i], b.tire.combine_mode[i]) << what << " kind " << i;
        EXPECT_EQ(a.tire.slip_force_term[i].bits, b.tire.slip_force_term[i].bits) << what << " memory " << i;
    }
    EXPECT_EQ(a.tire.mean_slip.bits, b.tire.mean_slip.bits) << what;
    EXPECT_EQ(a.hybrid.motor_store.bits, b.hybrid.motor_store.bits) << what;
    EXPECT_EQ(a.hybrid.charge_word, b.hybrid.charge_word) << what;
    EXPECT_EQ(a.hybrid.box_state, b.hybrid.box_state) << what;
    EXPECT_EQ(a.fuel_total.bits, b.fuel_total.bits) << what;
    EXPECT_EQ(a.mileage, b.mileage) << what;
    EXPECT_EQ(a.mileage_countdown, b.mileage_countdown) << what;
    EXPECT_EQ(a.drive.ratio_factor.bits, b.drive.ratio_factor.bits) << what;
    // Only the tested side is looked at. Parts are copied freely in these tests, so a pointer left
    // set after a call would go on pointing at the car of an earlier call.
    EXPECT_EQ(a.drive.hybrid_car, nullptr) << what;
    // A bytewise comparison, so inside the chassis +0 and -0 differ as well, as they do in the
    // comparisons of bits above.
    EXPECT_EQ(std::memcmp(&a.chassis, &b.chassis, sizeof a.chassis), 0) << what;
}

TEST(ForelapWheelSteer, StagesEqualThePlainFormOnRandomCars) {
    DriveRandom rnd(0x5EE0106u);
    for (int n = 0; n < kCases; ++n) {
        const StepCase c = rnd.drive_case();
        const test::DriveTables t = rnd.drive_tables();
        {
            // The car is reached through a pointer, hence test::copy and not plain assignment.
            // Each block copies c afresh, so that one stage's output is not the next stage's input
            // and a failure names the stage that caused it.
            StepCase a = test::copy(c), b = test::copy(c);
            forelap::wheel_steer(*a.car, a.part, t.tables);
            drive_plain::wheel_steer(*b.car, b.part, t.tables);
            // An empty string means that no difference was found. ASSERT ends the test at the
            // first bad case, since thousands of further cases would add little.
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "wheel_steer " << n;
            same_part(a.part, b.part, "wheel_steer " + std::to_string(n));
            // Both forms read the same car and part here, the ones wheel_steer has just written,
            // so a mismatch can only come from wheel_angle itself.
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(forelap::wheel_angle(*a.car, a.part, t.tables, i).bits,
                          drive_plain::wheel_angle(*a.car, a.part, t.tables, i).bits)
                    << n;
        }
        {
            StepCase a = test::copy(c), b = test::copy(c);
            forelap::slip_ratios(*a.car, a.part.tire, a.part.layout, t.tables);
            drive_plain::slip_ratios(*b.car, b.part.tire, b.part.layout, t.tables);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "slip_ratios " << n;
        }
        {
            StepCase a = test::copy(c), b = test::copy(c);
            forelap::brake_heat(*a.car, a.part.layout, t.tables.brake_heat);
            drive_plain::brake_heat(*b.car, b.part.layout, t.tables.brake_heat);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "brake_heat " << n;
        }
    }
}

TEST(ForelapDynamics, PiecesEqualThePlainFormOnRandomCars) {
    DriveRandom rnd(0xD1105u);
    for (int n = 0; n < kCases; ++n) {
        const StepCase c = rnd.drive_case();
        const test::DriveTables t = rnd.drive_tables();
        {
            StepCase a = test::copy(c), b = test::copy(c);
            forelap::class_grip(*a.car, a.part.layout, t.grip);
            drive_plain::class_grip(*b.car, b.part.layout, t.grip);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "class_grip " << n;
        }
        // The airborne flag is passed in both values and not worked out from the loads, so each
        // random car takes both branches, even where its own loads would give only one.
        for (const bool air : {false, true}) {
            StepCase a = test::copy(c), b = test::copy(c);
            forelap::lateral_yaw(*a.car, a.part, air, t.tables);
            drive_plain::lateral_yaw(*b.car, b.part, air, t.tables);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "lateral_yaw " << n;
            StepCase x = test::copy(c), y = test::copy(c);
            forelap::stop_hold(*x.car, x.part.layout, air);
            drive_plain::stop_hold(*y.car, y.part.layout, air);
            ASSERT_EQ(first_difference(*x.car, *y.car), "") << "stop_hold " << n;
        }
    }
}

// The fixture cars (turbo, four-wheel drive, hybrid, shifter) in random states: the whole
// drive step against the plain one, the full edition's blocks called in the written order.
TEST(ForelapDynamics, EqualsThePlainFormOnFixtureCars) {
    const kelv::test::ForelapField field = kelv::test::forelap_fixture_field();
    // The loop below takes cars by n modulo this size, so 1200 cases give each of the four fixture
    // cars 300 random states.
    ASSERT_EQ(field.cars.size(), 4u);
    DriveRandom rnd(0xD7A1u);
    for (int n = 0; n < 1200; ++n) {
        const std::size_t k = static_cast<std::size_t>(n) % field.cars.size();
        const test::DriveTables t = rnd.drive_tables();
        // Starts from the fixture's own tables and replaces only the surface steering and the
        // steer mode with random ones. The remaining tables keep the values that belong to these
        // cars.
        Tables tables = field.own_tables;
        tables.surface_steer = t.tables.surface_steer;
        tables.slip_force.steer_mode = t.tables.slip_force.steer_mode;
        Car car = field.cars[k];
        CarPart part = field.parts[k];
        car.throttle = rnd.f(0.0f, 1.0f);
        // When u(4) gives 0 the speed is drawn within half a metre per second of standstill. That
        // range takes in the 1 km/h limit of the hold rule, about 0.278 m/s, which the wide range
        // would seldom hit.
        car.speed = rnd.u(4) == 0 ? rnd.f(-0.5f, 0.5f) : rnd.f(-20.0f, 80.0f);
        car.vel = {rnd.f(-20.0f, 80.0f), rnd.f(-5.0f, 5.0f), torv::ee::F{}};
        car.clutch_req = rnd.f(0.0f, 1.0f);
        // Gears 9 and 255 lie far above the others on purpose: both forms must agree on them too.
        // In the picks below, a value listed more than once is drawn more often, which keeps the
        // ordinary states frequent.
        car.gear = rnd.pick({0, 1, 2, 3, 9, 255});
        car.reverse_req = static_cast<std::int8_t>(rnd.pick({0, 0, 1}));
        car.hold = rnd.pick({0, 0, 0, 1});
        car.race_hold = rnd.pick({0, 0, 1});
        car.control = static_cast<std::int8_t>(rnd.pick({0, 0, 1}));
        car.driver_kind = rnd.pick({0, 0, 8});
        car.brake_pedal = rnd.f(0.0f, 1.0f);
        car.omega = rnd.f(0.0f, 900.0f);
        for (auto& w : car.w) {
            // An exact zero load stands for a wheel off the ground, which a draw from the
            // continuous range would not give.
            w.load = rnd.u(6) == 0 ? torv::ee::F{} : rnd.f(1000.0f, 6000.0f);
            w.rim_speed = rnd.f(-10.0f, 80.0f);
            w.hub_vx = rnd.f(-10.0f, 80.0f);
            w.hub_vy = rnd.f(-5.0f, 5.0f);
            w.slip_ratio = rnd.f(-1.0f, 1.0f);
            // 23 and 30 lie on either side of 24, the number from which a surface can no longer be
            // marked for the steering offset.
            w.surface = rnd.pick({0, 1, 2, 6, 13, 23, 30});
            w.brake = rnd.f(0.0f, 1.0f);
            w.steer = rnd.f(-0.4f, 0.4f);
            w.flags = rnd.pick({0, 2, 4, 8});
            w.peak_force = rnd.f(0.0f, 8000.0f);
        }
        // Byte 1 is the wheel count. 0, 3 and 255 are counts other than two or four, and the two
        // forms must still treat them alike.
        if (rnd.u(8) == 0) part.layout.bytes[1] = rnd.pick({0, 3, 255});
        Car a = car, b = car;
        CarPart pa = part, pb = part;
        forelap::dynamics(a, pa, t.grip, tables);
        drive_plain::dynamics(b, pb, t.grip, tables);
        ASSERT_EQ(first_difference(a, b), "") << n;
        ASSERT_EQ(a.later.ratio.bits, b.later.ratio.bits) << n;
        same_part(pa, pb, "dynamics " + std::to_string(n));
        // same_part only records its failures, so the loop is left here; otherwise one fault would
        // be reported again for the cases after it.
        if (::testing::Test::HasFailure()) return;
    }
}

// A four-wheeled car rolling at 20 m/s with loads, for the hold rule's cases.
Car rolling_car(const kelv::test::ForelapField& f) {
    Car car = f.cars[0];
    car.hold = 0;
    car.race_hold = 0;
    car.driver_kind = 0;
    car.control = 0;
    car.a_x = from_int(3);
    car.a_y = from_int(2);
    car.vel = {from_int(20), from_int(1), torv::ee::F{}};
    // 0x3F800000 is 1, so the car's axes lie along x and y. The velocity of 20 and 1 can then be
    // read directly as forward and sideways speed.
    car.fwd = {F{0x3F800000u}, F{}, F{}};
    car.lat = {F{}, F{0x3F800000u}, F{}};
    // 1/60 cut off at the last bit; rounding to nearest would end in 9. Expected values that are
    // compared by bits depend on the exact pattern.
    car.dt = F{0x3C888888u};
    return car;
}

TEST(ForelapDynamics, TheHoldRuleByCase) {
    const kelv::test::ForelapField field = kelv::test::forelap_fixture_field();
    const auto layout = field.parts[0].layout;
    struct Case {
        const char* name;
        std::uint16_t hold;
        std::uint32_t speed;
        bool air;
        // True sets slip_fade to 0 on all four wheels, and false sets it to 0.5. The car may be
        // stopped only when it is 0.
        bool fades;
        // Set on wheel 2 alone, with 0 on the others, so the cases also show that one flagged
        // wheel is enough. It is bit value 2 that counts: the case with 4 is not stopped.
        std::uint8_t flag;
        bool stopped; // velocity, a_x, a_y and lat_g cleared
        // With hold, stopped and integrated all unset, the expected result is a car that stop_hold
        // has not changed at all.
        bool integrated;
    };
    // Speeds are given as bits to reach both sides of the limit. 1 km/h is 1/3.6 = 0.2777778 m/s,
    // or 0x3E8E38E3: at that value the car is still integrated, and one bit lower it is stopped,
    // so the comparison is strictly less. 0x3E800000 is 0.25 m/s, or 0.9 km/h. Negative zero
    // counts as slow.
    const Case cases[] = {
        {"held", 1, 0x41A00000u, false, false, 0, false, false},
        {"airborne", 0, 0x41A00000u, true, false, 0, false, false},
        {"0.9 km/h standing", 0, 0x3E800000u, false, true, 2, true, false},
        {"1 km/h exactly", 0, 0x3E8E38E3u, false, true, 2, false, true},
        {"just below 1 km/h", 0, 0x3E8E38E2u, false, true, 2, true, false},
        {"slow without the flag", 0, 0x3E800000u, false, true, 4, false, true},
        {"slow with a fade", 0, 0x3E800000u, false, false, 2, false, true},
        {"negative zero speed", 0, 0x80000000u, false, true, 2, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Car car = rolling_car(field);
        car.hold = k.hold;
        car.speed = torv::ee::F{k.speed};
        car.lat_g = from_int(1);
        for (int i = 0; i < 4; ++i) {
            car.w[i].slip_fade = k.fades ? torv::ee::F{} : torv::ee::F{0x3F000000u};
            car.w[i].flags = i == 2 ? k.flag : 0;
        }
        const Car was = car;
        forelap::stop_hold(car, layout, k.air);
        if (k.hold != 0) {
            EXPECT_EQ(car.vel.x.bits, 0u);
            EXPECT_EQ(car.vel.y.bits, 0u);
            EXPECT_EQ(car.yaw_rate.bits, 0u);
            EXPECT_EQ(car.drive_sum.bits, 0u);
            // This is where holding differs from stopping: a held car loses its velocity, yaw rate
            // and drive sum but keeps a_x, a_y and lat_g, while a stopped car has those three
            // cleared as well.
            EXPECT_EQ(car.a_x.bits, was.a_x.bits);
            EXPECT_EQ(car.a_y.bits, was.a_y.bits);
            EXPECT_EQ(car.lat_g.bits, was.lat_g.bits);
        } else if (k.stopped) {
            for (auto v : {car.vel.x, car.vel.y, car.a_x, car.a_y, car.lat_g, car.speed, car.yaw_rate})
                EXPECT_EQ(v.bits, 0u);
        } else if (k.integrated) {
            // An a_x of 3 over one step adds about 0.05 to the 20 m/s. Only the direction is
            // checked here; the exact bits are covered by the comparison with the plain form.
            EXPECT_GT(to_host(car.vel.x), to_host(was.vel.x));
            EXPECT_EQ(car.a_x.bits, was.a_x.bits);
        } else {
            // Airborne: the whole car is compared, so a write to any field that first_difference
            // covers would show, not just one to the velocity.
            EXPECT_EQ(first_difference(car, was), "");
        }
    }
}

// A held car through the whole step, several steps: still, while the step's accelerations stay.
TEST(ForelapDynamics, AHeldCarNeverMovesYetKeepsItsAccelerations) {
    kelv::test::ForelapField f = kelv::test::forelap_fixture_field();
    for (std::size_t k = 0; k < f.cars.size(); ++k) {
        Car& car = f.cars[k];
        car.hold = 1;
        car.throttle = from_int(1);
        // Several steps, so that anything carried over from one step to the next would also have
        // to leave the car still, even under full throttle.
        for (int s = 0; s < 5; ++s) {
            forelap::dynamics(car, f.parts[k], {}, f.own_tables);
            EXPECT_EQ(car.vel.x.bits, 0u);
            EXPECT_EQ(car.vel.y.bits, 0u);
            EXPECT_EQ(car.yaw_rate.bits, 0u);
            EXPECT_EQ(car.drive_sum.bits, 0u);
        }
        // Works out the side force once more on a copy of the final car. The held car must already
        // contain the same a_y and lat_g, which shows that the hold, which runs on the car after
        // them, leaves them in place.
        Car again = car;
        const bool air = rules::airborne(again, f.parts[k].layout);
        forelap::lateral_yaw(again, f.parts[k], air, f.own_tables);
        EXPECT_EQ(car.a_y.bits, again.a_y.bits) << k;
        EXPECT_EQ(car.lat_g.bits, again.lat_g.bits) << k;
    }
}

TEST(ForelapDynamics, AnAirborneCarHasNoSideForceAndIsNotIntegrated) {
    const kelv::test::ForelapField field = kelv::test::forelap_fixture_field();
    Car car = rolling_car(field);
    CarPart part = field.parts[0];
    // dynamics takes no airborne argument and finds it out from the car, so the loads of all the
    // wheels are cleared. rolling_car set a_y to 2, hence the zero checked below must have been
    // written by the step.
    for (auto& w : car.w) w.load = torv::ee::F{};
    car.speed = from_int(20);
    const Car was = car;
    forelap::dynamics(car, part, {}, field.own_tables);
    EXPECT_EQ(car.lat_g.bits, 0u);
    EXPECT_EQ(car.a_y.bits, 0u);
    EXPECT_EQ(car.vel.x.bits, was.vel.x.bits);
    EXPECT_EQ(car.vel.y.bits, was.vel.y.bits);
}

TEST(ForelapDynamics, GripByClassOnlyForComputerDrivers) {
    const auto layout = rules::default_wheel_layout();
    Car car{};
    car.p.drive_class = 6; // entry 2
    for (auto& w : car.w) {
        w.slip_fade = from_int(1);
        w.circle = from_int(2);
    }
    // -100 is the edge case: the factor is 1 + entry x 0.01, which on paper is 0 here. The entries
    // beside it are 0 and would leave the values unchanged.
    std::array<std::int8_t, 4> grip{0, 0, -100, 0};
    Car player = car;
    forelap::class_grip(player, layout, grip);
    EXPECT_EQ(first_difference(player, car), "");
    Car computer = car;
    computer.control = 1;
    forelap::class_grip(computer, layout, grip);
    // The stored 0.01 is slightly too small, so 100 times it, cut off to 24 bits, is 1 - 2^-24,
    // and 1 minus that leaves 2^-24. Rounding to nearest would give 0. The circle of 2 becomes
    // 2^-23 in the same way.
    EXPECT_EQ(computer.w[0].slip_fade.bits, 0x33800000u); // 2^-24, not 0
    EXPECT_EQ(computer.w[3].circle.bits, 0x34000000u);
    Car paced = car;
    // control stays 0 here, so the driver kind by itself is enough to bring in the grip table.
    paced.driver_kind = 5;
    grip[2] = 20;
    forelap::class_grip(paced, layout, grip);
    // Built with the same add and mul as the tested arithmetic, since the result is compared by
    // bits; a factor of 1.2 written on the host could differ in the last bit.
    const F factor = torv::ee::add(from_int(1), torv::ee::mul(from_int(20), torv::ee::F{0x3C23D70Au}));
    EXPECT_EQ(paced.w[1].slip_fade.bits, torv::ee::mul(from_int(1), factor).bits);
    EXPECT_EQ(paced.w[1].circle.bits, torv::ee::mul(from_int(2), factor).bits);
    Car other = car;
    other.control = 2;
    // The reverse of the first table: entry 2 is 0, a factor of 1, while its neighbours would give
    // about 1.2. Reading the wrong entry for class 6 would therefore change the wheels.
    grip = {20, 20, 0, 20};
    forelap::class_grip(other, layout, grip);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(other.w[i].slip_fade.bits, car.w[i].slip_fade.bits);
        EXPECT_EQ(other.w[i].circle.bits, car.w[i].circle.bits);
    }
}

TEST(ForelapDynamics, HybridGearsByCase) {
    const kelv::test::ForelapField field = kelv::test::forelap_fixture_field();
    // The hybrid is the third of the fixture cars, so a change in the order of the fixture must be
    // followed here.
    const std::size_t h = 2;
    struct Case {
        const char* name;
        float speed;
        float throttle;
        std::int8_t reverse;
        std::uint8_t gear;
        std::uint8_t expect;
    };
    // Gear 0 is reverse and 1 is forward. A request for reverse wins even at 5 m/s forward, and
    // throttle without it selects forward even while rolling back. Without throttle the speed
    // decides, but only beyond 1 km/h: -0.2 m/s is about 0.7 km/h and keeps the gear, while -2 m/s
    // changes it.
    const Case cases[] = {
        {"rolling back without throttle", -2.0f, 0.0f, 0, 1, 0},
        {"rolling back slowly", -0.2f, 0.0f, 0, 1, 1},
        {"throttle without reverse", -2.0f, 0.5f, 0, 0, 1},
        {"standing without throttle, first", 0.0f, 0.0f, 0, 1, 1},
        {"standing without throttle, reverse", 0.0f, 0.0f, 0, 0, 0},
        {"reverse asked", 5.0f, 0.5f, 1, 1, 0},
        {"forward above 1 km/h", 2.0f, 0.0f, 0, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Car car = field.cars[h];
        CarPart part = field.parts[h];
        car.p.d.kind = 3;
        // Called before the case's values are set, so that nothing the start writes into the car
        // can replace the speed, throttle, reverse request or gear under test.
        forelap::hybrid_start(car, part);
        car.hold = 1; // keeps the speed as set
        car.speed = from_host(k.speed);
        car.throttle = from_host(k.throttle);
        car.reverse_req = k.reverse;
        car.gear = k.gear;
        forelap::dynamics(car, part, {}, field.own_tables);
        EXPECT_EQ(car.gear, k.expect);
        EXPECT_EQ(part.drive.hybrid_car, nullptr);
    }
}

TEST(ForelapDynamics, TheOffsetSteersTheSideForceButNotTheWheels) {
    const kelv::test::ForelapField field = kelv::test::forelap_fixture_field();
    Car car = rolling_car(field);
    CarPart part = field.parts[0];
    for (int i = 0; i < 4; ++i) {
        car.w[i].steer = from_host(0.1f);
        car.w[i].force_a = from_int(2000);
        car.w[i].fx_drive = from_int(500);
        // The offset of 0.3 is kept well away from the wheel's own angle of 0.1, so that a mode
        // which uses one, the other or both gives a different side force.
        part.tire.steer_offset[i] = from_host(0.3f);
    }
    for (auto& r : part.tire.tire) r.x1da = 1; // the force follows the wheel's angle
    Tables tables = field.own_tables;
    std::array<std::uint32_t, 3> lateral{};
    for (std::int32_t mode : {0, 1, 2}) {
        tables.slip_force.steer_mode = mode;
        Car c = car;
        forelap::lateral_yaw(c, part, false, tables);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.w[i].steer.bits, car.w[i].steer.bits) << mode;
        lateral[static_cast<std::size_t>(mode)] = c.a_y.bits;
        EXPECT_NE(c.a_y.bits, 0u) << mode;
    }
    // All three pairs are compared, since two inequalities would still let the remaining pair be
    // equal. Each mode must use the offset in its own way.
    EXPECT_NE(lateral[0], lateral[1]);
    EXPECT_NE(lateral[0], lateral[2]);
    EXPECT_NE(lateral[1], lateral[2]);
    // Through the whole step: the wheels' angles stay, and every tyre kind is written, also
    // for wheels beyond a two-wheel count.
    part.layout.bytes[1] = 2;
    for (auto& r : part.tire.tire) r.x1da = 5;
    // 77 is only a marker. x1da is 5 throughout, so a wheel the step had skipped, such as 2 or 3
    // under the count of two, would still show 77.
    part.tire.combine_mode = {77, 77, 77, 77};
    tables.slip_force.steer_mode = 2;
    Car c = car;
    forelap::dynamics(c, part, {}, tables);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.w[i].steer.bits, car.w[i].steer.bits) << i;
        EXPECT_EQ(part.tire.combine_mode[i], 5) << i;
    }
}

TEST(ForelapDynamics, AZeroGripSumSaturatesLateralG) {
    const kelv::test::ForelapField field = kelv::test::forelap_fixture_field();
    Car car = rolling_car(field);
    CarPart part = field.parts[0];
    for (auto& r : part.tire.tire) r.grip = torv::ee::F{};
    for (auto& w : car.w) w.force_a = from_int(1000);
    forelap::lateral_yaw(car, part, false, field.own_tables);
    // Guards the case itself: with no side acceleration the last check would be about zero over
    // zero, not about a force over a zero sum.
    ASSERT_FALSE(torv::ee::is_zero(car.a_y));
    // The result is the largest bit pattern and not an infinity. The mask drops the sign, which is
    // not the point here. On the host this pattern is a NaN, so it has to be compared as bits.
    EXPECT_EQ(car.lat_g.bits & 0x7FFFFFFFu, 0x7FFFFFFFu);
}

// ---- Wheel steering, slip ratios, brake heat ----

struct SteerFixture {
    Car car{};
    CarPart part;
    Tables tables;
    SteerFixture() {
        car.dt = torv::ee::F{0x3C888888u};
        // The two ratios differ so that the tests can tell which one a wheel took.
        car.p.steer_ratio = {from_host(0.8f), from_host(1.1f)};
        car.steer_cmd = from_host(0.2f);
        part.layout = rules::default_wheel_layout();
        for (int i = 0; i < 2; ++i) part.layout.bytes[43 + i] = 1; // wheels 0 and 1 ahead of the centre
        part.xe_pair = {from_int(4000), from_int(4000)};
        // These make the offset a damped spring: acceleration = gain x (target - offset) - factor
        // x rate, with a limit of 0.1. The mode is not set here, so a test that wants the offset
        // to move has to choose one.
        auto& s = tables.surface_steer;
        s.limit = {from_host(0.1f), from_host(0.1f)};
        s.gain = {from_int(30), from_int(30)};
        s.factor = {from_int(3), from_int(3)};
        // A non-zero slip_fade marks a wheel as moving; the test of a still wheel sets it to 0.
        for (auto& w : car.w) w.slip_fade = from_host(0.5f);
    }
    void steps(int n) {
        for (int k = 0; k < n; ++k) forelap::wheel_steer(car, part, tables);
    }
};

TEST(ForelapWheelSteer, ModeZeroSetsOnlyTheAngles) {
    SteerFixture f;
    // Every entry has its own value, so a swap between wheels or between fields would show as well
    // as a plain overwrite.
    f.part.tire.steer_offset = {from_int(1), from_int(2), from_int(3), from_int(4)};
    f.part.steer_offset_rate = {from_int(5), from_int(6), from_int(7), from_int(8)};
    for (auto& t : f.car.t) {
        t.steer_sin = from_int(9);
        t.steer_cos = from_int(10);
    }
    const CarPart part = f.part;
    const Car was = f.car;
    f.steps(3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.part.tire.steer_offset[i].bits, part.tire.steer_offset[i].bits);
        EXPECT_EQ(f.part.steer_offset_rate[i].bits, part.steer_offset_rate[i].bits);
        EXPECT_EQ(f.car.t[i].steer_sin.bits, was.t[i].steer_sin.bits);
        EXPECT_EQ(f.car.t[i].steer_cos.bits, was.t[i].steer_cos.bits);
    }
    // Front wheel of side 0 takes ratio [0] for a positive command, [1] for a negative one.
    EXPECT_EQ(f.car.w[0].steer.bits, torv::ee::mul(f.car.steer_cmd, f.car.p.steer_ratio[0]).bits);
    // For a positive command the two sides take opposite ratios: 0.2 x 0.8 = 0.16 on wheel 0 and
    // 0.2 x 1.1 = 0.22 on wheel 1. With a negative command they change places, so steering left
    // and right mirror each other.
    EXPECT_EQ(f.car.w[1].steer.bits, torv::ee::mul(f.car.steer_cmd, f.car.p.steer_ratio[1]).bits);
    EXPECT_EQ(f.car.w[2].steer.bits, 0u);
    f.car.steer_cmd = from_host(-0.2f);
    f.steps(1);
    EXPECT_EQ(f.car.w[0].steer.bits, torv::ee::mul(f.car.steer_cmd, f.car.p.steer_ratio[1]).bits);
    EXPECT_EQ(f.car.w[1].steer.bits, torv::ee::mul(f.car.steer_cmd, f.car.p.steer_ratio[0]).bits);
}

TEST(ForelapWheelSteer, OnAMarkedSurfaceModeTwoFollowsTheSteeringWithinTheLimit) {
    SteerFixture f;
    f.tables.surface_steer.mode = 2;
    f.tables.surface_steer.surfaces[3] = 1;
    for (auto& w : f.car.w) w.surface = 3;
    // Wheel 0 turns to 0.5 x 0.8 = 0.4 at once while its offset starts at 0. The limit applies to
    // the gap between the two, so after the first step the offset must already be at least about
    // 0.3.
    f.car.steer_cmd = from_host(0.5f);
    float largest = 0.0f;
    for (int k = 0; k < 240; ++k) {
        f.steps(1);
        const float gap = to_host(f.part.tire.steer_offset[0]) - to_host(f.car.w[0].steer);
        largest = std::max(largest, std::abs(gap));
        ASSERT_LE(std::abs(gap), 0.1f + 1e-6f) << k;
        // Despite their names, these two fields receive the offset and its rate here, not a cosine
        // and a sine.
        EXPECT_EQ(f.car.t[0].steer_cos.bits, f.part.tire.steer_offset[0].bits);
        EXPECT_EQ(f.car.t[0].steer_sin.bits, f.part.steer_offset_rate[0].bits);
    }
    EXPECT_GT(largest, 0.05f); // it lagged, held at the limit
    EXPECT_NEAR(to_host(f.part.tire.steer_offset[0]), to_host(f.car.w[0].steer), 0.01f); // then caught up
}

TEST(ForelapWheelSteer, OnAMarkedSurfaceModeOneSpringsBackToZero) {
    SteerFixture f;
    f.tables.surface_steer.mode = 1;
    f.tables.surface_steer.surfaces[3] = 1;
    for (auto& w : f.car.w) w.surface = 3;
    f.part.tire.steer_offset = {from_host(0.08f), from_host(-0.08f), from_host(0.05f), F{}};
    // 300 steps are about 5 s. With gain 30 and factor 3 the swing fades roughly as exp(-1.5 t),
    // so 0.08 falls far below the bound of 0.002. The starting offsets cover both signs.
    f.steps(300);
    for (int i = 0; i < 3; ++i) EXPECT_LT(std::abs(to_host(f.part.tire.steer_offset[i])), 0.002f) << i;
}

TEST(ForelapWheelSteer, AStillWheelInModeTwoOnlyDamps) {
    SteerFixture f;
    f.tables.surface_steer.mode = 2;
    for (auto& w : f.car.w) w.slip_fade = F{};
    f.car.steer_cmd = from_host(0.0625f); // wheel 0 at about 0.05, within the limit of the offset
    f.part.tire.steer_offset[0] = from_host(0.05f);
    f.part.steer_offset_rate[0] = from_host(0.5f);
    f.steps(1);
    // The target is o: acc = gain (o - o) - factor r.
    const F r0 = from_host(0.5f);
    // The gain term is exactly 0 because the target is the offset itself, but it is written out to
    // keep the order of operations. The rate goes from 0.5 to about 0.5 - 1.5/60 = 0.475.
    const F acc = torv::ee::sub(torv::ee::mul(from_int(30), torv::ee::sub(from_host(0.05f), from_host(0.05f))),
                                torv::ee::mul(from_int(3), r0));
    EXPECT_EQ(f.part.steer_offset_rate[0].bits, torv::ee::add(r0, torv::ee::mul(acc, f.car.dt)).bits);
}

TEST(ForelapWheelSteer, SurfacesOfTwentyFourAndMoreAreNeverMarked) {
    for (std::uint8_t s : {24, 25, 200, 255}) {
        SteerFixture f;
        f.tables.surface_steer.mode = 1;
        // Every entry is marked, so the only thing that can leave these surfaces unmarked is the
        // check of the number itself. Surface 23, tried below, is the last that can be marked.
        for (auto& b : f.tables.surface_steer.surfaces) b = 1;
        for (auto& w : f.car.w) {
            w.surface = s;
            // Wheel 2 is not steered, so for an unmarked surface its target is (0.3 - 0) x 0.5 =
            // 0.15. On the marked surface 23 the target is 0, and an offset that starts at 0 stays
            // exactly there.
            w.slip_dir = from_host(0.3f);
        }
        f.steps(1);
        // Not marked and moving: the target (d - st) x 0.5 pulls the offset off 0.
        EXPECT_NE(f.part.tire.steer_offset[2].bits, 0u) << int(s);
    }
    SteerFixture marked;
    marked.tables.surface_steer.mode = 1;
    for (auto& b : marked.tables.surface_steer.surfaces) b = 1;
    for (auto& w : marked.car.w) {
        w.surface = 23;
        w.slip_dir = from_host(0.3f);
    }
    marked.steps(1);
    EXPECT_EQ(marked.part.tire.steer_offset[2].bits, 0u);
}

TEST(ForelapWheelSteer, WheelsInLineSteerAheadOfTheCentreWithTheLean) {
    SteerFixture f;
    f.part.layout.bytes[0] = 1;
    f.part.layout.bytes[1] = 2;
    f.part.layout.bytes[43] = 1;
    f.part.layout.bytes[44] = 0xFF;
    f.tables.body_angles = {from_host(0.2f), F{}, F{}};
    f.part.body_kind = 7; // reads entry 0
    // A toe that must have no effect: the expected angle contains neither it nor the steering
    // ratio, and either would exceed the tolerance of 1e-5.
    f.car.p.toe = {from_host(0.01f), from_host(0.01f)};
    for (const float roll : {0.0f, 0.3f, 1.0f}) {
        f.car.roll = from_host(roll);
        f.car.ground_roll = F{};
        const F front = forelap::wheel_angle(f.car, f.part, f.tables, 0);
        // The factor is 1 when upright and grows with the lean: at a roll of 1 it is 3 - 2 x
        // 0.5403 = 1.919, which makes the front angle about 0.376.
        const float lean = 3.0f - 2.0f * std::cos(roll);
        EXPECT_NEAR(to_host(front), 0.2f * std::cos(0.2f) * lean, 1e-5f) << roll;
        // Wheel 1 lies behind the centre and wheel 3 is beyond the count of two. Both must give
        // exactly +0.
        EXPECT_EQ(forelap::wheel_angle(f.car, f.part, f.tables, 1).bits, 0u);
        EXPECT_EQ(forelap::wheel_angle(f.car, f.part, f.tables, 3).bits, 0u);
    }
}

TEST(ForelapSlipRatios, TheForelapRatioUsesItsReferenceSpeed) {
    SteerFixture f;
    for (auto& r : f.part.tire.tire) r.x1d8 = 1;
    struct Case {
        std::uint8_t lock, spin; // tire_bytes[1], [2]
        float rim;
        float kmh;
    };
    // The first byte serves a rim slower than the hub and the second a faster one. A second byte
    // of 0 falls back to the first, and if both are 0 the reference is 50 km/h. With 40 and 60, a
    // rim of 10 gives 10 / 11.11 = 0.9 and a rim of 30 gives -10 / 16.67 = -0.6.
    const Case cases[] = {{0, 0, 10.0f, 50.0f}, {0, 0, 30.0f, 50.0f}, {40, 0, 10.0f, 40.0f},
                          {40, 0, 30.0f, 40.0f}, {40, 60, 10.0f, 40.0f}, {40, 60, 30.0f, 60.0f}};
    for (const Case& k : cases) {
        f.tables.tire_bytes = {0, k.lock, k.spin};
        for (auto& w : f.car.w) {
            w.steer = F{};
            w.hub_vx = from_int(20);
            w.rim_speed = from_host(k.rim);
        }
        forelap::slip_ratios(f.car, f.part.tire, f.part.layout, f.tables);
        const float want = std::clamp((20.0f - k.rim) / (k.kmh / 3.6f), -1.0f, 1.0f);
        EXPECT_NEAR(to_host(f.car.w[0].slip_ratio), want, 1e-5f) << int(k.lock) << " " << int(k.spin) << " " << k.rim;
        EXPECT_EQ(f.car.w[0].slip_gain.bits, 0x3F800000u);
    }
    for (auto& w : f.car.w) w.rim_speed = from_int(-90);
    forelap::slip_ratios(f.car, f.part.tire, f.part.layout, f.tables);
    EXPECT_EQ(f.car.w[1].slip_ratio.bits, 0xBF800000u);
    EXPECT_EQ(f.car.t[1].slip_state, 1);
    EXPECT_EQ(f.car.t[1].slip_sign, -1);
}

TEST(ForelapBrakeHeat, StaysWithinZeroAndOne) {
    SteerFixture f;
    f.car.p.brake_torque = {from_int(3000), from_int(3000)};
    f.car.p.tire_radius = {from_host(0.3f), from_host(0.3f)};
    const torv::sim::exact::BrakeHeatConsts c{{from_host(0.001f), from_host(0.01f), from_int(5), from_host(0.2f)}};
    for (auto& w : f.car.w) {
        w.brake = from_int(1);
        // The rim turns backwards, so the heating must go by the size of the speed; a signed
        // product would cool the brake instead.
        w.rim_speed = from_int(-60);
    }
    for (int k = 0; k < 600; ++k) forelap::brake_heat(f.car, f.part.layout, c);
    EXPECT_EQ(f.car.w[0].brake_heat.bits, 0x3F800000u);
    for (auto& w : f.car.w) w.brake = F{};
    // Cooling aims below zero, so the heat reaches 0 in a finite time and is stopped there. Aiming
    // at 0 itself would only come ever closer to it.
    for (int k = 0; k < 6000; ++k) forelap::brake_heat(f.car, f.part.layout, c);
    EXPECT_EQ(f.car.w[3].brake_heat.bits, 0u); // cools toward -c3, stops at 0
}

} // namespace
} // namespace kelv::sim::forelap
