#pragma once

// The hybrid drive's and the electric motor's tables as the drivetrain tables hold them.
//
// Threads: plain functions; any thread.

#include "engine/sim/exact/car.h"
#include "game/sim/rules/extra.h"
#include "game/sim/rules/tables.h"
#include "game/sim/rules/wheel_layout.h"

#include <cstdint>

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

// Empty until the hybrid drive reads its tables.
HybridTables hybrid_tables(const Program& program);
inline constexpr std::uint32_t kMotorTablesAt = 0x62045A;

// The 27 bytes at kMotorTablesAt and their stored-charge figure.
MotorTables motor_tables(const Program& program);

// Until the hybrid drive and the electric motors come, these are plain stand-ins: the hybrid
// box and the rear motor give +0, the engine of a motor car gets the whole throttle, an idling
// motor car's engine gives its plain torque at the throttle (the full store) and the front
// motors do nothing.
F hybrid_box(torv::sim::exact::Car& car, const HybridCar& hybrid_car, HybridState& state, const HybridTables& tables,
             std::uint16_t idle_rpm);
F hybrid_box(torv::sim::exact::Car& car, DriveExtra& extra, HybridState& state, const HybridTables& tables,
             std::uint16_t idle_rpm);
F motor_engine_throttle(const torv::sim::exact::Car& car, const MotorTables& tables);
F rear_motor(torv::sim::exact::Car& car, HybridState& state, const MotorTables& tables);
F idle_charge(torv::sim::exact::Car& car, DriveExtra& extra, const MotorTables& tables);
void front_motors(torv::sim::exact::Car& car, DriveExtra& extra, const TireExtra& tire, const WheelLayout& layout,
                  const MotorTables& tables);

} // namespace kelv::sim::rules
