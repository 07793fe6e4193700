// Gear ratios from a top-speed setting, the shown figures of a Spec and the driven radius.

#include "game/sim/gears.h"

#include "game/sim/forelap_gears.h"
#include "tests/support/program_fixtures.h"

#include "game/sim/convert_stages.h"
#include "game/sim/record/param_block.h"
#include "game/program/program.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"
#include "game/sim/record/equipment.h"
#include "game/sim/record/spec.h"
#include "game/db/parts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <bit>
#include <cstdlib>
#include <map>
#include <iterator>
#include <utility>

namespace kelv::sim {
namespace {

namespace at = spec_at;
using torv::ee::F;

// Ratio table bytes: forward steps of 2.0 at 400 km/h and 1.0 at 150 km/h for every row.
Program ratio_program() {
    // The three rows lie six bytes apart and serve boxes of up to five, of six and of seven gears.
    // A byte b stands for 200 / b, so 100 gives 2.0 and 200 gives 1.0. Filling all three rows
    // alike lets a test change its gear count without changing its steps.
    auto bytes = test::convert_program_bytes();
    for (std::uint32_t row : {0x620448u, 0x62044Eu, 0x620454u}) {
        const std::uint8_t b[6] = {100, 200, 200, 200, 200, 200};
        for (std::uint32_t k = 0; k < 6; ++k) bytes[row + k] = b[k];
    }
    return test::spec_program(bytes);
}

// A turbo car with its gear count, rev limit and final drive overridden, so that these inputs to
// the ratios are known. The limit byte counts hundreds of rpm, so 80 is 8000, and the final drive
// counts thousandths, so 4100 is 4.100.
Spec geared(int gears) {
    Spec s = test::turbo_car();
    s.set8(at::gear_count, static_cast<std::uint32_t>(gears));
    s.set8(at::rev_limit, 80);
    s.set16(at::gear_settings + 24, 4100);
    return s;
}

// A top speed of 150 makes t = (150 − 150) / 250 = 0, which leaves just the second byte of each
// pair, here 200 / 200 = 1.0. Multiplying down from the top gear by 1.0 gives five equal gears.
TEST(GearRatios, AtTheLowSettingEveryStepIsTheSlowFactor) {
    const Program program = ratio_program();
    std::array<std::int16_t, 8> out{};
    gear_ratios(geared(5), program, 150, out.data());
    // Five zero gears would pass the equality loop, so a real top gear is demanded first.
    ASSERT_GT(out[5], 0);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], out[5]) << i;
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[7], 0);
    // Reverse is three parts first gear and one part second, in integers. With equal gears it
    // comes out as first gear itself.
    EXPECT_EQ(out[0], (3 * out[1] + out[2]) / 4);
}

// At 400 the blend t = (400 − 150) / 250 is 1, so the step takes its first byte, 200 / 100 = 2.0.
// The factor that changes the step from gear to gear is 200 / 200 = 1.0 here, so the step stays
// 2.0 all the way down.
TEST(GearRatios, AtTheHighSettingEachStepDoubles) {
    const Program program = ratio_program();
    std::array<std::int16_t, 8> out{};
    gear_ratios(geared(7), program, 400, out.data());
    ASSERT_GT(out[7], 0);
    for (int i = 6; i >= 3; --i) {
        const int want = 2 * out[static_cast<std::size_t>(i + 1)];
        // Each gear is cut to whole thousandths separately, while the running ratio keeps its
        // fraction. A gear of 1000.6 is stored as 1000 and the next, 2001.2, as 2001, one more
        // than twice 1000.
        EXPECT_LE(std::abs(out[static_cast<std::size_t>(i)] - want), 1) << i;
    }
}

// Gear counts outside 1 to 7, a zero rev limit, a zero final drive and top speeds far from 150 to
// 400 must still return. Only the one-speed box has its value checked; for the rest, coming back
// is the test.
TEST(GearRatios, ExtremeSpecsGiveAResult) {
    const Program program = ratio_program();
    for (int gears : {0, 1, 7, 9, 255}) {
        for (int top : {0, 150, 2550}) {
            Spec s = geared(gears);
            s.set8(at::rev_limit, top == 0 ? 0 : 255);
            s.set16(at::gear_settings + 24, top == 2550 ? 0 : 1);
            // There are eight slots, reverse plus seven forward gears, so counts of 9 and 255 must
            // not lead to a write past out[7].
            std::array<std::int16_t, 8> out{};
            gear_ratios(s, program, top, out.data());
            if (gears == 1) {
                // A one-speed box has no second gear, so its quarter share of reverse is zero. The
                // product is an int and the division truncates toward zero, which also holds for a
                // first gear that wrapped to a negative value.
                EXPECT_EQ(out[0], 3 * out[1] / 4);
            }
        }
    }
}

