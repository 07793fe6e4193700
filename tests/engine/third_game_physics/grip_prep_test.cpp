// The tick's grip preparation (race hold, countdowns, step length, aerodynamics, engine
// torques, wear grip, peak force, slip directions) against its plain transcription on seeded
// random cars over the eight releases, and its edge cases: the hold input's sign, x51d's
// stops, the step lengths, the slipstream's bounds and factors, the wear bands and levels,
// tyre wear switched off, the grip floor and the surfaces past the tables.

#include "engine/third_game_physics/aero.h"
#include "engine/third_game_physics/grip_prep.h"
#include "engine/third_game_physics/stop_hold.h"

#include "tests/engine/third_game_physics/chassis_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/chassis_cars.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Program;
namespace plain = kelv::test::chassis_plain;

constexpr F kOneF = 0x3F800000u;

// Runs each case once per release and supplies a car simple enough that expected values can be
// worked out by hand.
class PrepReleases : public kelv::test::EachRelease {
protected:
    // Releases 6 and 7, whose results are cut where the others round to nearest.
    bool late() const { return GetParam() >= 6; }

    // Wear limits -10000, 10000, 20000 and 40000 with losses 0.2, 0.1, 0.3 and 0.6.
    static WearParams bands() {
        WearParams p{};
        p.start_wear = from_host(-10000.0f);
        p.start_grip_loss = from_host(0.2f);
        p.wear_a = from_host(10000.0f);
        p.grip_a = from_host(0.1f);
        p.wear_b = from_host(20000.0f);
        p.grip_b = from_host(0.3f);
        p.wear_limit = from_host(40000.0f);
        p.grip_limit = from_host(0.6f);
        return p;
    }

    // A car on four loaded wheels, tyre record 0 everywhere with grip 1 on every surface, a
    // flat load curve and camber curve of 1.0: its peak force is its load.
    Car plain_car() const {
        Car car{};
        car.emulation = torv::sim::own_behaviour(release());
        // The step length is derived from the time scale, and a zero scale would give a dt of 0.
        car.time_scale = kOneF;
        for (auto& t : car.p.tire) {
            t.mu.fill(kOneF);
            // Entry 11 is the floor of the wear grip. It must be set after the fill, since a floor
            // of 1 would hide all wear.
            t.mu[11] = from_host(0.05f);
            // With a single point the curve gives the same value at any load.
            t.load_curve.n = 1;
            t.load_curve.y[0] = kOneF;
        }
        for (int a = 0; a < 2; ++a) {
            car.p.width[a] = from_host(0.25f);
            car.p.axle_grip[a] = kOneF;
            car.p.camber_grip[a].n = 1;
            car.p.camber_grip[a].y[0] = kOneF;
        }
        for (auto& w : car.w) w.load = from_host(4000.0f);
        return car;
    }
};

INSTANTIATE_TEST_SUITE_P(EightReleases, PrepReleases, kelv::test::eight_releases());

