#pragma once

// The wall sweep of one body, written once over a form policy (form.h) and instantiated by
// each form: the reset of the corner and edge records, the swept box, the test of one wall
// segment against the corners' paths (point hits) and of a wall corner against the outline's
// edges (corner hits), and the choice of the earliest hit. Every sum, product, quotient and
// comparison is one console operation in the console game's grouping and operand order. A
// segment marked as a sensor only records the earliest sensor time. One body per call.

#include "engine/base/ee_math.h"
#include "engine/sim/collide/course.h"
#include "engine/sim/collide/form.h"

namespace torv::sim::collide::ops {

template <class Body>
void sweep_reset(Body& b) {
    for (auto& p : b.points) {
        p.hit = 0;
        p.hit_time = F(k::two);
    }
    for (auto& e : b.edges) {
        e.hit = 0;
        e.hit_time = F(k::two);
    }
}

// The box over every corner's start and end: min x, min y, max x, max y in the plane.
template <class Body>
void sweep_box(const Body& b, F& min_x, F& min_y, F& max_x, F& max_y) {
    min_x = max_x = b.points[0].from_x;
    min_y = max_y = b.points[0].from_y;
    for (const auto& p : b.points) {
        if (p.from_x < min_x) min_x = p.from_x;
        if (p.from_x > max_x) max_x = p.from_x;
        if (p.to_x < min_x) min_x = p.to_x;
        if (p.to_x > max_x) max_x = p.to_x;
        if (p.from_y < min_y) min_y = p.from_y;
        if (p.from_y > max_y) max_y = p.from_y;
        if (p.to_y < min_y) min_y = p.to_y;
        if (p.to_y > max_y) max_y = p.to_y;
    }
}

inline F magnitude(F v) { return F(v.bits & ee::kMaxMagnitude); }

// Segment i from P = i to Q = wall_next(i); corners whose bit is set in `skip` are known to
// end on the open side and take no point test.
template <class Body>
void sweep_segment(Body& b, const exact::WallPt* walls, int i, unsigned skip) {
    const exact::WallPt& P = walls[i];
    const exact::WallPt& Q = walls[exact::wall_next(walls, i)];
    const F dx = Q.x - P.x;
    const F dy = P.z - Q.z;
    const F px = P.x;
    const F py = -P.z;
    const F qx = Q.x;
    const F qy = -Q.z;
    const bool sensor = (P.flags & exact::kWallSensor) != 0;

    for (int k = 0; k < 8; ++k) {
        auto& c = b.points[k];
        if (c.flags != 0 || (skip >> k & 1u)) continue;
        const F x0 = c.from_x, y0 = c.from_y, x1 = c.to_x, y1 = c.to_y;
        const F s1 = (dx * (y1 - py)) - (dy * (x1 - px));
        if (!(s1 < F{})) continue;
        const F s0 = (dx * (y0 - py)) - (dy * (x0 - px));
        if (!(s0 > F{})) continue;
        const F mx = x1 - x0;
        const F my = y1 - y0;
        const F a = (mx * (y0 - py)) - (my * (x0 - px));
        if (a < F{}) continue;
        const F bq = (mx * (y0 - qy)) - (my * (x0 - qx));
        if (bq > F{}) continue;
        const F den = s0 + magnitude(s1);
        const F t = ee::is_zero(den) ? F(k::one) : ee::div(s0, den);
        if (!(t < c.hit_time)) continue;
        if (sensor) {
            if (t < b.sensor_time) {
                b.sensor_time = t;
                b.sensor_hit = 1;
            }
            continue;
        }
        const F len = ee::sqrt((dx * dx) + (dy * dy));
        c.hit_time = t;
        c.hit = 1;
        c.wall = i;
        if (ee::is_zero(len)) {
            c.wall_dir_x = F(k::one);
            c.wall_dir_y = F{};
        } else {
            c.wall_dir_x = ee::div(dx, len);
            c.wall_dir_y = ee::div(dy, len);
        }
    }

    if ((P.flags & exact::kWallCorner) == 0) return;
    for (int n = 0; n < 8; ++n) {
        const int k = (n + 7) & 7; // edge 7 first, then 0 to 6
        const auto& A = b.points[k];
        const auto& B = b.points[(k + 1) & 7];
        const F e1 = ((B.to_x - A.to_x) * (py - A.to_y)) - ((B.to_y - A.to_y) * (px - A.to_x));
        if (!(e1 > F{})) continue;
        const F e0 = ((B.from_x - A.from_x) * (py - A.from_y)) - ((B.from_y - A.from_y) * (px - A.from_x));
        if (!(e0 < F{})) continue;
        const F amx = A.to_x - A.from_x;
        const F amy = A.to_y - A.from_y;
        const F bmx = B.to_x - B.from_x;
        const F bmy = B.to_y - B.from_y;
        const F nx = B.from_x - A.from_x;
        const F ny = B.from_y - A.from_y;
        const F ka = (amx * ny) - (amy * nx);
        const F cs = (amx * (py - A.from_y)) - (amy * (px - A.from_x));
        const F gs = (bmx * (py - B.from_y)) - (bmy * (px - B.from_x));
        const F kb = (bmx * ny) - (bmy * nx);
        if (ka < F{} && (cs > F{} || gs > F{})) continue;
        if (kb < F{} && (cs < F{} || gs < F{})) continue;
        if (cs < F{} || gs > F{}) continue;
        const F den = e0 - e1;
        const F t = ee::is_zero(den) ? F(k::one) : ee::div(e0, den);
        auto& e = b.edges[k];
        if (sensor) {
            if (t < b.sensor_time) {
                b.sensor_time = t;
                b.sensor_hit = 1;
            }
        } else if (t < e.hit_time) {
            e.hit_time = t;
            e.wall = i;
            e.hit = 1;
        }
    }
}

// The earliest hit of the sweep written to the body; edge_sides sets the front or rear flag
// for a winning edge as well. True when there is one.
template <bool edge_sides, class Body>
bool sweep_result(Body& b) {
    F best = F(k::two);
    int winner = -1;
    bool corner = false;
    for (int k = 0; k < 8; ++k) {
        const auto& p = b.points[k];
        if (p.hit != 0 && p.flags == 0 && p.hit_time < best) {
            best = p.hit_time;
            winner = k;
            corner = true;
        }
        const auto& e = b.edges[k];
        if (e.hit != 0 && e.hit_time < best) {
            best = e.hit_time;
            winner = k;
            corner = false;
        }
    }
    if (winner < 0) return false;
    b.hit_time = b.t_done + (best * (b.t_end - b.t_done));
    b.wall_contact = 1;
    if (corner) {
        const auto& p = b.points[winner];
        b.hit_point = 1;
        b.hit_corner_index = winner;
        b.hit_wall = p.wall;
        b.hit_dir_x = p.wall_dir_x;
        b.hit_dir_y = p.wall_dir_y;
        if (winner <= 3) b.hit_front = 1;
        else b.hit_rear = 1;
    } else {
        b.hit_corner = 1;
        b.hit_edge = winner;
        if constexpr (edge_sides) {
            if (winner <= 2) b.hit_front = 1;
            else if (winner >= 4 && winner <= 6) b.hit_rear = 1;
        }
    }
    return true;
}

} // namespace torv::sim::collide::ops
