// Both collision forms against plain forms of the wall responses with their friction and
// vertical stop, the push-out's segment step, the pair sweep, the pair response and the
// separation: one console operation a line, operands in the order the algorithms write them,
// checked bit for bit on random and degenerate bodies, walls and pairs.

#include "game/sim/collide/pair.h"
#include "game/sim/collide/push_out.h"
#include "game/sim/collide/wall_response.h"

#include "engine/base/ee_math.h"
#include "engine/sim/collide/course.h"
#include "engine/sim/collide/pair.h"
#include "engine/sim/collide/pair_ops.h"
#include "engine/sim/collide/push_out.h"
#include "engine/sim/collide/push_out_ops.h"
#include "engine/sim/collide/wall_response.h"
#include "engine/sim/collide/wall_response_ops.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <type_traits>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using torv::ee::F;
using torv::sim::Behaviour;
using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::collide::exact::WallPt;
namespace core = torv::sim::collide::exact;
namespace full = kelv::sim::collide;

// What the plain forms need to know of a form.
struct Form {
    bool full;
    bool plain_friction; // core, "the wall friction" at release 2
    bool open_zero_lsq;  // core, "the wall push-out" at release 2
};

namespace plain {

using namespace torv::ee;

F neg(F a) { return a.bits ^ kSignBit; }
F abs(F a) { return a.bits & kMaxMagnitude; }
F minus(F a, F b) { return add(a, neg(b)); }
bool negative(F a) { return (a.bits & kSignBit) && !is_zero(a); }
bool positive(F a) { return !(a.bits & kSignBit) && !is_zero(a); }
bool less(F a, F b) { return compare(a, b) < 0; }
bool greater(F a, F b) { return compare(a, b) > 0; }

const F kOne = 0x3F800000u;
const F kHalf = 0x3F000000u;
const F kNeg105 = 0xBF866666u;
const F kNeg15 = 0xBFC00000u;
const F k100000 = 0x47C35000u;
const F k50000 = 0x47435000u;
const F k15000 = 0x466A6000u;
const F kFloor = 0x3E4CCCCCu;
const F kQuarter = 0x3E800000u;
const F kTwo = 0x40000000u;
const F kFour = 0x40800000u;

template <class Body>
void friction(const Form& form, const Body& b, F px, F py, F ux, F uy, F& fx, F& fy, F& fz) {
    const F pxpx = mul(px, px);
    const F pypy = mul(py, py);
    const F q = add(pxpx, pypy);
    F h = 0u;
    if (form.plain_friction || !is_zero(q)) {
        const F uxpx = mul(ux, px);
        const F uypy = mul(uy, py);
        const F dot = add(uxpx, uypy);
        h = div(dot, q);
    }
    const F hpx = mul(h, px);
    const F tx = minus(hpx, ux);
    const F hpy = mul(h, py);
    const F ty = minus(hpy, uy);
    const F txtx = mul(tx, tx);
    const F tyty = mul(ty, ty);
    const F tt = add(txtx, tyty);
    const F zz = mul(b.vel_z, b.vel_z);
    const F w = add(tt, zz);
    if (!form.plain_friction && is_zero(w)) {
        fx = 0u;
        fy = 0u;
        fz = 0u;
        return;
    }
    const F root = sqrt(q);
    F half_root;
    if (form.full) half_root = mul(kHalf, root);
    else half_root = mul(root, kHalf);
    const F inv = rsqrt(kOne, w);
    const F k = mul(half_root, inv);
    F g = k;
    if (less(b.mass, k)) g = b.mass;
    fx = mul(g, tx);
    fy = mul(g, ty);
    fz = mul(g, neg(b.vel_z));
}

template <class Body>
void vertical(Body& b, F fz) {
    const F old = b.vel_z;
    const F change = mul(fz, b.inv_mass);
    const F now = add(old, change);
    b.vel_z = now;
    if (negative(old) && positive(now)) b.vel_z = 0u;
    if (!negative(old) && negative(now)) b.vel_z = 0u;
}

F strength(F j) {
    if (is_zero(j)) return j;
    return abs(j);
}

template <class Body>
void jolt(Body& b, F g, int kind, int other) {
    if constexpr (!std::is_same_v<Body, full::Body>) return;
    else {
    if (positive(g) && greater(g, kOne)) g = kOne;
    if (is_zero(g) || less(g, kFloor)) g = 0u;
    if (less(b.jolt, g)) {
        b.jolt = g;
        b.jolt_kind = kind;
        b.jolt_other = other;
    }
    }
}

struct Report {
    int kind = -1, part = -1;
    F strength{}, at_x{}, at_y{}, dir_x{}, dir_y{};
};

template <class Body>
Report point_response(const Form& form, Body& b, const WallPt* walls) {
    const F c = cos(b.from_heading);
    const F s = sin(b.from_heading);
    const int k = b.hit_corner_index;
    const F x = b.edges[k].x0;
    const F y = b.edges[k].y0;
    const F dx = b.hit_dir_x;
    const F dy = b.hit_dir_y;
    // 1
    const F cy = mul(c, y);
    const F sx = mul(s, x);
    const F A = add(cy, sx);
    const F sy = mul(s, y);
    const F cx = mul(c, x);
    const F B = minus(sy, cx);
    // 2
    const F wA = mul(b.yaw_rate, A);
    const F ux = minus(b.vel_x, wA);
    const F wB = mul(b.yaw_rate, B);
    const F uy = minus(b.vel_y, wB);
    // 3
    const F cdx = mul(c, dx);
    const F sdy = mul(s, dy);
    const F e1 = add(cdx, sdy);
    const F sdx = mul(s, dx);
    const F cdy = mul(c, dy);
    const F e2 = minus(sdx, cdy);
    // 4
    const F And = mul(A, neg(dy));
    const F Bdx = mul(B, dx);
    const F J = add(And, Bdx);
    const F xe1 = mul(x, e1);
    const F ye2 = mul(y, e2);
    const F a = neg(minus(xe1, ye2));
    const F ai = mul(a, b.inv_inertia);
    const F Jai = mul(J, ai);
    const F Y = add(b.inv_mass, Jai);
    // 5
    F j = 0u;
    if (!is_zero(Y)) {
        const F uxn = mul(ux, neg(dy));
        const F uydx = mul(uy, dx);
        const F vn = add(uxn, uydx);
        F top;
        if (form.full) top = mul(kNeg105, vn);
        else top = mul(vn, kNeg105);
        j = div(top, Y);
    }
    const F px = mul(j, neg(dy));
    const F py = mul(j, dx);
    // 6
    const F S = strength(j);
    const F add_in = div(S, k100000);
    b.impact = add(b.impact, add_in);
    Report r;
    // 7
    if (form.full) {
        r = {0, k, S, 0u, 0u, 0u, 0u};
        jolt(b, div(S, k50000), 0, -1);
    }
    // 8
    F fx, fy, fz;
    friction(form, b, px, py, ux, uy, fx, fy, fz);
    // 9
    const F cpx = mul(c, px);
    const F spy = mul(s, py);
    const F L = add(cpx, spy);
    const F nspx = mul(neg(s), px);
    const F cpy = mul(c, py);
    const F X = add(nspx, cpy);
    // 10
    const F M = add(px, fx);
    const F N = add(py, fy);
    // 11
    const WallPt& W = walls[b.hit_wall];
    const F O = minus(b.points[k].from_x, W.x);
    const F P = add(b.points[k].from_y, W.z);
    const F Ody = mul(O, dy);
    const F Pdx = mul(P, dx);
    const F side = minus(Ody, Pdx);
    if (positive(side)) {
        const F dxdx = mul(dx, dx);
        const F dydy = mul(dy, dy);
        const F q = add(dxdx, dydy);
        F t = kOne;
        if (!is_zero(q)) {
            const F Odx = mul(O, dx);
            const F Pdy = mul(P, dy);
            const F along = add(Odx, Pdy);
            t = div(along, q);
        }
        const F tdx = mul(t, dx);
        const F wx = add(tdx, W.x);
        const F shift_x = minus(wx, b.points[k].from_x);
        const F tdy = mul(t, dy);
        const F wy = minus(tdy, W.z);
        const F shift_y = minus(wy, b.points[k].from_y);
        b.from_x = add(b.from_x, shift_x);
        b.from_y = add(b.from_y, shift_y);
        torv::sim::collide::ops::start_points(b);
    }
    // 12
    const F Mi = mul(M, b.inv_mass);
    b.vel_x = add(b.vel_x, Mi);
    const F Ni = mul(N, b.inv_mass);
    b.vel_y = add(b.vel_y, Ni);
    // 13
    b.points[k].flags |= 1u;
    // 14
    vertical(b, fz);
    // 15
    const F xX = mul(x, X);
    const F yL = mul(y, L);
    const F U = minus(xX, yL);
    const F Ui = mul(U, b.inv_inertia);
    b.yaw_rate = add(b.yaw_rate, Ui);
    // 16
    if (!form.full) r = {0, k, S, b.points[k].from_x, b.points[k].from_y, neg(dy), dx};
    return r;
}

template <class Body>
Report corner_response(const Form& form, Body& b, const WallPt* walls) {
    const F c = cos(b.from_heading);
    const F s = sin(b.from_heading);
    const int m = b.hit_edge;
    const WallPt& W = walls[b.edges[m].wall];
    // 1
    const F rx = minus(W.x, b.from_x);
    const F ry = minus(neg(W.z), b.from_y);
    // 2
    const F wry = mul(b.yaw_rate, ry);
    const F ux = minus(b.vel_x, wry);
    const F wrx = mul(b.yaw_rate, rx);
    const F uy = add(b.vel_y, wrx);
    // 3
    const F cnx = mul(c, b.edges[m].nx);
    const F sny = mul(s, b.edges[m].ny);
    const F nx = minus(cnx, sny);
    const F snx = mul(s, b.edges[m].nx);
    const F cny = mul(c, b.edges[m].ny);
    const F ny = add(snx, cny);
    // 4
    const F rxny = mul(rx, ny);
    const F rynx = mul(ry, nx);
    const F cr = minus(rxny, rynx);
    const F cc = mul(cr, cr);
    const F cci = mul(cc, b.inv_inertia);
    const F Y = add(b.inv_mass, cci);
    // 5
    F j = 0u;
    if (!is_zero(Y)) {
        const F uxnx = mul(ux, nx);
        const F uyny = mul(uy, ny);
        const F vn = add(uxnx, uyny);
        F top;
        if (form.full) top = mul(kNeg105, vn);
        else top = mul(vn, kNeg105);
        j = div(top, Y);
    }
    const F px = mul(j, nx);
    const F py = mul(j, ny);
    // 6
    const F S = strength(j);
    b.impact = add(b.impact, div(S, k100000));
    Report r;
    // 7
    if (form.full) {
        r = {0, 8 + m, S, 0u, 0u, 0u, 0u};
        jolt(b, div(S, k50000), 0, -1);
    }
    // 8
    F fx, fy, fz;
    friction(form, b, px, py, ux, uy, fx, fy, fz);
    // 9
    const F rxpy = mul(rx, py);
    const F rypx = mul(ry, px);
    const F T = minus(rxpy, rypx);
    // 10
    const F tx = add(fx, px);
    b.vel_x = add(b.vel_x, mul(tx, b.inv_mass));
    const F ty = add(fy, py);
    b.vel_y = add(b.vel_y, mul(ty, b.inv_mass));
    b.yaw_rate = add(b.yaw_rate, mul(T, b.inv_inertia));
    vertical(b, fz);
    // 11
    if (!form.full) r = {1, m, S, W.x, neg(W.z), nx, ny};
    return r;
}

// The side values of the corners' end positions against segment (P, dx, dy).
template <class Body>
void sides(const Body& b, F dx, F dy, F px, F py, F* c) {
    for (int k = 0; k < 8; ++k) {
        const F yy = minus(b.points[k].to_y, py);
        const F xx = minus(b.points[k].to_x, px);
        const F a = mul(dx, yy);
        const F bb = mul(dy, xx);
        c[k] = minus(a, bb);
    }
}

template <class Body>
void push_segment(const Form& form, Body& b, const WallPt* walls, int i) {
    const WallPt& P = walls[i];
    const WallPt& Q = walls[core::wall_next(walls, i)];
    const F dx = minus(Q.x, P.x);
    const F dy = minus(P.z, Q.z);
    const F dxdx = mul(dx, dx);
    const F dydy = mul(dy, dy);
    const F Px = P.x, Py = neg(P.z), Qx = Q.x, Qy = neg(Q.z);
    F c[8];
    sides(b, dx, dy, Px, Py, c);
    const F lsq = add(dxdx, dydy);
    for (int n = 0; n < 16; ++n) {
        const int k = n % 8;
        const int m = n < 8 ? (k + 7) % 8 : (k + 1) % 8;
        if (b.points[k].flags != 0) continue;
        if (!negative(c[k])) continue;
        if (!positive(c[m])) continue;
        const F xk = b.points[k].to_x, yk = b.points[k].to_y;
        const F xm = b.points[m].to_x, ym = b.points[m].to_y;
        const F ax = minus(xk, Px);
        const F ay = minus(yk, Py);
        const F ex = minus(xk, xm);
        const F ey = minus(yk, ym);
        const F s1a = mul(ex, minus(ym, Py));
        const F s1b = mul(ey, minus(xm, Px));
        const F s1 = minus(s1a, s1b);
        if (negative(s1)) continue;
        const F s2a = mul(ex, minus(ym, Qy));
        const F s2b = mul(ey, minus(xm, Qx));
        const F s2 = minus(s2a, s2b);
        if (positive(s2)) continue;
        const F axdx = mul(ax, dx);
        const F aydy = mul(ay, dy);
        const F proj = add(axdx, aydy);
        if (less(proj, 0u) || greater(proj, lsq)) {
            F W, R;
            if (less(proj, 0u)) {
                W = minus(xm, Px);
                R = minus(ym, Py);
            } else {
                W = minus(xm, Qx);
                R = minus(ym, Qy);
            }
            const F exex = mul(ex, ex);
            const F eyey = mul(ey, ey);
            const F el = add(exex, eyey);
            F fr = 0u;
            if (!is_zero(el)) {
                const F wex = mul(neg(W), ex);
                const F rey = mul(R, ey);
                fr = div(minus(wex, rey), el);
            }
            const F ox = add(mul(fr, ex), W);
            const F oy = add(mul(fr, ey), R);
            b.to_x = minus(b.to_x, ox);
            b.to_y = minus(b.to_y, oy);
            torv::sim::collide::ops::end_points(b);
        } else {
            F u, v;
            if (!is_zero(lsq)) {
                const F root = sqrt(lsq);
                v = div(kOne, root);
                u = div(proj, lsq);
            } else {
                u = proj;
                v = kOne;
                if (form.open_zero_lsq) v = div(kOne, sqrt(lsq));
            }
            const F H = minus(mul(u, dx), ax);
            const F G = minus(mul(u, dy), ay);
            const F HH = mul(H, H);
            const F GG = mul(G, G);
            const F d2 = add(HH, GG);
            if (greater(d2, kQuarter)) {
                F a;
                if (n < 8) a = minus(kOne, u);
                else a = neg(u);
                b.to_x = add(b.to_x, mul(a, dx));
                b.to_y = add(b.to_y, mul(a, dy));
                torv::sim::collide::ops::end_points(b);
            } else {
                b.to_x = add(b.to_x, H);
                b.to_y = add(b.to_y, G);
                torv::sim::collide::ops::end_points(b);
                b.points[k].wall = i;
                b.points[k].flags |= 1u;
                b.points[k].wall_dir_y = mul(dy, v);
                b.points[k].wall_dir_x = mul(dx, v);
            }
        }
        sides(b, dx, dy, Px, Py, c);
    }
}

} // namespace plain

