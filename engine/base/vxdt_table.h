#pragma once

// VXDT: a database table of fixed-size records (all numbers little-endian).
//
//   0   "VXDT"
//   4   u16 first header word    (kept, not interpreted here)
//   6   u16 second header word   (kept, not interpreted here)
//   8   u16 record count n
//   10  u16 record size s, at least 8
//   12  4 bytes not read
//   16  n × s bytes of records, back to back; bytes after them are ignored
//
// Errors (torv::FormatError), checked in this order: "not a VXDT table" (fewer than 4 bytes or
// another magic), "read past end of buffer" (a header word past the end), "VXDT: record size
// too small" (s below 8, whatever the count), "VXDT: truncated" (16 + n × s past the end).
// The records are views into the caller's bytes, which must outlive the table; n and s are
// 16-bit, so the view list is bounded by the bytes the file holds.
//
// Threads: parse and id_hash may run on any thread at once.

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace torv::db {

inline constexpr std::uint64_t kVxdtHeaderSize = 16;
inline constexpr std::uint16_t kVxdtMinRecordSize = 8;

struct Table {
    std::uint16_t word0 = 0;
    std::uint16_t word1 = 0;
    std::uint16_t record_size = 0;
    std::vector<std::span<const std::uint8_t>> records;

    static Table parse(std::span<const std::uint8_t> bytes);
};

// The label hash that keys database records: 0 for the empty text; else h starts at the byte
// sum modulo 65,536 and every byte in order makes h = rotl64(h, 7) + byte. "abc" is 0x24D87163.
constexpr std::uint64_t id_hash(std::string_view label) {
    if (label.empty()) return 0;
    std::uint64_t h = 0;
    for (unsigned char b : label) h += b;
    h &= 0xFFFFu;
    for (unsigned char b : label) h = std::rotl(h, 7) + b;
    return h;
}

// The id of the label "-", which rows hold for "none".
inline constexpr std::uint64_t kDashId = id_hash("-");

} // namespace torv::db
