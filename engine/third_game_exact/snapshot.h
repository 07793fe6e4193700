#pragma once

// One car's saved state: the ghost and best-lap starts and data-logger marks of the race
// flow, one per solo recorder slot, and the race record file's copies.
//
// Threads: a plain value.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

inline constexpr int kBodyGroups = 8;
inline constexpr int kBodyGroupWords = 16;

struct Snapshot {
    std::uint8_t units = 0; // clock units of the step left after the crossing
    std::uint8_t phase = 0; // the race clock modulo 3 when taken
    std::uint32_t input = 0;
    std::uint32_t input_delta = 0;
    F fraction;             // of the step before the crossing
    std::uint32_t time = 0; // milliseconds; a solo slot's lap time, 359999999 none
    Car car{};
    // The collision body: 8 groups of 16 words, word 11 of each all bits set when unsaved.
    std::array<std::uint32_t, kBodyGroups * kBodyGroupWords> body = default_body();
    bool has_body = false;

    static constexpr std::array<std::uint32_t, kBodyGroups * kBodyGroupWords> default_body() {
        std::array<std::uint32_t, kBodyGroups * kBodyGroupWords> b{};
        for (int g = 0; g < kBodyGroups; ++g) b[static_cast<std::size_t>(g * kBodyGroupWords + 11)] = 0xFFFFFFFFu;
        return b;
    }
};

} // namespace torv::sim::exact
