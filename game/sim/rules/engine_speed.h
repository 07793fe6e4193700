#pragma once

// The engine speed and the gear changes of the fourth game's car model, after the driveline
// step and the rim speeds: `omega` by clutch state (locked to the gearbox side, meeting it, or
// revving freely against its own inertia), the clutch locking and opening, `rpm`, the gear for
// a road speed, and the gear step by pedal style (the automatic with and without its kickdown
// bias, sequential shifting with a lockout, reverse and the hold of a held car), in console
// floats in the console's order of operations.
//
// Any record and layout bytes are safe: ratio indices stop at 9, down-shift entries at 7,
// `gear_for_speed` tries at most eight gears, wheel loops stop at `wheel_count()`; `rpm` keeps
// the console's 16-bit store, so a huge `omega` wraps it. The computer drives when `control` is
// 1 or `driver_kind` non-zero.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/wheel_layout.h"

namespace kelv::sim::rules {

namespace gear_constants {
using torv::ee::constants::kRpmToRad;
using torv::ee::constants::kSixty;
using torv::ee::constants::kTwoPi;
using torv::ee::constants::kThreeQuarters;
inline constexpr F kBrakeOpen = kThreeQuarters; // 0.75
inline constexpr F kStandSpeed{0x4031C71Au};  // 2.7777772
using torv::ee::constants::kKmh;
inline constexpr F kCreep = kKmh; // 0.27777776: 1 km/h
inline constexpr F kCreepBack{0xBE8E38E3u};
using torv::ee::constants::kThree;
inline constexpr F kLift{0x3D4CCCCCu};        // 0.049999997
inline constexpr F kBrakeHard{0x3F4CCCCCu};   // 0.79999995
using torv::ee::constants::kQuarter;
} // namespace gear_constants

// omega by clutch state, the clutch's locking and opening, then rpm; tables may be null.
void engine_speed(torv::sim::exact::Car& car, DriveExtra& extra, const WheelLayout& layout, const DriveTables* tables);
// rpm from omega, never below the idle floor (idle - 1; 0 for gearbox 4), in 16 bits.
void engine_rpm(torv::sim::exact::Car& car, const DriveExtra& extra);
// The gear that suits a road speed.
int gear_for_speed(const torv::sim::exact::Car& car, const DriveExtra& extra, F speed);
// The automatic's new gear, or -1 for no change.
int shift_auto(torv::sim::exact::Car& car, const DriveExtra& extra, const WheelLayout& layout, const TireExtra& tire,
               const DriveTables& tables, bool kickdown);
// One gear step by the car's pedal style.
void gear_step(torv::sim::exact::Car& car, DriveExtra& extra, const WheelLayout& layout, const TireExtra& tire,
               const DriveTables& tables);

} // namespace kelv::sim::rules
