#pragma once

// Builds VXDT database tables in memory for tests, and the mode and detail records of the
// HUD tables of a shorter edition's disc.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelv::test {

// A VXDT file of the records, each padded (or cut) to record_size bytes; count and record size
// in the header as given, so that a header may claim more than the file holds.
std::vector<std::uint8_t> vxdt_file(const std::vector<std::vector<std::uint8_t>>& records, std::uint16_t record_size,
                                    std::uint16_t word0 = 0, std::uint16_t word1 = 0);
std::vector<std::uint8_t> vxdt_header(std::uint16_t count, std::uint16_t record_size, std::uint16_t word0 = 0,
                                      std::uint16_t word1 = 0);

// A mode record of 272 bytes: its own id, the mode byte and up to 32 detail ids (the rest 0).
std::vector<std::uint8_t> hud_mode_record(std::uint8_t mode, const std::vector<std::uint64_t>& ids,
                                          std::uint64_t own_id = 0);

// The fields of one detail record (34 bytes); the word fields take 16 bits.
struct HudDetail {
    std::uint64_t id = 0;
    std::uint16_t part = 0;
    std::uint16_t sub = 0;
    std::uint8_t valign = 0;
    std::uint8_t anchor = 0;
    std::uint16_t variant = 0;
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t w = 0;
    std::int16_t h = 0;
};
std::vector<std::uint8_t> hud_detail_record(const HudDetail& detail);

} // namespace kelv::test
