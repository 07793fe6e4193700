#include "game/photo/film.h"

#include <bit>

namespace kelv::photo::film {

std::optional<Film> Film::decode(std::span<const std::uint8_t>) {
    // No film format is read yet: nothing decodes.
    return std::nullopt;
}

void Writer::u16_(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Writer::u32_(std::uint32_t v) {
    u16_(static_cast<std::uint16_t>(v));
    u16_(static_cast<std::uint16_t>(v >> 16));
}

void Writer::f32_(float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    u16_(static_cast<std::uint16_t>(bits));
    u16_(static_cast<std::uint16_t>(bits >> 16));
}

namespace {
std::uint32_t word_at(const std::array<std::uint8_t, 32>& block, std::size_t at) {
    return static_cast<std::uint32_t>(block[at]) | static_cast<std::uint32_t>(block[at + 1]) << 8 |
           static_cast<std::uint32_t>(block[at + 2]) << 16 | static_cast<std::uint32_t>(block[at + 3]) << 24;
}
} // namespace

std::uint32_t focus_kind(const std::array<std::uint8_t, 32>& block) { return word_at(block, 4); }

std::array<std::uint32_t, 6> focus_values(const std::array<std::uint8_t, 32>& block) {
    std::array<std::uint32_t, 6> out{};
    for (std::size_t i = 0; i < 6; ++i) out[i] = word_at(block, 8 + 4 * i);
    return out;
}

} // namespace kelv::photo::film
