#pragma once

// The third game's index of named sound effects ("sound/se.inf", magic "VXSE") and the disc
// paths of its four effect banks. Little-endian: the magic at 0, the entry count at 12, then
// 8-byte entries from 16: a name offset (from the file start) and a packed word of the bank
// (bits 24-31), the first region (bits 12-23) and the last region (bits 0-11). A name runs to
// its first zero byte or to the end of the file; names may share bytes.
//
// Errors (torv::FormatError): "not a VXSE index", "VXSE: bad count", "VXSE: bad name offset",
// "VXSE: bad region range", "VXSE: too much text".

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::sound {

inline constexpr std::uint32_t kSeIndexMaxEntries = 4096;
// Every entry may name one long text, so the names of an index together are bounded.
inline constexpr std::uint64_t kSeIndexMaxText = 1 << 20; // bytes

struct SoundEffect {
    std::string name;
    std::uint8_t bank = 0;   // effect bank number, see se_bank_path
    std::uint16_t first = 0; // first region of the bank
    std::uint16_t last = 0;  // last region, never below first
};

// The effects in entry order.
std::vector<SoundEffect> parse_se_index(std::span<const std::uint8_t> bytes);

// The disc path of effect bank 0 to 3; null for any other number.
const char* se_bank_path(std::uint8_t bank);

} // namespace torv::sound
