#pragma once

// The collision step's own operations, written once over a form policy (form.h) and used by
// both forms: the car contacts kept from pass to pass (persist), the wall contacts held
// (hold, set_tangent), the advance of a body to a step time, the sensor note, the stuck tests,
// and the order of one whole step over a step policy. Every sum, product and quotient is one
// console operation in the console game's grouping and operand order.
//
// Marks left stale by an owner that changed the body vector are dropped: a car contact whose
// `other` is not another body of the vector or whose `other_edge` lies outside 0 to 7 loses
// bit 1, a wall contact whose `wall` lies outside the table loses bit 0, and a wall walk that
// would reach a point outside the table is not taken.

#include "engine/base/ee_float.h"
#include "engine/sim/collide/body_ops.h"
#include "engine/sim/collide/course.h"
#include "engine/sim/collide/form.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torv::sim::collide::ops {

namespace step_detail {
inline bool positive(F v) { return !(v.bits & ee::kSignBit) && !ee::is_zero(v); }
inline bool in_table(int i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; }
} // namespace step_detail

// The corner's wall direction: the unit vector of (a, b), or (1, 0) for no length.
template <class Point>
void set_tangent(Point& p, F a, F b) {
    const F len = ee::sqrt((a * a) + (b * b));
    if (!ee::is_zero(len)) {
        const F inv = ee::div(F(k::one), len);
        p.wall_dir_y = b * inv;
        p.wall_dir_x = a * inv;
    } else {
        p.wall_dir_x = F(k::one);
        p.wall_dir_y = F{};
    }
}

// set_tangent of the last (a, b) it was given, for the corners held along one segment: the
// direction depends on the two patterns alone.
struct Tangents {
    std::uint32_t a = 0, b = 0;
    F x{}, y{};
    bool held = false;

    template <class Point>
    void set(Point& p, F ta, F tb) {
        if (!held || a != ta.bits || b != tb.bits) {
            set_tangent(p, ta, tb);
            *this = {ta.bits, tb.bits, p.wall_dir_x, p.wall_dir_y, true};
            return;
        }
        p.wall_dir_x = x;
        p.wall_dir_y = y;
    }
};

// The car contacts of body i: each touching corner still along the other car's edge pushes
// both bodies apart by half its penetration, and a closing speed across that edge is taken
// away half from each car.
template <ResponseForm M>
void persist(std::vector<typename M::Body>& bodies, int i) {
    using step_detail::positive;
    const auto n = bodies.size();
    if (!step_detail::in_table(i, n)) return;
    auto& A = bodies[static_cast<std::size_t>(i)];
    if (!M::on(A.enabled)) return;
    // The edge of the last corner: nothing here moves the corners' start points, so the
    // corners along one edge share its direction and inverse squared length.
    int last_other = -1, last_edge = -1;
    F ex{}, ey{}, inv{};
    for (auto& P : A.points) {
        if (!(P.flags & kCornerOnCar)) continue;
        const int o = P.other, e = P.other_edge;
        if (o == i || !step_detail::in_table(o, n) || e < 0 || e > 7) {
            P.flags &= ~kCornerOnCar;
            continue;
        }
        auto& B = bodies[static_cast<std::size_t>(o)];
        const auto& C0 = B.points[static_cast<std::size_t>(e)];
        const F dx = P.from_x - C0.from_x;
        const F dy = P.from_y - C0.from_y;
        if (o != last_other || e != last_edge) {
            const auto& C1 = B.points[static_cast<std::size_t>((e + 1) & 7)];
            ey = C1.from_y - C0.from_y;
            ex = C1.from_x - C0.from_x;
            inv = ee::div(F(k::one), (ex * ex) + (ey * ey));
            last_other = o;
            last_edge = e;
        }
        const F t = ((dx * ex) + (dy * ey)) * inv;
        if (!ee::is_zero(t) && (negative(t) || (t.bits & ee::kMaxMagnitude) > k::one)) {
            P.flags &= ~kCornerOnCar;
            continue;
        }
        const F c = (dx * ey) - (dy * ex);
        if (positive(c)) {
            P.flags &= ~kCornerOnCar;
        } else {
            const F hx = ((ex * t) - dx) * F(k::half);
            const F hy = ((ey * t) - dy) * F(k::half);
            A.from_x = A.from_x + hx;
            A.from_y = A.from_y + hy;
            B.from_x = B.from_x - hx;
            B.from_y = B.from_y - hy;
        }
        const F rx = A.vel_x - B.vel_x;
        const F ry = A.vel_y - B.vel_y;
        const F vn = (rx * ey) - (ry * ex);
        if (!negative(vn)) continue;
        const F s = ((rx * ex) + (ry * ey)) * inv;
        const F cx = ((ex * s) - rx) * F(k::half);
        const F cy = ((ey * s) - ry) * F(k::half);
        A.vel_x = A.vel_x + cx;
        A.vel_y = A.vel_y + cy;
        B.vel_x = B.vel_x - cx;
        B.vel_y = B.vel_y - cy;
    }
}

