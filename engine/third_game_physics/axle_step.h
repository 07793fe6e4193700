#pragma once

// The driveline part of a car's dynamics step, after the torque vectoring: the clutch between
// engine and gearbox, the torque through the gear, its split between the axles by drive
// layout (with the lockable centre coupling) and the two axle speeds with the brake hold. The
// short editions' form adds the stepless gearbox, the hybrid layout and unequal axles.
// Pure functions of the car and its tables; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// One step; rule "the axle step" picks the regional or the short editions' form. Calls
// engine_torque at most once, and only while the clutch is not open.
void axle_step(Car& car, const Awd3& awd, const Stepless& stepless, const Hybrid& hybrid);

} // namespace torv::sim::exact
