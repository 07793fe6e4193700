#pragma once

// Each wheel's steering angle from the car's steering command: the front wheels turn by the
// command times a ratio (wheel 1's ratio for wheel 0 when the command is negative, and the
// other way round), every wheel adds its axle's toe, negated on the even wheels. Pure; any
// thread, one car per thread.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// The angle of wheel 0..3 for the command.
F wheel_steer_angle(const Params& p, int wheel, F command);
// w.steer of wheels 0..3 from steer_cmd, then t.steer_cos and t.steer_sin of each.
void wheel_steer(Car& car);

} // namespace torv::sim::exact
