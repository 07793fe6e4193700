#pragma once

// A computer driver's inputs of one step, written by the exact race for every car.
//
// Threads: a plain value.

#include <cstdint>

namespace torv::sim::exact {

struct AiInputs {
    std::uint32_t start_ticks = 0; // steps before the start releases a held car
    std::uint32_t clock = 0;       // the race clock count
    std::uint32_t reverse_now = 0; // asks a racing or rejoining driver to reverse
    std::uint32_t may_reverse = 0; // a rejoining driver may fall back to reversing
    std::uint32_t may_rejoin = 0;  // a driver may rejoin at smaller angles
    std::uint8_t category = 0;     // the course category (2 a dirt course)
    std::uint8_t race_kind = 0;    // the first byte of the race configuration
};

} // namespace torv::sim::exact
