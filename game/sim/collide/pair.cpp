#include "game/sim/collide/pair.h"

#include "engine/sim/collide/pair_ops.h"

namespace kelv::sim::collide {

namespace ops = torv::sim::collide::ops;
namespace k = torv::sim::collide::k;

bool FullForm::level(const Body& a, const Body& b) { return same_level(a, b); }

void FullForm::pair_hit(std::vector<Body>& bodies, int index, F h, F arm_x, F arm_y, F jx, F jy, std::vector<Hit>* out) {
    Body& A = bodies[static_cast<std::size_t>(index)];
    Body& B = bodies[static_cast<std::size_t>(A.pair_other)];
    if (out) {
        const F at_x = A.from_x + arm_x, at_y = A.from_y + arm_y;
        out->push_back(Hit{A.index, 1, A.pair_edge + 8, h, B.index, at_x, at_y, jx, jy});
        out->push_back(Hit{B.index, 1, A.pair_corner, h, A.index, at_x, at_y, -jx, -jy});
    }
    const F g = h * F(k::two);
    ops::raise_jolt(A, g, 1, A.pair_other);
    ops::raise_jolt(B, g, 1, index);
}

bool same_level(const Body& a, const Body& b) {
    const F gap = a.from_z - b.from_z;
    return F(gap.bits & torv::ee::kMaxMagnitude) <= F(k::level_gap);
}

F pair_r2(const Body& a, int j, const Body& b) { return ops::reach_sq<FullForm>(a, j, b); }

void pair_sweep(std::vector<Body>& bodies, int a, int b) { (void)ops::pair_sweep<FullForm>(bodies, a, b); }

void pair_response(std::vector<Body>& bodies, int index, std::vector<Hit>* hits) {
    ops::pair_response<FullForm>(bodies, index, hits);
}

void separate(std::vector<Body>& bodies, int a, int b) { ops::separate<FullForm>(bodies, a, b); }

} // namespace kelv::sim::collide
