#pragma once

// The road bump tables of one course kind, kept in the rule tables.
//
// Threads: a plain value; read from any thread once built.

#include "engine/base/ee_float.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

using torv::ee::F;

struct BumpTables {
    std::array<F, 24> amplitude{};          // per bump entry; 0: no bumps
    std::array<F, 24> wave_number{};        // radians per unit of course distance
    std::array<std::uint8_t, 24> ramp{};    // non-zero: scaled by the wheel's speed ramp
    std::array<std::int8_t, 24> shape{};    // 1: the wave squared, keeping its sign
    std::array<std::uint32_t, 32> surface_flag{}; // per material (low five bits)
};

} // namespace kelv::sim::rules
