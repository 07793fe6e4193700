// The electric motors of a layout-7 car: the 27 figures, the energy store and its flow
// counter, the motors' demand, the rear motor, charging with the clutch open and the front
// motors' split, by cases, by plain forms over random states and by a scripted run's digest.

#include "game/sim/rules/hybrid.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/lookup.h"
#include "game/program/program.h"
#include "game/sim/rules/drive_start.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/tire.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
namespace test = kelv::test;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;
using namespace kelv::test::plain;

F fl(float v) { return ee::from_host(v); }
// The console's largest single is about twice the largest finite host float, and a double has room
// for both.
double dbl(F v) { return ee::to_double(v); }

using MotorBytes = std::array<std::uint8_t, 27>;

// Shared by the tests below, whose worked figures depend on it; changing a byte also changes the
// scripted run's digest.
constexpr MotorBytes kBytes{30, 50, 15, 20, 10, 12, 10, 2, 4, 6, 12, 5, 30, 8,
                            20, 90, 6,  2,  4,  1,  40, 49, 98, 5, 49, 98, 5};

// The fixed extent of 27 makes an array of another length a compile error.
rules::MotorTables decode(const MotorBytes& b) { return rules::motor_tables(std::span<const std::uint8_t, 27>(b)); }

TEST(MotorTables, DecodesTheTwentySevenBytes) {
    // The second set pushes bytes to 0, 1 and 255, including a high mark of 100 percent, which
    // puts it at the capacity itself.
    const MotorBytes sets[] = {kBytes,
                               {200, 1, 255, 0, 3, 255, 1, 255, 51, 0, 90, 255, 100, 255,
                                0,   100, 255, 0, 255, 9, 100, 255, 0, 255, 0, 255, 1}};
    for (const MotorBytes& b : sets) {
        const rules::MotorTables m = decode(b);
        // There are two front motors and one rear, so the front power counts twice: 30 x 2 + 50 =
        // 110 for kBytes. Capacity, both marks and the level scale all build on this total.
        const double total = b[0] * 2.0 + b[1];
        // The tolerance is relative, so a wanted 0 leaves none: the second set's low_mark and
        // drive_want_gain must come out as exactly zero. Figures that are whole-number products of
        // bytes are compared for equality instead.
        const auto near = [](F v, double want, const char* what) {
            EXPECT_NEAR(dbl(v), want, std::fabs(want) * 2e-7) << what;
        };
        EXPECT_EQ(m.front_power, ee::from_int(b[0]));
        EXPECT_EQ(m.rear_power, ee::from_int(b[1]));
        EXPECT_EQ(m.front_drive_torque, ee::from_int(b[2] * 10));
        EXPECT_EQ(m.rear_drive_torque, ee::from_int(b[3] * 10));
        EXPECT_EQ(m.front_regen_torque, ee::from_int(b[4] * 10));
        EXPECT_EQ(m.rear_regen_torque, ee::from_int(b[5] * 10));
        near(m.front_torque_scale, b[6] * 0.099999994, "front_torque_scale");
        near(m.capacity, b[7] * total, "capacity"); // the console's product may lose its last bit
        EXPECT_EQ(m.front_regen_power, ee::from_int(b[8] * 5));
        EXPECT_EQ(m.rear_regen_power, ee::from_int(b[9] * 5));
        EXPECT_EQ(m.idle_rpm, ee::from_int(b[10] * 100));
        near(m.idle_slope, b[11] / 100000.0, "idle_slope");
        near(m.idle_torque_share, b[12] / 100.0, "idle_torque_share");
        EXPECT_EQ(m.idle_power, ee::from_int(b[13]));
        near(m.low_mark, b[7] * total * b[14] / 100.0, "low_mark");
        near(m.high_mark, b[7] * total * b[15] / 100.0, "high_mark");
        near(m.front_floor, static_cast<double>(b[16]) / b[0], "front_floor");
        EXPECT_EQ(m.assist_low_gear, b[17]);
        EXPECT_EQ(m.assist_high_gear, b[18]);
        EXPECT_EQ(m.motor_off_gear, b[19]);
        near(m.front_share, b[20] / 100.0, "front_share");
        near(m.drive_lat_gain, b[21] / 979.99988, "drive_lat_gain");
        near(m.drive_want_gain, b[22] / 979.99988, "drive_want_gain");
        near(m.drive_split_dead, b[23] / 100.0, "drive_split_dead");
        near(m.regen_lat_gain, b[24] / 979.99988, "regen_lat_gain");
        near(m.regen_want_gain, b[25] / 979.99988, "regen_want_gain");
        near(m.regen_split_dead, b[26] / 100.0, "regen_split_dead");
        near(m.level_scale, 6000.0 / total, "level_scale");
    }
}

// The console has no infinity, so a division by zero gives its largest value with the sign of the
// quotient. A later multiplication or clamp can go on with that number.
TEST(MotorTables, ZeroPowersGiveTheSignedLargestQuotients) {
    MotorBytes b{};
    b[16] = 5;
    const rules::MotorTables zero_front = decode(b);
    EXPECT_EQ(zero_front.front_floor.bits, 0x7FFFFFFFu) << "5 / a zero front power";
    EXPECT_EQ(zero_front.level_scale.bits, 0x7FFFFFFFu) << "6000 / a zero total";
    EXPECT_EQ(zero_front.capacity.bits, 0u);
}

TEST(MotorTables, ReadFromTheProgramAtTheirAddress) {
    std::map<std::uint32_t, std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < 27; ++i) bytes[rules::kMotorTablesAt + i] = kBytes[i];
    // Different values on both sides of the table make a read that starts one byte early, or is
    // shifted by one, show up in the comparison.
    bytes[rules::kMotorTablesAt - 1] = 99;
    bytes[rules::kMotorTablesAt + 27] = 99;
    test::FakeProgram fake;
    fake.bytes = bytes;
    const auto program = test::test_program(fake.image(), test::ProgramFlags{.full_game = false, .forelap = false});
    const rules::MotorTables a = rules::motor_tables(program), b = decode(kBytes);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// --- The store ---

struct Store {
    rules::MotorTables m = decode(kBytes); // capacity 220, marks 44 and 198, 6000 / 110 a kW s
    rules::HybridState s;
    // motor_start leaves the store full at its capacity and the flow counter at 0; tests that need
    // room for a charge lower the store themselves.
    Store() { rules::motor_start(s, m); }
};

