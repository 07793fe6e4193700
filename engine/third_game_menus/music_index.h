#pragma once

// The index of the third game's sequenced music ("music/music.inf", magic "MSEQ"): groups of
// 20-byte records, each naming a piece, a second base name under which a recorded version
// may be found, two further texts and the piece's sequence number in the bank.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::sound {

struct MusicEntry {
    std::string name;      // the name pieces are asked for by, such as "arcade01"
    std::string text2;
    std::string recording; // another base name of the piece; may be empty
    std::string text4;
    std::uint32_t number = 0; // sequence index in the bank
    std::uint32_t group = 0;
};

inline constexpr std::uint32_t kMusicIndexMaxGroups = 1024;
inline constexpr std::uint32_t kMusicIndexMaxRecords = 1024;
// Groups may list the same records and records may name the same texts, so a small file could
// stand for a huge index: the entries of all groups and their texts together are bounded.
inline constexpr std::uint64_t kMusicIndexMaxEntries = 16384;
inline constexpr std::uint64_t kMusicIndexMaxText = 1 << 20; // bytes

// All groups' entries, group after group; throws FormatError "not an MSEQ index",
// "MSEQ: bad group count", "MSEQ: bad record range", "MSEQ: too many entries",
// "MSEQ: string offset out of range", "MSEQ: too much text".
std::vector<MusicEntry> parse_music_index(std::span<const std::uint8_t> bytes);

} // namespace torv::sound
