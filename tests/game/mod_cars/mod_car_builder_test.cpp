#include "game/mod_cars/mod_car_builder.h"

#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace kelv::db {
namespace {

using test::DbBytes;
using test::db_row;
using test::FileTree;
using test::label_list;
using test::plain_table;
using test::poke32;
using test::string_pool;

constexpr const char* kFolder = "specdb/DB/";
constexpr std::uint32_t kNoRow = 0xFFFFFFFF;

DbBytes slots_row(std::size_t size, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> slots) {
    DbBytes row(size, 0xFF);
    std::size_t at = 0;
    for (const auto& [id, table] : slots) {
        poke32(row, at, id);
        poke32(row, at + 4, table);
        at += 8;
    }
    return row;
}

DbBytes entries_file(std::size_t head, std::uint32_t count,
                     std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries) {
    DbBytes file(head, 0);
    poke32(file, 0, count);
    for (const auto& [id, table] : entries) {
        DbBytes e = db_row(16, {{0, id}, {4, table}}, 0xCD);
        file.insert(file.end(), e.begin(), e.end());
    }
    return file;
}

std::string hex_name(const char* format, std::uint64_t a, std::uint64_t b = 0) {
    char name[40];
    std::snprintf(name, sizeof name, format, a, b);
    return name;
}

// A disc of four cars in two languages: "donor" (id 1, maker 9) with two default-part sets
// (100 "df_pt_donor", 101 "df_pt_sim_donor"), a car file, an arcade entry whose slot 6 is
// the opponent 70 and a tuner entry; "body" (2) and "third" (3) of maker 5, "Apex Motor";
// races gt_a (one opponent), gt_b (a count of 1000 over no entries) and rally.
struct Disc {
    FileTree tree;
    std::unique_ptr<SpecDb> db;
    ModCars cars;
    std::unique_ptr<ModCarBuilder> builder;
    // Row overrides applied before the database opens.
    std::map<std::string, DbBytes> replaced;
    std::optional<DbBytes> drivetrain;