TEST(GearRatios, ZeroRatioTableBytesDivideByZeroWithoutFault) {
    const Program program = test::spec_program(test::convert_program_bytes());
    // The case depends on the fixture leaving the six-gear row at zero, so that is checked before
    // the ratios are asked for.
    for (std::uint32_t k = 0; k < 6; ++k) ASSERT_EQ(program.b(0x62044Eu + k), 0u) << k;
    // 200 / +0 is the largest float, and so is every step factor: t × (max − max) + max.
    std::array<std::int16_t, 8> out{};
    gear_ratios(geared(6), program, 300, out.data());
    // The top gear meets no factor, so it is a normal table's; every gear below it overflows,
    // and × 1000 converts to 0x7FFFFFFF, whose low 16 bits read as −1.
    std::array<std::int16_t, 8> normal{};
    // Same car and same top speed with a filled table, so the step factors are the only difference
    // between the two results.
    gear_ratios(geared(6), ratio_program(), 300, normal.data());
    ASSERT_GT(normal[6], 0);
    EXPECT_EQ(out[6], normal[6]);
    for (std::size_t i = 1; i <= 5; ++i) EXPECT_EQ(out[i], -1) << i;
    EXPECT_EQ(out[0], -1); // (3 × −1 + −1) / 4
    EXPECT_EQ(out[7], 0);
}

TEST(DrivenTireRadius, IsTheDriveStagesAxleFromTheTyreStage) {
    const Program program = test::spec_program(test::convert_program_bytes());
    // The cars come as function pointers, and each pass builds its own spec. The radius is
    // compared with what the conversion stages work out when run one after the other.
    for (Spec (*car)() : {test::turbo_car, test::awd_car, test::electric_car}) {
        const Spec spec = car();
        ParamBlock block;
        conversion::drive(spec, program, block, nullptr);
        // Only the low bit picks the axle, so the index is 0 or 1 and stays within the two radii,
        // which lie four bytes apart in the block.
        const std::uint32_t axle = block.bytes[param::d_driven_axle.offset] & 1u;
        ParamBlock tires;
        conversion::tire(spec, program, tires, static_cast<int>(axle));
        EXPECT_EQ(driven_tire_radius(spec, program), tires.f(param::tire_radius.offset + 4 * axle));
        // Two zero radii would agree as well, so the radius must also be nonzero.
        EXPECT_NE(driven_tire_radius(spec, program).bits, 0u);
    }
}

// A spec small enough to work by hand: 10, 20 and 15 units of torque at 2000, 4000 and 6000 rpm
// under a limit of 7000, and the same tyre on both axles. The curve bytes hold hundreds of rpm and
// the torque words hundredths. Tests change single fields of it to reach one case each.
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

// The limit and the radii do not depend on the curve. With a count of 0 the peaks must stay zero,
// even though the point bytes are still filled in.
TEST(SpecFigures, NoCurvePointsGiveTheLimitAndRadiiOnly) {
    Spec s = figure_spec();
    s.set8(at::curve_points, 0);
    const SpecFigures f = spec_figures(s);
    EXPECT_EQ(f.limit_rpm, 7000);
    EXPECT_EQ(f.peak_power, 0.0f);
    EXPECT_EQ(f.peak_torque, 0.0f);
    EXPECT_EQ(f.peak_power_rpm, 0);
    EXPECT_EQ(f.peak_torque_rpm, 0);
    // The width counts steps of 5 thousandths: 45 × 5 × 0.001 = 0.225. The radius is then 17 ×
    // 0.0127 + 0.225 × 50 × 0.05 = 0.2159 + 0.5625, about 0.778. The comparison is exact, so
    // constants and order of operations must match those of spec_figures to the last bit.
    const float width = static_cast<float>(45 * 5) * std::bit_cast<float>(0x3A83126Fu);
    const float want = std::bit_cast<float>(0x3C5013A9u) * 17.0f + width * 50.0f * std::bit_cast<float>(0x3D4CCCCDu);
    EXPECT_EQ(f.tire_radius[0], want);
    EXPECT_EQ(f.tire_radius[1], want);
}

// Torque and power peak at different points, so mixing up the two rpm results would show.
TEST(SpecFigures, PeaksOfACurve) {
    const SpecFigures f = spec_figures(figure_spec());
    EXPECT_EQ(f.peak_torque_rpm, 4000);
    EXPECT_EQ(f.peak_power_rpm, 6000); // 6000 x 15 beats 4000 x 20
    const float hundredth = std::bit_cast<float>(0x3C23D70Au);
    // The factors of 1.0 stand for the power and torque scales, which figure_spec does not set and
    // which count as 1 when they are zero. They stay written out to keep the order of the
    // multiplications visible.
    EXPECT_EQ(f.peak_torque, 1.0f * (1.0f * (2000.0f * hundredth)));
    // Power is rpm times torque over 716.2, here 6000 × 15 / 716.2, about 125.7.
    EXPECT_EQ(f.peak_power, 6000.0f * (1.0f * (1.0f * (1500.0f * hundredth))) / std::bit_cast<float>(0x44330CCDu));
}

