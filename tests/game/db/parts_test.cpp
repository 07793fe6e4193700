/*
 * Checks how a car's parts are found and how raw table rows become typed values. The parts tests
 * build a folder of tables in which a GENERIC_CAR row names a DEFAULT_PARTS row and that row lists
 * parts by id and kind; car_parts, default_part and car_wheels follow these links, and car_wheels
 * can fall back on labels. The TypedRows, TireSizes and ShortRows tests need no database: they
 * pass bytes straight to the read functions. The helpers hold the offsets, so a change of layout
 * has to be made in them as well.
 */
#include "game/db/parts.h"

#include "game/db/spec_db.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::db {
namespace {

using test::DbBytes;
using test::db_row;
using test::FileTree;
using test::label_list;
using test::plain_table;

constexpr const char* kFolder = "specdb/DB/";
// Marks an entry without a part.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

std::string at(const char* name) { return std::string(kFolder) + name; }

// The tests that write open(tree) inside an expression use the database only until that statement
// ends, when it is destroyed; others keep the pointer.
std::unique_ptr<SpecDb> open(FileTree& tree) {
    return std::make_unique<SpecDb>(tree.reader(), tree.lister(), "american", ModBuilders{});
}

// A default-parts row of (row id, kind) entries, the rest "none" of kind 0xFFFFFFFF.
DbBytes parts_row(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries, std::size_t size = 208) {
    // Filling with 0xFF makes each entry that is not given read as kNone for both id and kind.
    DbBytes row(size, 0xFF);
    // Hides the function at() in this body; it is the offset of the next 8-byte entry.
    std::size_t at = 0;
    for (const auto& [id, kind] : entries) {
        test::poke32(row, at, id);
        test::poke32(row, at + 4, kind);
        at += 8;
    }
    return row;
}

// Car 1 "car_a" with default parts 100: chassis 5 then 9, kinds 0 and 27 in between, an
// engine of no row, a front tyre 11. Car 2 "car_b" has no default-parts label or row.
FileTree parts_tree(std::size_t parts_size = 208) {
    FileTree tree;
    tree.add(at("GENERIC_CAR.idi"), label_list({{"car_a", 1}, {"car_b", 2}}));
    // The first four bytes are the DEFAULT_PARTS id. Car 2 points to 200, which has no row.
    tree.add(at("GENERIC_CAR.dbt"), plain_table(24, {{1, db_row(24, {{0, 100}})}, {2, db_row(24, {{0, 200}})}}));
    tree.add(at("DEFAULT_PARTS.idi"), label_list({{"df_pt_car_a", 100}}));
    tree.add(at("DEFAULT_PARTS.dbt"),
             plain_table(static_cast<std::uint32_t>(parts_size),
                         {{100, parts_row({{5, 6}, {7, 0}, {8, 27}, {9, 6}, {kNone, 12}, {11, 25}, {12, 1}},
                                          parts_size)}}));
    return tree;
}

TEST(Parts, KindsAboveTheTablesHaveNoNameAndNoRow) {
    EXPECT_STREQ(part_table_name(0), "GENERIC_CAR");
    EXPECT_STREQ(part_table_name(25), "FRONTTIRE");
    EXPECT_STREQ(part_table_name(33), "TIREFORCEVOL");
    EXPECT_EQ(part_table_name(34), nullptr);
    FileTree tree = parts_tree();
    auto db = open(tree);
    // These two calls must come before any with a known kind, as the check on file reads below
    // counts from the start.
    EXPECT_TRUE(part_row(*db, 34, 1).empty());
    EXPECT_TRUE(part_row(*db, 0xFFFFFFFF, 1).empty());
    // Nothing was loaded: the database did not even prepare its mods.
    EXPECT_EQ(tree.reads("mods/.cars"), 0u);
    // Kind 0 is a valid table. An id without a row gives an empty span, the same answer as an
    // unknown kind.
    EXPECT_EQ(part_row(*db, 0, 1).size(), 24u);
    EXPECT_TRUE(part_row(*db, 0, 3).empty());
    EXPECT_TRUE(part_row(*db, 6, 5).empty());
}

TEST(Parts, CarPartsKeepTheLastEntryOfEachKindAndIgnoreOthers) {
    FileTree tree = parts_tree();
    auto db = open(tree);
    auto parts = car_parts(*db, "car_a");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->id, 1u);
    EXPECT_EQ(parts->generic_row, db_row(24, {{0, 100}}));
    // One slot for each kind from 1 to 26, at kind - 1, so kinds 0 and 27 have no place. The kind
    // 12 entry names no row and leaves its slot equal to a default PartRef.
    std::array<PartRef, 26> expected;
    // Chassis 5 was listed first and is overwritten by 9.
    expected[PartTable::Chassis - 1] = {9, 6};
    expected[PartTable::FrontTire - 1] = {11, 25};
    expected[PartTable::Brake - 1] = {12, 1};
    EXPECT_EQ(parts->parts, expected);

