/*
 * Checks how build_spec turns an equipment sheet, the part rows it names and a few program bytes
 * into one flat Spec. Each test puts rows in a PartDb, fits them in an Equipment through with() or
 * fit(), calls build() and reads single Spec bytes back. Rows must be in the same database that
 * build() is given, because the sheet holds only ids. Parameterised cases pin the arithmetic at
 * its edges: truncation, wrapping, saturation and missing rows. Later tests feed random input,
 * exercise aid_switches and the sheet's own layout, and compare a fully equipped car with a stored
 * golden file.
 */
#include "game/sim/record/spec.h"

#include "game/db/parts.h"
#include "tests/support/case_name.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

namespace kelv::sim {
namespace {

using db::PartTable;
using test::DbBytes;
using test::PartDb;
using test::put16;
using test::put8;
using test::put_float;
namespace at = spec_at;

Spec build(PartDb& db, const Program& program, const Equipment& e, int surface = 0) {
    Spec s;
    s.bytes.fill(0xA5); // the build must write every byte
    build_spec(db.db(), program, e, surface, s);
    return s;
}

// A program with no bytes of its own, built on first use and shared by the tests that do not
// depend on program data.
const Program& us_program() {
    static const Program p = test::spec_program({});
    return p;
}

// A row of `size` bytes with chosen bytes.
DbBytes row(std::size_t size, std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes = {}) {
    // Bytes not listed are 0. The checked at() throws when a test names an offset beyond the row,
    // instead of writing past it.
    DbBytes out(size, 0);
    for (auto [n, v] : bytes) out.at(n) = v;
    return out;
}

// A car of a few parts: the row for `kind` (id 1) is fitted at `at`.
Equipment with(PartDb& db, std::uint32_t place_at, unsigned kind, DbBytes bytes) {
    // Adds the row to `db` as well as to the returned sheet, so a later build has to use this same
    // database.
    Equipment e;
    db.row(kind, 1, std::move(bytes));
    e.set_part(place_at, part_id(kind, 1));
    return e;
}

void fit(PartDb& db, Equipment& e, std::uint32_t place_at, unsigned kind, std::uint32_t id, DbBytes bytes) {
    db.row(kind, id, std::move(bytes));
    e.set_part(place_at, part_id(kind, id));
}

// The constants every built Spec holds, whatever the car.
void expect_constants(const Spec& s) {
    EXPECT_EQ(s.u8(at::spec_kind), 2);
    EXPECT_EQ(s.u8(at::spec_426), 140);
    EXPECT_EQ(s.u8(at::spec_427), 100);
    EXPECT_EQ(s.u8(at::tire_hdr_480), 1);
    // The wanted classes are 1 for surfaces 2 to 5 and 13 to 15, 2 for surface 6 and 20 to 23, and
    // 0 for the rest, so surface 7 gives 0.
    for (std::uint32_t surface = 0; surface < 24; ++surface) {
        const std::uint8_t kind = s.u8(at::surface_tires + surface);
        const std::uint8_t want = (surface >= 2 && surface <= 5) || (surface >= 13 && surface <= 15) ? 1
                                  : surface == 6 || (surface >= 20 && surface <= 23)                ? 2
                                                                                                    : 0;
        EXPECT_EQ(kind, want) << "surface " << surface;
    }
    EXPECT_EQ(s.u8(at::steer_curve0_count), 6);
    EXPECT_EQ(s.u8(at::steer_curve1_count), 6);
    EXPECT_EQ(s.u8(at::steer_curve2_count), 6);
    EXPECT_EQ(s.u8(at::tire_size_count), 4);
    EXPECT_EQ(s.u8(at::tire_size_count + 1), 4);
    // build() fills the Spec with 0xA5 beforehand, so a 0 here shows that the byte was really
    // written.
    for (std::uint32_t b : {3u, 35u, 41u, 44u, 45u, 138u, 139u, 276u, 277u, 299u, 354u})
        EXPECT_EQ(s.u8(b), 0) << "byte " << b;
    EXPECT_EQ(s.u8(at::gear_zero), 0);
}

struct LevelCase {
    const char* note;
    std::uint8_t count, lo, hi;
    std::uint32_t setting;
    std::uint8_t want;
};

class LevelValue : public testing::TestWithParam<LevelCase> {};

// The cases fit lo + (hi - lo) x (setting - 1) / (count - 1), truncated toward zero and cut to 8
// bits. With 5 steps from 10 to 50, setting 3 gives 10 + 40 x 2 / 4 = 30 and setting 255 gives
// 2550, whose low byte is 246. Going down from 50 to 11 in 3 steps, setting 2 gives 50 - 19 = 31.
// A count of 0 or 1 returns lo, since the division would have no valid divisor.
TEST_P(LevelValue, StepsBetweenLoAndHi) {
    const LevelCase& c = GetParam();
    EXPECT_EQ(level_value(c.count, c.lo, c.hi, c.setting), c.want);
}

// The last argument of each instantiation makes the test names, and GoogleTest wants those unique
// within a suite, so two cases should not share a note.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelValue,
    testing::Values(LevelCase{"count 0 gives lo", 0, 10, 50, 3, 10}, LevelCase{"count 1 gives lo", 1, 10, 50, 0, 10},
                    LevelCase{"count 1 setting 255 gives lo", 1, 10, 50, 255, 10},
                    LevelCase{"setting 0 is a step below lo", 5, 10, 50, 0, 0},
                    LevelCase{"setting 1 is lo", 5, 10, 50, 1, 10}, LevelCase{"middle", 5, 10, 50, 3, 30},
                    LevelCase{"last is hi", 5, 10, 50, 5, 50},
                    LevelCase{"descending truncates toward zero", 3, 50, 11, 2, 31},
                    LevelCase{"beyond the count keeps the low 8 bits", 5, 10, 50, 255, 246},
                    LevelCase{"negative keeps the low 8 bits", 5, 0, 200, 0, 206},
                    LevelCase{"all 255", 255, 255, 255, 255, 255}),
    test::NoteName{});

TEST(SpecBuild, SettingsTakenAsAtLeastOneCountZeroAsOne) {
    PartDb db;
    // Each group in these rows is a count of 5, a lo of 10 and a hi of 50. A setting taken as 1
    // therefore gives 10, while a setting used as 0 gives 10 + 40 x -1 / 4 = 0, which tells the
    // two treatments apart. The sheet's settings are left at their starting value of 0.
    Equipment e = with(db, place::ascc, PartTable::Ascc,
                       row(25, {{4, 5}, {5, 10}, {6, 50}, {10, 5}, {11, 10}, {12, 50}, {15, 5}, {16, 10}, {17, 50},
                                {21, 5}, {22, 10}, {23, 50}}));
    fit(db, e, place::tcsc, PartTable::Tcsc, 1, row(10, {{5, 1}, {6, 5}, {7, 10}, {8, 50}}));
    fit(db, e, place::brake_controller, PartTable::BrakeController, 1, row(11, {{3, 5}, {4, 10}, {5, 50}}));
    const Spec s = build(db, us_program(), e);
    EXPECT_EQ(s.u8(at::asm_level_1), 10); // setting 343 at 0, taken as 1
    EXPECT_EQ(s.u8(at::asm_level_2), 0);  // setting 344 at 0, one step below
    EXPECT_EQ(s.u8(at::asm_level_3), 10);
    EXPECT_EQ(s.u8(at::asm_level_4), 0);
    EXPECT_EQ(s.u8(at::tcs_level), 10);
    EXPECT_EQ(s.u8(at::brake_level_front), 0);
}

struct CountCase {
    const char* note;
    std::uint8_t count;
};

class GearCount : public testing::TestWithParam<CountCase> {};

// The sheet's 13 values are numbered 1000 to 1012 so that each can be recognised. Entry 0 and the
// final drive at entry 12 survive any count, and only entries 1 to 11 are judged against it: with
// a count of 6, entries 7 to 11 become 0xFFFF. Counts of 11 and more clear nothing.
TEST_P(GearCount, GearsBeyondTheCountAreCleared) {
    PartDb db;
    Equipment e = with(db, place::gear, PartTable::Gear, row(45, {{36, GetParam().count}}));
    for (std::uint32_t g = 0; g < 13; ++g) e.set_u16(place::gear_values + 2 * g, static_cast<std::uint16_t>(1000 + g));
    const Spec s = build(db, us_program(), e);
    EXPECT_EQ(s.u8(at::gear_count), GetParam().count);
    EXPECT_EQ(s.u16(at::gear_settings), 1000);
    for (std::uint32_t g = 1; g <= 11; ++g)
        EXPECT_EQ(s.u16(at::gear_settings + 2 * g), g > GetParam().count ? 0xFFFF : 1000 + g) << "gear " << g;
    EXPECT_EQ(s.u16(at::gear_settings + 24), 1012); // the final drive
}

INSTANTIATE_TEST_SUITE_P(Cases, GearCount,
                         testing::Values(CountCase{"none", 0}, CountCase{"six", 6}, CountCase{"ten", 10},
                                         CountCase{"eleven", 11}, CountCase{"twelve", 12}, CountCase{"all", 255}),
                         test::NoteName{});

class CurvePoints : public testing::TestWithParam<CountCase> {};

// Clearing stops at point 15. A count of 12 blanks points 12 to 15 but leaves 16 to 23 as the row
// has them, and a count of 16 or more blanks nothing. A blanked point gets 0xFF as its rpm byte
// and 0 as its torque.
TEST_P(CurvePoints, PointsBeyondTheCountUpToFifteenAreCleared) {
    DbBytes engine = row(113, {{84, GetParam().count}});
    for (std::size_t k = 0; k < 24; ++k) {
        put8(engine, 85 + k, static_cast<std::uint8_t>(20 + k));
        put16(engine, 30 + 2 * k, static_cast<std::uint16_t>(3000 + k));
    }
    PartDb db;
    // with() runs while the arguments are prepared, before the body of build(), so its row is
    // already in `db` when the spec is built.
    const Spec s = build(db, us_program(), with(db, place::engine, PartTable::Engine, engine));
    for (std::uint32_t k = 0; k < 24; ++k) {
        const bool cleared = k < 16 && k >= GetParam().count;
        EXPECT_EQ(s.u8(at::curve_rpm + k), cleared ? 0xFF : 20 + k) << "point " << k;
        EXPECT_EQ(s.u16(at::curve_torque + 2 * k), cleared ? 0 : 3000 + k) << "point " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CurvePoints,
                         testing::Values(CountCase{"none", 0}, CountCase{"twelve", 12}, CountCase{"fifteen", 15},
                                         CountCase{"sixteen", 16}, CountCase{"twenty four", 24},
                                         CountCase{"all", 255}),
                         test::NoteName{});

// The balance part adds 10 to the first 16 rpm bytes in 8-bit arithmetic, so 250 + 10 = 260 is
// stored as 4. The remaining eight points stay at 250. The rev limit is the engine's 80 plus the
// part's 3.
TEST(SpecBuild, EngineBalanceWrapsTheFirstSixteenRpmBytes) {
    DbBytes engine = row(113, {{84, 24}, {81, 80}});
    for (std::size_t k = 0; k < 24; ++k) put8(engine, 85 + k, 250);
    PartDb db;
    Equipment e = with(db, place::engine, PartTable::Engine, engine);
    DbBytes balance = row(12, {{7, 10}, {8, 3}});
    put16(balance, 0, 100);
    put16(balance, 2, 100);
    fit(db, e, place::engine_balance, PartTable::EngineBalance, 1, balance);
    const Spec s = build(db, us_program(), e);
    for (std::uint32_t k = 0; k < 24; ++k) EXPECT_EQ(s.u8(at::curve_rpm + k), k < 16 ? 4 : 250) << "point " << k;
    EXPECT_EQ(s.u8(at::rev_limit), 83);
}

struct WeightCase {
    const char* note;
    std::int16_t weight;
    int light; // -1: no LIGHTWEIGHT part
    int racing; // -1: no RACINGMODIFY part
    std::int16_t want;
};

class Weight : public testing::TestWithParam<WeightCase> {};

// Each part multiplies by its factor and divides by 1000, one after the other: 1200 x 950 / 1000 =
// 1140, then x 900 / 1000 = 1026. A missing lightweight part leaves the weight alone, but a
// missing racing modify part makes it 0. In the largest case 32767 x 65535 / 1000 = 2147385, whose
// low 16 bits are 50233, read as signed -15303.
TEST_P(Weight, ScaledPerMilleTruncatingTowardZero) {
    const WeightCase& c = GetParam();
    DbBytes chassis = row(40);
    put16(chassis, 6, static_cast<std::uint16_t>(c.weight));
    PartDb db;
    Equipment e = with(db, place::chassis, PartTable::Chassis, chassis);
    if (c.light >= 0) {
        DbBytes light = row(8);
        put16(light, 0, static_cast<std::uint16_t>(c.light));
        fit(db, e, place::lightweight, PartTable::Lightweight, 1, light);
    }
    if (c.racing >= 0) {
        DbBytes racing = row(30);
        put16(racing, 0, static_cast<std::uint16_t>(c.racing));
        fit(db, e, place::racing_modify, PartTable::RacingModify, 1, racing);
    }
    const Spec s = build(db, us_program(), e);
    EXPECT_EQ(s.i16(at::weight), c.want);
    // The base weight keeps the chassis row's own figure, untouched by either part.
    EXPECT_EQ(s.i16(at::base_weight), c.weight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Weight,
    testing::Values(WeightCase{"lightweight 950", 1200, 950, 1000, 1140},
                    WeightCase{"negative truncates toward zero", -1201, 950, 1000, -1140},
                    WeightCase{"racing modify scales again", 1200, 950, 900, 1026},
                    WeightCase{"racing modify alone", 1200, -1, 995, 1194},
                    WeightCase{"no racing modify gives 0", 1200, 950, -1, 0},
                    WeightCase{"largest factors keep the low 16 bits", 32767, 65535, 1000, -15303}),
    test::NoteName{});

// Both factors are percentages held in single bytes. With a program that supplies no factors, the
// second derived inertia is the first one unchanged and the third is half of it, truncated: 171
// gives 85.
TEST(SpecBuild, LightweightAndRacingModifyScaleTheYawInertia) {
    PartDb db;
    Equipment e = with(db, place::chassis, PartTable::Chassis, row(40, {{29, 200}}));
    fit(db, e, place::lightweight, PartTable::Lightweight, 1, row(8, {{5, 90}}));
    fit(db, e, place::racing_modify, PartTable::RacingModify, 1, row(30, {{23, 95}}));
    const Spec s = build(db, us_program(), e);
    EXPECT_EQ(s.u8(at::chassis_29), 171); // 200 x 90 / 100 = 180, x 95 / 100 = 171
    EXPECT_EQ(s.u8(at::chassis_29_a), 171);
    EXPECT_EQ(s.u8(at::chassis_29_b), 85);
}

// The variation row's floats: (offset, value) at 16 height, 20 width, 24 front, 28 rear,
// 32 drag area.
DbBytes variation_row(std::size_t size, std::initializer_list<std::pair<std::size_t, float>> floats) {
    DbBytes out(size, 0);
    for (auto [n, f] : floats) put_float(out, n, f);
    return out;
}

// Builds a car with only a chassis of the given length and variation row 7. The variation place
// takes a plain row number with no table in its upper half. The length matters because a front or
// rear size the row does not supply falls back to half of it.
Spec with_variation(DbBytes variation, std::uint16_t length = 4000) {
    PartDb db;
    DbBytes chassis = row(40);
    put16(chassis, 0, length);
    Equipment e = with(db, place::chassis, PartTable::Chassis, chassis);
    db.variation(7, std::move(variation));
    e.set_part(place::variation, 7);
    return build(db, us_program(), e);
}

// At 28 bytes the row ends before the rear size at 28 to 31, so the rear falls back to half of
// 4000 and the drag area stays 0. The sizes it does reach are truncated, not rounded: 1795.5 gives
// 1795.
TEST(SpecBuild, AShortVariationRowSetsWhatItReaches) {
    const Spec s = with_variation(variation_row(28, {{16, 1300.9f}, {20, 1795.5f}, {24, 2001.0f}}));
    EXPECT_EQ(s.u16(at::body_height), 1300);
    EXPECT_EQ(s.u16(at::body_width), 1795);
    EXPECT_EQ(s.u16(at::body_front), 2001);
    EXPECT_EQ(s.u16(at::body_rear), 2000);
    EXPECT_EQ(s.u16(at::variation_32), 0);
}

TEST(SpecBuild, AWholeVariationRowSetsEveryBodySize) {
    // The drag area is stored times 10000 in a signed 16-bit field, so -1.5 becomes -15000.
    const Spec s = with_variation(
        variation_row(52, {{16, 1300.0f}, {20, 1795.0f}, {24, 2001.0f}, {28, 2100.0f}, {32, -1.5f}}));
    EXPECT_EQ(s.u16(at::body_rear), 2100);
    EXPECT_EQ(s.i16(at::variation_32), -15000); // no clamp at 0
}

struct FloatCase {
    const char* note;
    float value;
    std::uint16_t want;
};

class BodySize : public testing::TestWithParam<FloatCase> {};

// The results fit a conversion to a 64-bit integer that saturates, with negatives and NaN giving 0
// and the low 16 bits kept. So 70000 gives 4464, 2 to the 62nd gives 0 because its low bits are
// all clear, and anything beyond 2 to the 63rd gives 0xFFFF.
TEST_P(BodySize, TruncatedSaturatedNotNegativeLow16Bits) {
    // The row is long enough to hold a front size at 24 but has 0.0 there, and a value not above
    // zero counts as absent. That is why the front size below comes from the body length.
    const Spec s = with_variation(variation_row(36, {{20, GetParam().value}}), 0x8002);
    EXPECT_EQ(s.u16(at::body_width), GetParam().want);
    // A body length read as signed: half of -32766 is -16383.
    EXPECT_EQ(s.u16(at::body_front), 0xC001);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodySize,
    testing::Values(FloatCase{"plain", 1795.99f, 1795}, FloatCase{"negative", -3.0f, 0},
                    FloatCase{"above 16 bits", 70000.0f, 70000 - 65536},
                    FloatCase{"nan", std::numeric_limits<float>::quiet_NaN(), 0},
                    FloatCase{"infinity", std::numeric_limits<float>::infinity(), 0xFFFF},
                    FloatCase{"minus infinity", -std::numeric_limits<float>::infinity(), 0},
                    FloatCase{"beyond 2 pow 63", 1e30f, 0xFFFF}, FloatCase{"2 pow 62", 0x1p62f, 0}),
    test::NoteName{});

TEST(SpecBuild, EveryVariationRowLengthGivesASpec) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), -1e38f, 1e38f, 9.3e18f};
    for (std::size_t length = 1; length <= 40; ++length) {
        for (float f : bad) {
            DbBytes v(length, 0);
            // Only whole floats are written; the last one to three bytes of an uneven length stay
            // 0.
            for (std::size_t k = 0; k + 4 <= length; k += 4) put_float(v, k, f);
            const Spec s = with_variation(v, 1000);
            // A float counts only when all four of its bytes are in the row: the width at 20 needs
            // 24 bytes, the rear at 28 needs 32 and the drag area at 32 needs 36. NaN fails the f
            // > 0 comparison and so takes the same branch as a negative value.
            EXPECT_EQ(s.u16(at::body_width), length >= 24 && f > 0 ? 0xFFFF : 0) << length << " " << f;
            EXPECT_EQ(s.u16(at::body_rear), length >= 32 && f > 0 ? 0xFFFF : 500) << length << " " << f;
            // A drag area too large either way saturates as a 32-bit integer before the low half
            // is taken: the largest value ends in 0xFFFF, the smallest in 0x0000.
            const std::uint16_t area = length >= 36 && !std::isnan(f) ? (f > 0 ? 0xFFFF : 0) : 0;
            EXPECT_EQ(s.u16(at::variation_32), area) << length << " " << f;
        }
    }
}