// The counter follows the energy offered, not the energy accepted. A full store takes 0 of the 1
// kW s, yet the counter moves by 54.5 truncated to 54. The return value is what was really stored,
// so 2 offered to a store with 0.5 of room returns 0.5.
TEST(MotorStore, ChargingAFullStoreTakesNothingButMovesTheCounter) {
    Store x;
    ASSERT_EQ(x.s.store(), fl(220.0f));
    const F taken = rules::motor_charge(x.s, x.m, fl(1.0f));
    EXPECT_EQ(taken.bits, 0u);
    EXPECT_EQ(x.s.store(), x.m.capacity);
    EXPECT_EQ(x.s.level(), 54) << "1 kW s x 6000 / 110, truncated";
    // Partly full: takes the room left.
    x.s.set_store(fl(219.5f));
    EXPECT_EQ(rules::motor_charge(x.s, x.m, fl(2.0f)), fl(0.5f));
    EXPECT_EQ(x.s.store(), x.m.capacity);
}

// The return value is what the store could give: 5 of the 8 asked. The counter again follows the
// request, 8 x 54.5 = 436 downwards, and is held at -100.
TEST(MotorStore, OverdrawingEmptiesTheStoreAndGivesWhatItHeld) {
    Store x;
    x.s.set_store(fl(5.0f));
    EXPECT_EQ(rules::motor_draw(x.s, x.m, fl(8.0f)), fl(5.0f));
    EXPECT_EQ(x.s.store().bits, 0u);
    EXPECT_EQ(x.s.level(), -100);
    // What the store held, as computed: energy - (energy - store) may lose its last bit.
    x.s.set_store(F{0x3DCCCCCDu});
    // Near 1000 neighbouring floats lie about 0.00006 apart, so 1000 - (1000 - 0.1) comes back
    // slightly off 0.1. Returning the store's value directly would look tidier but would not give
    // the same bits.
    const F given = rules::motor_draw(x.s, x.m, fl(1000.0f));
    EXPECT_EQ(given, ee::sub(fl(1000.0f), ee::sub(fl(1000.0f), F{0x3DCCCCCDu})));
    EXPECT_NE(given.bits, 0x3DCCCCCDu);
    EXPECT_EQ(rules::motor_draw(x.s, x.m, fl(1.0f)).bits, 0u) << "an empty store gives nothing";
}

// Linear between the marks and held to 0 and 1 outside: a store of 121 gives (121 - 44) / (198 -
// 44) = 77 / 154 = 0.5. With equal marks it becomes a step, and a store exactly on the mark counts
// as full.
TEST(MotorStore, LevelBetweenTheMarks) {
    struct Case {
        const char* name;
        float store;
        float level;
    };
    const Case cases[] = {{"at_high", 198.0f, 1.0f},     {"above_high", 210.0f, 1.0f}, {"at_low", 44.0f, 0.0f},
                          {"below_low", 10.0f, 0.0f},    {"middle", 121.0f, 0.5f},     {"empty", 0.0f, 0.0f}};
    for (const Case& c : cases) {
        Store x;
        x.s.set_store(fl(c.store));
        EXPECT_EQ(rules::motor_level(x.s, x.m), fl(c.level)) << c.name;
    }
    Store x;
    x.m.low_mark = x.m.high_mark = fl(100.0f);
    for (float s : {50.0f, 100.0f, 150.0f}) {
        x.s.set_store(fl(s));
        const F l = rules::motor_level(x.s, x.m);
        EXPECT_EQ(l, fl(s >= 100.0f ? 1.0f : 0.0f)) << "equal marks, store " << s;
    }
}

TEST(MotorStore, FlowCounter) {
    struct Case {
        const char* name;
        std::int8_t start;
        bool charge;
        F energy;
        std::int8_t level;
    };
    // 0.99 of a unit truncates to 0, so such small flows change the store but never the counter,
    // however often they repeat.
    const F small = ee::div(fl(0.99f), fl(6000.0f / 110.0f)); // below one counter unit
    // The sum wraps before it is held to -100..100, which is why huge energies land on the
    // opposite end. In the last case the count must reach -2^31, because -1 - 2^31 wraps to 2^31 -
    // 1 and is held at 100; a count of -(2^31 - 1) would give -2^31 and stay at -100.
    const Case cases[] = {
        {"small_charge", 7, true, small, 7},
        {"small_draw", 7, false, small, 7},
        {"two_units", 7, true, ee::div(fl(2.5f), fl(6000.0f / 110.0f)), 9},
        {"held_at_100", 90, true, fl(1.0f), 100},
        {"held_at_minus_100", -90, false, fl(1.0f), -100},
        // n is held at 2^31 - 1; 100 + that wraps past the 32-bit limit to a negative sum.
        {"wraps_at_32_bits", 100, true, fl(1e30f), -100},
        {"negative_plus_largest", -100, true, fl(1e30f), 100},
        {"wraps_below", -1, false, fl(1e30f), 100},
    };
    for (const Case& c : cases) {
        Store x;
        x.s.set_store(fl(100.0f));
        x.s.set_level(c.start);
        // The counter sits in bits 8 to 15 of charge_word. The pattern leaves those bits clear,
        // and writing the level a second time checks that set_level itself keeps the other bytes.
        x.s.charge_word |= 0xABCD0042u; // neither the spare byte nor the high bytes move
        x.s.set_level(c.start);
        if (c.charge)
            rules::motor_charge(x.s, x.m, c.energy);
        else
            rules::motor_draw(x.s, x.m, c.energy);
        EXPECT_EQ(x.s.level(), c.level) << c.name;
        EXPECT_EQ(x.s.charge_word & 0xFFFF00FFu, 0xABCD0042u) << c.name;
    }
}

// --- The drive ---

struct Motors {
    std::unique_ptr<Car> car = std::make_unique<Car>();
    rules::DriveExtra x{};
    rules::TireExtra tire{};
    rules::WheelLayout layout{};
    rules::MotorTables m = decode(kBytes);

