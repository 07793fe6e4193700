/*
 * Packs integers into a film's byte vector and unpacks the focus block; focus_values does not look
 * at the block's kind, so that test is left to the caller.
 */
#include "game/photo/film.h"

#include "engine/base/bytes.h"

namespace kelv::photo::film {

std::optional<Film> Film::decode(std::span<const std::uint8_t>) {
    // No film format is read yet: nothing decodes.
    return std::nullopt;
}

void Writer::u16_(std::uint16_t v) { torv::put_u16(bytes, v); }

void Writer::u32_(std::uint32_t v) { torv::put_u32(bytes, v); }

std::uint32_t focus_kind(const std::array<std::uint8_t, 32>& block) { return torv::rd32(block, 4); }

// The sixth value starts at byte 28 and ends the 32-byte block exactly.
std::array<std::uint32_t, 6> focus_values(const std::array<std::uint8_t, 32>& block) {
    std::array<std::uint32_t, 6> out{};
    for (std::size_t i = 0; i < 6; ++i) out[i] = torv::rd32(block, 8 + 4 * i);
    return out;
}

} // namespace kelv::photo::film
