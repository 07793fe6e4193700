#pragma once

// A human driver's pad frame turned into the car's controls, in console floats: the steering
// command with its speed-dependent lock, second-order follower and countersteer allowance;
// the throttle, brake and handbrake pedals with their ramps, analog floors and pedal curves;
// the reverse and shift requests; the idle creep of stepless and one-speed drives; and the
// steering and throttle shown on the HUD.
//
// Frame fields read as the pad step's inputs: `present` the analog bits (0 steer, 1
// accelerator, 2 brake, 3 reverse, 4 handbrake), `steer_kind` the device, `cross` the
// accelerator, `square` the brake, `triangle` the reverse input, `circle` the handbrake; the
// brake and handbrake words are read signed. Every frame and every float pattern is valid.
//
// Threads: free functions over the caller's car; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_exact/pad_frame.h"

#include <cstdint>

namespace torv::sim::exact {

// The whole pad step; `category` is the course category byte (2 a dirt course).
void pad_controls(Car& car, const PadConstants& constants, const ThirdPadFrame& pad, std::uint8_t category);
// pad_controls, then `throttle` = `throttle_pedal` and every wheel's brake = `brake_pedal`.
void pad_input(Car& car, const PadConstants& constants, const ThirdPadFrame& pad, std::uint8_t category);
// `steer_pct` and `full_throttle` from the raw frame.
void pad_hud(Car& car, const ThirdPadFrame& pad);
// `full_throttle` = 1, pad_hud, then pad_input.
void driver_input_pad(Car& car, const PadConstants& constants, const ThirdPadFrame& pad, std::uint8_t category);
// Whether the pad drives the car this step.
bool on_pad_path(const Car& car);

// Moves `steer_cmd` toward `target` as a damped spring with the rate limits given, landing
// on the target (with `steer_rate` 0) once it reaches it.
void steer_follow(Car& car, const PadConstants& constants, F target, F out_rate, F back_rate);
// A steering angle as a percentage of 15 degrees, truncated, within -100..100; `later`
// takes the later releases' scale.
int hud_steer(F x, bool later);

void set_brake(Car& car, F x);
void set_brake_pedal(Car& car, F x);

} // namespace torv::sim::exact
