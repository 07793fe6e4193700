/*
 * Builds small in-memory file trees, opens a SpecDb on them and compares the converted tables byte
 * by byte. One group of tests calls the forelap functions directly: folder and file names, table
 * numbers and to_vx4 on one-row tables. The other group goes through the database, where a table
 * loaded from the folder in kFolder comes back already converted, and where CHASSIS rows also gain
 * wheel figures gathered from several other tables. Rows are written at byte offsets with row_of
 * and le32, so a test states the stored layout itself instead of trusting the code under test to
 * describe it.
 */
#include "game/db/forelap.h"

#include "engine/base/bytes.h"
#include "game/db/spec_db.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

namespace kelv::db {
namespace {

using test::DbBytes;
using test::FileTree;

// The name has to satisfy is_forelap_folder, since that is what makes the database tests below see
// converted rows.
constexpr const char* kFolder = "specdb/VX4_FORELAP1000/";

// Lowest byte first: le32(30) gives 30, 0, 0, 0.
DbBytes le32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

// Starts from zeros and copies the fields in the order given, so a later field wins where two
// overlap. Nothing checks the bounds: offset plus field length must stay within size.
DbBytes row_of(std::size_t size, std::initializer_list<std::pair<std::size_t, DbBytes>> fields) {
    DbBytes row(size, 0);
    for (const auto& [at, bytes] : fields) std::copy(bytes.begin(), bytes.end(), row.begin() + static_cast<std::ptrdiff_t>(at));
    return row;
}

std::uint32_t u32_at(std::span<const std::uint8_t> row, std::size_t at) { return torv::ByteView(row).u32(at); }
unsigned u16_at(std::span<const std::uint8_t> row, std::size_t at) { return torv::ByteView(row).u16(at); }

std::unique_ptr<SpecDb> open(FileTree& tree) { return std::make_unique<SpecDb>(tree.reader(), tree.lister(), "american", ModBuilders{}); }

TEST(Forelap, NamesAndNumbers) {
    // The match is on a part of the folder name: a letter in front or missing digits behind do not
    // matter, but a shortened VX4_FORE is not enough.
    EXPECT_TRUE(forelap::is_forelap_folder("specdb/VX4_FORELAP1000/"));
    EXPECT_TRUE(forelap::is_forelap_folder("specdb/xVX4_FORELAP/"));
    EXPECT_FALSE(forelap::is_forelap_folder("specdb/VX4_FORE/"));
    // The language ending is dropped only when the name begins with VARIATION; a name that merely
    // contains the word keeps its ending.
    EXPECT_EQ(forelap::file_name("VARIATIONjapanese"), "VARIATION");
    EXPECT_EQ(forelap::file_name("VARIATION"), "VARIATION");
    EXPECT_EQ(forelap::file_name("CAR_VARIATION_american"), "CAR_VARIATION_american");
    // Pairs of old and new number. Both ends of the range 27 to 38 move up by four (27 to 31, 38
    // to 42), while the neighbours 26 and 39 stay as they are.
    const std::pair<unsigned, unsigned> ids[] = {{26, 26}, {27, 31}, {30, 34}, {38, 42}, {39, 39}, {0, 0}};
    for (auto [from, to] : ids) EXPECT_EQ(forelap::table_id(from), to) << from;
    // The name is made of two numbers of eight hex digits: 0x1F is 31, and 0x1A is the 26 passed
    // in.
    EXPECT_EQ(forelap::races_file(26), "RACES/0000001F0000001A");
}

TEST(Forelap, TableOfNoLayoutPassesUnchanged) {
    FileTree tree;
    tree.add(std::string(kFolder) + "MYSTERY.dbt", "x");
    auto db = open(tree);
    // Two rows of three bytes with a flags value other than zero, so that a lost flag or a changed
    // row size would show.
    const Table table = Table::make(0x30, 3, {1, 2}, {1, 2, 3, 4, 5, 6});
    const Table out = forelap::to_vx4("MYSTERY", table, *db);
    EXPECT_EQ(out.flags, 0x30u);
    EXPECT_EQ(out.row_size, 3u);
    EXPECT_EQ(out.ids, table.ids);
    EXPECT_EQ(out.bytes, table.bytes);
}

// One row before and after conversion. old_row must hold exactly old_size bytes, because the test
// makes a one-row table of it, and new_row spells out the whole result, zero filling included.
struct ConvertCase {
    const char* name;
    const char* table;
    std::uint64_t old_size;
    DbBytes old_row;
    std::uint64_t new_size;
    DbBytes new_row;
};

std::vector<ConvertCase> convert_cases() {
    // Byte i holds i + 1, so a value in the result tells which offset it came from (5 came from
    // offset 4) and a 0 can only be filling.
    DbBytes seq(64);
    for (std::size_t i = 0; i < seq.size(); ++i) seq[i] = static_cast<std::uint8_t>(i + 1);
    auto first = [&](std::size_t n) { return DbBytes(seq.begin(), seq.begin() + static_cast<std::ptrdiff_t>(n)); };
    // BRAKE copies from offset 2, so its five old bytes give 3, 4, 5 and the part past the old row
    // stays zero. TIREFORCEVOL exchanges bytes 11 and 12. CAR_NAME repeats the first four bytes
    // three times before the next four. VARIATION takes 39 of its 40 bytes. ENEMY_CARS renumbers
    // 38 to 42 and 27 to 31 but leaves 40, which is above the range. The 8-byte FRONTTIRE row
    // still gets its number at offset 4 changed, though the row is far shorter than the new 59
    // bytes.
    return {
        {"TableNumberInRange", "GENERIC_CAR", 8, row_of(8, {{4, le32(30)}}), 24, row_of(24, {{4, le32(34)}})},
        {"TableNumberBelowRange", "GENERIC_CAR", 8, row_of(8, {{4, le32(26)}}), 24, row_of(24, {{4, le32(26)}})},
        {"TableNumberAboveRange", "GENERIC_CAR", 8, row_of(8, {{4, le32(39)}}), 24, row_of(24, {{4, le32(39)}})},
        {"CopyPastTheOldRow", "BRAKE", 5, first(5), 6, row_of(6, {{0, DbBytes{3, 4, 5}}})},
        {"SwappedBytes", "TIREFORCEVOL", 13, first(13), 18, row_of(18, {{0, first(11)}, {11, DbBytes{13}}, {12, DbBytes{12}}})},
        {"NamePrefix", "CAR_NAME_japanese", 8, first(8),
         16, row_of(16, {{0, first(4)}, {4, first(4)}, {8, first(4)}, {12, DbBytes{5, 6, 7, 8}}})},
        {"AnyVariationTable", "VARIATIONjapanese", 40, first(40), 52, row_of(52, {{0, first(39)}})},
        {"EnemyCarNumbers", "ENEMY_CARS", 24, row_of(24, {{4, le32(38)}, {12, le32(27)}, {20, le32(40)}}),
         24, row_of(24, {{4, le32(42)}, {12, le32(31)}, {20, le32(40)}})},
        {"ShortSourceSkipsTableNumbers", "FRONTTIRE", 8, row_of(8, {{4, le32(30)}}), 59, row_of(59, {{4, le32(34)}})},
    };
}

class ForelapConvert : public testing::TestWithParam<ConvertCase> {};

TEST_P(ForelapConvert, GivesTheFullGameRow) {
    const ConvertCase& c = GetParam();
    FileTree tree;
    // The tree holds no table named in the cases, so the outcome rests on the row passed in.
    tree.add(std::string(kFolder) + "X.dbt", "x");
    auto db = open(tree);
    const Table table = Table::make(0, c.old_size, {7}, c.old_row);
    const Table out = forelap::to_vx4(c.table, table, *db);
    EXPECT_EQ(out.row_size, c.new_size);
    EXPECT_EQ(out.ids, std::vector<std::uint32_t>{7});
    EXPECT_EQ(out.bytes, c.new_row);
}

// The case name becomes part of the test name, so googletest needs it to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ForelapConvert, testing::ValuesIn(convert_cases()),
                         [](const testing::TestParamInfo<ConvertCase>& info) { return std::string(info.param.name); });

// A car "mycar" with a racing modification (1500 and 1000 added to the widths) on front
// tyres of 225/55 R16.5 and rear tyres of 250/50 R17, in the edition's own layouts.
FileTree wheel_tree() {
    FileTree tree;
    const std::string f = kFolder;
    // Both cars use the same parts row and the same chassis bytes. What differs is the label:
    // ch_mycar_x has an ending after the car name and ch_solo has none, which is why row 6 gets no
    // wheel figures.
    tree.add(f + "CHASSIS.idi", test::label_list({{"ch_mycar_x", 5}, {"ch_solo", 6}}));
    // Bytes 0xA0 to 0xB6, so the chassis test can see where each old byte ends up.
    DbBytes chassis(23);
    for (std::size_t i = 0; i < chassis.size(); ++i) chassis[i] = static_cast<std::uint8_t>(0xA0 + i);
    tree.add(f + "CHASSIS.dbt", test::plain_table(23, {{5, chassis}, {6, chassis}}));
    tree.add(f + "GENERIC_CAR.idi", test::label_list({{"mycar", 1}, {"solo", 2}}));
    // Offset 0 of a GENERIC_CAR row holds the id of its DEFAULT_PARTS row, here 77.
    tree.add(f + "GENERIC_CAR.dbt", test::plain_table(8, {{1, row_of(8, {{0, le32(77)}})}, {2, row_of(8, {{0, le32(77)}})}}));
    // The row is 26 entries of 8 bytes, a part's row id and then its kind. The entry for kind k
    // lies at 8 * (k - 1): kind 7 at 48, 25 at 192 and 26 at 200.
    tree.add(f + "DEFAULT_PARTS.dbt",
             test::plain_table(208, {{77, row_of(208, {{48, le32(3)}, {52, le32(7)}, {192, le32(4)}, {196, le32(25)},
                                                       {200, le32(5)}, {204, le32(26)}})}}));
    // Low byte first, 0xDC 0x05 is 1500 at offset 30 and 0xE8 0x03 is 1000 at offset 32.
    tree.add(f + "RACINGMODIFY.dbt", test::plain_table(52, {{3, row_of(52, {{30, DbBytes{0xDC, 0x05}}, {32, DbBytes{0xE8, 0x03}}})}}));
    // Offset 0 of a tyre row is the id of its TIRESIZE row: 9 for the front, 10 for the rear.
    tree.add(f + "FRONTTIRE.dbt", test::plain_table(64, {{4, row_of(64, {{0, le32(9)}})}}));
    tree.add(f + "REARTIRE.dbt", test::plain_table(64, {{5, row_of(64, {{0, le32(10)}})}}));
    tree.add(f + "TIRESIZE.dbt", test::plain_table(4, {{9, DbBytes{11, 0, 165, 45}}, {10, DbBytes{10, 0, 17, 50}}}));
    return tree;
}

TEST(ForelapWheels, ChassisRowsGetTyreWidthsAndDiameters) {
    FileTree tree = wheel_tree();
    auto db = open(tree);
    Table* chassis = db->table("CHASSIS");
    ASSERT_NE(chassis, nullptr);
    ASSERT_EQ(chassis->row_size, 37u);
    auto row = chassis->row(5);
    // Widths are the modification's figure plus the tyre's: 1500 + 225 in front, 1000 + 250 at the
    // rear.
    EXPECT_EQ(u16_at(row, 18), 1725u);
    EXPECT_EQ(u16_at(row, 20), 1250u);
    // Diameters are the rim in millimetres plus two sidewalls, rounded: 16.5 * 25.4 + 2 * 225 *
    // 0.55 = 666.6 gives 667, and 17 * 25.4 + 2 * 250 * 0.5 = 681.8 gives 682.
    EXPECT_EQ(u16_at(row, 22), 667u);
    EXPECT_EQ(u16_at(row, 24), 682u);
    // The 23 old bytes are split around the four new 16-bit figures: 0 to 17 stay, 18 to 22 move
    // to 26 to 30, and the last six bytes are zero.
    for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(row[i], 0xA0 + i) << i;
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(row[26 + i], 0xA0 + 18 + i) << i;
    for (std::size_t i = 31; i < 37; ++i) EXPECT_EQ(row[i], 0) << i;

    auto solo = chassis->row(6);
    for (std::size_t i = 18; i < 26; ++i) EXPECT_EQ(solo[i], 0) << i;
}

TEST(ForelapWheels, RearIsFilledWithoutAFrontTyre) {
    FileTree tree = wheel_tree();
    tree.remove(std::string(kFolder) + "FRONTTIRE.dbt");
    auto db = open(tree);
    auto row = db->table("CHASSIS")->row(5);
    // The axles are worked out separately: a missing front tyre table zeroes the front width and
    // diameter and leaves the rear pair intact.
    EXPECT_EQ(u16_at(row, 18), 0u);
    EXPECT_EQ(u16_at(row, 22), 0u);
    EXPECT_EQ(u16_at(row, 20), 1250u);
    EXPECT_EQ(u16_at(row, 24), 682u);
}

TEST(ForelapWheels, PartOfAnotherKindGivesNothing) {
    FileTree tree = wheel_tree();
    // The racing modification's entry claims kind 8.
    tree.add(std::string(kFolder) + "DEFAULT_PARTS.dbt",
             test::plain_table(208, {{77, row_of(208, {{48, le32(3)}, {52, le32(8)}, {192, le32(4)}, {196, le32(25)}})}}));
    // The database is opened after the parts file has been replaced. The front tyre entry is still
    // valid here, yet without a usable modification its width and diameter stay zero as well.
    auto db = open(tree);
    auto row = db->table("CHASSIS")->row(5);
    for (std::size_t i = 18; i < 26; ++i) EXPECT_EQ(row[i], 0) << i;
}

TEST(ForelapDb, ReadsOneVariationFileForEveryLanguageAndConvertsLabels) {
    FileTree tree;
    tree.add(std::string(kFolder) + "VARIATION.dbt", test::plain_table(40, {{3, DbBytes(40, 9)}}));
    tree.add(std::string(kFolder) + "VARIATION.idi", test::label_list({{"car_01", 3}}, 27));
    auto db = open(tree);
    Table* american = db->table("VARIATIONamerican");
    Table* japanese = db->table("VARIATIONjapanese");
    ASSERT_NE(american, nullptr);
    ASSERT_NE(japanese, nullptr);
    EXPECT_NE(american, japanese);
    EXPECT_EQ(american->row_size, 52u);
    // The two languages are separate tables made from one file, which is therefore read once for
    // each.
    EXPECT_EQ(tree.reads(std::string(kFolder) + "VARIATION.dbt"), 2u);
    // The label file was written with table number 27, which conversion raises to 31.
    EXPECT_EQ(db->labels("VARIATIONamerican")->table_id, 31u);
    // Bytes 36 to 38 are copied nines and byte 39 is zero, since conversion takes 39 bytes of the
    // old row; read low byte first that is 0x00090909.
    EXPECT_EQ(u32_at(american->row(3), 36), 0x00090909u);
}

} // namespace
} // namespace kelv::db
