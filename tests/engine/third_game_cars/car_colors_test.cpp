// The colour table over files written by python3 from the file's layout
// (tests/support/carcolor_writer.py), and the paint keys over databases built in code.
#include "engine/third_game_cars/car_colors.h"

#include "engine/base/vxdt_table.h"
#include "engine/third_game_data/car_database.h"
#include "tests/support/carcolor_files.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using torv::race::CarColors;
using torv::race::kNoColor;
using torv::race::mod_paint_id;
using torv::db::id_hash;
using kelv::test::write_carcolor;

// Recipes are JSON text, so the hash goes in as a decimal number. The tests then look cars up by
// their plain names, which only works if the table hashes a key the same way.
std::string hash(const std::string& key) { return std::to_string(id_hash(key)); }

// Two cars, lists at B = 0x100 (L 0 and 8), three colours.
std::string two_cars_recipe() {
    // Each car is [hash, count, offset] and each words entry is [file position, values]. The
    // offset counts from base: skyline's three words fill 256 to 267, so supra's single word sits
    // at 256 + 12 = 268. The raw string ends at the first )" and is reopened after each hash.
    return R"({"base": 256, "cars": [[)" + hash("skyline") + R"(, 3, 0], [)" + hash("supra") +
           R"(, 1, 12]], "words": [[256, [7, 8, 7]], [268, [9]]], "table": 300,
              "colors": [[7, 255], [8, 65280], [9, 16711680]]})";
}

TEST(CarColors, ReadsEachCarsListAndTheColours) {
    const auto file = write_carcolor(two_cars_recipe());
    ASSERT_FALSE(file.empty());
    CarColors table;
    ASSERT_TRUE(table.parse(file));
    // Lookups return a pointer that is null for an unknown car, so this has to stop the test
    // before the dereferences below.
    ASSERT_NE(table.ids("skyline"), nullptr);
    EXPECT_EQ(*table.ids("skyline"), (std::vector<std::uint32_t>{7, 8, 7}));
    EXPECT_EQ(*table.ids("supra"), (std::vector<std::uint32_t>{9}));
    EXPECT_EQ(table.rgb(8), 0xFF00u);
    EXPECT_EQ(table.rgb(9), 0xFF0000u);
    // An unknown id gives 0, which is also the value of black, so rgb alone can't tell a missing
    // colour from a black one.
    EXPECT_EQ(table.rgb(10), 0u);
    EXPECT_EQ(table.ids("nsx"), nullptr);
}

// index_of and id_at go in opposite directions over the same list: the first turns an id into a
// position or -1, the second a position into an id or kNoColor. With a repeated id they aren't
// inverses: position 2 holds 7, yet 7 is found at 0.
TEST(CarColors, QueriesAnswerPositionsAndRefuseOutOfRange) {
    CarColors table;
    ASSERT_TRUE(table.parse(write_carcolor(two_cars_recipe())));
    EXPECT_EQ(table.index_of("skyline", 7), 0); // listed twice: the first position
    EXPECT_EQ(table.index_of("skyline", 8), 1);
    EXPECT_EQ(table.index_of("skyline", 9), -1);
    EXPECT_EQ(table.index_of("nsx", 7), -1);
    struct Case {
        const char* key;
        int position;
        std::uint32_t id;
    };
    // Skyline has three entries, so 2 is the last valid position and 3 is one past it. A negative
    // position and an unknown car get the same kNoColor.
    const std::vector<Case> cases = {
        {"skyline", 0, 7}, {"skyline", 2, 7}, {"skyline", -1, kNoColor}, {"skyline", 3, kNoColor}, {"nsx", 0, kNoColor},
    };
    for (const Case& c : cases) EXPECT_EQ(table.id_at(c.key, c.position), c.id) << c.key << " " << c.position;
}

// The table is filled by a good parse first, so the empty maps at the end show that a failed parse
// drops the old contents instead of leaving them beside the failure.
TEST(CarColors, AShortHeaderEmptiesBothMaps) {
    CarColors table;
    ASSERT_TRUE(table.parse(write_carcolor(two_cars_recipe())));
    const auto file = write_carcolor(R"({"cut": 19})");
    ASSERT_EQ(file.size(), 19u);
    EXPECT_FALSE(table.parse(file));
    EXPECT_TRUE(table.ids_by_car.empty());
    EXPECT_TRUE(table.rgb_by_id.empty());
}

