#pragma once

// The graphics chip's block and column arrangements (PSMCT32, PSMCT16, PSMT8, PSMT4),
// built at compile time from their bit rules. Indexed [y][x].

#include <array>
#include <cstdint>

namespace torv::gs_swizzle {

namespace detail {
constexpr unsigned bit(unsigned v, unsigned i) { return (v >> i) & 1u; }
} // namespace detail

// Block number inside a page for 32-bit modes and T8: 8 blocks across, 4 down.
inline constexpr auto kBlock32 = [] {
    std::array<std::array<std::uint8_t, 8>, 4> t{};
    for (unsigned by = 0; by < 4; ++by)
        for (unsigned bx = 0; bx < 8; ++bx) {
            using detail::bit;
            t[by][bx] = static_cast<std::uint8_t>(bit(bx, 0) + 2 * bit(by, 0) + 4 * bit(bx, 1) +
                                                  8 * bit(by, 1) + 16 * bit(bx, 2));
        }
    return t;
}();

// Block number inside a page for 16-bit modes and T4: 4 blocks across, 8 down.
inline constexpr auto kBlock16 = [] {
    std::array<std::array<std::uint8_t, 4>, 8> t{};
    for (unsigned by = 0; by < 8; ++by)
        for (unsigned bx = 0; bx < 4; ++bx) {
            using detail::bit;
            t[by][bx] = static_cast<std::uint8_t>(bit(by, 0) + 2 * bit(bx, 0) + 4 * bit(by, 1) +
                                                  8 * bit(bx, 1) + 16 * bit(by, 2));
        }
    return t;
}();

// Word inside a block of 8 x 8 texels.
inline constexpr auto kColumn32 = [] {
    std::array<std::array<std::uint8_t, 8>, 8> t{};
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            using detail::bit;
            t[y][x] = static_cast<std::uint8_t>(bit(x, 0) + 2 * bit(y, 0) + 4 * (x / 2) + 16 * (y / 2));
        }
    return t;
}();

// Halfword inside a block of 16 x 8 texels.
inline constexpr auto kColumn16 = [] {
    std::array<std::array<std::uint8_t, 16>, 8> t{};
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 16; ++x) {
            using detail::bit;
            t[y][x] = static_cast<std::uint8_t>(2 * bit(x, 0) + 8 * (x / 2 % 4) + bit(x, 3) +
                                                4 * bit(y, 0) + 32 * (y / 2));
        }
    return t;
}();

// Byte inside a block of 16 x 16 texels; odd column pairs swap halves.
inline constexpr auto kColumn8 = [] {
    std::array<std::array<std::uint8_t, 16>, 16> t{};
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 16; ++x) {
            using detail::bit;
            unsigned s = bit(y, 1) ^ bit(y, 2);
            unsigned xs = x ^ (4 * s);
            t[y][x] = static_cast<std::uint8_t>(4 * bit(x, 0) + 16 * (xs / 2 % 4) + 2 * bit(x, 3) +
                                                8 * bit(y, 0) + bit(y, 1) + 64 * (y / 4));
        }
    return t;
}();

// Nibble inside a block of 32 x 16 texels.
inline constexpr auto kColumn4 = [] {
    std::array<std::array<std::uint16_t, 32>, 16> t{};
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 32; ++x) {
            using detail::bit;
            unsigned s = bit(y, 1) ^ bit(y, 2);
            unsigned xs = x ^ (4 * s);
            t[y][x] = static_cast<std::uint16_t>(8 * bit(x, 0) + 32 * (xs / 2 % 4) + 2 * (x / 8 % 4) +
                                                 16 * bit(y, 0) + bit(y, 1) + 128 * (y / 4));
        }
    return t;
}();

} // namespace torv::gs_swizzle
