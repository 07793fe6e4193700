#pragma once

// The hybrid car's torque demand, its throttle split and the rear motor. The names of the
// hybrid settings' numbered members read here: rear_power = h1, rear_drive_torque and
// rear_regen_torque = tens[1] and tens[3], rear_regen_power = fives[1], charge_rpm =
// h10_hundred, charge_rpm_gain = h11_per_100000, charge_torque_share = h12_percent,
// charge_power = h13, capacity = power, demand_gear_low, _high and _min = raw[0..2] read as
// signed bytes.
//
// Divisions by a zero rpm, share, energy or torque sum take the console divide's result.
// Pure functions of the car passed in (the engine torque through engine_torque.h); any
// thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// -1.0 for no demand, up to 1.0.
F hybrid_demand(const Car& car, const Hybrid& h);

// The lateral acceleration the steering asks for, signed like steer_cmd.
F hybrid_wanted_lateral(const Car& car);

// The engine's share of the throttle, at most 1.0.
F hybrid_engine_throttle(const Car& car, const Hybrid& h);

// The rear motor's torque for this step: one charge for braking recovery at the rear wheels,
// then one charge (recovering) or one draw (driving).
F hybrid_rear_torque(Car& car, const Hybrid& h);

// The engine torque left for the driveline while the generator charges; may raise throttle.
// With the store full it is engine_torque at the unchanged throttle and nothing else.
F hybrid_open_clutch_torque(Car& car, const Hybrid& h);

} // namespace torv::sim::exact
