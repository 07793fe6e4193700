// The axle step of both release families and the wheel speeds against their plain
// transcription on seeded random cars over the eight releases, the engine torque called at
// most once; then their edge cases by table: the open clutch, the coupling requests, the
// centre lock, the brake hold, the crossing, the short editions' sentinels, stepless ratio,
// hybrid layout and unequal axles, the hand-off, and every differential type.

#include "engine/third_game_physics/axle_step.h"
#include "engine/third_game_physics/wheel_speeds.h"

#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/wheel_torques.h"
#include "tests/engine/third_game_physics/axle_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/hybrid_cars.h"
#include "tests/support/step_cars.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
using torv::sim::Rule;
namespace plain = kelv::test::axle_plain;

// Runs axle_step and wheel_speeds on a car and, on a copy taken beforehand, their counterparts in
// the plain namespace, then asks first_difference for an empty answer, so agreement is exact to
// the bit. Random cars come from axle_car; the table cases start from rolling_car or diff_car and
// change just the fields that reach one rule. Where the plain rules aren't consulted, expected
// values are rebuilt with the torv::ee operations, since host float arithmetic may round
// differently. The last test chains net torques, axle step and wheel speeds for 600 steps and
// compares a hash of the states with stored digests.
constexpr F kOneF{0x3F800000u};
constexpr F kFull{0x47BF6800u};
constexpr F kFullLate{0x47BF67FFu};

// A step car with the fields of the axle step and the wheel speeds drawn over their ranges,
// now and then exactly on the rules' thresholds, with the axle rule at times overridden.
// A friction torque of either sign: the engine's output at closed throttle is its negative.
F random_friction(kelv::test::StepRandom& r) { return r.f(-80, 80); }

// Draws happen in statement order from one seeded generator, and braced pairs draw left to right
// by the language rules. Adding, removing or moving a draw therefore changes the later fields and
// the cars that follow, and with them the counts the random tests demand.
Car axle_car(kelv::test::StepRandom& r, Program release) {
    Car car = r.step_car(release);
    auto& b = car.emulation;
    // An override from 0 to 7 can name any of the eight releases, so a car of one release family
    // also runs the axle rule of the other.
    if (r.u(4) == 0) b.overrides[static_cast<int>(Rule::axle_step)] = static_cast<std::uint8_t>(r.u(8));
    if (r.u(6) == 0) b.overrides[static_cast<int>(Rule::awd_coupling_gain)] = static_cast<std::uint8_t>(r.u(8));
    if (r.u(6) == 0) b.overrides[static_cast<int>(Rule::layout7_step)] = static_cast<std::uint8_t>(r.u(8));
    auto& d = car.p.d;
    // Mostly 0 to 9, one past the highest layout the scripted drive uses, and one time in eight
    // any byte, so values outside the known layouts are compared too.
    d.layout = static_cast<std::uint8_t>(r.u(8) == 0 ? r.u(256) : r.u(10));
    // Any nonzero byte from 1 to 255 stands for unequal axles, not just 1, so a test for equality
    // with 1 in either implementation would show up as a difference.
    d.unequal = static_cast<std::uint8_t>(r.u(3) == 0 ? 1 + r.u(255) : 0);
    d.driven_axle = static_cast<std::uint8_t>(r.u(8) == 0 ? r.u(256) : r.u(2));
    d.gears = static_cast<std::uint8_t>(r.u(8) == 0 ? r.u(256) : 1 + r.u(7));
    d.awd_k = r.u(6) == 0 ? kOneF : r.f(0, 1.2f);
    d.awd_capacity = r.u(4) == 0 ? F{} : r.f(0, 3000);
    d.engine_inertia = r.f(0, 0.5f);
    d.shift_clutch_torque = r.f(0, 600);
    d.axle_inertia = {r.u(6) == 0 ? F{} : r.f(0, 3), r.u(6) == 0 ? F{} : r.f(0, 3)};
    d.inv_axle_inertia = r.f(0, 3);
    d.inv_engine_inertia = r.f(0, 10);
    for (auto& type : d.diff_type) type = static_cast<std::uint8_t>(r.u(6) == 0 ? r.u(256) : r.u(7));
    d.diff_initial = {r.f(0, 400), r.f(0, 400)};
    d.diff_accel = {r.f(0, 1), r.f(0, 1)};
    d.diff_decel = {r.f(0, 1), r.f(0, 1)};
    d.wheel_gain = {r.f(0, 0.5f), r.f(0, 0.5f)};
    // A quarter of the cars get 0, which has its own rule in the stepless ratio, another quarter
    // any 16-bit value, and the remaining half 2000 to 7999.
    d.down_rpm[0] = static_cast<std::uint16_t>(r.u(4) == 0 ? 0 : r.u(3) == 0 ? r.u(65536) : 2000 + r.u(6000));
    car.p.tire_radius = {r.f(0.2f, 0.5f), r.f(0.2f, 0.5f)};
    car.p.inv_tire_radius = {r.f(2, 5), r.f(2, 5)};
    car.torque_wot = r.f(0, 600);
    car.clutch_engine = r.f(-100, 900);
    // Two independent draws would hardly ever be equal to the bit, so the case of equal clutch
    // sides is forced one time in five.
    car.clutch_wheel = r.u(5) == 0 ? car.clutch_engine : r.f(-100, 900);
    // The two constants are 0.2 as the handbrake rule compares it and the next value below. One
    // falls exactly on the threshold and the other just under it, where a wrong comparison sign
    // would show.
    car.handbrake = r.u(6) == 0 ? F{0x3E4CCCCDu} : r.u(6) == 0 ? F{0x3E4CCCCCu} : r.f(0, 1);
    car.centre_locked = static_cast<std::uint8_t>(r.u(3) == 0 ? 1 : 0);
    car.shift_lockout = static_cast<std::uint8_t>(r.u(4) == 0 ? 1 : 0);
    car.later.ratio = r.u(4) == 0 ? kOneF : r.f(0, 4);
    car.lat_g = r.f(-1.5f, 1.5f);
    car.brake_pedal = r.f(0, 1);
    car.drive_torque = {r.f(-3000, 3000), r.f(-3000, 3000)};
    car.diff_lock = {static_cast<std::uint8_t>(r.u(3) == 0), static_cast<std::uint8_t>(r.u(3) == 0)};
    for (int i = 0; i < 4; ++i) {
        car.t[i].brake_torque = r.u(3) == 0 ? F{} : r.f(0, 5000);
        car.t[i].torque = r.f(-3000, 3000);
    }
    // Equal speeds are forced here for the same reason as equal clutch sides: the coupling and the
    // differentials branch on the sign of a difference, and zero is its own case.
    if (r.u(5) == 0) car.axle_speed[1] = car.axle_speed[0];
    if (r.u(5) == 0) car.w[1].rim_speed = car.w[0].rim_speed;
    // Comes after the equal speeds, so it can part a pair just made equal. An axle standing at +0
    // is what the brake hold needs, and many of these cars also have brake torque.
    if (r.u(5) == 0) car.axle_speed[r.u(2)] = F{};
    car.torque_friction = random_friction(r);
    // Set while the car is being built, so the mark is already in the base car and both copies
    // start from the same state; engine_called later reads it from the stepped car.
    kelv::test::mark_engine_call(car);
    return car;
}

