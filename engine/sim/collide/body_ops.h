#pragma once

// The per-body operations of the collision, written once over a form policy (form.h) and
// instantiated by each form: the outline, the pair tables, the step's start and commit, the
// heading wrap, the feel values, the end pose and the corners' world positions. Every sum,
// product and quotient is one console operation, in the grouping and operand order the
// console game uses. Degenerate sizes take the console's division paths (a zero divisor gives
// the signed maximum); nothing traps. One body per call, on the caller's thread.

#include "engine/base/ee_math.h"
#include "engine/sim/collide/form.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torv::sim::collide::ops {

template <Form M>
void build(typename M::Body& b, F front, F rear, F width, F mass, F yaw_inertia, int index) {
    M::clear(b);
    b.placed = 0;
    b.enabled = 1;
    b.road_seg = -1;
    b.hit_wall = -1;
    for (auto& p : b.points) {
        p.wall = -1;
        p.flags = 0;
    }
    for (auto& e : b.edges) e.wall = -1;
    b.rumble_timer = 0;
    b.peak_timer = 0;
    b.peak = 0u;
    b.rumble_held = 0u;
    M::clear_jolt(b);

    const F hw = width * F(k::half);
    const F cut = width * outline_cut(M::rules(b));
    const F inertia = yaw_inertia * F(k::ten);
    b.index = index;
    b.mass = mass;
    M::keep_shape(b, front, rear, hw, cut, inertia);
    b.inv_mass = ee::div(F(k::one), mass);
    b.inv_inertia = ee::div(F(k::one), inertia);

    // Counter-clockwise from the front right, each corner of the rectangle cut along both sides.
    const F xs[8] = {hw, hw - cut, cut - hw, -hw, -hw, cut - hw, hw - cut, hw};
    const F ys[8] = {front - cut, front, front, front - cut, cut - rear, -rear, -rear, cut - rear};
    F largest{};
    for (int i = 0; i < 8; ++i) {
        auto& p = b.points[i];
        p.x = xs[i];
        p.y = ys[i];
        const F sq = (p.x * p.x) + (p.y * p.y);
        const F len = ee::sqrt(sq);
        p.dir_x = ee::div(p.x, len);
        p.dir_y = ee::div(p.y, len);
        if (i == 0 || sq > largest) largest = sq;
    }
    for (int i = 0; i < 8; ++i) {
        auto& e = b.edges[i];
        const auto& p0 = b.points[i];
        const auto& p1 = b.points[(i + 1) & 7];
        e.x0 = p0.x;
        e.y0 = p0.y;
        e.x1 = p1.x;
        e.y1 = p1.y;
        const F dx = e.x1 - e.x0;
        const F dy = e.y1 - e.y0;
        const F len = ee::sqrt((dy * dy) + (dx * dx));
        e.nx = ee::div(dy, len);
        e.ny = ee::div(-dx, len);
        e.d = ((-e.nx) * e.x0) - (e.ny * e.y0);
    }
    b.radius = ee::sqrt(largest);
}

template <Form M>
void pair_tables(std::vector<typename M::Body>& bodies) {
    const std::size_t n = std::min<std::size_t>(bodies.size(), static_cast<std::size_t>(M::kReach));
    for (auto& a : bodies) {
        for (std::size_t j = 0; j < n; ++j) {
            const F sum = a.radius + bodies[j].radius;
            a.reach_sq[j] = sum * sum;
        }
    }
}

// The squared reach from body a to body b of index j: the table entry while the table holds
// one, else computed as the table would hold it.
template <Form M>
F reach_sq(const typename M::Body& a, int j, const typename M::Body& b) {
    if (j >= 0 && j < M::kReach) return a.reach_sq[static_cast<std::size_t>(j)];
    const F sum = a.radius + b.radius;
    return sum * sum;
}

template <class Body>
void start_points(Body& b) {
    F s, c;
    ee::sincos(b.from_heading, s, c);
    for (auto& p : b.points) {
        p.from_x = ((c * p.x) - (s * p.y)) + b.from_x;
        p.from_y = ((s * p.x) + (c * p.y)) + b.from_y;
    }
}

template <class Body>
void end_points(Body& b) {
    F s, c;
    ee::sincos(b.to_heading, s, c);
    for (auto& p : b.points) {
        p.to_x = ((c * p.x) - (s * p.y)) + b.to_x;
        p.to_y = ((s * p.x) + (c * p.y)) + b.to_y;
    }
}

template <class Body>
void end_pose(Body& b) {
    const F r = b.t_end - b.t_done;
    const F f = ee::is_zero(r) ? F{} : r * b.dt;
    b.move_x = b.vel_x * f;
    b.move_y = b.vel_y * f;
    b.move_z = b.vel_z * f;
    b.move_heading = b.yaw_rate * f;
    b.to_x = b.from_x + b.move_x;
    b.to_y = b.from_y + b.move_y;
    b.to_z = b.from_z + b.move_z;
    b.to_heading = b.from_heading + b.move_heading;
    auto negative = [](F v) { return (v.bits & ee::kSignBit) && !ee::is_zero(v); };
    const bool back_x = negative(b.move_x), back_y = negative(b.move_y);
    const F lo_x = back_x ? b.to_x : b.from_x, hi_x = back_x ? b.from_x : b.to_x;
    const F lo_y = back_y ? b.to_y : b.from_y, hi_y = back_y ? b.from_y : b.to_y;
    b.box_min_x = lo_x + (-b.radius);
    b.box_max_x = hi_x + b.radius;
    b.box_min_y = lo_y + (-b.radius);
    b.box_max_y = hi_y + b.radius;
    b.box_w = b.box_max_x - b.box_min_x;
    b.box_h = b.box_max_y - b.box_min_y;
    end_points(b);
}

