#pragma once

// Power and torque figures of a third-game car as its texts show them: the peak of a spec's
// torque curve on a 100 rpm grid in console floats, the shown power and torque in the
// player's units, the catalogue's torque text and the geared top speed.
//
// Threads: pure functions over a database that is only read; any thread.

#include "engine/base/region.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/car_spec.h"

#include <cstdint>
#include <string>

namespace torv::game {

struct PowerPeak {
    float power = 0;           // PS
    std::int32_t power_rpm = 0;
    float torque = 0;          // kgf·m
    std::int32_t torque_rpm = 0;

    friend bool operator==(const PowerPeak&, const PowerPeak&) = default;
};

// The peaks over r = R(first rpm), R + 100, ... up to the larger of R(last rpm) and the rev
// limit, skipping speeds above the rev limit, where R rounds to the nearest hundred; the
// torque is scaled by the factor. All zero without a curve or when no point rises above 0.
PowerPeak spec_power_peak(const sim::CarSpec& spec, float factor);
// spec_power_peak(spec, factor).power.
float spec_power_ps(const sim::CarSpec& spec, float factor);

// The whole number shown for a power in PS; the horsepower units take the console's factor.
std::int32_t display_power(float ps, const Units& units);
// The units' label ("PS", "HP", ...).
std::string power_unit(const Units& units);
// A torque in hundredths of a kgf·m as shown: times 7.2329 in console floats for foot-pounds,
// truncated.
std::int32_t display_torque(std::int32_t torque, const Units& units);
// "ft.lb" or "kgf.m".
std::string torque_unit(const Units& units);
// "<whole>.<hundredths><unit>/<rpm text>" of an engine row's torque; empty without the row
// (64 bytes at least) or with a shown torque of 0.
std::string catalog_torque_text(const data::CarDatabase& db, std::uint64_t engine, const Units& units);
// The road speed per second at the rev limit in the tallest gear; 150 when it cannot be had.
float geared_top_speed(const sim::CarSpec& spec);

} // namespace torv::game
