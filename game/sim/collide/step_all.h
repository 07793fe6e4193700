#pragma once

// One collision step of all bodies: moves them (position, velocity, heading, yaw rate), fills
// each body's contact fields and, when given, the hit list. A least form in this build: the
// bodies keep the pose they were given and nothing is hit; the call is logged in the rules'
// step log (kelv::sim::rules::step_calls).
//
// Threads: one body vector per thread.

#include "game/sim/collide/body.h"
#include "game/sim/collide/walls.h"

#include <vector>

namespace kelv::sim::collide {

void step_all(std::vector<Body>& bodies, std::vector<CarIn>& inputs, const Walls& walls, std::vector<Hit>* hits);

} // namespace kelv::sim::collide