    EXPECT_FALSE(car_parts(*db, "car_b")); // no DEFAULT_PARTS row 200
    EXPECT_FALSE(car_parts(*db, "car_c"));
}

TEST(Parts, DefaultPartsRowOf207BytesGivesNoParts) {
    FileTree tree = parts_tree(207);
    // One byte less than the 26 entries of 8 bytes that make 208; the row is refused whole, not
    // read in part.
    EXPECT_FALSE(car_parts(*open(tree), "car_a"));
}

TEST(Parts, ShortGenericRowGivesNoParts) {
    FileTree tree = parts_tree();
    // Replaces the table with rows of 23 bytes, one below the 24 needed, although the parts id at
    // offset 0 is still readable.
    tree.add(at("GENERIC_CAR.dbt"), plain_table(23, {{1, db_row(23, {{0, 100}})}}));
    EXPECT_FALSE(car_parts(*open(tree), "car_a"));
}

TEST(Parts, DefaultPartTakesTheFirstMatchingEntry) {
    FileTree tree = parts_tree();
    auto db = open(tree);
    // The opposite of car_parts, which gives chassis 9 for the same row. Code that mixes the two
    // can get different parts for one car.
    EXPECT_EQ(db->default_part("car_a", 6), 5u);
    EXPECT_EQ(db->default_part("car_a", 25), 11u);
    EXPECT_EQ(db->default_part("car_a", 12), std::nullopt); // its only entry is "none"
    // Kind 0 is found here, though car_parts leaves it out.
    EXPECT_EQ(db->default_part("car_a", 0), 7u);
    EXPECT_EQ(db->default_part("car_b", 6), std::nullopt);
}

// Car "car_b" without default parts: chassis labels ending _b, _a and _ab; tyres by label.
FileTree wheels_tree(bool rear) {
    FileTree tree = parts_tree();
    // A 37-byte chassis row in millimetres: wheelbase at 4, front and rear track at 18 and 20,
    // tyre diameters at 22 and 24. The wheelbase alone differs, so it shows which row was chosen.
    auto chassis = [](std::uint16_t wheelbase) {
        DbBytes row(37, 0);
        auto put16 = [&](std::size_t at, std::uint16_t v) {
            row[at] = static_cast<std::uint8_t>(v);
            row[at + 1] = static_cast<std::uint8_t>(v >> 8);
        };
        put16(4, wheelbase);
        put16(18, 1500);
        put16(20, 1490);
        put16(22, 640);
        put16(24, 650);
        return row;
    };
    // The wheelbase of 2.5 expected below belongs to _a, chosen over _b although _b is listed
    // first. The _ab label is passed over, as its ending has two characters.
    tree.add(at("CHASSIS.idi"), label_list({{"ch_car_b_b", 31}, {"ch_car_b_ab", 29}, {"ch_car_b_a", 30}}));
    tree.add(at("CHASSIS.dbt"), plain_table(37, {{29, chassis(1111)}, {30, chassis(2500)}, {31, chassis(9999)}}));
    tree.add(at("FRONTTIRE.idi"), label_list({{"ft_car_b_a", 40}}));
    tree.add(at("FRONTTIRE.dbt"), plain_table(56, {{40, db_row(56, {{0, 9}})}}));
    // Row 9 gives a width of 225 mm and row 10 one of 205 mm.
    tree.add(at("TIRESIZE.dbt"), plain_table(4, {{9, {11, 0, 165, 45}}, {10, {9, 0, 17, 41}}}));
    // Without these two files the search fails at the rear tyre, the last part looked up.
    if (rear) {
        tree.add(at("REARTIRE.idi"), label_list({{"rt_car_b_x", 41}}));
        tree.add(at("REARTIRE.dbt"), plain_table(56, {{41, db_row(56, {{0, 10}})}}));
    }
    return tree;
}

TEST(Parts, WheelsFindPartsByLabelWithOneEndingCharacter) {
    FileTree tree = wheels_tree(true);
    auto db = open(tree);
    SpecDb::WheelLayout w;
    ASSERT_TRUE(db->car_wheels("car_b", w));
    // Figures are returned in metres: 2500 mm becomes 2.5.
    EXPECT_FLOAT_EQ(w.wheelbase, 2.5f);
    EXPECT_FLOAT_EQ(w.front_track, 1.5f);
    EXPECT_FLOAT_EQ(w.rear_track, 1.49f);
    EXPECT_FLOAT_EQ(w.front_diameter, 0.64f);
    EXPECT_FLOAT_EQ(w.rear_diameter, 0.65f);
    EXPECT_FLOAT_EQ(w.front_width, 0.225f);
    EXPECT_FLOAT_EQ(w.rear_width, 0.205f);
}

