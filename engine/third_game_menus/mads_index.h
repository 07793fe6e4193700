#pragma once

// The index of the third game's streamed music ("bgm/ads.inf", magic "MADS"): 17 groups of
// pieces, each piece an ADS file under "bgm/" with its texts and up to 32 tracks of timing
// markers. Little-endian, offsets from the file start unless said otherwise.
//   header, 152 bytes: the magic, 12 bytes not read, then per group a u32 record offset and a
//     u32 record count (at most 256)
//   record, 20 bytes: offsets of the label, file, title and artist texts, then the offset of
//     the piece's marker block (0 for none); a text runs to its first zero byte or the file end
//   marker block, 268 bytes: 4 bytes not read, the rate, the loop length, 32 marker counts (at
//     most 65,536 each), then 32 track offsets counted from the start of the block; a track is
//     its count of u32 positions
//
// Records of all groups may share one table and texts and marker tracks may be shared, so a
// small file could stand for a huge index: the texts of an index together are bounded, and so
// are its markers.
//
// Errors (torv::FormatError): "not a MADS index", "MADS: bad group", "MADS: string offset out
// of range", "MADS: too much text", "MADS: info block out of range", "MADS: marker track out of
// range", "MADS: too many markers".
//
// Threads: the parsed values are plain data; share them as pointers to const.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::sound {

inline constexpr std::size_t kMadsGroups = 17;
inline constexpr std::size_t kMadsHeaderBytes = 16 + 8 * kMadsGroups;
inline constexpr std::uint32_t kMadsMaxRecords = 256;
inline constexpr std::uint64_t kMadsRecordBytes = 20;
inline constexpr std::uint64_t kMadsMarkerBlockBytes = 268;
inline constexpr std::size_t kMadsMarkerTracks = 32;
inline constexpr std::uint32_t kMadsMaxTrackMarkers = 65536;
inline constexpr std::uint64_t kMadsMaxText = 1 << 20;          // bytes, all texts of an index
inline constexpr std::uint64_t kMadsMaxMarkers = 16 * 1024 * 1024; // all markers of an index

struct MadsMarkers {
    std::uint32_t rate = 0;        // marker units per second
    std::uint32_t loop_length = 0; // one pass of the piece, in marker units
    std::array<std::vector<std::uint32_t>, kMadsMarkerTracks> tracks;

    // Whether any track holds a marker (the rate is not looked at).
    bool any() const;
};

struct MadsTrack {
    std::string label;
    std::string file; // under "bgm/"; the intro form is the same name under "bgm/i_"
    std::string title;
    std::string artist;
    MadsMarkers markers;
};

struct MadsIndex {
    // Exactly 17 groups once parsed; empty for an index that was not read.
    std::vector<std::vector<MadsTrack>> groups;

    static MadsIndex parse(std::span<const std::uint8_t> bytes);
    // The markers of the block at `offset`; all zero and empty for offset 0.
    static MadsMarkers parse_markers(std::span<const std::uint8_t> bytes, std::uint32_t offset);
};

} // namespace torv::sound
