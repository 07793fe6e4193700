#pragma once

// The disc's MADS music index ("bgm/ads.inf") in the simple form a data loader asks for: the
// tracks' names and stream files, without the groups and markers of the music player's reader
// (engine/third_game_menus/mads_index.h).
//
// Layout (little-endian): "MADS" at 0, a word not read, then from byte 8 records of 20 bytes
// found by a scan: name offset, file offset, two text offsets and a word not read; each offset
// points to a zero-terminated text elsewhere in the file. The scan tries a record at every
// fourth byte: a valid record moves it 20 bytes on, anything else 4.
//
// Threads: pure.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv {

struct BgmTrack {
    std::string name;
    std::string file; // ends in ".ads"
    std::string text3;
    std::string text4;
};

// The tracks in file order, a name seen before skipped; empty under 28 bytes. Throws
// FormatError "not a MADS index" under 4 bytes or without the magic.
std::vector<BgmTrack> parse_bgm_index(std::span<const std::uint8_t> bytes);

} // namespace torv
