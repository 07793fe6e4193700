#pragma once

// The fuel's share of a car's masses: each litre weighs 0.74 mass units.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/extra.h"

#include <cstdint>

namespace kelv::sim::rules {

// mass = p.mass + fuel x 0.74; second_mass = the fuel part's base mass + fuel x 0.74.
void masses(const torv::sim::exact::Car& car, const FuelState& fuel, F& mass, F& second_mass);

// Accounts the step's fuel from the engine's output torque with the driveline's gearbox kind;
// does nothing until the driver input's fuel rules come.
void fuel_use(torv::sim::exact::Car& car, FuelState& fuel, std::uint8_t gearbox, F torque);

// Refreshes the fuel economy figure every 30th call; does nothing until the fuel rules come.
void fuel_economy(torv::sim::exact::Car& car, FuelState& fuel, unsigned mode);

} // namespace kelv::sim::rules
