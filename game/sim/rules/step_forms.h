#pragma once

// Least forms of the per-car steps that the session's step, chassis stage and controls call
// and whose rules are not built yet: the final signatures, with bodies that change nothing,
// answer zero and log their names in `step_calls`. Pieces of the car's side record that these
// steps own and that the record does not hold yet are reached through the whole Extra.
//
// Threads: plain functions on the caller's records; the call log is per thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "game/sim/rules/aid_tables.h"
#include "game/sim/rules/aids.h"
#include "game/sim/rules/attitude.h"
#include "game/sim/rules/body.h"
#include "game/sim/rules/brake_heat.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/chassis.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/feel.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_rumble.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/pedal_curve.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/steer_force.h"
#include "game/sim/rules/steering.h"
#include "game/sim/rules/suspension.h"
#include "game/sim/rules/sway.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/tire_prep.h"
#include "game/sim/rules/view_follow.h"
#include "game/sim/rules/view_jolt.h"
#include "game/sim/rules/wear.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::sim {
struct Extra;
struct Program;
} // namespace kelv::sim

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Car;

// The calls of the least forms (and of the collision's step) on this thread, oldest first;
// at most 4096 are kept.
std::vector<std::string>& step_calls();
void note_step_call(const char* name);

// Built: an angle in units of 15 degrees, held to -1..1.
F steer_unit(F steer);

} // namespace kelv::sim::rules
