#pragma once

// Traction control (a throttle cut against wheel spin), the brake aid (each wheel's brake
// held to its tyre's brake slip target) and the stability control inside it (brake shares
// against understeer and oversteer), in console floats in the console's order of
// operations. The aid pass runs `tcs` and then `brakes` once per step and car.
//
// Any record bytes are safe: wheel loops stop at the layout's `wheel_count()`; a wheel whose
// axle byte is 2 or more takes no shares and one whose side byte is 2 or more only the
// per-axle ones; tyre record numbers are taken modulo 6, curve counts at most 12; a traction
// class of 5 or more has the factor 1.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/aid_tables.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Aids;
using torv::sim::exact::Car;

void tcs(Car& car, AidExtra& aid, const TireExtra& tire, const DriveExtra& drive, const WheelLayout& layout,
         const AidTables& tables, const Aids& settings);
// 1 below the threshold, falling by `gain` per unit above it, never below 0.
F tcs_lateral(F x, F gain, F threshold);
void brakes(Car& car, AidExtra& aid, const TireExtra& tire, const WheelLayout& layout, const AidTables& tables,
            const AidRace& race, const Aids& settings, bool stability);
void ascc(Car& car, AidExtra& aid, const Aids& settings, BrakeShares& shares, bool stability,
          const AidTables& tables);
void apply_shares(Car& car, const WheelLayout& layout, const BrakeShares& shares, std::array<F, 4>& targets);
// The value at key x of a curve of n points whose keys ascend and whose values must be
// negative (0 at the first that is not).
F rising_slip(std::int16_t n, const F* values, const F* keys, F x);
// The same over descending keys and positive values (0 at the first that is not); +0 for a
// count below 1.
F falling_slip(std::int16_t n, const F* values, const F* keys, F x);

} // namespace kelv::sim::rules
