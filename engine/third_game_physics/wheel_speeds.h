#pragma once

// Each wheel's rim speed from its axle's speed and differential, after the axle step: free
// wheels (0), a locked axle (1), the open differential (2 and 6 to 255), the torque-sensing
// lockable limited slip (3, 4) and the speed-sensing one (5), which move torque between the
// axle's wheels. Pure function of the car; any thread, one car at a time.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

void wheel_speeds(Car& car);

} // namespace torv::sim::exact
