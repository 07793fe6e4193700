/*
 * Supplies an accent colour, a filter for NaN and infinity, and a byte view of text.
 */
#pragma once

// Small pieces the HUD's drawing files share.

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

namespace torv::race::hud_parts {

inline constexpr SDL_Color kOrange{208, 128, 24, 255};

inline float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Borrows the text's memory, so the span must not outlive it.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace torv::race::hud_parts
