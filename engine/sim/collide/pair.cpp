/*
 * Binds the shared pair operations to the core form. The `fn` functions instantiate the templates
 * with `CoreForm`, whose members here supply the road section gate and the report of an answered
 * hit.
 */
#include "engine/sim/collide/pair.h"

#include "engine/sim/collide/course.h"
#include "engine/sim/collide/pair_ops.h"

#include <cmath>

namespace torv::sim::collide::exact {

// Only a's course is asked, and with a's section first, so swapping the bodies can change the
// answer when links are one-way.
bool CoreForm::level(const Body& a, const Body& b) {
    if (a.road_seg == b.road_seg || !a.course) return true;
    return a.course->linked(a.road_seg, b.road_seg);
}

void CoreForm::pair_answered(std::vector<Body>& bodies, int index, F sine, F cosine, F px, F py, F ex, F ey,
                             F strength, std::vector<Response>* out) {
    if (!out) return;
    const Body& A = bodies[static_cast<std::size_t>(index)];
    const double s = ee::to_double(sine), c = ee::to_double(cosine);
    const double x = ee::to_double(px), y = ee::to_double(py);
    const double nx = ee::to_double(ex), ny = ee::to_double(ey);
    Response r;
    r.kind = 2;
    r.body = A.index;
    r.other = bodies[static_cast<std::size_t>(A.pair_other)].index;
    r.part = A.pair_edge;
    r.other_part = A.pair_corner;
    // Rotates the contact and adds the start position: sine 1, cosine 0, contact (2, 0) and start
    // (10, 5) give (10, 7). The nesting of the fused steps fixes the rounding, so reordering them
    // can change the last bits.
    r.at_x = std::fma(-s, y, std::fma(c, x, ee::to_double(A.from_x)));
    r.at_y = std::fma(c, y, std::fma(s, x, ee::to_double(A.from_y)));
    // A direction is only rotated, never shifted.
    r.dir_x = std::fma(c, nx, -(s * ny));
    r.dir_y = std::fma(s, nx, c * ny);
    r.strength_d = ee::to_double(strength);
    r.time = ee::to_double(A.t_done);
    r.strength = strength;
    out->push_back(r);
}

namespace fn {

bool pair_sweep(std::vector<Body>& bodies, int a, int b) { return ops::pair_sweep<CoreForm>(bodies, a, b); }

void pair_response(std::vector<Body>& bodies, int index, std::vector<Response>* responses) {
    ops::pair_response<CoreForm>(bodies, index, responses);
}

void separate(std::vector<Body>& bodies, int a, int b) { ops::separate<CoreForm>(bodies, a, b); }

} // namespace fn

} // namespace torv::sim::collide::exact
