#pragma once

// The car's lateral force and yaw moment from the four tyres, the yaw rate stepped and held
// to one turn a second, the lateral acceleration and a lateral g normalised by the tyres'
// grip; and per wheel a small holding force at walking pace (rim speed within 5 km/h, slip
// within 2 km/h, sideways speed within 4 km/h, all inclusive) that keeps a nearly stopped
// car from creeping sideways. A w.surface of 16 or more reads the last entry of p.tire.mu
// (car_index.h). Pure functions of the car; any thread, one car at a time.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// later: the car's rule "the soft doubles" follows release 6 or 7.
F low_speed_hold(const Wheel& wheel, bool later);
// yaw_accel, yaw_rate, a_y and lat_g; airborne: a_y and lat_g 0, the yaw rate kept.
void lateral_yaw(Car& car, bool airborne);

} // namespace torv::sim::exact
