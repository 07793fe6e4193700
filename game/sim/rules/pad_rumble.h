#pragma once

// The controller's rumble for a car of the full model: a level from 0 to 127 out of the front
// wheels' drive and brake forces and slip, the dampers' impacts, rough ground and hits.
//
// Threads: a plain function on the caller's records.

#include "engine/sim/exact/car.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

// Writes the level into out[1]; out[0] is cleared only for a car that gets no rumble
// (a computer's or a watched car), and kept otherwise.
void pad_rumble(const torv::sim::exact::Car& car, const WheelLayout& layout, std::array<std::uint8_t, 2>& out);

} // namespace kelv::sim::rules
