#pragma once

// Car against car, written once over a form policy (form.h) and instantiated by each form:
// the pair sweep (the earliest entry of one body's corner into another's outline during the
// rest of the step, recorded on the body whose edge is crossed), the pair response (one
// frictionless impulse with a restitution of 0.5 on both cars, whichever way the contact
// points move, the gap closed half by each, the corner marked as touching) and the
// separation of outlines that overlap at the start of a pass. The sines and cosines are the
// separate console sin and cos. Every operation is one console operation in the console
// game's grouping and operand order. Two bodies of one vector per call.

#include "engine/base/ee_math.h"
#include "engine/sim/collide/body_ops.h"
#include "engine/sim/collide/form.h"
#include "engine/sim/collide/wall_response_ops.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torv::sim::collide::ops {

template <class Body>
bool valid_pair(const std::vector<Body>& bodies, int a, int b) {
    const auto n = static_cast<std::ptrdiff_t>(bodies.size());
    return a >= 0 && b >= 0 && a < n && b < n;
}

// A host copy of a's edges for a quick rejection of the first two tests of a corner against
// an edge (the end outside its line, the start inside it). With every value a console zero or
// of magnitude 2^-40 to 2^60, no console product or sum of the tests flushes or overflows and
// their truncations stay within 2^-20 of the bound |X| |nx| + |Y| |ny| + |d|; a test is only
// rejected when the host value lies beyond 2^-14 of that bound (plus 2^-100), where the console
// value has the same sign. Tests it cannot decide go to the console arithmetic.
struct HostEdges {
    float nx[8], ny[8], d[8], anx[8], any[8], ad[8];
    bool usable = true;
};

inline bool usable_value(F v) {
    const std::uint32_t e = ee::exponent_field(v);
    return e == 0 || (e >= 87 && e < 187);
}
inline float host_value(F v) { return ee::is_zero(v) ? 0.0f : ee::to_host(v); }

template <class Body>
void load_edges(const Body& a, HostEdges& h) {
    for (int j = 0; j < 8; ++j) {
        const auto& e = a.edges[j];
        h.usable = h.usable && usable_value(e.nx) && usable_value(e.ny) && usable_value(e.d);
        h.nx[j] = host_value(e.nx);
        h.ny[j] = host_value(e.ny);
        h.d[j] = host_value(e.d);
    }
    for (int j = 0; j < 8; ++j) {
        h.anx[j] = std::fabs(h.nx[j]);
        h.any[j] = std::fabs(h.ny[j]);
        h.ad[j] = std::fabs(h.d[j]);
    }
}

// Bit j set: edge j may pass the two tests for the corner's path (X0, Y0) to (X1, Y1). In host
// floats, whose roundings (2^-24 of the bound an operation) stay far inside the tolerance.
inline unsigned edges_to_test(const HostEdges& h, F X0, F Y0, F X1, F Y1) {
    if (!h.usable || !usable_value(X0) || !usable_value(Y0) || !usable_value(X1) || !usable_value(Y1)) return 0xFFu;
    const float x0 = host_value(X0), y0 = host_value(Y0), x1 = host_value(X1), y1 = host_value(Y1);
    const float ax0 = std::fabs(x0), ay0 = std::fabs(y0), ax1 = std::fabs(x1), ay1 = std::fabs(y1);
    constexpr float scale = 0x1p-14f, floor = 0x1p-100f;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128 vx0 = _mm_set1_ps(x0), vy0 = _mm_set1_ps(y0), vx1 = _mm_set1_ps(x1), vy1 = _mm_set1_ps(y1);
    const __m128 vax0 = _mm_set1_ps(ax0), vay0 = _mm_set1_ps(ay0), vax1 = _mm_set1_ps(ax1), vay1 = _mm_set1_ps(ay1);
    const __m128 vs = _mm_set1_ps(scale), vf = _mm_set1_ps(floor), zero = _mm_setzero_ps();
    int mask = 0;
    for (int j = 0; j < 8; j += 4) {
        const __m128 nx = _mm_loadu_ps(h.nx + j), ny = _mm_loadu_ps(h.ny + j), dd = _mm_loadu_ps(h.d + j);
        const __m128 anx = _mm_loadu_ps(h.anx + j), any = _mm_loadu_ps(h.any + j), ad = _mm_loadu_ps(h.ad + j);
        const __m128 e1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx1, nx), _mm_mul_ps(vy1, ny)), dd);
        const __m128 m1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vax1, anx), _mm_mul_ps(vay1, any)), ad);
        const __m128 e0 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx0, nx), _mm_mul_ps(vy0, ny)), dd);
        const __m128 m0 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vax0, anx), _mm_mul_ps(vay0, any)), ad);
        const __m128 t1 = _mm_add_ps(_mm_mul_ps(m1, vs), vf), t0 = _mm_add_ps(_mm_mul_ps(m0, vs), vf);
        const __m128 skip = _mm_or_ps(_mm_cmpgt_ps(e1, t1), _mm_cmplt_ps(e0, _mm_sub_ps(zero, t0)));
        mask |= _mm_movemask_ps(skip) << j;
    }
    return ~static_cast<unsigned>(mask) & 0xFFu;
