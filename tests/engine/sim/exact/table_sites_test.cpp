/*
 * Tests the table definitions in kTableDefs: their validators, their pre-filters and the links
 * between tables. The parameterised test takes each entry of kRejects, builds its bytes and
 * expects the validator of that table to return false. Most entries start from value(), a copy of
 * the built-in table, and change one field, so a refusal can be traced to that field. The plain
 * tests compare the definitions with ProgramData by index, and pass hand-built byte vectors
 * straight to single check and limit functions to pin down where their ranges end.
 */
#include "engine/base/bytes.h"
#include "engine/sim/exact/table_sites.h"

#include "engine/base/error.h"
#include "engine/sim/exact/vx3_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using torv::sim::Program;
using namespace torv::sim::exact;
using Table = ProgramData::Table;
using Bytes = std::vector<std::uint8_t>;

// Returns an owned copy, so a case can overwrite bytes without touching the data behind vx3_table.
Bytes value(Table t) {
    const auto v = vx3_table(t, Program::ntsc_u);
    return {v.begin(), v.end()};
}

// The position is a byte offset, not a word index: word 15 of soft_materials is written at 60.
void set_word(Bytes& b, std::size_t at, std::uint32_t w) { torv::put_le32_at(b, at, w); }
// Stores the bit pattern, so NaN, infinity and negative zero reach the validator unchanged.
void set_float(Bytes& b, std::size_t at, float f) { torv::put_le32_at(b, at, std::bit_cast<std::uint32_t>(f)); }

struct RejectCase {
    // Also used as the suffix of the generated test name, so it must be unique and hold just
    // letters, digits and underscores.
    const char* name;
    Table table;
    std::function<Bytes()> bytes; // a value the table's validator must refuse
};

class ValidatorRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ValidatorRejects, OneFieldOutOfRange) {
    const RejectCase& c = GetParam();
    // Indexing by the enum value works because kTableDefs is in enum order, which
    // RelationsAndTexts checks.
    EXPECT_FALSE(kTableDefs[static_cast<int>(c.table)].validator(c.bytes()));
}

// The changed values are chosen against the built-in rows. The words of initial_lines are 6, 2, 1,
// so writing 6 at byte 8 makes a repeat. The line order ends in 7, so b[7] = 6 both drops 7 and
// doubles 6. The sectors begin 400, 1000, so 300 in second place breaks the rising order. Curve b
// begins 0, 31, 62, so 20 at index 2 makes it fall. In the lock curve, byte 21 is byte 5 of the
// curve b part that starts at 16. If a built-in row changes, recheck these numbers.
const RejectCase kRejects[] = {
    {"static_first_byte_zero", Table::static_block, [] { auto b = value(Table::static_block); b[0] = 0; return b; }},
    {"static_one_point", Table::static_block, [] { auto b = value(Table::static_block); b[11] = 1; return b; }},
    {"static_speeds_repeat", Table::static_block, [] { auto b = value(Table::static_block); b[13] = 0; return b; }},
    {"static_resistance_falls", Table::static_block, [] { auto b = value(Table::static_block); b[27] = 100; return b; }},
    {"controller_zero", Table::controller_settings, [] { auto b = value(Table::controller_settings); b[3] = 0; return b; }},
    {"classes_three", Table::surface_classes, [] { auto b = value(Table::surface_classes); b[0] = 3; return b; }},
    {"classes_all_zero", Table::spec_surface_classes, [] { return Bytes(16, 0); }},
    {"soft_two", Table::soft_materials, [] { auto b = value(Table::soft_materials); set_word(b, 60, 2); return b; }},
    {"soft_all_zero", Table::soft_materials, [] { return Bytes(64, 0); }},
    {"drivers_above_100", Table::driver_sets, [] { auto b = value(Table::driver_sets); b[34] = 101; return b; }},
    {"drivers_tail_set", Table::driver_sets, [] { auto b = value(Table::driver_sets); b[95] = 1; return b; }},
    {"fallback_eight", Table::line_fallback, [] { auto b = value(Table::line_fallback); b[7] = 8; return b; }},
    {"fallback_other_record", Table::line_fallback, [] { auto b = value(Table::line_fallback); b[6] = 2; return b; }},
    {"fallback_no_open_slot", Table::line_fallback, [] { auto b = value(Table::line_fallback); b[9] = 3; return b; }},
    {"initial_repeat", Table::initial_lines, [] { auto b = value(Table::initial_lines); set_word(b, 8, 6); return b; }},
    {"initial_eight", Table::initial_lines, [] { auto b = value(Table::initial_lines); set_word(b, 0, 8); return b; }},
    {"order_missing_seven", Table::line_order, [] { auto b = value(Table::line_order); b[7] = 6; return b; }},
    {"gears_256", Table::gear_kinds, [] { auto b = value(Table::gear_kinds); set_word(b, 100, 256); return b; }},
    {"lock_curve_second_record", Table::spec_lock_curve, [] { auto b = value(Table::spec_lock_curve); b[21] = 0; return b; }},
    {"curve_b_top_255", Table::spec_curve_b, [] { auto b = value(Table::spec_curve_b); b[4] = 255; return b; }},
    {"curve_b_falls", Table::spec_curve_b, [] { auto b = value(Table::spec_curve_b); b[2] = 20; return b; }},
    {"letters_repeat", Table::lsd_types, [] { auto b = value(Table::lsd_types); b[1] = 'f'; return b; }},
    {"letters_capital", Table::lsd_types, [] { auto b = value(Table::lsd_types); b[0] = 'F'; return b; }},
    {"messages_number", Table::hud_messages, [] { auto b = value(Table::hud_messages); set_word(b, 8, 2); return b; }},
    {"messages_value", Table::hud_messages, [] { auto b = value(Table::hud_messages); set_word(b, 12, 65536); return b; }},
    {"sectors_order", Table::machine_sectors, [] { auto b = value(Table::machine_sectors); set_float(b, 4, 300); return b; }},
    {"sectors_last_positive", Table::machine_sectors, [] { auto b = value(Table::machine_sectors); set_float(b, 12, 1); return b; }},
    {"sectors_infinite", Table::machine_sectors, [] { auto b = value(Table::machine_sectors); set_float(b, 8, INFINITY); return b; }},
    {"kinds_sixteen", Table::effect_kinds, [] { auto b = value(Table::effect_kinds); set_word(b, 0, 16); return b; }},
    {"scales_above_four", Table::effect_scales, [] { auto b = value(Table::effect_scales); set_float(b, 0, 4.5f); return b; }},
    {"scales_negative", Table::effect_scales, [] { auto b = value(Table::effect_scales); set_float(b, 0, -0.5f); return b; }},
    {"scales_nan", Table::effect_scales, [] { auto b = value(Table::effect_scales); set_float(b, 0, NAN); return b; }},
    {"pod_first", Table::pod_messages, [] { Bytes b(16, 0); set_word(b, 0, 15); set_word(b, 8, 17); return b; }},
};

