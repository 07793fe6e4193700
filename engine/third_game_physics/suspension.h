#pragma once

// The suspension step: each wheel's coordinate into a spring force, a damper force and a load,
// its half track and camber for the travel, the anti-roll forces, and springs, anti-roll,
// downforce and the load transfers combined into the four body forces; cars of special kind 7
// get a speed-dependent ride force when the race supplies its settings. Pure functions of the
// car (the spring rate through pod_spring); any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// p.camber + gain x travel, and on the front wheels the steering camber of steer_cmd.
F wheel_camber(const Params& p, int wheel, F steer_cmd, F travel);
// The static half track less the inward shift on the swing arm; negative on wheels 0 and 2.
F hub_half_track(const Behaviour& b, const Params& p, int wheel, F travel);

F damper_force(const Suspension& s, F velocity);
F anti_roll(F left, F right, const Suspension& s);
F kind7_ride_force(const Car& car, int wheel, F x, const Kind7Ride& ride);
// car may be null: no pod spring and no ride force.
void wheel_suspension(Wheel& w, const Suspension& s, F inv_dt, F x, const Kind7Ride* ride, const Car* car, int wheel);
// ride: null when the race has no ride settings.
void suspension(Car& car, const Kind7Ride* ride);

} // namespace torv::sim::exact
