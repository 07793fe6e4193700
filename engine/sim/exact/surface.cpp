/*
 * Turns a ground answer into a surface class; codes outside the remapped four pass through
 * unchanged even with the flag set.
 */
#include "engine/sim/exact/surface.h"

namespace torv::sim::exact {

std::uint8_t surface_index(const Ground& g) {
    if (!(g.flags & 2u)) return g.material;
    switch (g.material) {
    case 0: return 12;
    case 1: return 13;
    case 7: return 12;
    case 9: return 14;
    default: return g.material;
    }
}

} // namespace torv::sim::exact