INSTANTIATE_TEST_SUITE_P(Tables, ValidatorRejects, ::testing::ValuesIn(kRejects),
                         [](const auto& info) { return std::string(info.param.name); });

// Pins the definitions by table number, so inserting or moving a table means updating the numbers
// here as well.
TEST(TableDefs, RelationsAndTexts) {
    for (int t = 0; t < ProgramData::kTableCount; ++t) {
        EXPECT_EQ(static_cast<int>(kTableDefs[t].table), t);
        EXPECT_STREQ(kTableDefs[t].what, ProgramData::what(static_cast<Table>(t)));
        // Table 14 is the target of 28 but has no link of its own, so that link runs one way.
        const bool related = t == 10 || t == 11 || t == 28;
        EXPECT_EQ(kTableDefs[t].related != kNoRelated, related) << t;
        EXPECT_EQ(kTableDefs[t].pre_filter != nullptr, t == 0 || t == 17) << t;
        EXPECT_EQ(kTableDefs[t].validator == check_none, t >= 19 && t <= 27) << t;
    }
    // Tables 10 and 11 name each other with opposite offsets, so following both links adds up to
    // 0.
    EXPECT_EQ(kTableDefs[10].related, 11);
    EXPECT_EQ(kTableDefs[10].offset, -16);
    EXPECT_EQ(kTableDefs[11].related, 10);
    EXPECT_EQ(kTableDefs[11].offset, 16);
    EXPECT_EQ(kTableDefs[28].related, 14);
    EXPECT_EQ(kTableDefs[28].offset, 128);
    // Both site lists are expected to be empty; adding an entry to either makes this test fail.
    EXPECT_TRUE(kTableSites.empty());
    EXPECT_TRUE(kRuleSites.empty());
}

// Covers the accepting side of the limits in kRejects and shows that a pre-filter is looser than
// the full validator.
TEST(TableDefs, ValidatorsAcceptAndPreFiltersBound) {
    Bytes pod(16, 0);
    set_word(pod, 0, 16);
    set_word(pod, 8, 17);
    set_word(pod, 12, 65535);
    EXPECT_TRUE(check_pod_messages(pod));
    Bytes kinds(64, 0);
    // Sixty-four zero bytes pass the pre-filter but not the validator, so passing the first says
    // nothing about the second.
    EXPECT_TRUE(limit_effect_kinds(kinds));
    EXPECT_FALSE(check_effect_kinds(kinds));
    Bytes scales(32, 0);
    // Negative zero counts as zero and 4.0 is still inside the range, while kRejects has -0.5 and
    // 4.5 refused.
    set_float(scales, 0, -0.0f);
    set_float(scales, 4, 4.0f);
    EXPECT_TRUE(check_effect_scales(scales));
    auto block = value(Table::static_block);
    // limit_static refuses 9 in byte 11 but lets 1 through, a value the full validator turns down
    // in static_one_point.
    block[11] = 9;
    EXPECT_FALSE(limit_static(block));
    block[11] = 1;
    EXPECT_TRUE(limit_static(block));
    Bytes stick(256);
    // The identity curve rises at each step. Setting entry 10 to 12 puts it above entry 11, which
    // holds 11, so the curve falls there.
    for (int i = 0; i < 256; ++i) stick[i] = static_cast<std::uint8_t>(i);
    EXPECT_TRUE(check_stick_curve(stick));
    stick[10] = 12;
    EXPECT_FALSE(check_stick_curve(stick));
    Bytes effects(528, 0);
    // Fills bytes 1 to 3 of twelve 40-byte records. They take 480 of the 528 bytes, and the last
    // 48 stay zero.
    for (int r = 0; r < 12; ++r) effects[40 * r + 1] = effects[40 * r + 2] = effects[40 * r + 3] = 4;
    EXPECT_TRUE(check_effects(effects));
    // This is byte 445, in the twelfth record, so the refusal shows that the check reaches the
    // last one.
    effects[40 * 11 + 5] = 1;
    EXPECT_FALSE(check_effects(effects));
}

TEST(TableDefs, ShortBytesAreAFormatError) {
    try {
        // Ten bytes hold two whole words and half of a third. Running out of bytes throws, unlike
        // a bad value, which makes a validator return false.
        check_messages(Bytes(10, 0));
        FAIL() << "no error";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "read past end of buffer");
    }
}

} // namespace
