#pragma once

// The disc's music index ("MSEQ" for sequenced music, "MADS" for streamed music; the
// stream index "ads.inf" has the same form) and the names of the 27 stream groups.
//
// Little-endian. Header: magic at 0, version (1 or 2) at 4, group count g at 12; group k's
// record offset and count at 20 + 8k and 24 + 8k. Records are 20 bytes in version 1 (four
// text offsets, then the number) and 24 in version 2 (five text offsets, then the number). A
// text runs from its offset up to the first zero byte or the end of the file.
//
// Parse errors: "music index: wrong magic", "music index: unknown version N", "music index:
// truncated", "sound index: a string starts past the end", and, for overlapping ranges that
// would multiply the records or their texts beyond what the file can hold, "music index: too
// many records" and "music index: too much text". Marker blocks are not read.
//
// Threads: plain values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::sound {

struct MusicRecord {
    std::string name;
    std::string text2;
    std::string text3;
    std::string text4;
    std::string text5; // empty in version 1
    std::uint32_t number = 0;
};

struct MusicIndex {
    std::uint32_t version = 0;
    std::vector<std::vector<MusicRecord>> groups;

    // Throws torv::FormatError.
    static MusicIndex parse(std::span<const std::uint8_t> bytes);
    std::size_t records() const;
};

inline constexpr std::size_t kStreamGroups = 27;

// The number of a stream group ("racing" is 2), or -1.
int stream_group(std::string_view name);
std::optional<std::string> stream_group_name(std::size_t number);

// A stream's markers: marker values over `rate` are seconds; 32 lists of marks.
struct MadsMarkers {
    std::uint32_t rate = 0;
    std::uint32_t loop_length = 0;
    std::vector<std::vector<std::uint32_t>> lists = std::vector<std::vector<std::uint32_t>>(32);
};

// A marker block of 268 bytes at `block`: u32 at 4 the rate, at 8 the loop length, at 12 + 4i
// list i's count, at 140 + 4i its position counted from `base`. Throws torv::FormatError
// "markers: truncated".
MadsMarkers read_markers(std::span<const std::uint8_t> bytes, std::uint64_t block, std::uint64_t base);
// A ".adm" marker file: "BMRK", then the block at 4 with positions from the file start. Throws
// torv::FormatError "BMRK: wrong magic" and the block's error.
MadsMarkers parse_markers(std::span<const std::uint8_t> bytes);

} // namespace kelv::sound
