#pragma once

// The start of a car's hybrid and electric-motor state, run once when its record is built.

#include "game/sim/record/extra.h"
#include "game/sim/rules/tables.h"

namespace kelv::sim::rules {

// Stored energy +0, second value 1.0, both bytes 0.
void hybrid_start(HybridState& state);
// Stored energy 1.0 × the motor's capacity (only the capacity's sign bit when it counts as
// zero); the second value keeps its high 16 bits.
void motor_start(HybridState& state, const MotorTables& tables);

} // namespace kelv::sim::rules
