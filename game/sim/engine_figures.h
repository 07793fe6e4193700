#pragma once

// The figures the menus show of a built car, in console floats: the engine's peaks and its
// power and torque curves (with the power cap's soft knee), the extra power of electric
// motors, the gear chart, the car's 0-to-1 evaluation and the engine-condition factor of a
// garage car's mileage and oil.
//
// Bounds: a torque curve is read for at most 24 points whatever its count says; curve engine
// speeds are signed 16-bit values (a rounded speed outside that range is dropped, so every
// kept speed has its curve entries), so the sweep from the first to the larger of the last
// and the rev limit has at most 983 steps; a gear chart shows at most nine forward gears.
// Console division never traps: zero caps, softness or ratios give the console's results.
//
// Pure functions of their arguments and of the program's tables; any thread.

#include "engine/base/ee_float.h"
#include "game/sim/record/extra.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::sim {

struct Program;
struct Record;

struct EngineFigures {
    torv::ee::F max_power;  // PS
    torv::ee::F max_torque; // kgf·m
    std::uint16_t power_rpm = 0;
    std::uint16_t torque_rpm = 0;
    std::uint16_t rev_limit = 0;
    std::vector<std::int16_t> curve_rpms;
    std::vector<torv::ee::F> curve_power;
    std::vector<torv::ee::F> curve_torque;
};

// Entry 0 is reverse, entries 1 to 9 the forward gears; unfilled entries are 0.
struct GearChart {
    std::uint32_t gears = 0;
    std::array<std::uint16_t, 10> from_rpm{};
    std::array<std::uint16_t, 10> to_rpm{};
    std::array<torv::ee::F, 10> from_speed{};
    std::array<torv::ee::F, 10> to_speed{};
};

// Distances in the units of a garage car's condition block; the negative ends stand for
// running in and fresh oil. Old oil costs from `old_oil_start` (program byte 0x620DB0) up to
// its full loss at `old_oil_full` (0x620DAF), the cap that garage cars' oil is held to.
struct ConditionLimits {
    torv::ee::F run_in_mileage;
    torv::ee::F run_in_loss;
    torv::ee::F wear_start;
    torv::ee::F wear_full;
    torv::ee::F wear_loss;
    torv::ee::F fresh_oil;
    torv::ee::F oil_effect;
    torv::ee::F old_oil_full;
    torv::ee::F old_oil_start;
    std::uint8_t old_oil_ignored = 0; // set on the Japanese release of the full edition
};

// The torque after the power cap at angular speed `w` (rad/s).
torv::ee::F capped_torque(const rules::EngineCopy& block, torv::ee::F torque, torv::ee::F w);
// Every torque of the curve is scaled by `factor` (1.0 for an engine in perfect condition).
EngineFigures engine_figures(const rules::EngineCopy& block, torv::ee::F factor);
// In PS.
torv::ee::F extra_power(const rules::DriveCopy& driveline, const Program& program);
GearChart gear_chart(const rules::DriveCopy& driveline, const rules::EngineCopy& engine);
torv::ee::F evaluation(const Record& record, torv::ee::F power, torv::ee::F torque);
ConditionLimits condition_limits(const Program& program);
// 1.0 for `unaffected` without reading the program.
torv::ee::F engine_condition(const Program& program, torv::ee::F mileage, torv::ee::F oil, bool unaffected);

} // namespace kelv::sim
