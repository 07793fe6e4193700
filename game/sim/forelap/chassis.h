#pragma once

// The Forelap car's chassis beside the operations forelap.h declares (ground_contact,
// terrain, suspension, attitude, bump_nudge, ground_frame): the pieces they are built from.
// The ground records hold course points (x, height, -y of the car's frame).
//
// Rule sets: ground_contact and ground_frame query and take arc tangents under the car's own
// `emulation`; attitude and bump_nudge under rules::behaviour().
//
// Any record and layout bytes are safe: wheel loops run over min(`count`, 4) wheels, wheel
// and pair indices taken from the layout are masked to the record's four wheels (a pair's
// first wheel names its partner entry modulo 8), surfaces take bump row modulo 16, and zero
// divisors divide as the console does.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "game/sim/forelap/forelap.h"

namespace kelv::sim::forelap {

// Writes g.x, g.h and g.z of every counted wheel: its hub dropped along the up axis by the
// wheel's rest drop.
void query_points(Car& car, const CarPart& part);

// Each counted wheel's w.bump from the bump row of its surface (low four bits).
void road_bumps(Car& car, const CarPart& part, const torv::sim::exact::SurfaceBumps& bumps);

// Each counted wheel's susp_x from the body's pose, its ground height, bump and `terrain`.
void susp_coords(Car& car, const CarPart& part);

// The tyres' drive and brake forces' pitch moment and lift.
void pitch_terms(const Car& car, const rules::WheelLayout& layout, const Tables& tables, F& moment, F& lift);

// Pins the body at the ground plus the start lift while `hold` runs (turning it towards
// `target` from a count of 30 to 269); false, nothing changed, when not held.
bool start_hold(Car& car, F target);

} // namespace kelv::sim::forelap
