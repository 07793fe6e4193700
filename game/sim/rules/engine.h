#pragma once

// The engine of the fourth game's car model in console floats: full-throttle and friction
// torques at the engine speed with the engine and oil condition, the output torque with the
// rev limiter and the soft power cap, the two-stage turbocharger, and the shift points.
//
// The torque curve is read for at most 24 points (+0 without reading for fewer than one);
// shift entries stop at the last; divisions by zero saturate as the console's do.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/condition_table.h"
#include "game/sim/record/extra.h"

#include <array>
#include <cstdint>

namespace kelv::sim::rules {

namespace engine_constants {
using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
using torv::ee::constants::kQuarter;
using torv::ee::constants::kThreeQuarters;
using torv::ee::constants::kPadUnit;
inline constexpr F kRpmStep = kPadUnit; // 1/4096
inline constexpr F kIntakeFloor{0x3D800000u};   // 0.0625
inline constexpr F kBlowoffOpen{0x3F666666u};   // 0.9
inline constexpr F kBlowoffShut{0x3F3FFFFFu};   // 0.75 less a unit
inline constexpr F kBlowoffLoad{0x3F4CCCCCu};   // 0.79999995
inline constexpr F kBlowoffScale{0x3B800000u};  // 1/256
inline constexpr F kSpoolTorque{0x4412FFFEu};   // 587.99988
inline constexpr F kSpoolScale{0x3ADEE95Du};    // about 1/588
inline constexpr F kSpoolLevel{0x43000000u};    // 128.0
} // namespace engine_constants

// The nine condition limits c0 to c8 in the table's order.
std::array<F, 9> condition_figures(const ConditionTable& table);

// torque_wot and torque_friction at `omega`.
void engine_torques(torv::sim::exact::Car& car, const DriveExtra& extra, const std::array<F, 9>& condition, bool flag);
// The engine and oil condition's factor on the full-throttle torque; 1.0 with wear off.
F condition_factor(const torv::sim::exact::Car& car, const std::array<F, 9>& condition, bool flag);
// The step's output torque with the turbocharger; the fuel use of the record's fuel state.
F engine_torque(torv::sim::exact::Car& car, DriveExtra& extra, F throttle);
// engine_output of the record's engine block.
F engine_output_torque(torv::sim::exact::Car& car, const DriveExtra& extra, F throttle);
// The output torque at a throttle with the rev limiter and power cap; no turbocharger.
F engine_output(torv::sim::exact::Car& car, const EngineCopy& e, F throttle);
// The boost multiplier of both stages at their speeds, at most 1 + boost_max.
F boost(const EngineCopy& e, std::int16_t speed0, std::int16_t speed1);
inline F boost_capped(const EngineCopy& e, std::int16_t speed0, std::int16_t speed1) { return boost(e, speed0, speed1); }
// One stage's boost at a speed; stage is 0 or 1 (its lowest bit).
F turbo_stage(const EngineCopy& e, std::int16_t speed, int stage);
inline F turbo_boost(const EngineCopy& e, std::int16_t speed, int stage) { return turbo_stage(e, speed, stage); }

// Shift points in rpm, scaled by the record's 128ths for a player's car.
int up_shift_rpm(const torv::sim::exact::Car& car, const DriveExtra& extra);
int down_shift_rpm(const torv::sim::exact::Car& car, const DriveExtra& extra, int gear);

} // namespace kelv::sim::rules
