#pragma once

// The chassis operations that the start and the session's placing call: the body axes, the
// ground frame and the wheels' camber and half track (ground_frame.h, suspension.h), the hub
// offsets, speed tables and wheel spin (hub_speeds.h), the bump tables (bumps.h), and the
// wheel angles (steering.h).
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/bumps.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/rules/steering.h"
#include "game/sim/rules/suspension.h"
#include "game/sim/record/wheel_layout.h"

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Car;
using torv::sim::exact::Vec3;
} // namespace kelv::sim::rules
