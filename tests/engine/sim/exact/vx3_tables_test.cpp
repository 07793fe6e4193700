/*
 * Pins the contents of the built-in tables that vx3_table returns for each table and release. The
 * tests compare releases with each other, compare short tables and the given parts of long ones
 * with literal rows, and count the bytes that vx3_known marks as known. Those marks decide what
 * vx3_equal compares, so bytes outside them may differ without breaking equality. Every common
 * table is also run through its own validator from kTableDefs, and packed is checked for refusing
 * a wrong size.
 */
#include "engine/base/bytes.h"
#include "engine/sim/exact/vx3_tables.h"

#include "engine/sim/exact/table_sites.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using torv::sim::Program;
using torv::sim::exact::HudMessage;
using torv::sim::exact::kTableDefs;
using torv::sim::exact::packed;
using torv::sim::exact::ProgramData;
using torv::sim::exact::vx3_equal;
using torv::sim::exact::vx3_known;
using torv::sim::exact::vx3_table;
using Table = ProgramData::Table;

// Spans have no operator==, so tables are copied into vectors before EXPECT_EQ.
std::vector<std::uint8_t> copy(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

std::uint32_t word_at(std::span<const std::uint8_t> s, std::size_t at) { return torv::ByteView(s).u32(at); }

TEST(Vx3Tables, PalHudMessagesDifferOnlyInTheSpeedValues) {
    const auto ntsc = vx3_table(Table::hud_messages, Program::ntsc_u);
    const auto pal = vx3_table(Table::hud_messages, Program::pal);
    ASSERT_EQ(ntsc.size(), 128u);
    ASSERT_EQ(pal.size(), 128u);
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < 128; ++i)
        if (ntsc[i] != pal[i]) differing.push_back(i);
    // Messages are 8 bytes long with the value at byte 4, so message 6 differs at byte 52. One
    // byte per message is enough, since 120 and 100 both fit in the low byte.
    EXPECT_EQ(differing, (std::vector<std::size_t>{8 * 6 + 4, 8 * 7 + 4, 8 * 8 + 4, 8 * 9 + 4, 8 * 12 + 4}));
    for (std::size_t m : {6, 7, 8, 9, 12}) {
        EXPECT_EQ(word_at(ntsc, 8 * m + 4), 120u) << m;
        EXPECT_EQ(word_at(pal, 8 * m + 4), 100u) << m;
    }
    EXPECT_EQ(copy(vx3_table(Table::hud_messages, Program::ntsc_j)), copy(ntsc));
    EXPECT_EQ(copy(vx3_table(Table::hud_messages, Program::ombrel_third_asia)), copy(ntsc));
}

TEST(Vx3Tables, EveryOtherTableIsSharedByEveryRelease) {
    for (int t = 0; t < ProgramData::kCommonTables; ++t) {
        // The PAL release has its own message values, so this table would fail the comparison
        // below.
        if (t == static_cast<int>(Table::hud_messages)) continue;
        const auto table = static_cast<Table>(t);
        const auto first = copy(vx3_table(table, Program::ntsc_u));
        EXPECT_EQ(first.size(), ProgramData::size_of(table)) << t;
        EXPECT_EQ(vx3_known(table).size(), first.size()) << t;
        for (int r = 1; r < torv::sim::kProgramCount; ++r)
            EXPECT_EQ(copy(vx3_table(table, static_cast<Program>(r))), first) << t << " " << r;
    }
    // A table without built-in bytes gives an empty span rather than an error.
    EXPECT_TRUE(vx3_table(Table::special_labels, Program::ntsc_u).empty());
    EXPECT_TRUE(vx3_known(Table::pod_messages).empty());
}

