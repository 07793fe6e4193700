#pragma once

// The medal limit times of a licence test's "RACE" row (at least 124 bytes): per medal the
// minutes byte, the seconds byte and a 16-bit little-endian millisecond count. Indexed by
// medal: 0 none (always 0), 1 bronze, 2 silver, 3 gold; all 0 for a shorter row.

#include <array>
#include <cstdint>
#include <span>

namespace kelv::menu {

inline constexpr std::size_t kMedalRowSize = 124;

inline std::array<std::uint32_t, 4> medal_times(std::span<const std::uint8_t> row) {
    std::array<std::uint32_t, 4> times{};
    if (row.size() < kMedalRowSize) return times;
    const auto time = [&](std::size_t minutes, std::size_t ms) {
        return std::uint32_t{row[minutes]} * 60'000 + std::uint32_t{row[minutes + 1]} * 1'000 +
               (std::uint32_t{row[ms]} | std::uint32_t{row[ms + 1]} << 8);
    };
    times[3] = time(118, 26);
    times[2] = time(120, 28);
    times[1] = time(122, 30);
    return times;
}

} // namespace kelv::menu
