// Gear ratios from a top-speed setting, the shown figures of a Spec and the driven radius.

#include "game/sim/gears.h"

#include "game/sim/convert_stages.h"
#include "game/sim/param_block.h"
#include "game/sim/program.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"
#include "game/sim/equipment.h"
#include "game/sim/spec.h"
#include "game/db/parts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <bit>
#include <cstdlib>
#include <map>

namespace kelv::sim {
namespace {

namespace at = spec_at;
using torv::ee::F;

// Ratio table bytes: forward steps of 2.0 at 400 km/h and 1.0 at 150 km/h for every row.
Program ratio_program() {
    auto bytes = test::convert_program_bytes();
    for (std::uint32_t row : {0x620448u, 0x62044Eu, 0x620454u}) {
        const std::uint8_t b[6] = {100, 200, 200, 200, 200, 200};
        for (std::uint32_t k = 0; k < 6; ++k) bytes[row + k] = b[k];
    }
    return test::spec_program(bytes);
}

Spec geared(int gears) {
    Spec s = test::turbo_car();
    s.set8(at::gear_count, static_cast<std::uint32_t>(gears));
    s.set8(at::rev_limit, 80);
    s.set16(at::gear_settings + 24, 4100);
    return s;
}

TEST(GearRatios, AtTheLowSettingEveryStepIsTheSlowFactor) {
    const Program program = ratio_program();
    std::array<std::int16_t, 8> out{};
    gear_ratios(geared(5), program, 150, out.data());
    ASSERT_GT(out[5], 0);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], out[5]) << i;
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[7], 0);
    EXPECT_EQ(out[0], (3 * out[1] + out[2]) / 4);
}

TEST(GearRatios, AtTheHighSettingEachStepDoubles) {
    const Program program = ratio_program();
    std::array<std::int16_t, 8> out{};
    gear_ratios(geared(7), program, 400, out.data());
    ASSERT_GT(out[7], 0);
    for (int i = 6; i >= 3; --i) {
        const int want = 2 * out[static_cast<std::size_t>(i + 1)];
        EXPECT_LE(std::abs(out[static_cast<std::size_t>(i)] - want), 1) << i;
    }
}

TEST(GearRatios, ExtremeSpecsGiveAResult) {
    const Program program = ratio_program();
    for (int gears : {0, 1, 7, 9, 255}) {
        for (int top : {0, 150, 2550}) {
            Spec s = geared(gears);
            s.set8(at::rev_limit, top == 0 ? 0 : 255);
            s.set16(at::gear_settings + 24, top == 2550 ? 0 : 1);
            std::array<std::int16_t, 8> out{};
            gear_ratios(s, program, top, out.data());
            if (gears == 1) EXPECT_EQ(out[0], 3 * out[1] / 4);
        }
    }
}

TEST(GearRatios, ZeroRatioTableBytesDivideByZeroWithoutFault) {
    const Program program = test::spec_program(test::convert_program_bytes());
    std::array<std::int16_t, 8> out{};
    gear_ratios(geared(6), program, 300, out.data());
    SUCCEED();
}

TEST(DrivenTireRadius, IsTheDriveStagesAxleFromTheTyreStage) {
    const Program program = test::spec_program(test::convert_program_bytes());
    for (Spec (*car)() : {test::turbo_car, test::awd_car, test::electric_car}) {
        const Spec spec = car();
        ParamBlock block;
        conversion::drive(spec, program, block, nullptr);
        const std::uint32_t axle = block.bytes[param::d_driven_axle.offset] & 1u;
        ParamBlock tires;
        conversion::tire(spec, program, tires, static_cast<int>(axle));
        EXPECT_EQ(driven_tire_radius(spec, program), tires.f(param::tire_radius.offset + 4 * axle));
        EXPECT_NE(driven_tire_radius(spec, program).bits, 0u);
    }
}