// 3000 × 20 and 6000 × 10 both make 60000. A later point has to be strictly greater to replace the
// peak, so the first of the two stays.
TEST(SpecFigures, EqualHighestPowerKeepsTheEarlierPoint) {
    Spec s = figure_spec();
    s.set8(at::curve_rpm + 1, 30);
    s.set16(at::curve_torque + 2, 2000); // 3000 x 20
    s.set8(at::curve_rpm + 2, 60);
    s.set16(at::curve_torque + 4, 1000); // 6000 x 10
    const SpecFigures f = spec_figures(s);
    EXPECT_EQ(f.peak_power_rpm, 3000);
}

// Rim values up to 60 are taken as they stand and larger ones as tenths, so 65 means 6.5. The test
// also covers a zero width, which counts as 0.01 and not as nothing: 6.5 × 0.0127 + 0.01 × 50 ×
// 0.05 is about 0.108.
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

// The curve holds 24 points, so a count of 255 is cut to 24. A zero rev limit is then taken from
// the last point in use.
TEST(SpecFigures, OutOfRangeCountsGiveAResult) {
    Spec s = figure_spec();
    s.set8(at::curve_points, 255);
    s.set8(at::rev_limit, 0);
    // Offset 23 is the last point slot, the one the cut count ends on: 90 × 100 gives the 9000
    // expected below.
    s.set8(at::curve_rpm + 23, 90);
    const SpecFigures f = spec_figures(s);
    EXPECT_EQ(f.limit_rpm, 9000);
}

} // namespace
} // namespace kelv::sim

