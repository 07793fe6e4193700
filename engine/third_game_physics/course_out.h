#pragma once

// The course-out test of the chassis step, run right after the ground contact: whether the
// car has left the course, from how many wheels stand on flagged ground inside the pit
// stretch or on soft ground. Verdicts: 1 counted by `off_count`, 2 at once, anything else
// none. Pure functions of the car and the race's rule; any thread, one car at a time.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_physics/ground_contact.h"

namespace torv::sim::exact {

// Whether course distance d lies strictly inside the pit stretch; a distance in the first
// half of the lap counts a lap later, since the stretch may run past the start line.
bool in_pit_stretch(const CourseOut& rule, F distance);

// Acts only while the rule is on, the car is not out yet and a player drives it.
void course_out(Car& car, const CourseOut& rule, const GroundCounts& counts);

} // namespace torv::sim::exact