Spec figure_spec() {
    Spec s;
    s.set8(at::curve_points, 3);
    s.set8(at::rev_limit, 70);
    const std::uint8_t rpm[3] = {20, 40, 60};
    const std::uint16_t torque[3] = {1000, 2000, 1500};
    for (std::uint32_t i = 0; i < 3; ++i) {
        s.set8(at::curve_rpm + i, rpm[i]);
        s.set16(at::curve_torque + 2 * i, torque[i]);
    }
    for (std::uint32_t j = 0; j < 2; ++j) {
        s.set8(at::tire_size_3 + j, 45);
        s.set8(at::tire_size_2 + j, 17);
        s.set8(at::tire_size_0 + j, 50);
    }
    return s;
}

TEST(SpecFigures, NoCurvePointsGiveTheLimitAndRadiiOnly) {
    Spec s = figure_spec();
    s.set8(at::curve_points, 0);
    const SpecFigures f = spec_figures(s);
    EXPECT_EQ(f.limit_rpm, 7000);
    EXPECT_EQ(f.peak_power, 0.0f);
    EXPECT_EQ(f.peak_torque, 0.0f);
    EXPECT_EQ(f.peak_power_rpm, 0);
    EXPECT_EQ(f.peak_torque_rpm, 0);
    const float width = static_cast<float>(45 * 5) * std::bit_cast<float>(0x3A83126Fu);
    const float want = std::bit_cast<float>(0x3C5013A9u) * 17.0f + width * 50.0f * std::bit_cast<float>(0x3D4CCCCDu);
    EXPECT_EQ(f.tire_radius[0], want);
    EXPECT_EQ(f.tire_radius[1], want);
}

TEST(SpecFigures, PeaksOfACurve) {
    const SpecFigures f = spec_figures(figure_spec());
    EXPECT_EQ(f.peak_torque_rpm, 4000);
    EXPECT_EQ(f.peak_power_rpm, 6000); // 6000 x 15 beats 4000 x 20
    const float hundredth = std::bit_cast<float>(0x3C23D70Au);
    EXPECT_EQ(f.peak_torque, 1.0f * (1.0f * (2000.0f * hundredth)));
    EXPECT_EQ(f.peak_power, 6000.0f * (1.0f * (1.0f * (1500.0f * hundredth))) / std::bit_cast<float>(0x44330CCDu));
}

TEST(SpecFigures, EqualHighestPowerKeepsTheEarlierPoint) {
    Spec s = figure_spec();
    s.set8(at::curve_rpm + 1, 30);
    s.set16(at::curve_torque + 2, 2000); // 3000 x 20
    s.set8(at::curve_rpm + 2, 60);
    s.set16(at::curve_torque + 4, 1000); // 6000 x 10
    const SpecFigures f = spec_figures(s);
    EXPECT_EQ(f.peak_power_rpm, 3000);
}

TEST(SpecFigures, RimAbove60IsInTenths) {
    Spec s = figure_spec();
    s.set8(at::tire_size_2 + 1, 65);
    s.set8(at::tire_size_3 + 1, 0);
    const SpecFigures f = spec_figures(s);
    const float rim = 65.0f * std::bit_cast<float>(0x3DCCCCCDu);
    const float want = std::bit_cast<float>(0x3C5013A9u) * rim +
                       std::bit_cast<float>(0x3C23D70Bu) * 50.0f * std::bit_cast<float>(0x3D4CCCCDu);
    EXPECT_EQ(f.tire_radius[1], want);
}

TEST(SpecFigures, OutOfRangeCountsGiveAResult) {
    Spec s = figure_spec();
    s.set8(at::curve_points, 255);
    s.set8(at::rev_limit, 0);
    s.set8(at::curve_rpm + 23, 90);
    const SpecFigures f = spec_figures(s);
    EXPECT_EQ(f.limit_rpm, 9000);
}

} // namespace
} // namespace kelv::sim