namespace kelv::sim {
namespace {

// As a plain number this goes straight into row and part_id calls. PartsEquipment subtracts 1 from
// it to index a car's part list.
constexpr unsigned kGearTable = static_cast<unsigned>(db::PartTable::Gear);

// A parts database with a fully equipped car and three more gearboxes: row 16 fixed, row 17
// adjustable, row 18 adjustable with eight gears. The equipment is built from parts, so parts must
// stay declared first, because members are initialised in declaration order. The rows are added
// afterwards, in the constructor body.
struct GearDb {
    test::PartDb parts;
    Equipment equipment = test::full_car(parts);
    GearDb() {
        test::DbBytes fixed(48, 0);
        // Byte 36 of a gear row is the number of forward gears.
        fixed[36] = 6;
        parts.row(kGearTable, 16, fixed); // byte 37 = 0: a fixed gearbox
        test::DbBytes adjustable = fixed;
        adjustable[37] = 1;
        parts.row(kGearTable, 17, adjustable);
        test::DbBytes many = adjustable;
        // One more than the seven forward gears that the output has room for, so this row serves
        // as a case to be refused.
        many[36] = 8;
        parts.row(kGearTable, 18, many);
    }
    void fit(std::uint32_t id) { equipment.set_part(place::gear, part_id(kGearTable, id)); }
};

// A program that both build_spec and the ratio calculation can run on. emplace keeps a byte
// already present, so the full car's bytes win where the two sets overlap. The ratio rows are
// written last, by assignment, because zero bytes there would make the gears overflow.
Program gear_program(test::ProgramFlags flags = {}) {
    auto bytes = test::full_car_program_bytes();
    for (auto [a, v] : test::convert_program_bytes()) bytes.emplace(a, v);
    for (std::uint32_t row : {0x620448u, 0x62044Eu, 0x620454u})
        for (std::uint32_t k = 0; k < 6; ++k) bytes[row + k] = static_cast<std::uint8_t>(100 + 10 * k);
    return test::spec_program(bytes, flags);
}

// Places 272 + 2i hold out[i] for i = 0 to n; every other byte is as before.
void expect_gear_places(const Equipment& after, const Equipment& before, const std::array<std::int16_t, 8>& out,
                        int n) {
    // Walks the whole equipment and not just the gears, so a stray write anywhere shows. Values
    // are stored low byte first: 3500 is 0x0DAC, so AC comes before 0D. With five gears the range
    // is 2 × 6 = 12 bytes, places 272 to 283.
    for (std::uint32_t b = 0; b < Equipment::kSize; ++b) {
        const bool gear_place = b >= place::gear_values && b < place::gear_values + 2 * (static_cast<std::uint32_t>(n) + 1);
        if (gear_place) {
            const auto i = (b - place::gear_values) / 2;
            const auto v = static_cast<std::uint16_t>(out[i]);
            EXPECT_EQ(after.bytes[b], static_cast<std::uint8_t>((b - place::gear_values) % 2 ? v >> 8 : v)) << b;
        } else {
            EXPECT_EQ(after.bytes[b], before.bytes[b]) << b;
        }
    }
}

// Works out the expected gears separately, through build_spec and gear_ratios, and compares them
// byte for byte with what computed_gears stored in the equipment.
TEST(ComputedGears, WritesReverseAndTheForwardGearsOnly) {
    GearDb g;
    g.fit(17);
    const Program program = gear_program();
    Spec spec;
    build_spec(g.parts.db(), program, g.equipment, 0, spec);
    // The count sizes the range compared at the end. The two checks keep it between one gear and
    // the last slot of out.
    const int n = spec.u8(spec_at::gear_count);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 7);
    // computed_gears writes into the equipment it is given, so this copy has to be taken before
    // the call. It supplies both the slider and the bytes that must not change.
    const Equipment before = g.equipment;
    ASSERT_TRUE(computed_gears(g.parts.db(), program, g.equipment));
    std::array<std::int16_t, 8> out{};
    // The slider holds the top speed in tens of km/h, so 28 means 280.
    gear_ratios(spec, program, 10 * before.bytes[place::gear_slider], out.data());
    expect_gear_places(g.equipment, before, out, n);
}

// A Forelap car takes the Forelap calculation over its core spec: reverse and the forward
// gears are rewritten and nothing else.
TEST(ComputedGears, AForelapCarGetsTheForelapRatios) {
    GearDb g;
    g.fit(17);
    const Program program = test::forelap_program(test::forelap_table_bytes());
    ASSERT_TRUE(program.forelap);
    Spec spec;
    build_spec(g.parts.db(), program, g.equipment, 0, spec);
    const int n = spec.u8(spec_at::gear_count);
    ASSERT_GE(n, 2);
    ASSERT_LE(n, 7);
    const Equipment before = g.equipment;
    ASSERT_TRUE(computed_gears(g.parts.db(), program, g.equipment));
    std::array<std::uint8_t, 994> core{};
    core_spec(spec, core);
    // The count goes into the core spec by hand, so that the direct call works with the same
    // number of gears as the places compared below.
    core[200] = static_cast<std::uint8_t>(n);
    std::array<std::int16_t, 8> out{};
    forelap::gear_ratios(core, forelap::convert_data(program), 10 * before.bytes[place::gear_slider], out.data());
    // The top gear against a host estimate: rev limit x tyre radius / top speed / final drive.
    ASSERT_GT(core[178], 4); // no layout kind: the front tyre's radius
    ASSERT_TRUE(core[17] != 3 && core[17] != 4);
    // Half the rim diameter, turned from inches to metres, plus the sidewall: width in steps of 5
    // mm times a profile in steps of 0.05.
    const double radius = core[284] * 0.0254 * 0.5 + 5 * core[282] * 0.001 * core[286] * 0.05;
    // Tens of km/h to metres per second: a slider of 28 would give 280 / 3.6, about 77.8.
    const double top_speed = 10.0 * before.bytes[place::gear_slider] / 3.6;
    // Low byte first and signed, in thousandths. The shift binds tighter than the or, so no
    // brackets are needed round it.
    const double final_drive = static_cast<std::int16_t>(core[198] | core[199] << 8) / 1000.0;
    // The limit byte times 100 is rpm, and 2π / 60 turns that into radians per second. The final ×
    // 1000 brings the ratio to the stored thousandths.
    const double top = core[111] * 100 * 6.283185307 / 60 * radius / top_speed / final_drive * 1000;
    // A ratio past 32767 would wrap in its 16 bits and could not be compared with the estimate.
    ASSERT_LT(top, 32767);
    // The estimate runs in doubles and the stored gear is cut to a whole number, so 0.2 percent is
    // allowed: 2 either way on a ratio of 1000.
    EXPECT_NEAR(out[n], top, top * 0.002);
    expect_gear_places(g.equipment, before, out, n);
    // Had the gears already held these values, a call that wrote nothing would pass too.
    EXPECT_NE(g.equipment.bytes, before.bytes);
}

// Each refusal must return false and leave every equipment byte alone, so a caller never sees
// half-written gears. Apart from the fault under test the setup is one that would be accepted.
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
        {"neither edition", part_id(kGearTable, 17), test::ProgramFlags{false, false, Release::us}},
    };
    for (const Case& c : cases) {
        g.equipment.set_part(place::gear, c.part);
        // Copied after the case's gearbox is fitted, so that the fitting itself does not count as
        // a change.
        const Equipment before = g.equipment;
        EXPECT_FALSE(computed_gears(g.parts.db(), gear_program(c.flags), g.equipment)) << c.why;
        EXPECT_EQ(g.equipment.bytes, before.bytes) << c.why;
    }
    g.fit(17);
    // The adjustable gearbox is back in place, so the zero slider is the one reason left to
    // refuse.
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

// A GEAR row one byte too short is refused even when its gearbox is adjustable.
TEST(ComputedGears, RefusesAShortGearRow) {
    // The two sizes sit on either side of the limit: with 44 bytes the call fails, with 45 it
    // succeeds. Each pass builds a fresh GearDb, so the shortened rows do not carry over.
    for (std::uint32_t size : {44u, 45u}) {
        GearDb g;
        g.parts.short_rows(kGearTable, size);
        g.fit(17);
        const Equipment before = g.equipment;
        EXPECT_EQ(computed_gears(g.parts.db(), gear_program(), g.equipment), size == 45) << size;
        if (size == 44) {
            EXPECT_EQ(g.equipment.bytes, before.bytes);
        }
    }
}