// A false result doesn't mean an empty table: with no cars the colours are still read and stay
// available through rgb.
TEST(CarColors, NoCarsStoresTheColoursButFails) {
    CarColors table;
    EXPECT_FALSE(table.parse(write_carcolor(R"({"colors": [[1, 17], [2, 34]]})")));
    EXPECT_TRUE(table.ids_by_car.empty());
    EXPECT_EQ(table.rgb(2), 34u);
}

// The first record reads one word at 100, giving {1}; the second reads two from 104, giving {2,
// 3}. The result is {2, 3} and not {1, 2, 3}, so a later record replaces the list and doesn't
// extend it. Colour 1 likewise goes from 5 to 6.
TEST(CarColors, RepeatedKeysAndIdsKeepTheSecond) {
    const std::string key = hash("skyline");
    CarColors table;
    ASSERT_TRUE(table.parse(write_carcolor(R"({"base": 100, "cars": [[)" + key + R"(, 1, 0], [)" + key +
                                           R"(, 2, 4]], "words": [[100, [1, 2, 3]]], "table": 120,
                                              "colors": [[1, 5], [1, 6]]})")));
    EXPECT_EQ(*table.ids("skyline"), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(table.rgb(1), 6u);
}

// The offset is rounded down to a multiple of 4 before it is added to the base: 6 becomes 4 and
// reads word 12 at 104, 3 becomes 0 and reads 11 at 100. The sum is taken in 32 bits, so
// 0xFFFFFFFC + 12 comes to 8, inside the header.
TEST(CarColors, ListOffsetsDropTheirLowBitsAndWrapAt32Bits) {
    struct Case {
        const char* name;
        std::uint32_t base, offset;
        std::uint32_t first;
    };
    // Words at 100: 11 12 13; at 8 the header's car count (1).
    const std::vector<Case> cases = {
        {"L = 6 reads at B + 4", 100, 6, 12},
        {"L = 3 reads at B", 100, 3, 11},
        {"B + L past 2^32 wraps", 0xFFFFFFFCu, 12, 1},
    };
    for (const Case& c : cases) {
        CarColors table;
        ASSERT_TRUE(table.parse(write_carcolor(R"({"base": )" + std::to_string(c.base) + R"(, "cars": [[)" +
                                               hash("skyline") + R"(, 1, )" + std::to_string(c.offset) +
                                               R"(]], "words": [[100, [11, 12, 13]]], "table": 120})")))
            << c.name;
        EXPECT_EQ(table.id_at("skyline", 0), c.first) << c.name;
    }
}

TEST(CarColors, DamageKeepsWhatWasReadBefore) {
    struct Case {
        const char* name;
        std::string recipe;
        bool supra_kept;
        std::size_t colours;
    };
    // Supra comes first, so it shows whether lists read before the damage survive. With base 100
    // its word is at 100 and skyline's two words fill 108 to 115.
    const std::string cars = R"("cars": [[)" + hash("supra") + R"(, 1, 0], [)" + hash("skyline") + R"(, 2, 8]])";
    // A cut at 112 leaves supra whole and splits skyline's list. Base 4294967200 is 2^32 - 96, so
    // offsets 0 and 8 don't wrap and no list lies in the file, which loses supra too. A cut at
    // 140, 24 bytes into the table, keeps only the first colour. With the huge count, the one real
    // colour is stored before the data runs out.
    const std::vector<Case> cases = {
        {"second list past the end", R"({"base": 100, )" + cars + R"(, "words": [[100, [1, 2]]], "table": 60, "cut": 112})", true, 0},
        {"second list offset near 2^32", R"({"base": 4294967200, )" + cars + R"(, "words": [[100, [1, 2]]], "table": 60})", false, 0},
        {"colour table past the end", R"({"base": 100, )" + cars + R"(, "words": [[100, [1, 2, 3, 4]]], "table": 116, "colors": [[1, 9], [2, 8]], "cut": 140})", true, 1},
        {"colour table offset near 2^32", R"({"base": 100, )" + cars + R"(, "words": [[100, [1, 2, 3, 4]]], "table_field": 4294967290})", true, 0},
        {"colour count near 2^32", R"({"base": 100, )" + cars + R"(, "words": [[100, [1, 2, 3, 4]]], "table": 116, "colors": [[1, 9]], "colors_count": 4294967295})", true, 1},
    };
    for (const Case& c : cases) {
        const auto file = write_carcolor(c.recipe);
        ASSERT_FALSE(file.empty()) << c.name;
        CarColors table;
        EXPECT_FALSE(table.parse(file)) << c.name;
        EXPECT_EQ(table.ids("supra") != nullptr, c.supra_kept) << c.name;
        EXPECT_EQ(table.rgb_by_id.size(), c.colours) << c.name;
    }
}

// An empty list reads nothing, so its offset may lie anywhere, past the end or near 2^32; the
// cars after it keep their lists and the colours are read.
TEST(CarColors, AnEmptyListIsStoredWhereverItsOffsetLies) {
    // 4294967040 is 2^32 - 256, so adding the base of 100 still doesn't wrap and the position
    // stays far past the end. Offset 0 is the ordinary case, sharing its position with skyline's
    // list.
    for (const char* offset : {"4000", "4294967040", "0"}) {
        const std::string recipe = R"({"base": 100, "cars": [[)" + hash("supra") + R"(, 0, )" + offset + R"(], [)" +
                                   hash("skyline") + R"(, 2, 0]], "words": [[100, [1, 2]]], "table": 120,
                                      "colors": [[1, 9], [2, 8]]})";
        const auto file = write_carcolor(recipe);
        // Keeps the 4000 case meaningful: if the file grew beyond that, the offset would fall
        // inside it.
        ASSERT_LT(file.size(), 4000u);
        CarColors table;
        EXPECT_TRUE(table.parse(file)) << offset;
        // A car with an empty list is present with a non-null pointer, unlike an unknown car,
        // though id_at answers kNoColor for both.
        ASSERT_NE(table.ids("supra"), nullptr) << offset;
        EXPECT_TRUE(table.ids("supra")->empty()) << offset;
        EXPECT_EQ(table.id_at("supra", 0), kNoColor) << offset;
        ASSERT_NE(table.ids("skyline"), nullptr) << offset;
        EXPECT_EQ(*table.ids("skyline"), (std::vector<std::uint32_t>{1, 2})) << offset;
        EXPECT_EQ(table.rgb(2), 8u) << offset;
    }
    // A list of one element at that offset still fails, keeping the cars before it.
    CarColors table;
    EXPECT_FALSE(table.parse(write_carcolor(R"({"base": 100, "cars": [[)" + hash("skyline") + R"(, 2, 0], [)" +
                                           hash("supra") + R"(, 1, 4000]], "words": [[100, [1, 2]]], "table": 120})")));
    EXPECT_NE(table.ids("skyline"), nullptr);
    EXPECT_EQ(table.ids("supra"), nullptr);
}

