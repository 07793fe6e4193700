#include "game/sim/ai/tables.h"

namespace kelv::sim::ai {

Tables Tables::load(const Program&) { return Tables{}; }

} // namespace kelv::sim::ai
