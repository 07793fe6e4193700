#pragma once

// Turning a pad frame's steering into the road-wheel angle `steer_cmd`: the 200-degree wheel
// (its angle slewed to speed-dependent locks), the 900-degree wheel (a fixed ratio to the
// maximum lock) and pads (a target that a rate-limited follower chases), with the locks that
// open toward a slide, the slip corrections and active steering toward the course line; and
// the lean layout's steering, a second-order tracker driven by the body's lean. Beside them
// the small operations: a bounded slew, the frame's steering filter with its two-step
// history, the front axle's slip angle with a led yaw rate, and an angle in steering units.
//
// Lock curves are read with at most six points whatever their count; layouts of more than
// four wheels use the first four. Degenerate tables and cars take the console's division
// paths (a steered-wheel count of 0 gives the quotient 0 / 0).
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

namespace kelv::sim {
struct Extra;
}

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Car;

struct InputExtra;
struct PadTables;
struct InputRace;
struct PadFrame;
struct SteerTables;
struct WheelLayout;

// An angle in units of 15 degrees, held to -1..1.
F steer_unit(F steer);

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

// Sets `steer_cmd`, the steering limits `lock_lo` and `lock_hi`, `steer_level` and
// `steer_class` from the (filtered) frame, for a car whose layout is not of the lean kind.
void steer_command(Car& car, Extra& extra, const WheelLayout& layout, const PadTables& tables,
                   const SteerTables& steer, const InputRace& race, const PadFrame& frame);

// The lean layout's steering: moves the lean command (the body's `lean_state`) and its rate,
// then `steer_cmd` and its rate, from the frame, the lean, the front wheel's force and spin and
// the body's `lean_term`; the caster row is the steering's `lean_class` (the first above 2).
void lean_steer(Car& car, Extra& extra, const PadTables& tables, const SteerTables& steer, const PadFrame& frame);

} // namespace kelv::sim::rules
