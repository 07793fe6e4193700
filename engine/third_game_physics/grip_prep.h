#pragma once

// The preparation that opens every tick of a car: the race-hold flag and the countdowns, the
// step length, the aerodynamics, the engine's full-throttle and friction torques, each
// wheel's wear grip and peak tyre force, and the four hub slip directions.
//
// Wear bands: with L0 < 0 <= L1 <= L2 <= L3 the wear limits of the WearParams, a wheel's wear
// falls into the band at or above its lower limit (wear exactly at L1 is in [L1, L2)); its
// level runs -128 below L0, -63..0 down to L0, 0..32, 32..64 and 64..127 up to L3, where the
// wear is held. Tyre wear does not apply when L3 is zero or bit 0x10 of x535 is set: the wear
// grip is then left as it was and the peak force leaves it out.
//
// Indexes follow car_index.h: a w.surface of 16 or more reads the last entry of p.tire.mu,
// the tyre record is chosen by tire_record and curve counts read at most their arrays.
// Pure functions of the car and their inputs; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/sim/exact/table_readers.h"

#include <cstdint>

namespace torv::sim::exact {

// The tick's input for every car, in the order the race keeps it.
struct PrepInput {
    std::int32_t hold_input = 0; // positive while the race holds the cars
    Slipstream slipstream;
    WearParams wear;
    Condition condition;
};

void prep(Car& car, const PrepInput& input);
// w.wear_grip and w.wear_level of every wheel (w.wear held at L3); false, writing nothing,
// when tyre wear does not apply to the car.
bool wear_grip(Car& car, const WearParams& wear);
// wear_grip, then w.peak_force of every wheel.
void peak_force(Car& car, const WearParams& wear);
// load / p.width of the wheel's axle.
F load_per_width(const Params& p, int wheel, F load);

} // namespace torv::sim::exact
