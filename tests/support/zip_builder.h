#pragma once

// ZIP archives built byte by byte, for the reader's and the installer's tests: each entry's
// recorded fields can be set apart from its data, so damaged and hostile archives are easy
// to write.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

struct ZipEntrySpec {
    std::string name;
    std::string data;              // the bytes the entry holds
    bool deflate = false;          // raw Deflate (raw_deflate of game_volume.h), else stored
    std::uint16_t flags = 0;
    std::optional<std::uint16_t> method;   // recorded method (default from `deflate`)
    std::optional<std::uint32_t> crc;      // recorded CRC-32 (default: the data's)
    std::optional<std::uint64_t> size;     // recorded size (default: the data's)
    std::uint8_t host = 3;                 // Unix
    std::uint32_t attributes = 0100644u << 16;
    bool zip64 = false;                    // sizes and offset through the ZIP64 extra item
    std::optional<std::uint64_t> local_offset; // recorded local header offset
    std::optional<std::uint64_t> compressed_size; // recorded (default: the stored bytes')
    bool local = true; // false: no local header or data, only the central record
};

struct ZipSpec {
    std::vector<ZipEntrySpec> entries;
    std::string comment;
    std::uint16_t disk = 0;
    bool zip64_end = false; // a ZIP64 end record and locator, the end record holding 0xFFFF...
    std::optional<std::uint64_t> zip64_count; // entry count claimed by the ZIP64 record
};

std::string build_zip(const ZipSpec& spec);
std::uint32_t crc32_of(const std::string& data);

} // namespace kelv::test
