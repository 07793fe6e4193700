/*
 * Checks the menu's car database on small discs built in memory. A test puts tables, label lists
 * and string pools into the kit's files, starts a runtime, and reads the Database held by the menu
 * natives; the files must be there before the natives are installed, because that is when the load
 * happens. Lookups then go from a label to an id, from the id to a row, and from there to linked
 * rows and texts. Some tests also set the Database's program, cache or loaded mark by hand to
 * reach a state directly.
 */
#include "game/menu_cars/menu_database.h"

#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::Database;
using menu::Runtime;

// The database files of a menu disc under "specdb/<folder>/".
struct DbDisc {
    // Held by reference, so the kit must be declared before the disc and outlive it.
    RuntimeKit& kit;
    std::string folder = "specdb/DB/";

    // size is the length of one row in bytes, and rows that share an id are allowed, as the paint
    // tables need.
    void table(const std::string& name, std::uint32_t size, const std::vector<DbRow>& rows) {
        kit.files.add(folder + name + ".dbt", plain_table(size, rows));
    }
    void labels(const std::string& name, const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
        kit.files.add(folder + name + ".idi", label_list(entries));
    }
    void strings(const std::string& name, const std::vector<std::string>& texts) {
        kit.files.add(folder + name + ".sdb", string_pool(texts));
    }
};

std::shared_ptr<menu::GameNatives> install(Runtime& rt) {
    // Requiring the module comes first, since it puts in place the natives fetched on the next
    // line. Callers such as CodesAndLabels keep a reference to the Database and drop the returned
    // pointer, so the runtime must stay alive as long as that reference.
    rt.vm().require("menu");
    return menu::natives_of(rt);
}

TEST(MenuDatabase, LanguageNames) {
    // Codes match exactly and in capitals: "gb", "ENG" and "J" fall back to american like any
    // unknown code. PT shares british, and CN and TW share big5.
    const std::pair<const char*, const char*> cases[] = {
        {"JP", "japanese"}, {"GB", "british"},  {"PT", "british"},  {"FR", "french"},   {"DE", "german"},
        {"IT", "italian"},  {"ES", "spanish"},  {"KR", "korean"},   {"CN", "big5"},     {"TW", "big5"},
        {"US", "american"}, {"gb", "american"}, {"ENG", "american"}, {"", "american"}, {"J", "american"}};
    for (const auto& [code, name] : cases) EXPECT_EQ(menu::database_language(code), name) << code;
}

TEST(MenuDatabase, LoadsOncePerDatabaseLanguage) {
    RuntimeKit kit;
    DbDisc disc{kit};
    disc.labels("GENERIC_CAR", {{"car_a", 1}});
    disc.table("GENERIC_CAR", 8, {{1, db_row(8, {})}});
    auto config = kit.config();
    config.language = "GB";
    auto rt = kit.runtime(config);
    const auto natives = install(*rt);
    Database& database = *natives->database;
    // Reads of the label list stand for loads, since each load reads it once.
    const auto reads = [&] { return kit.files.reads("specdb/DB/GENERIC_CAR.idi"); };
    EXPECT_EQ(database.language, "british");
    ASSERT_NE(database.db, nullptr);
    const db::SpecDb* first = database.db.get();
    EXPECT_EQ(reads(), 1); // the catalogue list read the labels
    EXPECT_EQ(database.get(rt->config()), first);
    // PT maps to british as GB does, so the language changes but the loaded database stays, with
    // no further read.
    rt->set_language("PT");
    EXPECT_EQ(database.get(rt->config()), first);
    EXPECT_EQ(reads(), 1);
    // A different database name forces a new load. The old pointer is not compared again, as the
    // new object could lie at the same address.
    rt->set_language("FR");
    EXPECT_NE(database.get(rt->config()), nullptr);
    EXPECT_EQ(database.language, "french");
    EXPECT_EQ(reads(), 2);
    EXPECT_EQ(database.cars.size(), 1u);
    EXPECT_NE(database.car("car_a"), nullptr);
}