namespace kelv::sim {
namespace {

constexpr unsigned kGearTable = static_cast<unsigned>(db::PartTable::Gear);

struct GearDb {
    test::PartDb parts;
    Equipment equipment = test::full_car(parts);
    GearDb() {
        test::DbBytes fixed(48, 0);
        fixed[36] = 6;
        parts.row(kGearTable, 16, fixed); // byte 37 = 0: a fixed gearbox
        test::DbBytes adjustable = fixed;
        adjustable[37] = 1;
        parts.row(kGearTable, 17, adjustable);
        test::DbBytes many = adjustable;
        many[36] = 8;
        parts.row(kGearTable, 18, many);
    }
    void fit(std::uint32_t id) { equipment.set_part(place::gear, part_id(kGearTable, id)); }
};

Program gear_program(test::ProgramFlags flags = {}) {
    auto bytes = test::full_car_program_bytes();
    for (auto [a, v] : test::convert_program_bytes()) bytes.emplace(a, v);
    for (std::uint32_t row : {0x620448u, 0x62044Eu, 0x620454u})
        for (std::uint32_t k = 0; k < 6; ++k) bytes[row + k] = static_cast<std::uint8_t>(100 + 10 * k);
    return test::spec_program(bytes, flags);
}

TEST(ComputedGears, WritesReverseAndTheForwardGearsOnly) {
    GearDb g;
    g.fit(17);
    const Program program = gear_program();
    Spec spec;
    build_spec(g.parts.db(), program, g.equipment, 0, spec);
    const int n = spec.u8(spec_at::gear_count);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 7);
    const Equipment before = g.equipment;
    ASSERT_TRUE(computed_gears(g.parts.db(), program, g.equipment));
    std::array<std::int16_t, 8> out{};
    gear_ratios(spec, program, 10 * before.bytes[place::gear_slider], out.data());
    for (std::uint32_t b = 0; b < Equipment::kSize; ++b) {
        const bool gear_place = b >= place::gear_values && b < place::gear_values + 2 * (static_cast<std::uint32_t>(n) + 1);
        if (gear_place) {
            const auto i = (b - place::gear_values) / 2;
            const auto v = static_cast<std::uint16_t>(out[i]);
            EXPECT_EQ(g.equipment.bytes[b], static_cast<std::uint8_t>((b - place::gear_values) % 2 ? v >> 8 : v)) << b;
        } else {
            EXPECT_EQ(g.equipment.bytes[b], before.bytes[b]) << b;
        }
    }
}

TEST(ComputedGears, RefusesAndKeepsTheEquipment) {
    struct Case {
        const char* why;
        std::int64_t part; // -2: keep the fixture's gear
        test::ProgramFlags flags;
    };
    GearDb g;
    const Case cases[] = {
        {"no gearbox", kNoPart, {}},
        {"fixed gearbox", part_id(kGearTable, 16), {}},
        {"unknown row", part_id(kGearTable, 99), {}},
        {"eight gears", part_id(kGearTable, 18), {}},
        {"Forelap program", part_id(kGearTable, 17), test::ProgramFlags{false, true, Release::us}},
        {"neither edition", part_id(kGearTable, 17), test::ProgramFlags{false, false, Release::us}},
    };
    for (const Case& c : cases) {
        g.equipment.set_part(place::gear, c.part);
        const Equipment before = g.equipment;
        EXPECT_FALSE(computed_gears(g.parts.db(), gear_program(c.flags), g.equipment)) << c.why;
        EXPECT_EQ(g.equipment.bytes, before.bytes) << c.why;
    }
    g.fit(17);
    g.equipment.bytes[place::gear_slider] = 0;
    const Equipment before = g.equipment;
    EXPECT_FALSE(computed_gears(g.parts.db(), gear_program(), g.equipment)) << "a top speed of 0";
    EXPECT_EQ(g.equipment.bytes, before.bytes);
}

} // namespace
} // namespace kelv::sim

#include "game/sim/stock.h"

