#pragma once

// The full edition's answer to a wall hit found by the wall sweep: an impulse with a
// restitution of 0.05 and friction, the strength added to impact, a Hit appended right after
// it (when a list is given) and the step's jolt raised. A point hit puts its corner back on
// the wall line and marks it resting there; a corner hit moves nothing.

#include "game/sim/collide/body.h"
#include "game/sim/collide/walls.h"

#include <vector>

namespace kelv::sim::collide {

// Corner hit_corner_index on the wall line of segment hit_wall.
void point_response(Body& body, const Walls& walls, std::vector<Hit>* hits);
// Wall corner edges[hit_edge].wall on edge hit_edge.
void corner_response(Body& body, const Walls& walls, std::vector<Hit>* hits);

} // namespace kelv::sim::collide
