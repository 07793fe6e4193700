#pragma once

// Little-endian writes at an offset of a fixture's record bytes, through the one bounded
// writer: an offset outside the bytes throws (put8 std::out_of_range, the others
// torv::FormatError). Header-only.

#include "engine/base/bytes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelv::test {

inline void put8(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint8_t value) { bytes.at(at) = value; }

inline void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    torv::put_le16_at(bytes, at, value);
}

inline void put64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
    torv::put_le64_at(bytes, at, value);
}

inline void put_float(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
    torv::put_le32_at(bytes, at, std::bit_cast<std::uint32_t>(value));
}

} // namespace kelv::test