// One draw per entry of values. The axle step test takes cars and rates from the same generator,
// so changing the size of that array would also change the cars after the first.
Stepless stepless_rates(kelv::test::StepRandom& r) {
    Stepless s;
    for (auto& v : s.values) v = r.f(0, 4);
    return s;
}

// c is zero in slightly more than half the draws, since the full-byte branch can give 0 as well;
// the rest cover nonzero bytes beyond 1.
Awd3 awd_settings(kelv::test::StepRandom& r) {
    Awd3 a;
    a.a = r.f(0, 1);
    a.b = r.f(0, 1);
    a.c = static_cast<std::uint8_t>(r.u(2) == 0 ? 0 : r.u(256));
    return a;
}

class AxleReleases : public kelv::test::EachRelease {};

INSTANTIATE_TEST_SUITE_P(EightReleases, AxleReleases, kelv::test::eight_releases());

// The release index is added to the seed, so the eight releases run on different cars, while a
// failing n can be reproduced by running the same release again.
TEST_P(AxleReleases, AxleStepEqualsThePlainRulesOnRandomCars) {
    kelv::test::StepRandom random(28131u + static_cast<unsigned>(GetParam()));
    kelv::test::HybridRandom hybrid(28141u + static_cast<unsigned>(GetParam()));
    // These counters show that the random cars reach the interesting branches. Without them the
    // comparison would also pass on cars for which both implementations do nothing.
    int moved = 0, locked_now = 0, released = 0, lockouts = 0;
    for (int n = 0; n < 3000; ++n) {
        const Car base = axle_car(random, release());
        // Hybrid settings have a generator of their own, so changing how many numbers they draw
        // leaves the sequence of cars as it is.
        const Hybrid h = hybrid.settings();
        const Stepless s = stepless_rates(random);
        const Awd3 a = awd_settings(random);
        SCOPED_TRACE(n);
        Car fast = base, slow = base;
        axle_step(fast, a, s, h);
        plain::axle_step(slow, a, s, h);
        ASSERT_EQ(first_difference(fast, slow), "");
        // Checked apart from the plain rules: the engine torque is asked for with any nonzero
        // clutch state and left alone with clutch 0.
        ASSERT_EQ(kelv::test::engine_called(fast), base.clutch != 0);
        // Compares bits because +0 and -0 are different results here, though an ordinary float
        // comparison treats them as equal.
        if (fast.axle_speed[0].bits != base.axle_speed[0].bits || fast.axle_speed[1].bits != base.axle_speed[1].bits) ++moved;
        if (base.centre_locked == 0 && fast.centre_locked != 0) ++locked_now;
        if (base.centre_locked != 0 && fast.centre_locked == 0) ++released;
        if (base.shift_lockout == 0 && fast.shift_lockout != 0) ++lockouts;
    }
    // Lower bounds for this seed and these draws, with 1500 being half of the 3000 cars. They need
    // another look whenever axle_car changes what it draws.
    EXPECT_GT(moved, 1500);
    EXPECT_GT(locked_now, 10);
    EXPECT_GT(released, 50);
    // Indices 3 to 7 are the later releases, whose stepless ratio can set the lockout; for 0 to 2
    // no such count is demanded.
    if (GetParam() >= 3) {
        EXPECT_GT(lockouts, 5);
    }
}

// Uses the same cars as the axle step, with drive torques and lock flags drawn directly, so
// wheel_speeds meets combinations that a preceding axle step need not produce.
TEST_P(AxleReleases, WheelSpeedsEqualThePlainRulesOnRandomCars) {
    kelv::test::StepRandom random(28151u + static_cast<unsigned>(GetParam()));
    int locks = 0, unlocks = 0, moved = 0;
    for (int n = 0; n < 3000; ++n) {
        const Car base = axle_car(random, release());
        SCOPED_TRACE(n);
        Car fast = base, slow = base;
        wheel_speeds(fast);
        plain::wheel_speeds(slow);
        ASSERT_EQ(first_difference(fast, slow), "");
        // k is the axle: lock flag 0 belongs to wheels 0 and 1, flag 1 to wheels 2 and 3.
        for (int k = 0; k < 2; ++k) {
            if (base.diff_lock[k] == 0 && fast.diff_lock[k] != 0) ++locks;
            if (base.diff_lock[k] != 0 && fast.diff_lock[k] == 0) ++unlocks;
        }
        // The first wheel of each axle is enough to notice a transfer, because a differential
        // takes from one wheel what it gives to the other.
        if (fast.t[0].torque.bits != base.t[0].torque.bits || fast.t[2].torque.bits != base.t[2].torque.bits) ++moved;
    }
    EXPECT_GT(locks, 20);
    EXPECT_GT(unlocks, 20);
    EXPECT_GT(moved, 300);
}

