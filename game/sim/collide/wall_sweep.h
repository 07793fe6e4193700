#pragma once

// The full edition's wall sweep: the earliest meeting of a body's outline with the course
// walls in one pass, over every corner and edge the body's road cell lists. A winning edge
// also marks the front (edges 0-2) or the rear (edges 4-6). A host-float pass skips the
// console tests that clearly fail and never changes a result. Each thread keeps its own
// candidate list, which grows once and is reused.

#include "game/sim/collide/body.h"
#include "game/sim/collide/walls.h"

namespace kelv::sim::collide {

// True when a wall hit was found this pass.
bool wall_sweep(Body& body, const Walls& walls);
// Tests wall segment index (inside the point table at both ends) against the body.
void sweep_segment(Body& body, const Walls& walls, int index);

} // namespace kelv::sim::collide
