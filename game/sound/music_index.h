#pragma once

// The disc's music index ("MSEQ" for sequenced music, "MADS" for streamed music; the
// stream index "ads.inf" has the same form) and the names of the 27 stream groups.
//
// Little-endian. Header: magic at 0, version (1 or 2) at 4, group count g at 12; group k's
// record offset and count at 20 + 8k and 24 + 8k. Records are 20 bytes in version 1 (four
// text offsets, then the number) and 24 in version 2 (five text offsets, then the number). A
// text runs from its offset up to the first zero byte or the end of the file.
//
// In version 1 of a "MADS" index a record's number, when not 0, is also the file offset of its
// marker block (list positions counted from the block): a block that cannot be read leaves
// the record's markers empty, and so does one that would take the index's marks past 16 Mi.
//
// Parse errors: "music index: wrong magic", "music index: unknown version N", "music index:
// truncated", "sound index: a string starts past the end", and, for overlapping ranges that
// would multiply the records or their texts beyond what the file can hold, "music index: too
// many records" and "music index: too much text".
//
// Threads: plain values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::sound {

// A stream's markers: marker values over `rate` are seconds; 32 lists of marks.
struct MadsMarkers {
    std::uint32_t rate = 0;
    std::uint32_t loop_length = 0;
    std::vector<std::vector<std::uint32_t>> lists = std::vector<std::vector<std::uint32_t>>(32);
};

struct MusicRecord {
    std::string name;
    std::string text2;
    std::string text3;
    std::string text4;
    std::string text5; // empty in version 1
    std::uint32_t number = 0;
    MadsMarkers markers; // version 1 "MADS" only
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


// A marker block of 268 bytes at `block`: u32 at 4 the rate, at 8 the loop length, at 12 + 4i
// list i's count, at 140 + 4i its position counted from `base`. Throws torv::FormatError
// "markers: truncated", and "markers: too many marks" when the lists hold more than max_marks.
MadsMarkers read_markers(std::span<const std::uint8_t> bytes, std::uint64_t block, std::uint64_t base,
                         std::uint64_t max_marks = UINT64_MAX);
// A ".adm" marker file: "BMRK", then the block at 4 with positions from the file start. Throws
// torv::FormatError "BMRK: wrong magic" and the block's error.
MadsMarkers parse_markers(std::span<const std::uint8_t> bytes);

} // namespace kelv::sound
