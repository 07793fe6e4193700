#pragma once

// The aerodynamic forces of a car's step, from its speed-part level (the chassis part's) and
// kind, the car's aero figure and the race's aero constants.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/extra.h"
#include "game/sim/rules/tables.h"

#include <cstdint>

namespace kelv::sim::rules {

// For now it changes nothing.
void aero(torv::sim::exact::Car& car, ChassisExtra& chassis, std::uint8_t speed_part_kind, F aero_figure,
          const AeroGlobals& globals);

} // namespace kelv::sim::rules
