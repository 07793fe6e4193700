#pragma once

// The full edition's push-out from walls, once a step for every body before the commit:
// moves the end pose out of the wall segments of the body's road cell near the end positions
// of corners 0 to 6 and marks the corners it puts on a wall line. A host-float side filter
// skips segments on which no try could pass and never changes a result. Each thread keeps its
// own candidate list, which grows once and is reused.

#include "game/sim/collide/body.h"
#include "game/sim/collide/walls.h"

namespace kelv::sim::collide {

void push_out(Body& body, const Walls& walls);

} // namespace kelv::sim::collide