// A rear-drive car rolling at 10 m/s in gear 2 with the clutch closed, both axles turning at
// 30 rad/s, no brakes.
Car rolling_car(Program release, std::uint8_t layout) {
    Car car{};
    // Begins with the release's own rules throughout; tests that mix releases write their
    // overrides afterwards.
    car.emulation = torv::sim::own_behaviour(release);
    car.dt = from_host(1.0f / 60.0f);
    auto& d = car.p.d;
    d.layout = layout;
    d.gears = 5;
    d.awd_k = from_host(0.5f);
    d.awd_capacity = from_host(800.0f);
    d.engine_inertia = from_host(0.2f);
    // Indexed by gear, with 0 as reverse and therefore negative. With gears at 5, ratio[5] is the
    // top gear and the last two entries stay zero.
    d.ratio = {from_host(-12.0f), from_host(14.0f), from_host(9.0f), from_host(6.5f), from_host(5.0f), from_host(4.0f), F{}, F{}};
    d.diff_type = {2, 2};
    d.axle_inertia = {from_host(1.2f), from_host(1.4f)};
    d.inv_axle_inertia = from_host(0.4f);
    d.inv_engine_inertia = from_host(5.0f);
    d.shift_clutch_torque = from_host(300.0f);
    d.wheel_gain = {from_host(0.1f), from_host(0.1f)};
    car.p.tire_radius = {from_host(0.3f), from_host(0.3f)};
    car.p.inv_tire_radius = {from_host(1.0f / 0.3f), from_host(1.0f / 0.3f)};
    car.gear = 2;
    car.clutch = 1;
    car.throttle = from_host(0.5f);
    kelv::test::linear_engine(car, from_host(20.0f), from_host(380.0f));
    kelv::test::mark_engine_call(car);
    // Matches the axles through gear 2: 30 rad/s x 9.0 = 270, so the engine starts in step with
    // the wheels.
    car.omega = from_host(270.0f);
    car.axle_speed = {from_host(30.0f), from_host(30.0f)};
    car.later.ratio = kOneF;
    for (int i = 0; i < 4; ++i) {
        // Gives a road torque of -40 per axle, the sum that the hand-computed expectations below
        // rely on.
        car.t[i].torque = from_host(-20.0f);
        // Agrees with the axles: 30 rad/s x the 0.3 tyre radius = 9.0.
        car.w[i].rim_speed = from_host(9.0f);
    }
    return car;
}

// For cases that need no coupling settings, stepless rates or hybrid: all three are passed
// default-constructed, and the plain calls beside it must pass the same defaults to be comparable.
void step(Car& car) { axle_step(car, Awd3{}, Stepless{}, Hybrid{}); }

// With clutch 0 the engine part drops out, but the road and brake torques still act on the axles,
// and the centre coupling can still lock them together.
TEST(AxleStep, OpenClutchCallsNoEngineAndSetsNoFlagsButStillHoldsAndLocks) {
    Car car = rolling_car(Program::ntsc_u, 4);
    car.clutch = 0;
    // A nonzero start value makes the reset visible; from zero, a step that left the field alone
    // would pass as well.
    car.clutch_torque = from_host(55.0f);
    car.handbrake = from_host(0.5f); // coupling open: f = +0, mode 0
    car.t[2].brake_torque = from_host(100.0f);
    car.axle_speed[1] = F{};
    const Car before = car;
    step(car);
    EXPECT_FALSE(kelv::test::engine_called(car));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(car.w[i].flags, 0);
    EXPECT_EQ(car.clutch_torque.bits, 0u);
    EXPECT_EQ(car.omega.bits, before.omega.bits);
    EXPECT_EQ(car.axle_speed[1].bits, 0u); // held at +0 by the brake
    // The front axle is not braked, so its road torque of -40 still changes its speed without any
    // engine.
    EXPECT_NE(car.axle_speed[0].bits, before.axle_speed[0].bits);

    // A coupled layout still locks on a crossing with the clutch open.
    Car cross = rolling_car(Program::ntsc_u, 5);
    cross.clutch = 0;
    cross.p.d.awd_capacity = F{};
    cross.p.d.layout = 4;
    cross.handbrake = F{};
    cross.p.d.awd_k = from_host(0.5f); // cT is a zero: the full lock with the capacity
    cross.p.d.awd_capacity = from_host(800.0f);
    // The front trails by 0.01 rad/s while its wheels carry 2000 - 20 = 1980, so a single step
    // takes it past the rear. That change of sign is what sets the lock and gives both axles one
    // speed.
    cross.axle_speed = {from_host(30.0f), from_host(30.01f)};
    cross.t[0].torque = from_host(2000.0f);
    step(cross);
    EXPECT_EQ(cross.centre_locked, 1);
    EXPECT_EQ(cross.axle_speed[0].bits, cross.axle_speed[1].bits);
}

// One row of the coupling table. Three values of type F stand side by side, so a row with awd_k,
// handbrake and steer in the wrong order still compiles and tests another case.
struct RequestCase {
    const char* name;
    std::uint8_t layout;
    F awd_k, handbrake, steer;
    bool full; // a front torque of the whole capacity
};

TEST(AxleStep, CouplingRequestsAtTheirThresholds) {
    const F fifth{0x3E4CCCCDu};
    // g = 1 - |steer| x 0.5 = 0.99 exactly.
    const F steer_99 = torv::ee::div(torv::ee::sub(kOneF, F{0x3F7D70A4u}), from_host(0.5f));
    // Guards the table itself. steer_99 is about 0.02, and if the division rounded the other way,
    // g would land beside 0.99 and the row would no longer test the threshold. The row after it
    // uses 0.0202, where g is about 0.9899.
    ASSERT_EQ(torv::ee::sub(kOneF, torv::ee::mul(steer_99, from_host(0.5f))).bits, 0x3F7D70A4u);
    const RequestCase cases[] = {
        {"layout 4, k 1.0, handbrake on", 4, kOneF, from_host(0.9f), F{}, true},
        {"layout 4, handbrake exactly 0.2", 4, from_host(0.5f), fifth, F{}, false},
        {"layout 4, handbrake above 0.2", 4, from_host(0.5f), F{fifth.bits + 1}, F{}, false},
        {"layout 6, straight", 6, from_host(0.5f), F{}, F{}, true},
        {"layout 6, g exactly 0.99", 6, from_host(0.5f), F{}, steer_99, true},
        {"layout 6, g below 0.99", 6, from_host(0.5f), F{}, from_host(0.0202f), false},
    };
    // Each row is judged twice: against the plain rules for the whole car, then against the
    // expectation in the table, so an error shared by both implementations would still be noticed.
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        Car car = rolling_car(Program::ntsc_u, c.layout);
        car.p.d.awd_k = c.awd_k;
        car.handbrake = c.handbrake;
        car.steer_cmd = c.steer;
        Car slow = car;
        step(car);
        plain::axle_step(slow, Awd3{}, Stepless{}, Hybrid{});
        ASSERT_EQ(first_difference(car, slow), "");
        // A full lock sends exactly the capacity, 800 here, to the front. Equal bits are therefore
        // the sign of it, and a scaled torque that merely comes close does not count.
        const bool whole = car.drive_torque[0].bits == car.p.d.awd_capacity.bits;
        EXPECT_EQ(whole, c.full);
        // The handbrake opens the coupling only above 0.2, so the exact value must still drive the
        // front; the next row, one bit higher, must not.
        if (c.layout == 4 && c.handbrake.bits == fifth.bits) {
            // Not opened: f = k x cT, coupled to the front.
            EXPECT_TRUE(car.drive_torque[0] > F{});
            EXPECT_EQ(car.w[0].flags & 4, 4);
        }
        // Leaves out the row with k 1.0, because there the full lock wins over a handbrake of 0.9.
        if (c.handbrake > fifth && !(c.awd_k == kOneF)) {
            EXPECT_EQ(car.w[0].flags & 4, 0); // f = +0: mode 0, no front flag
        }
    }
}

