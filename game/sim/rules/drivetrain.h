#pragma once

// The drivetrain's tables and its leaf steps on single wheels and axles: the driven axle's
// speed, the clutch and brakes, one torque per wheel, torque vectoring and the rim speeds
// with the differentials, in console floats in the console's order of operations.
//
// Drive kinds (`DriveCopy::layout`) 0 to 10; a higher kind drives no axle (speed +0).
// Differential kinds (`diff_type`): 0 none, 1 locked, 2 open, 3 and 4 limited slip, 5
// viscous, 6 and 7 open with vectoring; a higher kind leaves the rims as they are. Gearbox
// kinds (`DriveCopy::kind`): 0 stepped, 1 and 2 continuously variable, 3 hybrid box, 4 direct
// electric. Clutch states: 0 open, 1 engaged, 2 engaging, 3 shifting.
//
// Any record and layout bytes are safe: wheel loops stop at the layout's `wheel_count()`; an
// axle's first wheel is its low two bits, an axle's or wheel's end and the main axle their
// lowest bit; a partner above 3 is none; gear indices stop at 9.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/tables.h"
#include "game/sim/record/wheel_layout.h"

#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

namespace drive_constants {
using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kHundredth;
inline constexpr F kStandSpeed{0x4031C71Cu};    // 2.7777777: 10 km/h
inline constexpr F kStandBack{0xC031C71Cu};     // -2.7777777
using torv::ee::constants::kQuarter;
using torv::ee::constants::kTenKmh;
inline constexpr F kVectorLow = kTenKmh; // 2.7777774
using torv::ee::constants::kFifty;
inline constexpr F kVectorHigh = kFifty; // 50.0
inline constexpr F kSteerGain{0x40747648u};     // 3.8197193
inline constexpr F kEighth{0x3E000000u};
inline constexpr F kVectorGain{0x3EE00000u};    // 0.4375
inline constexpr F kVectorLoss{0x3F100000u};    // 0.5625
} // namespace drive_constants

// Console addresses and sizes of the coupling, rate and shift bytes.
inline constexpr std::uint32_t kCouplingBytes = 0x62030A;
inline constexpr std::uint32_t kRateBytes = 0x6220F4;
inline constexpr std::uint32_t kShiftBytes = 0x622110;
inline constexpr int kCouplingSize = 14;
inline constexpr int kRateSize = 14;
inline constexpr int kShiftSize = 12;

// Unpacks the 14 coupling, 14 rate and 12 shift bytes; the hybrid and motor tables stay empty.
DriveTables drive_tables(const unsigned char* coupling, const unsigned char* rates, const unsigned char* shifts);
// The three blocks read with Program::b in increasing address order, unpacked.
DriveTables drive_tables_bytes(const Program& program);
// drive_tables_bytes with the hybrid and motor tables.
DriveTables drive_tables(const Program& program);

// The driven axle's speed from `axle_speed` by drive kind.
F driven_axle_speed(const torv::sim::exact::Car& car, const DriveCopy& d);
// The speed at the gearbox side of the clutch, never below +0.
F wheel_side_speed(const torv::sim::exact::Car& car, const DriveCopy& d);

// The clutch state, the brake torque of each wheel and the wheels' drive flags.
void brakes_and_clutch(torv::sim::exact::Car& car, DriveExtra& extra, const WheelLayout& layout);
// Each wheel's torque from its tyre's reactions and its brake.
void wheel_torques(torv::sim::exact::Car& car, const DriveExtra& extra, const WheelLayout& layout);
// Torque between the wheels of an axle with a vectoring differential (at most four pairs).
void vectoring(torv::sim::exact::Car& car, const DriveExtra& extra, const WheelLayout& layout);
// The rim speeds of axle pairs 0 and 1 from their axle's speed and differential.
void wheel_speeds(torv::sim::exact::Car& car, const DriveExtra& extra, const WheelLayout& layout);

} // namespace kelv::sim::rules
