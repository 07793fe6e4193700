// The engine output and power cap, turbo torque, engine speed, automatic gearbox and gear
// step against their plain transcription on seeded random cars over the eight releases, then
// the rules' edge cases by table.

#include "engine/third_game_physics/engine_speed.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/gear_choice.h"
#include "engine/third_game_physics/gear_step.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_physics/car_index.h"
#include "engine/third_game_physics/driveline.h"
#include "tests/engine/third_game_physics/engine_plain.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/support/hybrid_cars.h"
#include "tests/support/step_cars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::sim::Program;
namespace plain = kelv::test::engine_plain;
namespace k = torv::ee::constants;

// Cars drawn for each release, so the eight releases together run 80000.
constexpr int kCars = 10000;

// Returns the name of the first field that differs, or an empty string when the cars agree, so a
// failed comparison with "" prints the field. The two electric fields are looked at only when
// first_difference finds nothing.
std::string differ(const Car& a, const Car& b) {
    std::string d = first_difference(a, b);
    if (d.empty() && a.electric.shift_held != b.electric.shift_held) d = "electric.shift_held";
    if (d.empty() && a.electric.on != b.electric.on) d = "electric.on";
    return d;
}

GearSettings settings_of(kelv::test::StepRandom& r) {
    // Braced initialisers are evaluated from left to right, so the four draws keep their order and
    // a seed gives the same settings on each run.
    return {static_cast<std::uint8_t>(r.u(4)), static_cast<std::uint8_t>(r.u(30)), static_cast<std::uint8_t>(r.u(30)),
            static_cast<std::uint8_t>(r.u(30))};
}

class EngineGearboxPlain : public kelv::test::EachRelease {};

