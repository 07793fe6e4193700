#pragma once

// The driveline step of the fourth game's car model: the torque of the engine (or the hybrid
// box, or the engine and a rear motor) through the clutch and gearbox to the two axle pairs,
// shared by the drive kind and the centre coupling, the continuously variable gearbox's ratio,
// the engine speed while the clutch slips, and the axle speeds, in console floats in the
// console's order of operations.
//
// Kinds, gearbox kinds and clutch states are those of drivetrain.h. `axle_speed`,
// `drive_torque` and the axle inertias are kept per axle pair, as the rim speeds and the
// engine speed read them, so only the first two pairs are integrated; the wheels' torque sums
// are per axle. Any record and layout bytes are safe: wheel loops stop at the layout's
// `wheel_count()`; a wheel's and a pair's axle, the main axle and a first wheel take their
// low bits; a partner above 3 is none; gear indices stop at 9.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/wheel_layout.h"

namespace kelv::sim::rules {

namespace driveline_constants {
inline constexpr F kLock{0x47BF67FFu};         // 97999.99: the centre asked to lock
inline constexpr F kMinusLock{0xC7BF67FFu};
inline constexpr F kAssist{0x42440000u};       // 49.0
inline constexpr F kAssistPower{0x47BA6233u};  // 95428.4
using torv::ee::constants::kRpmToRad;
inline constexpr F kPedalShare{0x3ECCCCCCu};   // 0.39999998
inline constexpr F kPedalBase{0x3F199999u};    // 0.59999996
inline constexpr F kSlipTorque{0x3D4CCCCCu};   // 0.049999997
inline constexpr F kSlipFree{0x42517082u};     // 52.35987: 500 rpm
inline constexpr F kSlipSpan{0x44517082u};     // 837.75793
inline constexpr F kSlipCap{0x3F900000u};      // 1.125
inline constexpr F kHandbrake{0x3E4CCCCCu};    // 0.19999999
using torv::ee::constants::kThreeQuarters;
inline constexpr F kBrakeHard = kThreeQuarters; // 0.75
inline constexpr F kStraight{0x3F7D70A2u};     // 0.98999989
} // namespace driveline_constants

// One step of the driveline: drive marks, clutch torque, slipping clutch, fuel, the centre
// coupling, axle speeds.
void axle_step(torv::sim::exact::Car& car, DriveExtra& extra, const WheelLayout& layout, const DriveTables& tables);

} // namespace kelv::sim::rules