    Motors() {
        x.d.layout = 7;
        x.e.rev_limit = 9000;
        x.inv_tire_radius = {fl(3.7f), fl(3.7f)};
        rules::motor_start(x.hybrid, m);
        layout.bytes[1] = 4;
        car->dt = fl(1.0f / 60.0f);
        car->gear = 3;
        car->clutch = 1;
        car->rpm = 3000;
        car->torque_wot = fl(200.0f);
        car->torque_friction = fl(20.0f);
        car->p.wheelbase = fl(2.6f);
        // The grip curve rises from 0.5 at 0 to 1.0 at 0.2 and falls to 0.8 at 0.5, so the lateral
        // test can read both the rising and the falling side.
        for (auto& t : tire.tire) {
            t.grip = fl(1.1f);
            t.curve_a.n = 3;
            t.curve_a.x = {F{}, fl(0.2f), fl(0.5f)};
            t.curve_a.y = {fl(0.5f), fl(1.0f), fl(0.8f)};
        }
        for (auto& w : car->w) w.rim_speed = fl(60.0f);
    }
    // ((200 + 20) x 3000) x 0.0001047906 = 69.16 kW; share = 69.16 / 169.16.
    F share() const {
        // The engine's part of the joint power, about 0.409. Pedal positions below it are left to
        // the engine and make the motors regenerate. The two 50s are added one after the other to
        // keep the rounding.
        const F p = ee::mul(ee::mul(fl(220.0f), fl(3000.0f)), F{0x38DBC307u});
        return ee::div(p, ee::add(ee::add(p, fl(50.0f)), fl(50.0f)));
    }
};

// A demand of -1 is full regeneration. Pedal 0.5 in gear 3 gives 2 x (0.5 - 0.409) / (1 - 0.409) -
// 1, about -0.69. The assist gears are 2 to 4, so in gear 5 a positive demand is cut to 0, and the
// motor-off gear 1 and reverse give -1. A store of 30 lies under the low mark, which makes the
// level 0 and the demand -1 even at full pedal.
TEST(MotorDemand, Cases) {
    struct Case {
        const char* name;
        float pedal;
        std::uint8_t gear;
        float store;
        float want; // NaN: compute as ((2 d) / (1 - share)) x level - 1
    };
    const Case cases[] = {
        {"below_share", 0.3f, 3, 220.0f, -1.0f},
        {"motor_off_gear", 0.9f, 1, 220.0f, -1.0f},
        {"reverse_gear", 0.9f, 0, 220.0f, -1.0f},
        {"assist_gear_beyond_full", 1.0f, 3, 220.0f, NAN},
        {"outside_assist_gears_held", 1.0f, 5, 220.0f, 0.0f},
        {"empty_store_level_zero", 1.0f, 3, 30.0f, -1.0f},
        {"partial", 0.5f, 3, 220.0f, NAN},
    };
    for (const Case& c : cases) {
        Motors t;
        t.car->throttle = fl(c.pedal);
        t.car->gear = c.gear;
        t.x.hybrid.set_store(fl(c.store));
        const F d = rules::motor_demand(*t.car, t.x.hybrid, t.m);
        if (std::isnan(c.want)) {
            const F e = ee::sub(fl(c.pedal), t.share());
            // The final factor is the store level, which is 1 for the full store used in the
            // computed cases.
            const F q = ee::mul(ee::div(ee::add(e, e), ee::sub(fl(1.0f), t.share())), fl(1.0f));
            EXPECT_EQ(d, ee::sub(q, fl(1.0f))) << c.name;
        } else {
            EXPECT_EQ(d, fl(c.want)) << c.name;
        }
    }
    // Clutch 2 reads the pedal, not the throttle.
    Motors t;
    // Pedal 0.1 is below the share and gives -1; reading the throttle of 1 by mistake would give a
    // positive demand.
    t.car->clutch = 2;
    t.car->throttle = fl(1.0f);
    t.car->throttle_pedal = fl(0.1f);
    EXPECT_EQ(rules::motor_demand(*t.car, t.x.hybrid, t.m), fl(-1.0f));
}

// Stretches the engine's part of the pedal over its full range: 0.2 / 0.409 is about 0.49, while
// 0.9 / 0.409 would be 2.2 and is held at 1.
TEST(MotorEngineThrottle, ThrottleOverShareHeldAtOne) {
    Motors t;
    t.car->throttle = fl(0.2f);
    EXPECT_EQ(rules::motor_engine_throttle(*t.car, t.m), ee::div(fl(0.2f), t.share()));
    t.car->throttle = fl(0.9f);
    EXPECT_EQ(rules::motor_engine_throttle(*t.car, t.m), fl(1.0f));
}

TEST(RearMotor, BelowTheEngineShareItRegeneratesIntoTheStore) {
    Motors t;
    t.car->throttle = fl(0.2f);
    t.x.hybrid.set_store(fl(100.0f));
    // Throttle 0.2 is below the engine share, so the demand is -1. The wheel brakes are off, so
    // the motor's own drag is the single source of charge here.
    const F r = rules::rear_motor(*t.car, t.x.hybrid, t.m);
    // tmax = 50 x 9542.84 / 3000 = 159.0 > 120: the regenerating torque x -1.
    EXPECT_EQ(r, fl(-120.0f));
    // (120 x 3000 / 9542.84) x dt, charged.
    const double e = 120.0 * 3000.0 / 9542.8398 / 60.0;
    EXPECT_NEAR(dbl(t.x.hybrid.store()), 100.0 + e, 1e-4);
    // A low rpm makes tmax the smaller.
    Motors u;
    u.car->rpm = 6000;
    u.car->throttle = F{};
    // At 6000 rpm the power limit allows 50 x 9542.84 / 6000 = 79.5, less than the regenerating
    // torque of 120, so the torque follows the power limit.
    const F tmax = ee::div(ee::mul(fl(50.0f), F{0x46151B5Cu}), fl(6000.0f));
    ASSERT_LT(tmax, fl(120.0f));
    EXPECT_EQ(rules::rear_motor(*u.car, u.x.hybrid, u.m), ee::mul(tmax, fl(-1.0f)));
}

TEST(RearMotor, RearBrakesRegenerate) {
    Motors t;
    t.car->throttle = fl(0.2f);
    // At rpm 0 the motor torque carries no power, so its own charge is zero; the added F{} in the
    // expected store stands for that second charge. The brake power of 15.01 over 1/60 s puts in
    // about 0.25.
    t.car->rpm = 0; // no motor energy: only the brakes charge
    t.x.hybrid.set_store(fl(100.0f));
    t.car->w[2].brake = fl(1.0f);
    t.car->t[2].react_brake = fl(-300.0f);
    t.car->w[2].rim_speed = fl(50.0f);
    rules::rear_motor(*t.car, t.x.hybrid, t.m);
    const F r = ee::mul(ee::mul(fl(300.0f), fl(50.0f)), F{0x3A832923u}); // 15.01 kW, below 30
    EXPECT_EQ(t.x.hybrid.store(), ee::add(ee::add(fl(100.0f), ee::mul(r, t.car->dt)), F{}));
}

