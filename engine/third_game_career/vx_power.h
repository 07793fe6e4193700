#pragma once

// Power figures as the career shows them: a peak power in the units of the disc's language
// and the unit's label. Least forms: the number is the console's shown power of the peak PS.
//
// Threads: pure functions; any thread.

#include "engine/base/region.h"
#include "engine/third_game_exact/car_spec.h"

#include <cstdint>
#include <string>

namespace torv::game {

// The whole number shown for a power in PS; the horsepower units take the console's factor.
std::int32_t display_power(float value, const Units& units);
// The units' label ("PS", "HP", ...).
std::string power_unit(const Units& units);
// The specification's peak power in PS times the factor; 0 without a torque curve.
float spec_power_peak(const sim::CarSpec& spec, float factor);

} // namespace torv::game