// The capacity at which a locked centre lets go depends on the engine torque, so the test first
// measures that torque on a probe car and then places the capacity exactly at the limit and one
// bit below it.
TEST(AxleStep, LockedCentreHoldsUpToTheCapacityAndFullLockNeedsACapacity) {
    Car car = rolling_car(Program::ntsc_u, 4);
    car.handbrake = from_host(0.5f); // f = +0: the capacity test decides
    car.centre_locked = 1;
    // D - cT: front sum minus rear sum minus the gear torque.
    Car probe = car;
    // A capacity far above any torque in this car keeps the centre locked, so the probe reveals
    // the gear torque undisturbed.
    probe.p.d.awd_capacity = from_host(1e9f);
    step(probe);
    // cT from the locked step: both drive torques are cT x 0.5.
    const F half = probe.drive_torque[0];
    // Adding the half to itself only raises the exponent, so the full gear torque comes back
    // without a rounding error.
    const F gear_torque = torv::ee::add(half, half);
    const F sf = torv::ee::add(car.t[0].torque, car.t[1].torque);
    const F sr = torv::ee::add(car.t[2].torque, car.t[3].torque);
    // Subtracts in the order the step uses: front sum minus rear sum, then the gear torque.
    // Another order could round differently and miss the limit by a bit. Here the sums are -40 and
    // -40, so x is the negated gear torque.
    const F x = torv::ee::sub(torv::ee::sub(sf, sr), gear_torque);
    ASSERT_EQ(probe.centre_locked, 1);

    Car at = car;
    at.p.d.awd_capacity = magnitude(x);
    step(at);
    EXPECT_EQ(at.centre_locked, 1) << "exactly at the capacity stays locked";
    EXPECT_EQ(at.axle_speed[0].bits, at.axle_speed[1].bits);

    Car below = car;
    // Lowering the bit pattern by one gives the next smaller magnitude, the closest capacity that
    // must release the lock.
    below.p.d.awd_capacity = F{magnitude(x).bits - 1};
    // At zero that subtraction would wrap round to all ones, a pattern with the sign bit set, so
    // zero is put back.
    if (torv::ee::is_zero(x)) below.p.d.awd_capacity = F{};
    step(below);
    EXPECT_EQ(below.centre_locked, 0);

    // k of exactly 1 asks for the full lock, but with capacity 0 there is nothing to transmit: the
    // front gets neither its flag nor any torque.
    Car none = rolling_car(Program::ntsc_u, 4);
    none.p.d.awd_k = kOneF; // the full lock
    none.p.d.awd_capacity = F{};
    step(none);
    EXPECT_EQ(none.w[0].flags & 4, 0);
    EXPECT_EQ(none.drive_torque[0].bits, 0u);
}

TEST(AxleStep, BrakeHoldZeroInertiaAndReverseGear) {
    Car car = rolling_car(Program::pal, 0);
    car.axle_speed = {F{}, F{}};
    // A brake of only 1.0 holds the axle, although the same engine turns it forward in the
    // unbraked car below. At standstill the hold does not weigh the brake against the drive.
    car.t[2].brake_torque = from_host(1.0f);
    step(car);
    EXPECT_EQ(car.axle_speed[1].bits, 0u) << "a braked axle at zero stays at +0";

    Car free_axle = rolling_car(Program::pal, 0);
    free_axle.axle_speed = {F{}, F{}};
    step(free_axle);
    EXPECT_TRUE(free_axle.axle_speed[1] > F{});

    // With axle and engine inertia both zero there is nothing left to divide the torque by; the
    // axle must then keep its speed to the bit.
    Car no_inertia = rolling_car(Program::pal, 1);
    no_inertia.p.d.axle_inertia[0] = F{};
    no_inertia.p.d.engine_inertia = F{};
    const F before = no_inertia.axle_speed[0];
    step(no_inertia);
    EXPECT_EQ(no_inertia.axle_speed[0].bits, before.bits);

    // Gear 0 negates h: with ratio -12 the inertia term is +2.4 x ... and negated.
    Car reverse = rolling_car(Program::pal, 0);
    reverse.gear = 0;
    Car slow = reverse;
    step(reverse);
    plain::axle_step(slow, Awd3{}, Stepless{}, Hybrid{});
    EXPECT_EQ(first_difference(reverse, slow), "");
    // h = 0.2 x -12 = -2.4. Flipping its sign bit gives +2.4, so the rear inertia is 1.4 + 2.4 =
    // 3.8; without the flip it would be -1.0 and the axle would accelerate the wrong way.
    const F h = torv::ee::mul(reverse.p.d.engine_inertia, reverse.p.d.ratio[0]);
    const F ir = torv::ee::add(reverse.p.d.axle_inertia[1], F{h.bits ^ 0x80000000u});
    const F sr = torv::ee::add(from_host(-20.0f), from_host(-20.0f));
    // The drive torque is read back from the stepped car, and the order is add, divide by the
    // inertia, multiply by dt. The result is compared by bits, so regrouping the operations can
    // break the test.
    const F inc = torv::ee::mul(torv::ee::div(torv::ee::add(reverse.drive_torque[1], sr), ir), reverse.dt);
    EXPECT_EQ(reverse.axle_speed[1].bits, torv::ee::add(from_host(30.0f), inc).bits);
}

// When the axles would pass each other within a step, layouts 2 and 7 give them one common speed
// but leave centre_locked at 0, unlike the layout 4 car with the open clutch.
TEST(AxleStep, CrossingEqualisesWithoutLockingLayouts2And7AndZeroOffsetNever) {
    for (std::uint8_t layout : {2, 7}) {
        SCOPED_TRACE(static_cast<int>(layout));
        Car car = rolling_car(Program::ntsc_j, layout);
        car.p.d.awd_k = from_host(0.01f);
        car.axle_speed = {from_host(30.0f), from_host(30.001f)};
        car.t[0].torque = from_host(3000.0f);
        car.p.d.driven_axle = 1;
        step(car);
        EXPECT_EQ(car.axle_speed[0].bits, car.axle_speed[1].bits);
        EXPECT_EQ(car.centre_locked, 0);
    }
    // Both axles start at 30, so the difference has no sign that could change, and the same 3000
    // on the front wheel simply drives them apart.
    Car level = rolling_car(Program::ntsc_j, 2);
    level.t[0].torque = from_host(3000.0f);
    step(level);
    EXPECT_NE(level.axle_speed[0].bits, level.axle_speed[1].bits) << "O zero never crosses";
}

