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
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torv::sim::collide::ops {

// Below zero: the sign set on a value that is not a zero.
inline bool negative(F v) { return (v.bits & ee::kSignBit) && !ee::is_zero(v); }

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

namespace detail {

// The corners turned by the sine s and cosine c and moved by (px, py):
// ((c x) - (s y)) + px and ((s x) + (c y)) + py, the sine or cosine the first operand; with
// corner_first, the corner is the first operand of each product instead.
template <bool corner_first = false>
inline F product(F t, F v) {
    if constexpr (corner_first) return v * t;
    else return t * v;
}

template <bool corner_first = false>
inline void turn_scalar(const F* x, const F* y, F s, F c, F px, F py, F* out_x, F* out_y, int from, int to) {
    for (int i = from; i < to; ++i) {
        out_x[i] = (product<corner_first>(c, x[i]) - product<corner_first>(s, y[i])) + px;
        out_y[i] = (product<corner_first>(s, x[i]) + product<corner_first>(c, y[i])) + py;
    }
}

#if defined(__SSE2__) && defined(__x86_64__)

// The corners are read and written four patterns at a time.
static_assert(sizeof(F) == 4);

// Four console operations at once, each lane as torv::ee's fast path computes it; a lane that
// path would leave is all ones in bad, and the caller takes it one by one.
struct Lanes {
    __m128i bits;
    __m128i bad;
};

inline int lanes_of(__m128i mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)); }

// The lanes whose exponent fields lie outside lo..hi.
inline __m128i outside(__m128i r, std::uint32_t lo, std::uint32_t hi) {
    const __m128i shifted = _mm_sub_epi32(_mm_slli_epi32(r, 1), _mm_set1_epi32(static_cast<int>(lo << 24)));
    const __m128i limit = _mm_set1_epi32(static_cast<int>(((hi - lo) << 24 | 0xFFFFFFu) ^ 0x80000000u));
    const __m128i biased = _mm_xor_si128(shifted, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    return _mm_cmpgt_epi32(biased, limit);
}

// Four doubles truncated to 24 significant bits, as floats.
inline __m128i truncated(__m128d lo, __m128d hi) {
    const __m128d cut = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(~std::uint64_t{0x1FFFFFFF})));
    return _mm_castps_si128(_mm_movelh_ps(_mm_cvtpd_ps(_mm_and_pd(lo, cut)), _mm_cvtpd_ps(_mm_and_pd(hi, cut))));
}

// Lanes whose dropped product bits from bit 22 on are all zero, where the hardware decides: the
// low words of the four doubles, in lane order.
inline __m128i unsure(__m128d lo, __m128d hi) {
    const __m128 bits = _mm_castsi128_ps(_mm_set1_epi32(0x1FC00000));
    const __m128 low = _mm_shuffle_ps(_mm_castpd_ps(lo), _mm_castpd_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm_cmpeq_epi32(_mm_castps_si128(_mm_and_ps(low, bits)), _mm_setzero_si128());
}

// The products a x b_i; a has no zero field. zero_b marks the lanes of b whose field is zero,
// a zero whatever its mantissa, which the host would read as a denormal.
inline Lanes mul4(__m128d a, __m128i b, __m128i zero_b) {
    const __m128 bf = _mm_castsi128_ps(b);
    const __m128d lo = _mm_mul_pd(a, _mm_cvtps_pd(bf));
    const __m128d hi = _mm_mul_pd(a, _mm_cvtps_pd(_mm_movehl_ps(bf, bf)));
    const __m128i r = truncated(lo, hi);
    return {r, _mm_or_si128(_mm_or_si128(unsure(lo, hi), outside(r, 2, 253)), zero_b)};
}

inline __m128i zero_field(__m128i v) {
    return _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(0x7F800000)), _mm_setzero_si128());
}

// The sums a_i + b_i, or the differences. The addend whose field lies d below the other's keeps
// all its bits for d up to 1, none beyond 24, else all but the low d - 1.
template <bool subtract>
inline Lanes add4(__m128i a, __m128i b) {
    const __m128i field = _mm_set1_epi32(0x7F800000), zero = _mm_setzero_si128();
    const __m128i up = _mm_srai_epi32(_mm_sub_epi32(_mm_and_si128(b, field), _mm_and_si128(a, field)), 23);
    const __m128i sign = _mm_srai_epi32(up, 31);
    __m128i t = _mm_sub_epi32(_mm_sub_epi32(_mm_xor_si128(up, sign), sign), _mm_set1_epi32(1));
    const __m128i none = _mm_cmpgt_epi32(t, _mm_set1_epi32(23));
    t = _mm_andnot_si128(none, t);
    // 2^t for t from 0, and 0 for the t of -1 that only equal fields give, where neither is cut.
    const __m128i power = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(t, _mm_set1_epi32(127)), 23)));
    const __m128i keep = _mm_andnot_si128(none, _mm_sub_epi32(zero, power));
    const __m128i cut_a = _mm_andnot_si128(keep, _mm_cmpgt_epi32(up, zero));
    const __m128i cut_b = _mm_andnot_si128(keep, _mm_cmpgt_epi32(zero, up));
    const __m128 ka = _mm_castsi128_ps(_mm_andnot_si128(cut_a, a));
    const __m128 kb = _mm_castsi128_ps(_mm_andnot_si128(cut_b, b));
    const __m128d a_lo = _mm_cvtps_pd(ka), a_hi = _mm_cvtps_pd(_mm_movehl_ps(ka, ka));
    const __m128d b_lo = _mm_cvtps_pd(kb), b_hi = _mm_cvtps_pd(_mm_movehl_ps(kb, kb));
    const __m128i r = subtract ? truncated(_mm_sub_pd(a_lo, b_lo), _mm_sub_pd(a_hi, b_hi))
                               : truncated(_mm_add_pd(a_lo, b_lo), _mm_add_pd(a_hi, b_hi));
    return {r, outside(r, 26, 253)};
}