TEST(CarColors, ModPaintIdsCarryTheCarAndThePaint) {
    struct Case {
        std::size_t car;
        int paint;
        std::uint32_t id;
    };
    // The id is 0xF in the top four bits, then 16 bits of car, then 12 bits of paint. For the last
    // case 0x12345 keeps 0x2345 and 0x1005 keeps 0x005, giving 0xF2345005.
    const std::vector<Case> cases = {
        {0, 0, 0xF0000000u},      {1, 2, 0xF0001002u},          {0xFFFF, 0xFFF, 0xFFFFFFFFu},
        {0x12345, 0x1005, 0xF2345005u}, // high bits of both dropped
    };
    for (const Case& c : cases) EXPECT_EQ(mod_paint_id(c.car, c.paint), c.id) << c.car << " " << c.paint;
}

// A database with car "mycar" of model "mymodel", a variant "mycar_rs" of it, an arcade car
// "mycar_arc" of it, and mod cars "mycar" (no paints, a database car too) and "shiny" (paints).
torv::data::CarDatabase paint_database() {
    using torv::data::TableId;
    kelv::test::ThirdCarDatabaseBuilder b;
    b.add(TableId::brake, "mymodel", std::vector<std::uint8_t>(24, 0));
    std::vector<std::uint8_t> body(72, 0);
    // Byte 24 of the body row holds the hash of the model. This is the link from "mycar" through
    // its racing_modify part to "mymodel", under which the colour list is stored.
    kelv::test::put64(body, 24, id_hash("mymodel"));
    torv::data::Parts parts{};
    parts[torv::data::slot::racing_modify] = b.add(TableId::racing_modify, "mycar_body", body);
    b.add_car("mycar", "My Car", parts);
    b.add_variant({"mycar_rs", "mycar", {}, {}});
    // Two records share one label and differ in the car they name, so the result shows which of
    // them is used.
    b.add_arcade_car({"mycar_arc", "other", {}, {}});
    b.add_arcade_car({"mycar_arc", "mycar", {}, {}});
    b.add_mod_car("mycar", torv::data::Powertrain::engine);
    auto contents = b.contents();
    torv::data::ModCar shiny;
    shiny.label = "shiny";
    // The first paint goes outside 0 to 1 on purpose, to exercise clamping at both ends.
    shiny.paints = {{"a", 1.2f, 0.5f, -0.1f}, {"b", 0.0f, 0.0f, 1.0f}};
    // Appended after the builder's "mycar", so "shiny" has index 1 and "bare" index 2. The
    // expected paint ids and pointers in the tests depend on this order.
    contents.mod_cars.push_back(shiny);
    torv::data::ModCar bare;
    bare.label = "bare"; // no paints and no database car
    contents.mod_cars.push_back(bare);
    return torv::data::CarDatabase(contents);
}