TEST_P(EngineGearboxPlain, EveryStepEqualsItsPlainForm) {
    // The release is part of the seed, so each release gets its own cars and a failure can be
    // repeated from the release and the index n.
    kelv::test::StepRandom r(0x5E3D0u + static_cast<unsigned>(GetParam()));
    const Hybrid hybrid = kelv::test::hybrid_settings_of(release());
    const Hybrid none{};
    for (int n = 0; n < kCars; ++n) {
        // Each block below starts from fresh copies of this car, so what one step changes never
        // reaches the next block. All draws come from the one sequence: adding or moving one
        // changes the cars that follow.
        const Car base = r.engine_car(release());
        // One car in four uses its own throttle; the others draw up to 1.2, past full throttle.
        const F throttle = r.u(4) == 0 ? base.throttle : r.f(0, 1.2f);
        const F speed = r.speed();
        const GearSettings s = settings_of(r);
        {
            Car a = base, b = base;
            // The returned torque and the car afterwards are compared separately, because
            // engine_output also writes state such as the rev limiter flag.
            ASSERT_EQ(power_cap(a.p.e, throttle, speed).bits, plain::power_cap(b.p.e, throttle, speed).bits) << n;
            ASSERT_EQ(engine_output(a, throttle).bits, plain::engine_output(b, throttle).bits) << n;
            ASSERT_EQ(differ(a, b), "") << "engine_output " << n;
        }
        {
            Car a = base, b = base;
            ASSERT_EQ(engine_torque(a, throttle).bits, plain::engine_torque(b, throttle).bits) << n;
            ASSERT_EQ(differ(a, b), "") << "engine_torque " << n;
            // A rule checked without the plain form: with a turbo fitted the spool figure is never
            // zero after the step.
            if (torv::ee::compare(base.p.e.boost_max, F{}) > 0) {
                ASSERT_GE(a.turbo_spool, 1) << n;
            }
        }
        {
            // About one car in three runs with the release's hybrid settings, the others with
            // empty ones.
            const Hybrid& h = r.u(3) == 0 ? hybrid : none;
            Car a = base, b = base;
            engine_speed(a, h);
            plain::engine_speed(b, h);
            ASSERT_EQ(differ(a, b), "") << "engine_speed " << n;
        }
        {
            Car a = base, b = base;
            // The pair is carried on through this block: shift_auto sees the kickdown level that
            // kickdown_step has just left, as it would within one step.
            ASSERT_EQ(gear_for_speed(a, speed), plain::gear_for_speed(b, speed)) << n;
            kickdown_step(a);
            plain::kickdown_step(b);
            ASSERT_EQ(differ(a, b), "") << "kickdown_step " << n;
            // Drawn once and handed to both forms; a draw in each call would give them different
            // questions.
            const bool kick = r.u(2) == 0;
            ASSERT_EQ(shift_auto(a, s, kick), plain::shift_auto(b, s, kick)) << n;
            ASSERT_EQ(differ(a, b), "") << "shift_auto " << n;
        }
        {
            Car a = base, b = base;
            // The three shift rules run one after another on the same pair, and the state is
            // compared once at the end.
            ASSERT_EQ(shift_manual(a), plain::shift_manual(b)) << n;
            ASSERT_EQ(shift_sequential(a), plain::shift_sequential(b)) << n;
            ASSERT_EQ(shift_sequential_reverse(a), plain::shift_sequential_reverse(b)) << n;
            ASSERT_EQ(differ(a, b), "") << "shifts " << n;
        }
        {
            Car a = base, b = base;
            gear_step(a, s);
            plain::gear_step(b, s);
            ASSERT_EQ(differ(a, b), "") << "gear_step " << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, EngineGearboxPlain, kelv::test::eight_releases());

// A plain petrol car: 7000 rpm limit, 800 idle, a flat 300 N m curve, five gears.
Car petrol(Program release = Program::ntsc_u, int rate = 60) {
    // Value-initialised, so whatever is not set below is zero: no turbo, no power cap, no hold,
    // pedals released and wheels at rest.
    Car car{};
    car.emulation = torv::sim::own_behaviour(release);
    car.emulation.steps_per_second = rate;
    // The step length has to agree with the rate: these are the float bits of 1/50 and 1/60 of a
    // second.
    car.dt = rate == 50 ? F{0x3CA3D70Au} : F{0x3C888889u};
    car.p.e.rev_limit = 7000;
    car.p.e.idle = 800;
    car.p.e.torque.n = 2;
    // Two points of equal height make the curve flat, so a test can expect 300 without working out
    // an interpolation.
    car.p.e.torque.x = {F{}, from_int(1000)};
    car.p.e.torque.y = {from_int(300), from_int(300)};
    car.p.d.layout = 0;
    car.p.d.gears = 5;
    car.p.d.up_rpm = 6500;
    car.p.d.down_rpm = {3000, 3000, 3000, 3000, 3000, 3000};
    car.p.d.ratio = {from_host(-12), from_host(14), from_host(10), from_host(7.5f), from_host(6), from_host(5),
                     from_host(4), from_host(3.5f)};
    // Each gear's figure is its ratio times 3.2, close to dividing by the 0.31 tyre radius: first
    // gear gets 14 x 3.2 = 44.8.
    for (int g = 1; g < 8; ++g) car.p.d.gear_speed[g] = torv::ee::mul(car.p.d.ratio[g], from_host(3.2f));
    car.p.d.gear_speed[0] = torv::ee::mul(car.p.d.ratio[0], from_host(3.2f));
    car.p.d.inv_engine_inertia = from_host(5);
    car.p.tire_radius = {from_host(0.31f), from_host(0.31f)};
    // The two torques are set directly, so full throttle gives 300 and zero throttle gives -40
    // without the curve being read first.
    car.torque_wot = from_int(300);
    car.torque_friction = from_int(40);
    car.gear = 1;
    car.clutch = 1;
    car.rpm = 3000;
    for (auto& w : car.w) {
        // The wheels must carry load: the automatic gearbox refuses an upshift when a driven wheel
        // has none.
        w.load = from_int(3000);
        w.slip_gain = F{};
    }
    return car;
}

TEST(EngineOutput, RevLimiterCutsTheDriveUntil500Below) {
    Car car = petrol();
    struct Row {
        int rpm;
        std::uint8_t limiter_after;
    };
    // Rising to the limit sets it; it holds down to limit - 500 and clears below.
    const Row rows[] = {{6999, 0}, {7000, 1}, {6800, 1}, {6500, 1}, {6499, 0}, {6800, 0}, {7000, 1}};
    // One car goes through all the rows, so their order is part of the test: 6800 reads 1 after
    // 7000 but 0 after 6499.
    for (const Row& row : rows) {
        car.rpm = static_cast<std::int16_t>(row.rpm);
        const F t = engine_output(car, k::kOne);
        EXPECT_EQ(car.rev_limiter, row.limiter_after) << row.rpm;
        // At full throttle a set limiter turns the 300 N m of drive into -40, the bare friction.
        const F expect = row.limiter_after ? -car.torque_friction : from_int(300);
        EXPECT_EQ(t.bits, expect.bits) << row.rpm;
    }
}

TEST(EngineOutput, ZeroThrottleGivesMinusFrictionThenTheCap) {
    Car car = petrol();
    car.omega = from_int(500);
    // Minus zero must count as zero throttle too, with the same bits in the result.
    for (F zero : {F{}, F{0x80000000u}}) EXPECT_EQ(engine_output(car, zero).bits, (-car.torque_friction).bits);
    // The cap only limits positive power; and with the cap off the torque passes bit for bit.
    car.p.e.power_cap_on = 1;
    // Switching the cap on must leave the braking torque as it is, since -40 N m at 500 rad/s is
    // negative power.
    car.p.e.power_cap = from_int(100000);
    car.p.e.power_cap_soft = from_host(0.2f);
    EXPECT_EQ(engine_output(car, F{}).bits, (-car.torque_friction).bits);
    // Minus zero, the largest bit pattern and a denormal would each be changed by arithmetic that
    // normalises or flushes its operands, so equal bits show that the torque is handed through
    // untouched.
    for (F t : {from_int(300), F{0x80000000u}, F{0x7FFFFFFFu}, F{0x00000001u}}) {
        Engine off{};
        EXPECT_EQ(power_cap(off, t, from_int(700)).bits, t.bits);
    }
}

TEST(EngineOutput, PowerCapHoldsKneeAndTopPower) {
    Engine e{};
    // With these figures the knee is 100000 x (1 - 0.2) = 80000 W, which at 500 rad/s is 160 N m.
    e.power_cap_on = 1;
    e.power_cap = from_int(100000);
    e.power_cap_soft = from_host(0.2f);
    const F w = from_int(500);
    // 100 N m x 500 = 50 kW: below the 80 kW knee, unchanged.
    EXPECT_EQ(power_cap(e, from_int(100), w).bits, from_int(100).bits);
    // Far above the cap: held at L (1 - s/2) / w = 90000 / 500.
    const F held = power_cap(e, from_int(1000), w);
    // The expected value goes through the same rounded operations: 100000 x (1 - 0.2 x 0.5) =
    // 90000, over 500 gives 180 N m.
    EXPECT_EQ(held.bits, torv::ee::div(torv::ee::mul(from_int(100000), torv::ee::sub(k::kOne, torv::ee::mul(from_host(0.2f), k::kHalf))), w).bits);
    // Between knee and cap: below the torque, above the knee's torque.
    const F mid = power_cap(e, from_int(180), w);
    EXPECT_LT(torv::ee::compare(mid, from_int(180)), 0);
    EXPECT_GT(torv::ee::compare(mid, from_int(160)), 0);
}

// An electric rear-drive car turning its motor forward at about 300 rad/s.
Car electric(F axle) {
    // Starts from the petrol car and keeps its torque_friction of 40. The tests below expect exact
    // zeros and exact regeneration torques, so that friction must play no part in an electric
    // car's output.
    Car car = petrol();
    car.electric.on = 1;
    car.electric.max_torque = from_int(200);
    car.electric.power = from_int(30000);
    car.p.e.rev_limit = 12000;
    car.p.e.friction = F{};
    car.p.d.gear_speed[1] = from_int(40);
    car.axle_speed = {axle, axle};
    car.p.brake_slip_scale = {k::kOne, k::kOne};
    // The slip at which braking grip peaks. The wheels start at zero slip, so regeneration is not
    // reduced until a test sets a slip of its own.
    for (auto& t : car.p.tire) t.slip_brake = from_host(-0.1f);
    for (auto& w : car.w) w.slip_ratio = F{};
    return car;
}

TEST(EngineOutput, ElectricRegenerationOpposesRotationOnlyWithThePedalOff) {
    for (int sign : {1, -1}) {
        // Axle speed 20 through the 14 ratio turns the motor at 280 rad/s. Forward the torque is
        // about -107 N m and backward about +107, in both cases against the rotation.
        Car car = electric(from_int(20 * sign));
        car.throttle_pedal = F{};
        const F t = engine_output(car, F{});
        // 280 rad/s: power / speed = 107 is below the 200 limit.
        const F s = from_int(280);
        const F expect = torv::ee::div(from_int(30000), s);
        EXPECT_EQ(t.bits, (sign > 0 ? -expect : expect).bits) << sign;
        // A pedal at 0.1 is already enough to switch regeneration off, and the result has to be
        // plus zero, not minus zero.
        car.throttle_pedal = F{0x3DCCCCCDu}; // 0.1: no regeneration
        EXPECT_EQ(engine_output(car, F{}).bits, F{}.bits);
        car.throttle_pedal = from_host(0.5f);
        EXPECT_EQ(engine_output(car, F{}).bits, F{}.bits);
    }
    // Slow: the torque limit is the smaller one.
    Car slow = electric(from_host(1.5f));
    slow.p.d.gear_speed[1] = k::kOne; // faded in from 1.39 rad/s
    slow.throttle_pedal = F{};
    // 1.5 x 14 is 21 rad/s, where 1000000 W would allow about 47600 N m, so the 200 N m limit is
    // the one that applies.
    slow.electric.power = from_int(1000000);
    const F t = engine_output(slow, F{});
    EXPECT_EQ(t.bits, (-from_int(200)).bits);
}

TEST(EngineOutput, LockedWheelRemovesRegenerationAndHoldGivesPlusZero) {
    Car car = electric(from_int(20));
    car.throttle_pedal = F{};
    // Regeneration is gone at twice the peak slip and still present at one and a half times it.
    // Easing only wheel 2 changes nothing, because wheel 3 is still at -0.2.
    for (auto& w : car.w) w.slip_ratio = from_host(-0.2f); // twice the -0.1 peak
    EXPECT_EQ(engine_output(car, F{}).bits, F{}.bits);
    car.w[2].slip_ratio = from_host(-0.15f); // halfway: the rear pair's worst wheel rules
    EXPECT_EQ(engine_output(car, F{}).bits, F{}.bits);
    for (auto& w : car.w) w.slip_ratio = from_host(-0.15f);
    EXPECT_NE(engine_output(car, F{}).bits, F{}.bits);
    Car held = electric(from_int(20));
    // Either hold gives plus zero even at full throttle: neither the motor's torque nor the
    // friction set here comes through.
    held.race_hold = 1;
    held.torque_friction = from_int(40);
    EXPECT_EQ(engine_output(held, k::kOne).bits, F{}.bits);
    held.race_hold = 0;
    held.hold = 3;
    EXPECT_EQ(engine_output(held, k::kOne).bits, F{}.bits);
}

// A one-stage turbo on the petrol car at its 4000 rpm knee: a boost of exactly 1.5 there.
Car turbo_car() {
    // The second stage is all zero, so only the first takes part. With both the lag and the engine
    // at 4000 rpm the boost is 1.5, which a later test asserts by its bits.
    Car car = petrol();
    car.p.e.boost_max = from_host(0.8f);
    car.p.e.turbo_peak = {from_host(0.5f), F{}};
    car.p.e.turbo_rate = {from_int(4), F{}};
    car.p.e.turbo_knee = {4000, 0};
    car.p.e.turbo_shape = {0, 0};
    car.p.e.turbo_coef = {from_host(1e-7f), F{}};
    car.rpm = 4000;
    return car;
}

TEST(EngineTorque, NoTurboPassesTheThrottle) {
    Car car = petrol();
    // A stale value, to show that a car without a turbo has its spool set back to 0.
    car.turbo_spool = 9;
    const F t = from_host(0.37f);
    // The plain output is taken on a copy, since both calls write to the car they are given.
    Car out = car;
    EXPECT_EQ(engine_torque(car, t).bits, engine_output(out, t).bits);
    EXPECT_EQ(car.turbo_load.bits, t.bits);
    EXPECT_EQ(car.turbo_load_prev.bits, t.bits);
    EXPECT_EQ(car.turbo_spool, 0);
}

TEST(EngineTorque, LagSumLeavingFifteenBitsStoresZero) {
    struct Row {
        std::int16_t lag;
        float load;
        float rate;
        std::int16_t after;
    };
    const Row rows[] = {
        {32000, 0, -1.875f, 0},  // about 1000 up: past 32767
        {100, 0, 120, 0},        // 200 down: below zero
        {10, 0, 1e30f, 10},      // the step saturates to the 32-bit minimum, whose low half is 0
        {1000, 0, 0.001f, 1000}, // a step below 1 is none
    };
    for (const Row& row : rows) {
        // The rows fit a lag step of (target - lag) x rate / 60 with a target of 0, because the
        // load starts at 0: -32000 x -1.875 / 60 is +1000, and -100 x 120 / 60 is -200. A sum
        // outside 0 to 32767 is stored as 0, not held at the nearer end.
        Car car = turbo_car();
        car.turbo_lag[0] = row.lag;
        car.turbo_load = from_host(row.load);
        car.p.e.turbo_rate[0] = from_host(row.rate);
        engine_torque(car, k::kOne);
        EXPECT_EQ(car.turbo_lag[0], row.after) << row.lag;
    }
}

TEST(EngineTorque, FullThrottleWithTheLagCaughtUpIsExactlyOne) {
    Car car = turbo_car();
    car.turbo_lag = {4000, 0};
    // The load starts at the value the step would produce, so this state feeds itself: any
    // rounding error would show as drift in the lag or the load over the three passes.
    car.turbo_load = boost(car.p.e, 4000, 4000);
    const F c = car.turbo_load;
    ASSERT_EQ(c.bits, 0x3FC00000u);
    // Target g = c x 4000 / c: the lag stays; a = c, so u = 1.0: the full-throttle torque.
    for (int i = 0; i < 3; ++i) {
        const F t = engine_torque(car, k::kOne);
        EXPECT_EQ(car.turbo_lag[0], 4000);
        EXPECT_EQ(car.turbo_load.bits, c.bits);
        EXPECT_EQ(t.bits, from_int(300).bits);
        EXPECT_EQ(car.turbo_pitch, 4000);
    }
}

TEST(EngineTorque, BlowoffFiresOncePerLift) {
    Car car = turbo_car();
    car.turbo_lag = {4000, 0};
    car.turbo_load = from_host(1.5f);
    // State 1 means the valve has already fired. The first row's full throttle arms it again, and
    // the second row's lift fires it.
    car.blowoff_state = 1;
    struct Row {
        float throttle;
        bool pulse;
    };
    // Armed only past 0.9; fires on the first step below 0.75.
    const Row rows[] = {{1.0f, false}, {0.5f, true}, {0.5f, false}, {0.85f, false}, {0.5f, false},
                        {0.95f, false}, {0.0f, true}, {0.0f, false}};
    for (const Row& row : rows) {
        // The pulse is sized from the load before the step, which the call overwrites, so it has
        // to be saved first.
        const F before = car.turbo_load;
        engine_torque(car, from_host(row.throttle));
        if (row.pulse) {
            EXPECT_EQ(car.blowoff_state, 1);
            // The pulse is the load above 0.8, not below zero, divided by 256: from a load of 1.5
            // that is 0.7 / 256, about 0.0027.
            const F m = torv::ee::sub(before, F{0x3F4CCCCDu});
            EXPECT_EQ(car.blowoff.bits, torv::ee::mul(torv::ee::compare(m, F{}) < 0 ? F{} : m, F{0x3B800000u}).bits);
            EXPECT_NE(car.blowoff.bits, 0u) << row.throttle;
        } else {
            EXPECT_EQ(car.blowoff.bits, 0u) << row.throttle;
        }
    }
    // A lift from a load at or below 0.8 gives a pulse of zero.
    Car low = turbo_car();
    // This car still has state 0, which counts as armed: the lift does fire and moves the state to
    // 1, but there is nothing above 0.8 to blow off.
    low.turbo_load = from_host(0.8f);
    engine_torque(low, F{});
    EXPECT_EQ(low.blowoff_state, 1);
    EXPECT_EQ(low.blowoff.bits, 0u);
}

TEST(EngineTorque, SpoolIsAtLeastOneAndReachesTheTop) {
    Car car = turbo_car();
    car.turbo_load = F{};
    engine_torque(car, F{});
    EXPECT_EQ(car.turbo_spool, 1);
    // The lag starts above the 4000 rpm knee, so the sixty full-throttle steps reach well into the
    // spool range. The figure must rise from its floor of 1 and stay within 127.
    car.turbo_lag = {5000, 0};
    int top = 0;
    for (int i = 0; i < 60; ++i) {
        engine_torque(car, k::kOne);
        EXPECT_GE(car.turbo_spool, 1);
        top = std::max<int>(top, car.turbo_spool);
    }
    EXPECT_GT(top, 1);
    EXPECT_LE(top, 127);
}

TEST(EngineSpeed, OpenClutchSettlesAtIdle) {
    // Idle 0 is run as well, so the engine must come to rest at zero rather than at a fixed
    // minimum speed.
    for (std::uint16_t idle : {std::uint16_t{800}, std::uint16_t{0}}) {
        Car car = petrol();
        car.clutch = 0;
        car.p.e.idle = idle;
        car.torque_wot = F{};
        car.torque_friction = from_int(40);
        car.throttle = F{};
        car.omega = from_int(400);
        // Ten seconds of steps from 400 rad/s. The end is compared by bits, so the engine must sit
        // exactly on the idle speed, about 83.78 rad/s for 800 rpm, and not swing around it.
        for (int i = 0; i < 600; ++i) engine_speed(car, Hybrid{});
        EXPECT_EQ(car.omega.bits, torv::ee::mul(from_int(idle), F{0x3DD67750u}).bits) << idle;
        EXPECT_EQ(car.clutch, 0);
    }
}

TEST(EngineSpeed, EngagedIsHeldAtTheLimitAndBackwardGivesPlusZero) {
    for (Program release : {Program::ntsc_u, Program::ombrel_third_europe}) {
        Car car = petrol(release);
        // 900 x 14 is 12600 rad/s on the engine side, far above the limit, so the result is held
        // at 7010 rpm, ten above rev_limit.
        car.axle_speed = {from_int(900), from_int(900)};
        engine_speed(car, Hybrid{});
        // The rpm to rad/s factor differs in its last bits between these releases, so the expected
        // value needs the release's own constant.
        const F kf = release == Program::ntsc_u ? F{0x3DD67750u} : F{0x3DD6774Eu};
        EXPECT_EQ(car.omega.bits, torv::ee::mul(from_int(7010), kf).bits);
        // Rolling backward in first gear would give -420 rad/s. The speed stops at plus zero, yet
        // the stored rpm is still idle less one.
        car.axle_speed = {from_int(-30), from_int(-30)};
        engine_speed(car, Hybrid{});
        EXPECT_EQ(car.omega.bits, 0u);
        EXPECT_EQ(car.rpm, 799);
    }
}

TEST(EngineSpeed, EngagementLocksOpensOrWaits) {
    struct Row {
        const char* what;
        std::uint8_t state;
        float engine_snap, wheel_snap, omega, axle;
        float brake;
        std::uint8_t clutch_after;
    };
    // Wheel side speed is axle x 14 in first gear.
    const Row rows[] = {
        {"equal speeds lock at once", 2, 300, 300, 280, 20, 0, 1},
        {"slowing engine met the wheels", 3, 500, 300, 260, 19, 0, 1},
        {"engine still above", 3, 500, 300, 300, 19, 0, 3},
        {"engine caught up with faster wheels", 2, 100, 400, 200, 14, 0, 1},
        {"downshift below idle opens", 3, 500, 83.7758f, 300, 5, 0, 0},
        {"braking at low speed opens a start", 2, 100, 400, 50, 5, 0.9f, 0},
        {"light braking keeps a start", 2, 100, 400, 50, 5, 0.5f, 2},
    };
    for (int rate : {60, 50}) {
        for (const Row& row : rows) {
            Car car = petrol(Program::ntsc_u, rate);
            car.clutch = row.state;
            // A downshift is run in second gear with first gear's ratio, so the wheel side stays
            // axle x 14 and one expected value serves both states.
            car.gear = row.state == 3 ? 2 : 1;
            car.p.d.ratio[2] = car.p.d.ratio[1];
            car.clutch_engine = from_host(row.engine_snap);
            car.clutch_wheel = from_host(row.wheel_snap);
            car.omega = from_host(row.omega);
            car.axle_speed = {from_host(row.axle), from_host(row.axle)};
            car.brake_pedal = from_host(row.brake);
            car.speed = from_host(1);
            engine_speed(car, Hybrid{});
            EXPECT_EQ(car.clutch, row.clutch_after) << row.what;
            if (row.clutch_after == 1) {
                // Locking bars further shifts for a fifth of a second: 12 steps at 60 per second,
                // 10 at 50.
                EXPECT_EQ(car.shift_lockout, rate == 50 ? 10 : 12) << row.what;
                // Once locked, the engine takes the wheel-side speed exactly: an axle speed of 20
                // gives 280 rad/s.
                EXPECT_EQ(car.omega.bits, torv::ee::mul(from_host(row.axle), car.p.d.ratio[1]).bits) << row.what;
            } else {
                EXPECT_EQ(car.shift_lockout, 0) << row.what;
            }
        }
    }
}

// With a pedal clutch let in by the player the engine wins: it keeps its 280 rad/s and the
// standing wheels jump to 280 / 14 = 20, with the rim speed following at 20 x 0.31.
TEST(EngineSpeed, PedalClutchLetInSnapsTheWheels) {
    Car car = petrol();
    car.clutch = 2;
    car.pedal_style = 3;
    car.clutch_req = k::kOne;
    car.omega = from_int(280);
    engine_speed(car, Hybrid{});
    const F s = torv::ee::div(from_int(280), car.p.d.ratio[1]);
    EXPECT_EQ(car.clutch, 1);
    EXPECT_EQ(car.axle_speed[0].bits, s.bits);
    EXPECT_EQ(car.axle_speed[1].bits, s.bits);
    EXPECT_EQ(car.w[3].rim_speed.bits, torv::ee::mul(s, car.p.tire_radius[1]).bits);
    EXPECT_EQ(car.omega.bits, from_int(280).bits);
}

TEST(GearChoice, KickdownNeedsARunOfSteps) {
    for (int rate : {60, 50}) {
        // The level changes on the last step of the run: 13 steps down and 61 up at 60 per second,
        // 11 and 51 at 50. The loops below stop one short to show that nothing has moved yet.
        const int lower = rate == 50 ? 11 : 13, higher = rate == 50 ? 51 : 61;
        Car car = petrol(Program::ntsc_u, rate);
        car.kickdown = 1;
        car.throttle_pedal = k::kOne; // target 0: lower
        for (int i = 1; i < lower; ++i) kickdown_step(car);
        EXPECT_EQ(car.kickdown, 1);
        car.throttle_pedal = from_host(0.5f); // target 1: back at the old level restarts
        // A single step back at the old level clears the count, so the twelve steps already made
        // are lost and the next run starts from nothing.
        kickdown_step(car);
        EXPECT_EQ(car.kickdown_count, 0);
        car.throttle_pedal = k::kOne;
        for (int i = 1; i < lower; ++i) kickdown_step(car);
        EXPECT_EQ(car.kickdown, 1);
        kickdown_step(car);
        EXPECT_EQ(car.kickdown, 0);
        EXPECT_EQ(car.kickdown_timer, rate == 50 ? 50 : 60);
        // The target is two levels up, but a completed run moves the level by one only, from 0 to
        // 1.
        car.throttle_pedal = from_host(0.1f); // target 2: higher
        for (int i = 1; i < higher; ++i) kickdown_step(car);
        EXPECT_EQ(car.kickdown, 0);
        kickdown_step(car);
        EXPECT_EQ(car.kickdown, 1);
        // Full brake makes the target 0 even with the pedal pressed.
        car.brake_pedal = k::kOne;
        for (int i = 0; i < lower; ++i) kickdown_step(car);
        EXPECT_EQ(car.kickdown, 0);
    }
}

TEST(GearChoice, AutomaticRules) {
    const GearSettings none{};
    {
        Car car = petrol();
        // With one gear there is nothing to choose: neither 100 rpm nor 9000 asks for a shift. The
        // answer -1 means stay in gear.
        car.p.d.gears = 1;
        for (int rpm : {100, 9000}) {
            car.rpm = static_cast<std::int16_t>(rpm);
            EXPECT_EQ(shift_auto(car, none, false), -1) << rpm;
        }
    }
    {
        Car car = petrol();
        car.gear = 5;
        car.rpm = 19999;
        car.speed = from_int(500); // far over any gear's speed
        EXPECT_EQ(shift_auto(car, none, false), -1);
        // Only the gear differs from the case above: the same overspeed asks for fifth from
        // fourth, while in the top gear it had nowhere to go.
        car.gear = 4;
        EXPECT_EQ(shift_auto(car, none, false), 5); // over-speed below the top
    }
    {
        Car car = petrol();
        car.gear = 2;
        car.rpm = 6600;
        // The road speed is low, so the upshift comes from 6600 rpm being past up_rpm and not from
        // the overspeed rule.
        car.speed = from_int(10);
        EXPECT_EQ(shift_auto(car, none, false), 3);
        car.w[3].load = F{};
        EXPECT_EQ(shift_auto(car, none, false), -1);
        car.w[3].load = from_int(3000);
        car.w[0].load = F{}; // front wheels of a rear-drive car are not tested
        EXPECT_EQ(shift_auto(car, none, false), 3);
    }
    {
        Car car = petrol();
        car.gear = 0;
        car.clutch = 1;
        for (F speed : {F{0x3E8E38E4u}, from_host(0.2f), from_int(-3)}) {
            car.speed = speed;
            EXPECT_EQ(shift_auto(car, none, false), -1) << speed.bits;
        }
        // One bit above 1 km/h, which is 0.2777778 m/s. The comparison is strict: exactly 1 km/h
        // keeps the car in reverse, as the first speed above shows.
        car.speed = F{0x3E8E38E5u};
        EXPECT_EQ(shift_auto(car, none, false), 1);
    }
    {
        // Downshift points move with the settings.
        Car car = petrol();
        car.gear = 3;
        car.rpm = 3500;
        car.speed = from_int(10);
        // A coast_downshift of 6 adds 600 rpm to the 3000 point, so 3500 shifts down while
        // coasting. With the pedal at half the point falls to 2000: 2100 stays and 1999 shifts.
        const GearSettings s{0, 10, 6, 0};
        car.throttle_pedal = F{};
        EXPECT_EQ(shift_auto(car, s, false), 2); // coasting: 3000 + 600
        car.throttle_pedal = from_host(0.5f);
        car.rpm = 2100;
        EXPECT_EQ(shift_auto(car, s, false), -1); // firm: 3000 - 1000
        car.rpm = 1999;
        EXPECT_EQ(shift_auto(car, s, false), 2);
    }
}

// The petrol car in first gear at 10 m/s under the given pedal style, moving so that the
// standstill rules do not come in.
Car player(std::uint8_t style) {
    Car car = petrol();
    car.pedal_style = style;
    car.gear = 1;
    car.speed = from_int(10);
    return car;
}

TEST(GearStep, ShiftStylesByRequest) {
    struct Row {
        std::uint8_t style;
        std::uint8_t gear;
        std::int8_t shift;
        std::int8_t reverse;
        int decision;
    };
    // Columns are style, gear, shift request, reverse request and the decision, with -1 for none.
    // Under style 1 an upshift from top gear is refused, and so is a downshift from first, because
    // reverse has its own request. Style 5 does the opposite: it steps from first down into
    // reverse and ignores the reverse request. Styles 7 and 200 decide nothing.
    const Row rows[] = {
        {1, 1, 1, 0, 2},  {1, 5, 1, 0, -1}, {1, 1, -1, 0, -1}, {1, 3, 0, 1, 0},  {1, 0, 0, 1, -1},
        {3, 1, -1, 0, -1}, {4, 1, -1, 0, -1}, {6, 1, -1, 0, -1}, {3, 2, 0, 1, 0}, {4, 0, 0, 1, -1},
        {5, 1, -1, 0, 0}, {5, 0, -1, 0, -1}, {5, 0, 1, 0, 1},   {5, 3, 0, 1, -1}, {6, 2, 1, 0, 3},
        {7, 2, 1, 0, -1}, {200, 2, -1, 0, -1},
    };
    for (const Row& row : rows) {
        Car car = player(row.style);
        car.gear = row.gear;
        car.shift_req = row.shift;
        car.reverse_req = row.reverse;
        EXPECT_EQ(gear_decision(car, GearSettings{}), row.decision) << int(row.style) << " " << int(row.gear);
    }
    // A start hold forces first gear whatever is asked.
    for (std::uint8_t style : {0, 1, 3, 5, 7}) {
        Car car = player(style);
        // The upshift request is there to be overruled: third goes to first, and a car already in
        // first gets -1 rather than a repeated shift.
        car.hold = 1;
        car.gear = 3;
        car.shift_req = 1;
        EXPECT_EQ(gear_decision(car, GearSettings{}), 1);
        car.gear = 1;
        EXPECT_EQ(gear_decision(car, GearSettings{}), -1);
    }
}

TEST(GearStep, HeldSequentialRequestShiftsOncePerPress) {
    Car car = player(3);
    // Four steps of holding count as one press. The two released steps let the lockout run out, so
    // the next press shifts again, from second to third.
    const int presses[] = {1, 1, 1, 1, 0, 0, 1, 1};
    const int gears[] = {2, 2, 2, 2, 2, 2, 3, 3};
    for (int i = 0; i < 8; ++i) {
        car.shift_req = static_cast<std::int8_t>(presses[i]);
        gear_step(car, GearSettings{});
        EXPECT_EQ(car.gear, gears[i]) << i;
        if (presses[i]) {
            // While the request is held the lockout is kept at 1, which is what stops the second
            // shift.
            EXPECT_EQ(car.shift_lockout, 1) << i;
        }
    }
}

TEST(GearStep, SteplessElectricAndOpenClutch) {
    {
        Car car = petrol();
        // A gearbox of kind 1 picks its gear by direction without a request: rolling back faster
        // than 1 km/h selects gear 0 and starts an engagement, and throttle from rest selects gear
        // 1 again.
        car.p.d.kind = 1;
        car.gear = 1;
        car.speed = F{0xBE8E38E5u}; // just past -1 km/h
        car.throttle = F{};
        gear_step(car, GearSettings{});
        EXPECT_EQ(car.gear, 0);
        EXPECT_EQ(car.clutch, 2);
        car.speed = F{};
        car.throttle = from_host(0.2f);
        gear_step(car, GearSettings{});
        EXPECT_EQ(car.gear, 1);
        Car slow = petrol();
        slow.p.d.kind = 1;
        slow.speed = F{0xBE8E38E4u}; // exactly -1 km/h: stays
        slow.throttle = F{};
        gear_step(slow, GearSettings{});
        EXPECT_EQ(slow.gear, 1);
    }
    // An electric car takes reverse only below 5 km/h: 1.3888889 m/s is that limit and is refused,
    // 1.3 is accepted. Rolling backward at 2 m/s is refused as well, so the size of the speed
    // counts. A refusal is kept in shift_held.
    for (float speed : {1.3888889f, -2.0f, 1.3f}) {
        Car car = player(1);
        car.electric.on = 1;
        car.gear = 2;
        car.reverse_req = 1;
        car.speed = from_host(speed);
        gear_step(car, GearSettings{});
        // An exact float comparison works here because the value is the same literal as in the
        // list.
        const bool refused = speed != 1.3f;
        EXPECT_EQ(car.gear, refused ? 2 : 0) << speed;
        EXPECT_EQ(car.electric.shift_held, refused ? 1 : 0) << speed;
        EXPECT_EQ(car.clutch, 1) << speed;
    }
    struct Row {
        std::uint8_t clutch;
        std::uint8_t kind;
        std::uint8_t gear;
        std::int8_t shift, reverse;
        std::uint8_t after;
    };
    // Columns are clutch, kind, gear, shift, reverse and the clutch afterwards. An open clutch
    // stays open through a shift. An engaged one goes to 3 for a forward shift, except that kind 2
    // stays engaged, and to 2 when reverse is selected.
    const Row rows[] = {{0, 0, 2, 1, 0, 0}, {1, 0, 2, 1, 0, 3}, {1, 2, 2, 1, 0, 1}, {1, 0, 2, 0, 1, 2}, {1, 2, 2, 0, 1, 2},
                        {0, 0, 2, 0, 1, 0}};
    for (const Row& row : rows) {
        Car car = player(1);
        car.clutch = row.clutch;
        car.p.d.kind = row.kind;
        car.gear = row.gear;
        car.shift_req = row.shift;
        car.reverse_req = row.reverse;
        gear_step(car, GearSettings{});
        EXPECT_EQ(car.clutch, row.after) << int(row.clutch) << int(row.kind) << int(row.shift);
        // Each row must really change gear, or an unchanged clutch could just mean a refused
        // shift.
        EXPECT_NE(car.gear, row.gear);
    }
}

TEST(GearSettingsView, ByteTwentyLowest) {
    // The lowest byte is the first field, so 0x04030201 reads as 1, 2, 3, 4.
    const GearSettings s = gear_settings(0x04030201u);
    EXPECT_EQ(s.shift_mode, 1);
    EXPECT_EQ(s.upshift_earlier, 2);
    EXPECT_EQ(s.coast_downshift, 3);
    EXPECT_EQ(s.brake_downshift, 4);
}

// FNV-1a over the four bytes of v, lowest first. Taking them by shifts makes the digest
// independent of the host's byte order.
std::uint64_t fnv(std::uint64_t h, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFFu)) * 1099511628211ull;
    return h;
}

