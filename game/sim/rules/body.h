#pragma once

// The body globals of the car step and the damper law. `body_globals` reads the damper
// model, its low-speed blend figures, the lateral-transfer and attitude switches and the
// attitude gains from the program tables once, with the rule tables; `damper` gives one
// wheel's damper force for its travel speed (positive in compression, that is for a
// negative speed), piecewise linear or by a square root with an optional quadratic blend.
//
// Any figures are safe: a zero threshold, threshold difference or blend speed divides as the
// console does (the largest value of the quotient's sign); the axle argument's lowest bit
// picks the blend figures.
//
// Threads: a plain value and a pure function; any thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/speed_damp.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

using torv::ee::F;

// One axle's sprung-body figures: `x38` the body mass its springs carry, `x44` the set-up
// droop limit (used while the car is held), `x48` and `x4c` the piecewise-linear damper's
// largest compression and rebound forces.
using AxleBody = SuspCopy;

struct BodyGlobals {
    std::uint8_t lateral_mode{}; // non-zero: lateral transfer through the roll lever and tyre forces
    std::uint8_t attitude_mode{};
    std::uint8_t damper_model{}; // non-zero: piecewise linear; zero: square root
    std::uint32_t blend_on{};    // 1: the square-root damper blends toward a quadratic law
    std::array<F, 2> comp_blend_speed{}; // per axle end
    std::array<F, 2> comp_blend_weight{};
    std::array<F, 2> reb_blend_speed{};
    std::array<F, 2> reb_blend_weight{};
    std::array<F, 6> attitude_gains{};
    SpeedDampTables damp_tables;
    std::uint8_t program_flag{}; // 1 for the Japanese release of the full edition
};

// Every byte through Program::b in a fixed order: the three mode bytes, the blend words, the
// attitude words, the flag, then (when the blend byte is set) the blend bytes, and last the
// speed damping tables. Never fails.
BodyGlobals body_globals(const Program& program);

F damper(const torv::sim::exact::Suspension& s, const AxleBody& body, const BodyGlobals& globals, F v,
         std::uint32_t axle);

} // namespace kelv::sim::rules
