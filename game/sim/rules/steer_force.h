#pragma once

// The steering force that a force-feedback wheel puts on the player's hands: the front
// wheels' side forces through a curve, the ground's aligning pull, centring, damping of quick
// steering, the wheels' steering offsets and a fade-in, ending in one byte centred on 128
// (128 - n for a force n of ±127) beside the force figure it came from. The byte keeps the
// console's low 8 bits, so it wraps when a rate factor above 1 lifts the force past ±1 and a
// fade-in count above 30 turns the force round; a device is better driven from the figure,
// held to ±127.
//
// Threads: a plain value and plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/pedal_curve.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Extra;
struct Program;
} // namespace kelv::sim

namespace kelv::sim::rules {

using torv::ee::F;
struct SteerTables;
struct WheelLayout;

struct ForceMode {
    std::array<F, 3> gains{};             // aligning; curve on ordinary and on rough courses
    std::array<PedalCurve, 2> curves{};   // ordinary, rough
    std::array<F, 3> steering{};          // rate damping, centring gain, centring limit
    std::array<F, 2> offset{};            // offset force gain, offset rate gain
    PedalCurve offset_curve;
    std::uint8_t slip_switch = 0;         // 1: the slip shares apply
    std::array<F, 4> slip_shares{};       // base, slip angle, 1 / slip scale, drive and brake
    std::array<F, 5> words{};             // unpacked figures the force does not read
    std::uint8_t word_byte = 0;
    std::array<std::uint8_t, 4> bytes{};  // three device bytes, the curve limit mode
    std::array<F, 3> strengths{};         // by the race's strength setting
    torv::sim::exact::Table<3> rate_table; // damping factor by steering speed
};

// Mode 0 for input kinds other than 3; modes 1 and 2 for kind 3 (2 with the class flag).
struct ForceTables {
    std::array<ForceMode, 3> modes{};
    std::uint8_t offset_switch = 0;
};

// What the chassis step passes each call.
struct ForceRace {
    std::uint8_t rough = 0;     // 1 on course kinds 2 and 3
    std::uint8_t average = 0;   // 0 from the chassis step
    std::uint16_t strength = 1; // the race's strength setting
    std::uint16_t damping = 1;  // the race's damping setting
};

// All zero for a program without the full edition's tables.
ForceTables force_tables(const Program& program);

// Mode `mode` (0..2) of the 224 force bytes; a and b are the 900-degree wheel's first and
// third ratios.
ForceMode force_mode(const std::uint8_t* bytes, F a, F b, int mode);

// One step: sets the Extra's output byte, device bytes and force figure (the figure only on
// the force path) and runs the fade-in counter down.
void steer_force(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const ForceTables& tables,
                 const SteerTables& steer, const ForceRace& race);

} // namespace kelv::sim::rules
