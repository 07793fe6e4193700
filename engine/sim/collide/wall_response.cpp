/*
 * Binds the shared wall-answer templates to the core form and turns each answered hit into a
 * Response, in console and double precision.
 */
#include "engine/sim/collide/wall_response.h"

#include "engine/sim/collide/course.h"
#include "engine/sim/collide/wall_response_ops.h"

namespace torv::sim::collide::exact {

void CoreForm::wall_answered(const Body& b, std::uint8_t kind, int part, F at_x, F at_y, F dir_x, F dir_y,
                             F strength, std::vector<Response>* out) {
    if (!out) return;
    Response r;
    r.kind = kind;
    r.body = b.index;
    r.other = -1;
    r.part = part;
    r.other_part = 0;
    r.at_x = ee::to_double(at_x);
    r.at_y = ee::to_double(at_y);
    r.dir_x = ee::to_double(dir_x);
    r.dir_y = ee::to_double(dir_y);
    r.strength_d = ee::to_double(strength);
    r.time = ee::to_double(b.t_done);
    // Keeps the console value beside strength_d, so its exact bits survive the conversion.
    r.strength = strength;
    out->push_back(r);
}

namespace fn {

void point_response(Body& body, std::vector<Response>* responses) {
    if (!body.course) return;
    // Needs hit_wall from a sweep over this same course: it indexes walls() unchecked.
    ops::point_response<CoreForm>(body, body.course->walls(), responses);
}

void corner_response(Body& body, std::vector<Response>* responses) {
    if (!body.course) return;
    // Here the index is edges[hit_edge].wall; hit_wall is not read.
    ops::corner_response<CoreForm>(body, body.course->walls(), responses);
}

} // namespace fn

} // namespace torv::sim::collide::exact