TEST(CarColors, ModCarsGetTheirPaintsOrACopyOfTheirModelsList) {
    const auto db = paint_database();
    CarColors table;
    ASSERT_TRUE(table.parse(write_carcolor(R"({"base": 100, "cars": [[)" + hash("mymodel") +
                                           R"(, 2, 0]], "words": [[100, [4, 5]]], "table": 120})")));
    // Must follow parse, because a mod car without paints copies its model's list as it stands at
    // this call.
    table.add_mod_cars(db);
    const std::uint32_t first = mod_paint_id(1, 0); // "shiny" is the second mod car
    ASSERT_NE(table.ids("mod:shiny"), nullptr);
    EXPECT_EQ(*table.ids("mod:shiny"), (std::vector<std::uint32_t>{first, mod_paint_id(1, 1)}));
    // Red is in the lowest byte: 1.2 clamps to 0xFF, 0.5 * 255 = 127.5 rounds to 0x80 for green,
    // and -0.1 clamps to 0 for blue.
    EXPECT_EQ(table.rgb(first), 0x000080FFu);
    EXPECT_EQ(table.rgb(mod_paint_id(1, 1)), 0x00FF0000u);
    ASSERT_NE(table.ids("mod:mycar"), nullptr);
    EXPECT_EQ(*table.ids("mod:mycar"), (std::vector<std::uint32_t>{4, 5}));
    // Grows the model's own list after the copy was made; a shared list would show three ids
    // below.
    table.ids_by_car[id_hash("mymodel")].push_back(6);
    EXPECT_EQ(table.ids("mod:mycar")->size(), 2u) << "the mod car's list is a copy";
    EXPECT_EQ(table.ids("mod:bare"), nullptr);
}

// The result points into the database's own mod car list, so it is compared by address and is
// valid only while db lives. The prefix is case-sensitive and must start the key. Here "mod:"
// finds nothing because no mod car has an empty label.
TEST(CarColors, ModCarsOfKeysNeedTheExactPrefix) {
    const auto db = paint_database();
    EXPECT_EQ(torv::race::mod_car_of_key(db, "mod:shiny"), &db.mod_cars()[1]);
    for (const char* key : {"MOD:shiny", "xmod:shiny", "shiny", "mod", "", "mod:", "mod:nothing"})
        EXPECT_EQ(torv::race::mod_car_of_key(db, key), nullptr) << key;
}

TEST(CarColors, AnEmptyModLabelIsSearched) {
    auto contents = torv::data::CarDatabase::Contents();
    torv::data::ModCar unnamed;
    contents.mod_cars.push_back(unnamed);
    const torv::data::CarDatabase db(contents);
    EXPECT_EQ(torv::race::mod_car_of_key(db, "mod:"), &db.mod_cars()[0]);
}

TEST(CarColors, PaintKeysFollowVariantsAndArcadeCarsToModCars) {
    const auto db = paint_database();
    struct Case {
        const char* label;
        const char* key;
    };
    // "shiny" has no database car and is matched by its own label, while "nsx" matches nothing and
    // returns the caller's fallback unchanged.
    const std::vector<Case> cases = {
        {"mycar", "mod:mycar"},     // a database car that a mod car shares
        {"mycar_rs", "mod:mycar"},  // a variant of it
        {"mycar_arc", "mod:mycar"}, // the last matching arcade record wins
        {"shiny", "mod:shiny"},     {"nsx", "fallback"},
    };
    for (const Case& c : cases) EXPECT_EQ(torv::race::paint_key(db, c.label, "fallback"), c.key) << c.label;
}

} // namespace
