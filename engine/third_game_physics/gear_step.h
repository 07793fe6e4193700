#pragma once

// The gear phase of a car's step: the decision by who drives and the driver's shift style
// (automatic, manual, sequential, sequential through reverse), the stepless box's forward and
// reverse switch, the electric car's refusal of reverse on the move and the clutch engagement
// a shift starts. A decision is a gear or -1 for no change.
// Pure functions of the car passed in; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"

#include <cstdint>

namespace torv::sim::exact {

void set_gear(Car& car, std::uint8_t gear);
int shift_manual(Car& car);
int shift_sequential(Car& car);
int shift_sequential_reverse(Car& car);
int gear_decision(Car& car, const GearSettings& settings);
void stepless_gear(Car& car);
void gear_step(Car& car, const GearSettings& settings);

} // namespace torv::sim::exact
