#include "engine/sim/collide/wall_sweep.h"

#include "engine/sim/collide/wall_sweep_ops.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace torv::sim::collide::exact {

namespace {

constexpr std::uint32_t kLargeField = EndPoints::kLarge;
// Below 2^-40 a console difference may flush to zero, an error no relative tolerance covers.
constexpr std::uint32_t kSmallField = 87;

bool tiny(F v) { return !ee::is_zero(v) && ee::exponent_field(v) < kSmallField; }

double host(F v) { return ee::is_zero(v) ? 0.0 : static_cast<double>(ee::to_host(v)); }

// The pose's host-float rejections include the open mask of EndPoints::sides (the same
// test with its tolerance), so the hot loop reads the pose only.
void filtered_segment(Body& body, const WallPt* walls, int index, const ops::HostPose& pose) {
    ops::sweep_segment(body, walls, index, 0u, &pose);
}

template <bool filtered>
bool sweep(Body& b) {
    thread_local std::vector<int> cand;
    ops::sweep_reset(b);
    F min_x, min_y, max_x, max_y;
    ops::sweep_box(b, min_x, min_y, max_x, max_y);
    if (b.course) {
        cand.clear();
        b.course->wall_candidates(min_x, -max_y, max_x, -min_y, b.road_seg, cand);
        const WallPt* walls = b.course->walls();
        ops::HostPose pose;
        if constexpr (filtered) ops::load_host(b, pose);
        for (int i : cand) {
            if constexpr (filtered) filtered_segment(b, walls, i, pose);
            else ops::sweep_segment(b, walls, i, 0u);
        }
    }
    return ops::sweep_result<false>(b);
}

} // namespace

// In double precision, with the tolerance far beyond the console's roundings. Values from
// 2^-40 to 2^60 keep every console difference and product clear of the flush to zero, so a
// corner or line with a smaller non-zero value is left unclassified.
void EndPoints::sides(F dx, F dy, F px, F py, unsigned& open, unsigned& closed) const {
    open = 0;
    closed = 0;
    if (!valid) return;
    for (F v : {dx, dy, px, py})
        if (ee::exponent_field(v) >= kLargeField || tiny(v)) return;
    const double hdx = host(dx), hdy = host(dy), hpx = host(px), hpy = host(py);
    const double adx = std::fabs(hdx), ady = std::fabs(hdy), apx = std::fabs(hpx), apy = std::fabs(hpy);
    for (int k = 0; k < 8; ++k) {
        if (tiny(end_x[k]) || tiny(end_y[k])) continue;
        const double ex = host(end_x[k]), ey = host(end_y[k]);
        const double d = hdx * (ey - hpy) - hdy * (ex - hpx);
        const double m = adx * std::max(std::fabs(ey), apy) + ady * std::max(std::fabs(ex), apx);
        const double tol = m * 0x1p-14 + 0x1p-100;
        if (d > tol) open |= 1u << k;
        else if (d < -tol) closed |= 1u << k;
    }
}

void sweep_segment(Body& body, const WallPt* walls, int index, const EndPoints& ends) {
    const WallPt& p = walls[index];
    const WallPt& q = walls[wall_next(walls, index)];
    unsigned open = 0, closed = 0;
    ends.sides(q.x - p.x, p.z - q.z, p.x, -p.z, open, closed);
    ops::HostPose pose;
    ops::load_host(body, pose);
    ops::sweep_segment(body, walls, index, open, &pose);
}

void sweep_segment_unfiltered(Body& body, const WallPt* walls, int index) {
    ops::sweep_segment(body, walls, index, 0u);
}

namespace fn {

bool wall_sweep(Body& body) { return sweep<true>(body); }
bool wall_sweep_unfiltered(Body& body) { return sweep<false>(body); }

} // namespace fn

} // namespace torv::sim::collide::exact
