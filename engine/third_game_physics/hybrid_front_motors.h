#pragma once

// The hybrid car's two front motors, one step before the axle step: braking recovery at the
// front wheels, one command from the driver's demand, its split between left and right by
// how far the lateral acceleration falls short of the steering's, and the wheel torques
// within the motors' limit, added to t.torque of wheels 0 and 1. Driving draws the energy
// from the store once; clutch_torque is set (0 while recovering).
//
// The names of the hybrid settings' numbered members read here: front_power = h0,
// rear_power = h1, front_drive_torque and front_regen_torque = tens[0] and tens[2],
// front_ratio = h6_tenth, front_regen_power = fives[0], level_boost = h16_per_h0,
// front_share = h20_percent, drive_yaw_actual and drive_yaw_wanted = per_980_a[0] and [1],
// drive_yaw_band = h23_percent, regen_yaw_actual and regen_yaw_wanted = per_980_b[0] and [1],
// regen_yaw_band = h26_percent.
//
// Pure function of the car passed in (the engine output through engine_torque.h); any
// thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

void hybrid_front_motors(Car& car, const Hybrid& h);

} // namespace torv::sim::exact
