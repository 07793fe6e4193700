#pragma once

// The core form's push-out from walls, once a step for every body before the commit: moves
// the end pose out of the wall segments near the end positions of corners 0 to 6 and marks
// the corners it puts on a wall line. A host-float side filter skips segments on which no try
// could pass and never changes a result. A body without a course is not pushed. Each thread
// keeps its own candidate list, which grows once and is reused.

#include "engine/sim/collide/body.h"

namespace torv::sim::collide::exact::fn {

void push_out(Body& body);
// The same with the side filter off.
void push_out_unfiltered(Body& body);

} // namespace torv::sim::collide::exact::fn
