/*
 * Checks the per-step speed and distance bookkeeping and the speed-dependent part of a car. Random
 * cars are first run through the game functions and through their plain forms, and the results
 * must agree. The later tests use hand-set cars, where driving() makes a straight one-second step
 * and with_part() adds a part with round limits, so the expected numbers can be worked out by
 * hand. For the part, part_start sets the state from the current speed, part_step then moves it,
 * and part_downforce turns it into load.
 */
#include "engine/base/ee_constants.h"
#include "game/sim/forelap/forelap.h"

#include "tests/game/sim/forelap/step_cars.h"
#include "tests/game/sim/forelap/step_plain.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::sim::forelap {
namespace {

using test::StepCase;
using test::StepRandom;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::to_host;
using torv::sim::exact::first_difference;

using torv::ee::constants::kOne;

// first_difference looks at the cars, so the feel state needs its own comparison. It covers the
// share, the three x1078 values, the part state and level2, with the F values compared by bits.
bool same_feel(const FeelPart& a, const FeelPart& b) {
    return a.share.bits == b.share.bits && a.near.x1078[0].bits == b.near.x1078[0].bits &&
           a.near.x1078[1].bits == b.near.x1078[1].bits && a.near.x1078[2].bits == b.near.x1078[2].bits &&
           a.near.speed_part_state == b.near.speed_part_state && a.near.level2.bits == b.near.level2.bits;
}

TEST(ForelapSpeeds, EqualTheirPlainFormsOnRandomCars) {
    StepRandom rnd(0x140u);
    for (int n = 0; n < 4000; ++n) {
        const StepCase c = rnd.step_case();
        {
            // Each block takes new copies of c, one per implementation, so the part check starts
            // from the drawn case and not from what speeds() left behind.
            StepCase a = test::copy(c), b = test::copy(c);
            speeds(*a.car, a.feel, a.part.layout, a.speed, a.step.condition);
            plain::speeds(*b.car, b.part.layout, b.speed, b.step.condition);
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "speeds " << n;
        }
        {
            StepCase a = test::copy(c), b = test::copy(c);
            part_start(*a.car, a.part, a.feel);
            plain::part_start(*b.car, b.part, b.feel);
            // Checked before any step, so that a wrong start is not reported as a wrong step.
            ASSERT_TRUE(same_feel(a.feel, b.feel)) << "part_start " << n;
            for (int k = 0; k < 3; ++k) {
                part_step(*a.car, a.part, a.feel);
                plain::part_step(*b.car, b.part, b.feel);
            }
            ASSERT_TRUE(same_feel(a.feel, b.feel)) << "part_step " << n;
            ASSERT_EQ(first_difference(*a.car, *b.car), "") << "part_step " << n;
        }
    }
}

// A car driving straight at `speed` with a step of one second, so a distance equals the speed.
StepCase driving(float speed) {
    // The random case fills the fields that are not set below; a test that depends on another
    // field must set it itself.
    StepRandom rnd(3);
    StepCase c = rnd.step_case();
    Car& car = *c.car;
    c.part.layout = rules::default_wheel_layout();
    c.speed = rules::SpeedTables{};
    // With forward along x and dt of one, vel.x is at once the speed and the distance of the step.
    car.ground_fwd = {kOne, F{}, F{}};
    car.vel = {from_host(speed), F{}, F{}};
    car.dt = kOne;
    car.odo_carry = F{};
    car.odometer = F{1000u};
    car.dist_total = from_int(100);
    car.engine_wear = from_int(10);
    car.oil = from_int(10);
    car.finished = 0;
    car.max_speed = F{};
    // The 50000 and the 3000 come back below as the limits of engine wear and oil.
    c.step.condition.values = {from_int(-1000), from_host(0.1f), from_int(5000), from_int(50000), from_host(0.2f),
                               from_int(-500),  from_host(0.05f), from_int(3000), F{}};
    return c;
}

void run_speeds(StepCase& c) { speeds(*c.car, c.feel, c.part.layout, c.speed, c.step.condition); }

TEST(ForelapSpeeds, ReversingCountsWearAndOilButNoDistance) {
    StepCase c = driving(-4.0f);
    c.car->odo_carry = from_host(0.5f);
    // The signed speed is -4 and its size 4. Wear and oil go from 10 to 14 and the top speed from
    // 0 to 4 by the size, while the odometer, its carry and the total distance stay put.
    run_speeds(c);
    EXPECT_EQ(c.car->speed.bits, from_host(-4.0f).bits);
    EXPECT_EQ(c.car->speed_abs.bits, from_int(4).bits);
    EXPECT_EQ(c.car->odometer.bits, 1000u);
    EXPECT_EQ(c.car->odo_carry.bits, from_host(0.5f).bits);
    EXPECT_EQ(c.car->dist_total.bits, from_int(100).bits);
    EXPECT_EQ(c.car->engine_wear.bits, from_int(14).bits);
    EXPECT_EQ(c.car->oil.bits, from_int(14).bits);
    EXPECT_EQ(c.car->max_speed.bits, from_int(4).bits);
}

TEST(ForelapSpeeds, TheOdometerCountsPairsAndKeepsTheCarry) {
    StepCase c = driving(0.6f);
    c.car->odo_carry = from_host(1.5f);
    // 1.5 carried plus 0.6 driven is 2.1: one pair is counted and about 0.1 stays. The check has a
    // tolerance because the subtraction leaves a rounding error.
    run_speeds(c);
    EXPECT_EQ(c.car->odometer.bits, 1001u);
    EXPECT_NEAR(to_host(c.car->odo_carry), 0.1f, 3e-7f);
    EXPECT_EQ(c.car->dist_total.bits, torv::ee::add(from_int(100), from_host(0.6f)).bits);
    // Driving 7 units from no carry: three counts, a carry of 1.
    StepCase d = driving(7.0f);
    run_speeds(d);
    EXPECT_EQ(d.car->odometer.bits, 1003u);
    EXPECT_EQ(d.car->odo_carry.bits, kOne.bits);
}

TEST(ForelapSpeeds, TheOdometerStopsAtItsCap) {
    StepCase c = driving(2.0f);
    c.car->odometer = F{3999999909u};
    c.car->odo_carry = from_host(0.5f);
    // 0.5 + 2 holds one pair, which reaches the cap. The 0.5 left over is dropped, so no carry
    // builds up while the count stands still.
    run_speeds(c);
    EXPECT_EQ(c.car->odometer.bits, 3999999910u);
    EXPECT_EQ(c.car->odo_carry.bits, 0u);
    for (int k = 0; k < 3; ++k) run_speeds(c);
    EXPECT_EQ(c.car->odometer.bits, 3999999910u);
    EXPECT_EQ(c.car->odo_carry.bits, 0u);
    // A saturated distance near the cap cannot wrap the count past it.
    StepCase s = driving(1.0f);
    // The largest finite float as a speed. The count starts 910 below the cap, and the cap is less
    // than 300 million below the top of 32 bits, so an unlimited addition could wrap to a small
    // number.
    s.car->vel.x = F{0x7F7FFFFFu};
    s.car->odometer = F{3999999000u};
    run_speeds(s);
    EXPECT_EQ(s.car->odometer.bits, 3999999910u);
    EXPECT_EQ(s.car->odo_carry.bits, 0u);
}

TEST(ForelapSpeeds, DistanceWrapsAtEightMillion) {
    StepCase c = driving(1.0f);
    c.car->dist_total = from_int(7999999);
    // 7999999 + 1 lands exactly on the limit and already wraps to 0.
    run_speeds(c);
    EXPECT_EQ(c.car->dist_total.bits, 0u);
    StepCase d = driving(5.0f);
    d.car->dist_total = from_int(7999998);
    // 7999998 + 5 is 8000003; the wrap keeps the remainder of 3.
    run_speeds(d);
    EXPECT_EQ(d.car->dist_total.bits, from_int(3).bits);
    // A distance of exactly zero is +0.
    StepCase z = driving(0.0f);
    z.car->dist_total = F{0x80000000u};
    run_speeds(z);
    EXPECT_EQ(z.car->dist_total.bits, 0u);
}

TEST(ForelapSpeeds, OilEngineWearAndTopSpeedLimits) {
    StepCase c = driving(1.0f);
    c.car->oil = from_host(-0.5f);
    // -0.5 + 1 crosses zero, which sets the oil to 3000. The second run adds nothing more, as 3000
    // is also the upper limit.
    run_speeds(c);
    EXPECT_EQ(c.car->oil.bits, from_int(3000).bits);
    run_speeds(c);
    EXPECT_EQ(c.car->oil.bits, from_int(3000).bits);
    // Negative oil that stays negative only moves up.
    StepCase n = driving(1.0f);
    n.car->oil = from_int(-5);
    run_speeds(n);
    EXPECT_EQ(n.car->oil.bits, from_int(-4).bits);
    StepCase w = driving(30.0f);
    w.car->engine_wear = from_int(49990);
    // 49990 + 30 would be 50020 and is held at 50000.
    run_speeds(w);
    EXPECT_EQ(w.car->engine_wear.bits, from_int(50000).bits);
    StepCase f = driving(30.0f);
    f.car->max_speed = from_int(20);
    // A finished car keeps its top speed of 20 although it drives at 30; clearing the flag lets
    // the same car record 30.
    f.car->finished = 1;
    run_speeds(f);
    EXPECT_EQ(f.car->max_speed.bits, from_int(20).bits);
    f.car->finished = 0;
    run_speeds(f);
    EXPECT_EQ(f.car->max_speed.bits, from_int(30).bits);
}

// The part functions read car->speed, which driving() leaves alone because it sets the velocity
// that speeds() works from. So the speed is written here directly. The step is about 1/60 second,
// and with a rate of 2 the share moves about 1/30 per step.
StepCase with_part(std::uint8_t kind, float speed) {
    StepCase c = driving(speed);
    c.car->speed = from_host(speed);
    c.part.part_kind = kind;
    c.part.part_low = from_int(20);
    c.part.part_high = from_int(30);
    c.part.part_rate = from_int(2);
    c.part.part_down_coef = from_host(0.5f);
    c.car->dt = F{0x3C888888u};
    c.car->slip_filter = F{};
    c.car->brake_pedal = F{};
    c.car->a_y = F{};
    c.feel = FeelPart{};
    c.step.slipstream.values = {from_host(0.5f), from_host(0.5f), kOne, kOne};
    return c;
}

TEST(ForelapSpeedPart, StartsDeployedOrFoldedBySpeed) {
    StepCase up = with_part(1, 30.0f);
    // Exactly the high speed of 30 counts as deployed. At 29 a kind 1 part starts folded, although
    // that is above the low speed of 20.
    part_start(*up.car, up.part, up.feel);
    EXPECT_EQ(up.feel.share.bits, kOne.bits);
    EXPECT_EQ(up.feel.near.speed_part_state[0], 1);
    EXPECT_EQ(up.feel.near.x1078[1].bits, from_int(30).bits);
    StepCase down = with_part(1, 29.0f);
    part_start(*down.car, down.part, down.feel);
    EXPECT_EQ(down.feel.share.bits, 0u);
    EXPECT_EQ(down.feel.near.speed_part_state[0], 0);
    StepCase half = with_part(2, 25.0f);
    // Kind 2 starts in proportion: (25 - 20) / (30 - 20) = 0.5.
    part_start(*half.car, half.part, half.feel);
    EXPECT_EQ(half.feel.share.bits, from_host(0.5f).bits);
}

TEST(ForelapSpeedPart, OnlyKindsOneAndTwoMoveAndAddDownforce) {
    for (const std::uint8_t kind : {0, 1, 2, 3, 4, 5, 6, 200}) {
        StepCase c = with_part(kind, 50.0f);
        part_start(*c.car, c.part, c.feel);
        // Full travel takes about 30 steps at this rate, so 40 would show any movement to its end.
        for (int k = 0; k < 40; ++k) part_step(*c.car, c.part, c.feel);
        const bool moves = kind == 1 || kind == 2;
        EXPECT_EQ(c.feel.share.bits, moves ? kOne.bits : 0u) << int{kind};
        c.car->downforce[1] = from_int(100);
        // The share is forced to one for every kind, so a kind without downforce is held back by
        // its kind and not by a share of zero.
        c.feel.share = kOne;
        part_downforce(*c.car, c.part, c.feel, c.step.slipstream);
        if (moves)
            EXPECT_GT(to_host(c.car->downforce[1]), 100.0f) << int{kind};
        else
            EXPECT_EQ(c.car->downforce[1].bits, from_int(100).bits) << int{kind};
    }
    // Kind 1 folds once below its low speed, at its rate.
    StepCase c = with_part(1, 50.0f);
    part_start(*c.car, c.part, c.feel);
    c.car->speed = from_int(10);
    // At 10, below the low speed, the state drops to 0 at once while the share has moved one step,
    // from 1 to about 0.967.
    part_step(*c.car, c.part, c.feel);
    EXPECT_EQ(c.feel.near.speed_part_state[0], 0);
    EXPECT_NEAR(to_host(c.feel.share), 1.0f - 2.0f / 60.0f, 1e-6f);
}

} // namespace
} // namespace kelv::sim::forelap
