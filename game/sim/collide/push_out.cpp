#include "game/sim/collide/push_out.h"

#include "engine/sim/collide/push_out_ops.h"
#include "engine/sim/collide/wall_sweep.h"

#include <vector>

namespace kelv::sim::collide {

namespace ops = torv::sim::collide::ops;

void push_out(Body& body, const Walls& walls) {
    thread_local std::vector<int> cand;
    F min_x, min_y, max_x, max_y;
    ops::push_box(body, min_x, min_y, max_x, max_y);
    cand.clear();
    walls.each(body.road_seg, min_x, -max_y, max_x, -min_y, cand);
    const WallPt* pts = walls.points.data();
    torv::sim::collide::exact::EndPoints ends;
    ends.load_corners(body);
    for (int i : cand) {
        const WallPt& p = pts[i];
        const WallPt& q = pts[torv::sim::collide::exact::wall_next(pts, i)];
        unsigned open = 0, closed = 0;
        ends.sides(q.x - p.x, p.z - q.z, p.x, -p.z, open, closed);
        if (!ops::push_may_pass(body, open, closed)) continue;
        if (ops::push_segment<FullForm>(body, pts, i)) ends.load_corners(body);
    }
}

} // namespace kelv::sim::collide