// A layout 5 car whose coupling gain reaches 1 and so returns its sentinel, by the gain rule
// of release gain_rule; stepped and checked against the plain rules.
Car sentinel_step(Program release, std::uint8_t gain_rule) {
    // Passing the release's own number as gain_rule gives its own sentinel, passing 0 gives that
    // of the earlier rule, while the axle step stays that of the release in both cases.
    Car car = rolling_car(release, 5);
    car.emulation.overrides[static_cast<int>(Rule::awd_coupling_gain)] = gain_rule;
    car.p.d.awd_capacity = from_host(800.0f);
    // With the axles 1 rad/s apart, a factor this large takes the gain to its upper end, where the
    // rule answers with its sentinel instead of a computed gain.
    car.p.d.awd_k = from_host(1e6f);
    car.axle_speed = {from_host(30.0f), from_host(31.0f)};
    car.clutch = 2;
    Car slow = car;
    step(car);
    plain::axle_step(slow, Awd3{}, Stepless{}, Hybrid{});
    EXPECT_EQ(first_difference(car, slow), "");
    return car;
}

TEST(AxleStepLater, SentinelsOfTheLastReleases) {
    for (Program release : {Program::ombrel_third_europe, Program::ombrel_third_asia}) {
        // 97999.992 is the full lock: the whole capacity to the front.
        const Car full = sentinel_step(release, static_cast<std::uint8_t>(release));
        // The two sentinels differ only in their last bit, so the step has to recognise its own by
        // exact equality; a comparison with a tolerance would turn the next case into a full lock
        // too.
        EXPECT_EQ(full.drive_torque[0].bits, full.p.d.awd_capacity.bits);
        // 98000.0 from the earlier gain rule is an ordinary torque, scaled by cT x 0.5.
        const Car ordinary = sentinel_step(release, 0);
        // Exceeding the capacity of 800 shows that the value went through the multiplication and
        // was not replaced by the capacity.
        EXPECT_TRUE(ordinary.drive_torque[0] > ordinary.p.d.awd_capacity);

        // -FL (the reverse cut) opens the coupling and releases a locked centre.
        Car cut = rolling_car(release, 5);
        cut.emulation.overrides[static_cast<int>(Rule::awd_coupling_gain)] = static_cast<std::uint8_t>(release);
        cut.gear = 2;
        cut.p.d.ratio[2] = from_host(-9.0f); // a negative gear torque: the reverse cut
        cut.centre_locked = 1;
        Awd3 awd;
        awd.c = 1;
        axle_step(cut, awd, Stepless{}, Hybrid{});
        EXPECT_EQ(cut.centre_locked, 0);
        EXPECT_EQ(cut.w[0].flags & 4, 0);
        // The mask drops the sign, so -0 is accepted as well as +0.
        EXPECT_EQ(cut.drive_torque[0].bits & 0x7FFFFFFFu, 0u);
    }
}

// Steps a stepless car until its ratio arrives, comparing with the plain rules on the way. It
// checks that the ratio ends exactly on the target instead of swinging round it, and that the
// lockout is set while the ratio is still moving.
TEST(AxleStepLater, SteplessRatioStopsOnItsTarget) {
    Stepless rates;
    rates.values = {from_host(2.0f), from_host(1.0f), from_host(0.5f), from_host(0.5f)};
    Car car = rolling_car(Program::ombrel_first, 0);
    car.p.d.kind = 2;
    car.gear = 3; // lever: target ratio[3] = 6.5; cur from omega / clutch_wheel
    car.omega = from_host(200.0f);
    car.clutch_wheel = from_host(400.0f); // q = 0.5 -> cur 0.5 (top ratio[5] = 4 > 0.5: cur = top)
    // Top is lowered below the current 200 / 400 = 0.5, which therefore counts as it is, and the
    // target becomes 0.52, near enough to reach but too far for one step.
    car.p.d.ratio[5] = from_host(0.4f);
    car.p.d.ratio[3] = from_host(0.52f);
    car.pedal_style = 0; // lockout mark
    car.later.ratio = kOneF;
    int steps = 0;
    // The limit of 100 turns a ratio that never arrives into a failed expectation after the loop
    // instead of an endless test.
    while (car.later.ratio.bits != car.p.d.ratio[3].bits && steps < 100) {
        // Cleared before the step, so the mark seen afterwards comes from this step and not from
        // an earlier one.
        car.shift_lockout = 0;
        Car slow = car;
        axle_step(car, Awd3{}, rates, Hybrid{});
        plain::axle_step(slow, Awd3{}, rates, Hybrid{});
        ASSERT_EQ(first_difference(car, slow), "");
        if (car.later.ratio.bits == car.p.d.ratio[3].bits) {
            EXPECT_EQ(car.shift_lockout, 0) << "the step that reaches the target sets no lockout";
        } else {
            EXPECT_EQ(car.shift_lockout, 1);
        }
        // The step derives the current ratio from omega / clutch_wheel, so the engine speed has to
        // follow the new ratio. With omega left at 200 the current ratio would start from 0.5
        // again each time.
        car.omega = torv::ee::mul(car.later.ratio, car.clutch_wheel);
        ++steps;
    }
    EXPECT_EQ(car.later.ratio.bits, car.p.d.ratio[3].bits);
    // More than one step proves that the ratio travels at a limited rate and does not jump to the
    // target.
    EXPECT_GT(steps, 1);

    // In gear 0 the ratio is set to exactly 1.0 at once, whatever it was before, 0.7 here.
    Car first = rolling_car(Program::ombrel_first, 0);
    first.p.d.kind = 1;
    first.gear = 0;
    first.later.ratio = from_host(0.7f);
    axle_step(first, Awd3{}, rates, Hybrid{});
    EXPECT_EQ(first.later.ratio.bits, kOneF.bits);

    // down_rpm[0] 0 aims at top while clutch_wheel is positive.
    Car pedal = rolling_car(Program::ombrel_first, 0);
    pedal.p.d.kind = 1;
    pedal.p.d.down_rpm[0] = 0;
    pedal.p.d.ratio[5] = from_host(0.6f);
    pedal.omega = from_host(240.0f);
    pedal.clutch_wheel = from_host(300.0f); // cur 0.8, target top 0.6: moving down
    pedal.later.ratio = from_host(0.8f);
    Car slow = pedal;
    axle_step(pedal, Awd3{}, rates, Hybrid{});
    plain::axle_step(slow, Awd3{}, rates, Hybrid{});
    ASSERT_EQ(first_difference(pedal, slow), "");
    EXPECT_TRUE(pedal.later.ratio < from_host(0.8f));
}

