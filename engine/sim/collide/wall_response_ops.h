#pragma once

// The answer to a wall hit, written once over a form policy (form.h) and instantiated by each
// form: one impulse along the contact normal with a restitution of 0.05 (also for a contact
// already moving away from the wall), a friction impulse of at most half of it against the
// sliding velocity, the vertical velocity stopped but never reversed, the strength added to
// impact and the reports. A point hit (a corner on a wall line) also puts its corner back on
// the line and marks it as resting there; a corner hit (a wall corner on an edge) moves
// nothing. Every operation is one console operation in the console game's grouping and
// operand order; degenerate values take the console's division paths. One body per call.

#include "engine/base/ee_math.h"
#include "engine/sim/collide/body_ops.h"
#include "engine/sim/collide/course.h"
#include "engine/sim/collide/form.h"

#include <vector>

namespace torv::sim::collide::ops {

// A strength is the impulse with its sign cleared; a zero keeps its sign.
inline F strength_of(F j) { return ee::is_zero(j) ? j : F(j.bits & ee::kMaxMagnitude); }

// The friction impulse (fx, fy) and its vertical part fz from the normal impulse (px, py)
// and the contact point's plane velocity (ux, uy).
template <ResponseForm M>
void friction(const typename M::Body& b, F px, F py, F ux, F uy, F& fx, F& fy, F& fz) {
    const bool tested = !M::plain_friction(b);
    const F q = (px * px) + (py * py);
    F h{};
    if (!tested || !ee::is_zero(q)) h = ee::div((ux * px) + (uy * py), q);
    const F tx = (h * px) - ux;
    const F ty = (h * py) - uy;
    const F w = ((tx * tx) + (ty * ty)) + (b.vel_z * b.vel_z);
    if (tested && ee::is_zero(w)) {
        fx = fy = fz = F{};
        return;
    }
    const F kf = M::friction_cap(ee::sqrt(q)) * ee::rsqrt(F(k::one), w);
    const F g = b.mass < kf ? b.mass : kf;
    fx = g * tx;
    fy = g * ty;
    fz = g * (-b.vel_z);
}

// Adds fz / mass to vel_z; a result of the other sign stops it at +0.
template <class Body>
void vertical(Body& b, F fz) {
    const F old = b.vel_z;
    const F now = old + (fz * b.inv_mass);
    const bool was_negative = negative(old);
    if ((was_negative && now > F{}) || (!was_negative && negative(now))) b.vel_z = F{};
    else b.vel_z = now;
}

// Corner hit_corner_index on the wall line through wall point hit_wall of the table.
template <ResponseForm M>
void point_response(typename M::Body& b, const exact::WallPt* walls, std::vector<typename M::Report>* out) {
    const F c = ee::cos(b.from_heading), s = ee::sin(b.from_heading);
    const int kc = b.hit_corner_index & 7;
    const F x = b.edges[kc].x0, y = b.edges[kc].y0;
    const F dx = b.hit_dir_x, dy = b.hit_dir_y;
    const F ndy = -dy;

    const F A = (c * y) + (s * x);
    const F B = (s * y) - (c * x);
    const F ux = b.vel_x - (b.yaw_rate * A);
    const F uy = b.vel_y - (b.yaw_rate * B);
    const F e1 = (c * dx) + (s * dy);
    const F e2 = (s * dx) - (c * dy);
    const F J = (A * ndy) + (B * dx);
    const F a = -((x * e1) - (y * e2));
    const F Y = b.inv_mass + (J * (a * b.inv_inertia));
    F j{};
    if (!ee::is_zero(Y)) {
        const F vn = (ux * ndy) + (uy * dx);
        j = ee::div(M::wall_impulse(vn), Y);
    }
    const F px = j * ndy, py = j * dx;
    const F S = strength_of(j);
    b.impact = b.impact + ee::div(S, F(k::wall_strength));
    M::wall_hit(b, kc, S, out);

    F fx, fy, fz;
    friction<M>(b, px, py, ux, uy, fx, fy, fz);
    const F L = (c * px) + (s * py);
    const F X = ((-s) * px) + (c * py);
    const F Mx = px + fx, Ny = py + fy;

    auto& corner = b.points[kc];
    const exact::WallPt& W = walls[b.hit_wall];
    const F O = corner.from_x - W.x;
    const F P = corner.from_y + W.z;
    const F side = (O * dy) - (P * dx);
    if (side > F{}) {
        const F q = (dx * dx) + (dy * dy);
        const F t = ee::is_zero(q) ? F(k::one) : ee::div((O * dx) + (P * dy), q);
        const F shift_x = ((t * dx) + W.x) - corner.from_x;
        const F shift_y = ((t * dy) - W.z) - corner.from_y;
        b.from_x = b.from_x + shift_x;
        b.from_y = b.from_y + shift_y;
        start_points(b);
    }
    b.vel_x = b.vel_x + (Mx * b.inv_mass);
    b.vel_y = b.vel_y + (Ny * b.inv_mass);
    corner.flags |= kCornerOnWall;
    vertical(b, fz);
    const F U = (x * X) - (y * L);
    b.yaw_rate = b.yaw_rate + (U * b.inv_inertia);
    M::wall_answered(b, 0, kc, corner.from_x, corner.from_y, ndy, dx, S, out);
}

// Wall corner edges[hit_edge].wall of the table on edge hit_edge.
template <ResponseForm M>
void corner_response(typename M::Body& b, const exact::WallPt* walls, std::vector<typename M::Report>* out) {
    const F c = ee::cos(b.from_heading), s = ee::sin(b.from_heading);
    const int m = b.hit_edge & 7;
    const auto& edge = b.edges[m];
    const exact::WallPt& W = walls[edge.wall];
    const F wy = -W.z;

    const F rx = W.x - b.from_x;
    const F ry = wy - b.from_y;
    const F ux = b.vel_x - (b.yaw_rate * ry);
    const F uy = b.vel_y + (b.yaw_rate * rx);
    const F nx = (c * edge.nx) - (s * edge.ny);
    const F ny = (s * edge.nx) + (c * edge.ny);
    const F cr = (rx * ny) - (ry * nx);
    const F Y = b.inv_mass + ((cr * cr) * b.inv_inertia);
    F j{};
    if (!ee::is_zero(Y)) {
        const F vn = (ux * nx) + (uy * ny);
        j = ee::div(M::wall_impulse(vn), Y);
    }
    const F px = j * nx, py = j * ny;
    const F S = strength_of(j);
    b.impact = b.impact + ee::div(S, F(k::wall_strength));
    M::wall_hit(b, 8 + m, S, out);

    F fx, fy, fz;
    friction<M>(b, px, py, ux, uy, fx, fy, fz);
    const F T = (rx * py) - (ry * px);
    b.vel_x = b.vel_x + ((fx + px) * b.inv_mass);
    b.vel_y = b.vel_y + ((fy + py) * b.inv_mass);
    b.yaw_rate = b.yaw_rate + (T * b.inv_inertia);
    vertical(b, fz);
    M::wall_answered(b, 1, m, W.x, wy, nx, ny, S, out);
}

// The jolt of a hit of strength g (already divided): kept from 0.19999999 on, at most 1.0,
// and only when stronger than the step's jolt so far.
template <class Body>
void raise_jolt(Body& b, F g, std::int32_t kind, std::int32_t other) {
    if (g > F(k::one)) g = F(k::one);
    if (ee::is_zero(g) || g < F(k::jolt_floor)) g = F{};
    if (b.jolt < g) {
        b.jolt = g;
        b.jolt_kind = kind;
        b.jolt_other = other;
    }
}

} // namespace torv::sim::collide::ops