TEST(SpecBuild, VariationNeedsThePlaceAndTheTableAndTheRow) {
    PartDb db;
    DbBytes chassis = row(40);
    put16(chassis, 0, 4000);
    Equipment e = with(db, place::chassis, PartTable::Chassis, chassis);
    db.variation(7, variation_row(36, {{20, 1700.0f}, {24, 1000.0f}}));
    e.set_part(place::variation, 8);
    EXPECT_EQ(build(db, us_program(), e).u16(at::body_width), 0);
    // A part id holds its table in the upper 32 bits and its row in the lower ones. The 3 above is
    // ignored here, so row 7 is found again.
    e.set_part(place::variation, part_id(3, 7)); // only the low 32 bits name the row
    Spec s = build(db, us_program(), e);
    EXPECT_EQ(s.u16(at::body_width), 1700);
    EXPECT_EQ(s.u16(at::body_front), 1000);
    e.set_part(place::variation, kNoPart);
    s = build(db, us_program(), e);
    EXPECT_EQ(s.u16(at::body_width), 0);
    EXPECT_EQ(s.u16(at::body_front), 2000);
}

// Writes rows of the floats, builds each, and checks variation_32 against python3's struct
// module: the product rounded to single precision, truncated, saturated, low 16 bits.
TEST(SpecBuild, DragAreaMatchesPythonsSinglePrecision) {
    if (!test::require_program("python3")) return;
    const float values[] = {0.5123f, 1.99999f, 3.27675f, 0.0f, -0.0f, 1e-30f, 1e10f, -2.5f, -1e10f, 0.00015f};
    test::TempDir dir;
    std::ostringstream patterns;
    std::vector<std::int16_t> ours;
    for (float f : values) {
        // The bit pattern is written as a whole number, so Python gets exactly the same float and
        // no decimal rounding can come between the two sides.
        patterns << std::bit_cast<std::uint32_t>(f) << "\n";
        ours.push_back(with_variation(variation_row(36, {{32, f}})).i16(at::variation_32));
    }
    test::write_file(dir / "in.txt", patterns.str());
    // Python multiplies in double precision, so packing the product as "<f" and unpacking it again
    // is what rounds it to single precision. The clamp comes before the mask, because masking
    // first would lose the saturation. The last step turns the 16-bit pattern back into a signed
    // number.
    const std::string script =
        "import math, struct, sys\n"
        "for line in open(sys.argv[1]):\n"
        "    f = struct.unpack('<f', struct.pack('<I', int(line)))[0]\n"
        "    p = struct.unpack('<f', struct.pack('<f', f * 10000.0))[0]\n"
        "    n = 0 if math.isnan(p) else max(-2**31, min(2**31 - 1, math.trunc(p)))\n"
        "    n &= 0xFFFF\n"
        "    print(n - 0x10000 if n >= 0x8000 else n)\n";
    test::write_file(dir / "area.py", script);
    ASSERT_EQ(test::run_command("python3 '" + (dir / "area.py").string() + "' '" + (dir / "in.txt").string() +
                                "' > '" + (dir / "out.txt").string() + "'"),
              0);
    std::istringstream out(test::read_file(dir / "out.txt"));
    for (std::size_t i = 0; i < ours.size(); ++i) {
        int want = 0;
        ASSERT_TRUE(out >> want);
        EXPECT_EQ(ours[i], want) << values[i];
    }
}

