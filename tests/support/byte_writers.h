#pragma once

// Little-endian writes at an offset of a fixture's record bytes; an offset outside the
// bytes throws std::out_of_range. Header-only.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelv::test {

inline void put8(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint8_t value) { bytes.at(at) = value; }

inline void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

inline void put64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
    for (std::size_t k = 0; k < 8; ++k) bytes.at(at + k) = static_cast<std::uint8_t>(value >> (8 * k));
}

inline void put_float(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (std::size_t k = 0; k < 4; ++k) bytes.at(at + k) = static_cast<std::uint8_t>(bits >> (8 * k));
}

} // namespace kelv::test
