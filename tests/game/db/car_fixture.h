#pragma once

// A synthetic database around one disc car, "my_car" (id 1), whose rows reach each other
// through every kind of reference the records collector follows.

#include "game/db/spec_db.h"
#include "tests/support/spec_files.h"

#include <memory>
#include <string>

namespace kelv::test {

inline constexpr const char* kCarFolder = "specdb/DB/";

// The car file: a u64 count, then 16-byte entries (row id, kind code, 8 carried bytes).
inline DbBytes car_file_of(std::uint64_t count, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries,
                           std::size_t tail = 0) {
    DbBytes file = db_row(8, {{0, static_cast<std::uint32_t>(count)}, {4, static_cast<std::uint32_t>(count >> 32)}});
    for (const auto& [id, kind] : entries) {
        DbBytes entry = db_row(16, {{0, id}, {4, kind}}, 0xCD);
        file.insert(file.end(), entry.begin(), entry.end());
    }
    file.resize(file.size() + tail, 0x23);
    return file;
}

// GENERIC_CAR 1 -> DEFAULT_PARTS 100 -> CHASSIS 5, FRONTTIRE 20, REARTIRE 21, ENGINE 30;
// tyres -> TIRESIZE 9 and CHASSIS 5 again; ENGINE -> UnistrDB texts 0, 1, 2 (and 99, past
// the pool); CAR_VARIATION_american -> VARIATIONamerican 300 (two rows) -> text 0; the
// arcade entry 80 -> CHASSIS 5; the car file -> RACE 50 (labelled "race_x"), ENEMY_CARS 60
// (-> DEFAULT_PARAM 70) and 61 (word 5 not 37: DEFAULT_PARTS 101 only), with a count of 5
// over three whole entries. GENERIC_CAR row: price 12,345, year 1999, maker 7, category
// byte `category`, dealer byte 18 = `dealer`.
inline FileTree car_db_tree(std::uint8_t category = 2, std::uint8_t dealer = 0) {
    FileTree tree;
    const std::string f = kCarFolder;
    add_car_tables(tree, f, {{"my_car", 1, "My\nCar", "mycar_body_01", 300, 2}, {"other", 2, "Other", "oth_x", 301, 1}});
    DbBytes generic = db_row(24, {{0, 100}, {8, 12345}});
    generic[12] = 1999 & 0xFF;
    generic[13] = 1999 >> 8;
    generic[15] = 7;
    generic[17] = category;
    generic[18] = dealer;
    tree.add(f + "GENERIC_CAR.dbt", plain_table(24, {{1, generic}, {2, db_row(24, {{0, 0xFFFFFFFF}})}}));
    tree.add(f + "DEFAULT_PARTS.idi", label_list({{"df_pt_my_car", 100}}));
    tree.add(f + "DEFAULT_PARTS.dbt",
             plain_table(208, {{100, slots_row(208, {{5, 6}, {20, 25}, {21, 26}, {30, 12}})},
                               {101, slots_row(208, {})}}));
    tree.add(f + "CHASSIS.idi", label_list({{"ch_my_car_a", 5}}));
    tree.add(f + "CHASSIS.dbt", plain_table(37, {{5, DbBytes(37, 0x55)}}));
    tree.add(f + "FRONTTIRE.dbt", plain_table(59, {{20, [] {
                                                        DbBytes row = slots_row(59, {{9, 31}, {5, 6}});
                                                        poke32(row, 0, 9);
                                                        return row;
                                                    }()}}));
    tree.add(f + "REARTIRE.dbt", plain_table(56, {{21, db_row(56, {{0, 9}}, 0xFF)}}));
    tree.add(f + "TIRESIZE.dbt", plain_table(4, {{9, {11, 0, 165, 45}}}));
    tree.add(f + "ENGINE.dbt", plain_table(113, {{30, db_row(113, {{0, 0}, {4, 1}, {8, 1}, {12, 2}, {16, 99}, {20, 0}})}}));
    tree.add(f + "UnistrDB.sdb", string_pool({"zero", "one", "two"}));
    tree.add(f + "ARCADEINFO_NORMAL.idi", label_list({{"my_car", 80}}));
    tree.add(f + "ARCADEINFO_NORMAL.dbt", plain_table(64, {{80, slots_row(64, {{5, 6}})}}));
    tree.add(f + "RACE.idi", label_list({{"race_x", 50}}));
    tree.add(f + "RACE.dbt", plain_table(151, {{50, DbBytes(151, 1)}}));
    tree.add(f + "ENEMY_CARS.dbt",
             plain_table(24, {{60, db_row(24, {{0, 1}, {8, 100}, {16, 70}, {20, 37}})},
                              {61, db_row(24, {{0, 1}, {8, 101}, {16, 71}, {20, 36}})}}));
    tree.add(f + "DEFAULT_PARAM.dbt", plain_table(37, {{70, DbBytes(37, 0x70)}, {71, DbBytes(37, 0x71)}}));
    tree.add(f + "CARS/0000000000000001", car_file_of(5, {{50, 35}, {60, 38}, {61, 38}}, 8));
    return tree;
}

inline std::unique_ptr<kelv::db::SpecDb> open_car_db(FileTree& tree, kelv::db::ModBuilders builders = {}) {
    return std::make_unique<kelv::db::SpecDb>(tree.reader(), tree.lister(), "american", std::move(builders));
}

} // namespace kelv::test
