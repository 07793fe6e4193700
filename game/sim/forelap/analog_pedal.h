#pragma once

// The analog pedal response shared with the full edition's pad controls: a non-zero pedal
// value x answers x + (j × (1 − x)), j the controller tables' analog jump.
//
// Threads: pure.

#include "engine/base/ee_float.h"
#include "game/sim/rules/pad_tables.h"

namespace kelv::sim::forelap {

torv::ee::F analog_pedal(const rules::PadTables& tables, torv::ee::F x);

} // namespace kelv::sim::forelap