TEST(RearMotor, ZeroEnergyWithPositiveDemandGivesTheConsolesHugeTorque) {
    // rpm 0: tmax is the largest value, the energy 0 and f = 0 / 0 unguarded.
    Motors t;
    t.car->rpm = 0;
    t.car->throttle = fl(1.0f);
    const F demand = rules::motor_demand(*t.car, t.x.hybrid, t.m);
    // Only a positive demand takes the branch that draws from the store and divides the energy
    // received by the energy asked, so the 0 / 0 depends on it.
    ASSERT_TRUE(positive(demand));
    const F r = rules::rear_motor(*t.car, t.x.hybrid, t.m);
    const F k = ee::mul(fl(200.0f), demand);
    EXPECT_EQ(r, ee::mul(k, ee::div(F{}, F{})));
    EXPECT_GT(std::fabs(dbl(r)), 1e37);
}

TEST(IdleCharge, AFullStoreReturnsThePlainEngineTorque) {
    // A store whose share of its capacity is 0.99999994 or more is full; the next float below charges.
    struct Case {
        const char* name;
        F store;
        bool plain;
    };
    const Case cases[] = {{"full", fl(220.0f), true},
                          {"above_capacity", fl(300.0f), true},
                          {"share_0_99999994", F{0x435BFFFFu}, true},
                          {"share_0_9999999", F{0x435BFFFEu}, false},
                          {"half", fl(110.0f), false}};
    for (const Case& c : cases) {
        Motors t;
        t.car->clutch = 0;
        t.car->throttle = fl(0.1f);
        t.x.hybrid.set_store(c.store);
        // A second, identical car supplies the plain torque, because idle_charge may change the
        // first one's throttle and store. The three comparisons must agree: a full store leaves
        // torque, store and throttle alone, and one that charges changes all three.
        Motors u;
        u.car->clutch = 0;
        u.car->throttle = fl(0.1f);
        const F plain = rules::engine_torque(*u.car, u.x, fl(0.1f));
        const F r = rules::idle_charge(*t.car, t.x, t.m);
        EXPECT_EQ(r == plain, c.plain) << c.name;
        EXPECT_EQ(t.x.hybrid.store() == c.store, c.plain) << c.name;
        EXPECT_EQ(t.car->throttle == fl(0.1f), c.plain) << c.name;
    }
}

TEST(IdleCharge, RaisesTheThrottleAndCharges) {
    Motors t;
    t.car->clutch = 0;
    t.car->rpm = 1000;
    t.car->throttle = F{};
    t.x.hybrid.set_store(fl(100.0f));
    // Copied before the call, since idle_charge raises the throttle and fills the store, while the
    // expected torque needs the earlier state with just the new throttle put in.
    auto before = std::make_unique<Car>(*t.car);
    rules::DriveExtra x_before = t.x;
    const F r = rules::idle_charge(*t.car, t.x, t.m);
    // tc = 8 x 9542.84 / 1000 = 76.3, tl = 200 x 0.3 = 60: h = 60.
    const double need = (60.0 + 20.0) / 220.0, th = (1200.0 - 1000.0) * 5e-5 + need;
    EXPECT_NEAR(dbl(t.car->throttle), th, 1e-6);
    before->throttle = t.car->throttle;
    const F h = ee::mul(fl(200.0f), t.m.idle_torque_share);
    EXPECT_EQ(r, ee::sub(rules::engine_torque(*before, x_before, t.car->throttle), h));
    EXPECT_NEAR(dbl(t.x.hybrid.store()), 100.0 + 60.0 * 1000.0 * 0.0001047906 / 60.0, 1e-4);
}

TEST(MotorWantedLateral, StraightAheadIsZeroAndTheGripHolds) {
    Motors t;
    t.car->speed = fl(30.0f);
    EXPECT_EQ(rules::motor_wanted_lateral(*t.car, t.tire, t.layout).bits, 0u);
    // A small angle asks for v^2 tan / wheelbase; a large one is held to 2 x grip x mu.
    t.car->steer_cmd = fl(-0.01f);
    // The lateral formula asks for about 3.46, but the grip curve, read at 1.5 times the steering
    // angle, allows 2 x 1.1 x 0.5375 = 1.18, so the limit decides even here. The result takes the
    // sign of steer_cmd. At 0.3 the curve is read at 0.45, past its peak, where it gives 0.833.
    const double a = 30.0 * 30.0 * std::tan(0.01) / 2.6;
    const F w = rules::motor_wanted_lateral(*t.car, t.tire, t.layout);
    EXPECT_NEAR(dbl(w), -std::min(a, 2.0 * 1.1 * (0.5 + 0.5 * 0.015 / 0.2)), 1e-3);
    t.car->steer_cmd = fl(0.3f);
    EXPECT_NEAR(dbl(rules::motor_wanted_lateral(*t.car, t.tire, t.layout)), 2.0 * 1.1 * (1.0 - 0.2 * (0.45 - 0.2) / 0.3),
                1e-5);
}

TEST(FrontMotors, ASlowWheelDrivingWithTheBrakeReleasedGetsTheFullLimit) {
    Motors t;
    t.car->throttle = fl(1.0f);
    t.car->w[0].rim_speed = fl(0.2f);
    t.car->w[1].rim_speed = F{};
    rules::front_motors(*t.car, t.x, t.tire, t.layout, t.m);
    // About 1.0 x 150. A rim speed of 0.2 counts as stopped, because dividing the motor power by
    // so small a speed would give a useless torque; with the brake released the wheel gets this
    // limit directly.
    const F lim = ee::mul(t.m.front_torque_scale, t.m.front_drive_torque);
    EXPECT_EQ(t.car->t[0].torque, lim);
    EXPECT_EQ(t.car->t[1].torque, lim);
    EXPECT_EQ(t.car->clutch_torque.bits, 0u) << "no power from stopped wheels";
    // With the brake pressed they keep their command (between -1 and 1).
    Motors u;
    u.car->throttle = fl(1.0f);
    u.car->brake_pedal = fl(0.2f);
    u.car->w[0].rim_speed = fl(0.2f);
    u.car->w[1].rim_speed = F{};
    rules::front_motors(*u.car, u.x, u.tire, u.layout, u.m);
    // A stopped wheel under braking keeps the bare command instead of a torque. Both wheels agree
    // because the car asks for no lateral acceleration and so the split does nothing.
    EXPECT_LE(std::fabs(dbl(u.car->t[0].torque)), 1.0);
    EXPECT_EQ(u.car->t[0].torque, u.car->t[1].torque);
}

