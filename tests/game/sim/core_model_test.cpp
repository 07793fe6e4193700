/*
 * Checks how a car's Spec bytes and a program's tables are turned into the block and tables the
 * simulation core reads. Most expectations are worked by hand from byte offsets, and one test
 * compares random Specs with a python3 model of the same layout. Core is the 994-byte output
 * block: core_of fills it through core_spec, and u16_of, written_gears and hex_of read it back.
 * curve_of and gears_of build Specs with one part filled in, so that a wrong byte points to one
 * rule. The tests share no state.
 */
#include "game/sim/core_model.h"

#include "engine/base/bytes.h"
#include "game/program/program.h"
#include "game/sim/record_build.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace kelv::sim {
namespace {

using Table = torv::sim::exact::ProgramData::Table;
using Core = std::array<std::uint8_t, 994>;

// The mapping is many to one: surfaces 12 to 15 share row 15, surfaces 22 and 23 share row 14, and
// 16 to 19 fall to row 0 together with numbers outside 0 to 23. The way back from row 15 therefore
// has four candidates, and the lowest, 12, is the one expected.
TEST(CoreSurface, MapsTheCourseSurfacesToCoreRows) {
    const int want[24] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 15, 15, 15, 0, 0, 0, 0, 12, 13, 14, 14};
    for (int s = 0; s < 24; ++s) EXPECT_EQ(core_surface(s), want[s]) << s;
    EXPECT_EQ(core_surface(23), 14);
    EXPECT_EQ(core_surface(24), 0);
    EXPECT_EQ(core_surface(-1), 0);
    EXPECT_EQ(surface_of_core_row(15), 12);
}

TEST(WheelLayoutIndex, IsSpecByteTwo) {
    Spec s{};
    s.bytes[2] = 5;
    // The neighbours hold a different value, so reading one byte too early or too late gives 9
    // instead of 5.
    s.bytes[1] = 9;
    s.bytes[3] = 9;
    EXPECT_EQ(wheel_layout_index(s), 5);
}

// A nonzero byte that tells its address apart from its neighbours.
std::uint8_t code_of(std::uint32_t a) { return static_cast<std::uint8_t>((a * 37 + (a >> 8)) % 255 + 1); }

// The program keeps 24 entries a column and the core 16, so each column is picked through s[]. The
// program's columns start at 0x620CF4, 0x620D0C (two bytes an entry), 0x620D3C, 0x620D54 and
// 0x620D6C; the core's start at 28, 44, 76, 92 and 108. Each byte is a code of its own address,
// which makes a wrong pick visible.
TEST(CoreProgram, TheFullEditionsBytesGoWhereTheCoreRowsPickThem) {
    std::map<std::uint32_t, std::uint8_t> bytes;
    for (std::uint32_t a = 0x620CD8; a < 0x620E28; ++a) bytes[a] = code_of(a);
    for (std::uint32_t a = 0x622430; a < 0x622490; ++a) bytes[a] = code_of(a);
    const Program program = test::spec_program(bytes);
    const auto data = core_program(program);
    const auto built_in = torv::sim::exact::ProgramData::synthetic(torv::sim::Program::ntsc_u);
    // The surface of each core row: 0-11 the same, then 20, 21, 22 and 12.
    const std::uint32_t s[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 20, 21, 22, 12};
    std::vector<std::uint8_t> want(288);
    for (std::uint32_t j = 0; j < 28; ++j) want[j] = code_of(0x620CD8 + j);
    for (std::uint32_t i = 0; i < 16; ++i) {
        want[28 + i] = code_of(0x620CF4 + s[i]);
        // Both bytes of an entry must come from the same surface. Row 12 takes surface 20, so
        // want[68] and want[69] come from 0x620D34 and 0x620D35.
        want[44 + 2 * i] = code_of(0x620D0C + 2 * s[i]);
        want[45 + 2 * i] = code_of(0x620D0D + 2 * s[i]);
        want[76 + i] = code_of(0x620D3C + s[i]);
        want[92 + i] = code_of(0x620D54 + s[i]);
        want[108 + i] = code_of(0x620D6C + s[i]);
    }
    for (std::uint32_t j = 0; j < 8; ++j) want[124 + j] = code_of(0x620D84 + j);
    // These eight bytes stay built-in: the program's own bytes at 0x620D8C to 0x620D93 are passed
    // over, and copying resumes at 0x620D94.
    for (std::uint32_t j = 0; j < 8; ++j) want[132 + j] = built_in.b(Table::static_block, 132 + j);
    for (std::uint32_t j = 0; j < 148; ++j) want[140 + j] = code_of(0x620D94 + j);
    EXPECT_EQ(data.tables[static_cast<std::size_t>(Table::static_block)].bytes, want);
    // Four bytes a surface, picked in the same row order: row 15 is surface 12, so soft[60] to
    // soft[63] come from 0x622460 to 0x622463.
    std::vector<std::uint8_t> soft(64);
    for (std::uint32_t i = 0; i < 16; ++i)
        for (std::uint32_t k = 0; k < 4; ++k) soft[4 * i + k] = code_of(0x622430 + 4 * s[i] + k);
    EXPECT_EQ(data.tables[static_cast<std::size_t>(Table::soft_materials)].bytes, soft);
    // Tables 0 and 4 are left out here; each remaining table has to equal the built-in one, so a
    // program's bytes must not leak into it.
    for (int t = 0; t < torv::sim::exact::ProgramData::kTableCount; ++t) {
        if (t == 0 || t == 4) continue;
        EXPECT_EQ(data.tables[static_cast<std::size_t>(t)], built_in.tables[static_cast<std::size_t>(t)]) << t;
    }
}

