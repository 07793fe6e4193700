#include "game/sim/rules/hybrid.h"

namespace kelv::sim::rules {

HybridTables hybrid_tables(const Program&) { return HybridTables{}; }

MotorTables motor_tables(const Program&) { return MotorTables{}; }

} // namespace kelv::sim::rules