    void open(std::string folder = kFolder) {
        const std::string f = folder;
        for (const char* language : {"american", "british"})
            test::add_car_tables(tree, f,
                                 {{"donor", 1, "Donor", "donor_var", 300, 2},
                                  {"body", 2, "Body", "body_var", 301, 1},
                                  {"third", 3, "Third", "third_var", 302, 1},
                                  {"fourth", 4, "Fourth", "fourth_var", 303, 1}},
                                 language);
        auto car = [](std::uint32_t set, std::uint8_t country, std::uint8_t maker, std::uint8_t tuner) {
            DbBytes row = db_row(24, {{0, set}, {8, 5000}});
            row[12] = 1990 & 0xFF;
            row[13] = 1990 >> 8;
            row[14] = country;
            row[15] = maker;
            row[16] = tuner;
            row[17] = 102;
            return row;
        };
        tree.add(f + "GENERIC_CAR.dbt", plain_table(24, {{1, car(100, 1, 9, 2)},
                                                         {2, car(kNoRow, 3, 5, 8)},
                                                         {3, car(kNoRow, 4, 5, 7)},
                                                         {4, car(kNoRow, 6, 6, 1)}}));
        tree.add(f + "DEFAULT_PARTS.idi", label_list({{"df_pt_donor", 100}, {"df_pt_sim_donor", 101}}));
        DbBytes first = slots_row(208, {{10, 1}, {15, 3}, {5, 6}, {60, 7}, {40, 10}, {50, 11}, {30, 12}, {20, 25},
                                        {21, 26}, {99, 13}});
        DbBytes second = slots_row(208, {{11, 1}, {5, 6}, {30, 12}, {40, 10}, {50, 11}, {20, 25}, {21, 26}});
        if (auto it = replaced.find("DEFAULT_PARTS"); it != replaced.end()) first = it->second;
        tree.add(f + "DEFAULT_PARTS.dbt", plain_table(static_cast<std::uint32_t>(std::max<std::size_t>(first.size(), 208)),
                                                      {{100, first}, {101, second}}));
        tree.add(f + "BRAKE.idi", label_list({{"br_donor_front", 10}}));
        tree.add(f + "BRAKE.dbt", plain_table(8, {{10, DbBytes(8, 0x10)}, {11, DbBytes(8, 0x11)}, {12, DbBytes(8, 0x12)}}));
        tree.add(f + "SUSPENSION.dbt", plain_table(60, {{15, DbBytes(60, 0x15)}}));
        tree.add(f + "CHASSIS.idi", label_list({{"ch_donor", 5}}));
        tree.add(f + "CHASSIS.dbt", plain_table(32, {{5, DbBytes(32, 0x05)}}));
        tree.add(f + "RACINGMODIFY.dbt", plain_table(24, {{60, DbBytes(24, 0x60)}}));
        // The donor's drivetrain 40 drives the rear; 41..43 are all-wheel drives of kinds 3, 5, 3.
        auto drive = [](std::uint8_t layout, std::uint8_t kind) {
            DbBytes row(24, 0x40);
            row[16] = layout;
            row[17] = kind;
            row[18] = 30;
            row[19] = 60;
            row[20] = 45;
            return row;
        };
        tree.add(f + "DRIVETRAIN.dbt",
                 plain_table(24, {{40, drive(0, 254)}, {41, drive(2, 3)}, {42, drive(2, 5)}, {43, drive(2, 3)}}));
        DbBytes gear(40, 0x50);
        gear[24] = 0x10, gear[25] = 0x0E;  // final drive lowest 3600
        gear[26] = 0xA0, gear[27] = 0x0F;  // highest 4000
        tree.add(f + "GEAR.dbt", plain_table(40, {{50, gear}}));
        // Points at 1000, 4000 and 7000 rpm (20, 30, 25 kgf.m), rev limit 7200, kept figure 6800.
        DbBytes engine(113, 0);
        engine[84] = 3;
        engine[85] = 10, engine[86] = 40, engine[87] = 70;
        engine[30] = 2000 & 0xFF, engine[31] = 2000 >> 8;
        engine[32] = 3000 & 0xFF, engine[33] = 3000 >> 8;
        engine[34] = 2500 & 0xFF, engine[35] = 2500 >> 8;
        engine[80] = 68, engine[81] = 72, engine[111] = 90;
        tree.add(f + "ENGINE.dbt", plain_table(113, {{30, engine}, {31, DbBytes(113, 0x31)}}));
        tree.add(f + "NATUNE.dbt", plain_table(8, {{99, DbBytes(8, 0x99)}}));
        tree.add(f + "FRONTTIRE.dbt", plain_table(32, {{20, slots_row(32, {{9, 31}, {7, 32}})}}));
        tree.add(f + "REARTIRE.dbt", plain_table(32, {{21, slots_row(32, {{9, 31}, {7, 32}})}}));
        tree.add(f + "TIRESIZE.dbt", plain_table(4, {{9, {9, 0, 170, 45}}}));
        tree.add(f + "TIRECOMPOUND.dbt", plain_table(4, {{7, {0, 80, 0, 0}}}));
        tree.add(f + "UnistrDB.sdb", string_pool({"zero", "one"}));
        tree.add(f + hex_name("CARS/%016" PRIX64, 1), entries_file(8, 3, {{10, 1}, {12, 1}, {31, 12}}));
        tree.add(f + "ARCADEINFO_NORMAL.idi", label_list({{"donor", 80}}));
        tree.add(f + "ARCADEINFO_NORMAL.dbt",
                 plain_table(64, {{80, slots_row(64, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {70, 38}})}}));
        tree.add(f + "ENEMY_CARS.idi", label_list({{"en_donor", 70}}));
        tree.add(f + "ENEMY_CARS.dbt", plain_table(24, {{70, slots_row(24, {{1, 0}, {101, 36}})}}));
        tree.add(f + "TUNER_LIST.idi", label_list({{"donor", 90}}));
        tree.add(f + "TUNER_LIST.dbt", plain_table(12, {{90, DbBytes(12, 0x90)}}));
        tree.add(f + "RACE.idi", label_list({{"gt_a", 200}, {"gt_b", 201}, {"rally", 202}}));
        tree.add(f + "RACE.dbt", plain_table(8, {{200, DbBytes(8, 1)}, {201, DbBytes(8, 2)}, {202, DbBytes(8, 3)}}));
        tree.add(f + hex_name("RACES/%08" PRIX64 "%08" PRIX64, 35, 200), entries_file(8, 1, {{1234, 38}}));
        tree.add(f + hex_name("RACES/%08" PRIX64 "%08" PRIX64, 35, 201), entries_file(8, 1000, {}));
        tree.add(f + hex_name("RACES/%08" PRIX64 "%08" PRIX64, 35, 202), entries_file(8, 0, {}));
        if (drivetrain) tree.add(f + "DRIVETRAIN.dbt", plain_table(24, {{40, *drivetrain}, {41, drive(2, 3)}}));
        for (auto& [path, bytes] : replaced)
            if (path.find('.') != std::string::npos) tree.add(f + path, bytes);
        db = std::make_unique<SpecDb>(tree.reader(), tree.lister(), "american", ModBuilders{});
        builder = std::make_unique<ModCarBuilder>(*db, cars, std::map<int, std::string>{{5, "Apex Motor"}, {9, "Nine"}});
    }
};

ModCarDef mycar() {
    ModCarDef def;
    def.label = "mycar";
    def.name = "My Car";
    def.donor = "donor";
    return def;
}

const std::vector<std::uint8_t>* row_of(const ModCars& cars, const std::string& table, std::uint32_t id) {
    auto it = cars.added_rows.find(table);
    if (it == cars.added_rows.end()) return nullptr;
    for (const auto& [row_id, bytes] : it->second)
        if (row_id == id) return &bytes;
    return nullptr;
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 | std::uint32_t(b.at(at + 2)) << 16 |
           std::uint32_t(b.at(at + 3)) << 24;
}

std::optional<std::uint32_t> label_id(const ModCars& cars, const std::string& table, const std::string& label) {
    auto it = cars.added_labels.find(table);
    if (it == cars.added_labels.end()) return std::nullopt;
    for (const auto& [text, id] : it->second)
        if (text == label) return id;
    return std::nullopt;
}