// The wall contacts of one body over a table of count points. With own_dir the velocity is
// kept along each corner's own wall direction (full form), else along hit_dir (core form).
template <bool own_dir, class Body>
void hold(Body& b, const exact::WallPt* W, std::size_t count) {
    using step_detail::in_table;
    using step_detail::positive;
    Tangents tangents;
    for (auto& P : b.points) {
        if (!(P.flags & kCornerOnWall)) continue;
        int w = P.wall;
        if (!in_table(w, count)) {
            P.flags &= ~kCornerOnWall;
            continue;
        }
        F tx = P.wall_dir_x, ty = P.wall_dir_y;
        F dx = P.from_x - W[w].x;
        F dy = P.from_y + W[w].z;
        F s = (dx * tx) + (dy * ty);
        int to = -1;
        if (negative(s)) {
            const int q = exact::wall_prev(W, w);
            if (in_table(q, count)) {
                tangents.set(P, W[w].x - W[q].x, W[q].z - W[w].z);
                to = q;
            }
        } else {
            const int nx = exact::wall_next(W, w);
            if (in_table(nx, count)) {
                const F L = ((W[nx].x - W[w].x) * tx) - ((W[nx].z - W[w].z) * ty);
                if (ee::compare(L, s) < 0) {
                    const int m = exact::wall_next(W, nx);
                    if (in_table(m, count)) {
                        tangents.set(P, W[m].x - W[nx].x, W[nx].z - W[m].z);
                        to = nx;
                    }
                }
            }
        }
        if (to >= 0) {
            P.wall = to;
            tx = P.wall_dir_x;
            ty = P.wall_dir_y;
            w = to;
            dx = P.from_x - W[w].x;
            dy = P.from_y + W[w].z;
            s = (dx * tx) + (dy * ty);
        }
        const F vn = (b.vel_x * ty) - (b.vel_y * tx);
        if (negative(vn)) {
            P.flags &= ~kCornerOnWall;
            continue;
        }
        const F dn = (dx * ty) - (dy * tx);
        if (!positive(dn)) {
            P.flags &= ~kCornerOnWall;
            continue;
        }
        const F px = (W[w].x + (tx * s)) - P.from_x;
        const F py = ((-W[w].z) + (ty * s)) - P.from_y;
        b.from_x = b.from_x + px;
        b.from_y = b.from_y + py;
        const F hx = own_dir ? tx : b.hit_dir_x;
        const F hy = own_dir ? ty : b.hit_dir_y;
        const F vx = b.vel_x, vy = b.vel_y;
        const F g = (hx * vx) + (hy * vy);
        b.vel_y = g * hy;
        b.vel_x = g * hx;
        const F ax = vx - b.vel_x;
        const F ay = vy - b.vel_y;
        const F rx = P.from_x - b.from_x;
        const F ry = P.from_y - b.from_y;
        b.yaw_rate = b.yaw_rate - ((((rx * ay) - (ry * ax)) * b.mass) * b.inv_inertia);
    }
}

// Moves the start pose to step time t.
template <class Body>
void advance(Body& b, F t) {
    const F r = b.t_end - b.t_done;
    if (!ee::is_zero(r)) {
        const F w = ee::div(t - b.t_done, r);
        b.move_x = b.move_x * w;
        b.move_y = b.move_y * w;
        b.move_z = b.move_z * w;
        b.move_heading = b.move_heading * w;
    } else {
        b.move_x = F(b.move_x.bits & ee::kSignBit);
        b.move_y = F(b.move_y.bits & ee::kSignBit);
        b.move_z = F(b.move_z.bits & ee::kSignBit);
        b.move_heading = F(b.move_heading.bits & ee::kSignBit);
    }
    b.from_x = b.from_x + b.move_x;
    b.from_y = b.from_y + b.move_y;
    b.from_z = b.from_z + b.move_z;
    b.from_heading = b.from_heading + b.move_heading;
    b.t_done = t;
    start_points(b);
}