TEST(FrontMotors, AShortStoreScalesTheDrivingTorques) {
    // Both wheels held at the limit; the energy asked is their power over a second.
    Motors full, low;
    for (Motors* t : {&full, &low}) {
        t->car->throttle = fl(1.0f);
        // A step of one second makes the energy asked equal to the power, which keeps the expected
        // store easy to compute.
        t->car->dt = fl(1.0f);
    }
    full.x.hybrid.set_store(fl(200.0f));
    low.x.hybrid.set_store(fl(2.0f));
    rules::front_motors(*full.car, full.x, full.tire, full.layout, full.m);
    rules::front_motors(*low.car, low.x, low.tire, low.layout, low.m);
    const F lim = ee::mul(full.m.front_torque_scale, full.m.front_drive_torque);
    EXPECT_EQ(full.car->t[0].torque, lim);
    EXPECT_EQ(full.car->t[1].torque, lim);
    // Turns torque times rim speed into power. The limit of 150 at rim 60 comes to about 2.43 per
    // wheel, so 4.87 is asked for. The full store pays it; the store of 2 pays a fraction of about
    // 0.41, which scales both torques to about 61.6.
    const F ps = ee::div(ee::mul(ee::mul(ee::mul(fl(3.7f), F{0x40C90FDAu}), F{0x411CCCCCu}), F{0x44330CCCu}),
                         F{0x4230851Eu});
    const F p = ee::div(ee::mul(lim, fl(60.0f)), ps);
    const F asked = ee::mul(ee::add(p, p), fl(1.0f));
    EXPECT_EQ(full.x.hybrid.store(), ee::sub(fl(200.0f), asked));
    // Repeats motor_draw's own way of emptying a store, energy - (energy - store), because the
    // plain quotient 2 / asked could differ in its last bit.
    const F f = ee::div(ee::sub(asked, ee::sub(asked, fl(2.0f))), asked);
    EXPECT_EQ(low.car->t[0].torque, ee::mul(lim, f));
    EXPECT_EQ(low.car->t[1].torque, ee::mul(lim, f));
    EXPECT_EQ(low.x.hybrid.store().bits, 0u);
    // The field receives the scaled power of both wheels divided by one front motor's power of 30,
    // here about 2 / 30.
    EXPECT_EQ(low.car->clutch_torque, ee::div(ee::add(ee::mul(p, f), ee::mul(p, f)), fl(30.0f)));
}

// --- Plain forms ---

F plain_level(const rules::HybridState& s, const rules::MotorTables& m) { return rules::motor_level(s, m); }

// Restates rear_motor one operation at a time. It shares motor_demand, motor_charge and motor_draw
// with the tested code, so it checks the arithmetic and the order of calls, not those helpers. The
// demand must be read before the brake charge, since a fuller store can raise the level and with
// it the demand.
F plain_rear(Car& car, rules::HybridState& s, const rules::MotorTables& m) {
    const F demand = rules::motor_demand(car, s, m);
    F r{};
    for (std::size_t i = 2; i < 4; ++i) {
        if (zero(car.w[i].brake)) continue;
        const F a = ee::mul(car.t[i].react_brake, car.w[i].rim_speed);
        const F b = absval(a);
        const F c = ee::mul(b, F{0x3A832923u});
        r = ee::add(r, c);
    }
    // The limit applies to both rear brakes together, not to each wheel: two wheels at 20 each are
    // cut from 40 to 30.
    if (lt(m.rear_regen_power, r)) r = m.rear_regen_power;
    const F re = ee::mul(r, car.dt);
    rules::motor_charge(s, m, re);
    const F rpm = ee::from_int(car.rpm);
    const F pk = ee::mul(m.rear_power, F{0x46151B5Cu});
    // The torque the motor's power allows at this speed. At rpm 0 it is the largest value and the
    // torque limit decides. At rpm -500 it is about -954, but the product with rpm turns positive
    // again, so the energy keeps the sign it has when running forward.
    const F tmax = ee::div(pk, rpm);
    // A demand of exactly zero belongs here too: it yields zero torque and zero energy, and avoids
    // the division by the energy asked further down.
    if (!positive(demand)) {
        F t = m.rear_regen_torque;
        if (lt(tmax, t)) t = tmax;
        const F result = ee::mul(t, demand);
        const F a = ee::mul(t, rpm);
        const F b = ee::div(a, F{0x46151B5Cu});
        const F c = ee::mul(b, demand);
        // The demand is negative or zero here, so the sign is turned to charge a positive amount,
        // while the returned torque keeps its minus sign and slows the car.
        const F d = neg(c);
        const F e = ee::mul(d, car.dt);
        rules::motor_charge(s, m, e);
        return result;
    }
    F t = m.rear_drive_torque;
    if (lt(tmax, t)) t = tmax;
    const F k = ee::mul(t, demand);
    const F a = ee::mul(t, rpm);
    const F b = ee::div(a, F{0x46151B5Cu});
    const F c = ee::mul(b, demand);
    const F e = ee::mul(c, car.dt);
    const F got = rules::motor_draw(s, m, e);
    // The fraction the store could pay. It is 1 up to rounding in an ample store, less when the
    // store runs empty, and a huge value when the energy asked is itself zero.
    const F f = ee::div(got, e);
    return ee::mul(k, f);
}

F clamp(F v, F lo, F hi) {
    if (gt(v, hi)) return hi;
    if (lt(v, lo)) return lo;
    return v;
}

