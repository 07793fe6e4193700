/*
 * Packs a race event into one 32-bit word, with the car index in the low four bits and clamped
 * fields above it for kinds 11 to 18, and gives the matching mask. A field that changes width in
 * one function needs the same change in the other.
 */
#include "engine/third_game_exact/race_flow.h"

#include <algorithm>

namespace torv::sim::exact {

std::uint32_t display_word(const RaceEvent& e) {
    const auto c = static_cast<std::uint32_t>(std::clamp(e.car, 0, 15));
    const auto clamp_u = [](std::int32_t v, std::int32_t hi) { return static_cast<std::uint32_t>(std::clamp(v, 0, hi)); };
    switch (e.kind) {
    case 11: return c | clamp_u(e.a, 999) << 8;
    case 12: return c | clamp_u(e.b, 15) << 4 | clamp_u(e.a, 999) << 8;
    case 13:
    case 14:
    case 15:
    case 16: {
        const std::int32_t v = std::clamp(e.value, -0x7FFFFFF, 0x7FFFFFF);
        // Shifting as unsigned keeps a negative value in 28-bit two's complement: -1 for car 2
        // gives 0xFFFFFFF2.
        return c | static_cast<std::uint32_t>(v) << 4;
    }
    case 17: {
        const std::int32_t n = ee::to_int(ee::mul(e.real, ee::constants::kTen));
        return c | clamp_u(n, 9999) << 4;
    }
    case 18: return c | (static_cast<std::uint32_t>(e.value) & 15u) << 4;
    default: return static_cast<std::uint32_t>(e.car);
    }
}

std::uint32_t display_bits(int kind) {
    switch (kind) {
    case 11: return 0x3FF0F;
    case 12: return 0x3FFFF;
    case 17: return 0x3FFFF;
    case 18: return 0xFF;
    default: return 0xFFFFFFFF;
    }
}

} // namespace torv::sim::exact
