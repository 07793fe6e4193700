// The fittable parts of a car's slots over a database of part rows built in code: the stock
// part first, then the car's rows of the goods the shop or the settings pages offer and the
// career can obtain, in goods order.
#include "engine/third_game_cars/fittable_parts.h"

#include "engine/third_game_data/goods.h"
#include "tests/support/third_car_database.h"
#include "tests/support/third_part_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using torv::data::TableId;
using torv::game::fittable_parts;
using kelv::test::ThirdCarDatabaseBuilder;
using Ids = std::vector<std::uint64_t>;

// Puts the label, car and grade into the row's bytes and returns the row's id, which the tests
// later compare with the fitted parts.
std::uint64_t row(ThirdCarDatabaseBuilder& b, TableId table, const std::string& label, const std::string& car,
                  std::uint8_t grade) {
    return b.add(table, label, kelv::test::third_part_row(label, car, grade));
}

// Stock rows of grade 0 in every slot but the wheel's (grades of the tyres as given).
torv::data::Parts stock(ThirdCarDatabaseBuilder& b, const std::string& car, std::uint8_t front = 0,
                        std::uint8_t rear = 0) {
    torv::data::Parts parts{};
    // Stops one short of the last slot, the wheel's, so that entry keeps the 0 it was initialised
    // with until a test car sets it.
    for (std::size_t s = 0; s + 1 < torv::data::kPartSlots; ++s) {
        // Slots 22 and 23 are the front and rear tyres, the two whose stock grade a test car can
        // choose.
        const std::uint8_t grade = s == 22 ? front : s == 23 ? rear : 0;
        parts[s] = row(b, torv::data::kCarPartTables[s], car + "_s" + std::to_string(s), car, grade);
    }
    return parts;
}

// The built database together with the ids its rows were given, so that the tests can name the
// exact rows they expect and their order.
struct Disc {
    torv::data::CarDatabase db;
    torv::data::Parts road{};
    Ids na, turbo, front, rear, light;
    std::uint64_t controller = 0, drive = 0, displacement = 0, modify = 0, dirt_front = 0, split_rear0 = 0,
                  split_rear = 0, wheel = 0;
};

Disc disc() {
    ThirdCarDatabaseBuilder b;
    Disc d;
    d.road = stock(b, "road");
    // Adds an upgrade row for the road car. The label joins the kind and the grade, as in
    // road_bc1, which keeps labels distinct across grades.
    const auto up = [&](TableId table, const char* what, std::uint8_t grade) {
        return row(b, table, std::string("road_") + what + std::to_string(grade), "road", grade);
    };
    d.controller = up(TableId::brake_controller, "bc", 1);
    // The id is dropped on purpose: the row exists for the car, yet slot 1 must list just the
    // stock part and grade 1.
    up(TableId::brake_controller, "bc", 2); // no goods of that grade
    for (std::uint8_t g = 1; g <= 3; ++g) d.na.push_back(up(TableId::na_tune, "na", g));
    for (std::uint8_t g = 1; g <= 4; ++g) d.turbo.push_back(up(TableId::turbine_kit, "tk", g));
    for (std::uint8_t g = 1; g <= 9; ++g) {
        d.front.push_back(up(TableId::front_tire, "ft", g));
        d.rear.push_back(up(TableId::rear_tire, "rt", g));
    }
    d.dirt_front = up(TableId::front_tire, "ft", 12); // dirt tyres: a shop item of the dirt group only
    for (std::uint8_t g = 1; g <= 3; ++g) d.light.push_back(up(TableId::lightweight, "lw", g));
    d.drive = up(TableId::drivetrain, "dt", 1);
    d.displacement = up(TableId::displacement, "dp", 1);
    d.modify = up(TableId::racing_modify, "rm", 1); // nothing offers a racing modification
    // A row of another car in the same table. Slot 11 of the road car would gain an entry if rows
    // were not filtered by car.
    row(b, TableId::na_tune, "other_na1", "other", 1);
    b.add_car("road", "Road", d.road);

    // Front tyres of grade 0 make the rear tyres of grade 0 obtainable.
    torv::data::Parts split = stock(b, "split", 0, 1);
    // The stock rear tyre of this car is of grade 1, so the row of grade 0 added next is a
    // separate part and not a second copy of the stock one.
    d.split_rear = split[23];
    d.split_rear0 = row(b, TableId::rear_tire, "split_rt0", "split", 0);
    d.wheel = split[26] = row(b, TableId::wheel, "split_wheel", "split", 0);
    b.add_car("split", "Split", split);
    // The counterpart of the split car: its front tyres are of grade 1, so its rear row of grade 0
    // must not be offered.
    torv::data::Parts both = stock(b, "both", 1, 1);
    row(b, TableId::rear_tire, "both_rt0", "both", 0);
    b.add_car("both", "Both", both);
    d.db = b.build();
    return d;
}