TEST(ModCarBuilder, NewIdsEqualAnOutsideFnvModel) {
    ASSERT_TRUE(test::require_program("python3"));
    const std::vector<std::tuple<std::string, std::string, std::uint32_t>> cases = {
        {"mycar", "BRAKE", 0},          {"mycar", "BRAKE", 1},       {"mycar", "GENERIC_CAR", 0},
        {"other", "BRAKE", 0},          {"", "", 0},                 {"ts_mod_255_35r210", "TIRESIZE", 0},
        {"mycar", "ENEMY_CARS", 8},     {"x", "CHASSIS", 0xFFFFFFFF}, {"a_long_label_of_a_car", "DEFAULT_PARTS", 258},
    };
    test::TempDir dir;
    const auto input = dir.path() / "cases.txt";
    {
        std::ofstream out(input);
        for (const auto& [owner, table, n] : cases) out << owner << '\t' << table << '\t' << n << '\n';
    }
    const test::CommandOutput run = test::command_output("python3 " + std::string(KELV_MOD_CARS_TEST_DIR) +
                                                         "/mod_row_ids.py < " + input.string());
    ASSERT_EQ(run.status, 0);
    std::istringstream expected(run.out);
    Disc disc;
    disc.open();
    for (const auto& [owner, table, n] : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(expected, line)) << owner;
        const std::uint32_t id = disc.builder->new_id(owner, table, n);
        EXPECT_EQ(id, std::stoul(line, nullptr, 16)) << owner << " " << table << " " << n;
        EXPECT_EQ(id & 0xC0000000u, 0x40000000u);
    }
}

TEST(ModCarBuilder, AUsedIdMovesUpAndTheTopWraps) {
    Disc disc;
    disc.open();
    ModCarBuilder& b = *disc.builder;
    const std::uint32_t first = b.new_id("mycar", "BRAKE", 0);
    // The same key again is used now: the next one up.
    EXPECT_EQ(b.new_id("mycar", "BRAKE", 0), first == 0x7FFFFFFFu ? 0x40000000u : first + 1);
    // Another table has ids of its own.
    EXPECT_EQ(b.new_id("mycar", "SUSPENSION", 0) & 0xC0000000u, 0x40000000u);


    // An owner whose first candidate lies near the top: with every id from it up to
    // 0x7FFFFFFF taken, the walk goes on at 0x40000000, then past a taken bottom.
    ModCarBuilder walk(*disc.db, disc.cars, {});
    std::uint32_t candidate = 0;
    std::string owner;
    for (int i = 0; i < 10000000; ++i) {
        owner = "w" + std::to_string(i);
        candidate = walk.new_id(owner, "W", 0);
        walk.used_ids.clear();
        if (0x7FFFFFFFu - candidate < 100000) break;
    }
    ASSERT_LT(0x7FFFFFFFu - candidate, 100000u);
    std::set<std::uint32_t>& used = walk.used_ids["W"];
    for (std::uint64_t id = candidate; id <= 0x7FFFFFFFu; ++id) used.insert(static_cast<std::uint32_t>(id));
    EXPECT_EQ(walk.new_id(owner, "W", 0), 0x40000000u);
    EXPECT_EQ(walk.new_id(owner, "W", 0), 0x40000001u);
}

TEST(ModCarBuilder, RelabelPutsTheCarsLabelForTheDonors) {
    ModCarDef def = mycar();
    EXPECT_EQ(ModCarBuilder::relabel("df_pt_donor", def, "DEFAULT_PARTS", 0), "df_pt_mycar");
    EXPECT_EQ(ModCarBuilder::relabel("br_donor_donor", def, "BRAKE", 3), "br_mycar_donor");
    EXPECT_EQ(ModCarBuilder::relabel("", def, "BRAKE", 0), "brake_mycar_0");
    EXPECT_EQ(ModCarBuilder::relabel("other_row", def, "FRONTTIRE", 12), "fronttire_mycar_12");
    def.donor.clear();
    EXPECT_EQ(ModCarBuilder::relabel("row", def, "BRAKE", 0), "mycarrow");
}

TEST(ModCarBuilder, PoolIndexReusesDiscAndAddedTexts) {
    Disc disc;
    disc.open();
    ModCarBuilder& b = *disc.builder;
    EXPECT_EQ(b.pool_index("UnistrDB", "one"), 1u);
    EXPECT_TRUE(disc.cars.added_strings["UnistrDB"].empty());
    EXPECT_EQ(b.pool_index("UnistrDB", "7,000"), 2u);
    EXPECT_EQ(b.pool_index("UnistrDB", "8,000"), 3u);
    EXPECT_EQ(b.pool_index("UnistrDB", "7,000"), 2u);
    EXPECT_EQ(disc.cars.added_strings["UnistrDB"], (std::vector<std::string>{"7,000", "8,000"}));
    EXPECT_EQ(disc.cars.pool_sizes["UnistrDB"], 2u);
    EXPECT_EQ(b.pool_index("NoSuchPool", "x"), 0u);
    EXPECT_FALSE(disc.cars.added_strings.count("NoSuchPool"));
    EXPECT_FALSE(disc.cars.pool_sizes.count("NoSuchPool"));
}

TEST(ModCarBuilder, LookupsReadDiscLabelsAndCurrentRows) {
    Disc disc;
    disc.open();
    ModCarBuilder& b = *disc.builder;
    EXPECT_EQ(b.label_of("CHASSIS", 5), "ch_donor");
    EXPECT_EQ(b.label_of("CHASSIS", 6), "");
    EXPECT_EQ(b.label_of("NO_TABLE", 5), "");
    EXPECT_EQ(b.id_of("GENERIC_CAR", "body"), 2u);
    EXPECT_FALSE(b.id_of("GENERIC_CAR", "nobody"));
    EXPECT_EQ(b.disc_row("BRAKE", 11).size(), 8u);
    EXPECT_TRUE(b.disc_row("BRAKE", 13).empty());
    disc.cars.added_rows["BRAKE"].push_back({11, DbBytes(3, 0xAB)});
    EXPECT_EQ(b.disc_row("BRAKE", 11).size(), 3u);
}