TEST(CoreProgram, AnUnlocatedForelapProgramKeepsTheBuiltInTables) {
    const test::ForelapRoutineImage r = test::forelap_routine_image(test::kForelapPlaces);
    auto image = std::make_shared<torv::CoreImage>();
    image->load = image->entry = test::kForelapBase;
    image->memory = r.image;
    image->size = static_cast<std::uint32_t>(r.image.size());
    const Program program = Program::from_core(image, true);
    // Without this the comparison below could pass for a program that was not recognised as the
    // forelap kind at all.
    ASSERT_TRUE(program.forelap);
    const auto built_in = torv::sim::exact::ProgramData::synthetic(torv::sim::Program::ntsc_u);
    const auto data = core_program(program);
    EXPECT_EQ(data.tables, built_in.tables);
    EXPECT_EQ(core_program(Program{}).tables, built_in.tables);
}

// The core spec of an all-zero Spec, from the layout: the constants, 1200 kg, an empty curve,
// and six tyre records with their point counts.
Core zero_core() {
    // Starts from zero, so each assignment below names a byte that core_spec must set even when
    // the Spec holds nothing.
    Core c{};
    c[15] = 0x09;
    c[16] = 0x02;
    c[18] = 1;
    // 0x04B0 is 1200, low byte first.
    c[42] = 0xB0;
    c[43] = 0x04;
    // An unused curve position reads 255, while its 16-bit value at 130 onwards stays 0.
    for (int i = 0; i < 16; ++i) c[114 + i] = 255;
    // Gears 1 to 7, at bytes 184 to 197, are marked unused with 0xFFFF. Gear 0 at 182 is written
    // even with a gear count of 0, so it stays 0 here.
    for (int i = 1; i <= 7; ++i) c[182 + 2 * i] = c[183 + 2 * i] = 0xFF;
    for (std::uint32_t k = 0; k < 6; ++k) {
        // Six records of 112 bytes from 322 end at 994, the size of the block.
        const std::uint32_t t = 322 + 112 * k;
        c[t + 2] = 8;
        c[t + 19] = 6;
        c[t + 38] = 6;
        c[t + 57] = 4;
        c[t + 94] = 6;
    }
    return c;
}

Core core_of(const Spec& s) {
    Core c;
    // The filler shows up any byte that core_spec leaves unwritten, since a comparison with
    // expected bytes then meets 0xCC instead of a lucky zero.
    c.fill(0xCC);
    core_spec(s, c);
    return c;
}

TEST(CoreSpec, AZeroSpecGivesTheConstantsOnly) {
    EXPECT_EQ(core_of(Spec{}), zero_core());
}

std::uint16_t u16_of(const Core& c, std::size_t at) { return torv::ByteView(c).u16(at); }

// Fills n points but stores count separately, so that a count larger than the real number of
// points can be tried. With n = 24 the last point is position 217 and value 20573, which still fit
// in 8 and 16 bits.
Spec curve_of(unsigned n, unsigned count) {
    Spec s{};
    s.set8(191, count);
    for (unsigned i = 0; i < n; ++i) {
        s.set8(192 + i, 10 + 9 * i);
        s.set16(216 + 2 * i, 1000 + 37 * i * i);
    }
    return s;
}

