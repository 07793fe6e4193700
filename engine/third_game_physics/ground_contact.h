#pragma once

// The ground under the four wheels from the course ground query, each contact's surface copied
// into its wheel, and the road-surface bumps: a sine and a cosine wave over the ground
// position, scaled by the surface's amplitude. A record the query leaves unanswered (g.miss
// set) gives its wheel a bump of 0 and nothing else of it is read. Materials above 15 use
// their low four bits for the bump and soft lookups. Pure functions of the car and the course
// ground; any thread, one car at a time.

#include "engine/course/exact_course.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

struct GroundCounts {
    unsigned flagged = 0; // answered wheels on ground whose flags have bit 0 set
    unsigned soft = 0;    // answered wheels on soft material
};

// The soft word of surface (g.material & 15) is non-zero; the raw material, not remapped.
bool soft_material(const Ground& g, const SurfaceBumps& bumps);
// r = sin(n x) + cos(n z); kind 1: r x r with the sign of r.
F bump_wave(int kind, F x, F z, F wave_number);
// flag: bit 4 of x535 may be set by flagged ground.
GroundCounts ground_contact(Car& car, const CourseGround& ground, const SurfaceBumps& bumps, bool flag);
// The counts over the stored contacts.
GroundCounts ground_counts(const Car& car, const SurfaceBumps& bumps);

} // namespace torv::sim::exact