// Puts the stock part ahead of the upgrades, the order the function under test must give.
Ids with(std::uint64_t first, const Ids& rest) {
    Ids out{first};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST(FittableParts, StockFirstThenOfferedGoodsInOrder) {
    const Disc d = disc();
    const auto fit = [&](int slot) { return fittable_parts(d.db, "road", slot); };
    EXPECT_EQ(fit(1), (Ids{d.road[1], d.controller}));
    EXPECT_EQ(fit(11), with(d.road[11], d.na));
    EXPECT_EQ(fit(12), with(d.road[12], d.turbo));
    EXPECT_EQ(fit(22), with(d.road[22], d.front));
    EXPECT_EQ(fit(23), with(d.road[23], d.rear));
    EXPECT_EQ(fit(4), with(d.road[4], d.light));
    EXPECT_EQ(fit(13), (Ids{d.road[13], d.drive}));
    EXPECT_EQ(fit(9), (Ids{d.road[9], d.displacement}));
    // The racing modification row is in the database, but these slots still list nothing beyond
    // stock.
    EXPECT_EQ(fit(5), (Ids{d.road[5]}));
    EXPECT_EQ(fit(6), (Ids{d.road[6]}));
}

TEST(FittableParts, WheelsMayComeOff) {
    const Disc d = disc();
    // The id 0 stands for no wheel. The road car has no stock wheel, so 0 is its single choice;
    // the split car lists its stock wheel first and 0 after it.
    EXPECT_EQ(fittable_parts(d.db, "road", 26), (Ids{0}));
    EXPECT_EQ(fittable_parts(d.db, "split", 26), (Ids{d.wheel, 0}));
}

TEST(FittableParts, RearTyresFollowTheStockFrontTyres) {
    const Disc d = disc();
    // The stock part leads even though its grade, 1, is above the grade 0 that follows it.
    EXPECT_EQ(fittable_parts(d.db, "split", 23), (Ids{d.split_rear, d.split_rear0}));
    const Ids both = fittable_parts(d.db, "both", 23);
    ASSERT_EQ(both.size(), 1u);
}

TEST(FittableParts, UnknownCarsAndSlotsFitNothing) {
    const Disc d = disc();
    EXPECT_TRUE(fittable_parts(d.db, "nope", 1).empty());
    EXPECT_TRUE(fittable_parts(d.db, "", 1).empty());
    EXPECT_TRUE(fittable_parts(d.db, "road", -1).empty());
    // Slot 26 is the last one, so 27 is the first past the end. The negative and the very large
    // slot must be turned away as well, before they index anything.
    EXPECT_TRUE(fittable_parts(d.db, "road", 27).empty());
    EXPECT_TRUE(fittable_parts(d.db, "road", 1 << 30).empty());
}

TEST(FittableParts, ChangeGoodsTable) {
    EXPECT_EQ(torv::game::kChangeGoods.front().name, "brc_off");
    EXPECT_EQ(torv::game::kChangeGoods.back().name, "tir_f_control");
    // Each entry must name goods with a known kind, and none may carry an extra value. The two
    // names above pin the ends of the table, so a lost or reordered end row shows.
    for (const torv::game::ChangeGoods& row : torv::game::kChangeGoods) {
        EXPECT_GE(torv::data::goods_info(row.goods).kind, 0) << row.name;
        EXPECT_EQ(row.extra, 0) << row.name;
    }
}

} // namespace
