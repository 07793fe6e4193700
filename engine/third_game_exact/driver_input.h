#pragma once

// The driver side of one car for one step, in console floats in the console program's order:
// the pad path, the computer driver's step with its hold, park and stop cases, the decision
// (look-ahead, target, heading error, reversing and rejoining, steering with its saturation,
// speed by section mode, pit lines and stop zones), lane changes in traffic, the gear hint,
// and the copy of the decisions into the car's controls. The decisions write the car's driver
// block and a few control fields and reach the course only through the plan.
//
// States of ai.state other than 1 and 2 look ahead, limit the angle and set the speed as
// state 0 does, and change by no transition.
//
// Threads: free functions over the caller's car and plan; nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_exact/ai_inputs.h"
#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/pad_frame.h"

#include <cstdint>

namespace torv::sim::exact {

// By `control`: 0 the pad (the computer only for a driver_kind other than 0 while not held),
// 1 the computer with the pad's display values, 2 the computer; other values only set
// `full_throttle`.
void driver_input(Car& car, const PadConstants& pad_constants, const ThirdPadFrame& pad, std::uint8_t category,
                  const AiInputs& inputs, AiPlan& plan);
void ai_step(Car& car, const AiInputs& inputs, AiPlan& plan);
// A computer driver neither held nor parked.
void ai_decide(Car& car, const AiInputs& inputs, AiPlan& plan);
// The engine held on the grid, `ticks` steps before the release.
void ai_hold(Car& car, std::uint32_t ticks);
void ai_park(Car& car);
// Steering toward `steer`, no throttle, brake until the car stands (not under driver_kind
// 5), then parked (driver_kind 8).
void ai_stop(Car& car, F steer);
void ai_steer(Car& car, F steer);
void ai_begin(Car& car);
void ai_traffic(Car& car, AiPlan& plan);
// A pad-driven car: the braking plan and the gear hint.
void ai_update(Car& car, AiPlan& plan);
// ai.gear_hint (-1 for none) and ai.gear_braking for the next section's speed.
void ai_gear_hint(Car& car);
void ai_gear_hint_clear(Driver& driver);
// 255 reads as 0.
std::uint8_t course_category(std::uint8_t code);
void ai_outputs(Car& car);
// ai_outputs, and the handbrake on a parked car.
void ai_controls(Car& car);
// The HUD steering mix of the later releases of the driver input phase.
void ai_steer_pct(Car& car);

} // namespace torv::sim::exact