TEST(Parts, WheelFiguresFoundBeforeAFailureStay) {
    FileTree tree = wheels_tree(false);
    auto db = open(tree);
    SpecDb::WheelLayout w;
    // A value no tyre can have, to show that the field is not written when the rear tyre is
    // missing.
    w.rear_width = -1;
    // A false result does not mean an empty layout: what was found earlier remains, so callers
    // must look at the result before using the figures.
    EXPECT_FALSE(db->car_wheels("car_b", w));
    EXPECT_FLOAT_EQ(w.wheelbase, 2.5f);
    EXPECT_FLOAT_EQ(w.front_width, 0.225f);
    EXPECT_FLOAT_EQ(w.rear_track, 1.49f);
    EXPECT_FLOAT_EQ(w.rear_diameter, 0.65f);
    EXPECT_FLOAT_EQ(w.rear_width, -1);

    SpecDb::WheelLayout none;
    EXPECT_FALSE(db->car_wheels("car_z", none));
    EXPECT_EQ(none.wheelbase, 0);
}

TEST(Parts, WheelsOfAZeroWheelbaseAreFalse) {
    FileTree tree = wheels_tree(true);
    // Row 30, the one chosen, is now all zeros.
    tree.add(at("CHASSIS.dbt"), plain_table(37, {{30, DbBytes(37, 0)}}));
    SpecDb::WheelLayout w;
    EXPECT_FALSE(open(tree)->car_wheels("car_b", w));
    // The rear width is still filled in, so the zero wheelbase does not cut the work short; it
    // only makes the result false.
    EXPECT_FLOAT_EQ(w.rear_width, 0.205f);
}

// Writes a 113-byte engine row: torques from offset 30, two bytes each, engine speeds in hundreds
// from 85, the point count at 84 and the torque percentage at 111. The count is separate from the
// curve so that the two can disagree. There is room for 24 points.
DbBytes engine_row(std::uint8_t points, std::initializer_list<std::pair<std::uint16_t, std::uint8_t>> curve,
                   std::uint8_t torque_pct = 0) {
    DbBytes row(113, 0);
    std::size_t i = 0;
    for (const auto& [torque, rpm] : curve) {
        row[30 + 2 * i] = static_cast<std::uint8_t>(torque);
        row[31 + 2 * i] = static_cast<std::uint8_t>(torque >> 8);
        row[85 + i] = rpm;
        ++i;
    }
    row[84] = points;
    row[111] = torque_pct;
    row[80] = 1;
    row[81] = 2;
    row[82] = 3;
    row[83] = 4;
    return row;
}

TEST(TypedRows, EngineCountsAtMost24Points) {
    auto engine = Engine::read(engine_row(30, {}));
    ASSERT_TRUE(engine);
    // The stored count of 30 is cut to 24, the number of points the row has room for.
    EXPECT_EQ(engine->points, 24);
    // Stored as 1, 2, 3, 4 at offsets 80 to 83; the first and third change places when read.
    EXPECT_EQ(engine->speeds, (std::array<std::uint8_t, 4>{3, 2, 1, 4}));
    EXPECT_EQ(engine->rev_limit(), 2);
    EXPECT_FALSE(Engine::read(DbBytes(112, 0)));
}

TEST(TypedRows, EnginePeakKeepsTheEarlierOfEqualPeaks) {
    // 20 kgf.m at 3,000 rpm and 10 at 6,000 give equal power; 20 again at 2,000 ties the torque.
    auto engine = Engine::read(engine_row(3, {{2000, 30}, {1000, 60}, {2000, 20}}));
    ASSERT_TRUE(engine);
    const EnginePeak peak = engine->peak();
    // Torque is stored in hundredths, so 2000 is 20. 20 * 3000 and 10 * 6000 are both 60000, about
    // 83.8 PS, and the first point keeps the peak. A stored percentage of 0 leaves the torque
    // unscaled.
    EXPECT_EQ(peak.power_ps, 20.0f * 3000.0f / 716.2f);
    EXPECT_EQ(peak.power_rpm, 3000);
    EXPECT_EQ(peak.torque_kgfm, 20.0f);
    EXPECT_EQ(peak.torque_rpm, 3000);

    // A torque scale of 50 % halves the torque; the fourth point lies past the count.
    auto scaled = Engine::read(engine_row(3, {{2000, 30}, {1000, 60}, {2000, 20}, {9000, 90}}, 50));
    // Compared exactly, so the expression follows the order of the float operations; 50 % of 20 is
    // 10.
    EXPECT_EQ(scaled->peak().torque_kgfm, 0.5f * (2000 * 0.01f));
    EXPECT_EQ(scaled->peak().power_rpm, 3000);
}

