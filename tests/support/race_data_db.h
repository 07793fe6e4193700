#pragma once

// The synthetic car and race database of the race data, race start and quick-menu tests,
// benchmarks and fuzz seeds, under "specdb/DB/". Pure code without GoogleTest.
//
// Cars (GENERIC_CAR, list 0): "car_a" (id 1; short name "Alpha Coupe `99", year 1999,
// category byte 205, drivetrain kind 3, paints "Red" and "Blue"), "car_b" (id 2; "Beta GT",
// year bytes FF FF, category 7, drivetrain kind 5, one paint), "car_hidden" (id 3; "Hidden",
// byte 18 with bit 3 set, a drivetrain part that names no kind). Opponents (ENEMY_CARS,
// list 38): "enemy_a" (50), "enemy_b" (51). Courses (COURSE, list 34, road kind at 16,
// B-Vex flag at 20): "course_dry" (1; 0, 1), "course_plain" (2; 0, 0), "course_wet" (3; 2),
// "course_snow" (4; 3). Races (RACE, list 35) from 100 on in `race_data_labels` order, rows
// of `race_row_bytes` (cut where shorter): "event_a" holds every field (see the .cpp),
// "usevent_r" and "jpevent_j" stand for "event_r" and "event_j", the licence tests carry
// their no-ghost byte. ALLOW_ENTRY row 7 lists car_a and car_b, then the end mark and
// car_hidden; row 8 starts with the end mark. Race files: "event_a" and "usevent_r".

#include "tests/support/spec_files.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {

// One entrant of a race file: the car's row id and list number, the paint number (from 1)
// and the fourth field (negative: no paint of its own).
struct RaceFileEntry {
    std::uint32_t id = 0;
    std::uint32_t list = 0;
    std::int32_t paint = 0;
    std::int32_t own = 0;
};
// "<II" count and 0, then "<IIii" per entry.
DbBytes race_file(std::uint32_t count, const std::vector<RaceFileEntry>& entries);

// A race row's fields: byte, 16-bit and 32/64-bit little-endian writers that grow the row.
void row_put8(DbBytes& row, std::size_t at, std::uint8_t value);
void row_put16(DbBytes& row, std::size_t at, std::uint16_t value);
void row_put32(DbBytes& row, std::size_t at, std::uint32_t value);
void row_put64(DbBytes& row, std::size_t at, std::uint64_t value);

struct RaceDataRace {
    std::string label;
    DbBytes row;
};

struct RaceDataDb {
    std::string folder = "specdb/DB/";
    // GENERIC_CAR rows; 17 leaves out the year and category.
    std::uint32_t car_row_bytes = 24;
    std::uint32_t course_row_bytes = 24;
    std::uint32_t race_row_bytes = 160;
    std::uint32_t allow_row_bytes = 32;
    std::vector<RaceDataRace> races;
    std::map<std::uint32_t, DbBytes> allow_entries;
    // By race label.
    std::map<std::string, DbBytes> race_files;

    RaceDataDb();
    // The race's row id, or 0.
    std::uint32_t race_id(const std::string& label) const;
    FileTree files() const;
};

} // namespace kelv::test
