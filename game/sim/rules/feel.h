#pragma once

// The view-feel and engine-sound tables of the program tables.
//
// Threads: a plain value; read from any thread once built.

#include "engine/base/ee_float.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

struct SwayConstants {
    torv::ee::F pitch_limit, pitch_gain, pitch_spring, pitch_damping;
    torv::ee::F roll_limit, roll_gain, roll_spring, roll_damping;
};

struct FeelTables {
    torv::ee::F follow_spring;
    torv::ee::F follow_damping;
    std::uint8_t pitch_sway_on{};
    std::uint8_t roll_sway_on{};
    SwayConstants sway;
    std::array<torv::ee::F, 32> cues{};
    // [0] switch, [1] low speed, [2] high speed, [3] jolt at the low speed, [4] jolt at the high
    // speed (km/h), [5] speed added on course kind 3, [6] on course kind 2.
    std::array<std::uint8_t, 7> jolt_bytes{};
};

} // namespace kelv::sim::rules