// The last product a x |v| redo took one by one, for the corners of equal magnitude: a
// product's magnitude does not depend on the operands' signs.
struct Taken {
    std::uint32_t magnitude = 0, product = 0;
    bool held = false;
};

// The products of p's bad lanes taken one by one: a x v_k, the lane's corner v_k (v_k x a
// with corner_first).
template <bool corner_first = false>
inline void redo(Lanes& p, F a, const F* v, Taken& last) {
    const int bad = lanes_of(p.bad);
    if (!bad) return;
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), p.bits);
    for (int k = 0; k < 4; ++k) {
        if (!(bad >> k & 1)) continue;
        const std::uint32_t m = v[k].bits & ~ee::kSignBit;
        if (!last.held || last.magnitude != m) last = {m, product<corner_first>(a, F(m)).bits, true};
        lanes[k] = last.product ^ (v[k].bits & ee::kSignBit);
    }
    p.bits = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}

template <bool corner_first = false>
inline void turn(const F* x, const F* y, F s, F c, F px, F py, F* out_x, F* out_y) {
    if (ee::is_zero(s) || ee::is_zero(c)) {
        turn_scalar<corner_first>(x, y, s, c, px, py, out_x, out_y, 0, 8);
        return;
    }
    const __m128d wc = _mm_set1_pd(static_cast<double>(std::bit_cast<float>(c.bits)));
    const __m128d ws = _mm_set1_pd(static_cast<double>(std::bit_cast<float>(s.bits)));
    const __m128i vpx = _mm_set1_epi32(static_cast<int>(px.bits)), vpy = _mm_set1_epi32(static_cast<int>(py.bits));
    Taken taken[4];
    for (int i = 0; i < 8; i += 4) {
        const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        const __m128i zx = zero_field(vx), zy = zero_field(vy);
        Lanes cx = mul4(wc, vx, zx), sy = mul4(ws, vy, zy), sx = mul4(ws, vx, zx), cy = mul4(wc, vy, zy);
        if (lanes_of(_mm_or_si128(_mm_or_si128(cx.bad, sy.bad), _mm_or_si128(sx.bad, cy.bad)))) [[unlikely]] {
            redo<corner_first>(cx, c, x + i, taken[0]);
            redo<corner_first>(sy, s, y + i, taken[1]);
            redo<corner_first>(sx, s, x + i, taken[2]);
            redo<corner_first>(cy, c, y + i, taken[3]);
        }
        const Lanes dx = add4<true>(cx.bits, sy.bits), dy = add4<false>(sx.bits, cy.bits);
        const Lanes ox = add4<false>(dx.bits, vpx), oy = add4<false>(dy.bits, vpy);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out_x + i), ox.bits);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out_y + i), oy.bits);
        const int bad = lanes_of(_mm_or_si128(_mm_or_si128(dx.bad, dy.bad), _mm_or_si128(ox.bad, oy.bad)));
        if (bad) [[unlikely]] {
            for (int k = 0; k < 4; ++k)
                if (bad >> k & 1) turn_scalar<corner_first>(x, y, s, c, px, py, out_x, out_y, i + k, i + k + 1);
        }
    }
}

#else

template <bool corner_first = false>
inline void turn(const F* x, const F* y, F s, F c, F px, F py, F* out_x, F* out_y) {
    turn_scalar<corner_first>(x, y, s, c, px, py, out_x, out_y, 0, 8);
}

#endif

} // namespace detail

template <class Body>
void start_points(Body& b) {
    F s, c, x[8], y[8], ox[8], oy[8];
    ee::sincos(b.from_heading, s, c);
    for (int i = 0; i < 8; ++i) {
        x[i] = b.points[i].x;
        y[i] = b.points[i].y;
    }
    detail::turn(x, y, s, c, b.from_x, b.from_y, ox, oy);
    for (int i = 0; i < 8; ++i) {
        b.points[i].from_x = ox[i];
        b.points[i].from_y = oy[i];
    }
}

template <class Body>
void end_points(Body& b) {
    F s, c, x[8], y[8], ox[8], oy[8];
    ee::sincos(b.to_heading, s, c);
    for (int i = 0; i < 8; ++i) {
        x[i] = b.points[i].x;
        y[i] = b.points[i].y;
    }
    detail::turn(x, y, s, c, b.to_x, b.to_y, ox, oy);
    for (int i = 0; i < 8; ++i) {
        b.points[i].to_x = ox[i];
        b.points[i].to_y = oy[i];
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