struct LooseCase {
    const char* note;
    bool full_game;
    int surface;
    std::uint8_t category;
    bool loose; // the program's offsets apply
    bool defaults; // default_284 and default_274 come from the program
};

class LooseSurface : public testing::TestWithParam<LooseCase> {};

// The program's loose setup applies when three conditions meet: the full edition, surface 2 or 3,
// and car category 2. The two defaults depend on the category instead, and appear here for
// categories 1 and 6.
TEST_P(LooseSurface, OnlyCategoryTwoOnTheFullEditionTakesTheProgramsSetup) {
    const LooseCase& c = GetParam();
    // Distinct values make each program byte traceable: 5 is added to the ride heights, 6, 7 and 8
    // to three pairs of suspension values, while 90 and 91 replace the springs outright.
    std::map<std::uint32_t, std::uint8_t> bytes = {{0x620E22, 61}, {0x620E23, 62}, {0x6224A0, 5}, {0x6224A1, 6},
                                                   {0x6224A2, 7},  {0x6224A3, 8},  {0x6224A4, 90}, {0x6224A5, 91}};
    const Program program = test::spec_program(bytes, {c.full_game, false, Release::us});
    PartDb db;
    Equipment e = with(db, place::car, PartTable::GenericCar, row(24, {{19, c.category}}));
    fit(db, e, place::suspension, PartTable::Suspension, 1,
        row(111, {{45, 100}, {46, 101}, {47, 30}, {48, 31}, {49, 40}, {50, 41}, {110, 9}}));
    e.set_u16(place::ride_height_front, 300);
    // Near the top of the 16-bit range so that the added 5 wraps: 0xFFFE + 5 keeps 3.
    e.set_u16(place::ride_height_rear, 0xFFFE);
    e.set_u8(322, 11);
    e.set_u8(323, 12);
    const Spec s = build(db, program, e, c.surface);
    const int add = c.loose ? 1 : 0;
    EXPECT_EQ(s.u8(at::susp_110), c.loose ? 3 : 9);
    EXPECT_EQ(s.u16(at::front_axle + axle_at::susp_47), 30 + 6 * add);
    EXPECT_EQ(s.u16(at::rear_axle + axle_at::susp_47), 31 + 6 * add);
    EXPECT_EQ(s.u8(at::susp_45), 100 + 7 * add);
    EXPECT_EQ(s.u8(at::susp_45 + 1), 101 + 7 * add);
    EXPECT_EQ(s.u8(at::susp_49), 40 + 8 * add);
    EXPECT_EQ(s.u8(at::susp_49 + 1), 41 + 8 * add);
    EXPECT_EQ(s.u16(at::ride_height_front), 300 + 5 * add);
    EXPECT_EQ(s.u16(at::ride_height_rear), c.loose ? 3 : 0xFFFE); // 16-bit wrap
    EXPECT_EQ(s.u8(at::front_axle + axle_at::spring), c.loose ? 90 : 11);
    EXPECT_EQ(s.u8(at::rear_axle + axle_at::spring), c.loose ? 91 : 12);
    EXPECT_EQ(s.u8(at::default_284), c.defaults ? 61 : 0);
    EXPECT_EQ(s.u8(at::default_274), c.defaults ? 62 : 0);
}

