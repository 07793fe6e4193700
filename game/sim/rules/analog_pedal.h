#pragma once

// The analog pedal response of both editions' pad controls: a non-zero pedal value x answers
// x + (j × (1 − x)), j the floor its travel starts from (the controller tables' analog jump,
// or the Forelap controls' pedal floor).
//
// Threads: pure.

#include "engine/base/ee_float.h"
#include "game/sim/rules/pad_tables.h"

namespace kelv::sim::rules {

torv::ee::F analog_pedal(torv::ee::F floor, torv::ee::F x);
torv::ee::F analog_pedal(const PadTables& tables, torv::ee::F x);

} // namespace kelv::sim::rules