// Mostly car-like values, now and then any pattern, zeros and the largest magnitudes.
struct Source {
    std::mt19937 rng;
    explicit Source(std::uint32_t seed) : rng(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    F value(double lo, double hi) {
        switch (rng() % 20) {
        case 0: return static_cast<std::uint32_t>(rng());
        case 1: return 0u;
        case 2: return 0x80000000u;
        case 3: return (rng() & 1) ? 0x7FFFFFFFu : 0xFFFFFFFFu;
        case 4: return static_cast<std::uint32_t>(rng()) & 0x807FFFFFu;
        case 5: return torv::ee::from_host(static_cast<float>(std::ldexp(uniform(-1, 1), 70)));
        default: return torv::ee::from_host(static_cast<float>(uniform(lo, hi)));
        }
    }
    Behaviour behaviour() {
        Behaviour b = torv::sim::own_behaviour(static_cast<Program>(rng() % 8));
        for (Rule r : {Rule::wall_friction, Rule::wall_push_out})
            if (rng() & 1) b.overrides[static_cast<int>(r)] = static_cast<std::uint8_t>(rng() % 8);
        return b;
    }
};

class TableCourse final : public core::Course {
public:
    const WallPt* walls() const override { return pts.data(); }
    void wall_candidates(F, F, F, F, int, std::vector<int>& out) const override { out.insert(out.end(), all.begin(), all.end()); }
    bool linked(int a, int b) const override { return ((a ^ b) & 1) == 0; }
    int road_segment(F, F, int) const override { return -1; }
    std::vector<WallPt> pts;
    std::vector<int> all;
};

// A random body of either form around a centre within a few metres of the walls.
template <class Body>
void random_body(Body& b, Source& src, bool outline) {
    const F front = src.value(1, 3), rear = src.value(1, 3), width = src.value(1.2, 2.4);
    if constexpr (std::is_same_v<Body, core::Body>) core::build(b, front, rear, width, src.value(500, 3000), src.value(300, 6000), 3);
    else full::build(b, 3, front, rear, width, src.value(500, 3000), src.value(300, 6000));
    if (!outline)
        for (int k = 0; k < 8; ++k) {
            b.points[k].x = b.edges[k].x0 = src.value(-4, 4);
            b.points[k].y = b.edges[k].y0 = src.value(-4, 4);
        }
    b.from_x = src.value(-6, 6);
    b.from_y = src.value(-6, 6);
    b.from_heading = src.value(-7, 7);
    b.to_x = (src.rng() & 3) ? torv::ee::add(b.from_x, src.value(-1, 1)) : src.value(-6, 6);
    b.to_y = (src.rng() & 3) ? torv::ee::add(b.from_y, src.value(-1, 1)) : src.value(-6, 6);
    b.to_heading = src.value(-7, 7);
    b.vel_x = src.value(-60, 60);
    b.vel_y = src.value(-60, 60);
    b.vel_z = src.value(-5, 5);
    b.yaw_rate = src.value(-4, 4);
    b.impact = src.value(0, 1);
    if (src.rng() % 10 == 0) b.inv_mass = src.value(0, 0.01);
    if (src.rng() % 10 == 0) b.inv_inertia = src.value(0, 0.001);
    if (src.rng() % 10 == 0) b.mass = src.value(0, 10);
    b.t_done = src.value(0, 1);
    torv::sim::collide::ops::start_points(b);
    torv::sim::collide::ops::end_points(b);
    for (auto& p : b.points) p.flags = src.rng() % 6 == 0 ? 1u + src.rng() % 3 : 0u;
    b.hit_corner_index = static_cast<int>(src.rng() % 8);
    b.hit_edge = static_cast<int>(src.rng() % 8);
    F dx = src.value(-1, 1), dy = src.value(-1, 1);
    if (src.rng() & 1) {
        const double a = src.uniform(-4, 4);
        dx = torv::ee::from_host(static_cast<float>(std::cos(a)));
        dy = torv::ee::from_host(static_cast<float>(std::sin(a)));
    }
    b.hit_dir_x = dx;
    b.hit_dir_y = dy;
    if constexpr (std::is_same_v<Body, full::Body>) {
        b.jolt = src.value(0, 1);
        b.jolt_kind = static_cast<int>(src.rng() % 3) - 1;
        b.jolt_other = -1;
    }
}

std::vector<WallPt> random_walls(Source& src) {
    std::vector<WallPt> pts;
    const int lines = 1 + static_cast<int>(src.rng() % 4);
    for (int l = 0; l < lines; ++l) {
        const int n = 2 + static_cast<int>(src.rng() % 4);
        const std::size_t first = pts.size();
        for (int i = 0; i < n; ++i) {
            WallPt p;
            p.x = src.value(-8, 8);
            p.z = src.value(-8, 8);
            if (i > 0 && src.rng() % 8 == 0) p = pts.back(); // stacked points
            p.flags = static_cast<std::int16_t>(src.rng() % 4);
            pts.push_back(p);
        }
        pts[first].link = static_cast<std::int16_t>(n);
        pts.back().link = static_cast<std::int16_t>(-n);
    }
    return pts;
}

Form form_of(const core::Body& b) {
    return {false, torv::sim::collide::plain_friction(b.behaviour), torv::sim::collide::open_zero_lsq(b.behaviour)};
}
constexpr Form kFull{true, false, false};

#define EXPECT_BITS(a, b) EXPECT_EQ(F(a).bits, F(b).bits) << #a << " at case " << i

template <class Body>
void expect_same(const Body& a, const Body& b, int i) {
    EXPECT_BITS(a.from_x, b.from_x);
    EXPECT_BITS(a.from_y, b.from_y);
    EXPECT_BITS(a.to_x, b.to_x);
    EXPECT_BITS(a.to_y, b.to_y);
    EXPECT_BITS(a.vel_x, b.vel_x);
    EXPECT_BITS(a.vel_y, b.vel_y);
    EXPECT_BITS(a.vel_z, b.vel_z);
    EXPECT_BITS(a.yaw_rate, b.yaw_rate);
    EXPECT_BITS(a.impact, b.impact);
    for (int k = 0; k < 8; ++k) {
        EXPECT_BITS(a.points[k].from_x, b.points[k].from_x);
        EXPECT_BITS(a.points[k].from_y, b.points[k].from_y);
        EXPECT_BITS(a.points[k].to_x, b.points[k].to_x);
        EXPECT_BITS(a.points[k].to_y, b.points[k].to_y);
        EXPECT_EQ(a.points[k].flags, b.points[k].flags) << i;
        EXPECT_EQ(a.points[k].wall, b.points[k].wall) << i;
        EXPECT_EQ(a.points[k].other, b.points[k].other) << i;
        EXPECT_EQ(a.points[k].other_edge, b.points[k].other_edge) << i;
        EXPECT_BITS(a.points[k].wall_dir_x, b.points[k].wall_dir_x);
        EXPECT_BITS(a.points[k].wall_dir_y, b.points[k].wall_dir_y);
    }
}

TEST(ResponseTerms, WallResponsesFrictionAndVerticalMatchThePlainFormsBitForBit) {
    Source src(0x118);
    for (int i = 0; i < 100000; ++i) {
        TableCourse course;
        course.pts = random_walls(src);
        const int n = static_cast<int>(course.pts.size());
        core::Body cb;
        cb.behaviour = src.behaviour();
        random_body(cb, src, src.rng() % 4 != 0);
        cb.course = &course;
        cb.hit_wall = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        cb.edges[cb.hit_edge].wall = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        full::Body fb;
        random_body(fb, src, src.rng() % 4 != 0);
        fb.hit_wall = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        fb.edges[fb.hit_edge].wall = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        kelv::course::Runway r;
        full::Walls walls(r, nullptr);
        walls.points = course.pts;

        // Friction and vertical alone, on the bodies as they are.
        {
            const F px = src.value(-5000, 5000), py = src.value(-5000, 5000);
            const F ux = src.value(-50, 50), uy = src.value(-50, 50);
            F a[3], b[3];
            torv::sim::collide::ops::friction<core::CoreForm>(cb, px, py, ux, uy, a[0], a[1], a[2]);
            plain::friction(form_of(cb), cb, px, py, ux, uy, b[0], b[1], b[2]);
            for (int k = 0; k < 3; ++k) EXPECT_BITS(a[k], b[k]);
            torv::sim::collide::ops::friction<full::FullForm>(fb, px, py, ux, uy, a[0], a[1], a[2]);
            plain::friction(kFull, fb, px, py, ux, uy, b[0], b[1], b[2]);
            for (int k = 0; k < 3; ++k) EXPECT_BITS(a[k], b[k]);
            core::Body v1 = cb, v2 = cb;
            const F fz = src.value(-3000, 3000);
            torv::sim::collide::ops::vertical(v1, fz);
            plain::vertical(v2, fz);
            EXPECT_BITS(v1.vel_z, v2.vel_z);
        }

        const bool point = src.rng() & 1;
        std::vector<core::Response> responses;
        std::vector<full::Hit> hits;
        core::Body cp = cb;
        full::Body fp = fb;
        plain::Report cr, fr;
        if (point) {
            core::fn::point_response(cb, &responses);
            full::point_response(fb, walls, &hits);
            cr = plain::point_response(form_of(cp), cp, course.pts.data());
            fr = plain::point_response(kFull, fp, course.pts.data());
        } else {
            core::fn::corner_response(cb, &responses);
            full::corner_response(fb, walls, &hits);
            cr = plain::corner_response(form_of(cp), cp, course.pts.data());
            fr = plain::corner_response(kFull, fp, course.pts.data());
        }
        expect_same(cb, cp, i);
        expect_same(fb, fp, i);
        EXPECT_BITS(fb.jolt, fp.jolt);
        EXPECT_EQ(fb.jolt_kind, fp.jolt_kind) << i;
        ASSERT_EQ(responses.size(), 1u);
        ASSERT_EQ(hits.size(), 1u);
        const core::Response& rs = responses[0];
        EXPECT_EQ(rs.kind, cr.kind) << i;
        EXPECT_EQ(rs.part, cr.part) << i;
        EXPECT_EQ(rs.body, 3) << i;
        EXPECT_EQ(rs.other, -1) << i;
        EXPECT_BITS(rs.strength, cr.strength);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.at_x), std::bit_cast<std::uint64_t>(torv::ee::to_double(cr.at_x))) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.at_y), std::bit_cast<std::uint64_t>(torv::ee::to_double(cr.at_y))) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.dir_x), std::bit_cast<std::uint64_t>(torv::ee::to_double(cr.dir_x))) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.dir_y), std::bit_cast<std::uint64_t>(torv::ee::to_double(cr.dir_y))) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.time), std::bit_cast<std::uint64_t>(torv::ee::to_double(cp.t_done))) << i;
        EXPECT_EQ(hits[0].part, fr.part) << i;
        EXPECT_EQ(hits[0].car, 3) << i;
        EXPECT_EQ(hits[0].kind, 0) << i;
        EXPECT_BITS(hits[0].strength, fr.strength);
        if (testing::Test::HasFailure()) break;
    }
}