template <class Body>
void shift(Body& b, F dx, F dy) {
    b.from_x += dx;
    b.from_y += dy;
    for (auto& p : b.points) {
        p.from_x += dx;
        p.from_y += dy;
    }
}

template <Form M>
void init(typename M::Body& b, F dt) {
    b.dt = dt;
    b.t_end = F(k::one);
    b.from_x = b.pos_x;
    b.from_y = b.pos_y;
    b.from_z = b.pos_z;
    b.from_heading = b.heading;
    b.vel_x = b.in_vel_x;
    b.vel_y = b.in_vel_y;
    b.vel_z = b.in_vel_z;
    b.yaw_rate = b.in_yaw_rate;
    b.hit_front = 0;
    b.hit_rear = 0;
    b.wall_contact = 0;
    b.car_contact = 0;
    b.sensor_before_hit = 0;
    b.impact = 0u;
    b.t_done = 0u;
    M::clear_jolt(b);
    if (b.placed) {
        for (auto& p : b.points) {
            p.from_x = p.to_x;
            p.from_y = p.to_y;
        }
    } else {
        b.placed = 1;
        start_points(b);
    }
}

template <Form M>
void enable(typename M::Body& b, bool on) {
    if (b.enabled && !on)
        for (auto& p : b.points) p.flags &= ~kCornerOnCar;
    b.enabled = on ? 1 : 0;
}

template <class Body>
void reset_hit(Body& b) {
    b.hit_pair = 0;
    b.hit_point = 0;
    b.hit_corner = 0;
    b.sensor_hit = 0;
    b.sensor_time = F(k::two);
}

// Headings are wrapped only beyond about seven and a half turns from zero.
inline F wrap_heading(F h, const Behaviour& rules) {
    const F pi = wrap_pi(rules), two_pi = wrap_two_pi(rules);
    const F a = ee::is_zero(h) ? F{} : F(h.bits & ee::kMaxMagnitude);
    const F s = a + pi;
    const F q = ee::div(s, two_pi);
    if (q < F(k::one)) return h;
    // q is positive, so to_int holds a quotient of 2^31 or more at 2147483647.
    const std::int32_t n = ee::to_int(q);
    if (n < 8) return h;
    const F turns = ee::from_int(n);
    const bool negative = (h.bits & ee::kSignBit) && !ee::is_zero(h);
    return negative ? h + (turns * two_pi) : h + (turns * (-two_pi));
}

template <Form M>
void commit(typename M::Body& b) {
    b.pos_x = b.to_x;
    b.pos_y = b.to_y;
    b.pos_z = b.to_z;
    b.in_vel_x = b.vel_x;
    b.in_vel_y = b.vel_y;
    b.in_vel_z = b.vel_z;
    const Behaviour& rules = M::rules(b);
    if (plain_commit(rules)) {
        b.heading = b.to_heading;
        b.in_yaw_rate = b.yaw_rate;
        return;
    }
    b.heading = wrap_heading(b.to_heading, rules);
    const F limit = yaw_limit(rules);
    const F magnitude = F(b.yaw_rate.bits & ee::kMaxMagnitude);
    if (!ee::is_zero(b.yaw_rate) && magnitude >= limit)
        b.in_yaw_rate = F((b.yaw_rate.bits & ee::kSignBit) | limit.bits);
    else
        b.in_yaw_rate = b.yaw_rate;
}

template <Form M>
void effects(typename M::Body& b, F* rumble_out) {
    const Behaviour& rules = M::rules(b);
    if (b.impact > F{} && (b.peak_timer == 0 || b.peak < b.impact)) {
        b.peak_timer = k::peak_hold;
        b.peak = b.impact;
    } else {
        b.peak_timer = b.peak_timer < 2 ? 0 : b.peak_timer - 1;
        b.peak = b.peak * peak_decay(rules);
    }
    if (b.impact > F(k::one)) b.impact = F(k::one);
    const F v = b.impact;
    const std::int32_t reload = rumble_reload(rules);
    if (b.rumble_timer > 0) {
        if (b.rumble_held < v) {
            if (rumble_out && *rumble_out < v) *rumble_out = v;
            b.rumble_held = v;
            b.rumble_timer = reload;
        } else {
            const bool last = b.rumble_timer == 1;
            --b.rumble_timer;
            if (last && rumble_out) *rumble_out = F{};
        }
    } else if (v > F{}) {
        if (rumble_out) *rumble_out = v;
        b.rumble_held = v;
        b.rumble_timer = reload;
    }
}

} // namespace torv::sim::collide::ops