// Notes a sensor crossed before step time t.
template <ResponseForm M>
void sensor_check(typename M::Body& b, F t) {
    if (!M::on(b.sensor_hit)) return;
    const F T = ((b.t_end - b.t_done) * b.sensor_time) + b.t_done;
    if (ee::compare(T, t) < 0) b.sensor_before_hit = 1;
}

// The body touches a wall: its pass's point or corner hit, the step's wall contact, a corner
// resting on a wall, a corner's or an edge's wall hit of the pass.
template <ResponseForm M>
bool touches_wall(const typename M::Body& b) {
    if (M::on(b.hit_point) || M::on(b.hit_corner) || M::on(b.wall_contact)) return true;
    for (int k = 0; k < 8; ++k) {
        if (b.points[k].flags & kCornerOnWall) return true;
        if (M::on(b.points[k].hit) || M::on(b.edges[k].hit)) return true;
    }
    return false;
}

// The speed and time tests of the stuck check: both plane speeds below 1 and t zero or below
// the limit.
template <class Body>
bool stuck_slow_early(const Body& b, F t, F limit) {
    if (ee::exponent_field(b.vel_x) > 126 || ee::exponent_field(b.vel_y) > 126) return false;
    return ee::is_zero(t) || ee::compare(t, limit) < 0;
}

// The full form's stuck nudge of one body: with may_nudge exactly 1, a wall contact, both
// plane speeds below 1 and t zero or below 0x3DCCCCCC, the yaw rate gains steer x 20 x dt and
// the end pose is computed again.
template <ResponseForm M>
void nudge_full(typename M::Body& b, F t, std::uint8_t may_nudge, F steer) {
    if (may_nudge != 1) return;
    if (!touches_wall<M>(b)) return;
    if (!stuck_slow_early(b, t, F(0x3DCCCCCCu))) return;
    const F a = steer * F(0x41A00000u);
    const F d = a * b.dt;
    b.yaw_rate = b.yaw_rate + d;
    end_pose(b);
}

// A step policy S for run_step names:
//   Body, Form                    the body record and its ResponseForm
//   start(i)                      the per-step start and the collision switch of body i
//   persist_hold(i)               persist(bodies, i), then the hold of body i
//   wall_sweep(i)                 the wall sweep of body i; true on a hit
//   pair_sweep(i, j)              the car pair sweep of body i against body j
//   separate(i, j), pair_response(i), point_response(i), corner_response(i)
//   sensor_check(i, t)            the full form's sensor check (nothing in the core form)
//   finish(i, t)                  stuck check, push-out, commit and feel values of body i
// One whole step with at most `passes` passes (already 0, 1 or 2).
template <class S>
void run_step(S& s, std::vector<typename S::Body>& bodies, int passes) {
    using M = typename S::Form;
    const int n = static_cast<int>(bodies.size());
    for (int i = 0; i < n; ++i) s.start(i);
    F last = F(k::one);
    for (int pass = 0; pass < passes; ++pass) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (j != i) s.separate(i, j);
        for (int j = 0; j < n; ++j) s.persist_hold(j);
        for (int j = 0; j < n; ++j) end_pose(bodies[static_cast<std::size_t>(j)]);
        if (n == 0) break;
        F best = F(k::two);
        int which = -1;
        bool wall = false;
        for (int i = 0; i < n; ++i) {
            auto& b = bodies[static_cast<std::size_t>(i)];
            reset_hit(b);
            if (s.wall_sweep(i) && ee::compare(b.hit_time, best) < 0) {
                best = b.hit_time;
                which = i;
                wall = true;
            }
            for (int j = 0; j < n; ++j)
                if (j != i) s.pair_sweep(i, j);
            if (M::on(b.hit_pair) && ee::compare(b.hit_time, best) < 0) {
                best = b.hit_time;
                which = i;
                wall = false;
            }
        }
        for (int i = 0; i < n; ++i) s.sensor_check(i, best);
        if (which < 0) break;
        for (int i = 0; i < n; ++i) advance(bodies[static_cast<std::size_t>(i)], best);
        if (wall) {
            if (M::on(bodies[static_cast<std::size_t>(which)].hit_point)) s.point_response(which);
            else s.corner_response(which);
        } else {
            s.pair_response(which);
        }
        last = best;
    }
    for (int i = 0; i < n; ++i) s.finish(i, last);
}

} // namespace torv::sim::collide::ops