TEST_P(PrepReleases, PrepEqualsThePlainRulesOnRandomCars) {
    // The seed differs by release, so the eight runs try different cars.
    kelv::test::ChassisRandom random(30723u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 1250; ++n) {
        PrepInput in;
        // Gives -1, 0 or 1, so each sign of the hold input turns up.
        in.hold_input = static_cast<std::int32_t>(random.u(3)) - 1;
        in.slipstream = random.slipstream();
        in.wear = random.wear_params();
        in.condition = random.condition();
        const Car base = random.chassis_car(release(), in.wear);
        SCOPED_TRACE(n);
        // Both forms change the car in place, so each gets its own copy of the same start and the
        // whole cars are compared.
        Car fast = base, slow = base;
        prep(fast, in);
        plain::prep(slow, in.hold_input, in.slipstream, in.wear, in.condition);
        ASSERT_EQ(first_difference(fast, slow), "");

        // Starts again from the base car, because the preparation has already changed both copies.
        // The wear and aerodynamic steps are then checked alone, so a mismatch can be traced to
        // one of them.
        fast = base, slow = base;
        ASSERT_EQ(wear_grip(fast, in.wear), plain::wear_grip(slow, in.wear));
        ASSERT_EQ(first_difference(fast, slow), "");
        fast = base, slow = base;
        aero(fast, in.slipstream);
        plain::aero(slow, in.slipstream);
        ASSERT_EQ(first_difference(fast, slow), "");
        // A filter that starts within [0, 1] stays there under rates, target and step that are
        // not negative.
        const auto& sv = in.slipstream.values;
        // The bounds hold only for inputs that meet these conditions. Random cars may break them,
        // and such rounds skip the check.
        bool ordinary = torv::ee::compare(base.slip_filter, F{}) >= 0 && torv::ee::compare(base.slip_filter, kOneF) <= 0;
        for (F v : {sv[2], sv[3], base.slip_target, fast.dt}) ordinary = ordinary && torv::ee::compare(v, F{}) >= 0;
        if (ordinary) {
            ASSERT_GE(torv::ee::compare(fast.slip_filter, F{}), 0);
            ASSERT_LE(torv::ee::compare(fast.slip_filter, kOneF), 0);
        }
        // Wheel 3 is on the rear axle, so its load is divided by the second width.
        ASSERT_EQ(load_per_width(base.p, 3, base.w[3].load).bits, torv::ee::div(base.w[3].load, base.p.width[1]).bits);
    }
}

TEST_P(PrepReleases, RaceHoldFollowsTheSignOfTheHoldInput) {
    const struct {
        std::int32_t input;
        std::uint8_t held;
    } cases[] = {{1, 1}, {48040, 1}, {0, 0}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases) {
        Car car = plain_car();
        // Set to the opposite of the expected value, so a call that wrote nothing would fail.
        car.race_hold = static_cast<std::uint8_t>(1 - c.held);
        PrepInput in;
        in.hold_input = c.input;
        prep(car, in);
        EXPECT_EQ(car.race_hold, c.held) << c.input;
    }
}

TEST_P(PrepReleases, CountdownsStopAtTheirEnds) {
    const struct {
        std::uint8_t x51d_before, x51d_after;
        std::uint16_t hold_before, hold_after;
    } cases[] = {{255, 255, 0, 0}, {0, 0, 1, 0}, {1, 0, 2, 1}, {254, 253, 65535, 65534}};
    // For x51d both 0 and 255 are stops, and 254 counts down as usual. The 16-bit hold stops only
    // at 0, so its largest value does move.
    for (const auto& c : cases) {
        Car car = plain_car();
        car.x51d = c.x51d_before;
        car.hold = c.hold_before;
        prep(car, PrepInput{});
        EXPECT_EQ(car.x51d, c.x51d_after);
        EXPECT_EQ(car.hold, c.hold_after);
        // A second call shows that the stops last and are not just passed over once.
        prep(car, PrepInput{});
        if (c.x51d_after == 0 || c.x51d_after == 255) {
            EXPECT_EQ(car.x51d, c.x51d_after);
        }
    }
    Car car = plain_car();
    car.x51d = 1;
    // Two direct steps from 1: the first reaches 0 and the second must not wrap round to 255.
    step_x51d(car);
    step_x51d(car);
    EXPECT_EQ(car.x51d, 0);
}

TEST_P(PrepReleases, StepLengthOfTheTimeScaleAndRate) {
    Car car = plain_car();
    step_length(car);
    // 1/60 falls between two floats, so cutting and rounding give different last bits. For 1/50
    // below they agree, and one value serves all releases.
    EXPECT_EQ(car.dt.bits, late() ? 0x3C888888u : 0x3C888889u);
    EXPECT_EQ(car.inv_dt.bits, 0x42700000u);
    car.emulation.steps_per_second = 50;
    step_length(car);
    EXPECT_EQ(car.dt.bits, 0x3CA3D70Au);
    EXPECT_EQ(car.inv_dt.bits, 0x42480000u);
    // Half the time scale halves the step and doubles its inverse from 50 to 100.
    car.time_scale = from_host(0.5f);
    step_length(car);
    EXPECT_EQ(car.dt.bits, 0x3C23D70Au);
    EXPECT_EQ(car.inv_dt.bits, from_host(100.0f).bits);
    // A zero time scale divides on the console: the largest magnitude, no trap.
    car.time_scale = F{};
    step_length(car);
    EXPECT_EQ(car.dt.bits, 0u);
    EXPECT_EQ(car.inv_dt.bits, 0x7FFFFFFFu);
}