TEST(MenuDatabase, CodesAndLabels) {
    RuntimeKit kit;
    DbDisc disc{kit};
    disc.labels("GENERIC_CAR", {{"car_a", 7}, {"car_b", 9}, {"car_a", 11}});
    disc.labels("COURSE", {{"course_x", 3}});
    disc.labels("ENGINE", {{"engine_1", 5}});
    auto rt = kit.runtime();
    Database& database = *install(*rt)->database;
    EXPECT_EQ(database.code(0, ""), -1);
    EXPECT_EQ(database.code(0, "car_b"), 9);
    EXPECT_EQ(database.code(0, "car_a"), 7); // a label listed twice keeps its first id
    // A code is the kind in the high 32 bits plus the row id: 34 and 3 give 146,028,888,067. Cars
    // are kind 0, so their code is the bare id. The 64-bit type on the left is needed, or the
    // shift would overflow an int.
    EXPECT_EQ(database.code(34, "course_x"), (std::int64_t{34} << 32) + 3);
    EXPECT_EQ(database.code(12, "engine_1"), (std::int64_t{12} << 32) + 5);
    EXPECT_EQ(database.code(35, "course_x"), -1); // no RACE list
    EXPECT_EQ(database.code(99, "course_x"), -1);
    EXPECT_EQ(database.code(0, "missing"), -1);
    // Going to a code and back must return the same label for cars and for other kinds alike.
    for (const auto& [kind, label] : {std::pair{0, "car_b"}, {34, "course_x"}, {12, "engine_1"}})
        EXPECT_EQ(database.label(database.code(kind, label)), label);
    EXPECT_EQ(database.label(-1), "");
    EXPECT_EQ(database.label((std::int64_t{34} << 32) + 99), "");
    EXPECT_EQ(database.row("GENERIC_CAR", "car_a"), std::nullopt); // no table
}

TEST(MenuDatabase, RaceUnitsByRegionAndPosition) {
    RuntimeKit kit;
    DbDisc disc{kit};
    std::vector<std::pair<std::string, std::uint32_t>> labels{{"usrace", 10}, {"jponly", 20}, {"late", 2000}};
    std::vector<DbRow> rows;
    // Ids are ten times the position, so a result that gave the id instead of the position would
    // show at once: "usrace" has id 10 and unit 1.
    for (std::uint32_t id = 0; id < 800; ++id) rows.push_back({id * 10, db_row(8, {})});
    rows.push_back({2000 * 10, db_row(8, {})});
    labels.push_back({"at767", 767 * 10});
    labels.push_back({"at768", 768 * 10});
    labels.push_back({"gone", 5});
    disc.labels("RACE", labels);
    disc.table("RACE", 8, rows);
    auto rt = kit.runtime();
    Database& database = *install(*rt)->database;
    EXPECT_EQ(database.race_unit("race"), 1);      // found as "us" + "race"
    EXPECT_EQ(database.race_unit("usrace"), 1);
    EXPECT_EQ(database.race_unit("only"), 2);      // "jp" + "only"
    EXPECT_EQ(database.race_unit("at767"), 767);
    // Row 768 is in the table, yet 767 is the highest position accepted as a unit.
    EXPECT_EQ(database.race_unit("at768"), -1);
    EXPECT_EQ(database.race_unit("gone"), -1);     // an id the table lacks
    EXPECT_EQ(database.race_unit(""), -1);
    EXPECT_EQ(database.race_unit("nothing"), -1);
}

TEST(MenuDatabase, SpecOfAnUnknownCarIsOneEmptyObject) {
    RuntimeKit kit;
    DbDisc disc{kit};
    disc.labels("GENERIC_CAR", {{"car_a", 1}});
    auto rt = kit.runtime();
    Database& database = *install(*rt)->database;
    // The reference is held across a second lookup of the same name, which must return the same
    // object and not a new empty one.
    const Database::Spec& spec = database.spec("nobody");
    EXPECT_FALSE(spec.valid);
    EXPECT_TRUE(spec.paints.empty());
    EXPECT_EQ(spec.drivetrain, 0);
    EXPECT_EQ(spec.engine_text, "");
    EXPECT_EQ(&database.spec("nobody"), &spec);
}

