/*
 * Collects the wall segments around a body's end pose once, then runs the segment step on each in
 * list order, so a later segment works on the pose left by earlier ones.
 */
#include "engine/sim/collide/push_out.h"

#include "engine/sim/collide/course.h"
#include "engine/sim/collide/push_out_ops.h"
#include "engine/sim/collide/wall_sweep.h"

#include <vector>

namespace torv::sim::collide::exact::fn {

namespace {

template <bool filtered>
void push(Body& b) {
    thread_local std::vector<int> cand;
    F min_x, min_y, max_x, max_y;
    ops::push_box(b, min_x, min_y, max_x, max_y);
    cand.clear();
    if (!b.course) return;
    // Wall z runs opposite to body y, so the range is negated and its ends swap: y 2 to 5 becomes
    // z -5 to -2.
    b.course->wall_candidates(min_x, -max_y, max_x, -min_y, b.road_seg, cand);
    const WallPt* walls = b.course->walls();
    EndPoints ends;
    if constexpr (filtered) ends.load(b);
    for (int i : cand) {
        if constexpr (filtered) {
            const WallPt& p = walls[i];
            const WallPt& q = walls[wall_next(walls, i)];
            unsigned open = 0, closed = 0;
            ends.sides(q.x - p.x, p.z - q.z, p.x, -p.z, open, closed);
            if (!ops::push_may_pass(b, open, closed)) continue;
        }
        if (ops::push_segment<CoreForm>(b, walls, i)) {
            // The move made the loaded end corners stale.
            if constexpr (filtered) ends.load(b);
        }
    }
}

} // namespace

void push_out(Body& body) { push<true>(body); }
void push_out_unfiltered(Body& body) { push<false>(body); }

} // namespace torv::sim::collide::exact::fn
