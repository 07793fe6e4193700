#pragma once

// The Forelap car's driving aids: the understeer and oversteer indicators, traction control,
// the per-wheel brake limit with the stability aid's single-wheel braking and easing, the
// loose-course brake cut and the speed hold, in console floats on the core car record.
// `aids[0]` of the car record holds its own settings, `ai.aids` those a computer drives with.
//
// Any record bytes are safe: wheels run to the layout's wheel count (at most 4), a wheel's
// axle counts by its lowest bit, gears by their low three bits, curve counts are bounded by
// the points a curve holds, and a zero total grip or wheelbase divides as the console does.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/forelap/tables.h"
#include "game/sim/rules/aid_tables.h"

#include <cstdint>

namespace kelv::sim::forelap {

struct CarPart;

// The race's aid record for one car, built by the session each step.
struct AidRace {
    std::uint8_t loose = 0;               // 1 on a loose-surface course
    std::array<std::uint8_t, 2> limit{};  // km/h, 0 none: [0] control other than 2, [1] control 2
    std::uint8_t cap = 0;                 // km/h
    std::uint8_t cap_on = 0;              // 1 while the car's cap countdown runs
};

// The whole aid step of one car.
void aids(torv::sim::exact::Car& car, const CarPart& part, const AidTables& tables, const AidRace& race);
void steer_indicators(torv::sim::exact::Car& car, const CarPart& part, const AidTables& tables);
void tcs(torv::sim::exact::Car& car, const CarPart& part, const AidTables& tables,
         const torv::sim::exact::Aids& settings);
void brakes(torv::sim::exact::Car& car, const CarPart& part, const AidTables& tables, const AidRace& race,
            const torv::sim::exact::Aids& settings, bool ascc_active);
void ascc(torv::sim::exact::Car& car, const AidTables& tables, const torv::sim::exact::Aids& settings,
          rules::BrakeShares& shares, bool ascc_active);
// Caps the throttle to hold `limit` (m/s).
void hold_speed(torv::sim::exact::Car& car, torv::ee::F limit);
bool ascc_on(const AidTables& tables, const torv::sim::exact::Aids& settings);
// The byte of x × 128 (wrapping) as a fraction of 128: 1.0 gives 1.0, 2.0 gives 0, -0.5 1.5.
torv::ee::F curve_a_byte(torv::ee::F x);

} // namespace kelv::sim::forelap