// A row of `size` bytes with the paint fields set: slot word at 4, name index at 12 and
// bytes 36.. counting up from 0x20.
DbBytes paint_row(std::size_t size, std::uint32_t slot, std::uint32_t name) {
    DbBytes row(size, 0);
    // Both words go in low byte first, and each byte is written only if the row reaches that far,
    // so a row of 14 bytes gets just half of its name index.
    for (std::size_t i = 0; i < 4; ++i) {
        if (4 + i < size) row[4 + i] = static_cast<std::uint8_t>(slot >> (8 * i));
        if (12 + i < size) row[12 + i] = static_cast<std::uint8_t>(name >> (8 * i));
    }
    for (std::size_t i = 36; i < size; ++i) row[i] = static_cast<std::uint8_t>(0x20 + i - 36);
    return row;
}

TEST(MenuDatabase, SpecRowsAndPaints) {
    RuntimeKit kit;
    DbDisc disc{kit};
    disc.labels("GENERIC_CAR", {{"car_a", 1}});
    disc.table("GENERIC_CAR", 8, {{1, db_row(8, {{0, 40}})}});
    // Each part is an eight-byte id, low word first: row 70 of table 12 is the engine, row 80 of
    // table 6 the chassis and row 90 of table 10 the drivetrain.
    disc.table("DEFAULT_PARTS", 32,
               {{40, db_row(32, {{0, 0xFFFFFFFF}, {4, 12}, {8, 70}, {12, 12}, {16, 80}, {20, 6}, {24, 90}, {28, 10}})}});
    // The first six words are indexes into UnistrDB, from 1 for the displacement to 6 for the
    // torque text. Index 0 there is "zero", so a field that was not read would show that word.
    DbBytes engine = db_row(30, {{0, 1}, {4, 2}, {8, 3}, {12, 4}, {16, 5}, {20, 6}});
    engine[26] = 0x2C; // 300
    engine[27] = 0x01;
    engine[28] = 0x10; // 10000 -> 100
    engine[29] = 0x27;
    disc.table("ENGINE", 30, {{70, engine}});
    DbBytes chassis(14, 0);
    chassis[8] = 1;
    chassis[10] = 2;
    chassis[12] = 0xE8; // 1000
    chassis[13] = 0x03;
    disc.table("CHASSIS", 14, {{80, chassis}});
    DbBytes drivetrain(17, 0);
    // Bytes 15 and 16 differ on purpose: the spec must take its drivetrain from byte 16, giving 3.
    drivetrain[15] = 1;
    drivetrain[16] = 3;
    disc.table("DRIVETRAIN", 17, {{90, drivetrain}});
    disc.strings("UnistrDB", {"zero", "2.0L", "I4", "DOHC", "engine", "300ps", "-"});
    // Paint names come from the pool of the current language, while the engine's texts come from
    // UnistrDB.
    disc.strings("american_StrDB", {"plain", "Red", "Blue", "Green"});
    disc.labels("CAR_VARIATION_american", {{"car_a", 1}});
    // The car's row leads to id 500, and the four paint rows share that id, so the spec must
    // collect all of them and not just the first.
    disc.table("CAR_VARIATION_american", 4, {{1, db_row(4, {{0, 500}})}});
    // Four paints: slot words 4, 0 (its own place), 9 (above the count: its own) and 1.
    disc.table("VARIATIONamerican", 52,
               {{500, paint_row(52, 4, 1)}, {500, paint_row(52, 0, 2)}, {500, paint_row(52, 9, 3)},
                {500, paint_row(52, 1, 0)}});
    auto rt = kit.runtime();
    Database& database = *install(*rt)->database;
    const Database::Spec& spec = database.spec("car_a");
    EXPECT_TRUE(spec.valid);
    EXPECT_EQ(spec.power, 300u);
    EXPECT_FLOAT_EQ(spec.torque, 100.0f);
    EXPECT_EQ(spec.displacement_text, "2.0L");
    EXPECT_EQ(spec.engine_type_text, "I4");
    EXPECT_EQ(spec.valve_text, "DOHC");
    EXPECT_EQ(spec.engine_text, "engine");
    EXPECT_EQ(spec.power_text, "300ps");
    EXPECT_EQ(spec.torque_text, "-");
    EXPECT_EQ(spec.chassis_a, 1);
    EXPECT_EQ(spec.chassis_b, 2);
    EXPECT_EQ(spec.mass, 1000);
    EXPECT_EQ(spec.drivetrain, 3);
    ASSERT_EQ(spec.paints.size(), 4u);
    // Slots count from 1: the first row's slot 4 puts "Red" at index 3, and the last row's slot 1
    // puts "plain" at index 0. Slots 0 and 9 are out of range, so "Blue" and "Green" stay at 1 and
    // 2, where their rows stand.
    const std::vector<std::string> names{spec.paints[0].name, spec.paints[1].name, spec.paints[2].name,
                                         spec.paints[3].name};
    EXPECT_EQ(names, (std::vector<std::string>{"plain", "Blue", "Green", "Red"}));
    // Byte 39 (the block's fourth byte) is odd: the block stays as the row gave it.
    EXPECT_EQ(spec.paints[0].rgb, (std::array<std::uint8_t, 3>{0x20, 0x21, 0x22}));
    EXPECT_EQ(spec.paints[0].block[3], 0x23);
    EXPECT_EQ(spec.paints[0].block[15], 0x2F);
    EXPECT_EQ(spec.paints[0].extra[7], 0x27);
}

