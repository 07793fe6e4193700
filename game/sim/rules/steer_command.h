#pragma once

// The small operations of turning a pad frame's steering into the road-wheel angle: moving a
// value toward a target by a bounded step, the frame's steering filter with its two-step
// history, and the front axle's slip angle with a led yaw rate. `steer_unit` lives with the
// session's step forms.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Car;

struct InputExtra;
struct PadTables;
struct InputRace;
struct PadFrame;

// Moves `value` toward `target` by at most `step`, never past it.
void slew(F& value, F target, F step);

// Filters the frame's `steer` in place (held to -4096..4096) and moves the steering history.
// Integer sums wrap at 32 bits, so any frame is safe.
void steer_prefilter(Car& car, InputExtra& ix, const PadTables& tables, const InputRace& race, PadFrame& frame);

// One step of the pad follower chasing `target` (row 0 or 1, half 0 or 1): sets `steer_cmd`
// and the follower's rate, landing exactly on the target with rate 0 when it gets there.
F steer_follow(Car& car, InputExtra& ix, const PadTables& tables, int row, int half, F target, F slip);

// The front axle's slip angle with the yaw rate led by a × b.
F slip_aim(const Car& car, F a, F b);

} // namespace kelv::sim::rules
