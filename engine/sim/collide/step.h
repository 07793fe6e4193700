#pragma once

// The core form's collision step, once a simulation step after every car has moved: the
// contact persistence and wall hold of every pass, the earliest wall or car hit of all bodies
// answered (at most two a step), the stuck check, the push-out, the commit and the feel
// values. Every body reads its own inputs (in_dt, ghost, steer_pct, control, rumble_out,
// course, behaviour). A body vector is stepped by one thread at a time; different vectors
// may step on different threads.

#include "engine/sim/collide/body.h"

#include <vector>

namespace torv::sim::collide::exact {

// One step with no pass when passes < 1, one when it is 1, two when it is 2 or more. The
// responses append to the list when one is given.
void step_all(std::vector<Body>& bodies, std::vector<Response>* responses, int passes);
// A wall-only step of body index (nothing when it lies outside the vector).
void step_walls(std::vector<Body>& bodies, int index, std::vector<Response>* responses, int passes);

namespace fn {

// The car contacts of body i kept for this pass.
void persist(std::vector<Body>& bodies, int i);
// The wall contacts of the body held; nothing without a course.
void hold(Body& body);
// Frees a slow car caught on a wall by turning it with its steering; t is the step time of
// the step's last answered hit (1.0 for none).
void stuck(Body& body, F t);
// Moves the start pose to step time t.
void advance(Body& body, F t);
// Notes a sensor crossing that came before step time t.
void sensor_check(Body& body, F t);

} // namespace fn

} // namespace torv::sim::collide::exact