TEST(MenuDatabase, PaintRowsOfEveryLength) {
    // Tries each length because a field is used only when the row holds all of it: the name from
    // 16 bytes, the colour from 39, extra from 44 and the block from 52.
    for (std::uint32_t length = 0; length <= 52; ++length) {
        SCOPED_TRACE(length);
        RuntimeKit kit;
        DbDisc disc{kit};
        disc.labels("GENERIC_CAR", {{"car_a", 1}});
        disc.labels("CAR_VARIATION_american", {{"car_a", 1}});
        disc.table("CAR_VARIATION_american", 4, {{1, db_row(4, {{0, 500}})}});
        disc.strings("american_StrDB", {"plain", "Red"});
        if (length > 0)
            disc.table("VARIATIONamerican", length, {{500, paint_row(length, 0, 1)}});
        else {
            DbBytes table = plain_table(1, {{500, {0}}});
            poke32(table, 12, 0); // a row size of 0 is refused by the table reader
            kit.files.add("specdb/DB/VARIATIONamerican.dbt", table);
        }
        auto rt = kit.runtime();
        Database& database = *install(*rt)->database;
        const Database::Spec& spec = database.spec("car_a");
        if (length == 0) {
            EXPECT_TRUE(spec.paints.empty());
            continue;
        }
        ASSERT_EQ(spec.paints.size(), 1u);
        const Database::Paint& paint = spec.paints[0];
        // Rows of 13 to 15 bytes already hold the index's low byte, 1, but an incomplete index
        // counts as 0 and gives "plain".
        EXPECT_EQ(paint.name, length >= 16 ? "Red" : "plain");
        const std::array<std::uint8_t, 3> rgb = length >= 39 ? std::array<std::uint8_t, 3>{0x20, 0x21, 0x22}
                                                             : std::array<std::uint8_t, 3>{};
        EXPECT_EQ(paint.rgb, rgb);
        EXPECT_EQ(paint.extra[0], length >= 44 ? 0x20 : 0);
        if (length >= 52) {
            EXPECT_EQ(paint.block[3], 0x23);
        } else {
            // Too short for a block, the row gets one made from its colour, with 1 as the fourth
            // byte. Below 39 bytes the colour is zero as well, giving 0, 0, 0, 1.
            const std::array<std::uint8_t, 4> word{rgb[0], rgb[1], rgb[2], 1};
            EXPECT_EQ((std::array{paint.block[0], paint.block[1], paint.block[2], paint.block[3]}), word);
        }
    }
}

