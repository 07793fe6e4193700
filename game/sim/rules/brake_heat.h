#pragma once

// Two small per-wheel steps of the car model and the session's random draw they use: the
// brakes heat with the braking work and cool with speed; a flap flutters with the car's speed
// as a randomly excited damped spring. Console floats in the console's order of operations.
//
// The random state is one word of the session's, advanced once per counted wheel in car order.
// Any bytes are safe: wheel loops stop at the layout's `wheel_count()`, a wheel's axle is its
// axle byte's lowest bit.
//
// Threads: plain functions on the caller's records and state word; one session's draws are
// made on one thread in car order.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

using torv::ee::F;

// Each wheel's w.brake_heat within [0, 1.0]; `factors` are the per-axle brake factors.
void brake_heat(torv::sim::exact::Car& car, const WheelLayout& layout, const torv::sim::exact::BrakeHeatConsts& consts,
                const std::array<F, 2>& factors);
// Advances the state (s = 17 s + 17) and returns a draw in [0, 1) times the scale.
F random_float(std::uint32_t& state, F scale);
// Each wheel's w.flap within [-1.0, 1.0] and w.flap_v; one draw per wheel.
void flaps(torv::sim::exact::Car& car, const WheelLayout& layout, std::uint32_t& state);

} // namespace kelv::sim::rules