namespace kelv::sim {
namespace {

TEST(StockCar, UnknownLabelLeavesTheEquipment) {
    GearDb g;
    Equipment filled = g.equipment;
    filled.bytes[300] = 0x5A;
    Equipment e = filled;
    EXPECT_FALSE(stock_equipment(g.parts.db(), "no such car", e));
    EXPECT_EQ(e.bytes, filled.bytes);
    EXPECT_FALSE(stock_car(g.parts.db(), gear_program(), "no such car", e));
    EXPECT_EQ(e.bytes, filled.bytes);
}

} // namespace
} // namespace kelv::sim

namespace kelv::sim {
namespace {

TEST(PartsEquipment, FillsPartsAndGearSettings) {
    test::PartDb parts;
    test::DbBytes gear(48, 0);
    for (std::size_t i = 0; i < 24; ++i) gear[i] = static_cast<std::uint8_t>(i + 1);
    test::put16(gear, 24, 300);
    test::put16(gear, 26, 500);
    test::put16(gear, 28, 100); // start below low: low
    gear[38] = 30;
    gear[39] = 20;
    gear[40] = 25; // low above high: high
    parts.row(kGearTable, 5, gear);
    db::CarParts list;
    list.id = 77;
    list.parts[kGearTable - 1] = db::PartRef{5, kGearTable};
    Equipment e;
    e.bytes[347] = 9;
    ASSERT_TRUE(parts_equipment(parts.db(), list, e));
    EXPECT_EQ(e.part(place::car), 77);
    EXPECT_EQ(e.part(place::gear), part_id(kGearTable, 5));
    EXPECT_EQ(e.part(place::engine), kNoPart);
    EXPECT_EQ(e.part(place::variation), kNoPart);
    EXPECT_EQ(e.bytes[place::paint], 255);
    EXPECT_EQ(e.bytes[272] | e.bytes[273] << 8, 23 | 24 << 8);
    EXPECT_EQ(e.bytes[274] | e.bytes[275] << 8, 1 | 2 << 8);
    EXPECT_EQ(e.bytes[296] | e.bytes[297] << 8, 300);
    EXPECT_EQ(e.bytes[300] | e.bytes[301] << 8, 300);
    EXPECT_EQ(e.bytes[298], 20);
    EXPECT_EQ(e.bytes[347], 0);
}

} // namespace
} // namespace kelv::sim