// For layout 7 with no hybrid present, the front gets +0 and the rear the engine torque.
// clutch_torque keeps its 77 with the clutch slipping or open, whereas the regional step clears it
// when the clutch opens.
TEST(AxleStepLater, HybridLayoutInactiveDrivesTheRearOnly) {
    Car car = rolling_car(Program::ombrel_second_v200, 7);
    car.clutch_torque = from_host(77.0f);
    car.clutch = 2;
    Hybrid none; // not present: the plain engine torque
    axle_step(car, Awd3{}, Stepless{}, none);
    EXPECT_TRUE(kelv::test::engine_called(car));
    EXPECT_EQ(car.clutch_torque.bits, from_host(77.0f).bits);
    EXPECT_EQ(car.drive_torque[0].bits, 0u);
    EXPECT_TRUE(car.drive_torque[1] > F{});
    // Continues with the car already stepped, so the 77 has to survive two steps in a row.
    car.clutch = 0;
    axle_step(car, Awd3{}, Stepless{}, none);
    EXPECT_EQ(car.clutch_torque.bits, from_host(77.0f).bits);
}

// Compares against a control car that differs only in the unequal flag. The driven axle must come
// out the same to the bit and the other must not, and both axles take a turn as the driven one.
TEST(AxleStepLater, UnequalAxlesScaleTheOtherAxlesRoadTorque) {
    for (std::uint8_t driven : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(driven));
        // The viscous coupling steps both axles apart: only the other axle's speed changes.
        Car car = rolling_car(Program::ombrel_second_v102, 2);
        car.axle_speed = {from_host(30.0f), from_host(20.0f)};
        car.p.d.unequal = 1;
        car.p.d.driven_axle = driven;
        car.p.tire_radius = {from_host(0.3f), from_host(0.36f)};
        car.p.inv_tire_radius = {from_host(1.0f / 0.3f), from_host(1.0f / 0.36f)};
        Car slow = car;
        Car equal = car;
        // The control keeps the different radii, so any change in the result comes from the flag
        // and not from the tyre sizes.
        equal.p.d.unequal = 0;
        step(car);
        step(equal);
        plain::axle_step(slow, Awd3{}, Stepless{}, Hybrid{});
        ASSERT_EQ(first_difference(car, slow), "");
        EXPECT_EQ(car.axle_speed[driven].bits, equal.axle_speed[driven].bits);
        EXPECT_NE(car.axle_speed[1 - driven].bits, equal.axle_speed[1 - driven].bits);
    }
    // Equal axle speeds send +f to the front.
    Car even = rolling_car(Program::ombrel_second_v102, 8);
    step(even);
    EXPECT_TRUE(even.drive_torque[0] > F{});
    // Front and rear together make up the torque delivered, so the front share has to be awd_k,
    // 0.5 here, times their sum.
    EXPECT_EQ(even.drive_torque[0].bits, torv::ee::mul(even.p.d.awd_k, torv::ee::add(even.drive_torque[0], even.drive_torque[1])).bits);
}

// Sends a regional car through the axle rule of a later release by override and compares it with a
// car that belongs to that release. If the regional path changed anything before handing over, the
// two would differ.
TEST(AxleStepLater, HandOffTouchesNothingFirst) {
    kelv::test::StepRandom random(28161u);
    for (int n = 0; n < 400; ++n) {
        Car car = axle_car(random, Program::ntsc_u);
        // Gives 3 to 7, the later releases, so each car is sure to be handed over.
        const int later = 3 + static_cast<int>(random.u(5));
        car.emulation.overrides[static_cast<int>(Rule::axle_step)] = static_cast<std::uint8_t>(later);
        Car own = car;
        own.emulation.release = static_cast<Program>(later);
        // The second car reaches the later rule through its release, not through an override,
        // which would otherwise have been copied from the first car.
        own.emulation.overrides[static_cast<int>(Rule::axle_step)] = torv::sim::kOwnVariant;
        // The same car under its own later release takes the same path when no other rule
        // of the step differs: set them to follow the release explicitly.
        for (Rule r : {Rule::soft_doubles, Rule::awd_coupling_gain, Rule::layout7_step}) {
            // An own variant follows the car's release, and these two cars have different ones.
            // Writing 0, which stands for ntsc_u, into both keeps the other rules equal, so only
            // the hand-off is compared.
            const std::uint8_t v = car.emulation.overrides[static_cast<int>(r)];
            const std::uint8_t eff = v == torv::sim::kOwnVariant ? 0 : v;
            car.emulation.overrides[static_cast<int>(r)] = eff;
            own.emulation.overrides[static_cast<int>(r)] = eff;
        }
        Car a = car, b = own;
        const Hybrid h{};
        axle_step(a, Awd3{}, Stepless{}, h);
        axle_step(b, Awd3{}, Stepless{}, h);
        // The release and the axle override differ on purpose; they are made equal so that
        // first_difference sees only the results of the step.
        a.emulation = b.emulation;
        ASSERT_EQ(first_difference(a, b), "") << n;
    }
}

// --- Wheel speeds -------------------------------------------------------------------------

Car diff_car(std::uint8_t type) {
    // Both axles get the same differential type, but their radii, speeds and drive torques differ,
    // so mixing up front and rear shows in the result. The front wheels turn at 9.1 and 8.9, the
    // rear pair equally at 9.0.
    Car car{};
    car.dt = from_host(1.0f / 60.0f);
    car.p.d.diff_type = {type, type};
    car.p.d.diff_initial = {from_host(50.0f), from_host(50.0f)};
    car.p.d.diff_accel = {from_host(0.3f), from_host(0.3f)};
    car.p.d.diff_decel = {from_host(0.2f), from_host(0.2f)};
    car.p.d.wheel_gain = {from_host(0.05f), from_host(0.05f)};
    car.p.tire_radius = {from_host(0.3f), from_host(0.31f)};
    car.axle_speed = {from_host(30.0f), from_host(29.0f)};
    car.drive_torque = {from_host(100.0f), from_host(400.0f)};
    car.w[0].rim_speed = from_host(9.1f);
    car.w[1].rim_speed = from_host(8.9f);
    car.w[2].rim_speed = from_host(9.0f);
    car.w[3].rim_speed = from_host(9.0f);
    for (int i = 0; i < 4; ++i) car.t[i].torque = from_host(i % 2 == 0 ? -30.0f : 40.0f);
    return car;
}

