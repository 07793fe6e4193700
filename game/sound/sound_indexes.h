#pragma once

// The effect index "sound/vx4se.inf" ("VXSE"), which names every sound effect and the bank,
// program or effect sequence that plays it; the five effect banks; and the volume table
// "sound/sdvol.dat" ("SDVL"), a small table of level factors.
//
// Little-endian. VXSE: magic at 0, entry count n at 12, entries of 8 bytes from 16: the name's
// file offset (a text up to the first zero byte or the end of the file), then the bytes second,
// first, kind (not 0: an effect sequence) and bank. SDVL: magic at 0, group count r at 12,
// entries per group c at 16, then r x c floats from 20 (entry (group, index) at group x c +
// index).
//
// Parse errors (torv::FormatError): "VXSE: wrong magic", "VXSE: truncated", "sound index: a
// string starts past the end", "VXSE: too much text" (names sharing text beyond 64 MiB),
// "SDVL: wrong magic", "SDVL: truncated". Counts are checked against the file before anything
// is allocated, each product of counts before the next factor joins it.
//
// Threads: plain values.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::sound {

struct EffectEntry {
    std::string name;
    std::uint8_t bank = 0;
    std::uint8_t kind = 0;   // 1 an effect sequence, 0 a single program
    std::uint8_t first = 0;  // the program number, or the effect number of a sequence
    std::uint8_t second = 0; // the key the index gives a program, or the sequence within the effect
};

struct EffectIndex {
    std::vector<EffectEntry> entries; // file order

    static EffectIndex parse(std::span<const std::uint8_t> bytes);
    // The first entry of exactly that name (byte for byte), or null.
    const EffectEntry* find(std::string_view name) const;
};

// The effect banks by bank number.
inline constexpr std::array<const char*, 5> kEffectBankFiles{"sound/vx4sys.ins", "sound/vx4race.ins",
                                                             "sound/vx4count.ins", "sound/vx4race2.ins",
                                                             "sound/vx4shutter.ins"};
// The bank's file, or none above 4.
std::optional<std::string_view> effect_bank_file(std::uint8_t bank);

struct VolumeTable {
    std::uint32_t columns = 0;  // entries per group
    std::vector<float> levels;  // groups x columns, file order

    static VolumeTable parse(std::span<const std::uint8_t> bytes);
    // 1.0 when the group is not 0 to 2, the index not 0 to 3, or the entry lies past the table.
    float level(int group, int index) const;
};

} // namespace kelv::sound
