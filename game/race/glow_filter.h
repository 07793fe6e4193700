#pragma once

// The course's glow filter over the picture, from its environment section. This form gives
// the filter off.

#include <cstdint>
#include <span>

namespace kelv::race {

struct GlowFilter {
    float a = 0;
    float radius = 0; // share of the picture's diagonal
    int points = 0;   // per side
    float sum = 0;
    float gain = 0;
    bool on = false;

    static GlowFilter from_env(std::span<const std::uint8_t> env);
};

} // namespace kelv::race
