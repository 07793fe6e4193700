#pragma once

// The driving-state moves of the exact race's pit lane and the end of a run: line requests
// that put a car into, through and out of the pit lane or onto a stopping line, the slowing
// of a computer driver after its run, the race-over test and the per-step pit-lane state
// machine that moves a car from its course distance. A refused request leaves the state as
// it was; the pit lane's HUD messages come whether or not a request succeeded.
//
// Pit points come from the plan's stop points (AI line 4): 0 where cars bound for the pits
// turn in, 1 the pit lane's start, `pit_box` the car's box, the last ones its end; a point
// the line does not hold (a negative `pit_box`, a short line) reads as 0.
//
// Threads: free functions over the caller's car, plan and event list; nothing allocates
// but the appended pit events.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program.h"
#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/race_field.h"

#include <vector>

namespace torv::sim::exact {

// Line 3 taken by force: driver_kind 2 and x535 bit 3 (bound for the pits).
bool pit_entry(Car& car, AiPlan& plan);
// Line 4 by force: driver_kind 3.
bool pit_stop(Car& car, AiPlan& plan);
// Line 3 by force: driver_kind 4.
bool pit_leave(Car& car, AiPlan& plan);
// Line 6: driver_kind 6.
bool stop_on_line(Car& car, AiPlan& plan);
// driver_kind 7; always true.
bool stop_straight(Car& car);
// After its run: the full game's drivers slow by 0.8 with throttle 0.5, the short edition's
// (program 3 on) lose 0.8 of both, the throttle never below 0.5.
void slow_down(Driver& driver, Program program);
// Not for a car with a lap base; the time limit (minutes, 64-bit arithmetic) or the lap
// count, one more lap while the car is in the first half of a lap.
bool race_over(const Car& car, const PitInputs& inputs);
// One step of the pit-lane state machine for a car that moved from `prev` to `now` along
// the course; nothing unless inputs.pits is 1.
void pit_lane(Car& car, F now, F prev, bool in_contact, bool wall_contact, const PitInputs& inputs, AiPlan& plan,
              std::vector<PitEvent>& events);

} // namespace torv::sim::exact