TEST(TypedRows, EngineWithoutPointsHasNoPeak) {
    // The curve has a point, but a count of 0 means it is not looked at.
    EXPECT_EQ(Engine::read(engine_row(0, {{2000, 30}}))->peak(), EnginePeak{});
}

// The four stored bytes and the figures expected from them. The second byte varies, 7 and 200,
// without affecting the result.
struct TireCase {
    const char* name;
    std::array<std::uint8_t, 4> bytes;
    std::uint32_t width;
    std::uint32_t profile;
    float rim;
};

class TireSizes : public testing::TestWithParam<TireCase> {};

TEST_P(TireSizes, ReadInMillimetresPercentAndInches) {
    const TireCase& c = GetParam();
    auto size = TireSize::read(c.bytes);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width_mm, c.width);
    EXPECT_EQ(size->profile_pct, c.profile);
    EXPECT_EQ(size->rim_inches, c.rim);
}

// A rim byte up to 60 is whole inches and from 61 on tenths: 60 stays 60, 61 is 6.1 and 165 is
// 16.5.
INSTANTIATE_TEST_SUITE_P(Cases, TireSizes,
                         testing::Values(TireCase{"r16_5", {11, 7, 165, 45}, 225, 55, 165 * 0.1f},
                                         TireCase{"r17", {9, 200, 17, 41}, 205, 45, 17.0f},
                                         TireCase{"rim60", {0, 0, 60, 0}, 0, 0, 60.0f},
                                         TireCase{"rim61", {0, 0, 61, 0}, 0, 0, 61 * 0.1f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TypedRows, ChassisAndGearReadTheirOffsets) {
    DbBytes row(45, 0);
    // Byte i holds i + 1, so a 16-bit field at offset n reads as (n + 1) | (n + 2) << 8. The
    // wheelbase at offset 4 is 5 | 6 << 8, which is 1541.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i + 1);
    auto chassis = Chassis::read(std::span(row).first(37));
    ASSERT_TRUE(chassis);
    EXPECT_EQ(chassis->wheelbase_mm(), 5 | 6 << 8);
    EXPECT_EQ(chassis->front_track_mm(), 19 | 20 << 8);
    EXPECT_EQ(chassis->rear_track_mm(), 21 | 22 << 8);
    EXPECT_EQ(chassis->tyre_diameters, (std::array<std::uint16_t, 2>{23 | 24 << 8, 25 | 26 << 8}));
    EXPECT_EQ(chassis->front_weight_pct, 29);
    EXPECT_EQ(chassis->more, (std::array<std::uint8_t, 2>{30, 31}));

    auto gear = Gear::read(row);
    ASSERT_TRUE(gear);
    // The byte at offset 36, passed on as stored, with no upper limit applied at 37.
    EXPECT_EQ(gear->count, 37u);
    EXPECT_EQ(gear->ratios[0], 1 | 2 << 8);
    EXPECT_EQ(gear->ratios[10], 21 | 22 << 8);
    // The final drive lies at offset 28, eight bytes after ratio 10 at offset 20.
    EXPECT_EQ(gear->final_drive(), 29 | 30 << 8);
    EXPECT_EQ(gear->cvt, 36);
    EXPECT_TRUE(gear->flag);
    EXPECT_EQ(gear->value38, 39 | 40 << 8);
    EXPECT_EQ(gear->value40, 41);
}

// reads is a plain function pointer, so the lambdas in the list below must not capture anything.
struct ShortCase {
    const char* name;
    std::size_t minimum;
    bool (*reads)(std::span<const std::uint8_t>);
};

class ShortRows : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortRows, GiveNothingBelowTheMinimum) {
    // The fill is not zero, so a refusal can only come from the length: the exact minimum is read,
    // while one byte less or an empty span gives nothing.
    const DbBytes row(GetParam().minimum, 0x11);
    EXPECT_TRUE(GetParam().reads(row));
    EXPECT_FALSE(GetParam().reads(std::span(row).first(GetParam().minimum - 1)));
    EXPECT_FALSE(GetParam().reads({}));
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ShortRows,
    testing::Values(ShortCase{"chassis", 37, [](std::span<const std::uint8_t> r) { return Chassis::read(r).has_value(); }},
                    ShortCase{"engine", 113, [](std::span<const std::uint8_t> r) { return Engine::read(r).has_value(); }},
                    ShortCase{"gear", 45, [](std::span<const std::uint8_t> r) { return Gear::read(r).has_value(); }},
                    ShortCase{"tiresize", 4, [](std::span<const std::uint8_t> r) { return TireSize::read(r).has_value(); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelv::db