// The full car's parts as a car-parts list under a label, with the adjustable gearbox.
struct ListedCar : GearDb {
    // Turns the fixture's equipment back into the list form that a stock car is read from. The
    // pairs match a part table's number with the equipment place its part sits in. The gearbox is
    // not among them, because row 19 replaces the one the equipment carries.
    ListedCar() {
        constexpr std::pair<unsigned, std::uint32_t> kPlaces[] = {
            {1, place::brake},        {2, place::brake_controller}, {3, place::suspension},   {4, place::ascc},
            {5, place::tcsc},         {6, place::chassis},          {7, place::racing_modify}, {8, place::lightweight},
            {9, place::steer},        {10, place::drivetrain},      {12, place::engine},       {13, place::natune},
            {14, place::turbine_kit}, {15, place::port_polish},     {16, place::engine_balance}, {17, place::displacement},
            {18, place::computer},    {19, place::intercooler},     {20, place::muffler},      {21, place::clutch},
            {22, place::flywheel},    {23, place::propeller_shaft}, {24, place::lsd},          {25, place::front_tire},
            {26, place::rear_tire},
        };
        // Six adjustable gears, a final drive from 3.000 to 5.000 starting at 4.100 and a
        // top-speed slider from 15 to 40 starting at 28.
        test::DbBytes gear(48, 0);
        // Forward gears of 3500, 3100, 2700, 2300, 1900 and 1500, two bytes each from the start of
        // the row. Reverse has its own place at byte 22.
        for (std::size_t i = 0; i < 6; ++i) test::put16(gear, 2 * i, static_cast<std::uint16_t>(3500 - 400 * i));
        test::put16(gear, 22, 3000);
        test::put16(gear, 24, 3000);
        test::put16(gear, 26, 5000);
        test::put16(gear, 28, 4100);
        gear[36] = 6;
        gear[37] = 1;
        gear[38] = 15;
        gear[39] = 40;
        // The start lies between the slider's ends, so it is taken unchanged, and the stock car
        // test can expect exactly 28.
        gear[40] = 28;
        parts.row(kGearTable, 19, gear);
        std::vector<std::pair<unsigned, std::uint32_t>> list{{kGearTable, 19}};
        // Places without a part are left out of the list, since kNoPart is no row id.
        for (auto [kind, where] : kPlaces)
            if (const std::int64_t id = equipment.part(where); id != kNoPart)
                list.emplace_back(kind, static_cast<std::uint32_t>(id));
        test::DbBytes car(24, 0);
        car[19] = 1;
        car[20] = 7;
        parts.car_parts("test car", 2, car, 900, list);
    }
};

// Checks the two steps apart and then together: stock_equipment fills in the listed parts, and
// stock_car must equal that equipment after computed_gears has run on it.
TEST(StockCar, KnownLabelGetsItsPartsAndComputedGears) {
    ListedCar g;
    db::SpecDb& db = g.parts.db();
    const Program program = gear_program();
    Equipment stock, car;
    ASSERT_TRUE(stock_equipment(db, "test car", stock));
    EXPECT_EQ(stock.part(place::car), 2);
    EXPECT_EQ(stock.part(place::gear), part_id(kGearTable, 19));
    EXPECT_EQ(stock.bytes[place::gear_slider], 28);
    EXPECT_EQ(stock.part(place::engine), g.equipment.part(place::engine));
    EXPECT_EQ(stock.part(place::front_tire), g.equipment.part(place::front_tire));
    ASSERT_TRUE(stock_car(db, program, "test car", car));
    // The gears are the computed ones, the rest is the stock equipment.
    Equipment geared_stock = stock;
    ASSERT_TRUE(computed_gears(db, program, geared_stock));
    // The row's own ratios differ from the computed ones. Without this check, a stock_car that
    // skipped the calculation could pass the next line.
    EXPECT_NE(geared_stock.bytes, stock.bytes);
    EXPECT_EQ(car.bytes, geared_stock.bytes);
}

