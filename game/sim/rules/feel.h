#pragma once

// The view-feel and engine-sound tables of the program tables: the view follower's spring and
// damping words (0x69F4C8, 0x69F4D0), the sway switches and constants (ten bytes from 0x6202B0),
// the jolt bytes (seven from 0x6202BA) and the engine sound's 32 cue figures, unpacked from bytes
// 480 to 521 of the mended slide block. Any bytes are safe.
//
// Threads: a plain value; read from any thread once built.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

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

// Never fails; a program without the tables gives zeros (and the mended slide block's cues).
FeelTables feel_tables(const Program& program);
// From the ten sway bytes; bytes 0 and 5 are the two switches and are not read.
SwayConstants sway_constants(const std::uint8_t* ten_bytes);
// From the 42 bytes at byte 480 of the mended slide block.
std::array<torv::ee::F, 32> cue_table(const std::uint8_t* bytes);

// The engine sound levels x4e4 and x4e5 (halfway toward their new value each step) and the
// decay of turbo_spool and blowoff; a mode other than 3 clears them. Powertrain kind 3 is a
// hybrid, silent below idle.
void engine_sound(torv::sim::exact::Car& car, const FeelTables& feel, std::uint8_t powertrain_kind, int mode);

} // namespace kelv::sim::rules
