#pragma once

// Small pieces the replay objects and the demonstration list share.
//
// Threads: plain functions; any thread.

#include "game/race/flow/demonstration.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::menu {

// Reads of a save icon stop here (a console icon is some tens of kilobytes); one byte past a
// "thumbnail"'s 256 makes a longer one fail to decode without reading it whole.
inline constexpr std::size_t kMostIconBytes = 1 << 20;
inline constexpr std::size_t kThumbnailReadLimit = 257;

// The pixels as little-endian bytes, for `keep_picture`.
inline std::vector<std::uint8_t> picture_bytes(std::span<const std::uint32_t> pixels) {
    std::vector<std::uint8_t> out;
    out.reserve(pixels.size() * 4);
    for (const std::uint32_t p : pixels)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(p >> shift));
    return out;
}

// The database id that the first entrant's record begins with; none without entrants.
inline std::optional<std::int64_t> first_car_id(const replay::Demonstration& recording) {
    if (recording.entries.empty()) return std::nullopt;
    const auto& b = recording.entries.front().equipment.bytes;
    return static_cast<std::int64_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                                     std::uint32_t{b[3]} << 24);
}

} // namespace kelv::menu
