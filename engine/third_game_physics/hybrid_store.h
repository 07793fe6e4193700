#pragma once

// The hybrid car's energy store and its flow meter. The car record has no console slot for
// them: they live in the car's `later` bytes, the energy as a console float in special[0..3]
// (little-endian), the special-car state byte in special[4] and the signed flow meter
// (-100..100; positive while charging) in special[5].
//
// The names of the hybrid settings' numbered members: capacity = power, level_low and
// level_high = power_shares[0] and [1], flow_scale = r_per_t.
//
// Pure functions of the car passed in; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

#include <cstdint>

namespace torv::sim::exact {

F hybrid_store(const Car& car);
void set_hybrid_store(Car& car, F energy);
std::uint8_t special_aux(const Car& car);
void set_special_aux(Car& car, std::uint8_t value);
std::int8_t hybrid_flow(const Car& car);
void set_hybrid_flow(Car& car, std::int8_t value);

// present set, drive layout 7, and rule "the layout 7 car's step" following a release after
// NTSC-J.
bool hybrid_car(const Car& car, const Hybrid& h);

// The store full (1.0 x capacity; a zero-exponent capacity stores the zero of its sign), the
// special state byte and the flow meter 0.
void hybrid_start(Car& car, const Hybrid& h);

// Adds the amount, held at capacity; returns what was taken. Moves the flow meter by the
// amount.
F hybrid_charge(Car& car, const Hybrid& h, F amount);

// Takes the amount, held at +0; returns what was delivered. Moves the flow meter by -amount.
F hybrid_draw(Car& car, const Hybrid& h, F amount);

// 1.0 at or above level_high, +0 at or below level_low, linear between.
F hybrid_level(const Car& car, const Hybrid& h);

} // namespace torv::sim::exact
