#pragma once

// The engine speed step: the engaged engine follows the wheels, an engaging clutch locks when
// the engine and wheel speeds meet (or opens below idle or under braking), an open engine
// turns under its own torque held at idle, and every speed is capped just above the rev
// limit; rpm follows. Pure function of the car; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

void engine_speed(Car& car, const Hybrid& hybrid);

} // namespace torv::sim::exact
