#pragma once

// The body against the road under the wheels. The bump nudge lifts and tilts the body out of
// the road by the depth that wheels are pressed past their bump limits, rebuilds the axes and
// keeps the body from sinking into the ground plane faster than the plane descends. The
// ground frame derives the ground point, slope and axes under the car from the four wheels'
// ground heights. Pure functions of the car passed in (the suspension recomputation through
// suspension_coords.h); any thread, one car at a time.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// Nothing at all when bump_mask is 0 on entry.
void bump_nudge(Car& car);

void ground_frame(Car& car);

} // namespace torv::sim::exact