struct RunMarks {
    // The low mark starts at 1048576, above any rpm that 16 bits can hold, so the first reading
    // replaces it.
    int top_rpm = 0, low_rpm_after_top = 1 << 20, upshifts = 0, downshifts = 0, top_lag = 0, reverse = 0;
};

// One turbo car of the layout driven by script through the engine torque, engine speed and
// gear step, the road speed following the drive in a crude model of the test's own: full
// throttle, a lift, braking, part throttle with the kickdown automatic, then manual shifts
// and a reverse. Returns the digest of the engine and gearbox fields over the run.
std::uint64_t scripted_run(Program release, std::uint8_t layout, RunMarks& marks) {
    using namespace torv::ee;
    Car car = turbo_car();
    car.emulation = torv::sim::own_behaviour(release);
    car.p.d.layout = layout;
    car.p.d.gears = 5;
    car.p.e.turbo_coef = {from_host(2e-8f), F{}};
    car.turbo_lag = {0, 0};
    car.turbo_load = F{};
    car.rpm = 800;
    // Engine speed and rpm have to describe the same state at the start: 800 rpm is about 83.78
    // rad/s.
    car.omega = mul(from_int(800), F{0x3DD67750u});
    car.clutch = 0;
    car.clutch_req = k::kOne;
    const GearSettings settings{0, 5, 5, 10};
    std::uint64_t h = 14695981039346656037ull;
    F road{};
    bool peaked = false;
    // 1500 steps are 25 seconds. In the manual phase a request lasts three steps: up at 1140 and
    // 1200, down at 1260, 1320 and 1380, so each must count as one press. The last phase brakes
    // fully for 40 steps, then asks for reverse with light throttle.
    for (int n = 0; n < 1500; ++n) {
        float throttle = 0, brake = 0;
        std::uint8_t style = 0;
        std::int8_t shift = 0, reverse = 0;
        if (n < 500) throttle = 1;
        else if (n < 600) throttle = 0;
        else if (n < 800) brake = n < 700 ? 0.9f : 0.3f;
        else if (n < 1100) { throttle = 0.6f; style = 2; }
        else if (n < 1400) { throttle = 0.8f; style = 1; shift = (n % 60 < 3) ? (n < 1250 ? 1 : -1) : 0; }
        else { brake = n < 1440 ? 1.0f : 0; throttle = n >= 1440 ? 0.3f : 0; style = 1; reverse = n >= 1440 ? 1 : 0; }
        car.throttle = car.throttle_pedal = from_host(throttle);
        car.brake_pedal = from_host(brake);
        car.pedal_style = style;
        car.shift_req = shift;
        car.reverse_req = reverse;
        // The clutch step itself is not run here, so the script makes the start. Both snapshots
        // are needed, because engine_speed uses them to see when the engine and wheel speeds have
        // met.
        if (car.clutch == 0 && throttle > 0 && car.rpm > 2500) {
            car.clutch = 2; // a start: the snapshot the clutch step takes
            car.clutch_engine = car.omega;
            car.clutch_wheel = wheel_side_speed(car);
        }
        // With the clutch open no torque reaches the road and the turbo state stands still, while
        // engine_speed below still revs the engine.
        const F t = car.clutch != 0 ? engine_torque(car, car.throttle) : F{};
        // Road model: drive through the gear less drag and brakes, on wheels of 0.31 m in front and
        // 0.3 m behind.
        const F drive = mul(mul(t, gear_ratio(car.p.d, car.gear)), from_host(0.004f));
        const F drag = mul(road, from_host(0.02f));
        const F stop = mul(car.brake_pedal, from_host(9.0f));
        F a = sub(drive, drag);
        // The brake works against the motion and does nothing at exactly zero. Without the sign
        // test it would drive a reversing car further backward.
        if (compare(road, F{}) > 0) a = sub(a, stop);
        else if (compare(road, F{}) < 0) a = add(a, stop);
        road = add(road, mul(a, car.dt));
        car.speed = road;
        // The speeds must be in place before engine_speed reads them. The two radii give the axles
        // different speeds, so driving the front, the rear or both leads to different digests.
        car.axle_speed = {div(road, from_host(0.31f)), div(road, from_host(0.3f))};
        engine_speed(car, Hybrid{});
        const std::uint8_t gear = car.gear;
        const std::uint8_t clutch = car.clutch;
        gear_step(car, settings);
        // A shift that starts an engagement needs new snapshots of both speeds. They are taken
        // after gear_step, so the wheel side is already reckoned in the new gear, and only on a
        // change, so an engagement under way keeps its own.
        if (car.clutch != clutch && (car.clutch == 2 || car.clutch == 3)) {
            car.clutch_engine = car.omega;
            car.clutch_wheel = wheel_side_speed(car);
        }
        // Leaving reverse for first is not an upshift, and going into reverse is counted apart
        // from the downshifts.
        if (car.gear > gear && gear >= 1) ++marks.upshifts;
        if (car.gear < gear && car.gear >= 1) ++marks.downshifts;
        if (car.gear == 0 && gear != 0) ++marks.reverse;
        if (car.rpm > marks.top_rpm) marks.top_rpm = car.rpm;
        // The low mark counts only after 5000 rpm has been passed, or the idle at the start would
        // satisfy it.
        if (car.rpm > 5000) peaked = true;
        if (peaked && car.rpm < marks.low_rpm_after_top) marks.low_rpm_after_top = car.rpm;
        marks.top_lag = std::max<int>(marks.top_lag, car.turbo_lag[0]);
        for (F v : {car.omega, car.turbo_load, car.intake, car.blowoff}) h = fnv(h, v.bits);
        // The cast to 16 bits keeps a negative rpm from spreading its sign over the gear and
        // clutch bytes above it.
        h = fnv(h, static_cast<std::uint16_t>(car.rpm) | static_cast<std::uint32_t>(car.gear) << 16 | static_cast<std::uint32_t>(car.clutch) << 24);
        h = fnv(h, car.shift_lockout | car.rev_limiter << 8 | car.turbo_spool << 16 | car.kickdown << 24);
        h = fnv(h, static_cast<std::uint16_t>(car.turbo_lag[0]) | static_cast<std::uint32_t>(car.antihunt) << 16);
    }
    return h;
}