namespace kelv::sim {
namespace {

// Each line: the Spec bytes the figures read, then the C++ figures as float patterns and
// integers; python3 redoes the figures rounding to single precision after every operation.
constexpr const char* kCheckFigures = R"(
import struct, sys
def r(x): return struct.unpack('<f', struct.pack('<f', x))[0]
def h(b): return struct.unpack('<f', struct.pack('<I', b))[0]
def bits(x): return '%08X' % struct.unpack('<I', struct.pack('<f', x))[0]
bad = 0
for line in open(sys.argv[1]):
    v = [int(t) for t in line.split()[:60]]
    pts, limit, pp, ts, tb, tt = v[0:6]
    rpm = v[6:30]; tq = v[30:54]; t3 = v[54:56]; t2 = v[56:58]; t0 = v[58:60]
    got = line.split()[60:]
    th, hu, hp = h(0x3A83126F), h(0x3C23D70A), h(0x44330CCD)
    n = pts
    if n > 24:
        n = 24
        if limit == 0: limit = rpm[23]
    elif limit == 0:
        limit = rpm[n - 1] if n > 0 else 0
    lim = limit * 100
    ppow = ptq = 0.0; prpm = trpm = 0
    if n > 0:
        fac = lambda x, u: 1.0 if x == 0 else r(x * u)
        p, s, base, top = fac(pp, hu), fac(ts, th), fac(tb, hu), fac(tt, th)
        a = r(p * s); span = r(top - base); first = float(rpm[0]); last = float(rpm[n - 1])
        for i in range(n):
            rp = r(rpm[i] * 100.0)
            if rp > lim: continue
            f = r(base + r(r(span * r(rpm[i] - first)) / r(last - first))) if last > first else base
            torque = r(f * r(a * r(tq[i] * hu)))
            power = r(r(rp * torque) / hp)
            if power > ppow: ppow, prpm = power, int(rp)
            if torque > ptq: ptq, trpm = torque, int(rp)
    radii = []
    for j in range(2):
        width = h(0x3C23D70B) if t3[j] == 0 else r(t3[j] * 5 * th)
        rim = float(t2[j]) if t2[j] < 61 else r(t2[j] * h(0x3DCCCCCD))
        radii.append(r(r(h(0x3C5013A9) * rim) + r(r(width * t0[j]) * h(0x3D4CCCCD))))
    want = [bits(ppow), bits(ptq), str(prpm), str(trpm), str(lim), bits(radii[0]), bits(radii[1])]
    if want != got:
        print(line.strip(), 'python:', want)
        bad += 1
sys.exit(1 if bad else 0)
)";

TEST(SpecFiguresOutside, MatchPythonSinglePrecision) {
    if (!test::require_program("python3")) return;
    std::mt19937 rng(11);
    std::string lines;
    auto bits = [](float f) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", std::bit_cast<std::uint32_t>(f));
        return std::string(b);
    };
    for (int c = 0; c < 300; ++c) {
        Spec s;
        auto pick = [&](unsigned m) { return static_cast<unsigned>(rng() % m); };
        s.set8(at::curve_points, c % 10 == 0 ? 30 + pick(200) : pick(25));
        s.set8(at::rev_limit, c % 7 == 0 ? 0 : 40 + pick(60));
        s.set8(at::power_percent, c % 5 == 0 ? 0 : 80 + pick(60));
        s.set16(at::torque_scale, c % 6 == 0 ? 0 : 900 + pick(300));
        s.set8(at::torque_scale_base, c % 4 == 0 ? 0 : 80 + pick(40));
        s.set16(at::torque_scale_top, c % 3 == 0 ? 0 : 900 + pick(200));
        unsigned rpm = 5 + pick(10);
        for (std::uint32_t i = 0; i < 24; ++i) {
            rpm += c % 9 == 0 ? 0 : 1 + pick(6);
            s.set8(at::curve_rpm + i, std::min(rpm, 255u));
            s.set16(at::curve_torque + 2 * i, 500 + pick(5000));
        }
        for (std::uint32_t j = 0; j < 2; ++j) {
            s.set8(at::tire_size_3 + j, c % 8 == 0 ? 0 : 150 + pick(150));
            s.set8(at::tire_size_2 + j, pick(2) ? 13 + pick(8) : 130 + pick(60));
            s.set8(at::tire_size_0 + j, 25 + pick(50));
        }
        std::string line = std::to_string(s.u8(at::curve_points)) + " " + std::to_string(s.u8(at::rev_limit)) + " " +
                           std::to_string(s.u8(at::power_percent)) + " " + std::to_string(s.u16(at::torque_scale)) + " " +
                           std::to_string(s.u8(at::torque_scale_base)) + " " + std::to_string(s.u16(at::torque_scale_top));
        for (std::uint32_t i = 0; i < 24; ++i) line += " " + std::to_string(s.u8(at::curve_rpm + i));
        for (std::uint32_t i = 0; i < 24; ++i) line += " " + std::to_string(s.u16(at::curve_torque + 2 * i));
        for (std::uint32_t at_ : {at::tire_size_3, at::tire_size_2, at::tire_size_0})
            for (std::uint32_t j = 0; j < 2; ++j) line += " " + std::to_string(s.u8(at_ + j));
        const SpecFigures f = spec_figures(s);
        line += " " + bits(f.peak_power) + " " + bits(f.peak_torque) + " " + std::to_string(f.peak_power_rpm) + " " +
                std::to_string(f.peak_torque_rpm) + " " + std::to_string(f.limit_rpm) + " " + bits(f.tire_radius[0]) +
                " " + bits(f.tire_radius[1]);
        lines += line + "\n";
    }
    test::TempDir dir;
    test::write_file(dir / "specs.txt", lines);
    test::write_file(dir / "check.py", kCheckFigures);
    EXPECT_EQ(test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "specs.txt").string() + "'"), 0);
}

} // namespace
} // namespace kelv::sim
