#include "game/sim/collide/wall_response.h"

#include "engine/sim/collide/wall_response_ops.h"

namespace kelv::sim::collide {

namespace ops = torv::sim::collide::ops;
namespace k = torv::sim::collide::k;

void FullForm::wall_hit(Body& b, int part, F strength, std::vector<Hit>* out) {
    if (out) out->push_back(Hit{b.index, 0, part, strength, -1, F{}, F{}, F{}, F{}});
    ops::raise_jolt(b, torv::ee::div(strength, F(k::wall_jolt)), 0, -1);
}

void point_response(Body& body, const Walls& walls, std::vector<Hit>* hits) {
    ops::point_response<FullForm>(body, walls.points.data(), hits);
}

void corner_response(Body& body, const Walls& walls, std::vector<Hit>* hits) {
    ops::corner_response<FullForm>(body, walls.points.data(), hits);
}

} // namespace kelv::sim::collide
