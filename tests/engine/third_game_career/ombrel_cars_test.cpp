/*
 * Checks how an arcade entry code becomes a race, a garage car, a list of open cars, and a set of
 * parts and settings. The tests run on one built career data set in which the car road, entered as
 * vxo_road, has the full range of parts. Most of them make a car with ombrel_new_car, change it
 * through the fitting functions and compare its part slots with row ids hashed from labels, or its
 * settings with values worked out afresh from the same database. Failing calls are checked for
 * leaving the car or the state as it was.
 */
#include "engine/third_game_career/ombrel_cars.h"

#include "engine/base/vxdt_table.h"
#include "engine/third_game_data/goods.h"
#include "engine/third_game_exact/stock_settings.h"
#include "tests/support/ombrel_career.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using torv::data::TableId;
using torv::game::GarageCar;
using torv::game::VxData;
using torv::game::VxMode;

// Turns a part table into its index in a car's parts array.
std::size_t slot_of(TableId table) { return static_cast<std::size_t>(torv::data::part_slot(static_cast<std::int32_t>(table))); }
// Part slots hold hashed row ids, so an expected part is written as its label and hashed here.
std::uint64_t id(const char* label) { return torv::db::id_hash(label); }
// Ownership is a bit set in 64-bit words: goods 75 is bit 11 of word 1. The goods number must not
// be negative.
bool owns(const GarageCar& car, std::int32_t goods) { return (car.owned[goods / 64] >> (goods % 64)) & 1u; }

// The mode is built from data, so data has to stay declared before it. Each test gets a fresh
// fixture, so changes to the garage do not carry over.
struct OmbrelCars : ::testing::Test {
    std::shared_ptr<VxData> data = kelv::test::ombrel_data();
    VxMode mode{data};
};

TEST_F(OmbrelCars, RacesOfEntries) {
    struct Case {
        const char* code;
        const char* car;
        std::int32_t level;
        bool dirt;
        const char* race;
    };
    // A case gives code, car label, level, the dirt flag and the expected race. The level is held
    // to 0..2 and the race number is one more: level 7 ends in 0003 and level -3 in 0001. An empty
    // race means that none was found.
    for (const Case& c : {
             Case{"vxo_road", "", 7, false, "R_road_0003"},
             Case{"vxo_road", "", -3, false, "R_road_0001"},
             Case{"vxo_road", "", 1, false, ""},          // the item's race at that level is no event
             Case{"vxo_car1", "", 0, false, ""},          // no fallback to A_car1_0001 beside an item
             Case{"vxomd_rally", "", 0, false, "D_rally_0001"}, // found among the other kind
             Case{"", "road", 0, false, "R_road_0001"},   // by the car label of the item's record
             Case{"", "road", 0, true, "R_road_0001"},    // (no record is labelled vxomd_rally)
             Case{"", "rally", 0, true, ""},
             Case{"", "", 0, false, "R_road_0001"},       // the first item of the kind
             Case{"", "", 0, true, "D_rally_0001"},
             Case{"vxo_ghost", "", 0, false, "AD_ghost_0001"}, // A_ tried, then AD_
             Case{"vxo_ghost2", "", 0, false, "A_ghost2_0001"},
             Case{"vxo_ghost2", "", 0, true, "AD_ghost2_0001"},
             Case{"", "ghost2", 0, false, "A_ghost2_0001"},
             Case{"vxo_", "", 0, false, ""},
             Case{"vxo_nobody", "", 0, false, ""},
         }) {
        SCOPED_TRACE(std::string(c.code) + "/" + c.car + "/" + std::to_string(c.level));
        EXPECT_EQ(torv::game::ombrel_car_race(*data, c.code, c.car, c.level, c.dirt), c.race);
    }
    // A driver is found for the entry at level 0, which has a race, and not at level 1, where the
    // table above finds none.
    EXPECT_TRUE(torv::game::ombrel_cpu_driver(*data, "vxo_road", "", 0, false).has_value());
    EXPECT_FALSE(torv::game::ombrel_cpu_driver(*data, "vxo_road", "", 1, false).has_value());
}

