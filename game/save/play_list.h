#pragma once

// The replay play list of the replay list folder: 3,264 bytes, little-endian: up to 400 u64
// replay keys in list order (the rest zero), the u32 count at 3,200, 60 zero bytes.
//
// Threads: every call is independent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::save {

inline constexpr std::size_t kPlayListSize = 3264;
inline constexpr std::size_t kPlayListKeys = 400;

// The first 400 keys and their count.
std::vector<std::uint8_t> encode_play_list(std::span<const std::uint64_t> keys);
// Nothing for fewer than 3,204 bytes or a count above 400.
std::optional<std::vector<std::uint64_t>> decode_play_list(std::span<const std::uint8_t> bytes);

} // namespace kelv::save
