#pragma once

// A car's fuel: the tank filled at the start, the fuel's share of the masses (each litre
// weighs 0.74 mass units), the burn by the engine's power, the nitrous bottle drained while a
// burst runs and the economy figure sampled every 30 steps.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"

#include <cstdint>

namespace kelv::sim::rules {

// mass = p.mass + fuel x 0.74; second_mass = base_mass + fuel x 0.74.
void masses(const torv::sim::exact::Car& car, const FuelState& fuel, F& mass, F& second_mass);

// Resets the state for a race start: a full tank less `margin` litres when the race uses fuel
// (`fuel_flag` non-zero) and the car has a tank, else no fuel at all; a full nitrous bottle;
// then the two masses.
void fuel_start(torv::sim::exact::Car& car, FuelState& fuel, std::uint8_t fuel_flag, std::uint8_t margin, F& mass,
                F& second_mass);

// Accounts one evaluation of the engine's output torque: counts the nitrous burst down,
// drains the bottle by the burst's share of the power and burns fuel by the power. A hybrid
// car (kind 3) burns nothing.
void fuel_use(torv::sim::exact::Car& car, FuelState& fuel, std::uint8_t hybrid_kind, F torque);

// Refreshes the economy figure on the first call after the start and then every 30th.
void fuel_economy(torv::sim::exact::Car& car, FuelState& fuel, unsigned unit);

// The economy figure of `distance` metres on `fuel` litres, unit 0: tenths of a kilometre a
// litre, 0 standing, 999 with no fuel burnt or above 998.99994.
std::uint16_t economy_value(F distance, F fuel, unsigned unit);

// Writes the copies of the tank and the fuel left that the start record and the aids read.
void keep_fuel_copies(const FuelState& fuel, StartExtra& start, AidExtra& aid);

} // namespace kelv::sim::rules