#else
    std::int32_t skip[8];
    for (int j = 0; j < 8; ++j) {
        const float e1 = ((x1 * h.nx[j]) + (y1 * h.ny[j])) + h.d[j];
        const float m1 = ((ax1 * h.anx[j]) + (ay1 * h.any[j])) + h.ad[j];
        const float e0 = ((x0 * h.nx[j]) + (y0 * h.ny[j])) + h.d[j];
        const float m0 = ((ax0 * h.anx[j]) + (ay0 * h.any[j])) + h.ad[j];
        skip[j] = (e1 > (m1 * scale) + floor) | (e0 < -((m0 * scale) + floor));
    }
    unsigned out = 0;
    for (int j = 0; j < 8; ++j) out |= static_cast<unsigned>(skip[j]) << j;
    return ~out & 0xFFu;
#endif
}

// b's corners against a's edges; writes a's pair hit and both bodies' contact flags. True
// when a hit was recorded on a.
template <ResponseForm M>
bool pair_sweep(std::vector<typename M::Body>& bodies, int ai, int bi) {
    if (!valid_pair(bodies, ai, bi)) return false;
    auto& a = bodies[static_cast<std::size_t>(ai)];
    auto& b = bodies[static_cast<std::size_t>(bi)];
    if (!M::on(a.enabled) || !M::on(b.enabled) || !M::level(a, b)) return false;

    const F wx = b.box_max_x - a.box_min_x;
    const F wy = b.box_max_y - a.box_min_y;
    if (negative(wx) || negative(wy) || (b.box_w + a.box_w) < wx || (b.box_h + a.box_h) < wy) return false;

    const F vx = b.move_x - a.move_x, vy = b.move_y - a.move_y;
    const F vv = (vx * vx) + (vy * vy);
    const F px = b.from_x - a.from_x, py = b.from_y - a.from_y;
    const F s = ((-px) * vx) - (py * vy);
    F cx = px, cy = py;
    if (s > F{}) {
        if (!ee::is_zero(vv) && s < vv) {
            const F t = ee::div(s, vv);
            cx = px + (vx * t);
            cy = py + (vy * t);
        } else {
            cx = px + vx;
            cy = py + vy;
        }
    }
    const F d2 = (cx * cx) + (cy * cy);
    if (reach_sq<M>(a, bi, b) < d2) return false;

    const F c0 = ee::cos(-a.from_heading), s0 = ee::sin(-a.from_heading);
    const F c1 = ee::cos(-a.to_heading), s1 = ee::sin(-a.to_heading);
    const F ox0 = (c0 * px) - (s0 * py), oy0 = (s0 * px) + (c0 * py);
    const F qx = b.to_x - a.to_x, qy = b.to_y - a.to_y;
    const F ox1 = (c1 * qx) - (s1 * qy), oy1 = (s1 * qx) + (c1 * qy);
    const F h0 = b.from_heading - a.from_heading, h1 = b.to_heading - a.to_heading;
    const F ch0 = ee::cos(h0), sh0 = ee::sin(h0), ch1 = ee::cos(h1), sh1 = ee::sin(h1);
    const F span = a.t_end - a.t_done;

    HostEdges host;
    load_edges(a, host);
    F best = F(k::two);
    int corner = -1, edge = -1;
    F hx{}, hy{};
    // b's corners in a's frame at the start and the end: ((lx ch) - (ly sh)) + ox and
    // ((lx sh) + (ly ch)) + oy, the corner the first operand of each product.
    F lx[8], ly[8], sx[8], sy[8], ex[8], ey[8];
    for (int i = 0; i < 8; ++i) {
        lx[i] = b.edges[i].x0;
        ly[i] = b.edges[i].y0;
    }
    detail::turn<true>(lx, ly, sh0, ch0, ox0, oy0, sx, sy);
    detail::turn<true>(lx, ly, sh1, ch1, ox1, oy1, ex, ey);
    for (int i = 0; i < 8; ++i) {
        if (b.points[i].flags != 0) continue;
        const F X0 = sx[i], Y0 = sy[i], X1 = ex[i], Y1 = ey[i];
        const unsigned test = edges_to_test(host, X0, Y0, X1, Y1);
        if (test == 0) continue;
        const F dX = X1 - X0, dY = Y1 - Y0;
        for (int j = 0; j < 8; ++j) {
            if (!(test >> j & 1u)) continue;
            const auto& e = a.edges[j];
            const F e1 = ((X1 * e.nx) + (Y1 * e.ny)) + e.d;
            if (e1 > F{}) continue;
            const F e0 = ((X0 * e.nx) + (Y0 * e.ny)) + e.d;
            if (e0 < F{}) continue;
            const F k0 = ((e.x0 - X0) * dY) - ((e.y0 - Y0) * dX);
            const F k1 = ((e.x1 - X0) * dY) - ((e.y1 - Y0) * dX);
            if ((k0 < F{} && k1 < F{}) || (k0 > F{} && k1 > F{})) continue;
            const F den = e0 - e1;
            const F u = ee::is_zero(den) ? F(k::one) : ee::div(e0, den);
            const F T = (span * u) + a.t_done;
            if (T < F{} || T > F(k::one)) continue;
            if (T < best) {
                best = T;
                corner = i;
                edge = j;
                hx = X0 + (dX * u);
                hy = Y0 + (dY * u);
            }
        }
    }
    if (corner < 0) return false;
    if ((M::on(a.hit_pair) || M::on(a.hit_point)) && a.hit_time < best) return false;
    a.pair_edge = edge;
    a.hit_time = best;
    a.pair_other = bi;
    a.pair_corner = corner;
    a.hit_pair = 1;
    a.pair_x = hx;
    a.pair_y = hy;
    a.car_contact = 1;
    if (edge <= 2) a.hit_front = 1;
    else if (edge >= 4 && edge <= 6) a.hit_rear = 1;
    b.car_contact = 1;
    if (corner <= 3) b.hit_front = 1;
    else b.hit_rear = 1;
    return true;
}

