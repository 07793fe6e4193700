#pragma once

// The Forelap car's pad input: the steering prefilter, the HUD copy, the steering modes of
// sticks, pressure buttons and wheels with the rate-limited follower, and the pedals with
// their ramps, curves and clutch, all in console floats on the core car record.
//
// Any frame and record bytes are safe: surfaces of 32 and more read class 0, curve counts
// are bounded by the points a curve holds, a wheel byte outside 0..4 counts as 5 or more, and
// a division by zero (no wheel ahead of the centre of gravity) is the console's.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/pad.h"
#include "game/sim/forelap/tables.h"
#include "game/sim/record/wheel_layout.h"

#include <cstdint>

namespace kelv::sim::forelap {

using torv::sim::exact::PadFrame;

// The whole pad step of a player-driven car; `course_kind` 2 selects the loose-surface set.
void driver_input_pad(torv::sim::exact::Car& car, const PadFrame& frame, std::uint8_t course_kind,
                      const rules::WheelLayout& layout, const Tables& tables, std::uint8_t body_kind);
// The steering history and HUD copy of a car the player does not drive.
void pad_watched(torv::sim::exact::Car& car, const PadFrame& frame, const Tables& tables, std::uint8_t body_kind);
// The HUD steering percentage of a computer-driven car: two thirds toward the command's.
void ai_steer_pct(torv::sim::exact::Car& car);

// The frame with its steering filtered; the car's history keeps the raw values.
PadFrame prefilter(torv::sim::exact::Car& car, const PadFrame& frame, const Controls& controls,
                   std::uint8_t body_kind);
void pad_hud(torv::sim::exact::Car& car, const PadFrame& frame);
void pad_steering(torv::sim::exact::Car& car, const PadFrame& frame, std::uint8_t course_kind,
                  const rules::WheelLayout& layout, const Controls& controls);
// Only the lowest bits of `set` and `analog` count.
void steer_follow(torv::sim::exact::Car& car, const SteerFollow& follow, int set, int analog, torv::ee::F target,
                  torv::ee::F slip);
void pad_pedals(torv::sim::exact::Car& car, const PadFrame& frame, const Tables& tables);

torv::ee::F up_to_one(torv::ee::F a, torv::ee::F b);
torv::ee::F down_to_zero(torv::ee::F a, torv::ee::F b);
torv::ee::F ease(torv::ee::F a, torv::ee::F target, torv::ee::F up, torv::ee::F down);
// Pedal travel 0..1 mapped onto `pedal_floor`..1.
torv::ee::F analog_pedal(const Controls& controls, torv::ee::F x);

} // namespace kelv::sim::forelap