TEST(StockCar, UnknownLabelLeavesTheEquipment) {
    GearDb g;
    Equipment filled = g.equipment;
    // A marker that makes the equipment differ from the fixture's, so resetting or refilling it on
    // a failed lookup would show.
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

// Fills an equipment from a part list and a gear row whose start values lie outside their limits,
// to pin down where each value lands and how it is clamped.
TEST(PartsEquipment, FillsPartsAndGearSettings) {
    test::PartDb parts;
    test::DbBytes gear(48, 0);
    // Each byte holds its own offset plus one, so a value found in the equipment tells which row
    // byte it came from.
    for (std::size_t i = 0; i < 24; ++i) gear[i] = static_cast<std::uint8_t>(i + 1);
    test::put16(gear, 24, 300);
    test::put16(gear, 26, 500);
    test::put16(gear, 28, 100); // start below low: low
    gear[38] = 30;
    gear[39] = 20;
    gear[40] = 25; // low above high: high
    // The slider start of 25 is raised to the low end, 30, and then cut to the high end, 20. The
    // high end therefore has to be applied last; the other order would give 30.
    parts.row(kGearTable, 5, gear);
    db::CarParts list;
    list.id = 77;
    // The list is indexed from 0 while the part tables count from 1.
    list.parts[kGearTable - 1] = db::PartRef{5, kGearTable};
    Equipment e;
    // A leftover byte that must be gone afterwards: the equipment is filled afresh and not merged
    // with what it held.
    e.bytes[347] = 9;
    ASSERT_TRUE(parts_equipment(parts.db(), list, e));
    EXPECT_EQ(e.part(place::car), 77);
    EXPECT_EQ(e.part(place::gear), part_id(kGearTable, 5));
    EXPECT_EQ(e.part(place::engine), kNoPart);
    EXPECT_EQ(e.part(place::variation), kNoPart);
    EXPECT_EQ(e.bytes[place::paint], 255);
    // 23 and 24 are row bytes 22 and 23, so reverse comes first in the equipment although it
    // follows the forward gears in the row. The first gear, row bytes 0 and 1, goes to the next
    // place.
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

// Writes 300 random specs with their figures to a text file and has kCheckFigures work them out
// again. The generator has a fixed seed and mt19937 is fully specified, so every run checks the
// same specs.
TEST(SpecFiguresOutside, MatchPythonSinglePrecision) {
    if (!test::require_program("python3")) return;
    std::mt19937 rng(11);
    std::string lines;
    // Floats travel as eight hex digits of their bit pattern, so the comparison is exact and no
    // decimal rounding gets in.
    auto bits = [](float f) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", std::bit_cast<std::uint32_t>(f));
        return std::string(b);
    };
    for (int c = 0; c < 300; ++c) {
        Spec s;
        auto pick = [&](unsigned m) { return static_cast<unsigned>(rng() % m); };
        // The special values recur at different intervals, so they meet in changing combinations.
        // Every tenth spec has 30 to 229 points, past the 24 there is room for; the others have 0
        // to 24.
        s.set8(at::curve_points, c % 10 == 0 ? 30 + pick(200) : pick(25));
        s.set8(at::rev_limit, c % 7 == 0 ? 0 : 40 + pick(60));
        s.set8(at::power_percent, c % 5 == 0 ? 0 : 80 + pick(60));
        s.set16(at::torque_scale, c % 6 == 0 ? 0 : 900 + pick(300));
        s.set8(at::torque_scale_base, c % 4 == 0 ? 0 : 80 + pick(40));
        s.set16(at::torque_scale_top, c % 3 == 0 ? 0 : 900 + pick(200));
        unsigned rpm = 5 + pick(10);
        for (std::uint32_t i = 0; i < 24; ++i) {
            // Every ninth curve has all its points at one rpm. The blend between the two torque
            // scales would then divide by zero, so the base scale has to be used alone. The other
            // curves rise by 1 to 6 a point, to 158 at most.
            rpm += c % 9 == 0 ? 0 : 1 + pick(6);
            s.set8(at::curve_rpm + i, std::min(rpm, 255u));
            s.set16(at::curve_torque + 2 * i, 500 + pick(5000));
        }
        for (std::uint32_t j = 0; j < 2; ++j) {
            s.set8(at::tire_size_3 + j, c % 8 == 0 ? 0 : 150 + pick(150));
            // Rims of 13 to 20 are whole values and rims of 130 to 189 are tenths, so both sides
            // of the limit at 60 occur.
            s.set8(at::tire_size_2 + j, pick(2) ? 13 + pick(8) : 130 + pick(60));
            s.set8(at::tire_size_0 + j, 25 + pick(50));
        }
        // The values are read back from the spec, so the file holds what spec_figures sees. The
        // script splits by position: six single values, 24 rpm, 24 torques and six tyre bytes make
        // the 60 inputs before the results.
        std::string line = std::to_string(s.u8(at::curve_points)) + " " + std::to_string(s.u8(at::rev_limit)) + " " +
                           std::to_string(s.u8(at::power_percent)) + " " + std::to_string(s.u16(at::torque_scale)) + " " +
                           std::to_string(s.u8(at::torque_scale_base)) + " " + std::to_string(s.u16(at::torque_scale_top));
        for (std::uint32_t i = 0; i < 24; ++i) line += " " + std::to_string(s.u8(at::curve_rpm + i));
        for (std::uint32_t i = 0; i < 24; ++i) line += " " + std::to_string(s.u16(at::curve_torque + 2 * i));
        for (std::uint32_t at_ : {at::tire_size_3, at::tire_size_2, at::tire_size_0})
            for (std::uint32_t j = 0; j < 2; ++j) line += " " + std::to_string(s.u8(at_ + j));
        const SpecFigures f = spec_figures(s);
        // The order is that of the script's want list; moving one figure here means moving it
        // there too.
        line += " " + bits(f.peak_power) + " " + bits(f.peak_torque) + " " + std::to_string(f.peak_power_rpm) + " " +
                std::to_string(f.peak_torque_rpm) + " " + std::to_string(f.limit_rpm) + " " + bits(f.tire_radius[0]) +
                " " + bits(f.tire_radius[1]);
        lines += line + "\n";
    }
    test::TempDir dir;
    test::write_file(dir / "specs.txt", lines);
    test::write_file(dir / "check.py", kCheckFigures);
    // The script exits with 1 if any line differs and prints that line with its own figures.
    EXPECT_EQ(test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "specs.txt").string() + "'"), 0);
}

} // namespace
} // namespace kelv::sim

