#pragma once

// A whole car as raw database records ("VX3RCAR1"): for each record its table, label, bytes
// and the texts its text fields refer to. All numbers little-endian, no padding:
//   0  8  magic "VX3RCAR1"
//   8  4  record count N (at most 4096)
//   12    N records: table u8 (0..35), label u16 length + bytes, data u16 length + bytes,
//         text count u8, then each text: field u16, kind u8 (0..2), u16 length + bytes.
// The file ends exactly after the last record. A record read must hold at least 16 data
// bytes and a non-empty label. Text kinds: 0 an index into the paramstr pool at `field`,
// 1 the same in the paramunistr pool, 2 the 64-bit id of the text.
//
// The reader never throws: it returns nothing and writes the first error to `error`:
//   "not a car records file", "too many records", "unknown table <n>", "unknown text kind",
//   "record <i> is too short", "the file ends early", "trailing data".
// The count is checked before anything is reserved, and no reserve exceeds what the bytes
// left could hold. Record bytes are not checked against the table's layout.
//
// Pure functions; any thread.

#include "engine/third_game_data/car_parts.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torv::data {

inline constexpr char kCarRecordMagic[] = "VX3RCAR1";
inline constexpr std::uint32_t kCarRecordMaxRecords = 4096;
inline constexpr std::size_t kCarRecordMinData = 16;

struct CarRecordFile {
    struct Text {
        std::uint16_t field = 0; // byte offset in the record's data
        std::uint8_t kind = 0;   // 0, 1 or 2
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Record {
        TableId table = TableId::brake;
        std::string label;
        std::vector<std::uint8_t> data;
        std::vector<Text> texts;
        bool operator==(const Record&) const = default;
    };

    std::vector<Record> records;
    bool operator==(const CarRecordFile&) const = default;
};

// Lengths are written as their low 16 (text count: 8) bits; callers keep within the limits.
std::vector<std::uint8_t> serialize_car_records(const CarRecordFile& file);

std::optional<CarRecordFile> parse_car_records(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// (field offset, text kind) of the text fields of a table's records, in field order.
std::span<const std::pair<std::uint16_t, std::uint8_t>> record_text_fields(TableId table);

} // namespace torv::data