// The pair hit recorded on body index: its edge pair_edge met corner pair_corner of body
// pair_other. Indexes outside the vector or the outline answer nothing.
template <ResponseForm M>
void pair_response(std::vector<typename M::Body>& bodies, int index, std::vector<typename M::Report>* out) {
    if (!valid_pair(bodies, index, index)) return;
    const int other = bodies[static_cast<std::size_t>(index)].pair_other;
    if (!valid_pair(bodies, index, other)) return;
    auto& A = bodies[static_cast<std::size_t>(index)];
    auto& B = bodies[static_cast<std::size_t>(other)];
    const int e = A.pair_edge, cb = A.pair_corner;
    if (e < 0 || e > 7 || cb < 0 || cb > 7) return;

    const F cA = ee::cos(A.from_heading), sA = ee::sin(A.from_heading);
    const F cB = ee::cos(B.from_heading), sB = ee::sin(B.from_heading);
    const F ex = A.edges[e].nx, ey = A.edges[e].ny, ed = A.edges[e].d;
    const F px = A.pair_x, py = A.pair_y;
    const F qx = B.edges[cb].x0, qy = B.edges[cb].y0;

    const F nX = (cA * ex) - (sA * ey);
    const F nY = (cA * ey) + (sA * ex);
    const F rAx = (cA * px) - (sA * py);
    const F rAy = (sA * px) + (cA * py);
    const F rBx = (cB * qx) - (sB * qy);
    const F rBy = (cB * qy) + (sB * qx);

    const F uAx = A.vel_x - (A.yaw_rate * rAy);
    const F uAy = A.vel_y + (A.yaw_rate * rAx);
    const F uBx = B.vel_x - (B.yaw_rate * rBy);
    const F uBy = B.vel_y + (B.yaw_rate * rBx);
    const F dvx = uAx - uBx, dvy = uAy - uBy;
    const F vn = (dvx * nX) + (dvy * nY);

    const F kA = ((py * ex) - (px * ey)) * A.inv_inertia;
    const F mX = (sB * nY) + (cB * nX);
    const F mY = (cB * nY) - (sB * nX);
    const F kB = ((qy * mX) - (qx * mY)) * B.inv_inertia;
    const F W1 = (kA * rAy) + (kB * rBy);
    const F W2 = (kA * rAx) + (kB * rBx);
    const F K = (A.inv_mass + B.inv_mass) - ((W2 * nY) - (W1 * nX));

    F j{}, Jx, Jy;
    if (ee::is_zero(K)) {
        Jx = F(nX.bits & ee::kSignBit);
        Jy = F(nY.bits & ee::kSignBit);
    } else {
        j = ee::div(M::pair_impulse(vn), K);
        Jx = j * nX;
        Jy = j * nY;
    }
    const F S = strength_of(j);
    const F h = ee::div(S, F(k::pair_strength));
    A.impact = h + A.impact;
    B.impact = h + B.impact;
    M::pair_hit(bodies, index, h, rAx, rAy, Jx, Jy, out);

    const F gx = rBx + (B.from_x - A.from_x);
    const F gy = rBy + (B.from_y - A.from_y);
    const F gap = ed + ((nY * gy) + (nX * gx));
    if (gap > F{}) {
        const F hx = (gap * nX) * F(k::half);
        const F hy = (gap * nY) * F(k::half);
        B.from_x = B.from_x - hx;
        B.from_y = B.from_y - hy;
        A.from_x = A.from_x + hx;
        A.from_y = A.from_y + hy;
    }

    A.vel_y = (Jy * A.inv_mass) + A.vel_y;
    A.vel_x = (Jx * A.inv_mass) + A.vel_x;
    const F JAx = (sA * Jy) + (cA * Jx);
    const F JAy = (cA * Jy) - (sA * Jx);
    A.yaw_rate = A.yaw_rate + (((px * JAy) - (py * JAx)) * A.inv_inertia);

    auto& mark = B.points[cb];
    mark.flags |= kCornerOnCar;
    mark.other = A.index;
    mark.other_edge = A.pair_edge;

    B.vel_x = B.vel_x - (Jx * B.inv_mass);
    B.vel_y = B.vel_y - (Jy * B.inv_mass);
    const F JBx = (cB * Jx) + (sB * Jy);
    const F JBy = (cB * Jy) - (sB * Jx);
    B.yaw_rate = B.yaw_rate - (((mark.x * JBy) - (mark.y * JBx)) * B.inv_inertia);

    M::pair_answered(bodies, index, sA, cA, px, py, ex, ey, S, out);
}