namespace kelv::sim {
namespace {

// Each line: gear count, the six ratio-table bytes of its row, top speed, rev limit, driven
// radius pattern, final drive, then the C++ out[0] to out[7]. python3 redoes the ratios in
// exact rationals with the console's rules: results truncated toward zero, the smaller
// addend's low bits dropped before a sum. A case with a product or quotient where the
// multiplier's or divider's own rounding may differ from plain truncation is skipped; at least
// 40 cases (48 of this fixed sequence) must be checked.
constexpr const char* kCheckGears = R"(
import sys
from fractions import Fraction as Q
def value(b):
    e = (b >> 23) & 255
    if e == 0: return Q(0)
    v = Q((b & 0x7FFFFF) | 0x800000) * Q(2) ** (e - 150)
    return -v if b >> 31 else v
def pattern(x):
    if x == 0: return 0
    s = 0x80000000 if x < 0 else 0
    x = abs(x)
    e = x.numerator.bit_length() - x.denominator.bit_length()
    while Q(2) ** e > x: e -= 1
    while Q(2) ** (e + 1) <= x: e += 1
    assert 1 <= e + 127 <= 255, 'out of range'
    m = int(x / Q(2) ** (e - 23))
    return s | (e + 127) << 23 | (m & 0x7FFFFF)
class Hardware(Exception): pass
def mul(a, b):
    if (a >> 23) & 255 == 0 or (b >> 23) & 255 == 0: return (a ^ b) & 0x80000000
    p = ((a & 0x7FFFFF) | 0x800000) * ((b & 0x7FFFFF) | 0x800000)
    if ((p >> 16) & (0x7F | (p >> 47) << 7)) == 0: raise Hardware()
    return pattern(value(a) * value(b))
def div(a, b):
    if (b >> 23) & 255 == 0: raise Hardware()
    if (a >> 23) & 255 == 0: return (a ^ b) & 0x80000000
    x, y = (a & 0x7FFFFF) | 0x800000, (b & 0x7FFFFF) | 0x800000
    r = (x << (23 + (x < y))) % y
    if not (r == 0 or (x >= y and 2 * r < y)): raise Hardware()
    return pattern(value(a) / value(b))
def add(x, y):
    if (x >> 23) & 255 == 0: x &= 0x80000000
    if (y >> 23) & 255 == 0: y &= 0x80000000
    d = ((x >> 23) & 255) - ((y >> 23) & 255)
    if d > 24: y &= 0x80000000
    elif d >= 2: y &= ~((1 << (d - 1)) - 1)
    elif d < -24: x &= 0x80000000
    elif d <= -2: x &= ~((1 << (-d - 1)) - 1)
    s = value(x) + value(y)
    return x & y & 0x80000000 if s == 0 else pattern(s)
def sub(a, b): return add(a, b ^ 0x80000000)
def from_int(n): return pattern(Q(n))
def scaled(n, c): return 0 if n == 0 else mul(from_int(n), c)
def to_int(a):
    v = int(value(a))
    return max(-2**31, min(2**31 - 1, v))
def wrap16(v): return ((v & 0xFFFF) ^ 0x8000) - 0x8000
def ratios(n, row, top, rev, r, final):
    out = [0] * 8
    val = [div(0x43480000, from_int(b)) for b in row]
    t = div(from_int(top - 150), 0x437A0000)
    s1 = add(mul(t, sub(val[0], val[1])), val[1])
    s2 = add(mul(t, sub(val[2], val[3])), val[3])
    s3 = add(mul(t, sub(val[4], val[5])), val[5])
    w = scaled(rev * 100, 0x3DD6774E)
    v = scaled(top, 0x3E8E38E3)
    f = scaled(final, 0x3A83126E)
    g = div(div(mul(w, r), v), f)
    for i in range(n, 0, -1):
        if i == 1: g = mul(g, s3)
        if i <= 7: out[i] = wrap16(to_int(mul(g, 0x447A0000)))
        if i == 1: break
        g = mul(g, s1)
        s1 = mul(s1, s2)
    q = 3 * out[1] + out[2]
    out[0] = wrap16(abs(q) // 4 * (1 if q >= 0 else -1))
    return out
checked = skipped = bad = 0
for line in open(sys.argv[1]):
    v = [int(t, 0) for t in line.split()]
    n, row, top, rev, r, final, got = v[0], v[1:7], v[7], v[8], v[9], v[10], v[11:19]
    try:
        want = ratios(n, row, top, rev, r, final)
    except Hardware:
        skipped += 1
        continue
    checked += 1
    if want != got:
        print(line.strip(), 'python:', want)
        bad += 1
print('checked', checked, 'skipped', skipped)
sys.exit(1 if bad or checked < 40 else 0)
)";

// Four programs with random ratio rows, 600 cars each, give 2400 lines for kCheckGears to redo.
// The script skips what it cannot decide exactly, which is why the inputs are chosen to leave
// enough lines over.
TEST(GearRatiosOutside, MatchExactConsoleArithmetic) {
    if (!test::require_program("python3")) return;
    std::mt19937 rng(5);
    // Both ends are included, unlike the pick of the figures test.
    auto pick = [&](unsigned lo, unsigned hi) { return lo + static_cast<unsigned>(rng() % (hi - lo + 1)); };
    // Table bytes b whose 200 / b the divider's fast path decides (steps of 1.0 to 2.0), and
    // top speeds whose t = (top - 150) / 250 is 0 or decided and not a power of two, so that
    // enough cases stay checkable.
    constexpr unsigned kBytes[] = {100, 128, 131, 132, 133, 134, 135, 136, 137, 144, 147, 151, 152, 154, 155, 158,
                                   159, 160, 161, 162, 167, 168, 171, 172, 174, 176, 177, 178, 179, 181, 184, 185,
                                   187, 188, 192, 193, 194, 196, 197, 198, 200};
    const std::uint32_t rows[3] = {0x620448u, 0x62044Eu, 0x620454u};
    std::string lines;
    for (int p = 0; p < 4; ++p) {
        auto bytes = test::convert_program_bytes();
        std::array<std::array<unsigned, 6>, 3> table{};
        for (std::uint32_t k = 0; k < 3; ++k)
            for (std::uint32_t j = 0; j < 6; ++j) {
                table[k][j] = kBytes[pick(0, std::size(kBytes) - 1)];
                bytes[rows[k] + j] = static_cast<std::uint8_t>(table[k][j]);
            }
        const Program program = test::spec_program(bytes);
        for (int c = 0; c < 600; ++c) {
            const int n = static_cast<int>(pick(1, 7));
            // Five in eight cases use 150, where t is 0 and the steps come straight from the
            // table. 660 and 1020 give t = 2.04 and 3.48, well past the table's own range, and the
            // rest spread over 150 to 400.
            const int top = c % 8 == 0 ? 660 : c % 8 == 1 ? 1020 : c % 8 == 2 ? static_cast<int>(10 * pick(15, 40)) : 150;
            Spec s = geared(n);
            s.set8(at::rev_limit, pick(50, 110));
            s.set16(at::gear_settings + 24, static_cast<std::uint16_t>(pick(2800, 4800)));
            std::array<std::int16_t, 8> out{};
            gear_ratios(s, program, top, out.data());
            // The script is given one row only, so this choice must agree with the row gear_ratios
            // reads for that gear count.
            const auto& row = table[n <= 5 ? 0 : n == 6 ? 1 : 2];
            std::string line = std::to_string(n);
            for (unsigned b : row) line += " " + std::to_string(b);
            // The radius goes over as its bit pattern, written in decimal. The script takes it as
            // given, so this test covers the ratios and not the tyre arithmetic.
            line += " " + std::to_string(top) + " " + std::to_string(s.u8(at::rev_limit)) + " " +
                    std::to_string(driven_tire_radius(s, program).bits) + " " +
                    std::to_string(s.i16(at::gear_settings + 24));
            for (std::int16_t o : out) line += " " + std::to_string(o);
            lines += line + "\n";
        }
    }
    test::TempDir dir;
    test::write_file(dir / "gears.txt", lines);
    test::write_file(dir / "check.py", kCheckGears);
    // The script also fails when fewer than 40 lines could be checked, so a run that skipped
    // nearly everything does not count as a pass.
    EXPECT_EQ(test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "gears.txt").string() + "'"), 0);
}

