/*
 * Builds the index, row and text files under specdb/DB byte by byte in memory and gives a runtime
 * the names that the ids in them stand for. files() makes the whole set anew on each call, from
 * the three row sizes. give_tables works on a runtime that already has its game natives, since it
 * writes into their database.
 */
#pragma once

// The synthetic car and race database of the car data, garage and opponent pick tests, with
// the program's name tables they read.

#include "game/menu_game/game_natives.h"
#include "tests/support/spec_files.h"

#include <map>
#include <string>
#include <tuple>

namespace kelv::test {

using menu::Runtime;

// The synthetic car and race database; row sizes may be cut to test short rows.
struct CarDb {
    std::uint32_t car_size = 21;
    std::uint32_t arcade_size = 65;
    std::uint32_t course_size = 18;

    std::map<std::string, DbBytes> files() const {
        std::map<std::string, DbBytes> f;
        const auto put = [&](const std::string& name, DbBytes bytes) { f["specdb/DB/" + name] = std::move(bytes); };
        put("GENERIC_CAR.idi", label_list({{"car_a", 1}, {"car_b", 2}, {"car_neg", 3}, {"car_99", 4}}));
        DbBytes a(car_size, 0), b(car_size, 0), neg(car_size, 0), c99(car_size, 0);
        // A write past the end of a cut row is dropped, so the same code fills full and short
        // rows; a field that straddles the end keeps only its first bytes.
        const auto set = [](DbBytes& row, std::size_t at, std::uint8_t v) {
            if (at < row.size()) row[at] = v;
        };
        // Lowest byte first: 30000 is 0x7530 and goes in as 30 75 00 00.
        const auto set32 = [&](DbBytes& row, std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) set(row, at + i, static_cast<std::uint8_t>(v >> (8 * i)));
        };
        set32(a, 8, 30000);
        set(a, 12, 0xCF); // 1999
        set(a, 13, 0x07);
        set(a, 14, 1);
        set(a, 15, 2);
        set(a, 16, 3);
        set(a, 17, 103);
        set(a, 18, 0x25); // not for sale, race forbidden, test car
        set(a, 20, 7);
        set32(neg, 8, 0x80000010u);
        set(neg, 12, 0xFE); // -2
        set(neg, 13, 0xFF);
        set(c99, 17, 99);
        set(c99, 16, 9);     // a tuner the table lacks
        set(c99, 18, 0x02);
        put("GENERIC_CAR.dbt", plain_table(car_size, {{1, a}, {2, b}, {3, neg}, {4, c99}}));

        put("ARCADEINFO_NORMAL.idi", label_list({{"car_a", 1}, {"car_b", 2}}));
        // Rows start as all ones, which the readers take as no code, so car_b ends up without
        // race, dirt or snow codes.
        DbBytes arcade_a(arcade_size, 0xFF), arcade_b(arcade_size, 0xFF);
        // Six slots of eight bytes hold race ids 10 to 15, which RACE.idi names r0 to r5.
        for (std::uint32_t slot = 0; slot < 6; ++slot) set32(arcade_a, slot * 8, 10 + slot);
        set32(arcade_a, 48, 50);
        set32(arcade_a, 56, 51);
        set(arcade_a, 64, 1);
        set(arcade_b, 64, 0);
        put("ARCADEINFO_NORMAL.dbt", plain_table(arcade_size, {{1, arcade_a}, {2, arcade_b}}));
        put("RACE.idi", label_list({{"r0", 10}, {"r1", 11}, {"r2", 12}, {"r3", 13}, {"r4", 14}, {"r5", 15}}));
        put("ENEMY_CARS.idi", label_list({{"car_a_dirt", 50}, {"car_a_snow", 51}}));

        put("COURSE.idi", label_list({{"c_dry", 1}, {"c_snow", 2}, {"c_dirt", 3}, {"c_odd", 4}}));
        std::vector<DbRow> courses;
        // Text 1 is Mountain road, while 9 lies past the end of the two-entry pool, so c_snow has
        // no attribute text.
        for (const auto& [id, kind, cars, attr] : {std::tuple{1u, 0, 6, 1u}, {2u, 3, 4, 9u}, {3u, 2, 0, 0u}, {4u, 4, 0, 0u}}) {
            DbBytes row(course_size, 0);
            set32(row, 8, attr);
            set(row, 16, static_cast<std::uint8_t>(kind));
            set(row, 17, static_cast<std::uint8_t>(cars));
            courses.push_back({id, row});
        }
        put("COURSE.dbt", plain_table(course_size, courses));
        put("UnistrDB.sdb", string_pool({"zero", "Mountain road"}));
        return f;
    }
};

inline void give_tables(Runtime& rt) {
    menu::ProgramTables& t = menu::natives_of(rt)->database->tables;
    t.makers = {{2, "MakerTwo"}};
    t.tuners = {{3, "TunerThree"}};
    t.countries = {{1, "JP"}};
    t.categories = {{3, "Category3"}, {99, "Category99"}};
}

} // namespace kelv::test
