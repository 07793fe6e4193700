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

#include <cmath>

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

// A host-float copy of the corners' positions for a quick rejection of the two side tests
// of a corner (s1, s0) or of an edge (e1, e0). A value is usable when it is a console zero
// or lies in 2^-40 .. 2^60: then no console difference or product of the tests flushes or
// overflows, and the console's truncations, like the host's roundings, stay within 2^-20 of
// the bound used below, far inside the tolerance of 2^-14 of it. Tests with an unusable
// value are never rejected here.
struct HostPose {
    // Per corner k: start (f) and end (t) positions and their magnitudes; of edge k (corner
    // k to corner k + 1) at the end (1) and the start (0): its differences and the sums of
    // their ends' magnitudes.
    float fx[8], fy[8], tx[8], ty[8];
    float afx[8], afy[8], atx[8], aty[8];
    float ex1[8], ey1[8], sx1[8], sy1[8];
    float ex0[8], ey0[8], sx0[8], sy0[8];
    unsigned usable = 0; // bit k: corner k's positions are usable
};

inline bool usable(F v) {
    const std::uint32_t e = ee::exponent_field(v);
    return e == 0 || (e >= 87 && e < 187);
}
inline float host(F v) { return ee::is_zero(v) ? 0.0f : ee::to_host(v); }

template <class Body>
void load_host(const Body& b, HostPose& h) {
    h.usable = 0;
    for (int k = 0; k < 8; ++k) {
        const auto& p = b.points[k];
        h.fx[k] = host(p.from_x);
        h.fy[k] = host(p.from_y);
        h.tx[k] = host(p.to_x);
        h.ty[k] = host(p.to_y);
        if (usable(p.from_x) && usable(p.from_y) && usable(p.to_x) && usable(p.to_y)) h.usable |= 1u << k;
    }
    for (int k = 0; k < 8; ++k) {
        h.afx[k] = std::fabs(h.fx[k]);
        h.afy[k] = std::fabs(h.fy[k]);
        h.atx[k] = std::fabs(h.tx[k]);
        h.aty[k] = std::fabs(h.ty[k]);
    }
    for (int k = 0; k < 8; ++k) {
        const int j = (k + 1) & 7;
        h.ex1[k] = h.tx[j] - h.tx[k];
        h.ey1[k] = h.ty[j] - h.ty[k];
        h.sx1[k] = h.atx[j] + h.atx[k];
        h.sy1[k] = h.aty[j] + h.aty[k];
        h.ex0[k] = h.fx[j] - h.fx[k];
        h.ey0[k] = h.fy[j] - h.fy[k];
        h.sx0[k] = h.afx[j] + h.afx[k];
        h.sy0[k] = h.afy[j] + h.afy[k];
    }
}

// Bit k of points: corner k's end is clearly on the open side (s1 > 0) or its start clearly
// on the closed side (s0 < 0); of edges: P is clearly outside edge k's end line (e1 < 0) or
// inside its start line (e0 > 0). Each side value a (y - py) - b (x - px) is compared with
// its bound |a| (|y| + |py|) + |b| (|x| + |px|) times 2^-14, plus 2^-100.
inline void host_reject(const HostPose& h, F dx_, F dy_, F px_, F py_, bool points_too, unsigned& points,
                        unsigned& edges) {
    points = 0;
    edges = 0;
    if (!usable(dx_) || !usable(dy_) || !usable(px_) || !usable(py_)) return;
    const float dx = host(dx_), dy = host(dy_), px = host(px_), py = host(py_);
    const float adx = std::fabs(dx), ady = std::fabs(dy), apx = std::fabs(px), apy = std::fabs(py);
    constexpr float scale = 0x1p-14f, floor = 0x1p-100f;
    std::int32_t pout[8], eout[8];
    for (int k = 0; k < 8; ++k) {
        const float s1 = (dx * (h.ty[k] - py)) - (dy * (h.tx[k] - px));
        const float m1 = (adx * (h.aty[k] + apy)) + (ady * (h.atx[k] + apx));
        const float s0 = (dx * (h.fy[k] - py)) - (dy * (h.fx[k] - px));
        const float m0 = (adx * (h.afy[k] + apy)) + (ady * (h.afx[k] + apx));
        const float e1 = (h.ex1[k] * (py - h.ty[k])) - (h.ey1[k] * (px - h.tx[k]));
        const float b1 = (h.sx1[k] * (apy + h.aty[k])) + (h.sy1[k] * (apx + h.atx[k]));
        const float e0 = (h.ex0[k] * (py - h.fy[k])) - (h.ey0[k] * (px - h.fx[k]));
        const float b0 = (h.sx0[k] * (apy + h.afy[k])) + (h.sy0[k] * (apx + h.afx[k]));
        pout[k] = (s1 > (m1 * scale) + floor) | (s0 < -((m0 * scale) + floor));
        eout[k] = (e1 < -((b1 * scale) + floor)) | (e0 > (b0 * scale) + floor);
    }
    unsigned pm = 0, em = 0;
    for (int k = 0; k < 8; ++k) {
        pm |= static_cast<unsigned>(pout[k]) << k;
        em |= static_cast<unsigned>(eout[k]) << k;
    }
    const unsigned both = h.usable & ((h.usable >> 1) | (h.usable << 7));
    points = points_too ? pm & h.usable : 0u;
    edges = em & both & 0xFFu;
}

// Segment i from P = i to Q = wall_next(i); corners whose bit is set in `skip` are known to
// end on the open side and take no point test. With a host pose, tests it rejects are
// skipped too (point tests only when host_points).
template <class Body, bool host_points = true>
void sweep_segment(Body& b, const exact::WallPt* walls, int i, unsigned skip, const HostPose* pose = nullptr) {
    const exact::WallPt& P = walls[i];
    const exact::WallPt& Q = walls[exact::wall_next(walls, i)];
    const F dx = Q.x - P.x;
    const F dy = P.z - Q.z;
    const F px = P.x;
    const F py = -P.z;
    const F qx = Q.x;
    const F qy = -Q.z;
    const bool sensor = (P.flags & exact::kWallSensor) != 0;
    const bool corner = (P.flags & exact::kWallCorner) != 0;
    unsigned edge_skip = 0;
    if (pose) {
        unsigned point_skip = 0;
        host_reject(*pose, dx, dy, px, py, host_points, point_skip, edge_skip);
        skip |= point_skip;
        if (!corner) edge_skip = 0;
    }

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

    if (!corner) return;
    for (int n = 0; n < 8; ++n) {
        const int k = (n + 7) & 7; // edge 7 first, then 0 to 6
        if (edge_skip >> k & 1u) continue;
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