// A case worked by that python3 arithmetic: first gear 3500 and second 2100 give a reverse of
// (3 × 3500 + 2100) / 4 = 3150; the same inputs as a one-speed box give 2642 and 3 × 2642 / 4.
TEST(GearRatios, ReverseOfAWorkedCase) {
    auto bytes = test::convert_program_bytes();
    const std::uint8_t row[6] = {151, 151, 151, 151, 159, 159};
    // One and two gears both use the first row, so the other two stay as the fixture has them.
    for (std::uint32_t k = 0; k < 6; ++k) bytes[0x620448u + k] = row[k];
    const Program program = test::spec_program(bytes);
    // At 150 the steps are 200 / 151 and, into first gear, also 200 / 159. The top ratio of about
    // 2.1009 is 2100 when stored and gives 2.1009 × 1.3245 × 1.2579, stored as 3500. A one-speed
    // box takes only the last factor: 2642, with 7926 / 4 cut to 1981 for reverse. Array entries
    // not listed are zero, so unused gears are checked as well.
    for (auto [gears, want] : {std::pair{2, std::array<std::int16_t, 8>{3150, 3500, 2100}},
                               std::pair{1, std::array<std::int16_t, 8>{1981, 2642}}}) {
        Spec s = geared(gears);
        s.set8(at::rev_limit, 121);
        s.set16(at::gear_settings + 24, 4428);
        // The expected gears hold for this radius alone. If the fixture's tyres change, the test
        // stops here and not at a puzzling ratio.
        ASSERT_EQ(driven_tire_radius(s, program).bits, 0x3E9C9EEBu) << "the worked case's radius";
        std::array<std::int16_t, 8> out{};
        gear_ratios(s, program, 150, out.data());
        EXPECT_EQ(out, want) << gears;
    }
}

} // namespace
} // namespace kelv::sim