TEST(ModCarBuilder, AddClonesTheDonorsRowsUnderNewIds) {
    Disc disc;
    disc.open();
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(mycar(), status)) << status.error;
    EXPECT_TRUE(status.warnings.empty());
    const ModCars& cars = disc.cars;

    const auto car_id = label_id(cars, "GENERIC_CAR", "mycar");
    ASSERT_TRUE(car_id);
    const auto set = label_id(cars, "DEFAULT_PARTS", "df_pt_mycar");
    const auto sim = label_id(cars, "DEFAULT_PARTS", "df_pt_sim_mycar");
    ASSERT_TRUE(set && sim);
    const auto* car = row_of(cars, "GENERIC_CAR", *car_id);
    ASSERT_TRUE(car);
    EXPECT_EQ(u32(*car, 0), *set);

    // BRAKE 10 is named by the set and the car file: one clone, labelled from the disc.
    const auto& brakes = cars.added_rows.at("BRAKE");
    ASSERT_EQ(brakes.size(), 3u);
    const auto brake_front = label_id(cars, "BRAKE", "br_mycar_front");
    ASSERT_TRUE(brake_front);
    EXPECT_EQ(label_id(cars, "BRAKE", "brake_mycar_1"), brakes[1].first);
    EXPECT_EQ(label_id(cars, "BRAKE", "brake_mycar_2"), brakes[2].first);
    const auto* set_row = row_of(cars, "DEFAULT_PARTS", *set);
    ASSERT_TRUE(set_row);
    EXPECT_EQ(u32(*set_row, 0), *brake_front);
    EXPECT_EQ(u32(*set_row, 4), 1u);
    // NATUNE is not a car's own part: the slot keeps the disc row.
    EXPECT_EQ(u32(*set_row, 72), 99u);
    EXPECT_FALSE(cars.added_rows.count("NATUNE"));
    // CHASSIS 5 is shared by both sets: cloned once.
    EXPECT_EQ(cars.added_rows.at("CHASSIS").size(), 1u);
    const auto* sim_row = row_of(cars, "DEFAULT_PARTS", *sim);
    ASSERT_TRUE(sim_row);
    EXPECT_EQ(u32(*sim_row, 8), cars.added_rows.at("CHASSIS")[0].first);

    // The car file: brakes replaced, the engine entry kept with its carried bytes.
    const auto& file = cars.car_files.at(*car_id);
    ASSERT_EQ(file.size(), 8u + 3 * 16);
    EXPECT_EQ(u32(file, 0), 3u);
    EXPECT_EQ(u32(file, 8), *brake_front);
    EXPECT_EQ(u32(file, 24), brakes[2].first);
    EXPECT_EQ(u32(file, 40), 31u);
    EXPECT_EQ(file[52], 0xCD);

    // Names in both languages, variation rows, the arcade opponent and the tuner row.
    for (const char* language : {"american", "british"}) {
        const auto* name = row_of(cars, std::string("CAR_NAME_") + language, *car_id);
        ASSERT_TRUE(name);
        ASSERT_EQ(name->size(), 16u);
        EXPECT_EQ(u32(*name, 0), 4u);
        EXPECT_EQ(u32(*name, 12), 4u);
        const auto* variation = row_of(cars, std::string("CAR_VARIATION_") + language, *car_id);
        ASSERT_TRUE(variation);
        EXPECT_EQ(u32(*variation, 4), 42u);
        EXPECT_EQ(label_id(cars, std::string("VARIATION") + language, "donor_var"), u32(*variation, 0));
    }
    EXPECT_EQ(cars.added_strings.at("american_StrDB"), std::vector<std::string>{"My Car"});
    ASSERT_EQ(cars.paint_groups.size(), 1u);
    EXPECT_EQ(cars.paint_groups[0].variation_index, 300u);

    const auto enemy = label_id(cars, "ENEMY_CARS", "en_mycar");
    ASSERT_TRUE(enemy);
    const auto* opponent = row_of(cars, "ENEMY_CARS", *enemy);
    ASSERT_TRUE(opponent);
    EXPECT_EQ(u32(*opponent, 0), *car_id);
    EXPECT_EQ(u32(*opponent, 8), *sim);
    const auto arcade = label_id(cars, "ARCADEINFO_NORMAL", "mycar");
    ASSERT_TRUE(arcade);
    EXPECT_EQ(u32(*row_of(cars, "ARCADEINFO_NORMAL", *arcade), 48), *enemy);
    const auto tuner = label_id(cars, "TUNER_LIST", "mycar");
    ASSERT_TRUE(tuner);
    EXPECT_EQ(*row_of(cars, "TUNER_LIST", *tuner), DbBytes(12, 0x90));

    // Every emitted id is a mod id.
    for (const auto& [table, rows] : cars.added_rows)
        for (const auto& [id, bytes] : rows) EXPECT_EQ(id & 0xC0000000u, 0x40000000u) << table;
}

TEST(ModCarBuilder, TwoCarsOfOneDonorShareNoIdAndRebuildsRepeat) {
    auto build = [](std::vector<std::string> labels) {
        Disc disc;
        disc.open();
        for (const std::string& label : labels) {
            ModCarDef def = mycar();
            def.label = label;
            ModCarStatus status;
            EXPECT_TRUE(disc.builder->add(def, status)) << status.error;
        }
        return std::make_pair(disc.cars.added_rows, disc.builder->used_ids);
    };
    const auto [rows, used] = build({"car_a", "car_b"});
    for (const auto& [table, list] : rows) {
        std::set<std::uint32_t> ids;
        for (const auto& [id, bytes] : list) EXPECT_TRUE(ids.insert(id).second) << table << " " << id;
    }
    const auto [again, used_again] = build({"car_a", "car_b"});
    EXPECT_EQ(rows, again);
    EXPECT_EQ(used, used_again);
}

