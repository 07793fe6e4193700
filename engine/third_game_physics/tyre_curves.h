#pragma once

// The opening of a car's dynamics after the brakes and clutch: the per-step force sums
// cleared, the rolling-resistance force against the motion from the static block's curve of
// speed and its per-surface coefficients, and each wheel's longitudinal force fraction and
// friction-circle size at its slip ratio from its tyre record's slip curve.
// Indexes follow car_index.h (a w.surface of 16 or more reads the last coefficient; counts
// read at most their arrays). Pure functions of the car; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// drive_sum, x4d0, x4d4, a_x := +0; rolling from the loads and the speed.
void rolling_resistance(Car& car, const Statics& statics);
// t.long_frac and w.circle of wheels 0..3.
void tyre_curves(Car& car);

} // namespace torv::sim::exact
