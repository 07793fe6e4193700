/*
 * Builds a small spec database in memory and opens a mod car builder on it. Disc::open writes the
 * tables, label lists and entry files into a FileTree, applies the overrides a test has set on the
 * Disc, and only then opens the SpecDb and the builder, so overrides must be in place before the
 * call. Rows refer to one another by pairs of row id and table number, and the ids in this file
 * are chosen to match up across tables. What the builder adds ends up in cars, where the lookup
 * helpers at the end read it.
 */
#pragma once

// The builder tests' synthetic disc: four cars in two languages around the donor "donor",
// with its parts, car file, arcade and tuner entries and three races; and small readers of a
// set's rows and labels.

#include "engine/base/bytes.h"
#include "game/db/spec_db.h"
#include "game/mod_cars/mod_car_builder.h"
#include "tests/support/spec_files.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kelv::db::builder_disc {

using test::DbBytes;
using test::db_row;
using test::FileTree;
using test::label_list;
using test::plain_table;
using test::poke32;
using test::slots_row;
using test::string_pool;

inline constexpr const char* kFolder = "specdb/DB/";
inline constexpr std::uint32_t kNoRow = 0xFFFFFFFF;

// The count is written as given and is not taken from the entries, so a test can have a file that
// claims more than it holds. The head needs at least 4 bytes for that count; the 16-byte entries
// follow directly after it.
inline DbBytes entries_file(std::size_t head, std::uint32_t count,
                     std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries) {
    DbBytes file(head, 0);
    poke32(file, 0, count);
    for (const auto& [id, table] : entries) {
        DbBytes e = db_row(16, {{0, id}, {4, table}}, 0xCD);
        file.insert(file.end(), e.begin(), e.end());
    }
    return file;
}