// The first two cases meet the conditions; the others break one of them at a time or move to
// another category.
INSTANTIATE_TEST_SUITE_P(
    Cases, LooseSurface,
    testing::Values(LooseCase{"surface 2 category 2", true, 2, 2, true, false},
                    LooseCase{"surface 3 category 2", true, 3, 2, true, false},
                    LooseCase{"surface 0 category 2", true, 0, 2, false, false},
                    LooseCase{"surface 1 category 2", true, 1, 2, false, false},
                    LooseCase{"surface 4 category 2", true, 4, 2, false, false},
                    LooseCase{"surface 2 category 3", true, 2, 3, false, false},
                    LooseCase{"surface 2 category 4", true, 2, 4, false, false},
                    LooseCase{"surface 2 category 1", true, 2, 1, false, true},
                    LooseCase{"surface 0 category 6", true, 0, 6, false, true},
                    LooseCase{"not the full edition", false, 2, 2, false, false}),
    test::NoteName{});

TEST(SpecBuild, BigRimTyresTakeTheChassisRimAndWidth) {
    struct Case {
        std::uint8_t front, rear;
    };
    // The codes 5 and 11 lie just outside the accepted range of 6 to 10, and 6 and 10 are its
    // ends. The front tyre's code is at row byte 58 and the rear's at 56. Each row also holds a 9,
    // a code within range, at the other position, so reading the wrong byte would make the
    // out-of-range cases fail.
    for (Case c : {Case{7, 5}, Case{5, 8}, Case{6, 10}, Case{11, 0}}) {
        PartDb db;
        Equipment e = with(db, place::chassis, PartTable::Chassis, row(40, {{32, 0xFE}, {33, 95}}));
        fit(db, e, place::front_tire, PartTable::FrontTire, 1, row(64, {{58, c.front}, {56, 9}}));
        fit(db, e, place::rear_tire, PartTable::RearTire, 1, row(64, {{56, c.rear}, {58, 9}}));
        const Spec s = build(db, us_program(), e);
        const bool front = c.front >= 6 && c.front <= 10, rear = c.rear >= 6 && c.rear <= 10;
        EXPECT_EQ(s.i8(at::chassis_32), front ? -2 : 0) << int(c.front);
        EXPECT_EQ(s.u8(at::chassis_33), front ? 95 : 0) << int(c.front);
        EXPECT_EQ(s.i8(at::chassis_32 + 1), rear ? -2 : 0) << int(c.rear);
        EXPECT_EQ(s.u8(at::chassis_33 + 1), rear ? 95 : 0) << int(c.rear);
    }
}

// A compound row whose byte n is n + base (never 0), a force row of byte n = n + base.
DbBytes counting(std::size_t size, std::uint8_t base) {
    // Neighbouring bytes differ, so a copy that is off by one shows at once. The sum wraps at 256:
    // with a base of 201, byte 60 holds 5.
    DbBytes out(size);
    for (std::size_t n = 0; n < size; ++n) out[n] = static_cast<std::uint8_t>(base + n);
    return out;
}

TEST(SpecBuild, TyreRecordsTakeTheirCompoundAndForceRows) {
    PartDb db;
    Equipment e;
    DbBytes front = row(64, {{58, 1}});
    test::put64(front, 0, part_id(PartTable::TireSize, 5));
    // The tyre row holds 64-bit ids: the size at 0, three compounds from 8 and three force rows
    // from 32, one of each for every record. The bases step by 100 and by 10, so bytes taken from
    // a neighbouring record's rows would not match.
    for (std::uint32_t i = 0; i < 3; ++i) {
        test::put64(front, 8 + 8 * i, part_id(PartTable::TireCompound, 10 + i));
        test::put64(front, 32 + 8 * i, part_id(PartTable::TireForceVol, 20 + i));
        db.row(PartTable::TireCompound, 10 + i, counting(90, static_cast<std::uint8_t>(1 + 100 * i)));
        db.row(PartTable::TireForceVol, 20 + i, counting(18, static_cast<std::uint8_t>(50 + 10 * i)));
    }
    db.row(PartTable::TireSize, 5, row(4, {{0, 9}, {2, 17}, {3, 43}}));
    fit(db, e, place::front_tire, PartTable::FrontTire, 1, front);
    const Spec s = build(db, us_program(), e);
    EXPECT_EQ(s.u8(at::tire_size_3), 43);
    EXPECT_EQ(s.u8(at::tire_size_2), 17);
    EXPECT_EQ(s.u8(at::tire_size_0), 9);
    EXPECT_EQ(s.u8(at::tire_size_3 + 1), 0);
    // (record offset, compound row byte) for the copied runs; then the force rows.
    const std::pair<std::uint32_t, std::uint32_t> runs[] = {{16, 11}, {32, 39}, {40, 63}, {48, 45}, {56, 69},
                                                            {64, 57}, {72, 81}, {80, 27}, {92, 2}};
    // Paired with `runs` by index: the first run copies 16 bytes from compound byte 11 to record
    // offset 16, the last copies 8 bytes from compound byte 2 to record offset 92.
    const std::uint32_t lengths[] = {16, 6, 6, 6, 6, 6, 6, 12, 8};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto base = static_cast<std::uint8_t>(1 + 100 * i);
        auto comp = [&](std::uint32_t n) { return static_cast<std::uint8_t>(base + n); };
        auto force = [&](std::uint32_t n) { return static_cast<std::uint8_t>(50 + 10 * i + n); };
        auto r = [&](std::uint32_t n) { return s.u8(Spec::tire(i, n)); };
        SCOPED_TRACE(i);
        // The first two compound bytes change places on the way into the record. The force rows do
        // something similar further down, where byte 12 goes to 121 and byte 11 to 122.
        EXPECT_EQ(r(0), comp(1));
        EXPECT_EQ(r(1), comp(0));
        EXPECT_EQ(r(2), comp(10));
        for (std::uint32_t n = 0; n < 3; ++n) EXPECT_EQ(r(3 + n), comp(87 + n));
        EXPECT_EQ(r(8), 8);
        EXPECT_EQ(r(9), 6);
        EXPECT_EQ(r(10), 6);
        EXPECT_EQ(r(11), 4);
        EXPECT_EQ(r(12), 6);
        for (std::size_t k = 0; k < std::size(runs); ++k)
            for (std::uint32_t n = 0; n < lengths[k]; ++n) EXPECT_EQ(r(runs[k].first + n), comp(runs[k].second + n));
        for (std::uint32_t n = 0; n < 10; ++n) EXPECT_EQ(r(100 + n), force(n));
        for (std::uint32_t n = 0; n < 5; ++n) EXPECT_EQ(r(110 + n), force(13 + n));
        EXPECT_EQ(r(115), 80);
        EXPECT_EQ(r(120), force(10));
        EXPECT_EQ(r(121), force(12));
        EXPECT_EQ(r(122), force(11));
        for (std::uint32_t n = 123; n < 132; ++n) EXPECT_EQ(r(n), 0);
        for (std::uint32_t n : {6u, 7u, 13u, 14u, 15u, 38u, 39u, 132u, 167u}) EXPECT_EQ(r(n), 0) << n;
    }
    // The rear tyre has no row: its records are record 0's surface grips and the defaults.
    for (std::uint32_t k = 3; k < 6; ++k) {
        EXPECT_EQ(s.u8(Spec::tire(k, 0)), 0);
        // With no compound row, byte 2 of the record would be 0 and gets 45 instead.
        EXPECT_EQ(s.u8(Spec::tire(k, 2)), 45);
        for (std::uint32_t n = 100; n < 132; ++n) {
            // Each record's own defaults come first.
            const std::uint8_t want = n >= 110 && n <= 114 ? 100 : n == 115 ? 80 : s.u8(Spec::tire(0, n));
            EXPECT_EQ(s.u8(Spec::tire(k, n)), want) << n;
        }
    }
}