TEST(ResponseTerms, PushOutSegmentStepMatchesThePlainFormAndTheFilterChangesNothing) {
    Source src(0x1180);
    int moved = 0, marked = 0;
    for (int i = 0; i < 100000; ++i) {
        TableCourse course;
        course.pts = random_walls(src);
        for (int s = 0; s < static_cast<int>(course.pts.size()); ++s)
            if (core::wall_segment_in(course.pts.data(), course.pts.size(), s)) course.all.push_back(s);
        core::Body cb;
        cb.behaviour = src.behaviour();
        random_body(cb, src, src.rng() % 4 != 0);
        cb.course = &course;
        full::Body fb;
        random_body(fb, src, src.rng() % 4 != 0);

        // The segment step alone.
        const int seg = course.all[src.rng() % course.all.size()];
        core::Body c1 = cb, c2 = cb;
        full::Body f1 = fb, f2 = fb;
        torv::sim::collide::ops::push_segment<core::CoreForm>(c1, course.pts.data(), seg);
        plain::push_segment(form_of(c2), c2, course.pts.data(), seg);
        torv::sim::collide::ops::push_segment<full::FullForm>(f1, course.pts.data(), seg);
        plain::push_segment(kFull, f2, course.pts.data(), seg);
        { SCOPED_TRACE("core step"); expect_same(c1, c2, i); }
        { SCOPED_TRACE("full step"); expect_same(f1, f2, i); }

        // The whole push-out over every segment, filter on and off, and the full form (whose
        // walls answer every segment of the one cell) against the plain steps.
        core::Body on = cb, off = cb;
        core::fn::push_out(on);
        core::fn::push_out_unfiltered(off);
        { SCOPED_TRACE("filter"); expect_same(on, off, i); }
        kelv::course::Runway r;
        r.triangles.resize(1);
        full::Walls walls(r, nullptr);
        walls.points = course.pts;
        walls.cells = {static_cast<std::uint32_t>(course.all.size()) << 24};
        for (int s : course.all) walls.lists.push_back(static_cast<std::int16_t>(s));
        fb.road_seg = 0;
        full::Body whole = fb, steps = fb;
        full::push_out(whole, walls);
        F min_x, min_y, max_x, max_y;
        torv::sim::collide::ops::push_box(steps, min_x, min_y, max_x, max_y);
        std::vector<int> cand;
        walls.each(0, min_x, -max_y, max_x, -min_y, cand);
        for (int s : cand) plain::push_segment(kFull, steps, course.pts.data(), s);
        { SCOPED_TRACE("full push-out"); expect_same(whole, steps, i); }
        if (whole.to_x.bits != fb.to_x.bits || whole.to_y.bits != fb.to_y.bits) ++moved;
        for (int k = 0; k < 8; ++k) marked += whole.points[k].flags != fb.points[k].flags;
        if (testing::Test::HasFailure()) break;
    }
    // The random cases reach both kinds of move.
    EXPECT_GT(moved, 1000);
    EXPECT_GT(marked, 100);
}

} // namespace
