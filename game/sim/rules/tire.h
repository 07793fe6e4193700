#pragma once

// The fourth game's tyre model: per wheel and step, the wheel's load, surface, slip and steer
// become a peak grip force, a longitudinal force and a lateral force, in console floats, in
// the console's order of operations. Here are the race-wide tables it reads.
//
// Threads: plain values and pure operations on the records passed; any thread.

#include "engine/base/ee_float.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

using torv::ee::F;

// Index 0 is the locking side (the tyre turns slower than the ground), 1 the spinning side.
struct SlipBytes {
    std::array<std::uint8_t, 2> fade_speed{}; // km/h below which the slip ratio fades (0: none)
    std::array<std::uint8_t, 2> gain_mode{};  // 0 no gain; 2 also scales the wheel force
    std::array<std::uint8_t, 2> gain_floor{}; // percent: the gain at standstill
    std::array<std::uint8_t, 2> gain_speed{}; // km/h at which the gain reaches 1
};

// The eight bytes as they lie in the program, in field order.
SlipBytes slip_bytes(const std::array<std::uint8_t, 8>& bytes);

// The road's rolling table: a speed curve of up to eight points (m/s to factor) and one
// coefficient per road surface. The count is the program's byte, which may exceed eight.
struct RoadTables {
    std::int16_t count = 0;
    std::array<F, 8> curve_speed{};
    std::array<F, 8> curve_factor{};
    std::array<F, 24> surface_coef{};
};

struct SlipForceGlobals {
    std::int32_t steer_mode = 0; // 0 steer as is, 1 add the wheel's offset, 2 the offset alone
    F camber_range;              // degrees
    F camber_gain;
    std::uint8_t slip_average = 0;
};

} // namespace kelv::sim::rules