// The override row also names a size and a force row that do not exist. If the build used them,
// the size of 43 and the force byte of 50 expected from the normal tyre would be lost.
TEST(SpecBuild, AnOverrideReplacesOnlyTheCompoundIds) {
    PartDb db;
    Equipment e;
    DbBytes rear = row(64, {{56, 1}});
    test::put64(rear, 0, part_id(PartTable::TireSize, 5));
    test::put64(rear, 8, part_id(PartTable::TireCompound, 10));
    test::put64(rear, 32, part_id(PartTable::TireForceVol, 20));
    db.row(PartTable::TireCompound, 10, counting(90, 1));
    db.row(PartTable::TireCompound, 11, counting(90, 101));
    db.row(PartTable::TireForceVol, 20, counting(18, 50));
    db.row(PartTable::TireSize, 5, row(4, {{3, 43}}));
    fit(db, e, place::rear_tire, PartTable::RearTire, 1, rear);
    DbBytes over = row(64);
    test::put64(over, 0, part_id(PartTable::TireSize, 99)); // not read: sizes come from the tyre
    test::put64(over, 8, part_id(PartTable::TireCompound, 11));
    test::put64(over, 32, part_id(PartTable::TireForceVol, 99)); // not read either
    fit(db, e, place::grip_rear_tire, PartTable::RearTire, 2, over);
    Spec s = build(db, us_program(), e);
    // Record byte 1 is the compound row's byte 0, so it tells directly which compound was used: 1
    // for the tyre's own row and 101 for the override's.
    EXPECT_EQ(s.u8(Spec::tire(3, 1)), 101);
    EXPECT_EQ(s.u8(Spec::tire(3, 100)), 50);
    EXPECT_EQ(s.u8(at::tire_size_3 + 1), 43);
    // Records 4 and 5: the override names no compound (id 0 of GENERIC_CAR is no row).
    EXPECT_EQ(s.u8(Spec::tire(4, 1)), 0);
    // An override whose row is missing gives compound ids of 0.
    e.set_part(place::grip_rear_tire, part_id(PartTable::RearTire, 77));
    s = build(db, us_program(), e);
    EXPECT_EQ(s.u8(Spec::tire(3, 1)), 0);
    EXPECT_EQ(s.u8(Spec::tire(3, 100)), 50);
    // The front override does not touch the rear.
    e.set_part(place::grip_rear_tire, kNoPart);
    // This id points into the rear tyre table though it is fitted at the front place, and record 0
    // still takes its compound: the table comes from the id, not from the place. No front tyre is
    // fitted at all, so the override alone is enough to supply the compound.
    e.set_part(place::grip_front_tire, part_id(PartTable::RearTire, 2));
    s = build(db, us_program(), e);
    EXPECT_EQ(s.u8(Spec::tire(3, 1)), 1);
    EXPECT_EQ(s.u8(Spec::tire(0, 1)), 101);
}

// A 0 in a record means "not set", and the order of filling decides the result. Record 0 completes
// itself first, taking bytes 120 to 122 from its own 100, 101 and 109. The other records then fill
// their gaps from the completed record 0, which is how record 5, with no rows at all, gets 8 at
// byte 121. A value from a record's own row always stays, such as the 44 in record 4.
TEST(SpecBuild, TyreDefaultsFillFromRecordZero) {
    PartDb db;
    Equipment e;
    DbBytes front = row(64);
    DbBytes rear = row(64);
    // Record 0's force row: a few surfaces set, bytes 10 to 17 zero.
    DbBytes force0 = row(18, {{0, 7}, {1, 8}, {9, 9}});
    // Record 4's force row: surface 1, byte 12 (r 121) and byte 13 (r 110) set.
    DbBytes force4 = row(18, {{1, 60}, {12, 44}, {13, 61}});
    test::put64(front, 32, part_id(PartTable::TireForceVol, 1));
    test::put64(rear, 40, part_id(PartTable::TireForceVol, 2));
    db.row(PartTable::TireForceVol, 1, force0);
    db.row(PartTable::TireForceVol, 2, force4);
    DbBytes comp = row(90, {{10, 30}});
    test::put64(front, 8, part_id(PartTable::TireCompound, 3));
    db.row(PartTable::TireCompound, 3, comp);
    fit(db, e, place::front_tire, PartTable::FrontTire, 1, front);
    fit(db, e, place::rear_tire, PartTable::RearTire, 1, rear);
    const Spec s = build(db, us_program(), e);
    auto r = [&](std::uint32_t k, std::uint32_t n) { return s.u8(Spec::tire(k, n)); };
    EXPECT_EQ(r(0, 2), 30);
    EXPECT_EQ(r(1, 2), 45);
    EXPECT_EQ(r(0, 100), 7);
    EXPECT_EQ(r(0, 110), 100);
    EXPECT_EQ(r(0, 115), 80);
    EXPECT_EQ(r(0, 120), 7); // from r 100
    EXPECT_EQ(r(0, 121), 8); // from r 101
    EXPECT_EQ(r(0, 122), 9); // from r 109
    EXPECT_EQ(r(0, 123), 0);
    EXPECT_EQ(r(4, 100), 7);
    EXPECT_EQ(r(4, 101), 60);
    EXPECT_EQ(r(4, 110), 61);
    EXPECT_EQ(r(4, 111), 100);
    EXPECT_EQ(r(4, 120), 7);  // record 4's own r 120 is 0: record 0's
    EXPECT_EQ(r(4, 121), 44); // its force row's byte 12
    EXPECT_EQ(r(5, 121), 8);
    EXPECT_EQ(r(5, 101), 8);
    for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(r(k, 2) == 0, false) << k;
}

struct AsccCase {
    const char* note;
    std::uint8_t setting_343, setting_345, program_byte;
    std::uint8_t want;
};

class AsccFlags : public testing::TestWithParam<AsccCase> {};