TEST_P(PrepReleases, AeroOfAStandingCarAndOfTheSlipstreamsEnds) {
    Slipstream slip;
    // The first two values are the drag and downforce factors, the last two the filter's rates.
    slip.values = {from_host(0.3f), from_host(0.7f), from_host(5.0f), from_host(2.0f)};
    Car car = plain_car();
    car.dt = from_host(1.0f / 60.0f);
    car.p.drag_coef = from_host(0.4f);
    car.p.downforce_coef = {from_host(0.1f), from_host(0.2f)};
    aero(car, slip);
    // Drag is the negated product, so a standing car has -0, which only a comparison of bits tells
    // from +0.
    EXPECT_EQ(car.drag.bits, 0x80000000u);
    EXPECT_EQ(car.downforce[0].bits, 0u);
    EXPECT_EQ(car.downforce[1].bits, 0u);

    // Full slipstream: the factors are s0 and s1 exactly.
    car.speed = from_host(10.0f);
    car.slip_target = kOneF;
    // Close enough to 1 that a single step reaches the bound, where the filter must stop exactly.
    car.slip_filter = from_host(0.99f);
    aero(car, slip);
    // The square of the speed of 10, also right for the -10 used further down.
    const F d = from_host(100.0f);
    EXPECT_EQ(car.slip_filter.bits, kOneF.bits);
    EXPECT_EQ(car.drag.bits, (-torv::ee::mul(car.p.drag_coef, torv::ee::mul(slip.values[0], d))).bits);
    EXPECT_EQ(car.downforce[1].bits, torv::ee::mul(car.p.downforce_coef[1], torv::ee::mul(slip.values[1], d)).bits);

    // No slipstream: the filter decays to +0, the factors are s + (1 - s) as the console adds.
    car.slip_target = F{};
    car.slip_filter = from_host(0.01f);
    car.speed = from_host(-10.0f);
    aero(car, slip);
    EXPECT_EQ(car.slip_filter.bits, 0u);
    // With rounding, s + (1 - s) need not be exactly 1, so the expected factor is built from the
    // same two operations.
    const F h = torv::ee::add(slip.values[0], torv::ee::sub(kOneF, slip.values[0]));
    const F o = torv::ee::add(slip.values[1], torv::ee::sub(kOneF, slip.values[1]));
    EXPECT_EQ(car.drag.bits, torv::ee::mul(car.p.drag_coef, torv::ee::mul(h, d)).bits); // backwards: positive
    EXPECT_EQ(car.downforce[0].bits, torv::ee::mul(car.p.downforce_coef[0], torv::ee::mul(o, d)).bits);
}

TEST_P(PrepReleases, WearBandsGiveTheirLevelsAndGrips) {
    // The levels reach 32, 64 and 127 at the three positive limits. On the negative side the level
    // is -63 at the limit and drops to -128 beyond it. Values midway show the cut: 5000 gives 15
    // and -5000 gives -31.
    const struct {
        float wear;
        int level;
    } cases[] = {{-20000, -128}, {-10000, -63}, {-5000, -31}, {-0.0f, 0},   {0, 0},      {5000, 15},
                 {10000, 32},    {15000, 47},   {20000, 64},  {30000, 95},  {40000, 127}, {90000, 127}};
    for (const auto& c : cases) {
        Car car = plain_car();
        for (auto& w : car.w) w.wear = from_host(c.wear);
        ASSERT_TRUE(wear_grip(car, bands()));
        EXPECT_EQ(car.w[2].wear_level, c.level) << c.wear;
    }
    // Beyond the third limit the wear is pulled back to it and the grip is 1 - G3.
    Car car = plain_car();
    car.w[1].wear = from_host(90000.0f);
    wear_grip(car, bands());
    EXPECT_EQ(car.w[1].wear.bits, from_host(40000.0f).bits);
    EXPECT_EQ(car.w[1].wear_grip.bits, torv::ee::sub(kOneF, from_host(0.6f)).bits);
    // Below the negative limit the grip is whole.
    car.w[1].wear = from_host(-20000.0f);
    wear_grip(car, bands());
    EXPECT_EQ(car.w[1].wear_grip.bits, kOneF.bits);
    EXPECT_EQ(car.w[1].wear.bits, from_host(-20000.0f).bits);
}