TEST_F(OmbrelCars, SettingsOfAnEquipment) {
    torv::sim::exact::Equipment e;
    // Every word holds 1000 plus its own index, so a value read back tells which word it came
    // from.
    for (std::size_t i = 0; i < e.settings.size(); ++i) e.settings[i] = 1000 + static_cast<std::uint32_t>(i);
    // The low 16 bits are read as a signed number, so 0xFFFF must come out as -1.
    e.settings[0] = 0xFFFF;
    e.settings[7] = 0x18000; // the low 16 bits, signed
    const torv::sim::CarSettings s = torv::game::ombrel_settings(e);
    // (setting, value) by hand: words 47, 49 and 50 are dropped.
    const std::vector<std::pair<std::size_t, std::int32_t>> expected = {
        {0, -1}, {1, 1001}, {7, -32768}, {8, 1008}, {9, 1009}, {46, 1046}, {47, 1048}, {48, 1051}, {51, 1054}};
    for (const auto& [setting, value] : expected) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(const_cast<torv::sim::CarSettings&>(s).at(setting), value);
    }
}

TEST_F(OmbrelCars, ANewCarComesStockWithNoWear) {
    const auto car = torv::game::ombrel_new_car(mode, "vxo_road");
    ASSERT_TRUE(car);
    EXPECT_EQ(car->label, "road");
    EXPECT_EQ(car->text2, "vxo_road");
    EXPECT_EQ(car->serial, 0u);
    EXPECT_EQ(car->value, 0);
    EXPECT_EQ(car->cond_value, 0.0);
    EXPECT_EQ(car->cond_a, 0.0f); // not a garage car's -300000
    EXPECT_EQ(car->cond_b, 0.0f);
    EXPECT_EQ(car->cond_c, 0.0f);
    EXPECT_EQ(car->parts[26], 0u);
    EXPECT_EQ(car->ref_final, car->settings.final_drive);
    // Every part the database has for the car is owned; fronts bring their rears.
    for (const std::int32_t goods : {3, 20, 41, 57, 64, 66, 68, 75})
        EXPECT_TRUE(owns(*car, goods)) << goods;
    EXPECT_FALSE(owns(*car, 65));
    EXPECT_FALSE(owns(*car, 76));
    // The normal fit: grade-0 brake controller, suspension, gearbox and tyres.
    for (const std::int32_t goods : {2, 50, 19, 56, 67}) {
        const auto part = torv::data::find_part(data->db, "road", goods);
        ASSERT_TRUE(part) << goods;
        const auto table = static_cast<TableId>(torv::data::goods_info(goods).kind);
        EXPECT_EQ(car->parts[slot_of(table)], part->row_id) << goods;
    }
    EXPECT_EQ(car->parts[slot_of(TableId::brake_controller)], id("road_s1"));
    // The fits refresh the brake controller, gearbox and suspension values from the stock
    // equipment; the other groups keep the arcade record's values.
    const auto* record = torv::game::ombrel_arcade_record(data->db, "vxo_road");
    ASSERT_NE(record, nullptr);
    // The two possible sources are worked out separately, the arcade record's own equipment and
    // the stock equipment for the fitted parts, so that each setting can be traced to one of them.
    torv::sim::CarSettings variant = torv::game::ombrel_settings(torv::sim::exact::variant_equipment(data->db, *record));
    torv::sim::CarSettings stock = torv::game::ombrel_settings(torv::sim::exact::stock_equipment(data->db, "road", car->parts));
    torv::sim::CarSettings got = car->settings;
    for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i) {
        // Settings 0 to 9, 11, 12 and 21 to 40 must follow the stock equipment. The rest, such as
        // 10, 13 to 20 and 43, must still hold the arcade record's values.
        const bool refreshed = i <= 9 || i == 11 || i == 12 || (i >= 21 && i <= 40);
        EXPECT_EQ(got.at(i), refreshed ? stock.at(i) : variant.at(i)) << i;
    }
    EXPECT_NE(variant.at(43), stock.at(43)); // the fixture tells the two apart
    EXPECT_TRUE(torv::game::ombrel_new_car(mode, "vxomd_rally")); // the "_" record
    // An unknown code gives no car, so callers have to test the result before using it.
    EXPECT_FALSE(torv::game::ombrel_new_car(mode, "vxo_nobody"));
}

