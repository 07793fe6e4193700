#pragma once

// A computer driver's inputs of one step, written by the exact race for every car.
//
// Threads: a plain value.

#include <cstdint>

namespace torv::sim::exact {

struct AiInputs {
    std::uint32_t start_ticks = 0; // steps before the start releases the car
    std::uint32_t clock = 0;       // the race clock
    std::uint32_t reverse_now = 0; // non-zero asks a racing or rejoining driver to reverse
    std::uint32_t may_reverse = 0;
    std::uint32_t may_rejoin = 0;
    std::uint8_t category = 0; // the course category (2 dirt)
    std::uint8_t race_kind = 0; // the race configuration's first byte
};

} // namespace torv::sim::exact