TEST_P(PrepReleases, WearAtTheFirstLimitLosesG1InSoftDoubles) {
    // 1 - 0.01f is 0.99000000022 in doubles: to nearest 0x3F7D70A4, cut 0x3F7D70A3 (the
    // single-precision difference is cut too).
    WearParams p = bands();
    p.grip_a = F{0x3C23D70Au};
    Car car = plain_car();
    for (auto& w : car.w) w.wear = p.wear_a;
    wear_grip(car, p);
    EXPECT_EQ(car.w[0].wear_level, 32);
    EXPECT_EQ(car.w[0].wear_grip.bits, late() ? 0x3F7D70A3u : 0x3F7D70A4u);
    // The second limit is given the same loss, so its grip must round in the same way while the
    // level moves on to 64.
    for (auto& w : car.w) w.wear = p.wear_b;
    p.grip_b = F{0x3C23D70Au};
    wear_grip(car, p);
    EXPECT_EQ(car.w[3].wear_level, 64);
    EXPECT_EQ(car.w[3].wear_grip.bits, late() ? 0x3F7D70A3u : 0x3F7D70A4u);
}

TEST_P(PrepReleases, WearOffKeepsTheGripAndLeavesItOutOfThePeakForce) {
    for (int way = 0; way < 2; ++way) {
        // Wear can be switched off in two ways, by a wear limit that counts as zero or by a bit in
        // x535. Both must act alike.
        WearParams p = bands();
        Car car = plain_car();
        if (way == 0) p.wear_limit = F{0x80000001u}; // a zero exponent is zero
        else car.x535 = 0x10;
        for (auto& w : car.w) {
            // With wear on, 30000 would give level 95 and a new grip, so the untouched 5 and 0.25
            // show that the step was skipped.
            w.wear = from_host(30000.0f);
            w.wear_grip = from_host(0.25f);
            w.wear_level = 5;
        }
        peak_force(car, p);
        for (const auto& w : car.w) {
            EXPECT_EQ(w.wear_grip.bits, from_host(0.25f).bits);
            EXPECT_EQ(w.wear_level, 5);
            EXPECT_EQ(w.wear.bits, from_host(30000.0f).bits);
            // The bare load: the stored grip of 0.25 must not enter the force.
            EXPECT_EQ(w.peak_force.bits, from_host(4000.0f).bits);
        }
    }
    // With wear on, the same car's peak force carries the wear grip.
    Car car = plain_car();
    for (auto& w : car.w) w.wear = from_host(5000.0f);
    peak_force(car, bands());
    EXPECT_EQ(car.w[0].peak_force.bits, torv::ee::mul(from_host(4000.0f), car.w[0].wear_grip).bits);
    // Rules out a wear grip of 1, with which the line above would pass even if wear were ignored.
    EXPECT_NE(car.w[0].peak_force.bits, from_host(4000.0f).bits);
}

TEST_P(PrepReleases, WearGripNeverDropsBelowTheTyresFloor) {
    WearParams p = bands();
    // The full loss leaves 0.1, which is below the front tyres' floor of 0.6 but above the rear
    // tyres' 0.05. One pair shows the floor at work and the other shows the plain grip.
    p.grip_limit = from_host(0.9f);
    Car car = plain_car();
    car.p.tire[0].mu[11] = from_host(0.6f);
    car.p.tire[1].mu[11] = from_host(0.05f);
    car.p.tire_index[16 + 0] = 1; // rear wheels on surface 0 take record 1
    for (auto& w : car.w) w.wear = p.wear_limit;
    wear_grip(car, p);
    EXPECT_EQ(car.w[0].wear_grip.bits, from_host(0.6f).bits);
    EXPECT_EQ(car.w[2].wear_grip.bits, torv::ee::sub(kOneF, from_host(0.9f)).bits);
}

