#pragma once

// Four small operations of the car step: whether no wheel carries load, the last phase of
// the dynamics (the step's accelerations into the horizontal velocity, or a car at rest with
// a brake on frozen), the step length from the time scale and the step rate, and the count
// down of x51d (255 never counts). Pure functions of the car; any thread, one car at a time.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// The four loads summed (1, 0, 2, 3) are zero, an exact cancellation included.
bool airborne(const Car& car);
void stop_hold(Car& car, bool airborne);
// dt and inv_dt; at 50 steps a second the fiftieth, else the sixtieth of the car's rule
// "the soft doubles".
void step_length(Car& car);
void step_x51d(Car& car);

} // namespace torv::sim::exact
