#pragma once

// The core form's answer to a wall hit found by the wall sweep: an impulse with a restitution
// of 0.05 and friction, the strength added to impact and one Response appended last (when a
// list is given). A point hit puts its corner back on the wall line and marks it resting
// there; a corner hit moves nothing. The rule "the wall friction" at release 2 runs the
// friction's divisions without their zero tests. The wall points come from the body's course;
// a body without one answers nothing.

#include "engine/sim/collide/body.h"

#include <vector>

namespace torv::sim::collide::exact::fn {

// Corner hit_corner_index on the wall line of segment hit_wall.
void point_response(Body& body, std::vector<Response>* responses);
// Wall corner edges[hit_edge].wall on edge hit_edge.
void corner_response(Body& body, std::vector<Response>* responses);

} // namespace torv::sim::collide::exact::fn