TEST_P(PrepReleases, PeakForceTakesTheLoadPerWidthAndTheCamberBySide) {
    Car car = plain_car();
    for (auto& t : car.p.tire) {
        t.load_curve.n = 2;
        t.load_curve.x = {F{}, from_host(32000.0f)};
        t.load_curve.y = {kOneF, from_host(0.5f)};
    }
    // The roll against the ground is 0.02. Even wheels see -0.02 + 0.01 = -0.01 and odd ones 0.03,
    // which on the curve below gives about 0.6875 and 0.9375, so forces near 2062.5 and 2812.5.
    car.p.camber = {from_host(0.01f), from_host(0.01f)};
    car.roll = from_host(0.03f);
    car.ground_roll = from_host(0.01f);
    auto& cg = car.p.camber_grip;
    for (auto& c : cg) {
        c.n = 2;
        c.x = {from_host(-0.04f), from_host(0.04f)};
        c.y = {from_host(0.5f), kOneF};
    }
    // Empty wear settings have a zero limit, which switches wear off and leaves load and camber
    // alone in the result.
    peak_force(car, WearParams{});
    // 4000 / 0.25 = 16000 on the load curve: 0.75, so 3000 before the camber.
    const F delta = torv::ee::sub(car.roll, car.ground_roll);
    const F even = lookup(2, cg[0].x.data(), cg[0].y.data(), torv::ee::add(-delta, car.p.camber[0]));
    const F odd = lookup(2, cg[0].x.data(), cg[0].y.data(), torv::ee::add(delta, car.p.camber[0]));
    EXPECT_EQ(car.w[0].peak_force.bits, torv::ee::mul(from_host(3000.0f), even).bits);
    EXPECT_EQ(car.w[1].peak_force.bits, torv::ee::mul(from_host(3000.0f), odd).bits);
    EXPECT_NE(car.w[0].peak_force.bits, car.w[1].peak_force.bits);
}

TEST_P(PrepReleases, SurfacesPastTheTableReadItsLastEntry) {
    Car car = plain_car();
    // Different grips show which entry was read: a load of 4000 gives 2000 through entry 15 and
    // 1000 through entry 4.
    car.p.tire[0].mu[15] = from_host(0.5f);
    car.p.tire[0].mu[4] = from_host(0.25f);
    car.w[0].surface = 20; // the record of surface 4, the grip of the last surface
    car.w[1].surface = 4;
    peak_force(car, WearParams{});
    EXPECT_EQ(car.w[0].peak_force.bits, from_host(2000.0f).bits);
    EXPECT_EQ(car.w[1].peak_force.bits, from_host(1000.0f).bits);
}

TEST_P(PrepReleases, PrepSetsTheEngineTorquesAndSlipDirections) {
    Car car = plain_car();
    // Halfway along this curve the torque is 200, and friction is 0.05 * 500 = 25.
    car.p.e.torque.n = 2;
    car.p.e.torque.x = {F{}, from_host(1000.0f)};
    car.p.e.torque.y = {from_host(100.0f), from_host(300.0f)};
    car.p.e.friction = from_host(0.05f);
    car.omega = from_host(500.0f);
    // Equal speeds along and across give an angle of 45 degrees, about 0.785, and a negative
    // sideways speed gives a positive direction.
    car.w[2].hub_vx = from_host(10.0f);
    car.w[2].hub_vy = from_host(-10.0f);
    PrepInput in;
    in.condition.values[2] = from_host(1e6f);
    in.condition.values[3] = from_host(2e6f);
    prep(car, in);
    EXPECT_EQ(car.torque_wot.bits, from_host(200.0f).bits);
    EXPECT_EQ(car.torque_friction.bits, from_host(25.0f).bits);
    EXPECT_EQ(car.w[2].slip_fade.bits, kOneF.bits);
    EXPECT_LT(std::abs(torv::ee::to_host(car.w[2].slip_dir) - 0.7853982f), 1e-6f);
    // A wheel with no hub speed gets a direction and fade of exactly +0.
    EXPECT_EQ(car.w[0].slip_dir.bits, 0u);
    EXPECT_EQ(car.w[0].slip_fade.bits, 0u);
}

} // namespace
