#include "game/sim/ai/bvex_tables.h"

namespace kelv::sim::ai {

BVexTables BVexTables::load(const Program&) { return {}; }

} // namespace kelv::sim::ai