// Checks all 16 slots, so that the slots after the last point are seen to hold 255 and 0 and not
// leftovers.
TEST(CoreSpec, CurvesOfSixteenOrFewerPointsStayAsTheyAre) {
    for (unsigned n : {1u, 10u, 16u}) {
        const Core c = core_of(curve_of(n, n));
        EXPECT_EQ(c[113], n);
        for (unsigned i = 0; i < 16; ++i) {
            EXPECT_EQ(c[114 + i], i < n ? 10 + 9 * i : 255) << n << " " << i;
            EXPECT_EQ(u16_of(c, 130 + 2 * i), i < n ? 1000 + 37 * i * i : 0) << n << " " << i;
        }
    }
}

TEST(CoreSpec, ACurveOfTwentyFourPointsIsCutToSixteen) {
    // The position list has room for 24 bytes, 192 to 215, before the values begin at 216. A count
    // of 200 must therefore be held to 24, and both counts give the same end points.
    for (unsigned count : {24u, 200u}) {
        const Core c = core_of(curve_of(24, count));
        EXPECT_EQ(c[113], 16);
        // The end points stay.
        EXPECT_EQ(c[114], 10);
        EXPECT_EQ(c[129], 10 + 9 * 23);
        EXPECT_EQ(u16_of(c, 130), 1000);
        EXPECT_EQ(u16_of(c, 160), 1000 + 37 * 23 * 23);
    }
}

// A weight of 0 is replaced by 1200 first, then the level is taken as a percentage, then the
// ballast is added: 1200 * 50 / 100 + 7 = 607. A level of 0 leaves the weight as it is (1500 + 20
// = 1520). Division drops the fraction towards zero, so 999 at 33 gives 329 and -999 gives -329,
// not -330.
TEST(CoreSpec, WeightDefaultsTo1200BeforeItsLevelAndTheBallast) {
    struct Case {
        std::int16_t weight;
        std::uint8_t level, ballast;
        std::uint16_t want;
    };
    for (const Case& c : {Case{0, 0, 0, 1200}, Case{0, 50, 7, 607}, Case{1000, 100, 3, 1003}, Case{999, 33, 0, 329},
                          Case{-999, 33, 0, static_cast<std::uint16_t>(-329)}, Case{1500, 0, 20, 1520}}) {
        Spec s{};
        s.set16(32, static_cast<std::uint16_t>(c.weight));
        s.set8(8, c.level);
        s.set8(5, c.ballast);
        EXPECT_EQ(u16_of(core_of(s), 42), c.want) << c.weight << " " << int{c.level};
    }
}

// A value of 0 counts as 1000 when the level is 50, giving 500, but stays 0 at levels 0 and 100.
// Otherwise the level is a percentage with the fraction dropped: 999 * 7 / 100 = 69.
TEST(CoreSpec, PowerValueTakesItsLevel) {
    struct Case {
        std::uint16_t value;
        std::uint8_t level;
        std::uint16_t want;
    };
    for (const Case& c : {Case{0, 100, 0}, Case{0, 50, 500}, Case{0, 0, 0}, Case{300, 150, 450}, Case{999, 7, 69}}) {
        Spec s{};
        s.set16(264, c.value);
        s.set8(7, c.level);
        EXPECT_EQ(u16_of(core_of(s), 162), c.want) << c.value << " " << int{c.level};
    }
}

// Gear values 0 to 7 at Spec bytes 312 onwards, the count at 341, scale V at 338, divisor W
// at 336, mode X at 340.
Spec gears_of(std::array<std::int16_t, 8> values, unsigned count, std::int16_t v = 0, std::int16_t w = 0,
              unsigned x = 0) {
    Spec s{};
    for (unsigned i = 0; i < 8; ++i) s.set16(312 + 2 * i, static_cast<std::uint16_t>(values[i]));
    s.set8(341, count);
    s.set16(338, static_cast<std::uint16_t>(v));
    s.set16(336, static_cast<std::uint16_t>(w));
    s.set8(340, x);
    return s;
}

std::array<std::uint16_t, 8> written_gears(const Core& c) {
    std::array<std::uint16_t, 8> g;
    for (std::size_t i = 0; i < 8; ++i) g[i] = u16_of(c, 182 + 2 * i);
    return g;
}

