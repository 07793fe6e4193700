#pragma once

// The car's forward and lateral speed and the ground velocity at each hub, each wheel's
// speed ramp, and the running totals kept once a step: odometer (a count in the bits of
// `odometer`, one for every two whole units of distance, stopping at 3,999,999,910), total
// distance (wrapping at 8,000,000), engine wear and oil distance with their caps, top speed,
// the shown speed, the rim speeds of free-rolling wheels and the mean axle speeds.
// Pure functions of their arguments; any thread, one car per thread.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

inline constexpr unsigned kOdometerLimit = 3999999910u;

// speed and lat_speed along ground_fwd and ground_lat, and w.hub_vx, w.hub_vy with the yaw.
void hub_velocities(Car& car);
// w.speed_ramp: the hub speed / 50, at most 1.
void speed_ramp(Car& car);
// Adds the whole pairs of units of a positive distance to the odometer and returns the rest;
// +0 for a distance not above zero and once the odometer reaches its limit.
F odometer_add(unsigned& odometer, F distance);
// hub_velocities and the totals; the Condition's fourth value caps engine_wear, its eighth oil.
void speed_bookkeeping(Car& car, const Condition& condition);

} // namespace torv::sim::exact
