#include "game/sim/collide/wall_sweep.h"

#include "engine/sim/collide/wall_sweep_ops.h"

#include <vector>

namespace kelv::sim::collide {

namespace ops = torv::sim::collide::ops;

bool wall_sweep(Body& body, const Walls& walls) {
    thread_local std::vector<int> cand;
    ops::sweep_reset(body);
    F min_x, min_y, max_x, max_y;
    ops::sweep_box(body, min_x, min_y, max_x, max_y);
    cand.clear();
    walls.each(body.road_seg, min_x, -max_y, max_x, -min_y, cand);
    ops::HostPose pose;
    ops::load_host(body, pose);
    for (int i : cand) ops::sweep_segment(body, walls.points.data(), i, 0u, &pose);
    return ops::sweep_result<true>(body);
}

void sweep_segment(Body& body, const Walls& walls, int index) {
    ops::HostPose pose;
    ops::load_host(body, pose);
    ops::sweep_segment(body, walls.points.data(), index, 0u, &pose);
}

} // namespace kelv::sim::collide