// Gear 3 is 0, so the count of 6 becomes 2 and the later gears are written as 0xFFFF although
// their own values are positive. A count of 9 is held to 7, the last gear with a slot, and a
// negative gear ends the list just as a zero does.
TEST(CoreSpec, TheGearCountStopsAtTheFirstGearBelowOne) {
    const Core c = core_of(gears_of({3000, 3500, 2000, 0, 1200, 1000, 900, 800}, 6));
    EXPECT_EQ(c[200], 2);
    EXPECT_EQ(written_gears(c), (std::array<std::uint16_t, 8>{3000, 3500, 2000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    const Core nine = core_of(gears_of({3000, 3500, 2000, 1500, 1200, 1000, 900, 800}, 9));
    EXPECT_EQ(nine[200], 7);
    EXPECT_EQ(written_gears(nine), (std::array<std::uint16_t, 8>{3000, 3500, 2000, 1500, 1200, 1000, 900, 800}));
    const Core negative = core_of(gears_of({3000, 3500, -2, 1500, 1200, 1000, 900, 800}, 5));
    EXPECT_EQ(negative[200], 1);
}

TEST(CoreSpec, GearValuesScaleByMode) {
    const std::array<std::int16_t, 8> g = {3001, 3500, 2000, 1500, 1200, 1000, 901, 800};
    // X = 1: gear 0 and the written gears times V / 1000, halves away from zero.
    EXPECT_EQ(written_gears(core_of(gears_of(g, 4, 1500, 0, 1))),
              (std::array<std::uint16_t, 8>{4502, 5250, 3000, 2250, 1800, 0xFFFF, 0xFFFF, 0xFFFF}));
    // X = 2 and 5 gears or more: gears 0, 5, 6 and 7 times V / W (4000 when W is below 500).
    EXPECT_EQ(written_gears(core_of(gears_of(g, 7, 2000, 0, 2))),
              (std::array<std::uint16_t, 8>{1501, 3500, 2000, 1500, 1200, 500, 451, 400}));
    // W is 1000 here, so it is used itself and the factor is 2, not the 0.5 of the case before.
    EXPECT_EQ(written_gears(core_of(gears_of(g, 7, 2000, 1000, 2))),
              (std::array<std::uint16_t, 8>{6002, 3500, 2000, 1500, 1200, 2000, 1802, 1600}));
    // The product is taken as unsigned 32 bits: reverse at -1 times 1500 is 2^32 - 1500, whose
    // thousandth rounds to 4294966, kept to its low 16 bits (0x8936).
    EXPECT_EQ(written_gears(core_of(gears_of({-1, 3500, 0, 0, 0, 0, 0, 0}, 4, 1500, 0, 1)))[0], 0x8936);
    // X = 2 with 4 gears, and V below 500, scale nothing.
    EXPECT_EQ(written_gears(core_of(gears_of(g, 4, 2000, 0, 2))),
              (std::array<std::uint16_t, 8>{3001, 3500, 2000, 1500, 1200, 0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(written_gears(core_of(gears_of(g, 4, 499, 0, 1))),
              (std::array<std::uint16_t, 8>{3001, 3500, 2000, 1500, 1200, 0xFFFF, 0xFFFF, 0xFFFF}));
}

// Up to 60 a byte passes unchanged; from 61 on it is divided by ten with halves rounded up, so 64
// gives 6, 65 gives 7 and 255 gives 26. The second byte gets the complement, which runs both
// outputs through different values at once.
TEST(CoreSpec, SteeringBytesAboveSixtyTakeTheirTenth) {
    for (auto [value, want] : {std::pair{0, 0}, {60, 60}, {61, 6}, {64, 6}, {65, 7}, {255, 26}}) {
        Spec s{};
        s.set8(458, value);
        s.set8(459, 255 - value);
        const Core c = core_of(s);
        EXPECT_EQ(c[284], want) << value;
        const int other = 255 - value;
        EXPECT_EQ(c[285], other < 61 ? other : (other + 5) / 10) << value;
    }
}

TEST(CoreSpec, TyreRecordsLieAt322InStepsOf112) {
    Spec s{};
    for (std::uint32_t k = 0; k < 6; ++k)
        for (std::uint32_t r = 0; r < 168; ++r) s.set8(Spec::tire(k, r), 1 + k * 20 + r % 17);
    const Core c = core_of(s);
    for (std::uint32_t k = 0; k < 6; ++k) {
        const std::uint32_t t = 322 + 112 * k;
        auto R = [&](std::uint32_t r) { return static_cast<int>(1 + k * 20 + r % 17); };
        EXPECT_EQ(c[t + 0], R(0));
        EXPECT_EQ(c[t + 1], R(2));
        EXPECT_EQ(c[t + 107], R(1));
        EXPECT_EQ(c[t + 90], R(112));
        EXPECT_EQ(c[t + 3], R(16));
        EXPECT_EQ(c[t + 18], R(31));
        EXPECT_EQ(c[t + 58], R(92));
        EXPECT_EQ(c[t + 106], R(91));
        // The point counts are constants of the layout: they match those of the zero Spec although
        // the source bytes are now filled.
        for (auto [at, count] : {std::pair{2u, 8}, {19u, 6}, {38u, 6}, {57u, 4}, {94u, 6}}) EXPECT_EQ(c[t + at], count) << k;
        for (std::uint32_t z : {66u, 70u, 74u, 91u, 92u, 93u, 108u, 111u}) EXPECT_EQ(c[t + z], 0) << k << " " << z;
    }
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Two digits a byte, so byte n of a block starts at character 2 * n; the substr calls below
    // rely on that.
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Random Specs, with curves of 17 to 24 points and gear tables of every mode, through a
// python3 model of the layout in double precision.
TEST(CoreSpecOutside, MatchesThePythonModel) {
    if (!test::require_program("python3")) return;
    // The fixed seed gives the same Specs on each run, so a reported index can be reproduced.
    std::mt19937 random(116);
    std::vector<Spec> specs;
    std::string lines;
    for (int n = 0; n < 400; ++n) {
        Spec s;
        for (auto& b : s.bytes) b = static_cast<std::uint8_t>(random());
        // More than 16 points, so that each Spec goes through the cutting of the curve.
        s.set8(191, 17 + random() % 8);
        if (n % 2 == 0) {
            // Rising positions, with repeats and ties in the estimate errors.
            unsigned x = random() % 20;
            for (unsigned i = 0; i < 24; ++i) s.set8(192 + i, x += random() % 12);
            if (n % 4 == 0)
                for (unsigned i = 0; i < 24; ++i) s.set16(216 + 2 * i, 100 * (i % 5));
        }
        s.set8(341, random() % 10);
        s.set8(340, random() % 4);
        if (random() % 4 != 0) s.set16(338, 400 + random() % 32000);
        if (random() % 2 != 0) s.set16(336, 400 + random() % 32000);
        // About one forward gear in six becomes zero or, with the top bit set, negative, which
        // ends the gear list early. Gear 0 is left alone because it does not take part in that
        // count.
        for (unsigned i = 1; i < 8; ++i)
            if (random() % 6 == 0) s.set16(312 + 2 * i, random() % 3 == 0 ? 0 : 0x8000 | random());
        s.set8(7, random() % 3 == 0 ? 100 : random() % 256);
        s.set8(8, random() % 3 == 0 ? 0 : random() % 256);
        specs.push_back(s);
        lines += hex_of(s.bytes) + "\n";
    }
    test::TempDir dir;
    test::write_file(dir / "specs.txt", lines);
    // Stops here when the model fails, before its output is read.
    ASSERT_EQ(test::run_command("python3 '" KELV_CORE_SPEC_MODEL "' < '" + (dir / "specs.txt").string() + "' > '" +
                                (dir / "core.txt").string() + "'"),
              0);
    std::istringstream model(test::read_file(dir / "core.txt"));
    std::string want;
    for (std::size_t n = 0; n < specs.size(); ++n) {
        ASSERT_TRUE(std::getline(model, want)) << n;
        const Core c = core_of(specs[n]);
        const std::string got = hex_of(c);
        // The curve and the gears first, so that a difference there reads as such.
        EXPECT_EQ(got.substr(2 * 113, 2 * 49), want.substr(2 * 113, 2 * 49)) << n;
        // Bytes 182 to 200: eight gears, two bytes between, and the gear count.
        EXPECT_EQ(got.substr(2 * 182, 2 * 19), want.substr(2 * 182, 2 * 19)) << n;
        EXPECT_EQ(got, want) << n;
    }
}

} // namespace
} // namespace kelv::sim