// Steps the caller's car in place, so repeated calls advance it. A failed ASSERT here leaves only
// this helper, and the calling test carries on with its own checks.
void expect_plain(Car& car) {
    Car slow = car;
    wheel_speeds(car);
    plain::wheel_speeds(slow);
    ASSERT_EQ(first_difference(car, slow), "");
}

TEST(WheelSpeeds, FreeWheelHeldByItsBrake) {
    Car car = diff_car(0);
    car.w[0].rim_speed = from_host(0.001f);
    // Strong enough to take the rim speed from 0.001 through zero in one step. With brake torque
    // on the wheel, that crossing must end at +0 instead of reversing it.
    car.t[0].torque = from_host(-500.0f);
    car.t[0].brake_torque = from_host(500.0f);
    expect_plain(car);
    EXPECT_EQ(car.w[0].rim_speed.bits, 0u);
    // Starts from exactly zero, which is a different case from crossing it: the same torque would
    // now push the wheel backwards from rest.
    expect_plain(car);
    EXPECT_EQ(car.w[0].rim_speed.bits, 0u) << "and stays at +0";
    car.t[0].brake_torque = F{};
    car.w[0].rim_speed = from_host(0.001f);
    expect_plain(car);
    EXPECT_TRUE(car.w[0].rim_speed < F{}) << "without brake the sign changes freely";
}

TEST(WheelSpeeds, LockedAxleSpeeds) {
    for (std::uint8_t type : {1, 3, 4}) {
        SCOPED_TRACE(static_cast<int>(type));
        Car car = diff_car(type);
        // For the front of types 3 and 4 the lock holds: the torques differ by 40 - (-30) = 70,
        // and the locking torque is the initial 50, as 0.3 x 100 = 30 is less, so the limit is 2 x
        // 50 = 100.
        car.diff_lock = {1, 1};
        const Car before = car;
        expect_plain(car);
        for (int a = 0; a < 2; ++a) {
            // Both wheels of a locked axle take the speed of the axle itself, 0.3 x 30 = 9.0 at
            // the front, and the 9.1 and 8.9 they had are discarded.
            const F c = torv::ee::mul(car.p.tire_radius[a], car.axle_speed[a]);
            EXPECT_EQ(car.w[2 * a].rim_speed.bits, c.bits);
            EXPECT_EQ(car.w[2 * a + 1].rim_speed.bits, c.bits);
            EXPECT_EQ(car.t[2 * a].torque.bits, before.t[2 * a].torque.bits);
            EXPECT_EQ(car.diff_lock[a], 1);
        }
    }
}

TEST(WheelSpeeds, LimitedSlipLocksAndUnlocks) {
    for (std::uint8_t type : {3, 4}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Unlocks: the torque difference above twice the locking torque.
        Car car = diff_car(type);
        car.diff_lock = {1, 1};
        // The difference is now 1000 against a limit of 100, so the lock opens and the two rim
        // speeds part in the same step.
        car.t[0].torque = from_host(500.0f);
        car.t[1].torque = from_host(-500.0f);
        expect_plain(car);
        EXPECT_EQ(car.diff_lock[0], 0);
        EXPECT_NE(car.w[0].rim_speed.bits, car.w[1].rim_speed.bits);
        // Locks: the half difference would change sign.
        Car lock = diff_car(type);
        // Wheel 0 is ahead by 0.2, so the half difference is +0.1. These torques slow it and speed
        // up wheel 1 until that sign would flip, and the axle locks at one common speed instead.
        lock.t[0].torque = from_host(-3000.0f);
        lock.t[1].torque = from_host(3000.0f);
        expect_plain(lock);
        EXPECT_EQ(lock.diff_lock[0], 1);
        EXPECT_EQ(lock.w[0].rim_speed.bits, lock.w[1].rim_speed.bits);
        // A negative drive torque locks with diff_decel x |T|: 0.2 x 1000 = 200 (the drive
        // gain would give -300 and so the initial 50).
        Car braking = diff_car(type);
        braking.drive_torque[0] = from_host(-1000.0f);
        const Car start = braking;
        expect_plain(braking);
        const F o = torv::ee::mul(start.p.d.diff_decel[0], from_host(1000.0f));
        // The torque goes from the faster wheel 0 to the slower wheel 1: -30 - 200 = -230 and 40 +
        // 200 = 240.
        EXPECT_EQ(braking.t[0].torque.bits, torv::ee::sub(start.t[0].torque, o).bits);
        EXPECT_EQ(braking.t[1].torque.bits, torv::ee::add(start.t[1].torque, o).bits);
        // -0 counts as not negative: the drive gain's -0 x 0.3 is below the initial 50.
        Car minus_zero = diff_car(type);
        minus_zero.drive_torque[0] = F{0x80000000u};
        expect_plain(minus_zero);
        // With the initial 50 this is -30 - 50 = -80. start comes from the braking car, but its
        // wheel torques and differential settings are the same as here.
        EXPECT_EQ(minus_zero.t[0].torque.bits, torv::ee::sub(start.t[0].torque, start.p.d.diff_initial[0]).bits);
    }
}

TEST(WheelSpeeds, SpeedSensingCapAndOpenTypesMoveNothing) {
    Car car = diff_car(5);
    car.w[0].rim_speed = from_host(30.0f); // f = 21.1: f x f far above the initial 50
    const Car before = car;
    expect_plain(car);
    // f x f is about 445 and is cut to the initial 50, which diff_accel then scales: 0.3 x 50 =
    // 15. The wheels go from -30 and 40 to -45 and 55.
    const F moved = torv::ee::mul(car.p.d.diff_accel[0], car.p.d.diff_initial[0]);
    EXPECT_EQ(car.t[0].torque.bits, torv::ee::sub(before.t[0].torque, moved).bits);
    EXPECT_EQ(car.t[1].torque.bits, torv::ee::add(before.t[1].torque, moved).bits);
    // Besides 2 and 6, the list takes bytes beyond the range that axle_car mostly draws; they too
    // must leave the torques alone and set no lock.
    for (int type : {2, 6, 7, 8, 100, 255}) {
        SCOPED_TRACE(type);
        Car open = diff_car(static_cast<std::uint8_t>(type));
        const Car start = open;
        expect_plain(open);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(open.t[i].torque.bits, start.t[i].torque.bits);
        EXPECT_EQ(open.diff_lock[0], 0);
    }
}