// Pushes b and a apart, half each, along the centre offset when corners of b lie inside a's
// outline at the start poses: the deepest corner decides.
template <ResponseForm M>
void separate(std::vector<typename M::Body>& bodies, int ai, int bi) {
    if (!valid_pair(bodies, ai, bi)) return;
    auto& a = bodies[static_cast<std::size_t>(ai)];
    auto& b = bodies[static_cast<std::size_t>(bi)];
    if (!M::on(a.enabled) || !M::on(b.enabled) || !M::level(a, b)) return;
    const F dx = b.from_x - a.from_x, dy = b.from_y - a.from_y;
    if (reach_sq<M>(a, bi, b) < (dx * dx) + (dy * dy)) return;

    F V{}, pw{}, pf{};
    for (int kc = 0; kc < 8; ++kc) {
        const F Qx = b.points[kc].from_x, Qy = b.points[kc].from_y;
        F X{}, W{}, Fy{};
        bool found = false, inside = true;
        for (int m = 0; m < 8; ++m) {
            const auto& S = a.points[(m + 7) & 7];
            const auto& P = a.points[m];
            const F K = Qx - S.from_x, J = Qy - S.from_y;
            const F I = P.from_x - S.from_x, H = P.from_y - S.from_y;
            const F c = (I * J) - (H * K);
            if (negative(c)) {
                inside = false;
                break;
            }
            if (found) continue;
            const F g0 = (dx * J) - (dy * K);
            if (negative(g0)) continue;
            const F g1 = (dx * (Qy - P.from_y)) - (dy * (Qx - P.from_x));
            if (g1 > F{}) continue;
            found = true;
            const F G = g0 - g1;
            const F f = ee::is_zero(G) ? F{} : ee::div(g0, G);
            Fy = (f * H) - J;
            W = (f * I) - K;
            X = (W * dx) + (Fy * dy);
        }
        if (inside && X > V) {
            V = X;
            pw = W;
            pf = Fy;
        }
    }
    if (!(V > F{})) return;
    const F hx = pw * F(k::half), hy = pf * F(k::half);
    shift(b, hx, hy);
    shift(a, -hx, -hy);
}

} // namespace torv::sim::collide::ops
