#pragma once

// The core form's car against car: the pair sweep, the pair response and the separation, for
// ordered pairs of one body vector. Bodies meet when both are enabled (their byte is 1) and
// their road sections are equal, or the course links the second to the first, or there is no
// course. The reach of a partner past the 32 entries of reach_sq is computed as the table
// would hold it. Indexes outside the vector (and, for the response, an edge or corner outside
// the outline) do nothing.

#include "engine/sim/collide/body.h"

#include <vector>

namespace torv::sim::collide::exact::fn {

// b's corners against a's edges over the rest of the step; true when it recorded a pair hit
// on a. Sets the contact flags of both.
bool pair_sweep(std::vector<Body>& bodies, int a, int b);
// Answers the pair hit recorded on body index; one Response appended last.
void pair_response(std::vector<Body>& bodies, int index, std::vector<Response>* responses);
// Pushes b and a apart when corners of b lie inside a at the start poses.
void separate(std::vector<Body>& bodies, int a, int b);

} // namespace torv::sim::collide::exact::fn
