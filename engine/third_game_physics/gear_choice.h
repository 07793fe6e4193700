#pragma once

// The automatic gearbox: the gear that suits a road speed, the pedal-following kickdown level
// and each step's automatic decision (a gear, or -1 for no change) with its lockouts,
// over-speed and reverse rules and the grip test of rpm upshifts.
// Pure functions of the car passed in; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"

#include <cstdint>

namespace torv::sim::exact {

std::uint8_t gear_for_speed(const Car& car, F speed);
void kickdown_step(Car& car);
int shift_auto(Car& car, const GearSettings& settings, bool kick);

} // namespace torv::sim::exact