// Restates front_motors in single steps. One command for both front wheels comes from the engine
// and rear motor power, is limited by the store level, split between left and right, and turned
// into torques. The torques are added to what t[i].torque already holds, so a caller that wants
// the motors alone must clear them first.
void plain_front(Car& car, rules::DriveExtra& x, const rules::TireExtra& tire, const rules::WheelLayout& layout,
                 const rules::MotorTables& m) {
    const F one = F{0x3F800000u}, minus_one = F{0xBF800000u}, half = F{0x3F000000u};
    // Cleared before the branches because the regenerating one returns early and must leave 0
    // behind.
    car.clutch_torque = F{};
    // Clutch 3 switches to the pedal here, whereas motor_demand does so for clutch 2; the two
    // conditions are separate.
    const F thr = car.clutch == 3 ? car.throttle_pedal : car.throttle;
    const F eo = rules::engine_output_torque(car, x, thr);
    const F rpm = ee::from_int(car.rpm);
    const F e1 = ee::mul(eo, rpm);
    const F ep = ee::mul(e1, F{0x38DBC307u});
    const F dm = rules::motor_demand(car, x.hybrid, m);
    // The front gets share / (1 - share) of the engine and rear power. With a share of 0.4 and 60
    // from those two, that is 40, or 40 / 60 = 0.67 as a command for two motors of 30. A share of
    // 1 divides by zero, and the clamp brings the largest value back to 1 or -1.
    const F rd = ee::mul(m.rear_power, dm);
    const F c = ee::add(ep, rd);
    const F c1 = ee::mul(c, m.front_share);
    const F c2 = ee::add(one, neg(m.front_share));
    const F c3 = ee::div(c1, c2);
    const F c4 = ee::mul(m.front_power, F{0x40000000u});
    const F cmd = clamp(ee::div(c3, c4), minus_one, one);
    const F lvl = plain_level(x.hybrid, m);
    const F f1 = ee::add(one, neg(lvl));
    // The limit on a positive command runs from front_floor at level 0 to 1 at level 1. With a
    // floor of 6 / 30 = 0.2 and a level of 0.5 it is 0.5 + 0.1 = 0.6. Negative commands pass
    // unchanged as long as the limit is not below them.
    const F f2 = ee::mul(m.front_floor, f1);
    const F floor = ee::add(lvl, f2);
    const F l = lt(cmd, floor) ? cmd : floor;
    bool stopped[2];
    for (std::size_t i = 0; i < 2; ++i) {
        const F rim = car.w[i].rim_speed;
        // Decided once for each wheel and used again below, where it keeps a rim speed of zero out
        // of the divisions.
        stopped[i] = zero(rim) || lt(absval(rim), F{0x3E8E38E3u});
        const F a = absval(car.t[i].react_brake);
        const F b = absval(rim);
        const F p = ee::mul(a, b);
        const F q = ee::mul(p, F{0x3A832923u});
        // Unlike at the rear, each front wheel has its own limit and its own charge. The level was
        // read before these charges, so they cannot affect this step's limit, but a driving wheel
        // can draw the energy later in the same step.
        const F r = lt(q, m.front_regen_power) ? q : m.front_regen_power;
        const F e = ee::mul(r, car.dt);
        rules::motor_charge(x.hybrid, m, e);
    }
    const F p1 = ee::mul(x.inv_tire_radius[0], F{0x40C90FDAu});
    const F p2 = ee::mul(p1, F{0x411CCCCCu});
    const F p3 = ee::mul(p2, F{0x44330CCCu});
    const F ps = ee::div(p3, F{0x4230851Eu});
    F left = l, right = l;
    const F want = rules::motor_wanted_lateral(car, tire, layout);
    // Regeneration, which includes a command of exactly zero. This branch returns without drawing
    // from the store.
    if (!positive(l)) {
        const F lim = ee::mul(m.front_torque_scale, m.front_regen_torque);
        const F w1 = ee::mul(want, m.regen_want_gain);
        const F w2 = ee::mul(car.a_y, m.regen_lat_gain);
        // The lateral acceleration wanted against the one present, each with its own gain. The
        // split starts where the difference leaves the dead band; on its edge y is zero and both
        // sides keep the same command.
        const F err = ee::add(w1, neg(w2));
        if (negative(err)) {
            F y = ee::add(err, m.regen_split_dead);
            if (!positive(y)) {
                y = ee::mul(y, half);
                // Both commands are negative, so the wheel with the larger magnitude drags more.
                // For l = -0.4 and y = -0.2 the right side gets -0.48 and the left -0.32.
                right = ee::mul(l, ee::add(one, neg(y)));
                left = ee::mul(l, ee::add(one, y));
                if (lt(right, minus_one)) {
                    // Moves the other side by the same amount, so the difference between the
                    // wheels survives the limit: -1.2 and -0.8 become -1 and -0.6. The side that
                    // gives way may not turn into a driving wheel, so it stops at 0.
                    const F over = ee::add(right, one);
                    left = ee::add(left, neg(over));
                    right = minus_one;
                }
                if (positive(left)) left = F{};
            }
        }
        if (positive(err)) {
            F y = ee::add(err, neg(m.regen_split_dead));
            if (!negative(y)) {
                y = ee::mul(y, half);
                left = ee::mul(l, ee::add(one, y));
                right = ee::mul(l, ee::add(one, neg(y)));
                if (lt(left, minus_one)) {
                    const F over = ee::add(left, one);
                    right = ee::add(right, neg(over));
                    left = minus_one;
                }
                if (positive(right)) right = F{};
            }
        }
        F v[2] = {left, right};
        for (std::size_t i = 0; i < 2; ++i) {
            if (!stopped[i]) {
                const F rim = car.w[i].rim_speed;
                // Power over speed gives torque. A negative rim speed turns the quotient's sign,
                // and the negation after it turns it back, so the torque's sign comes from the
                // command. The limit follows, since at low speed the quotient grows far past it.
                const F a = ee::mul(m.front_power, ps);
                const F b = ee::div(a, rim);
                v[i] = ee::mul(v[i], b);
                if (negative(rim)) v[i] = neg(v[i]);
                v[i] = clamp(v[i], neg(lim), lim);
            }
            // Gear 0 is reverse, where the same command has to act in the opposite direction.
            const F add = car.gear == 0 ? neg(v[i]) : v[i];
            car.t[i].torque = ee::add(car.t[i].torque, add);
        }
        return;
    }
    const F lim = ee::mul(m.front_torque_scale, m.front_drive_torque);
    const F w1 = ee::mul(want, m.drive_want_gain);
    const F w2 = ee::mul(car.a_y, m.drive_lat_gain);
    const F err = ee::add(w1, neg(w2));
    if (negative(err)) {
        F x2 = ee::add(err, m.drive_split_dead);
        if (!positive(x2)) {
            x2 = ee::mul(x2, half);
            // When driving, a negative difference strengthens the left wheel, while in
            // regeneration it strengthens the drag on the right; both turn the car the same way.
            left = ee::mul(l, ee::add(one, neg(x2)));
            right = ee::mul(l, ee::add(one, x2));
            if (gt(left, one)) {
                // The excess over 1 is taken from the other side too, which keeps the difference:
                // 1.2 and 0.8 become 1 and 0.6. The weaker side may go below zero here and is held
                // at -1.
                const F over = ee::add(left, neg(one));
                right = ee::add(right, neg(over));
                left = one;
            }
            if (lt(right, minus_one)) right = minus_one;
        }
    }
    if (positive(err)) {
        F x2 = ee::add(err, neg(m.drive_split_dead));
        if (!negative(x2)) {
            x2 = ee::mul(x2, half);
            right = ee::mul(l, ee::add(one, x2));
            left = ee::mul(l, ee::add(one, neg(x2)));
            if (gt(right, one)) {
                const F over = ee::add(right, neg(one));
                left = ee::add(left, neg(over));
                right = one;
            }
            if (lt(left, minus_one)) left = minus_one;
        }
    }
    F t[2] = {left, right};
    // A stopped wheel keeps zero power, so it asks nothing of the store even when it gets the full
    // torque limit.
    F p[2] = {F{}, F{}};
    for (std::size_t i = 0; i < 2; ++i) {
        if (stopped[i]) {
            if (zero(car.brake_pedal)) t[i] = lim;
            continue;
        }
        const F rim = car.w[i].rim_speed;
        const F a = ee::mul(m.front_power, ps);
        const F b = ee::div(a, rim);
        t[i] = ee::mul(t[i], b);
        if (negative(rim)) t[i] = neg(t[i]);
        t[i] = clamp(t[i], neg(lim), lim);
        const F q = ee::mul(t[i], rim);
        // Computed from the limited torque, so the store pays just for what reaches the wheel. The
        // sign is turned for a rim running backwards, as for the torque.
        p[i] = ee::div(q, ps);
        if (negative(rim)) p[i] = neg(p[i]);
    }
    const F sum = ee::add(p[0], p[1]);
    const F energy = ee::mul(sum, car.dt);
    // A wheel with negative power offsets the other one. If the sum is zero or less, nothing is
    // drawn or scaled, and the division by the energy is avoided.
    if (positive(energy)) {
        const F got = rules::motor_draw(x.hybrid, m, energy);
        const F f = ee::div(got, energy);
        t[1] = ee::mul(t[1], f);
        p[0] = ee::mul(p[0], f);
        t[0] = ee::mul(t[0], f);
        p[1] = ee::mul(p[1], f);
    }
    // Only driving wheels count: with powers of 10 and -4 the load is 10, not 6.
    F load = positive(p[0]) ? p[0] : F{};
    if (positive(p[1])) load = ee::add(load, p[1]);
    car.clutch_torque = ee::div(load, m.front_power);
    // Comes after the power and the draw, so reverse costs the store as much as the same command
    // in a forward gear.
    if (car.gear == 0) {
        t[0] = neg(t[0]);
        t[1] = neg(t[1]);
    }
    car.t[0].torque = ee::add(car.t[0].torque, t[0]);
    car.t[1].torque = ee::add(car.t[1].torque, t[1]);
}

