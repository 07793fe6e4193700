#pragma once

// A car's lamp layout, read from the lamp block of its car file (little-endian):
//   at least 88 bytes, else no lamps; three lists described by (u32 count, u32 offset of the
//   first record from the block's start) at 64 (lamps that glow), 72 (lamps with a halo only)
//   and 80 (lamps switched with the car's lamps). Records are 128 bytes, at most 32 a list:
//     0 axis, 32 direction, 48 halo point (three floats each), 64 size a, 68 size b,
//     76 position (three floats), 88 tint (three floats), 100 facing power (i32),
//     104 bit 0 uses the level; other bytes are not read.
// A count is unsigned (a top bit set still reads at most 32), and a list ends quietly at the
// first record that does not lie whole inside the block; offsets are summed in 64 bits, so an
// offset near 2^32 ends its list rather than wrapping. parse never throws. Pure; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::race {

struct CarLampRecord {
    std::array<float, 3> axis{};      // car space; the long axis of a bar lamp
    std::array<float, 3> direction{}; // car space
    std::array<float, 3> halo_point{}; // car space; where glow and halo are drawn
    float size_a = 0;
    float size_b = 0;                 // sizes 0.01 or more apart make a bar lamp
    std::array<float, 3> position{};  // car space; culling and the glow's occlusion test
    std::array<float, 3> tint{};      // red, green, blue
    std::int32_t facing_power = 0;
    bool uses_level = false;
    bool operator==(const CarLampRecord&) const = default;
};

struct CarLampSet {
    static constexpr std::size_t kMinBlockBytes = 88;
    static constexpr std::size_t kRecordBytes = 128;
    static constexpr std::size_t kMaxRecords = 32;

    std::vector<CarLampRecord> glow_lamps;
    std::vector<CarLampRecord> halo_lamps;
    std::vector<CarLampRecord> switched_lamps;

    static CarLampSet parse(std::span<const std::uint8_t> block);
    bool operator==(const CarLampSet&) const = default;
};

} // namespace torv::race
