#pragma once

// A car's speed part: a movable part whose level (0 stowed, 1.0 fully out) follows the car's
// speed, and for some kinds the brake pedal and the lateral acceleration, moving towards its
// target at a fixed rate. Its parameters and states live in the car's near part; the caller
// passes the first level (the chassis part's) by reference, the second lives in the near part.
//
// Kinds: 0 none (nothing happens), 1 out above the deploy speed, 2 proportional to speed,
// 3 and 7 or more always stowed, 4 the brake rule with a second, lateral output, 5 out under
// braking, 6 a resting level with braking on top. Any state byte is safe.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"

#include <cstdint>

namespace kelv::sim {
struct Spec;
}

namespace kelv::sim::rules {

// Retract and deploy speeds (m/s) and the rate (level per second) from the car Spec's four
// speed-part bytes; all three 0 without a speed part.
void speed_part_params(NearExtra& near, const Spec& spec);
// 0 up to the retract speed, 1.0 from the deploy speed, linear between.
F speed_part_share(const NearExtra& near, F speed);
void speed_part(torv::sim::exact::Car& car, NearExtra& near, std::uint8_t kind, F& level);

// v x 2 by raising the exponent field by one: a zero-exponent value is returned as it is, a
// result past field 255 is the largest magnitude of v's sign.
F twice(F v);

} // namespace kelv::sim::rules
