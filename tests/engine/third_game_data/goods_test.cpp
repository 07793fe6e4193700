/*
 * Checks the mapping between a flat goods id (0 to 86) and a pair of part kind and index, then the
 * functions built on it: part slots, the shop list, the lookup of a car's part row and the goods a
 * car carries as stock. The first tests call plain functions with tables of cases. The FindPart
 * and StockGoods fixtures put rows into a database builder, build the database and query it. In
 * the number results -1 stands for no goods or no slot, while find_part gives an empty result and
 * shop_item a null pointer.
 */
#include "engine/third_game_data/goods.h"

#include "engine/base/vxdt_table.h"
#include "tests/support/third_car_database.h"
#include "tests/support/third_part_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using kelv::test::put_part_price;
using kelv::test::third_part_row;
using kelv::test::ThirdCarDatabaseBuilder;
using torv::data::GoodsInfo;
using torv::data::TableId;

// The ends of the 32-bit range are fed in as ids, kinds and indexes, so a range check that first
// adds or subtracts an offset would meet overflow here.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Ids do not follow the kind numbers: 7 is kind 15 and 49 is kind 5. An index is normally the
// distance from the kind's first id, as in 35 - 30 = 5 for kind 21. The tyre kinds break this at
// their last id: 66 is ten past 56 but reads as index 12, and 77 does the same ten past 67. An id
// outside 0 to 86 gives kind -1 and index 0.
TEST(Goods, InfoSplitsAnIdIntoKindAndIndex) {
    struct Case {
        std::int32_t goods;
        GoodsInfo info;
    };
    const std::vector<Case> cases = {
        {0, {0, 0}},   {1, {0, 1}},   {7, {15, 3}},  {12, {9, 2}},  {35, {21, 5}}, {48, {5, 0}},
        {49, {5, 1}},  {56, {28, 0}}, {65, {28, 9}}, {66, {28, 12}}, {67, {29, 0}}, {76, {29, 9}},
        {77, {29, 12}}, {78, {12, 0}}, {86, {13, 1}}, {87, {-1, 0}}, {-1, {-1, 0}}, {kMin, {-1, 0}},
        {kMax, {-1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(torv::data::goods_info(c.goods), c.info) << c.goods;
}

// The way back accepts two indexes for the last tyre id: 12, the one goods_info gives, and 10, its
// plain distance from 56. Index 11 lies between them and has no id. The kind's range bounds the
// index, so kind 9 stops at index 2 (id 12), and index 3 gives -1 instead of 13, which belongs to
// kind 8.
TEST(Goods, IdOfKindAndIndex) {
    struct Case {
        std::int32_t kind, index, goods;
    };
    const std::vector<Case> cases = {
        {28, 12, 66}, {28, 10, 66}, {28, 11, -1}, {29, 12, 77}, {29, 0, 67}, {2, 0, -1},    {30, 0, -1},
        {9, 3, -1},   {9, 2, 12},   {5, 1, 49},   {13, 1, 86},  {-1, 0, -1}, {1000, 0, -1}, {0, -1, -1},
        {0, kMax, -1}, {0, kMin, -1}, {3, 0, -1}, {6, 0, -1},   {24, 0, -1}, {27, 0, -1},   {kMin, 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(torv::data::goods_id(c.kind, c.index), c.goods) << c.kind << " " << c.index;
}

// Every id lies in exactly one kind's range and comes back from its kind and index.
TEST(Goods, EveryIdComesBackFromItsKindAndIndex) {
    std::map<std::int32_t, int> per_kind;
    for (std::int32_t g = 0; g < torv::data::kGoodsCount; ++g) {
        const GoodsInfo info = torv::data::goods_info(g);
        // Stops the test at an id without a kind, since its -1 would otherwise be looked up and
        // counted like a real kind.
        ASSERT_GE(info.kind, 0) << g;
        EXPECT_EQ(torv::data::goods_id(info.kind, info.index), g) << g;
        ++per_kind[info.kind];
    }
    // The kinds with goods and no other.
    const std::vector<std::int32_t> kinds = {0, 1, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                             17, 18, 19, 20, 21, 22, 23, 28, 29};
    // The equal sizes and the presence of each listed kind together make the two sets the same.
    // The size has to be read before the [] lookups below, because [] on a map inserts a missing
    // key with 0.
    EXPECT_EQ(per_kind.size(), kinds.size());
    for (std::int32_t k : kinds) EXPECT_TRUE(per_kind.count(k)) << k;
    // Ids 56 to 66 are the eleven front tyres with the dirt tyre in last place; 78 to 82 are the
    // five of kind 12.
    EXPECT_EQ(per_kind[28], 11);
    EXPECT_EQ(per_kind[12], 5);
}

// Front and rear ranges run in parallel, eleven ids apart: 56 + 11 = 67 and 65 + 11 = 76. The dirt
// tyre 66 gives -1 although 77 exists, and so do the ids just outside the front range, 55 and 67.
TEST(Goods, RearTyreOfAFrontTyre) {
    EXPECT_EQ(torv::data::rear_tire_goods(56), 67);
    EXPECT_EQ(torv::data::rear_tire_goods(65), 76);
    for (std::int32_t g : {66, 55, 67, -1, 0, kMin, kMax}) EXPECT_EQ(torv::data::rear_tire_goods(g), -1) << g;
}

// Kind and slot agree for 0 and 16 but part ways from 17: kind 21 takes slot 17, which moves kinds
// 17 to 20 up by one. Kinds 28 and 29 take slots 22 and 23, and kinds 23, 22 and 24 follow in
// slots 24, 25 and 26. No fixed offset leads from one number to the other, and kinds 25 to 27 have
// no slot.
TEST(Goods, SlotOfAPartTable) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {21, 17}, {17, 18}, {28, 22}, {24, 26}, {25, -1}, {26, -1}, {27, -1}, {0, 0},   {16, 16},
        {18, 19}, {19, 20}, {20, 21}, {29, 23}, {23, 24}, {22, 25}, {30, -1}, {-1, -1}, {kMin, -1},
    };
    for (const auto& [kind, slot] : cases) EXPECT_EQ(torv::data::part_slot(kind), slot) << kind;
}

// Items are compared position by position, so their order counts: lsd_15 (33) stands before lsd_2
// (32), and a list sorted by id would fail. The first id of a kind, such as 0 or 56, is not in the
// list, nor are the rear tyres 67 to 77, the kind 5 ids and id 12.
TEST(Goods, ShopListHoldsTheFiftyTwoItemsInOrder) {
    struct Item {
        const char* name;
        std::int32_t goods;
        std::uint8_t group;
    };
    const std::vector<Item> expected = {
        {"bkt_racing", 1, 0},       {"bbl_on", 3, 0},           {"sus_sports", 51, 0},      {"sus_semi_racing", 52, 0},
        {"sus_racing", 53, 0},      {"muf_sports", 37, 0},      {"muf_semi_racing", 38, 0}, {"muf_racing", 39, 0},
        {"nat_1", 41, 0},           {"nat_2", 42, 0},           {"nat_3", 43, 0},           {"ptp_on", 45, 1},
        {"egb_on", 14, 1},          {"dsp_on", 11, 1},          {"cpu_on", 9, 0},           {"clt_high", 5, 0},
        {"clt_twin", 6, 0},         {"clt_triple", 7, 0},       {"fly_light", 16, 0},       {"fly_cr_mo", 17, 0},
        {"fly_light_cr_mo", 18, 0}, {"prp_on", 47, 0},          {"tms_close", 20, 0},       {"tms_super_close", 21, 0},
        {"tms_variable", 22, 0},    {"lsd_1", 31, 0},           {"lsd_15", 33, 0},          {"lsd_2", 32, 0},
        {"lsd_variable", 34, 0},    {"ayc_on", 35, 0},          {"vcd_on", 86, 0},          {"wtr_1", 27, 1},
        {"wtr_2", 28, 1},           {"wtr_3", 29, 1},           {"tbk_1", 79, 0},           {"tbk_2", 80, 0},
        {"tbk_3", 81, 0},           {"tbk_4", 82, 0},           {"icl_sports", 24, 0},      {"icl_racing_big", 25, 0},
        {"tir_sports", 57, 0},      {"tir_super_hard", 58, 0},  {"tir_hard", 59, 0},        {"tir_medium_hard", 60, 0},
        {"tir_medium", 61, 0},      {"tir_medium_soft", 62, 0}, {"tir_soft", 63, 0},        {"tir_super_soft", 64, 0},
        {"tir_control", 65, 0},     {"tir_dirt", 66, 2},        {"tcs_on", 55, 0},          {"sms_on", 84, 0},
    };
    const auto items = torv::data::shop_items();
    // Has to stop the test on a mismatch, as the loop below would otherwise index past the end of
    // the shorter list.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].name, expected[i].name) << i;
        EXPECT_EQ(items[i].goods, expected[i].goods) << i;
        EXPECT_EQ(items[i].group, expected[i].group) << i;
    }
    // Each item lies in the range of the kind its name prefix names.
    const std::map<std::string, std::int32_t> kind_of = {
        {"bkt", 0},  {"bbl", 1},  {"clt", 15}, {"cpu", 10}, {"dsp", 9},  {"egb", 8},  {"fly", 14},
        {"tms", 17}, {"icl", 19}, {"wtr", 4},  {"lsd", 21}, {"ayc", 21}, {"muf", 20}, {"nat", 11},
        {"ptp", 7},  {"prp", 16}, {"sus", 18}, {"tcs", 22}, {"tir", 28}, {"tbk", 12}, {"sms", 23},
        {"vcd", 13},
    };
    for (const auto& item : items)
        EXPECT_EQ(torv::data::goods_info(item.goods).kind, kind_of.at(std::string(item.name.substr(0, 3)))) << item.name;
}

// The whole name must match with its case: capitals, a missing last letter, a trailing blank and
// the empty name all give a null pointer.
TEST(Goods, ShopItemByExactName) {
    const auto* dirt = torv::data::shop_item("tir_dirt");
    ASSERT_NE(dirt, nullptr);
    EXPECT_EQ(dirt->goods, 66);
    EXPECT_EQ(dirt->group, 2);
    EXPECT_EQ(torv::data::shop_item("TIR_DIRT"), nullptr);
    EXPECT_EQ(torv::data::shop_item("tir_dir"), nullptr);
    EXPECT_EQ(torv::data::shop_item("tir_dirt "), nullptr);
    EXPECT_EQ(torv::data::shop_item(""), nullptr);
    EXPECT_EQ(torv::data::shop_item("sms_on")->goods, 84);
}

// A car's part rows of one table: grades 0..2 for "car_a", grade 1 of another car first.
class FindPart : public ::testing::Test {
protected:
    // With a price of 0 the row stays as third_part_row made it, so put_part_price is not called
    // on rows that are too short to hold a price.
    void add(TableId table, const std::string& label, const std::string& car, std::uint8_t grade, std::size_t size,
             std::uint32_t price) {
        auto row = third_part_row(label, car, grade, size);
        if (price != 0) put_part_price(row, table, price);
        builder.add(table, label, row);
    }
    ThirdCarDatabaseBuilder builder;
};

// Goods 37 is kind 20, index 37 - 36 = 1, so the lookup wants car_a's muffler of grade 1. It has
// to pass over another car's row of that grade and a row one byte short of 24. Two rows then fit,
// and the one added first wins, with 1500 and not 1700, so the order of these calls matters.
TEST_F(FindPart, FindsTheCarsRowOfTheGrade) {
    add(TableId::muffler, "muf_b_1", "car_b", 1, 32, 900);
    add(TableId::muffler, "muf_a_0", "car_a", 0, 32, 0);
    add(TableId::muffler, "muf_a_short", "car_a", 1, 23, 0); // under 24 bytes: passed over
    add(TableId::muffler, "muf_a_1", "car_a", 1, 32, 1500);
    add(TableId::muffler, "muf_a_1_again", "car_a", 1, 32, 1700);
    // Exactly 24 bytes are enough for a row to count, and its price still fits inside them.
    add(TableId::muffler, "muf_a_3", "car_a", 3, 24, 3000);
    const auto db = builder.build();

    const auto sports = torv::data::find_part(db, "car_a", 37); // muffler index 1
    ASSERT_TRUE(sports);
    EXPECT_EQ(sports->row_id, torv::db::id_hash("muf_a_1"));
    EXPECT_EQ(sports->label, "muf_a_1");
    EXPECT_EQ(sports->price, 1500);
    EXPECT_EQ(torv::data::find_part(db, "car_a", 39)->label, "muf_a_3");
    EXPECT_EQ(torv::data::find_part(db, "car_a", 39)->price, 3000);
    EXPECT_EQ(torv::data::find_part(db, "car_b", 37)->price, 900);
    EXPECT_FALSE(torv::data::find_part(db, "car_a", 38)); // no grade 2
    EXPECT_FALSE(torv::data::find_part(db, "car_c", 36));
    EXPECT_FALSE(torv::data::find_part(db, "car_a", 2)); // another kind's table is empty
    for (std::int32_t bad : {-1, 87, kMin}) EXPECT_FALSE(torv::data::find_part(db, "car_a", bad)) << bad;
}

// Ids 66 and 77 sit ten places into their ranges but stand for grade 12. The rear row of grade 10
// is there as a decoy: a lookup by plain distance, 77 - 67 = 10, would return rt_10.
TEST_F(FindPart, RearTyresCostNothingAndTyreGradeTwelveIsDirt) {
    add(TableId::front_tire, "ft_dirt", "car_a", 12, 88, 5000);
    add(TableId::rear_tire, "rt_dirt", "car_a", 12, 88, 5000);
    add(TableId::rear_tire, "rt_10", "car_a", 10, 88, 4000);
    const auto db = builder.build();
    // Shows that the rear row does carry 5000 in the database, so the 0 below is find_part's rule
    // for rear tyres and not a missing price.
    ASSERT_EQ(db.part(TableId::rear_tire, torv::db::id_hash("rt_dirt"))->price, 5000u);
    const auto front = torv::data::find_part(db, "car_a", 66);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->label, "ft_dirt");
    EXPECT_EQ(front->price, 5000);
    const auto rear = torv::data::find_part(db, "car_a", 77);
    ASSERT_TRUE(rear);
    EXPECT_EQ(rear->label, "rt_dirt");
    EXPECT_EQ(rear->price, 0);
}

TEST_F(FindPart, PriceIsZeroWhereThePartHasNone) {
    // A gear row of 32 bytes ends before its price at 44; kind 5 has no part information.
    add(TableId::gear, "gear_1", "car_a", 1, 32, 0);
    // The 800 written into this row must not come back: goods 49 (kind 5, index 1) is found but
    // reports 0.
    add(TableId::racing_modify, "body_1", "car_a", 1, 72, 800);
    // A row without a name keeps an empty label.
    auto row = third_part_row("unnamed", "car_a", 1, 24);
    // The row is stored under its hash alone. It is still found by car and grade, so row_id
    // identifies a part even where the label is empty.
    builder.add_id(TableId::brake, torv::db::id_hash("unnamed"), row);
    const auto db = builder.build();
    const auto gear = torv::data::find_part(db, "car_a", 20);
    ASSERT_TRUE(gear);
    EXPECT_EQ(gear->label, "gear_1");
    EXPECT_EQ(gear->price, 0);
    EXPECT_EQ(torv::data::find_part(db, "car_a", 49)->price, 0);
    const auto brake = torv::data::find_part(db, "car_a", 1);
    ASSERT_TRUE(brake);
    EXPECT_EQ(brake->row_id, torv::db::id_hash("unnamed"));
    EXPECT_EQ(brake->label, "");
}

// One car whose slots the cases fill; every other slot stays empty.
class StockGoods : public ::testing::Test {
protected:
    // Returns the row's id, which the tests put into a slot of car. A slot holds an id, not a
    // grade; stock_goods follows it to the row.
    std::uint64_t part(TableId table, const std::string& label, std::uint8_t grade, std::size_t size = 32) {
        const auto row = third_part_row(label, "car", grade, size);
        return builder.add(table, label, row);
    }
    std::uint64_t raw(TableId table, const std::string& label, std::vector<std::uint8_t> row) {
        return builder.add(table, label, std::move(row));
    }
    ThirdCarDatabaseBuilder builder;
    torv::data::Car car;
};

// The code at byte 20 of the drivetrain row in slot 13 decides what slot 16 gives. Codes 0 and 2
// give 46, the first id of kind 16, for an empty slot and 46 + 1 = 47 with a shaft row of grade 1.
// Codes 1, 3 and 4 give -1 even with a shaft row, and code 5 with one gives 47.
TEST_F(StockGoods, PropellerShaftFollowsTheDriveLayout) {
    struct Case {
        std::uint8_t code;
        bool shaft_row;
        std::int32_t goods;
    };
    const std::vector<Case> cases = {
        {0, false, 46}, {0, true, 47}, {1, true, -1}, {2, false, 46}, {2, true, 47},
        {3, false, -1}, {3, true, -1}, {4, true, -1}, {5, true, 47},
    };
    for (const Case& c : cases) {
        // A new builder and car for each case keep its rows out of the next one and leave the
        // fixture's own car empty for the checks after the loop.
        ThirdCarDatabaseBuilder b;
        torv::data::Car k;
        auto drive = third_part_row("dt", "car", 0, 22);
        drive[20] = c.code;
        k.parts[13] = b.add(TableId::drivetrain, "dt", drive);
        if (c.shaft_row) k.parts[16] = b.add(TableId::propeller_shaft, "prp", third_part_row("prp", "car", 1));
        const auto db = b.build();
        EXPECT_EQ(torv::data::stock_goods(db, k, 16), c.goods) << int(c.code) << " " << c.shaft_row;
    }
    // No drivetrain row, or one too short for its code: code 0.
    const auto db = builder.build();
    EXPECT_EQ(torv::data::stock_goods(db, car, 16), 46);
    auto shortened = third_part_row("dt_short", "car", 0, 20);
    ThirdCarDatabaseBuilder b;
    car.parts[13] = b.add(TableId::drivetrain, "dt_short", shortened);
    EXPECT_EQ(torv::data::stock_goods(b.build(), car, 16), 46);
}

// A turbo counts only when its row in slot 12 reaches byte 17 and that byte is not 0. A row of 17
// bytes ends at offset 16 and is no turbo; 18 bytes are the least that work. Without a turbo the
// intercooler row in slot 20 gives -1, with one its grade 2 gives 23 + 2 = 25.
TEST_F(StockGoods, IntercoolerNeedsARealTurbo) {
    struct Case {
        std::size_t turbo_size;
        std::uint8_t byte17;
        std::int32_t goods; // with an intercooler of grade 2
    };
    const std::vector<Case> cases = {{0, 0, -1}, {32, 0, -1}, {32, 1, 25}, {17, 1, -1}, {18, 1, 25}};
    for (const Case& c : cases) {
        ThirdCarDatabaseBuilder b;
        torv::data::Car k;
        if (c.turbo_size != 0) {
            auto turbo = third_part_row("tbk", "car", 0, c.turbo_size);
            if (c.turbo_size > 17) turbo[17] = c.byte17;
            k.parts[12] = b.add(TableId::turbine_kit, "tbk", turbo);
        }
        k.parts[20] = b.add(TableId::intercooler, "icl", third_part_row("icl", "car", 2));
        const auto db = b.build();
        EXPECT_EQ(torv::data::stock_turbo(db, k), c.goods != -1) << c.turbo_size;
        EXPECT_EQ(torv::data::stock_goods(db, k, 20), c.goods) << c.turbo_size << " " << int(c.byte17);
    }
}

// An empty slot, an id without a record and a row too short for its grade end alike, with the
// first id of the kind: the 16-byte muffler gives 36, not 36 + 2 = 38. A grade past the range
// gives -1, because displacement grade 3 would be 10 + 3 = 13, an id of kind 8.
TEST_F(StockGoods, GradesEmptySlotsAndShortRecords) {
    car.parts[0] = part(TableId::brake, "bk", 1);
    car.parts[4] = part(TableId::lightweight, "wt", 3);
    car.parts[9] = part(TableId::displacement, "dsp", 3);          // past 10..12
    car.parts[18] = part(TableId::gear, "gear", 0, 17);            // exactly 17 bytes
    car.parts[21] = part(TableId::muffler, "muf", 2, 16);          // too short: the kind's first id
    car.parts[22] = part(TableId::front_tire, "ft", 12, 88);       // dirt
    car.parts[23] = part(TableId::rear_tire, "rt", 11, 88);        // no id for grade 11
    car.parts[3] = part(TableId::chassis, "ch", 0);                // a kind without goods
    car.parts[26] = part(TableId::wheel, "wh", 0);
    car.parts[17] = torv::db::id_hash("no_such_lsd");              // a row without a record
    const auto db = builder.build();
    struct Case {
        std::size_t slot;
        std::int32_t goods;
    };
    // Slots 16 and 20 are left out because they depend on other slots and have their own tests
    // above. Slot 5 is empty here and gives -1, where the other empty slots of kinds with goods in
    // this table give a first id.
    const std::vector<Case> cases = {
        {0, 1},   {1, 2},   {2, -1},  {3, -1},  {4, 29},  {5, -1}, {6, -1},  {7, 44},  {8, 13},
        {9, -1},  {10, 8},  {11, 40}, {12, 78}, {13, 85}, {14, 15}, {15, 4},  {17, 30}, {18, 19},
        {19, 50}, {21, 36}, {22, 66}, {23, -1}, {24, 83}, {25, 54}, {26, -1}, {27, -1}, {1000, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(torv::data::stock_goods(db, car, c.slot), c.goods) << c.slot;
}

// An empty slot 5 gives -1 and not 48, the first id of kind 5. Clearing the slot is enough for the
// second check: the row is still in db, but the car no longer points to it.
TEST_F(StockGoods, KindFiveHasGoodsOnlyFromItsRow) {
    car.parts[5] = part(TableId::racing_modify, "rm", 1, 72);
    auto db = builder.build();
    EXPECT_EQ(torv::data::stock_goods(db, car, 5), 49);
    car.parts[5] = 0;
    EXPECT_EQ(torv::data::stock_goods(db, car, 5), -1);
}

} // namespace
