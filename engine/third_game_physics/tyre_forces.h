#pragma once

// The tyre forces of a car's dynamics, after the tyre curves: each wheel's longitudinal
// reaction and force from its force fraction, peak force and slip state (the force the
// chassis uses keeps the slip gain only where the slip byte s3, driving, or s2, braking, is
// 2), and its two curve forces over the folded slip angle, faded in at walking pace and held
// to the friction circle, both scaled by one quotient when outside it.
// Curve counts read at most their arrays (car_index.h). Pure functions of the car; any
// thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// t.react_drive, t.react_brake, w.fx_drive, w.fx_brake of wheels 0..3.
void tyre_long_force(Car& car, const Statics& statics);
// t.slip_angle, w.force_a, w.force_b of wheels 0..3.
void tyre_slip_force(Car& car);

} // namespace torv::sim::exact
