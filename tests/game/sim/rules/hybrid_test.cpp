// The power-split hybrid drive: its tables from program bytes, the engine's power table, the
// motor curves against python3, the clutch request, the gearbox step's cases, plain forms of
// its terms over random states and a scripted run's digest.

#include "game/sim/rules/hybrid.h"

#include "engine/sim/exact/lookup.h"
#include "game/program/program.h"
#include "game/sim/rules/drive_start.h"
#include "game/sim/rules/engine.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace rules = kelv::sim::rules;
namespace test = kelv::test;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;
using namespace kelv::test::plain;

F fl(float v) { return ee::from_host(v); }
double dbl(F v) { return ee::to_double(v); }

using Bytes = std::map<std::uint32_t, std::uint8_t>;

// The lowest byte goes to the lowest address, the little-endian order in which put_table also lays
// down its count. Writing an address twice keeps the later value.
void put32(Bytes& b, std::uint32_t at, std::uint32_t v) {
    for (std::uint32_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// A table at `at` with `count` and points x = 10 (i + 1), y = i + 0.5, for 16 points.
void put_table(Bytes& b, std::uint32_t at, std::int16_t count, std::uint32_t xs, std::uint32_t ys) {
    // The count is signed and split by hand: -1 becomes FF FF and -32768 becomes 00 80, so a
    // reader has to sign-extend sixteen bits to get it back.
    b[at] = static_cast<std::uint8_t>(count & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>((count >> 8) & 0xFF);
    // These two bytes follow the count and belong to no field. They are nonzero so that a 32-bit
    // read of the count shows up: a count of 3 would come back as 0xBBAA0003.
    b[at + 2] = 0xAA;
    b[at + 3] = 0xBB;
    put32(b, at + 4, xs);
    put32(b, at + 8, ys);
    // Sixteen points are written whatever the count says, so a reader that ignores the count or
    // runs past twelve picks up nonzero values instead of harmless zeros.
    for (std::uint32_t i = 0; i < 16; ++i) {
        put32(b, xs + 4 * i, fl(10.0f * static_cast<float>(i + 1)).bits);
        put32(b, ys + 4 * i, fl(static_cast<float>(i) + 0.5f).bits);
    }
}

kelv::sim::Program any_program(const Bytes& b) {
    test::FakeProgram fake;
    fake.bytes = b;
    fake.put8(0x400000, 0).put8(0x800000, 0); // an image around every table and point
    return test::test_program(fake.image(), test::ProgramFlags{.full_game = false, .forelap = false});
}

TEST(HybridTables, ReadAtBothAddressSetsUpToTwelvePoints) {
    struct Case {
        const char* name;
        std::int16_t count;
        int points;
    };
    // The stored count and the points copied are separate: a count of 20 is kept as 20 while
    // twelve points are read, and a zero or negative count is kept while no point is read.
    const Case cases[] = {{"three", 3, 3}, {"one", 1, 1}, {"twelve", 12, 12}, {"twenty_kept", 20, 12},
                          {"zero", 0, 0},  {"minus_one", -1, 0}, {"most_negative", -32768, 0}};
    for (const auto& set : {rules::kHybridTablesAt, rules::kForelapHybridTablesAt}) {
        for (const Case& c : cases) {
            Bytes b;
            for (std::size_t t = 0; t < 4; ++t)
                put_table(b, set[t], c.count, 0x700000 + 0x100 * static_cast<std::uint32_t>(t),
                          0x710000 + 0x100 * static_cast<std::uint32_t>(t));
            const kelv::sim::Program program = any_program(b);
            // The first address set goes through the overload without an address argument, which
            // pins the default; the other set has to be passed explicitly.
            const rules::HybridTables h = set == rules::kHybridTablesAt ? rules::hybrid_tables(program)
                                                                        : rules::hybrid_tables(program, set);
            for (std::size_t t = 0; t < 4; ++t) {
                const auto& tab = h.table[t];
                EXPECT_EQ(tab.n, c.count) << c.name;
                for (int i = 0; i < rules::kHybridPoints; ++i) {
                    const auto k = static_cast<std::size_t>(i);
                    if (i < c.points) {
                        EXPECT_EQ(tab.x[k], fl(10.0f * static_cast<float>(i + 1))) << c.name << " point " << i;
                        EXPECT_EQ(tab.y[k], fl(static_cast<float>(i) + 0.5f)) << c.name << " point " << i;
                    } else {
                        // OR-ing the bits demands +0 in both values, so a slot past the last
                        // copied point may hold neither leftover data nor a negative zero.
                        EXPECT_EQ(tab.x[k].bits | tab.y[k].bits, 0u) << c.name << " point " << i;
                    }
                }
            }
        }
    }
}

TEST(HybridTables, AProgramWithoutThemReadsZero) {
    const rules::HybridTables h = rules::hybrid_tables(any_program({}));
    for (const auto& t : h.table) {
        EXPECT_EQ(t.n, 0);
        for (F v : t.x) EXPECT_EQ(v.bits, 0u);
    }
}

TEST(HybridTables, LookupsOfACountAboveTwelveUseTwelvePoints) {
    // A count of 300 looks up only the twelve points held (a lookup over 300 would read far
    // past the tables): an engine speed beyond x[11] = 120 rpm gives y[11] = 11.5.
    Bytes b;
    // The four tables share one pair of point arrays, so the clamped lookup gives the same 11.5
    // for any of them at an input beyond 120.
    for (std::size_t t = 0; t < 4; ++t) put_table(b, rules::kHybridTablesAt[t], 300, 0x700000, 0x710000);
    const rules::HybridTables h = rules::hybrid_tables(any_program(b));
    ASSERT_EQ(h.table[0].n, 300);
    auto car = std::make_unique<Car>();
    car->gear = 1;
    car->throttle = fl(1.0f);
    car->throttle_pedal = fl(1.0f); // a released pedal would stall the engine below 105.77
    car->clutch_req = fl(1.0f);
    car->dt = fl(1.0f / 60.0f);
    // Motor and generator both turn far beyond the table. 2000 rad/s is about 19100 rpm, so the
    // engine speed geared between them lands well past the last x of 120 rpm.
    car->axle_speed[0] = fl(2000.0f);
    rules::HybridState s;
    rules::hybrid_start(s);
    s.set_generator_speed(fl(2000.0f));
    F burnt;
    rules::HybridCar hc;
    hc.kind = 1;
    hc.gear_ratio = fl(1.0f);
    hc.engine_torque_at = [](F) { return fl(150.0f); };
    hc.engine_speed_for_power = [](F p) { return p; };
    hc.burnt = &burnt;
    rules::hybrid_box(*car, hc, s, h, 800);
    const F rpm = ee::div(ee::mul(car->omega, fl(60.0f)), F{0x40C90FDAu});
    // The factor is about 1.0479e-4, which equals 0.7355 / (716.2 x 9.8): torque times rpm becomes
    // kW in one multiplication.
    const F power = ee::mul(ee::mul(fl(150.0f), rpm), F{0x38DBC307u});
    // The comparison is exact, so the products must be formed in this order: power by the table
    // value first, then by dt. Regrouping them could change the last bit.
    EXPECT_EQ(burnt, ee::mul(ee::mul(power, fl(11.5f)), car->dt));
}

// --- Engine power table ---

TEST(HybridEngineSpeeds, CountsAndFirstPoint) {
    struct Case {
        const char* name;
        std::int16_t n;
        std::int16_t want;
        int filled; // points past (0, 0)
    };
    // The resulting count is n + 1 below twelve and 12 from there on. So -3 gives -2 with no
    // points, 11 fills every slot, and 32767 gives 12 without the addition overflowing sixteen
    // bits.
    const Case cases[] = {{"three", 3, 4, 3},       {"eleven", 11, 12, 11}, {"twelve", 12, 12, 11},
                          {"twenty_four", 24, 12, 11}, {"one", 1, 2, 1},   {"zero", 0, 1, 0},
                          {"negative", -3, -2, 0},  {"most", 32767, 12, 11}};
    for (const Case& c : cases) {
        torv::sim::exact::Table<24> curve;
        curve.n = c.n;
        for (std::size_t k = 0; k < 24; ++k) {
            curve.x[k] = fl(100.0f * static_cast<float>(k + 1));
            // A constant 98 makes the first division come out near 10, so the expected power
            // depends on the speed alone.
            curve.y[k] = fl(98.0f);
        }
        const auto t = rules::hybrid_engine_speeds(curve);
        EXPECT_EQ(t.n, c.want) << c.name;
        EXPECT_EQ(t.x[0].bits | t.y[0].bits, 0u) << c.name;
        for (int k = 1; k < rules::kHybridPoints; ++k) {
            const auto i = static_cast<std::size_t>(k);
            if (k <= c.filled) {
                // kW = ((98 / 9.8) x rpm / 716.2) x 0.7355 at rpm = s x 60 / 2 pi.
                const double s = 100.0 * k;
                const double kw = (10.0 * s * 60.0 / (2.0 * M_PI)) / 716.2 * 0.7355;
                // For k = 1 the speed is 100 rad/s, or 954.93 rpm, and 10 x 954.93 / 716.2 x
                // 0.7355 gives about 9.807 kW. The relative tolerance covers single-precision
                // rounding and constants cut to 32 bits.
                EXPECT_NEAR(dbl(t.x[i]), kw, kw * 1e-5) << c.name << " " << k;
                // The table runs from power to speed: x holds the kW and y the curve's own speed,
                // copied unchanged. The index is one lower on the curve side because slot 0 is
                // taken by the (0, 0) point.
                EXPECT_EQ(t.y[i], curve.x[i - 1]) << c.name << " " << k;
            } else {
                EXPECT_EQ(t.x[i].bits | t.y[i].bits, 0u) << c.name << " " << k;
            }
        }
    }
}

// Plain form: one console operation a line, in the rule's order.
torv::sim::exact::Table<12> plain_engine_speeds(const torv::sim::exact::Table<24>& curve) {
    torv::sim::exact::Table<12> t;
    int c = curve.n;
    // The test comes before the increment, so a large count is replaced by 12 and never
    // incremented.
    if (c < 12)
        c = c + 1;
    else
        c = 12;
    t.n = static_cast<std::int16_t>(c);
    // A count below 2 leaves room for the zero point at most. The return keeps the count as
    // computed, even a negative one, and leaves the points untouched.
    if (c < 2) return t;
    // With c at its largest, 12, k stops at 10 and the last write goes to slot 11, the end of the
    // table.
    for (int k = 0; k <= c - 2; ++k) {
        const F s = curve.x[static_cast<std::size_t>(k)];
        const F q = curve.y[static_cast<std::size_t>(k)];
        // The constants are given as bits because some are not the nearest float to their decimal:
        // 0x411CCCCC is one step below 9.8f. Writing the decimal would break the bit-for-bit
        // comparison.
        const F a = ee::div(q, F{0x411CCCCCu});
        const F b = ee::mul(s, F{0x42700000u});
        const F r = ee::div(b, F{0x40C90FDAu});
        const F p = ee::mul(a, r);
        const F h = ee::div(p, F{0x44330CCCu});
        const F kw = ee::mul(h, F{0x3F3C49BAu});
        t.x[static_cast<std::size_t>(k + 1)] = kw;
        t.y[static_cast<std::size_t>(k + 1)] = s;
    }
    return t;
}

// The curve is symmetric: the speed becomes rpm and loses its sign before a row is chosen. Kind 3
// has rows of its own and any other kind takes the second set. Both end in zero torque at high
// rpm.
F plain_motor_torque(std::uint8_t kind, F speed) {
    const F a = ee::mul(speed, F{0x42700000u});
    const F b = ee::div(a, F{0x40C90FDAu});
    const F r = absval(b);
    if (kind == 3) {
        if (lt(r, F{0x44960000u})) return F{0x43C7EB83u};
        if (lt(r, F{0x44BB8000u})) return ee::div(F{0x48E90B72u}, r);
        // From 1500 to 5900 rpm the power figure falls linearly from 68 and is turned back into
        // torque. At 5900 it is 68 - 4400 x 0.0015455 = 61.2, and 61.2 x 716.2 x 9.8 / 5900 gives
        // about 72.8, where the next row begins.
        if (lt(r, F{0x45B86000u})) {
            const F d = ee::add(r, neg(F{0x44BB8000u}));
            const F m = ee::mul(d, F{0x3ACA90DFu});
            const F e = ee::add(F{0x42880000u}, neg(m));
            const F h = ee::mul(e, F{0x44330CCCu});
            const F g = ee::mul(h, F{0x411CCCCCu});
            return ee::div(g, r);
        }
        // A straight fade to zero over the last 600 rpm: at 6200 rpm it gives 300 / 600 x 72.8 =
        // 36.4.
        if (lt(r, F{0x45CB2000u})) {
            const F d = ee::add(F{0x45CB2000u}, neg(r));
            const F q = ee::div(d, F{0x44160000u});
            return ee::mul(q, F{0x42919C07u});
        }
        return F{};
    }
    if (lt(r, F{0x43C80000u})) return F{0x43AEEE12u};
    // The bound is the float just below 1040, so "less or equal" here is the same as "less than
    // 1040". The row falls from about 349.9 at 400 rpm to about 303.7, where the division below
    // takes over.
    if (le(r, F{0x4481FFFFu})) {
        const F d = ee::add(r, neg(F{0x43C80000u}));
        const F m = ee::mul(d, F{0x3D93B49Bu});
        return ee::add(F{0x43AEEE12u}, neg(m));
    }
    if (le(r, F{0x45AEFFFFu})) return ee::div(F{0x489A3884u}, r);
    // The other kinds fade over 400 rpm, from about 56.4 at 5600 to zero at 6000. At 5800 rpm that
    // is 200 / 400 x 56.4 = 28.2.
    if (lt(r, F{0x45BB8000u})) {
        const F d = ee::add(F{0x45BB8000u}, neg(r));
        const F q = ee::div(d, F{0x43C80000u});
        return ee::mul(q, F{0x42619A5Au});
    }
    return F{};
}

// The balance in kW becomes a current at a fixed voltage, 500 for kind 3 and 274 otherwise.
// Current times dt over 23400 is the change in charge. The result is held between 0 and 1.
F plain_battery(F charge, F balance, std::uint8_t kind, F dt) {
    const F volts = kind == 3 ? F{0x43FA0000u} : F{0x43890000u};
    const F a = ee::mul(balance, F{0x447A0000u});
    const F b = ee::div(a, volts);
    const F c = ee::mul(b, dt);
    const F d = ee::div(c, F{0x46B6D000u});
    F e = ee::add(charge, d);
    // Zero and negative results both return a fresh F{}, so the bits are exactly +0 however the
    // sum came out.
    if (zero(e)) return F{};
    if (negative(e)) return F{};
    if (gt(e, F{0x3F800000u})) return F{0x3F800000u};
    return e;
}

TEST(HybridTerms, PlainFormsAgreeBitForBitOnRandomInputs) {
    test::EeRandom rng(0x48594231u);
    for (int i = 0; i < 100000; ++i) {
        const std::uint8_t kind = static_cast<std::uint8_t>(rng.u(5));
        // The range of 900 rad/s either way is about 8594 rpm, beyond the 6500 and 6000 rpm ends
        // of the curves, so the zero rows are drawn as well.
        const F speed = rng.f(-900.0f, 900.0f);
        ASSERT_EQ(rules::motor_torque(kind, speed).bits, plain_motor_torque(kind, speed).bits)
            << "kind " << int{kind} << " speed " << std::hex << speed.bits;

        torv::sim::exact::Table<24> curve;
        // Subtracting 3 lets negative and zero counts in, which exercises the early return of the
        // plain form.
        curve.n = static_cast<std::int16_t>(static_cast<int>(rng.u(30)) - 3);
        for (std::size_t k = 0; k < 24; ++k) {
            curve.x[k] = rng.f(0.0f, 900.0f);
            curve.y[k] = rng.f(-50.0f, 600.0f);
        }
        const auto ours = rules::hybrid_engine_speeds(curve);
        const auto plain = plain_engine_speeds(curve);
        ASSERT_EQ(ours.n, plain.n);
        // The whole arrays are compared as raw bytes, so slots beyond the count must match too,
        // including the sign of a zero.
        ASSERT_EQ(std::memcmp(ours.x.data(), plain.x.data(), sizeof ours.x), 0) << "case " << i;
        ASSERT_EQ(std::memcmp(ours.y.data(), plain.y.data(), sizeof ours.y), 0) << "case " << i;

        // These are three separate initialisers, so the draws happen left to right; as arguments
        // of one call their order would be unspecified. One draw moves the charge by less than
        // 0.005, so the ends are rarely reached here.
        const F charge = rng.f(0.0f, 1.0f), balance = rng.f(-300.0f, 300.0f), dt = rng.f(0.0f, 0.1f);
        ASSERT_EQ(rules::battery_charge(charge, balance, kind, dt).bits, plain_battery(charge, balance, kind, dt).bits)
            << "case " << i;
    }
}

TEST(HybridTerms, BatteryStaysFullOrEmpty) {
    for (std::uint8_t kind : {1, 3}) {
        EXPECT_EQ(rules::battery_charge(fl(1.0f), fl(50.0f), kind, fl(1.0f)), fl(1.0f));
        EXPECT_EQ(rules::battery_charge(F{}, fl(-50.0f), kind, fl(1.0f)).bits, 0u);
        // A host float would treat 0x7FFFFFFF as a NaN. Here it is an ordinary huge charge that
        // must clamp to 1, and the negative value on the next line must clamp to +0.
        EXPECT_EQ(rules::battery_charge(F{0x7FFFFFFFu}, F{}, kind, fl(1.0f)), fl(1.0f));
        EXPECT_EQ(rules::battery_charge(F{0xFF7FFFFFu}, F{}, kind, fl(1.0f)).bits, 0u);
        // 1000 kW s at 500 V over 23400: 0.0854..
        const F c = rules::battery_charge(fl(0.5f), fl(10.0f), kind, fl(1.0f));
        const double volts = kind == 3 ? 500.0 : 274.0;
        // For kind 3 the gain is 10 x 1000 / 500 / 23400, about 0.000855; at 274 volts it is about
        // 0.00156.
        EXPECT_NEAR(dbl(c), 0.5 + 10.0 * 1000.0 / volts / 23400.0, 1e-6);
    }
}

TEST(MotorTorque, MatchesAPythonModelAwayFromTheRowBounds) {
    if (!test::require_program("python3")) return;
    std::vector<double> speeds;
    // The steps run in rpm from 10 to just under 7000 and are stored in rad/s. The sign flips with
    // each entry, so both directions of rotation are covered.
    for (double r = 10.0; r < 7000.0; r += 37.3) speeds.push_back(r * 2.0 * M_PI / 60.0 * (speeds.size() % 2 ? -1 : 1));
    test::TempDir dir;
    const std::string in = (dir / "speeds.txt").string(), out = (dir / "torques.txt").string();
    {
        std::ofstream f(in);
        f.precision(17);
        // Each speed is first rounded to a console float, so the script starts from the very value
        // motor_torque receives. Seventeen digits carry a double through text without loss.
        for (double s : speeds) f << ee::to_double(ee::from_double(s)) << "\n";
    }
    const std::string script = std::string(KELV_SOURCE_DIR) + "/tests/game/sim/rules/motor_torque.py";
    ASSERT_EQ(test::run_command("python3 '" + script + "' '" + in + "' '" + out + "'"), 0);
    std::ifstream f(out);
    std::size_t i = 0;
    double t3, t1;
    // Each output row holds the kind 3 torque and then the other curve's torque, in the order of
    // the input speeds.
    while (f >> t3 >> t1) {
        ASSERT_LT(i, speeds.size());
        const F s = ee::from_double(speeds[i]);
        const double r = std::fabs(ee::to_double(s) * 60.0 / (2.0 * M_PI));
        const bool near_bound = [&] {
            // Within 2% of a row's end the fades' cancellation magnifies the float rpm's last bit.
            for (double b : {400.0, 1040.0, 1200.0, 1500.0, 5600.0, 5900.0, 6000.0, 6500.0})
                if (std::fabs(r - b) < 0.02 * b) return true;
            return false;
        }();
        if (!near_bound) {
            const double g3 = dbl(rules::motor_torque(3, s)), g1 = dbl(rules::motor_torque(1, s));
            // The small absolute part is needed past the end of a curve, where the expected torque
            // is zero and a relative tolerance would be zero too.
            EXPECT_NEAR(g3, t3, std::fabs(t3) * 1e-5 + 1e-9) << "r " << r;
            EXPECT_NEAR(g1, t1, std::fabs(t1) * 1e-5 + 1e-9) << "r " << r;
            EXPECT_EQ(rules::motor_torque(2, s), rules::motor_torque(1, s)) << "kind 2 takes the other curve";
        }
        // The index advances for skipped rows as well; otherwise later torques would be compared
        // with the wrong speeds.
        ++i;
    }
    // The loop also ends quietly on short or unreadable output, so this check is what proves that
    // a row came back for every speed.
    EXPECT_EQ(i, speeds.size());
}

// --- Clutch request ---

TEST(HybridClutchRequest, HoldsBrakesAndStandstill) {
    struct Case {
        const char* name;
        std::uint8_t race_hold;
        std::uint16_t hold;
        std::uint8_t driver_kind;
        std::uint8_t clutch;
        std::uint32_t brake, speed;
        bool engaged;
    };
    // The four values are neighbouring floats in pairs, so each limit is tested on both sides. The
    // standing limit is about 0.27778, or 1 km/h when the speed is in m/s.
    const std::uint32_t stand = 0x3E8E38E2u, above_stand = 0x3E8E38E3u, tenth = 0x3DCCCCCCu, over_tenth = 0x3DCCCCCDu;
    // With the clutch flag set, the request drops only for a brake above the tenth together with a
    // speed at or below the standing limit, in either direction. With the flag clear, a brake
    // equal to the tenth is enough by itself. Values with a zero exponent count as zero.
    const Case cases[] = {
        {"race_hold", 1, 0, 0, 1, 0, 0x41200000u, false},
        {"hold", 0, 3, 0, 1, 0, 0x41200000u, false},
        {"driver_kind_8", 0, 0, 8, 1, 0, 0x41200000u, false},
        {"clutch_no_brake", 0, 0, 0, 1, 0, 0, true},
        {"clutch_brake_standing", 0, 0, 0, 1, over_tenth, 0, false},
        {"clutch_brake_at_stand_speed", 0, 0, 0, 1, over_tenth, stand | 0x80000000u, false},
        {"clutch_brake_rolling", 0, 0, 0, 1, over_tenth, above_stand, true},
        {"clutch_brake_exactly_tenth", 0, 0, 0, 1, tenth, 0, true},
        {"clutch_zero_exponent_speed", 0, 0, 0, 1, over_tenth, 0x00400000u, false},
        {"open_brake_tenth", 0, 0, 0, 0, tenth, 0x41200000u, false},
        {"open_brake_below", 0, 0, 0, 0, 0x3DCCCCCBu, 0x41200000u, true},
        {"open_brake_zero_exponent", 0, 0, 0, 0, 0x00000001u, 0, true},
    };
    for (const Case& c : cases) {
        auto car = std::make_unique<Car>();
        car->race_hold = c.race_hold;
        car->hold = c.hold;
        car->driver_kind = c.driver_kind;
        car->clutch = c.clutch;
        car->brake_pedal = F{c.brake};
        car->speed = F{c.speed};
        // The starting value is neither of the two accepted results, so a path that forgets to
        // write the request fails its case.
        car->clutch_req = fl(0.5f);
        rules::hybrid_clutch_request(*car);
        EXPECT_EQ(car->clutch_req.bits, c.engaged ? 0x3F800000u : 0u) << c.name;
    }
}

// --- The gearbox step ---

struct Box {
    // One car with everything a gearbox step needs. The callable captures this object and the
    // burnt pointer points into it, so a Box must stay where it was built and not be copied or
    // moved.
    std::unique_ptr<Car> car = std::make_unique<Car>();
    rules::HybridState state;
    rules::HybridTables tables;
    F burnt;
    F engine = fl(150.0f); // engine torque at full throttle
    rules::HybridCar hc;

    explicit Box(std::uint8_t kind) {
        rules::hybrid_start(state);
        hc.kind = kind;
        hc.axle = 0;
        hc.gear_ratio = fl(1.0f);
        // The engine torque is read when the step runs, so a test can change the engine member
        // after construction and the next step sees it.
        hc.engine_torque_at = [this](F throttle) { return ee::mul(engine, throttle); };
        hc.engine_speed_for_power = [](F power) { return ee::mul(power, fl(4.0f)); };
        hc.burnt = &burnt;
        car->dt = fl(1.0f / 60.0f);
        car->gear = 1;
        car->clutch_req = fl(1.0f);
        car->torque_wot = fl(150.0f);
    }
    F step(std::uint16_t idle = 800) { return rules::hybrid_box(*car, hc, state, tables, idle); }
};

TEST(HybridBox, AFreshCarKeepsModeZeroUntilTheChargeFallsBelow0_7125) {
    Box b(1);
    EXPECT_EQ(b.state.charge(), fl(1.0f));
    EXPECT_EQ(b.state.charge_mode(), 0);
    // bars = 1.0 x 8 + 0.5 = 8.5
    EXPECT_EQ(ee::add(ee::mul(b.state.charge(), fl(8.0f)), fl(0.5f)), fl(8.5f));
    struct Case {
        float charge;
        std::uint8_t mode;
    };
    // With bars = charge x 8 + 0.5, a charge of 0.7125 is 6.2 bars and still keeps mode 0, while
    // 0.7124 falls just below and gives mode 1.
    for (const Case& c : {Case{1.0f, 0}, Case{0.8f, 0}, Case{0.7125f, 0}, Case{0.7124f, 1}, Case{0.3f, 1}}) {
        Box x(1);
        x.state.set_charge(fl(c.charge));
        x.step();
        EXPECT_EQ(x.state.charge_mode(), c.mode) << c.charge;
    }
    // Mode 1 falls to 2 at bars 1.5 and rises to 0 above 6.8; mode 2 rises to 1 above 2.5.
    struct Move {
        float charge;
        std::uint8_t from, to;
    };
    // In bars, 0.1 is 1.3, 0.15 is 1.7, 0.8 is 6.9, 0.78 is 6.74, 0.26 is 2.58 and 0.24 is 2.42.
    // The rising and falling limits differ, so a charge hovering near one does not flip the mode
    // back and forth. The unlisted mode 7 falls back to 1.
    for (const Move& m : {Move{0.1f, 1, 2}, Move{0.15f, 1, 1}, Move{0.8f, 1, 0}, Move{0.78f, 1, 1},
                          Move{0.26f, 2, 1}, Move{0.24f, 2, 2}, Move{0.5f, 7, 1}}) {
        Box x(1);
        x.state.set_charge(fl(m.charge));
        x.state.set_charge_mode(m.from);
        x.step();
        EXPECT_EQ(x.state.charge_mode(), m.to) << m.charge << " from " << int{m.from};
    }
}

TEST(HybridBox, BrakeStandChargesWithoutMotorTorque) {
    for (std::uint8_t kind : {1, 2, 3}) {
        Box b(kind);
        b.car->clutch_req = F{};
        b.car->brake_pedal = fl(0.9f);
        b.car->throttle_pedal = fl(0.5f);
        b.car->throttle = fl(0.5f);
        b.car->omega = fl(100.0f);
        b.car->dt = fl(1.0f);
        b.state.set_charge(fl(0.9f));
        const F t = b.step();
        EXPECT_EQ(t.bits, 0u) << "kind " << int{kind} << ": no motor torque, the engine only charges";
        // The low three bits carry the drive state, 5 here, and 8 and 16 are separate flags.
        // Comparing the full value, 29, also rules out any other bit.
        EXPECT_EQ(b.state.status(), 5 | 8 | 16) << "kind " << int{kind};
        // The top target 3.5 x top is beyond the generator's limit, which holds it.
        const F limit = kind == 3 ? F{0x4482E651u} : F{0x442A2B69u};
        // The limits are about 1047.2 rad/s (10000 rpm) for kind 3 and 680.7 rad/s (6500 rpm) for
        // the other kinds.
        EXPECT_EQ(b.state.generator_speed(), limit) << "kind " << int{kind};
        EXPECT_GT(b.state.charge(), fl(0.9f));
    }
    // Without the throttle it is no brake stand: the engine is not sent to its top speed.
    Box b(3);
    b.car->clutch_req = F{};
    b.car->brake_pedal = fl(0.9f);
    b.car->omega = fl(100.0f);
    b.car->dt = fl(1.0f);
    b.step();
    EXPECT_NE(b.state.status() & 7, 5);
    EXPECT_NE(b.state.generator_speed(), F{0x4482E651u});
}

TEST(HybridBox, AMotorTurningBackwardsFadesItsCommand) {
    struct Case {
        float motor;
        bool faded;
    };
    // -209.5 rad/s is just over 2000 rpm backwards and must give no torque at all; -157 is just
    // under 1500 rpm and must leave the command whole.
    for (const Case& c : {Case{-300.0f, true}, Case{-209.5f, true}, Case{-157.0f, false}, Case{-50.0f, false},
                          Case{-1.0f, false}}) {
        Box b(1);
        // With no engine torque, the returned value is the motor's share alone and can be compared
        // exactly.
        b.engine = F{};
        b.car->axle_speed[0] = fl(c.motor);
        b.car->throttle = fl(0.6f);
        const F t = b.step();
        // At -50 rad/s the motor turns 477.5 rpm, the curve gives about 344.3, and a throttle of
        // 0.6 leaves about 206.6.
        const F unfaded = ee::mul(rules::motor_torque(1, fl(c.motor)), fl(0.6f));
        EXPECT_EQ(t.bits, c.faded ? 0u : unfaded.bits) << c.motor;
    }
}

TEST(HybridBox, AboveSeventyKmhTheEngineHoldsIdleSpeedAndCharges) {
    Box b(1);
    b.state.set_charge(fl(0.5f));
    // 25 m/s is 90 km/h, clear of the 70 km/h limit. The engine starts at 90 rad/s, about 859 rpm,
    // so it has to be raised to pass.
    b.car->speed = fl(25.0f);
    b.car->axle_speed[0] = fl(60.0f);
    b.car->throttle = F{};
    b.car->omega = fl(90.0f);
    const F before = b.state.charge();
    for (int i = 0; i < 300; ++i) b.step();
    // The bound is about 104.72 rad/s, or 1000 rpm, which is above the idle of 800 that step
    // passes by default.
    EXPECT_GE(b.car->omega, F{0x42D17082u});
    EXPECT_TRUE(b.state.status() & 8);
    EXPECT_TRUE(b.state.status() & 16);
    EXPECT_GT(b.state.charge(), before);
}

TEST(HybridBox, GeneratorTargetBeyondItsLimitIsHeld) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        float motor;
        bool stand;
    };
    // Generator speed is 3.5 x engine - 2.5 x motor. A brake stand pushes it up, while a fast
    // motor pulls it down: a motor at 1000 with the engine at rest would ask for -2500, far below
    // kind 3's limit.
    const Case cases[] = {{"kind3_up", 3, 0.0f, true},     {"kind1_up", 1, 0.0f, true},
                          {"kind3_down", 3, 1000.0f, false}, {"kind2_down", 2, 600.0f, false}};
    for (const Case& c : cases) {
        Box b(c.kind);
        b.car->dt = fl(1.0f);
        b.car->axle_speed[0] = fl(c.motor);
        if (c.stand) {
            b.car->clutch_req = F{};
            b.car->brake_pedal = fl(0.9f);
            b.car->throttle_pedal = fl(1.0f);
        }
        b.step();
        const F limit = c.kind == 3 ? F{0x4482E651u} : F{0x442A2B69u};
        const F g = c.stand ? limit : neg(limit);
        EXPECT_EQ(b.state.generator_speed(), g) << c.name;
        // The engine follows the generator: motor + (g - motor) / 3.5.
        const F m = fl(c.motor);
        // For kind3_down this is 1000 + (-1047.2 - 1000) / 3.5, about 415.1 rad/s; for kind3_up it
        // is 1047.2 / 3.5, about 299.2.
        EXPECT_EQ(b.car->omega, ee::add(m, ee::div(ee::sub(g, m), fl(3.5f)))) << c.name;
    }
}

TEST(HybridBox, ChargeNeverLeavesZeroToOne) {
    test::EeRandom rng(77);
    for (int i = 0; i < 20000; ++i) {
        Box b(static_cast<std::uint8_t>(rng.u(4)));
        b.state.set_charge(rng.f(0.0f, 1.0f));
        b.state.set_charge_mode(static_cast<std::uint8_t>(rng.u(4)));
        b.state.set_generator_speed(rng.f(-900.0f, 900.0f));
        b.car->speed = rng.f(-10.0f, 80.0f);
        b.car->axle_speed[0] = rng.f(-500.0f, 900.0f);
        b.car->omega = rng.f(-100.0f, 900.0f);
        b.car->throttle = rng.f(0.0f, 1.0f);
        b.car->throttle_pedal = rng.f(0.0f, 1.0f);
        b.car->brake_pedal = rng.f(0.0f, 1.0f);
        b.car->clutch_req = rng.f(0.0f, 1.0f);
        b.car->gear = static_cast<std::uint8_t>(rng.u(7));
        // Steps of up to five seconds are far longer than a frame, so one step can move the charge
        // far enough to test the clamps at both ends.
        b.car->dt = rng.f(0.0f, 5.0f);
        b.engine = rng.f(-100.0f, 400.0f);
        b.step(static_cast<std::uint16_t>(rng.u(2000)));
        ASSERT_TRUE(ge(b.state.charge(), F{}) && le(b.state.charge(), fl(1.0f))) << "case " << i;
    }
}

// A DriveExtra whose engine curve and driveline bytes describe a kind-3 car.
rules::DriveExtra hybrid_extra() {
    rules::DriveExtra x{};
    x.d.kind = 3;
    x.d.x247 = 3;
    x.d.driven_axle = 1;
    // The ratios fall evenly from 3.0 at index 0 to 1.2 at index 9, so reading a neighbouring gear
    // changes the result.
    for (std::size_t g = 0; g < 10; ++g) x.d.ratio[g] = fl(3.0f - 0.2f * static_cast<float>(g));
    x.e.torque.n = 6;
    for (std::size_t k = 0; k < 6; ++k) {
        x.e.torque.x[k] = fl(100.0f * static_cast<float>(k + 1));
        x.e.torque.y[k] = fl(120.0f + 10.0f * static_cast<float>(k));
    }
    x.e.rev_limit = 7000;
    x.e.idle = 800;
    return x;
}

rules::HybridTables scripted_tables() {
    rules::HybridTables t;
    for (std::size_t i = 0; i < 4; ++i) {
        t.table[i].n = 5;
        for (std::size_t k = 0; k < 5; ++k) {
            // The x values rise strictly, as a bisecting lookup requires: 1000 to 5000 in the
            // first two tables and 0 to 32 in the others.
            t.table[i].x[k] = fl(i < 2 ? 1000.0f * static_cast<float>(k + 1) : 8.0f * static_cast<float>(k));
            t.table[i].y[k] = fl(i < 2 ? 0.002f + 0.0001f * static_cast<float>(k)
                                       : (i == 2 ? 30.0f + 5.0f * static_cast<float>(k) : -4.0f * static_cast<float>(k)));
        }
    }
    return t;
}

void script_step(Car& car, int i) {
    // Because 7 and 100 share no factor, the throttle passes through every hundredth from 0 to
    // 0.99 once in each 100 steps, jumping rather than ramping.
    car.throttle = fl(static_cast<float>((i * 7) % 100) / 100.0f);
    car.throttle_pedal = car.throttle;
    // The half brake covers 16 of every 97 steps and wins where the two overlap. The hard brake
    // comes in the last five of every 131, when the clutch request is zero too. At i = 126 the
    // throttle is 0.82, so the step is a brake stand.
    car.brake_pedal = (i % 97) > 80 ? fl(0.5f) : (i % 131) > 125 ? fl(0.95f) : F{};
    car.clutch_req = (i % 131) > 125 ? F{} : fl(1.0f);
    // The first 20 steps stay in gear 0. After that the gear changes every 120 steps, so a run of
    // 600 ends in gear 5.
    car.gear = static_cast<std::uint8_t>(i < 20 ? 0 : 1 + (i / 120) % 5);
    car.dt = fl(1.0f / 60.0f);
    car.torque_wot = fl(180.0f);
}

TEST(HybridBox, DriveExtraFormMatchesTheFirstFormWithEqualCallables) {
    const rules::HybridTables tables = scripted_tables();
    auto a = std::make_unique<Car>(), b = std::make_unique<Car>();
    rules::DriveExtra xa = hybrid_extra(), xb = hybrid_extra();
    rules::hybrid_start(xa.hybrid);
    rules::hybrid_start(xb.hybrid);
    for (int i = 0; i < 600; ++i) {
        script_step(*a, i);
        script_step(*b, i);
        // The speed ramps from 0 to 44.85 and starts again at step 300, so both runs cross the 70
        // km/h limit twice.
        const F v = fl(static_cast<float>(i % 300) * 0.15f);
        a->speed = b->speed = v;
        // The two axles get slightly different speeds, so a form that reads axle 0 instead of the
        // driven axle 1 gives a different result.
        a->axle_speed = b->axle_speed = {ee::mul(v, fl(3.1f)), ee::mul(v, fl(3.0f))};
        const F ta = rules::hybrid_box(*a, xa, xa.hybrid, tables, xa.e.idle);
        // The callables refer to this step's car and extra, and the ratio depends on the current
        // gear, so the description is built afresh on each pass.
        rules::HybridCar hc;
        hc.kind = xb.d.x247;
        hc.axle = xb.d.driven_axle;
        hc.gear_ratio = xb.d.ratio[std::min<std::size_t>(b->gear, 9)];
        hc.engine_torque_at = [&](F t) { return rules::engine_torque(*b, xb, t); };
        hc.engine_speed_for_power = [&](F p) {
            const auto t = rules::hybrid_engine_speeds(xb.e.torque);
            return torv::sim::exact::lookup_bisect(t.n, t.x.data(), t.y.data(), p);
        };
        hc.burnt = &xb.fuel.burnt;
        const F tb = rules::hybrid_box(*b, hc, xb.hybrid, tables, xb.e.idle);
        // The states feed the next step, so the test stops at the first difference; later ones
        // would only be its consequences.
        ASSERT_EQ(ta.bits, tb.bits) << "step " << i;
        ASSERT_EQ(std::memcmp(&xa.hybrid, &xb.hybrid, sizeof xa.hybrid), 0) << "step " << i;
        ASSERT_EQ(a->omega.bits, b->omega.bits) << "step " << i;
        ASSERT_EQ(xa.fuel.burnt.bits, xb.fuel.burnt.bits) << "step " << i;
    }
}

// A 64-bit FNV-1a hash. The running value is passed in and returned, so successive calls chain
// into one digest. Bytes are taken in memory order, which ties the digest to the host's byte
// order.
std::uint64_t fnv(std::uint64_t h, const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    return h;
}

TEST(HybridBox, ScriptedKindThreeRunDigest) {
    const rules::HybridTables tables = scripted_tables();
    auto car = std::make_unique<Car>();
    rules::DriveExtra x = hybrid_extra();
    rules::hybrid_start(x.hybrid);
    std::uint64_t h = 0xCBF29CE484222325ull;
    F v;
    std::vector<int> statuses(64);
    for (int i = 0; i < 600; ++i) {
        script_step(*car, i);
        // The speed comes from the torque of the step before, so a change in one bit of one step
        // can spread through the rest of the run and into the digest.
        car->speed = v;
        car->axle_speed = {ee::mul(v, fl(3.1f)), ee::mul(v, fl(3.0f))};
        const F t = rules::hybrid_box(*car, x, x.hybrid, tables, x.e.idle);
        // A simple body: the torque pushes, drag holds.
        v = ee::add(v, ee::mul(ee::sub(ee::mul(t, fl(0.004f)), ee::mul(v, fl(0.01f))), car->dt));
        // The body may stop but not roll backwards. From rest, a torque of 300 adds 300 x 0.004 /
        // 60 = 0.02 in one step.
        if (ee::compare(v, F{}) < 0) v = F{};
        ++statuses[x.hybrid.status() & 63];
        // The order of the fields and their byte counts are part of the digest. Adding, dropping
        // or reordering one changes the expected value even if the drive behaves the same.
        h = fnv(h, &x.hybrid.motor_store, 4);
        h = fnv(h, &x.hybrid.charge_word, 4);
        h = fnv(h, x.hybrid.box_state.data(), 2);
        h = fnv(h, &car->omega, 4);
        h = fnv(h, &x.fuel.burnt, 4);
        h = fnv(h, &t, 4);
    }
    int kinds = 0;
    for (int n : statuses) kinds += n > 0;
    // This counts distinct values of the low six status bits, flags included. It keeps the digest
    // from resting on a script that stays in one state.
    EXPECT_GE(kinds, 4) << "the script reaches several drive states";
    EXPECT_EQ(h, 0x34A5BD6F20994B81ull) << std::hex << h;
}

} // namespace