TEST(MenuDatabase, StockFiguresAreAskedOncePerCar) {
    RuntimeKit kit;
    DbDisc disc{kit};
    disc.labels("GENERIC_CAR", {{"car_a", 1}});
    auto rt = kit.runtime();
    Database& database = *install(*rt)->database;
    EXPECT_EQ(database.showroom(), nullptr); // no identified program
    EXPECT_EQ(database.stock_showroom("car_a"), std::nullopt);
    // "No figures" is an answer too and is kept in the cache, so a car without them is not worked
    // out again.
    ASSERT_EQ(database.stock.count("car_a"), 1u);
    sim::ShowroomFigures cached;
    // A planted figure that no calculation gave: getting 3 back proves that the answer came from
    // the cache.
    cached.weight = 3;
    database.stock["car_a"] = cached;
    EXPECT_EQ(database.stock_showroom("car_a")->weight, 3); // the cached answer, not asked again
    FakeProgram fake;
    fake.put32(0x100000, 1);
    database.program = test_program(fake.image());
    ASSERT_NE(database.showroom(), nullptr);
    // Once a program is set the showroom is made, and later calls must return that same object.
    EXPECT_EQ(database.showroom(), database.showroom());
    EXPECT_EQ(database.stock_showroom("car_b"), std::nullopt);
    EXPECT_EQ(database.stock.size(), 2u);
}

TEST(MenuDatabase, NotesWhatCouldNotBeRead) {
    RuntimeKit kit;
    auto config = kit.config();
    // Stands for an image that cannot be read. The error must end as a note on the runtime, not
    // stop the start, and the database itself must still load.
    config.program_image = []() -> std::shared_ptr<const torv::CoreImage> {
        throw std::runtime_error("the image is gone");
    };
    DbDisc disc{kit};
    disc.labels("GENERIC_CAR", {{"car_a", 1}});
    auto rt = kit.runtime(config);
    Database& database = *install(*rt)->database;
    EXPECT_NE(database.db, nullptr);
    EXPECT_NE(std::find(rt->notes().begin(), rt->notes().end(), "the program's tables were not read: the image is gone"),
              rt->notes().end());

    RuntimeKit bare(false);
    auto empty = bare.runtime();
    Database& none = *install(*empty)->database;
    EXPECT_EQ(none.db, nullptr);
    EXPECT_NE(std::find(empty->notes().begin(), empty->notes().end(),
                        "no car database: This disc has no car database (specdb/)."),
              empty->notes().end());
    // Without a database each lookup gives its own empty answer, -1, an empty text or null, and
    // none of them throws.
    EXPECT_EQ(none.code(0, "car_a"), -1);
    EXPECT_EQ(none.label(5), "");
    EXPECT_EQ(none.race_unit("race"), -1);
    EXPECT_EQ(none.row("RACE", "race"), std::nullopt);
    EXPECT_EQ(none.car("car_a"), nullptr);
    EXPECT_FALSE(none.spec("car_a").valid);
    EXPECT_EQ(menu::course_attribute(none, "course"), "");
    // With the mark set and no database held, get must return null at once.
    none.loaded = true;
    EXPECT_EQ(none.get(empty->config()), nullptr); // a failed load is not retried
}

TEST(MenuDatabase, JunkProgramImageLoadsNoTables) {
    RuntimeKit kit;
    auto config = kit.config();
    auto image = std::make_shared<torv::CoreImage>();
    image->load = 0x100000;
    image->memory.resize(32u << 20);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The arithmetic
    // wraps at 32 bits, and the top byte is taken because the low bits of such a generator repeat
    // quickly.
    std::uint32_t x = 12345;
    for (auto& b : image->memory) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    image->size = static_cast<std::uint32_t>(image->memory.size());
    std::shared_ptr<const torv::CoreImage> shared = image;
    // The lambda holds its own share of the image, so the image lives as long as the config that
    // may ask for it.
    config.program_image = [shared] { return shared; };
    auto rt = kit.runtime(config);
    Database& database = *install(*rt)->database;
    EXPECT_FALSE(database.program_identified());
    EXPECT_NE(database.db, nullptr); // the database still loads
}

} // namespace
} // namespace kelv::test
