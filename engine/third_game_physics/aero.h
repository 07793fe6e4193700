#pragma once

// The car's aerodynamic drag force (always against the motion) and front and rear downforce
// for the step, lessened by the slipstream of a car ahead. slip_filter smooths the proximity
// step's slip_target into the effect reached, 0 to 1: it rises at the build-up rate times the
// target a second and falls at the decay rate. Pure function of the car; any thread, one car
// at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// slip.values: the drag and downforce factors at full slipstream, the build-up and decay
// rates a second.
void aero(Car& car, const Slipstream& slip);

} // namespace torv::sim::exact
