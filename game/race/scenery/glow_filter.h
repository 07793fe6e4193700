#pragma once

// The course's glow filter over the picture, from its environment section (Env0): the filter's
// a value, radius, sample grid and the sum and gain values derived from them. A plain value.

#include <array>
#include <cstdint>
#include <span>

namespace kelv::race {

struct GlowFilter {
    float a = 0;
    float radius = 0; // share of the diagonal of a 640 x 448 picture
    int points = 0;   // per side of a square grid
    float sum = 0;
    float gain = 0;
    std::array<float, 2> steps{};
    bool on = false; // the course has a glow filter

    // Off unless the section holds an enabled filter with 0 <= a < 1, a radius above 0 and
    // points above 0.
    static GlowFilter from_env(std::span<const std::uint8_t> env);
};

} // namespace kelv::race
