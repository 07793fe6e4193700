#pragma once

// The full edition's car against car: the pair sweep, the pair response and the separation,
// for ordered pairs of one body vector. Bodies meet when both are enabled and their heights
// lie within 4.0 of each other; the reach to bodies 6 and up is computed, to bodies 0 to 5
// read from reach_sq. Indexes outside the vector (and, for the response, an edge or corner
// outside the outline) do nothing.

#include "game/sim/collide/body.h"

#include <vector>

namespace kelv::sim::collide {

// |a.from_z - b.from_z| <= 4.0.
bool same_level(const Body& a, const Body& b);
// The squared reach between a and b, whose index is j.
F pair_r2(const Body& a, int j, const Body& b);
// b's corners against a's edges over the rest of the step: records the earliest entry as a's
// pair hit and sets the contact flags of both.
void pair_sweep(std::vector<Body>& bodies, int a, int b);
// Answers the pair hit recorded on body index; two Hits (A's edge, B's corner) and the jolts.
void pair_response(std::vector<Body>& bodies, int index, std::vector<Hit>* hits);
// Pushes b and a apart when corners of b lie inside a at the start poses.
void separate(std::vector<Body>& bodies, int a, int b);

} // namespace kelv::sim::collide