// The format has to take 64-bit values, and one with a single conversion ignores b. The buffer
// holds 39 characters, and longer names are cut. With 35 and 200 the race format gives
// RACES/00000023000000C8.
inline std::string hex_name(const char* format, std::uint64_t a, std::uint64_t b = 0) {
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
    // Declared after db and cars, so it is destroyed before both of them.
    std::unique_ptr<ModCarBuilder> builder;
    // Row overrides applied before the database opens.
    std::map<std::string, DbBytes> replaced;
    std::optional<DbBytes> drivetrain;
    std::optional<DbBytes> car_file;
    // The database's mod builders (none: the tests call the builder themselves).
    ModBuilders builders;

    // The folder is joined to the file names as it stands, so it must end in a slash.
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
            // The year is stored low byte first: 1990 is 0x07C6, so byte 12 gets 0xC6 and byte 13
            // gets 0x07.
            row[12] = 1990 & 0xFF;
            row[13] = 1990 >> 8;
            row[14] = country;
            row[15] = maker;
            row[16] = tuner;
            row[17] = 102;
            return row;
        };
        // Only the donor has a default-part set, 100; the other three carry kNoRow in its place.
        // Maker 6 of the fourth car is absent from the maker names given to the builder below.
        tree.add(f + "GENERIC_CAR.dbt", plain_table(24, {{1, car(100, 1, 9, 2)},
                                                         {2, car(kNoRow, 3, 5, 8)},
                                                         {3, car(kNoRow, 4, 5, 7)},
                                                         {4, car(kNoRow, 6, 6, 1)}}));
        tree.add(f + "DEFAULT_PARTS.idi", label_list({{"df_pt_donor", 100}, {"df_pt_sim_donor", 101}}));
        // Each pair is a row id and the number of its table: {10, 1} leads to BRAKE row 10 and
        // {30, 12} to ENGINE row 30. A new slot needs a matching row in the table added below.
        DbBytes first = slots_row(208, {{10, 1}, {15, 3}, {5, 6}, {60, 7}, {40, 10}, {50, 11}, {30, 12}, {20, 25},
                                        {21, 26}, {99, 13}});
        // The second set differs in its brake, row 11, and has no suspension, RACINGMODIFY or
        // NATUNE slot. It shares the other rows with the first set.
        DbBytes second = slots_row(208, {{11, 1}, {5, 6}, {30, 12}, {40, 10}, {50, 11}, {20, 25}, {21, 26}});
        // The key without a file extension replaces just the bytes of row 100. The table is at
        // least 208 bytes wide, and a longer replacement widens it.
        if (auto it = replaced.find("DEFAULT_PARTS"); it != replaced.end()) first = it->second;
        tree.add(f + "DEFAULT_PARTS.dbt", plain_table(static_cast<std::uint32_t>(std::max<std::size_t>(first.size(), 208)),
                                                      {{100, first}, {101, second}}));
        tree.add(f + "BRAKE.idi", label_list({{"br_donor_front", 10}}));
        // The hex digits of the fill byte repeat the row id, 0x10 for row 10 and 0x11 for row 11,
        // so a copied row shows where it came from. Several of the tables below do the same.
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
        // Byte 84 counts the points of the curve. Their speeds are in hundreds of rpm, so 10 means
        // 1000, and their torques are 16-bit numbers in hundredths, low byte first, so 2000 means
        // 20 kgf.m.
        engine[84] = 3;
        engine[85] = 10, engine[86] = 40, engine[87] = 70;
        engine[30] = 2000 & 0xFF, engine[31] = 2000 >> 8;
        engine[32] = 3000 & 0xFF, engine[33] = 3000 >> 8;
        engine[34] = 2500 & 0xFF, engine[35] = 2500 >> 8;
        engine[80] = 68, engine[81] = 72, engine[111] = 90;
        tree.add(f + "ENGINE.dbt", plain_table(113, {{30, engine}, {31, DbBytes(113, 0x31)}}));
        tree.add(f + "NATUNE.dbt", plain_table(8, {{99, DbBytes(8, 0x99)}}));
        // The tyre rows are one more step in the chain: slot {9, 31} leads to TIRESIZE row 9 and
        // {7, 32} to TIRECOMPOUND row 7. The rear row 21 shares both with the front row 20.
        tree.add(f + "FRONTTIRE.dbt", plain_table(32, {{20, slots_row(32, {{9, 31}, {7, 32}})}}));
        tree.add(f + "REARTIRE.dbt", plain_table(32, {{21, slots_row(32, {{9, 31}, {7, 32}})}}));
        tree.add(f + "TIRESIZE.dbt", plain_table(4, {{9, {9, 0, 170, 45}}}));
        tree.add(f + "TIRECOMPOUND.dbt", plain_table(4, {{7, {0, 80, 0, 0}}}));
        tree.add(f + "UnistrDB.sdb", string_pool({"zero", "one"}));
        // The car file is named after the car's id, here 1. It lists brake 10, which set 100 uses
        // as well, and brake 12 and engine 31, which neither default set refers to.
        tree.add(f + hex_name("CARS/%016" PRIX64, 1),
                 car_file ? *car_file : entries_file(8, 3, {{10, 1}, {12, 1}, {31, 12}}));
        tree.add(f + "ARCADEINFO_NORMAL.idi", label_list({{"donor", 80}}));
        tree.add(f + "ARCADEINFO_NORMAL.dbt",
                 plain_table(64, {{80, slots_row(64, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {70, 38}})}}));
        tree.add(f + "ENEMY_CARS.idi", label_list({{"en_donor", 70}}));
        tree.add(f + "ENEMY_CARS.dbt", plain_table(24, {{70, slots_row(24, {{1, 0}, {101, 36}})}}));
        tree.add(f + "TUNER_LIST.idi", label_list({{"donor", 90}}));
        tree.add(f + "TUNER_LIST.dbt", plain_table(12, {{90, DbBytes(12, 0x90)}}));
        tree.add(f + "RACE.idi", label_list({{"gt_a", 200}, {"gt_b", 201}, {"rally", 202}}));
        tree.add(f + "RACE.dbt", plain_table(8, {{200, DbBytes(8, 1)}, {201, DbBytes(8, 2)}, {202, DbBytes(8, 3)}}));
        // Race files are named by the table number 35 followed by the race's row id. The entry of
        // gt_a uses table 38, the same number as the opponent slot of the arcade row.
        tree.add(f + hex_name("RACES/%08" PRIX64 "%08" PRIX64, 35, 200), entries_file(8, 1, {{1234, 38}}));
        // The file ends after its 8-byte head although the count says 1000, so a reader that
        // trusts the count alone would run past the end.
        tree.add(f + hex_name("RACES/%08" PRIX64 "%08" PRIX64, 35, 201), entries_file(8, 1000, {}));
        tree.add(f + hex_name("RACES/%08" PRIX64 "%08" PRIX64, 35, 202), entries_file(8, 0, {}));
        // This override gives row 40 new bytes and leaves only rows 40 and 41 in the table,
        // without 42 and 43.
        if (drivetrain) tree.add(f + "DRIVETRAIN.dbt", plain_table(24, {{40, *drivetrain}, {41, drive(2, 3)}}));
        // Keys with a dot are file paths below the folder and go in after everything else. Keys
        // without one, such as DEFAULT_PARTS, are row overrides and are passed over here.
        for (auto& [path, bytes] : replaced)
            if (path.find('.') != std::string::npos) tree.add(f + path, bytes);
        // The builder works on the open database, so the database comes first. Of the two
        // languages on the disc, the american one is opened.
        db = std::make_unique<SpecDb>(tree.reader(), tree.lister(), "american", builders);
        builder = std::make_unique<ModCarBuilder>(*db, cars, std::map<int, std::string>{{5, "Apex Motor"}, {9, "Nine"}});
    }
};

// Sets just a label, a name and the donor. The other fields keep their defaults, and a test
// changes the ones it is about.
inline ModCarDef mycar() {
    ModCarDef def;
    def.label = "mycar";
    def.name = "My Car";
    def.donor = "donor";
    return def;
}

// Returns the first added row with this id, or null if the table or the row is missing. The
// pointer leads into cars, so it must not be used after the rows of that table change.
inline const std::vector<std::uint8_t>* row_of(const ModCars& cars, const std::string& table, std::uint32_t id) {
    auto it = cars.added_rows.find(table);
    if (it == cars.added_rows.end()) return nullptr;
    for (const auto& [row_id, bytes] : it->second)
        if (row_id == id) return &bytes;
    return nullptr;
}

inline std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) { return torv::ByteView(b).u32(at); }

// An empty result covers both a table without added labels and a label that is not among them. If
// a label was added twice, the first id is returned.
inline std::optional<std::uint32_t> label_id(const ModCars& cars, const std::string& table, const std::string& label) {
    auto it = cars.added_labels.find(table);
    if (it == cars.added_labels.end()) return std::nullopt;
    for (const auto& [text, id] : it->second)
        if (text == label) return id;
    return std::nullopt;
}
} // namespace kelv::db::builder_disc
