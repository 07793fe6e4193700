#pragma once

// The push-out from walls, written once over a form policy (form.h) and instantiated by each
// form: wherever an outline edge at the end pose crosses a nearby wall segment with one corner
// on the wall's closed side and its neighbour on the open side, the end pose moves: onto the
// wall end that lies inside the outline (corner push), onto the wall line with the corner
// marked as resting there (line push, a corner at most 0.5 inside), or along the wall to the
// segment's end (a deeper corner). Positions only; at most sixteen tries a segment, each
// moving once, and the candidate list of the start serves the whole push-out. Every
// operation is one console operation in the console game's grouping and operand order.

#include "engine/base/ee_math.h"
#include "engine/sim/collide/body_ops.h"
#include "engine/sim/collide/course.h"
#include "engine/sim/collide/form.h"

#include <bit>

namespace torv::sim::collide::ops {

// The box over the end positions of corners 0 to 6 (corner 7 does not widen it).
template <class Body>
void push_box(const Body& b, F& min_x, F& min_y, F& max_x, F& max_y) {
    min_x = max_x = b.points[0].to_x;
    min_y = max_y = b.points[0].to_y;
    for (int k = 0; k < 7; ++k) {
        const auto& p = b.points[k];
        if (p.to_x < min_x) min_x = p.to_x;
        if (p.to_x > max_x) max_x = p.to_x;
        if (p.to_y < min_y) min_y = p.to_y;
        if (p.to_y > max_y) max_y = p.to_y;
    }
}

// The side values (dx (y - py)) - (dy (x - px)) of the corners' end positions.
template <class Body>
void push_sides(const Body& b, F dx, F dy, F px, F py, F* c) {
    for (int k = 0; k < 8; ++k) c[k] = (dx * (b.points[k].to_y - py)) - (dy * (b.points[k].to_x - px));
}

// Whether any try could pass when the corners in `open` end clearly on the open side and
// those in `closed` clearly on the closed side: a try needs an unmarked corner not clearly
// open beside one not clearly closed. A segment without one moves nothing.
template <class Body>
bool push_may_pass(const Body& b, unsigned open, unsigned closed) {
    unsigned free = 0;
    for (int k = 0; k < 8; ++k) free |= static_cast<unsigned>(b.points[k].flags == 0) << k;
    const std::uint8_t inside = static_cast<std::uint8_t>(~open & free);
    const std::uint8_t outside = static_cast<std::uint8_t>(~closed);
    return (inside & (std::rotl(outside, 1) | std::rotr(outside, 1))) != 0;
}

// The segment step for wall segment i; true when the body moved.
template <ResponseForm M>
bool push_segment(typename M::Body& b, const exact::WallPt* walls, int i) {
    const exact::WallPt& P = walls[i];
    const exact::WallPt& Q = walls[exact::wall_next(walls, i)];
    const F dx = Q.x - P.x, dy = P.z - Q.z;
    const F px = P.x, py = -P.z, qx = Q.x, qy = -Q.z;
    const F lsq = (dx * dx) + (dy * dy);
    F c[8];
    push_sides(b, dx, dy, px, py, c);
    bool moved = false;
    for (int n = 0; n < 16; ++n) {
        const int kc = n & 7;
        const int m = n < 8 ? (kc + 7) & 7 : (kc + 1) & 7;
        auto& corner = b.points[kc];
        if (corner.flags != 0 || !(c[kc] < F{}) || !(c[m] > F{})) continue;
        const F xk = corner.to_x, yk = corner.to_y;
        const F xm = b.points[m].to_x, ym = b.points[m].to_y;
        const F ax = xk - px, ay = yk - py;
        const F ex = xk - xm, ey = yk - ym;
        const F s1 = (ex * (ym - py)) - (ey * (xm - px));
        if (s1 < F{}) continue;
        const F s2 = (ex * (ym - qy)) - (ey * (xm - qx));
        if (s2 > F{}) continue;
        const F proj = (ax * dx) + (ay * dy);
        if (proj < F{} || proj > lsq) {
            // The wall end inside the outline: the nearest point of edge m-k meets it.
            const bool at_p = proj < F{};
            const F W = at_p ? xm - px : xm - qx;
            const F R = at_p ? ym - py : ym - qy;
            const F el = (ex * ex) + (ey * ey);
            const F f = ee::is_zero(el) ? F{} : ee::div(((-W) * ex) - (R * ey), el);
            const F ox = (f * ex) + W, oy = (f * ey) + R;
            b.to_x = b.to_x - ox;
            b.to_y = b.to_y - oy;
            end_points(b);
        } else {
            F u, v;
            if (!ee::is_zero(lsq)) {
                v = ee::rsqrt(F(k::one), lsq);
                u = ee::div(proj, lsq);
            } else {
                u = proj;
                v = M::open_zero_lsq(b) ? ee::rsqrt(F(k::one), lsq) : F(k::one);
            }
            const F H = (u * dx) - ax, G = (u * dy) - ay;
            const F d2 = (H * H) + (G * G);
            if (d2 > F(k::quarter)) {
                // Deep inside: slide to Q (neighbour before) or to P (neighbour after).
                const F a = n < 8 ? F(k::one) - u : -u;
                b.to_x = b.to_x + (a * dx);
                b.to_y = b.to_y + (a * dy);
                end_points(b);
            } else {
                b.to_x = b.to_x + H;
                b.to_y = b.to_y + G;
                end_points(b);
                corner.wall = i;
                corner.flags |= kCornerOnWall;
                corner.wall_dir_y = dy * v;
                corner.wall_dir_x = dx * v;
            }
        }
        push_sides(b, dx, dy, px, py, c);
        moved = true;
    }
    return moved;
}

} // namespace torv::sim::collide::ops