// physical: step times and engine torques that are not negative (the store's bound holds for
// those); otherwise any pattern.
void randomise(Motors& t, test::EeRandom& rng, bool physical = false) {
    Car& c = *t.car;
    // Reaches from -500 to 8499, so that standing and backward-running engines are covered as
    // well.
    c.rpm = static_cast<std::int16_t>(static_cast<int>(rng.u(9000)) - 500);
    c.throttle = rng.f(0.0f, 1.0f);
    c.throttle_pedal = rng.f(0.0f, 1.0f);
    // The brake is exactly zero in at least two of three cases, because a released pedal has its
    // own branch for stopped wheels.
    c.brake_pedal = rng.u(3) == 0 ? rng.f(0.0f, 1.0f) : F{};
    c.clutch = static_cast<std::uint8_t>(rng.u(4));
    c.gear = static_cast<std::uint8_t>(rng.u(7));
    c.speed = rng.f(-5.0f, 80.0f);
    c.steer_cmd = rng.f(-0.6f, 0.6f);
    c.a_y = rng.f(-15.0f, 15.0f);
    c.torque_wot = rng.f(0.0f, 500.0f);
    c.torque_friction = rng.f(0.0f, 60.0f);
    c.dt = rng.f(0.0f, 0.1f);
    if (physical) {
        // The signs are removed because rng.f can return values outside the bounds it is given;
        // that is also why the share below is cut to 1.
        c.torque_wot = absval(c.torque_wot);
        c.torque_friction = absval(c.torque_friction);
        c.dt = absval(c.dt);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        c.w[i].rim_speed = rng.f(-150.0f, 150.0f);
        c.w[i].brake = rng.u(2) ? rng.f(0.0f, 1.0f) : F{};
        c.w[i].surface = static_cast<std::uint8_t>(rng.u(40));
        c.t[i].react_brake = rng.f(-3000.0f, 3000.0f);
        c.t[i].torque = rng.f(-500.0f, 500.0f);
    }
    t.x.inv_tire_radius[0] = rng.f(0.0f, 5.0f);
    t.x.hybrid.set_store(rng.f(0.0f, 220.0f));
    t.x.hybrid.set_level(static_cast<std::int8_t>(static_cast<int>(rng.u(201)) - 100));
    MotorBytes b;
    // At least a quarter of the bytes are zero, which makes zero powers, equal marks and the
    // divisions by zero they cause frequent. The random table is then used in one case of three.
    for (auto& v : b) v = static_cast<std::uint8_t>(rng.u(4) == 0 ? 0 : rng.u(256));
    t.m = decode(rng.u(3) == 0 ? b : kBytes);
    if (physical) {
        F share = absval(rng.f(0.0f, 1.0f));
        if (gt(share, F{0x3F800000u})) share = F{0x3F800000u};
        // The store set above was drawn for a capacity of 220, but the table may have changed
        // since, so it is drawn again as a part of the actual capacity. The last check holds it
        // there whatever the product rounds to.
        t.x.hybrid.set_store(ee::mul(t.m.capacity, share));
        if (gt(t.x.hybrid.store(), t.m.capacity)) t.x.hybrid.set_store(t.m.capacity);
    }
}

