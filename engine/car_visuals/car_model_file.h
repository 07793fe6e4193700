#pragma once

// Car model files of the third game's format: a 64-byte header of little-endian words (0: zero,
// 4: info "VXCI", 8: model "VXM1", 12: tyre "VXTR", 16: wheel "VXTW", 20: end, 0 meaning the
// file's end), then the four blocks in that order, each running to the next block's offset.
// Every offset sum is made in 64 bits, so an offset near 2^32 cannot wrap around.
//
// Info block words read here: 88 spark point count (at most 64), 92 their offset from the
// block's start; a spark entry is x, y, z as floats and 4 unread bytes. Tyre block: 16 tread
// repeat count, 20 tyre flags, 24 specular exponent, 28 offset of its VXM1 texture set.
//
// Errors (FormatError): "not a car model file", "car model sections out of order",
// "read past end of buffer". Pure functions; any thread.

#include "engine/gs/vxm1.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace torv {

inline constexpr std::size_t kCarFileHeaderBytes = 64;
inline constexpr std::size_t kCarInfoSparkMinBytes = 96;
inline constexpr std::uint32_t kCarMaxSparkPoints = 64;
inline constexpr std::size_t kCarSparkEntryBytes = 16;

// The four blocks, borrowed from the caller's buffer, which must outlive the record.
struct CarFile {
    std::span<const std::uint8_t> info;
    std::span<const std::uint8_t> model;
    std::span<const std::uint8_t> tyre;
    std::span<const std::uint8_t> wheel;

    static bool is_car(std::span<const std::uint8_t> bytes);
    static CarFile parse(std::span<const std::uint8_t> bytes);
};

// The info block's spark points; empty for a block that is too short, not "VXCI", has a count
// of 0 or above 64, or cannot hold the entries.
std::vector<std::array<float, 3>> car_spark_points(std::span<const std::uint8_t> info);

// The number of levels of detail (1 to 8) of a node: the first level that draws the same
// packets as the one before it. Errors of the node program pass out.
int vxm1_lod_count(const vxm1::Vxm1& model, std::uint32_t node);

} // namespace torv
