#pragma once

// Brake heat, tyre wear and the pit flags. Each brake's heat in [0, 1] rises with the braking
// power at the rim and falls with cooling that grows with the wheel's speed. Tyres wear from
// load and sliding; the car's pit bits of x535 (0x4 a stop is wanted, 0x8 on the way in, 0x10
// wear off for this car) rise when a tyre has lost too much grip or the race asks for a stop.
// Pure functions of the car; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_physics/field_inputs.h"

namespace torv::sim::exact {

void brake_heat(Car& car, const BrakeHeatConsts& k);
void tire_wear(Car& car, const WearParams& p);
void wear_flags(Car& car, const WearParams& p, const PitMode& m);

} // namespace torv::sim::exact