TEST(MotorTerms, RearMotorAndFrontSplitMatchPlainFormsOnRandomStates) {
    test::EeRandom rng(0x4D4F544Fu);
    for (int i = 0; i < 100000; ++i) {
        Motors a;
        randomise(a, rng);
        Motors b;
        *b.car = *a.car;
        // Only car, x and m are copied; randomise does not touch the tires or the wheel layout, so
        // both sides already agree on them.
        b.x = a.x;
        b.m = a.m;
        const F ra = rules::rear_motor(*a.car, a.x.hybrid, a.m);
        const F rb = plain_rear(*b.car, b.x.hybrid, b.m);
        ASSERT_EQ(ra.bits, rb.bits) << "rear, case " << i;
        ASSERT_EQ(std::memcmp(&a.x.hybrid, &b.x.hybrid, sizeof a.x.hybrid), 0) << "rear, case " << i;
        // Runs on the state rear_motor left behind, so the front motors also meet stores that were
        // just drained or filled. Comparing the whole hybrid state covers the flow counter as well
        // as the energy.
        rules::front_motors(*a.car, a.x, a.tire, a.layout, a.m);
        plain_front(*b.car, b.x, b.tire, b.layout, b.m);
        for (std::size_t w = 0; w < 2; ++w) ASSERT_EQ(a.car->t[w].torque.bits, b.car->t[w].torque.bits) << "front, case " << i;
        ASSERT_EQ(a.car->clutch_torque.bits, b.car->clutch_torque.bits) << "front, case " << i;
        ASSERT_EQ(std::memcmp(&a.x.hybrid, &b.x.hybrid, sizeof a.x.hybrid), 0) << "front, case " << i;
    }
}

// Chains the rules that move energy on one state, so each starts from a store the previous one
// left at or near a limit. The physical states matter: with a negative step time a charge would
// carry negative energy and the bound would not hold.
TEST(MotorTerms, TheStoreStaysWithinItsCapacity) {
    test::EeRandom rng(0x53544F52u);
    for (int i = 0; i < 20000; ++i) {
        Motors t;
        randomise(t, rng, true);
        rules::front_motors(*t.car, t.x, t.tire, t.layout, t.m);
        rules::rear_motor(*t.car, t.x.hybrid, t.m);
        if (t.car->clutch == 0) rules::idle_charge(*t.car, t.x, t.m);
        ASSERT_TRUE(ge(t.x.hybrid.store(), F{}) && le(t.x.hybrid.store(), t.m.capacity))
            << "case " << i << " store " << std::hex << t.x.hybrid.store().bits << " capacity " << t.m.capacity.bits
            << " rpm " << std::dec << t.car->rpm;
    }
}

// The 64-bit FNV-1a step, xor before multiply. Passing the previous result in as h chains the
// values, so their order and their byte order in memory both count.
std::uint64_t fnv(std::uint64_t h, const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    return h;
}

// Feeds the torques back into the speed, and the speed into the next step's rims, so a one-bit
// change in a rule can spread through the remaining steps. The digest covers store, counter,
// throttle and front torques; it shows that something changed, not where.
TEST(MotorRun, ScriptedLayoutSevenDigest) {
    Motors t;
    t.x.e.torque.n = 4;
    t.x.e.torque.x = {fl(100.0f), fl(300.0f), fl(500.0f), fl(700.0f)};
    t.x.e.torque.y = {fl(150.0f), fl(210.0f), fl(230.0f), fl(180.0f)};
    std::uint64_t h = 0xCBF29CE484222325ull;
    F v = fl(1.0f);
    for (int i = 0; i < 600; ++i) {
        Car& c = *t.car;
        c.throttle = fl(static_cast<float>((i * 13) % 100) / 100.0f);
        c.throttle_pedal = c.throttle;
        // The brake is on for 18 of every 89 steps and the clutch open for 10 of every 150. These
        // periods do not line up, so the combinations keep changing over the 600 steps.
        c.brake_pedal = (i % 89) > 70 ? fl(0.6f) : F{};
        c.clutch = (i % 150) < 10 ? 0 : 1;
        // Gears 1 to 5 for 100 steps each, then 1 again: the motor-off gear, the assist gears 2 to
        // 4 and one beyond them.
        c.gear = static_cast<std::uint8_t>(1 + (i / 100) % 5);
        c.steer_cmd = fl(0.2f * std::sin(static_cast<float>(i) * 0.05f));
        c.a_y = fl(3.0f * std::sin(static_cast<float>(i) * 0.05f + 0.3f));
        c.rpm = static_cast<std::int16_t>(900 + (i * 37) % 5000);
        c.speed = v;
        for (std::size_t w = 0; w < 4; ++w) {
            c.w[w].rim_speed = ee::mul(v, fl(3.2f));
            c.w[w].brake = c.brake_pedal;
            c.t[w].react_brake = ee::mul(c.brake_pedal, fl(-900.0f));
            // front_motors adds to these torques, so last step's values have to go first.
            c.t[w].torque = F{};
        }
        rules::front_motors(c, t.x, t.tire, t.layout, t.m);
        F drive{};
        if (c.clutch == 0) {
            drive = rules::idle_charge(c, t.x, t.m);
        } else {
            // The order matters: front_motors has already read the driver's throttle, and
            // rear_motor then works out its demand from the reduced value written here.
            c.throttle = rules::motor_engine_throttle(c, t.m);
            drive = rules::rear_motor(c, t.x.hybrid, t.m);
        }
        v = ee::add(v, ee::mul(ee::mul(ee::add(ee::add(drive, c.t[0].torque), c.t[1].torque), fl(0.001f)), c.dt));
        // Keeps the rims at 1.6 or more, so the run stays clear of the stopped-wheel branch and
        // exercises the power-limited torques.
        if (ee::compare(v, fl(0.5f)) < 0) v = fl(0.5f);
        const F store = t.x.hybrid.store();
        const std::int8_t level = t.x.hybrid.level();
        h = fnv(h, &store, 4);
        h = fnv(h, &level, 1);
        h = fnv(h, &c.throttle, 4);
        h = fnv(h, &c.clutch_torque, 4);
        h = fnv(h, &c.t[0].torque, 4);
        h = fnv(h, &c.t[1].torque, 4);
    }
    EXPECT_EQ(h, 0x2E51276841E6C731ull) << std::hex << h;
}

} // namespace