TEST(ModCarBuilder, CarRowTakesTheDefinitionsFigures) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.price = 123456;
    def.year = 2004;
    def.category = 3;
    def.for_sale = false;
    def.maker = "APEX-motor";
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto* car = row_of(disc.cars, "GENERIC_CAR", *label_id(disc.cars, "GENERIC_CAR", "mycar"));
    ASSERT_TRUE(car);
    EXPECT_EQ(u32(*car, 8), 123456u);
    EXPECT_EQ((*car)[12] | (*car)[13] << 8, 2004);
    EXPECT_EQ((*car)[17], 103);
    EXPECT_EQ((*car)[18] & 1, 1);
    EXPECT_EQ((*car)[15], 5);
    EXPECT_EQ((*car)[14], 3);
    // Tuners 8 and 7 once each: the smaller.
    EXPECT_EQ((*car)[16], 7);
}

TEST(ModCarBuilder, CategoryKeepsItsHundredsInEightBits) {
    Disc disc;
    disc.replaced["GENERIC_CAR.dbt"] = plain_table(24, {{1, [] {
                                                             DbBytes row = db_row(24, {{0, 100}});
                                                             row[17] = 250;
                                                             return row;
                                                         }()}});
    disc.open();
    ModCarDef def = mycar();
    def.category = 99;
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto* car = row_of(disc.cars, "GENERIC_CAR", *label_id(disc.cars, "GENERIC_CAR", "mycar"));
    // 250 - 50 + 99 = 299, kept in 8 bits.
    EXPECT_EQ((*car)[17], 299 & 0xFF);
    EXPECT_EQ((*car)[18] & 1, 0);
}

TEST(ModCarBuilder, MakersFallBackToModMakersThenWarn) {
    Disc disc;
    disc.open();
    ModMakers mods;
    mods.defs.push_back({.key = "zeta", .name = "Zeta Works", .maker_number = 70, .second_number = 71,
                         .country_number = 4});
    disc.builder->mod_makers = &mods;
    ModCarDef def = mycar();
    def.maker = "zeta.works";
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status));
    const auto* car = row_of(disc.cars, "GENERIC_CAR", *label_id(disc.cars, "GENERIC_CAR", "mycar"));
    EXPECT_EQ((*car)[15], 70);
    EXPECT_EQ((*car)[16], 71);
    EXPECT_EQ((*car)[14], 4);
    EXPECT_TRUE(status.warnings.empty());

    def.label = "second";
    def.maker = "Nobody";
    ModCarStatus unknown;
    ASSERT_TRUE(disc.builder->add(def, unknown));
    EXPECT_EQ(unknown.warnings,
              std::vector<std::string>{"[car] maker 'Nobody' is not a maker of this game: the donor's is kept"});
    const auto* kept = row_of(disc.cars, "GENERIC_CAR", *label_id(disc.cars, "GENERIC_CAR", "second"));
    EXPECT_EQ((*kept)[15], 9);
}

TEST(ModCarBuilder, RacesTakeTheOpponentWithCountsCappedByTheirBytes) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.races = {"gt*"};
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    EXPECT_TRUE(status.warnings.empty());
    const auto opponent = label_id(disc.cars, "ENEMY_CARS", "vx4mod_mycar");
    ASSERT_TRUE(opponent);
    const auto* row = row_of(disc.cars, "ENEMY_CARS", *opponent);
    EXPECT_EQ(u32(*row, 4), 0u);
    EXPECT_EQ(u32(*row, 12), 36u);
    EXPECT_EQ(u32(*row, 16), kNoRow);
    const auto& a = disc.cars.race_files.at(200);
    ASSERT_EQ(a.size(), 8u + 2 * 16);
    EXPECT_EQ(u32(a, 0), 2u);
    EXPECT_EQ(u32(a, 8), 1234u);
    EXPECT_EQ(u32(a, 24), *opponent);
    EXPECT_EQ(u32(a, 28), 38u);
    EXPECT_EQ(u32(a, 32), kNoRow);
    // A count of 1000 over no entries: the file holds the new entry alone.
    const auto& b = disc.cars.race_files.at(201);
    ASSERT_EQ(b.size(), 8u + 16);
    EXPECT_EQ(u32(b, 0), 1u);
    EXPECT_FALSE(disc.cars.race_files.count(202));

    def.label = "other";
    def.races = {"gt_c", "ral"};
    ModCarStatus none;
    ASSERT_TRUE(disc.builder->add(def, none));
    EXPECT_EQ(none.warnings,
              std::vector<std::string>{"[opponent] races: no race of this disc with a pool of opponents matches"});
    // A second car goes after the first in the set's race file.
    def.label = "third_car";
    def.races = {"gt_a"};
    ModCarStatus third;
    ASSERT_TRUE(disc.builder->add(def, third));
    EXPECT_EQ(u32(disc.cars.race_files.at(200), 0), 3u);
}

struct FailureCase {
    const char* name;
    std::function<void(Disc&, ModCarDef&)> setup;
    std::string error;
};

class ModCarBuilderFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ModCarBuilderFailure, EndsWithItsMessage) {
    Disc disc;
    ModCarDef def = mycar();
    GetParam().setup(disc, def);
    if (!disc.db) disc.open();
    ModCarStatus status;
    EXPECT_FALSE(disc.builder->add(def, status));
    EXPECT_EQ(status.error, GetParam().error);
}

const std::string kElectric = "[powertrain] type = electric: this game has no electric drive (a hybrid donor keeps "
                              "its own motor; one gear and a curve of your own come closest)";

INSTANTIATE_TEST_SUITE_P(
    Cases, ModCarBuilderFailure,
    testing::Values(
        FailureCase{"forelap", [](Disc& d, ModCarDef&) { d.open("specdb/VX4_FORELAP/"); },
                    "Pistaro 4 Forelap takes no mod cars"},
        FailureCase{"no_car_table",
                    [](Disc& d, ModCarDef&) {
                        d.open();
                        d.tree.remove(std::string(kFolder) + "GENERIC_CAR.dbt");
                        d.db = std::make_unique<SpecDb>(d.tree.reader(), d.tree.lister(), "american", ModBuilders{});
                        d.builder = std::make_unique<ModCarBuilder>(*d.db, d.cars, std::map<int, std::string>{});
                    },
                    "the disc's car table is not read"},
        FailureCase{"disc_car", [](Disc&, ModCarDef& def) { def.label = "body"; }, "'body' is a car of the disc already"},
        FailureCase{"no_donor", [](Disc&, ModCarDef& def) { def.donor = "x"; },
                    "the donor 'x' is not a car of this disc"},
        FailureCase{"records", [](Disc&, ModCarDef& def) {
                        def.donor = "x";
                        def.records = "x.rec";
                    },
                    "the donor 'x' is not a car of this disc, and its records file x.rec is not read"},
        FailureCase{"short_car_row",
                    [](Disc& d, ModCarDef&) { d.replaced["GENERIC_CAR.dbt"] = plain_table(23, {{1, DbBytes(23, 0)}}); },
                    "the donor's car row is not read"},
        FailureCase{"model", [](Disc&, ModCarDef& def) { def.model = "x"; },
                    "[car] model 'x' is not a car of this disc"},
        FailureCase{"electric", [](Disc&, ModCarDef& def) { def.electric = true; }, kElectric},
        FailureCase{"short_set",
                    [](Disc& d, ModCarDef&) {
                        d.replaced["DEFAULT_PARTS.dbt"] = plain_table(207, {{100, DbBytes(207, 0xFF)}});
                    },
                    "the donor's parts are not read"},
        FailureCase{"no_engine_as_sold",
                    [](Disc& d, ModCarDef&) {
                        d.replaced["DEFAULT_PARTS"] = slots_row(208, {{5, 6}, {40, 10}, {50, 11}, {20, 25}, {21, 26}});
                    },
                    "the donor has no chassis, engine, drivetrain, gearbox or tires as sold"},
        FailureCase{"engine_row_missing",
                    [](Disc& d, ModCarDef&) {
                        d.replaced["DEFAULT_PARTS"] =
                            slots_row(208, {{5, 6}, {33, 12}, {40, 10}, {50, 11}, {20, 25}, {21, 26}});
                    },
                    "the donor has no chassis, engine, drivetrain, gearbox or tires as sold"},
        FailureCase{"no_races",
                    [](Disc& d, ModCarDef& def) {
                        def.races = {"gt*"};
                        d.open();
                        d.tree.remove(std::string(kFolder) + "RACE.idi");
                        d.db = std::make_unique<SpecDb>(d.tree.reader(), d.tree.lister(), "american", ModBuilders{});
                        d.builder = std::make_unique<ModCarBuilder>(*d.db, d.cars, std::map<int, std::string>{});
                    },
                    "[opponent] races: the disc's races are not read"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(ModCarBuilder, ASetRowOfExactly208BytesPasses) {
    Disc disc;
    disc.replaced["DEFAULT_PARTS"] =
        slots_row(208, {{5, 6}, {30, 12}, {40, 10}, {50, 11}, {20, 25}, {21, 26}});
    disc.open();
    ModCarStatus status;
    EXPECT_TRUE(disc.builder->add(mycar(), status)) << status.error;
    // No racing modification as sold is allowed.
    EXPECT_FALSE(disc.cars.added_rows.count("RACINGMODIFY"));
}

// The as-sold clone of a part table: the one the new first set names.
const std::vector<std::uint8_t>& as_sold(const ModCars& cars, std::uint32_t table) {
    const auto set = label_id(cars, "DEFAULT_PARTS", "df_pt_mycar");
    const auto* row = row_of(cars, "DEFAULT_PARTS", set.value());
    for (std::size_t at = 0; at + 8 <= row->size(); at += 8)
        if (u32(*row, at + 4) == table)
            if (const auto* part = row_of(cars, part_table_name(table), u32(*row, at))) return *part;
    static const std::vector<std::uint8_t> none;
    ADD_FAILURE() << "no clone of table " << table;
    return none;
}

struct EditCase {
    const char* name;
    std::function<void(ModCarDef&)> edit;
    std::uint32_t table;
    // Expected bytes at offsets of the as-sold clone.
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    std::optional<DbBytes> drivetrain = std::nullopt;
};

class ModCarBuilderEdit : public testing::TestWithParam<EditCase> {};

TEST_P(ModCarBuilderEdit, WritesTheFields) {
    Disc disc;
    disc.drivetrain = GetParam().drivetrain;
    disc.open();
    ModCarDef def = mycar();
    GetParam().edit(def);
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto& row = as_sold(disc.cars, GetParam().table);
    for (const auto& [at, value] : GetParam().bytes) EXPECT_EQ(row.at(at), value) << "byte " << at;
}

DbBytes awd_drive() {
    DbBytes row(24, 0);
    row[16] = 2;
    row[17] = 7;
    row[18] = 30;
    row[19] = 60;
    row[20] = 45;
    return row;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModCarBuilderEdit,
    testing::Values(
        EditCase{"awd_on_rear_drive", [](ModCarDef& d) { d.drive = 2; }, 10,
                 {{16, 2}, {17, 3}, {18, 50}, {19, 50}, {20, 50}}},
        EditCase{"awd_with_split", [](ModCarDef& d) {
                     d.drive = 2;
                     d.front_torque_pct = 70;
                 },
                 10, {{16, 2}, {17, 3}, {18, 30}, {19, 70}, {20, 70}}},
        EditCase{"two_wheel_on_awd", [](ModCarDef& d) { d.drive = 0; }, 10, {{16, 0}, {17, 254}, {18, 30}}, awd_drive()},
        EditCase{"awd_on_awd", [](ModCarDef& d) { d.drive = 2; }, 10, {{16, 2}, {17, 7}, {18, 30}, {20, 45}}, awd_drive()},
        EditCase{"split_zero", [](ModCarDef& d) { d.front_torque_pct = 0; }, 10, {{18, 1}, {19, 60}, {20, 1}},
                 awd_drive()},
        EditCase{"split_150", [](ModCarDef& d) { d.front_torque_pct = 150; }, 10, {{18, 30}, {19, 99}, {20, 99}},
                 awd_drive()},
        EditCase{"split_on_rear_drive", [](ModCarDef& d) { d.front_torque_pct = 20; }, 10, {{18, 30}, {20, 45}}},
        EditCase{"gears", [](ModCarDef& d) { d.gears = {3.5f, 2.1f}; }, 11,
                 {{0, 0xAC}, {1, 0x0D}, {2, 0x34}, {3, 0x08}, {4, 0}, {5, 0}, {20, 0}, {21, 0}, {35, 0}, {36, 2}, {37, 0}}},
        EditCase{"reverse", [](ModCarDef& d) { d.reverse = 3.2f; }, 11, {{22, 0x80}, {23, 0x0C}, {0, 0x50}}},
        EditCase{"final_drive_low", [](ModCarDef& d) { d.final_drive = 3.0f; }, 11,
                 {{24, 0xB8}, {25, 0x0B}, {26, 0xA0}, {27, 0x0F}, {28, 0xB8}, {29, 0x0B}}},
        EditCase{"final_drive_inside", [](ModCarDef& d) { d.final_drive = 3.8f; }, 11,
                 {{24, 0x10}, {25, 0x0E}, {26, 0xA0}, {27, 0x0F}, {28, 0xD8}, {29, 0x0E}}},
        EditCase{"raw_byte_rounds", [](ModCarDef& d) { d.pokes = {{"GEAR", 5, 'b', 2.5}}; }, 11, {{5, 3}, {6, 0x50}}},
        EditCase{"raw_byte_clamps", [](ModCarDef& d) { d.pokes = {{"GEAR", 5, 'b', 300}}; }, 11, {{5, 255}}},
        EditCase{"raw_half", [](ModCarDef& d) { d.pokes = {{"GEAR", 38, 'h', 0x1234}}; }, 11, {{38, 0x34}, {39, 0x12}}},
        EditCase{"raw_int_negative", [](ModCarDef& d) { d.pokes = {{"GEAR", 4, 'i', -5}}; }, 11,
                 {{4, 0}, {5, 0}, {6, 0}, {7, 0}}},
        EditCase{"raw_int_cut", [](ModCarDef& d) { d.pokes = {{"GEAR", 4, 'i', 258.9}}; }, 11,
                 {{4, 2}, {5, 1}, {6, 0}, {7, 0}}},
        EditCase{"raw_int_big", [](ModCarDef& d) { d.pokes = {{"GEAR", 4, 'i', 1e12}}; }, 11,
                 {{4, 0xFF}, {5, 0xFF}, {6, 0xFF}, {7, 0xFF}}},
        EditCase{"raw_float", [](ModCarDef& d) { d.pokes = {{"GEAR", 8, 'f', 1.5}}; }, 11,
                 {{8, 0}, {9, 0}, {10, 0xC0}, {11, 0x3F}}}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(ModCarBuilder, CurvesNeedTwoStepsAndHoldTwentyFour) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.curve = {{1000, 200}, {1040, 250}};
    ModCarStatus status;
    EXPECT_FALSE(disc.builder->add(def, status));
    EXPECT_EQ(status.error, "[powertrain] the curve needs two points 100 rpm apart or more");

    def.label = "long";
    def.curve.clear();
    for (int i = 0; i < 25; ++i) def.curve.emplace_back(1000.0f + 250.0f * static_cast<float>(i), 300.0f);
    ModCarStatus ok;
    ASSERT_TRUE(disc.builder->add(def, ok)) << ok.error;
    const auto set = label_id(disc.cars, "DEFAULT_PARTS", "df_pt_long");
    const auto* set_row = row_of(disc.cars, "DEFAULT_PARTS", *set);
    const auto* engine = row_of(disc.cars, "ENGINE", u32(*set_row, 6 * 8 + 0));
    ASSERT_TRUE(engine);
    EXPECT_EQ((*engine)[84], 24);
    // 1000 + 250 x 23 = 6750 rpm: step 68 (half away from zero) is the last written.
    EXPECT_EQ((*engine)[85 + 23], 68);
    EXPECT_EQ((*engine)[111], 100);
    // 300 N m is 30.59 kgf.m.
    EXPECT_EQ((*engine)[30] | (*engine)[31] << 8, 3059);
    // The donor's gaps below its last point (70): limit 72 and kept 68 follow the new last point.
    EXPECT_EQ((*engine)[81], 70);
    EXPECT_EQ((*engine)[80], 66);
}

TEST(ModCarBuilder, MaxRpmKeepsTheDonorsGap) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.max_rpm = 7250;
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto& engine = as_sold(disc.cars, 12);
    EXPECT_EQ(engine[81], 73);
    EXPECT_EQ(engine[80], 69);
}

TEST(ModCarBuilder, PowerAloneScalesTheDonorsCurve) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.power_kw = 200;
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto& engine = as_sold(disc.cars, 12);
    EXPECT_EQ(engine[111], 100);
    EXPECT_EQ(engine[84], 3);
    // 200 kW is 271.9 PS.
    EXPECT_NEAR(engine[26] | engine[27] << 8, 272, 1);
    // The shape stays: the torques keep their ratios 20 : 30 : 25.
    const double t0 = engine[30] | engine[31] << 8, t1 = engine[32] | engine[33] << 8;
    EXPECT_NEAR(t1 / t0, 1.5, 0.01);
    EXPECT_EQ(engine[85], 10);
    EXPECT_EQ(engine[87], 70);
}

TEST(ModCarBuilder, TyreSizesReuseDiscAndSetRows) {
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    // 225/45R17 is the disc's row 9.
    def.front_tire = TireCode{45, 9, 170};
    def.rear_tire = TireCode{51, 7, 210};
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    EXPECT_EQ(u32(as_sold(disc.cars, 25), 0), 9u);
    const auto made = label_id(disc.cars, "TIRESIZE", "ts_mod_255_35r210");
    ASSERT_TRUE(made);
    EXPECT_EQ(u32(as_sold(disc.cars, 26), 0), *made);
    EXPECT_EQ(*row_of(disc.cars, "TIRESIZE", *made), (DbBytes{7, 0, 210, 51}));
    EXPECT_EQ(*made, ModCarBuilder(*disc.db, disc.cars, {}).new_id("ts_mod_255_35r210", "TIRESIZE", 0));

    def.label = "second";
    def.front_tire = def.rear_tire;
    ModCarStatus again;
    ASSERT_TRUE(disc.builder->add(def, again)) << again.error;
    EXPECT_EQ(disc.cars.added_rows.at("TIRESIZE").size(), 1u);
}

TEST(ModCarBuilder, ATyreSizeNeedsTheDiscsSizes) {
    Disc disc;
    disc.replaced["TIRESIZE.dbt"] = plain_table(4, {});
    disc.open();
    ModCarDef def = mycar();
    def.rear_tire = TireCode{51, 7, 210};
    ModCarStatus status;
    EXPECT_FALSE(disc.builder->add(def, status));
    EXPECT_EQ(status.error, "[tires] the disc has no tire sizes");
}

TEST(ModCarBuilder, GripCopiesEachCompoundOnce) {
    for (const float grip : {100.0f, 100.005f}) {
        Disc disc;
        disc.open();
        ModCarDef def = mycar();
        def.grip_pct = grip;
        ModCarStatus status;
        ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
        EXPECT_FALSE(disc.cars.added_rows.count("TIRECOMPOUND")) << grip;
        EXPECT_EQ(u32(as_sold(disc.cars, 25), 8), 7u);
    }
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.grip_pct = 110.7f;
    ModCarStatus status;
    ASSERT_TRUE(disc.builder->add(def, status)) << status.error;
    const auto& compounds = disc.cars.added_rows.at("TIRECOMPOUND");
    ASSERT_EQ(compounds.size(), 1u);
    // 110.7 x 80 / 100 = 88.56.
    EXPECT_EQ(compounds[0].second, (DbBytes{0, 89, 0, 0}));
    EXPECT_EQ(label_id(disc.cars, "TIRECOMPOUND", "mycar_"), compounds[0].first);
    EXPECT_EQ(u32(as_sold(disc.cars, 25), 8), compounds[0].first);
    EXPECT_EQ(u32(as_sold(disc.cars, 26), 8), compounds[0].first);
}

TEST(ModCarBuilder, RawOverridesOutsideTheRowFail) {
    for (const std::uint64_t offset : {std::uint64_t{40}, std::uint64_t{39}, ~std::uint64_t{0} - 1}) {
        Disc disc;
        disc.open();
        ModCarDef def = mycar();
        def.pokes = {{"GEAR", offset, 'h', 1}};
        ModCarStatus status;
        EXPECT_FALSE(disc.builder->add(def, status));
        EXPECT_EQ(status.error, "[raw.GEAR] " + std::to_string(offset) + " is past the row's 40 bytes");
    }
    Disc disc;
    disc.open();
    ModCarDef def = mycar();
    def.pokes = {{"GEAR", 39, 'b', 1}};
    ModCarStatus status;
    EXPECT_TRUE(disc.builder->add(def, status)) << status.error;
}

} // namespace
} // namespace kelv::db
