#pragma once

// The car's forward motion for one step, after the tyre forces: driving forces, rolling
// resistance, the extra force and drag move the car freely (through the mass of the
// free-rolling wheels, those whose w.flags is 0); the braking and lateral tyre components
// follow and may bring the car to a standstill but never reverse it within the step.
// Pure function of the car; any thread, one car at a time.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// drive_sum, a_x, speed and inv_mass_eff.
void forward_step(Car& car);

} // namespace torv::sim::exact
