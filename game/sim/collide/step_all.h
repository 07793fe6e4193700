#pragma once

// The full edition's collision step, once a simulation step after every car has moved: the
// contact persistence and wall hold of every pass, the earliest wall or car hit of all bodies
// answered (at most two a step), the sensor notes, the stuck nudge, the push-out, the commit
// and the feel values. Each body's dt, ghost switch, nudge permission, steering and rumble
// target come from its CarIn. A body vector is stepped by one thread at a time; different
// vectors may step on different threads.

#include "game/sim/collide/body.h"
#include "game/sim/collide/walls.h"

#include <vector>

namespace kelv::sim::collide {

// One step of all bodies; the responses append to hits when given (it is not emptied).
// Throws std::invalid_argument, changing nothing, when inputs is shorter than bodies.
void step_all(std::vector<Body>& bodies, const std::vector<CarIn>& inputs, const Walls& walls, std::vector<Hit>* hits);

} // namespace kelv::sim::collide