TEST_F(OmbrelCars, GarageCarsAreAddedOnce) {
    // Starts with no car being ridden, so the first call must set the index itself.
    mode.state.ride = -1;
    GarageCar* first = torv::game::ombrel_garage_car(mode, "vxo_road", true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(mode.state.ride, 0);
    EXPECT_EQ(first->serial, 0u);
    // With false the car is added without being ridden. It goes in at the front, so the road car
    // moves from 0 to 1 and the ride index has to move with it. The pointer first is not used
    // after this, since adding a car shifts the garage.
    GarageCar* rally = torv::game::ombrel_garage_car(mode, "vxomd_rally", false);
    ASSERT_NE(rally, nullptr);
    EXPECT_EQ(mode.state.ride, 1); // still the road car
    // The road car is already there, so it is found at its new place and nothing is added.
    GarageCar* again = torv::game::ombrel_garage_car(mode, "vxo_road", true);
    ASSERT_EQ(mode.state.garage.size(), 2u);
    EXPECT_EQ(again, &mode.state.garage[1]);
    EXPECT_EQ(mode.state.ride, 1);
    // Two cars were added and took serials 0 and 1; finding an existing car uses up none.
    EXPECT_EQ(mode.state.next_serial, 2u);
    EXPECT_EQ(torv::game::ombrel_garage_car(mode, "vxo_nobody", true), nullptr);

    VxMode full(data);
    // A garage of 200 cars is full. Whatever the failed call does, it must not leave a changed
    // serial counter, ride index or garage behind.
    full.state.garage.assign(200, *torv::game::ombrel_new_car(full, "vxo_car1"));
    const auto before = full.state;
    EXPECT_EQ(torv::game::ombrel_garage_car(full, "vxo_road", true), nullptr);
    EXPECT_EQ(full.state, before);
    EXPECT_EQ(full.add_garage_car(GarageCar()), -1);
}

TEST_F(OmbrelCars, GarageEntriesAndOpenCars) {
    EXPECT_EQ(torv::game::ombrel_garage_entries(mode),
              (std::vector<std::string>{"vxo_road", "_vxomd_rally", "vxo_car1", "vxo_turbo"}));
    auto many = kelv::test::ombrel_data();
    // With 250 entries in one class the list is cut at 200, the same number that fills a garage.
    many->arcade_cars["CLASS_B"].assign(250, {"vxo_car1", "", 0, 0, true});
    EXPECT_EQ(torv::game::ombrel_garage_entries(VxMode(many)).size(), 200u);

    torv::game::GameState game;
    auto state = torv::game::ombrel_of(game);
    // Captures the state by reference, so presents inserted between the calls below count in the
    // next call.
    const auto slots = [&](const std::string& cls, bool dirt) {
        std::vector<std::uint64_t> out;
        for (const auto& e : torv::game::ombrel_open_cars(*data, data->ombrel_rules, state, cls, dirt)) out.push_back(e.slot);
        return out;
    };
    EXPECT_EQ(slots("CLASS_C", false), (std::vector<std::uint64_t>{0}));
    EXPECT_TRUE(slots("CLASS_C", true).empty());
    // This present opens slot 1 of the class, which shows up in the dirt list alone.
    state.presents().insert("C01L0");
    EXPECT_EQ(slots("CLASS_C", true), (std::vector<std::uint64_t>{1}));
    state.presents().insert("C01L1");
    EXPECT_TRUE(slots("CLASS_A_UK", false).empty()); // not offered
    EXPECT_TRUE(slots("CLASS_X", false).empty());

    const auto* key = data->ombrel_rules.key("C01L1");
    ASSERT_NE(key, nullptr);
    const VxData::ArcadeCar* prize = torv::game::ombrel_key_car(*data, *key);
    ASSERT_NE(prize, nullptr);
    EXPECT_EQ(prize->label, "vxo_turbo");
    // A changed copy, so the shared rules keep their key. CLASS_A has a single slot, number 0, so
    // slot 1 must give null and not read past the list.
    auto off = *key;
    off.car_slot = 1;
    EXPECT_EQ(torv::game::ombrel_key_car(*data, off), nullptr);
}

TEST_F(OmbrelCars, CustomFitAndReset) {
    GarageCar car = *torv::game::ombrel_new_car(mode, "vxo_road");
    EXPECT_TRUE(torv::game::ombrel_car_normal(mode, car));
    // Fitting replaces the brake controller road_s1 of a new car by road_bc1, which is enough to
    // make the car no longer normal.
    torv::game::ombrel_fit_custom(mode, car);
    EXPECT_EQ(car.parts[slot_of(TableId::brake_controller)], id("road_bc1"));
    EXPECT_FALSE(torv::game::ombrel_car_normal(mode, car));
    EXPECT_FALSE(torv::game::ombrel_cvt(mode, car));
    // Two settings are spoiled by hand so that the reset has something to undo.
    car.settings.camber.front = 99;
    car.settings.lsd_initial.front = 99;
    torv::game::ombrel_reset_custom(mode, car);
    // Worked out from the parts fitted now, so the reset is expected to give the stock values of
    // the custom parts, not those the car came with.
    torv::sim::CarSettings stock = torv::game::ombrel_settings(torv::sim::exact::stock_equipment(data->db, "road", car.parts));
    EXPECT_EQ(car.settings, stock);
    EXPECT_EQ(car.ref_final, car.settings.final_drive);
}

TEST_F(OmbrelCars, TyresByType) {
    GarageCar car = *torv::game::ombrel_new_car(mode, "vxo_road");
    // An unknown type is refused, and the next line shows the car still at type 1, where a new car
    // starts.
    EXPECT_FALSE(torv::game::ombrel_set_tire(mode, car, false, 5));
    EXPECT_EQ(torv::game::ombrel_tire_position(mode, car, false), 1);
    ASSERT_TRUE(torv::game::ombrel_set_tire(mode, car, false, 2));
    EXPECT_EQ(car.parts[slot_of(TableId::front_tire)], id("road_ft3"));
    EXPECT_EQ(torv::game::ombrel_tire_position(mode, car, false), 2);
    // Front and rear are set separately: the front stays at type 2 while the rear goes to type 0.
    ASSERT_TRUE(torv::game::ombrel_set_tire(mode, car, true, 0));
    EXPECT_EQ(car.parts[slot_of(TableId::rear_tire)], id("road_rt7"));
    EXPECT_EQ(torv::game::ombrel_tire_position(mode, car, true), 0);
    // Type -1 is accepted and reads back as -1, unlike type 5, which is refused.
    ASSERT_TRUE(torv::game::ombrel_set_tire(mode, car, true, -1));
    EXPECT_EQ(torv::game::ombrel_tire_position(mode, car, true), -1);
    car.parts[slot_of(TableId::rear_tire)] = id("road_rtd"); // kind 12 reads as 10
    EXPECT_EQ(torv::game::ombrel_tire_position(mode, car, true), -1);
    // An empty slot reads as type 1, the same as the normal tyre.
    car.parts[slot_of(TableId::rear_tire)] = 0;
    EXPECT_EQ(torv::game::ombrel_tire_position(mode, car, true), 1);

    // A car without a grade-0 tyre part of its own takes the database car's stock tyre for type 1.
    GarageCar other = car;
    other.label = "shortrow"; // a database car without part rows
    // Guards the case itself: if this car had a grade-0 front tyre row, the fallback below would
    // not be tested.
    ASSERT_FALSE(torv::data::find_part(data->db, "shortrow", 56));
    ASSERT_TRUE(torv::game::ombrel_set_tire(mode, other, false, 1));
    EXPECT_EQ(other.parts[slot_of(TableId::front_tire)], data->db.car("shortrow")->parts[slot_of(TableId::front_tire)]);
    // With no database car of that label there is no stock tyre to fall back on, so even type 1
    // fails.
    other.label = "nobody";
    EXPECT_FALSE(torv::game::ombrel_set_tire(mode, other, false, 1));
    // The copy shows that a refused type leaves the whole car alone, not just its tyre slot.
    const auto kept = other;
    EXPECT_FALSE(torv::game::ombrel_set_tire(mode, other, false, 2));
    EXPECT_EQ(other, kept);
}

TEST_F(OmbrelCars, RaceTyresFollowTheCourseCategory) {
    const GarageCar car = *torv::game::ombrel_new_car(mode, "vxo_road");
    const auto front = slot_of(TableId::front_tire);
    const auto rear = slot_of(TableId::rear_tire);
    EXPECT_EQ(torv::game::ombrel_race_parts(mode, car, "plain", true), car.parts);
    EXPECT_EQ(torv::game::ombrel_race_parts(mode, car, "tarmac", false), car.parts);
    EXPECT_EQ(torv::game::ombrel_race_parts(mode, car, "tarmac", true), car.parts); // no kind-11 rows
    // The dirt category changes both tyres even with the last argument false. The car is const, so
    // the race parts come back as a separate set and the garage car keeps its own tyres.
    const auto dirt = torv::game::ombrel_race_parts(mode, car, "dirt", false);
    EXPECT_EQ(dirt[front], id("road_ftd"));
    EXPECT_EQ(dirt[rear], id("road_rtd"));
    EXPECT_EQ(torv::game::ombrel_race_parts(mode, car, "dup", false), dirt); // the later record decides
    // A course without a record races on the car's own parts.
    EXPECT_EQ(torv::game::ombrel_race_parts(mode, car, "nowhere", false), car.parts);
}

} // namespace