TEST(Vx3Tables, LockCurveEndsWithCurveB) {
    const auto lock = vx3_table(Table::spec_lock_curve, Program::ntsc_u);
    const auto b = vx3_table(Table::spec_curve_b, Program::ntsc_u);
    // The lock curve is 16 bytes of its own followed by the 14 bytes of curve b. Changing curve b
    // therefore means changing both tables.
    EXPECT_EQ(copy(lock.subspan(16)), copy(b));
    EXPECT_EQ(copy(b), (std::vector<std::uint8_t>{0, 31, 62, 105, 165, 255, 0, 0, 0, 28, 61, 114, 180, 196}));
}

TEST(Vx3Tables, GivenRowsOfTheShortTables) {
    const auto value = [](Table t) { return copy(vx3_table(t, Program::ntsc_u)); };
    EXPECT_EQ(value(Table::surface_classes), (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 2, 2, 2, 2}));
    // Differs from surface_classes at index 6 alone, where the class is 2 instead of 1.
    EXPECT_EQ(value(Table::spec_surface_classes),
              (std::vector<std::uint8_t>{0, 0, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 2, 2, 2, 2}));
    // Three little-endian words: 6, 2 and 1.
    EXPECT_EQ(value(Table::initial_lines), (std::vector<std::uint8_t>{6, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(value(Table::line_order), (std::vector<std::uint8_t>{6, 0, 1, 2, 5, 3, 4, 7}));
    // Eight letters with no terminating zero, so the string is built from the iterators.
    const auto letters = value(Table::lsd_types);
    EXPECT_EQ(std::string(letters.begin(), letters.end()), "frnmhvyt");
    const auto sectors = vx3_table(Table::machine_sectors, Program::ntsc_u);
    // The floats are compared by bit pattern, which makes the match exact.
    EXPECT_EQ(word_at(sectors, 0), 0x43C80000u);  // 400
    EXPECT_EQ(word_at(sectors, 4), 0x447A0000u);  // 1000
    EXPECT_EQ(word_at(sectors, 8), 0x45D5E800u);  // 6845
    EXPECT_EQ(word_at(sectors, 12), 0xBF800000u); // -1
    const auto soft = vx3_table(Table::soft_materials, Program::ntsc_u);
    std::vector<std::uint32_t> soft_words;
    for (std::size_t i = 0; i < 64; i += 4) soft_words.push_back(word_at(soft, i));
    EXPECT_EQ(soft_words, (std::vector<std::uint32_t>{0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const auto kinds = vx3_table(Table::effect_kinds, Program::ntsc_u);
    EXPECT_EQ(word_at(kinds, 4 * 6), 5u);
    EXPECT_EQ(word_at(kinds, 4 * 15), 5u);
    const auto fallback = vx3_table(Table::line_fallback, Program::ntsc_u);
    // Bytes 42 to 47 are the eighth group of six.
    EXPECT_EQ(copy(fallback.subspan(42, 6)), (std::vector<std::uint8_t>{7, 6, 255, 255, 0, 0}));
}

TEST(Vx3Tables, LongTablesMarkOnlyTheirGivenBytesKnown) {
    // Adds up the marks, one per table byte, which gives the number of known bytes as long as a
    // mark is 0 or 1.
    const auto known = [](Table t) {
        std::size_t n = 0;
        for (std::uint8_t k : vx3_known(t)) n += k;
        return n;
    };
    EXPECT_EQ(known(Table::static_block), 28u);
    EXPECT_EQ(known(Table::effect_block), 8u);
    EXPECT_EQ(known(Table::controller_settings), 8u);
    EXPECT_EQ(known(Table::driver_sets), 3u * 5 + 3 * 13);
    EXPECT_EQ(known(Table::gear_kinds), 36u);
    // The 21 bytes at the start and 16 at the end that
    // TheLongTablesKeepTheirGivenRowsAmongTheFiller checks.
    EXPECT_EQ(known(Table::stick_curve), 37u);
    EXPECT_EQ(known(Table::effect_params), 48u);
    EXPECT_EQ(known(Table::hud_messages), 128u);
    EXPECT_EQ(known(Table::effect_scales), 32u);
}

TEST(Vx3Tables, EqualityLooksOnlyAtKnownBytes) {
    auto block = copy(vx3_table(Table::static_block, Program::pal));
    // Byte 200 is not marked known, so the change goes unnoticed. Byte 27, changed next, is marked
    // and breaks equality.
    block[200] = 0x5A;
    EXPECT_TRUE(vx3_equal(Table::static_block, Program::ntsc_u, block));
    block[27] = 0;
    EXPECT_FALSE(vx3_equal(Table::static_block, Program::ntsc_u, block));
    const auto pal = copy(vx3_table(Table::hud_messages, Program::pal));
    EXPECT_TRUE(vx3_equal(Table::hud_messages, Program::pal, pal));
    EXPECT_FALSE(vx3_equal(Table::hud_messages, Program::ntsc_u, pal));
    // The 127 bytes all match, but a length other than the table's own is refused.
    EXPECT_FALSE(vx3_equal(Table::hud_messages, Program::pal, std::span(pal).first(127)));
}

class BuiltInTable : public ::testing::TestWithParam<int> {};

TEST_P(BuiltInTable, PassesItsOwnValidatorInEveryRelease) {
    const auto table = static_cast<Table>(GetParam());
    const auto& def = kTableDefs[static_cast<std::size_t>(GetParam())];
    for (int r = 0; r < torv::sim::kProgramCount; ++r) {
        const auto bytes = vx3_table(table, static_cast<Program>(r));
        // The size is asserted before the validator runs, because a validator can throw on short
        // input.
        ASSERT_EQ(bytes.size(), ProgramData::size_of(table)) << r;
        EXPECT_TRUE(def.validator(bytes)) << r;
        // Most tables have no pre-filter, and the pointer is then null.
        if (def.pre_filter) {
            EXPECT_TRUE(def.pre_filter(bytes)) << r;
        }
    }
}

// Range leaves out its upper end, so the tables from kCommonTables on, which need not have
// built-in bytes, are not tested here.
INSTANTIATE_TEST_SUITE_P(Tables, BuiltInTable, ::testing::Range(0, ProgramData::kCommonTables),
                         [](const auto& info) {
                             return kelv::test::case_name(ProgramData::what(static_cast<Table>(info.param)));
                         });

TEST(Vx3Tables, TheLongTablesKeepTheirGivenRowsAmongTheFiller) {
    const auto effects = copy(vx3_table(Table::effect_block, Program::ntsc_u));
    // These are the 8 bytes that vx3_known marks in this table.
    EXPECT_EQ(std::vector<std::uint8_t>(effects.begin(), effects.begin() + 8),
              (std::vector<std::uint8_t>{1, 4, 4, 4, 10, 86, 110, 135}));
    const auto stick = copy(vx3_table(Table::stick_curve, Program::ntsc_u));
    EXPECT_EQ(std::vector<std::uint8_t>(stick.begin(), stick.begin() + 21),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 5, 6, 8}));
    // The curve has 256 entries, and the last 16 stay at 255.
    EXPECT_EQ(std::vector<std::uint8_t>(stick.begin() + 240, stick.end()), std::vector<std::uint8_t>(16, 255));
    // Past its given start the curve still rises, to the top of its range.
    EXPECT_LT(stick[21], stick[127]);
    EXPECT_LT(stick[127], stick[235]);
}

TEST(Vx3Tables, ARecordPackingToAnotherSizeIsRefused) {
    // Sixteen messages of 8 bytes make 128, so asking for 120 must throw.
    const std::array<HudMessage, 16> messages{};
    EXPECT_EQ(packed(messages, 128).size(), 128u);
    try {
        packed(messages, 120);
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "program_tables: a table packs to the wrong size");
    }
    // Covers both directions: 16 bytes packed where 64 are asked for, then 64 bytes where 16 are
    // asked for.
    EXPECT_THROW(packed(std::array<std::uint8_t, 16>{}, 64), std::logic_error);
    EXPECT_THROW(packed(std::array<std::uint32_t, 16>{}, 16), std::logic_error);
}

} // namespace