TEST(EngineGearboxRun, ScriptedRunPerLayoutIsPinned) {
    struct Pinned {
        Program release;
        // One digest for each layout from 0 to 8. The car's awd_k is zero, so a layout that weighs
        // the two axles follows the rear one alone and shares the digest of layout 0.
        std::uint64_t digest[9];
    };
    const Pinned pinned[] = {
        {Program::ntsc_u,
         {0x30f7c199f5f58be8ull, 0x1ab53261b381f2ceull, 0x1ab53261b381f2ceull, 0xfdc1ecd7b256025bull, 0x30f7c199f5f58be8ull,
          0x30f7c199f5f58be8ull, 0x30f7c199f5f58be8ull, 0x30f7c199f5f58be8ull, 0x0154234ecead014aull}},
        {Program::ntsc_j,
         {0x30f7c199f5f58be8ull, 0x1ab53261b381f2ceull, 0x1ab53261b381f2ceull, 0xfdc1ecd7b256025bull, 0x30f7c199f5f58be8ull,
          0x30f7c199f5f58be8ull, 0x30f7c199f5f58be8ull, 0x30f7c199f5f58be8ull, 0x0154234ecead014aull}},
        {Program::ombrel_second_v200,
         {0x30f7c199f5f58be8ull, 0x1ab53261b381f2ceull, 0x1ab53261b381f2ceull, 0xfdc1ecd7b256025bull, 0x30f7c199f5f58be8ull,
          0x30f7c199f5f58be8ull, 0x30f7c199f5f58be8ull, 0x30f7c199f5f58be8ull, 0x30f7c199f5f58be8ull}},
        {Program::ombrel_third_europe,
         {0xafa8c254493c2dc8ull, 0xa71a50c64d766c5eull, 0xa71a50c64d766c5eull, 0x4739fbd3764c5ecbull, 0xafa8c254493c2dc8ull,
          0xafa8c254493c2dc8ull, 0xafa8c254493c2dc8ull, 0xafa8c254493c2dc8ull, 0xafa8c254493c2dc8ull}},
    };
    for (const Pinned& p : pinned) {
        for (std::uint8_t layout = 0; layout <= 8; ++layout) {
            SCOPED_TRACE(static_cast<int>(p.release) * 10 + layout);
            RunMarks marks;
            const std::uint64_t d = scripted_run(p.release, layout, marks);
            // Layout 8 drives no axle in the releases before 3, so that run cannot meet the marks
            // below. Its digest is still checked.
            const bool undriven = layout == 8 && static_cast<int>(p.release) < 3;
            if (!undriven) {
                // The marks show that the run really covers high revs, both shift directions, one
                // reverse and turbo lag. A digest alone would also match a car that never moved.
                EXPECT_GT(marks.top_rpm, 6000) << "the engine revs up";
                EXPECT_LT(marks.low_rpm_after_top, marks.top_rpm - 1500) << "and down";
                EXPECT_GE(marks.upshifts, 3) << "the car upshifts";
                EXPECT_GE(marks.downshifts, 2) << "and downshifts";
                EXPECT_EQ(marks.reverse, 1) << "and backs";
                EXPECT_GT(marks.top_lag, 3000) << "the lag spools";
            }
            // On a mismatch the message gives the new digest in hexadecimal together with the
            // marks, which show whether the run changed in kind or only in its bits.
            EXPECT_EQ(d, p.digest[layout]) << std::hex << "0x" << d << std::dec << " top " << marks.top_rpm << " low "
                                           << marks.low_rpm_after_top << " up " << marks.upshifts << " down "
                                           << marks.downshifts << " rev " << marks.reverse << " lag " << marks.top_lag;
        }
    }
}

} // namespace
