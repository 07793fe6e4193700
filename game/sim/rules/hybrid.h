#pragma once

// The hybrid drive's and the electric motor's tables as the drivetrain tables hold them.
//
// Threads: plain functions; any thread.

#include "game/sim/rules/tables.h"

namespace kelv::sim {
struct Program;
}

namespace kelv::sim::rules {

// Empty until the hybrid drive reads its tables.
HybridTables hybrid_tables(const Program& program);
inline constexpr std::uint32_t kMotorTablesAt = 0x62045A;

// The 27 bytes at kMotorTablesAt and their stored-charge figure.
MotorTables motor_tables(const Program& program);

} // namespace kelv::sim::rules
