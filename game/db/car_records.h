#pragma once

// One disc car's database rows, texts and car file, gathered by following the references
// in its rows, so the car can leave the disc it came from (".records" files).
//
// Records file, little-endian; a string or byte vector is a u32 byte count and the bytes:
//   "KELVREC1"; car label (string); car id (u32);
//   row count R (u32), R rows: table name, row label (strings), row id (u32), bytes;
//   text count T (u32), T texts: pool name (string), string id (u32), text (string);
//   car file bytes. Anything after them is ignored.
// The reader takes at most kMaxEntries rows and texts, reading the next field where those
// end. Every count is checked against the bytes left before anything is allocated.
//
// Car file bytes: u64 entry count, then 16-byte entries from 8 (u32 row id, u32 kind code,
// 8 bytes carried along). Kind codes name tables by named_table.
//
// Errors: "not a records file", "the records file is cut short" (parse); "a mod car is not
// exported (its mod is shared as it is)", "<label> is not a car of this disc" (collect; also
// for a labelled car that has no row at all, which no records file could carry).
// Collecting reads the database and so runs on the thread that owns it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelv::db {

class SpecDb;

inline constexpr std::uint32_t kMaxRecordEntries = 100000;

struct CarRecords {
    struct Row {
        std::string table;
        std::string label;
        std::uint32_t id = 0;
        std::vector<std::uint8_t> bytes;
        bool operator==(const Row&) const = default;
    };
    struct Text {
        std::string pool;
        std::uint32_t id = 0;
        std::string text;
        bool operator==(const Text&) const = default;
    };

    std::string label;
    std::uint32_t id = 0;
    std::vector<Row> rows;
    std::vector<Text> texts;
    std::vector<std::uint8_t> car_file;

    bool operator==(const CarRecords&) const = default;

    std::vector<std::uint8_t> serialize() const;
    static std::optional<CarRecords> parse(std::span<const std::uint8_t> file, std::string* error);
    // The first text entry of that pool and id, or null.
    const std::string* text(const std::string& pool, std::uint32_t id) const;
};

// The part tables' names for codes 0 to 33, then 35 "RACE", 36 "DEFAULT_PARTS",
// 37 "DEFAULT_PARAM", 38 "ENEMY_CARS"; empty for any other code.
std::string named_table(std::uint32_t code);

std::optional<CarRecords> collect_car_records(SpecDb& db, const std::string& label, std::string* error);

} // namespace kelv::db
