#pragma once

// The pad's vibration and the force-feedback wheel's force of one exact car, written into
// the car record once a step after the bump nudge. `rumble` (0..127) comes from the front
// tyres' slip and forces, the dampers, the front wheels on surface 1 and collision hits;
// `steer_force` (128 = none) from the front tyre forces, the steering, the slip angles and
// the road's aligning moment through a filter whose memory is `ffb` and `ffb_count`. Under
// the PAL rules a car not driven from the pad gets neither. Pure functions of the car and
// the race's feel record; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// The constants of the release that rule "the soft doubles" follows.
struct FeelConstants {
    F r01, rs, rb, rc, rl, sk, sd, sv, sa, sm;
};
const FeelConstants& feel_constants(const Behaviour& b);

void pad_rumble(Car& car);

// A filter mode above 3 gives no filtered force and leaves `ffb` alone.
void steer_force(Car& car, const SteerFeel& feel);

} // namespace torv::sim::exact