// The four two-bit values are packed from the bottom up: 1 + 2 x 4 + 3 x 16 + 1 x 64 = 121 = 0x79.
// Setting 343 at 0 clears the low four bits, leaving 0x70. Setting 345 at 0 clears the high four,
// leaving 0x09, unless the program byte is non-zero; then the top pair stays and the result is
// 0x49.
TEST_P(AsccFlags, SettingsAtZeroClearTheirBits) {
    const AsccCase& c = GetParam();
    const Program program = test::spec_program({{0x6224A8, c.program_byte}});
    PartDb db;
    // Low bits 1, 2, 3, 1 in rows 3, 9, 14 and 20 (higher bits set and dropped): f = 0x79.
    Equipment e = with(db, place::ascc, PartTable::Ascc, row(25, {{3, 0xFD}, {9, 0x0E}, {14, 0xF3}, {20, 0x05}}));
    e.set_u8(343, c.setting_343);
    e.set_u8(345, c.setting_345);
    EXPECT_EQ(build(db, program, e).u8(at::asm_flags), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, AsccFlags,
                         testing::Values(AsccCase{"both set", 1, 1, 0, 0x79}, AsccCase{"both set m", 1, 1, 9, 0x79},
                                         AsccCase{"343 off", 0, 1, 0, 0x70}, AsccCase{"343 off m", 0, 1, 9, 0x70},
                                         AsccCase{"345 off", 1, 0, 0, 0x09}, AsccCase{"345 off m", 1, 0, 9, 0x49},
                                         AsccCase{"both off", 0, 0, 0, 0x00}, AsccCase{"both off m", 0, 0, 9, 0x40}),
                         test::NoteName{});

TEST(SpecBuild, TcsIsOffForSettingZeroOrLevelHundred) {
    struct Case {
        std::uint8_t setting, hi;
        std::uint8_t on, level;
    };
    // Setting 0 is taken as 1 when the level is worked out, so the level reads 10 although the
    // switch is off. Setting 4 with a hi of 100 gives 10 + 90 x 3 / 4 = 77 and stays on; setting 5
    // reaches exactly 100 and switches it off.
    for (Case c : {Case{0, 90, 0, 10}, Case{1, 90, 1, 10}, Case{3, 90, 1, 50}, Case{5, 100, 0, 100}, Case{4, 100, 1, 77}}) {
        PartDb db;
        Equipment e = with(db, place::tcsc, PartTable::Tcsc, row(10, {{3, 4}, {4, 5}, {5, 1}, {6, 5}, {7, 10}, {8, c.hi}}));
        e.set_u8(place::tcsc_setting, c.setting);
        const Spec s = build(db, us_program(), e);
        EXPECT_EQ(s.u8(at::tcs_on), c.on) << int(c.setting);
        EXPECT_EQ(s.u8(at::tcs_level), c.level) << int(c.setting);
        EXPECT_EQ(s.u8(at::tcs_3), 4);
        EXPECT_EQ(s.u8(at::tcs_3 + 1), 5);
    }
}

TEST(SpecBuild, EuropeRaisesTheInertiasToTheProgramsOnlyWhereLarger) {
    const std::map<std::uint32_t, std::uint8_t> bytes = {{0x620E2B, 150}, {0x620E2C, 50}, {0x620E2D, 0}};
    PartDb db;
    Equipment e = with(db, place::chassis, PartTable::Chassis, row(40, {{29, 100}}));
    fit(db, e, place::racing_modify, PartTable::RacingModify, 1, row(30, {{23, 100}}));
    const Spec eu = build(db, test::spec_program(bytes, {true, false, Release::europe}), e);
    // Each inertia is compared with its own program byte and the larger one wins: 100 against 150,
    // 100 against 50 and 50 against 0. The second stays at 100, so it is derived from the first
    // before that one is raised.
    EXPECT_EQ(eu.u8(at::chassis_29), 150);
    EXPECT_EQ(eu.u8(at::chassis_29_a), 100);
    EXPECT_EQ(eu.u8(at::chassis_29_b), 50);
    for (Release other : {Release::us, Release::japan}) {
        const Spec s = build(db, test::spec_program(bytes, {true, false, other}), e);
        EXPECT_EQ(s.u8(at::chassis_29), 100);
    }
    // The full edition's pitch and roll factors, before Europe's raise.
    const Spec scaled = build(db, test::spec_program({{0x620E15, 120}, {0x620E16, 30}, {0x620E2D, 40}},
                                                     {true, false, Release::europe}),
                              e);
    // The factors 120 and 30 are percentages of 100, giving 120 and 30; the second result is then
    // raised to the program's 40. Without the full edition the factor is not used, so the last
    // check finds 100 again.
    EXPECT_EQ(scaled.u8(at::chassis_29_a), 120);
    EXPECT_EQ(scaled.u8(at::chassis_29_b), 40);
    const Spec forelap = build(db, test::spec_program({{0x620E15, 120}}, {false, true, Release::us}), e);
    EXPECT_EQ(forelap.u8(at::chassis_29_a), 100);
}

// Byte n of the steer row holds n + 1, so the expected values show where each curve comes from:
// curve 0 starts at row byte 1, curve 2 at 13 and curve 1 at 25. The third group in the row is
// thus curve 1, not curve 2.
TEST(SpecBuild, SteeringCurveOneTakesTheProgramsDefaultsOnlyWhenItsSixthXIsZero) {
    std::map<std::uint32_t, std::uint8_t> bytes;
    for (std::uint32_t k = 0; k < 16; ++k) bytes[0x6A4028 + k] = static_cast<std::uint8_t>(0x60 + k);
    const Program program = test::spec_program(bytes);
    DbBytes steer = counting(40, 1);
    PartDb with_x;
    const Spec kept = build(with_x, program, with(with_x, place::steer, PartTable::Steer, steer));
    for (std::uint32_t k = 0; k < 12; ++k) {
        EXPECT_EQ(kept.u8(at::steer_curve0 + k), 2 + k);
        EXPECT_EQ(kept.u8(at::steer_curve2 + k), 14 + k);
        EXPECT_EQ(kept.u8(at::steer_curve1 + k), 26 + k);
    }
    EXPECT_EQ(kept.u8(at::max_lock), 38);
    // Row byte 30 is the sixth x of curve 1. Zeroing it alone replaces all twelve bytes of that
    // curve, even the ones that were set. The program's table has its x values at 0 and its y
    // values at 8, so the two bytes between them are skipped.
    put8(steer, 30, 0); // byte 405
    PartDb without;
    const Spec filled = build(without, program, with(without, place::steer, PartTable::Steer, steer));
    for (std::uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(filled.u8(at::steer_curve1 + k), 0x60 + k);
        EXPECT_EQ(filled.u8(at::steer_curve1 + 6 + k), 0x68 + k);
        EXPECT_EQ(filled.u8(at::steer_curve2 + k), 14 + k);
    }
}

TEST(SpecBuild, PowerPartsScaleInOrderInUnsignedArithmetic) {
    PartDb db;
    Equipment e;
    // Makes a row with two 16-bit percentages side by side, starting at `at_a`, because the part
    // tables keep them at different places.
    auto factors = [](std::uint16_t a, std::uint16_t b, std::size_t at_a) {
        DbBytes r = row(20);
        put16(r, at_a, a);
        put16(r, at_a + 2, b);
        return r;
    };
    fit(db, e, place::port_polish, PartTable::PortPolish, 1, factors(110, 120, 0));
    fit(db, e, place::natune, PartTable::Natune, 1, factors(105, 90, 4));
    DbBytes turbo = factors(200, 150, 4);
    put8(turbo, 9, 12);
    put8(turbo, 16, 5);
    put8(turbo, 17, 6);
    fit(db, e, place::turbine_kit, PartTable::TurbineKit, 1, turbo);
    // The largest factor shows that it is read as unsigned: taken as signed it would be -1 and the
    // scale would turn negative. The products also outgrow their fields, so only the low bits are
    // kept in the Spec.
    fit(db, e, place::supercharger, PartTable::Supercharger, 1, factors(65535, 65535, 0));
    for (std::uint32_t k = 0; k < 6; ++k) e.set_u8(place::turbine_settings + k, static_cast<std::uint8_t>(k + 1));
    const Spec s = build(db, us_program(), e);
    // top: 1000 -> 1100 -> 1155 -> 2310 -> 2310 x 65535 / 100 = 1513858 (low 16 bits 6530)
    EXPECT_EQ(s.u16(at::torque_scale_top), 1513858 & 0xFFFF);
    // base: 100 -> 120 -> 108 -> 162 -> 162 x 65535 / 100 = 106166 (low 8 bits)
    EXPECT_EQ(s.u8(at::torque_scale_base), 106166 & 0xFF);
    EXPECT_EQ(s.u8(at::turbo_9), 12);
    EXPECT_EQ(s.u8(at::rev_limit), 5);
    EXPECT_EQ(s.u8(at::power_rev), 6);
    EXPECT_EQ(s.u8(at::turbo_set_307), 1);
    EXPECT_EQ(s.u8(at::turbo_set_308), 2);
    EXPECT_EQ(s.u8(at::turbo_set_309), 3);
    EXPECT_EQ(s.u8(at::turbo_set_310), 4);
    EXPECT_EQ(s.u8(at::turbo_set_311), 5);
    EXPECT_EQ(s.u8(at::turbo_set_312), 6);
    // Without a turbine kit both scales are 0.
    e.set_part(place::turbine_kit, kNoPart);
    const Spec none = build(db, us_program(), e);
    EXPECT_EQ(none.u16(at::torque_scale_top), 0);
    EXPECT_EQ(none.u8(at::torque_scale_base), 0);
}

// Odd and negative inputs tell truncation from rounding down. Each part's percentage is applied
// and truncated in turn: -101 x 50 / 100 gives -50, where rounding down would give -51.
TEST(SpecBuild, DrivelinePartsScaleSignedTermsTowardZero) {
    PartDb db;
    DbBytes drive = row(24);
    put16(drive, 0, 500);                        // drive_0
    put16(drive, 2, 300);                        // friction
    put16(drive, 4, static_cast<std::uint16_t>(-101)); // drive_4
    put16(drive, 6, 201);                        // drive_6
    put16(drive, 8, static_cast<std::uint16_t>(-99));  // drive_8
    put16(drive, 10, 99);                        // drive_10
    Equipment e = with(db, place::drivetrain, PartTable::Drivetrain, drive);
    fit(db, e, place::flywheel, PartTable::Flywheel, 1, row(8, {{3, 50}, {4, 90}, {5, 50}, {6, 50}}));
    fit(db, e, place::clutch, PartTable::Clutch, 1, row(8, {{3, 100}, {4, 100}, {5, 99}, {6, 99}, {7, 77}}));
    fit(db, e, place::propeller_shaft, PartTable::PropellerShaft, 1, row(8, {{3, 50}, {4, 100}, {5, 100}, {6, 50}, {7, 50}}));
    const Spec s = build(db, us_program(), e);
    EXPECT_EQ(s.u16(at::drive_0), 250);
    EXPECT_EQ(s.u16(at::friction), 135); // 300 x 90 / 100 = 270, x 50 / 100
    EXPECT_EQ(s.i16(at::drive_4), -49);  // -101 x 50 / 100 = -50, x 99 / 100 = -49.5
    EXPECT_EQ(s.i16(at::drive_6), 99);   // 201 -> 100 -> 99
    EXPECT_EQ(s.i16(at::drive_8), -49);
    EXPECT_EQ(s.i16(at::drive_10), 49);
    EXPECT_EQ(s.u8(at::clutch_7), 77);
}

// Kind 1 gives 3 and kind 2 gives 2 whatever the muffler. Kinds 0 and 3 take the answer from the
// muffler: 1 when one is fitted with byte 6 set, otherwise 0. Kind 4, or no car row, gives 0 even
// with such a muffler.
TEST(SpecBuild, DriveCodeFollowsTheCarAndItsMuffler) {
    struct Case {
        int kind; // -1: no GENERIC_CAR row
        bool muffler;
        std::uint8_t muffler_6;
        std::uint8_t want;
    };
    for (Case c : {Case{-1, true, 1, 0}, Case{1, false, 0, 3}, Case{2, false, 0, 2}, Case{0, true, 1, 1},
                   Case{3, true, 1, 1}, Case{3, true, 0, 0}, Case{0, false, 1, 0}, Case{4, true, 1, 0}}) {
        PartDb db;
        Equipment e;
        if (c.kind >= 0) fit(db, e, place::car, PartTable::GenericCar, 1, row(24, {{17, static_cast<std::uint8_t>(c.kind)}}));
        if (c.muffler) fit(db, e, place::muffler, PartTable::Muffler, 1, row(8, {{6, c.muffler_6}}));
        EXPECT_EQ(build(db, us_program(), e).u8(at::car_drive_code), c.want) << c.kind << " " << c.muffler;
    }
}

// Rows of any content, any length, in any table, with settings and program bytes of any
// value: every one gives a Spec holding the constants (UBSan watches the arithmetic).
TEST(SpecBuild, RandomRowsSettingsAndProgramsAlwaysGiveASpec) {
    // The fixed seed makes the generator give the same sequence of numbers on each run.
    std::mt19937 random(46);
    auto bytes = [&](std::size_t n, bool extreme) {
        DbBytes out(n);
        for (auto& b : out) b = extreme ? (random() % 2 ? 0xFF : 0) : static_cast<std::uint8_t>(random());
        return out;
    };
    for (int round = 0; round < 24; ++round) {
        // One round in three uses only bytes of 0 and 255, which push sums and products to their
        // limits far more often than evenly spread bytes would.
        const bool extreme = round % 3 == 0;
        std::map<std::uint32_t, std::uint8_t> program_bytes;
        for (std::uint32_t a : {0x620E09u, 0x620E0Bu, 0x620E15u, 0x620E16u, 0x620E22u, 0x620E23u, 0x620E2Bu, 0x620E2Cu,
                                0x620E2Du})
            program_bytes[a] = extreme ? 255 : static_cast<std::uint8_t>(random());
        for (std::uint32_t a = 0x6224A0; a <= 0x6224A8; ++a) program_bytes[a] = extreme ? 255 : static_cast<std::uint8_t>(random());
        const Program program = test::spec_program(program_bytes, {round % 2 == 0, round % 4 == 1, Release(round % 3)});
        PartDb db;
        Equipment e;
        // Part places are 8 bytes apart. The table is drawn without regard to the place, so a
        // place may name a row meant for quite another kind of part, of any length from 1 to 300.
        for (std::uint32_t at_place = place::brake; at_place <= place::supercharger; at_place += 8) {
            const auto kind = static_cast<unsigned>(random() % 34);
            fit(db, e, at_place, kind, random() % 4, bytes(1 + random() % 300, extreme));
        }
        // Rows in the tables that other rows or the car place refer to, so that following an id
        // has a chance to reach data.
        for (unsigned kind : {PartTable::TireSize, PartTable::TireCompound, PartTable::TireForceVol, PartTable::GenericCar})
            for (std::uint32_t id = 0; id < 4; ++id) db.row(kind, id, bytes(1 + random() % 300, extreme));
        db.variation(random() % 2, bytes(1 + random() % 40, extreme));
        e.set_part(place::car, part_id(random() % 36, random() % 4));
        e.set_part(place::variation, random() % 2);
        e.set_part(place::grip_front_tire, part_id(random() % 36, random() % 4));
        e.set_part(place::grip_rear_tire, random() % 2 ? kNoPart : part_id(random() % 36, random() % 4));
        // The settings begin at byte 272, after the part places filled above, so this loop does
        // not disturb the fitted parts.
        for (std::uint32_t k = 272; k < Equipment::kSheetSize; ++k)
            e.set_u8(k, extreme ? 255 : static_cast<std::uint8_t>(random()));
        Spec s = build(db, program, e, static_cast<int>(random() % 5));
        SCOPED_TRACE(round);
        expect_constants(s);
        const unsigned bits = aid_switches(s, program, random() % 2, random() % 2, random() % 2, random() % 2);
        // The switches use five bits, 1, 2, 4, 8 and 16, so no result may reach 32.
        EXPECT_LT(bits, 32u);
    }
}

// The two rows agree in their first 208 bytes and the long one goes on with 0x77. Equal specs over
// all bytes mean that nothing from the tail was used.
TEST(SpecBuild, RowsLongerThan208BytesAreCut) {
    DbBytes engine = row(300, {{84, 24}, {111, 100}});
    for (std::size_t n = 208; n < 300; ++n) engine[n] = 0x77;
    DbBytes cut(engine.begin(), engine.begin() + 208);
    PartDb long_db, cut_db;
    const Spec a = build(long_db, us_program(), with(long_db, place::engine, PartTable::Engine, engine));
    const Spec b = build(cut_db, us_program(), with(cut_db, place::engine, PartTable::Engine, cut));
    EXPECT_EQ(a.bytes, b.bytes);
}

TEST(SpecBuild, NoPartsGiveTheZeroCar) {
    PartDb db;
    Equipment e;
    e.set_part(place::brake, part_id(34, 1)); // beyond the tables
    e.set_part(place::engine, part_id(0xFFFFFFF0, 1));
    const Spec s = build(db, us_program(), e);
    expect_constants(s);
    EXPECT_EQ(s.i16(at::weight), 0);
    EXPECT_EQ(s.u16(at::torque_scale_top), 0);
    EXPECT_EQ(s.u8(at::torque_scale_base), 0);
    EXPECT_EQ(s.u8(at::curve_points), 0);
    // These two percentages are settings on the sheet, not part data, so they keep the sheet's
    // starting value of 100 when no part is fitted.
    EXPECT_EQ(s.u8(at::power_percent), 100);
    EXPECT_EQ(s.u8(at::weight_percent), 100);
    EXPECT_EQ(s.u8(at::asm_flags), 0);
    // The defaults of the steering curve on a program that answers 0.
    for (std::uint32_t k = 0; k < 12; ++k) EXPECT_EQ(s.u8(at::steer_curve1 + k), 0);
}

TEST(SpecBuild, SettingsReachTheirSpecBytes) {
    PartDb db;
    // Byte 111 of the engine row gives the torque scale in tens: 25 becomes 250. The torque pair
    // set on the sheet later takes its place.
    Equipment e = with(db, place::engine, PartTable::Engine, row(113, {{111, 25}}));
    e.set_u8(place::power_level, 120);
    e.set_u8(place::weight_level, 90);
    e.set_u8(place::ballast, 40);
    e.set_u8(place::ballast + 1, 0xF6);
    for (std::uint32_t k = 0; k < 6; ++k) e.set_u8(place::lsd_settings + k, static_cast<std::uint8_t>(k + 10));
    e.set_u8(313, 1);
    e.set_u8(314, 2);
    e.set_u8(320, 3);
    e.set_u8(321, 4);
    e.set_u8(324, 5);
    e.set_u8(325, 6);
    e.set_u8(305, 7);
    e.set_u8(306, 8);
    e.set_u8(place::gear_slider, 31);
    fit(db, e, place::racing_modify, PartTable::RacingModify, 1, row(30));
    Spec s = build(db, us_program(), e);
    EXPECT_EQ(s.u16(at::torque_scale), 250);
    EXPECT_EQ(s.u8(at::power_percent), 120);
    EXPECT_EQ(s.u8(at::weight_percent), 90);
    EXPECT_EQ(s.u8(at::ballast), 40);
    EXPECT_EQ(s.i8(at::ballast_place), -10);
    for (std::uint32_t k = 0; k < 6; ++k) EXPECT_EQ(s.u8(at::diff_settings + k), k + 10);
    EXPECT_EQ(s.u8(at::camber_front), 1);
    EXPECT_EQ(s.u8(at::camber_rear), 2);
    EXPECT_EQ(s.u8(at::toe_front), 3);
    EXPECT_EQ(s.u8(at::toe_rear), 4);
    EXPECT_EQ(s.u8(at::susp_setting_front), 5);
    EXPECT_EQ(s.u8(at::susp_setting_rear), 6);
    EXPECT_EQ(s.u8(at::downforce_front), 7);
    EXPECT_EQ(s.u8(at::downforce_rear), 8);
    EXPECT_EQ(s.u8(at::top_speed_setting), 31);
    // The nitrous setting needs the part; the torque pair replaces the engine's scale.
    EXPECT_EQ(s.u8(at::nitro_setting), 0);
    e.set_u8(place::nos_setting, 45);
    // Written and read as one 16-bit value; a non-zero pair overrides the 250 that the engine row
    // would give.
    e.set_u16(place::spec_pair, 0x0100);
    e.set_part(place::nos, part_id(PartTable::Nos, 1));
    PartDb again;
    // A fresh database with the same rows plus the nitrous part.
    again.row(PartTable::Engine, 1, row(113, {{111, 25}}));
    again.row(PartTable::RacingModify, 1, row(30));
    again.row(PartTable::Nos, 1, row(4, {{0, 0x34}, {1, 0x12}}));
    s = build(again, us_program(), e);
    EXPECT_EQ(s.u8(at::nitro_setting), 45);
    EXPECT_EQ(s.u16(at::nitro_0), 0x1234);
    EXPECT_EQ(s.u16(at::torque_scale), 0x0100);
}

struct AidCase {
    const char* note;
    std::uint8_t k, n, m;
    bool asm_wanted, tcs_wanted;
    std::uint8_t flags, tcs_on;
    unsigned want;
    std::uint8_t want_flags;
};

class AidSwitches : public testing::TestWithParam<AidCase> {};

// Bit 1 reports TCS and bit 4 reports ASM. Bit 2 follows k: TCS for 1, ASM for 2, set regardless
// for 3, otherwise clear. Bit 16 follows n: ASM for 1, set regardless for 2, otherwise clear. With
// TCS alone and k and n both 2, that makes 1 + 16. Bit 8 simply mirrors the `extra` argument.
TEST_P(AidSwitches, BitsByTheProgramsBytes) {
    const AidCase& c = GetParam();
    const Program program = test::spec_program({{0x620E09, c.k}, {0x620E0B, c.n}, {0x6224A8, c.m}});
    for (bool extra : {false, true}) {
        Spec s;
        s.set8(at::asm_flags, c.flags);
        s.set8(at::tcs_on, c.tcs_on);
        EXPECT_EQ(aid_switches(s, program, c.asm_wanted, c.tcs_wanted, extra, false), c.want | (extra ? 8u : 0u));
        // The call changes the Spec too: an aid that is not wanted is cleared. A wanted ASM keeps
        // its flags even when they do not count as on, as in the case of 0x80 with m set.
        EXPECT_EQ(s.u8(at::asm_flags), c.want_flags);
        EXPECT_EQ(s.u8(at::tcs_on), c.tcs_wanted ? c.tcs_on : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AidSwitches,
    testing::Values(
        // t and a both on: k picks bit 1, n bit 4.
        AidCase{"k1 n1 both on", 1, 1, 0, true, true, 0x01, 1, 1 | 2 | 4 | 16, 0x01},
        AidCase{"k2 n2 both on", 2, 2, 0, true, true, 0x01, 1, 1 | 2 | 4 | 16, 0x01},
        AidCase{"k3 n0 both on", 3, 0, 0, true, true, 0x01, 1, 1 | 2 | 4, 0x01},
        AidCase{"k0 n3 both on", 0, 3, 0, true, true, 0x01, 1, 1 | 4, 0x01},
        // TCS only.
        AidCase{"k1 tcs only", 1, 1, 0, false, true, 0x01, 1, 1 | 2, 0x00},
        AidCase{"k2 tcs only", 2, 2, 0, false, true, 0x01, 1, 1 | 16, 0x00},
        AidCase{"k3 nothing", 3, 2, 0, false, false, 0x01, 1, 2 | 16, 0x00},
        AidCase{"k1 tcs wanted but off", 1, 0, 0, false, true, 0x01, 0, 0, 0x00},
        // ASM only: with m set, only the low six flag bits count, and unwanted ASM keeps 0xC0.
        AidCase{"k2 asm only", 2, 1, 0, true, false, 0x80, 1, 4 | 2 | 16, 0x80},
        AidCase{"asm high bits m", 2, 1, 7, true, false, 0x80, 0, 0, 0x80},
        AidCase{"asm low bits m", 2, 1, 7, true, false, 0x81, 0, 4 | 2 | 16, 0x81},
        AidCase{"asm unwanted m keeps c0", 2, 1, 7, false, false, 0xC3, 0, 0, 0xC0},
        AidCase{"asm unwanted clears", 2, 1, 0, false, false, 0xC3, 0, 0, 0x00},
        AidCase{"asm no flags", 2, 1, 0, true, false, 0x00, 0, 0, 0x00},
        AidCase{"k other", 200, 255, 0, true, true, 0x01, 1, 1 | 4, 0x01}),
    test::NoteName{});

TEST(AidSwitches, AidsOffTurnsBothOffWhateverTheOptions) {
    for (std::uint8_t m : {0, 1}) {
        // With k at 3 and n at 2, bits 2 and 16 are set regardless, so they remain even with both
        // aids off. The last argument overrides the two wishes in `options`, while the third
        // option still sets bit 8.
        const Program program = test::spec_program({{0x620E09, 3}, {0x620E0B, 2}, {0x6224A8, m}});
        for (int options = 0; options < 8; ++options) {
            Spec s;
            s.set8(at::asm_flags, 0xFF);
            s.set8(at::tcs_on, 1);
            const unsigned bits = aid_switches(s, program, options & 1, options & 2, options & 4, true);
            EXPECT_EQ(bits & 5u, 0u);
            EXPECT_EQ(bits, 2u | 16u | (options & 4 ? 8u : 0u));
            EXPECT_EQ(s.u8(at::tcs_on), 0);
            EXPECT_EQ(s.u8(at::asm_flags), m ? 0xC0 : 0);
        }
    }
}

TEST(Equipment, CreationValuesAndPlaces) {
    const Equipment e;
    for (std::uint32_t p : {0u, 8u, 16u, 376u, 384u}) EXPECT_EQ(e.part(p), -1);
    for (std::uint32_t p = 32; p <= 264; p += 8) EXPECT_EQ(e.part(p), -1) << p;
    for (std::uint32_t b = 272; b < 376; ++b) {
        const std::uint8_t want = b == 352 || b == 353 ? 255 : b >= 354 && b <= 356 ? 100 : b == 358 ? 1 : 0;
        EXPECT_EQ(e.u8(b), want) << b;
    }
    // The eight bytes at 24 are not an empty part place: only the first is 255, where an empty
    // place holds -1 and so has 255 in all eight.
    EXPECT_EQ(e.u8(24), 255);
    for (std::uint32_t b = 25; b < 32; ++b) EXPECT_EQ(e.u8(b), 0);
    Equipment f;
    f.set_part(place::engine, part_id(12, 0x01020304));
    EXPECT_EQ(f.part(place::engine), 0x0000000C01020304);
    // Ids are stored little-endian, so the row's lowest byte comes first and the table number 12
    // starts at the fifth byte. The neighbouring places are read afterwards to show that the write
    // covers exactly eight bytes.
    EXPECT_EQ(f.u8(place::engine), 0x04);
    EXPECT_EQ(f.u8(place::engine + 4), 0x0C);
    EXPECT_EQ(f.part(place::engine - 8), -1);
    EXPECT_EQ(f.part(place::engine + 8), -1);
}

const char* golden_path() { return KELV_SPEC_GOLDEN; }

TEST(SpecBuild, TheFullyEquippedCarIsPinned) {
    PartDb db;
    const Equipment e = test::full_car(db);
    const Program program = test::spec_program(test::full_car_program_bytes(), {true, false, Release::europe});
    const Spec s = build(db, program, e);
    expect_constants(s);
    // A few figures worked by hand: weight 1280 x 950 / 1000 = 1216, x 990 / 1000 = 1203;
    // chassis_29 160 x 95 / 100 = 152, x 97 / 100 = 147, raised to Europe's 200.
    EXPECT_EQ(s.i16(at::weight), 1203);
    EXPECT_EQ(s.u8(at::chassis_29), 200);
    // Worked from 147, the value before Europe's raise to 200; the truncated 176 then stands
    // because it is not raised further.
    EXPECT_EQ(s.u8(at::chassis_29_a), 176); // 147 x 120 / 100
    EXPECT_EQ(s.u8(at::chassis_29_b), 210); // 147 x 70 / 100 = 102, raised
    EXPECT_EQ(s.u8(at::default_284), 33);
    EXPECT_EQ(s.u8(at::car_drive_code), 1);
    EXPECT_EQ(s.u16(at::body_width), 1795);
    EXPECT_EQ(s.u16(at::variation_32), 20125);
    EXPECT_EQ(s.u8(at::gear_count), 6);
    // Entry 7, the first gear beyond the count of 6, is cleared, while entry 12 keeps the final
    // drive.
    EXPECT_EQ(s.u16(at::gear_settings + 14), 0xFFFF);
    EXPECT_EQ(s.u16(at::gear_settings + 24), 4100);
    // With this variable set, the golden file is rewritten from the spec just built and then read
    // back below, so the byte comparison passes by construction in such a run. The hand-worked
    // checks above do not depend on the file and still apply.
    if (std::getenv("KELV_WRITE_GOLDEN")) {
        std::ofstream(golden_path(), std::ios::binary).write(reinterpret_cast<const char*>(s.bytes.data()), Spec::kSize);
    }
    const std::vector<std::uint8_t> golden = test::read_bytes(golden_path());
    // Stops the test on a missing or short file, since the loop below indexes the golden bytes
    // without checking. The loop itself uses EXPECT, so one run lists each differing byte.
    ASSERT_EQ(golden.size(), Spec::kSize);
    for (std::size_t n = 0; n < Spec::kSize; ++n) EXPECT_EQ(s.bytes[n], golden[n]) << "byte " << n;
}

} // namespace
} // namespace kelv::sim