// --- A scripted drive per layout ----------------------------------------------------------

std::uint64_t fnv(std::uint64_t h, std::uint32_t v) {
    // 64-bit FNV-1a, xor before multiply. The value is fed in lowest byte first by shifting, so
    // the digest does not depend on the byte order of the host.
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFFu;
        h *= 1099511628211ull;
    }
    return h;
}

// 600 steps of one car per layout through the net torques, the axle step and the wheel
// speeds, throttle and brake scripted; the digest of the driveline state after each step.
// moving counts the steps that changed an axle's speed.
std::uint64_t scripted_drive(Program release, std::uint8_t layout, int& moving) {
    Car car = rolling_car(release, layout);
    car.p.d.diff_type = {3, 5};
    car.p.d.diff_initial = {from_host(40.0f), from_host(60.0f)};
    car.p.d.diff_accel = {from_host(0.3f), from_host(0.25f)};
    car.p.d.diff_decel = {from_host(0.2f), from_host(0.1f)};
    car.axle_speed = {from_host(5.0f), from_host(5.0f)};
    car.gear = 1;
    car.clutch = 2;
    std::uint64_t h = 14695981039346656037ull;
    Hybrid none;
    moving = 0;
    for (int n = 0; n < 600; ++n) {
        // Rises from 0.3 to 0.599, drops back to 0.3 at step 300 and is zero from step 400. These
        // script values are computed in host float, so even rewriting an expression can change the
        // digests.
        car.throttle = from_host(n < 400 ? 0.3f + 0.001f * static_cast<float>(n % 300) : 0.0f);
        // Clutch state 2 for the first 30 steps, then 1, with a single step of 3 at 150, 300 and
        // 450.
        car.clutch = n < 30 ? 2 : n % 150 == 0 ? 3 : 1;
        // Twenty steps above the 0.2 threshold, during the braking phase, open the coupling in the
        // layouts that listen to the handbrake.
        car.handbrake = from_host(n >= 500 && n < 520 ? 0.5f : 0.0f);
        car.steer_cmd = from_host(0.002f * static_cast<float>((n % 200) - 100));
        for (int i = 0; i < 4; ++i) {
            // Opposes the rolling in proportion to rim speed, with factors from -3.0 to -1.5.
            // Being different for each wheel, they give the differentials a torque difference to
            // work on.
            car.t[i].react_drive = torv::ee::mul(from_host(-3.0f + 0.5f * static_cast<float>(i)), car.w[i].rim_speed);
            car.t[i].react_brake = F{};
            car.t[i].brake_torque = from_host(n >= 400 ? 300.0f : 0.0f);
            // Cleared before the step so that the hash takes in the flags of this step alone.
            car.w[i].flags = 0;
        }
        car.clutch_engine = car.omega;
        car.clutch_wheel = torv::ee::mul(car.axle_speed[1], car.p.d.ratio[car.gear]);
        const std::array<F, 2> speeds = car.axle_speed;
        // The order matters: the net torques must be there before the axle step sums them per
        // axle, and wheel_speeds needs the axle speeds and drive torques that the axle step has
        // just left.
        wheel_net_torque(car);
        axle_step(car, Awd3{}, Stepless{}, none);
        wheel_speeds(car);
        if (car.axle_speed[0].bits != speeds[0].bits || car.axle_speed[1].bits != speeds[1].bits) ++moving;
        for (F v : {car.axle_speed[0], car.axle_speed[1], car.drive_torque[0], car.drive_torque[1], car.omega, car.clutch_torque})
            h = fnv(h, v.bits);
        for (int i = 0; i < 4; ++i) {
            h = fnv(h, car.w[i].rim_speed.bits);
            h = fnv(h, car.t[i].torque.bits);
            h = fnv(h, car.w[i].flags);
        }
        // Three bytes placed in separate eight-bit fields, so no two combinations of locks give
        // the same number.
        h = fnv(h, car.centre_locked | (car.diff_lock[0] << 8) | (car.diff_lock[1] << 16));
    }
    return h;
}

// Guards against a change made to the step and its plain transcription alike, which the
// comparisons cannot see. One differing bit in any of the 600 steps carries on into the digest, so
// new digests should be stored only for an intended change of behaviour.
TEST(AxleDrive, ScriptedDrivePerLayoutIsPinned) {
    struct Pinned {
        Program release;
        std::uint64_t digest[9];
    };
    // One release from each family, with the digests indexed by layout 0 to 8.
    const Pinned pinned[] = {
        {Program::ntsc_u,
         {0xa7dce56dbf20a89full, 0xa7ebe729f8b69c15ull, 0x066f4de090f8654cull, 0x3cd83b686329e35full, 0x4473d4af456e3796ull,
          0x0bfa60b48eff06fdull, 0xf172887c5680cda0ull, 0xf689b0af31498fa7ull, 0x35e21f4025586a3eull}},
        {Program::ombrel_third_asia,
         {0x2064bd0e58ceb381ull, 0x62087bce370206d2ull, 0x9cc40a546a5b52c7ull, 0x1eb11ee1db8f71e8ull, 0x62d754598e6358dcull,
          0x69ec4abef810b0ffull, 0x67902be8134470a3ull, 0x61bbbbde9b6de441ull, 0x7789ba27139a44f0ull}},
    };
    for (const Pinned& p : pinned) {
        for (std::uint8_t layout = 0; layout <= 8; ++layout) {
            SCOPED_TRACE(static_cast<int>(layout));
            int moving = 0;
            const std::uint64_t d = scripted_drive(p.release, layout, moving);
            if (layout == 8 && p.release == Program::ntsc_u) {
                EXPECT_EQ(moving, 0) << "layout 8 delivers no torque in the regional releases";
            } else {
                // Makes sure that the digest describes a moving car; a driveline at rest would
                // also give a stable digest but would test little.
                ASSERT_GT(moving, 300) << "the axle speeds moved";
            }
            // On failure the message prints the new digest in hexadecimal, the form used in the
            // table.
            EXPECT_EQ(d, p.digest[layout]) << std::hex << d;
        }
    }
}

} // namespace
