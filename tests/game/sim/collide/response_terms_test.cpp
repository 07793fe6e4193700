// Both collision forms against plain forms of the wall responses with their friction and
// vertical stop, the push-out's segment step, the pair sweep, the pair response and the
// separation: one console operation a line, operands in the order the algorithms write them,
// checked bit for bit on random and degenerate bodies, walls and pairs.

#include "engine/base/ee_constants.h"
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
    // Selects the operand order of some products, whether a jolt is recorded, and how the report
    // is filled.
    bool full;
    bool plain_friction; // core, "the wall friction" at release 2
    bool open_zero_lsq;  // core, "the wall push-out" at release 2
};

namespace plain {

using namespace torv::ee;

F neg(F a) { return a.bits ^ kSignBit; }
F abs(F a) { return a.bits & kMaxMagnitude; }
// A difference is an add with the sign of b flipped, which keeps subtraction on the same console
// operation as addition.
F minus(F a, F b) { return add(a, neg(b)); }
bool negative(F a) { return (a.bits & kSignBit) && !is_zero(a); }
// Both this and negative are false for a zero of either sign. A value exactly on a line therefore
// passes tests that reject one side, and fails tests that demand one.
bool positive(F a) { return !(a.bits & kSignBit) && !is_zero(a); }
bool less(F a, F b) { return compare(a, b) < 0; }
bool greater(F a, F b) { return compare(a, b) > 0; }

using torv::ee::constants::kOne;
const F kHalf = 0x3F000000u;
// An impulse of -1.05 vn / Y changes the speed along the normal by -1.05 vn. Friction aside, an
// approach at 10 leaves at 0.5 the other way.
const F kNeg105 = 0xBF866666u;
// The same factor for two cars: a closing speed of 10 becomes a parting speed of 5.
const F kNeg15 = 0xBFC00000u;
// Divisors that bring an impulse down to the range of impact and jolt: k100000 for wall impact,
// k50000 for a wall jolt, k15000 for a pair impact.
const F k100000 = 0x47C35000u;
const F k50000 = 0x47435000u;
const F k15000 = 0x466A6000u;
const F kFloor = 0x3E4CCCCCu;
const F kQuarter = 0x3E800000u;
const F kTwo = 0x40000000u;
const F kFour = 0x40800000u;

// Removes from u its part along the push p, then acts against what is left and against vel_z. With
// p (10, 0), u (3, 4) and no vertical speed, h is 0.3 and t is (0, -4). The force becomes (0, -5),
// half the size of the push.
template <class Body>
void friction(const Form& form, const Body& b, F px, F py, F ux, F uy, F& fx, F& fy, F& fz) {
    const F pxpx = mul(px, px);
    const F pypy = mul(py, py);
    const F q = add(pxpx, pypy);
    F h = 0u;
    // With plain_friction the division runs even for a push of zero length; otherwise h stays 0
    // and t is simply u reversed.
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
    // Nothing slides and nothing moves vertically, so the force is zero and the inverse root of
    // zero is avoided. The plain_friction form carries on through it.
    if (!form.plain_friction && is_zero(w)) {
        fx = 0u;
        fy = 0u;
        fz = 0u;
        return;
    }
    const F root = sqrt(q);
    F half_root;
    // Both orders of the product are spelled out because each form writes its own and the result
    // is compared by bits.
    if (form.full) half_root = mul(kHalf, root);
    else half_root = mul(root, kHalf);
    const F inv = rsqrt(kOne, w);
    const F k = mul(half_root, inv);
    F g = k;
    // Capping the factor at the mass limits the force to mass times t, the amount that would just
    // cancel the sliding of the body as a whole.
    if (less(b.mass, k)) g = b.mass;
    fx = mul(g, tx);
    fy = mul(g, ty);
    fz = mul(g, neg(b.vel_z));
}

// A force may stop vertical motion but not reverse it. A speed of -2 with a change of 3 would give
// 1 and is set to 0, while a change of 1 leaves -1.
template <class Body>
void vertical(Body& b, F fz) {
    const F old = b.vel_z;
    const F change = mul(fz, b.inv_mass);
    const F now = add(old, change);
    b.vel_z = now;
    if (negative(old) && positive(now)) b.vel_z = 0u;
    // A body at rest counts as not negative, so a downward change from 0 also ends at 0, but an
    // upward one is kept. Both tests read the saved values, so the first cannot disturb the
    // second.
    if (!negative(old) && negative(now)) b.vel_z = 0u;
}

F strength(F j) {
    // A zero is returned as it is, sign bit included; abs would clear that bit.
    if (is_zero(j)) return j;
    return abs(j);
}

// Keeps the strongest jolt with its kind and partner. The constexpr branch matters: other body
// types compile to nothing, so they need not have the jolt fields.
template <class Body>
void jolt(Body& b, F g, int kind, int other) {
    if constexpr (!std::is_same_v<Body, full::Body>) return;
    else {
    if (positive(g) && greater(g, kOne)) g = kOne;
    // Weak jolts are dropped before the comparison, so 0.15 becomes 0 and cannot replace a stored
    // 0.
    if (is_zero(g) || less(g, kFloor)) g = 0u;
    // An equal jolt does not replace the stored one, so the first of two equals keeps its kind and
    // partner.
    if (less(b.jolt, g)) {
        b.jolt = g;
        b.jolt_kind = kind;
        b.jolt_other = other;
    }
    }
}

// Expected contents of the record a response appends. For the full form only part and strength are
// compared, and the positions stay 0.
struct Report {
    int kind = -1, part = -1;
    F strength{}, at_x{}, at_y{}, dir_x{}, dir_y{};
};

// A corner of the car meets a wall whose direction is (dx, dy), with (-dy, dx) as the normal. The
// push is found at the corner's velocity, friction is added, a corner behind the wall is put back
// on its line, and the speeds change last. The order matters because friction reads the old vel_z.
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
    // A is the corner's world offset in y and B its offset in x with the sign reversed. That is
    // why both velocity components below subtract their yaw term.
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
    // e2 and e1 are the x and y parts of the wall normal seen in the car's own frame.
    const F e1 = add(cdx, sdy);
    const F sdx = mul(s, dx);
    const F cdy = mul(c, dy);
    const F e2 = minus(sdx, cdy);
    // 4
    const F And = mul(A, neg(dy));
    const F Bdx = mul(B, dx);
    // J and a are both the cross product of arm and normal with its sign reversed, J from world
    // values and a from the car's frame. Their product is a square, so Y is the inverse mass plus
    // the share that goes into turning.
    const F J = add(And, Bdx);
    const F xe1 = mul(x, e1);
    const F ye2 = mul(y, e2);
    const F a = neg(minus(xe1, ye2));
    const F ai = mul(a, b.inv_inertia);
    const F Jai = mul(J, ai);
    const F Y = add(b.inv_mass, Jai);
    // 5
    F j = 0u;
    // Without this test a body that yields to no push would divide by zero; it gets no impulse
    // instead. With inv_mass 0.001, a corner in line with the normal and vn 10, j is -10.5 / 0.001
    // = -10500.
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
    // Impact adds up over the contacts: a strength of 10500 contributes 0.105.
    b.impact = add(b.impact, add_in);
    Report r;
    // 7
    if (form.full) {
        r = {0, k, S, 0u, 0u, 0u, 0u};
        // The same 10500 gives a jolt of 0.21, just over the floor, whereas 9000 would give 0.18
        // and be dropped.
        jolt(b, div(S, k50000), 0, -1);
    }
    // 8
    F fx, fy, fz;
    friction(form, b, px, py, ux, uy, fx, fy, fz);
    // 9
    const F cpx = mul(c, px);
    const F spy = mul(s, py);
    // L and X are the push in the car's frame, before friction is added. The torque in step 15
    // uses these, so friction at a corner slows the car but does not turn it.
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
    // Walls store z, which is y with its sign reversed; adding W.z therefore subtracts the wall
    // point's y.
    const F P = add(b.points[k].from_y, W.z);
    const F Ody = mul(O, dy);
    const F Pdx = mul(P, dx);
    // Positive when the corner lies on the far side of the wall line from the normal. For
    // direction (1, 0) through the origin, a corner at (3, -0.2) gives 0.2.
    const F side = minus(Ody, Pdx);
    if (positive(side)) {
        const F dxdx = mul(dx, dx);
        const F dydy = mul(dy, dy);
        const F q = add(dxdx, dydy);
        F t = kOne;
        // t locates the foot of the corner on the wall line, in units of the direction vector. A
        // direction of no length leaves t at one.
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
        // The whole body moves by the corner's shift, here 0.2 in y for the corner at (3, -0.2).
        // All start corners are then rebuilt, and the core report below depends on that, since it
        // reads the corner after the shift.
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
    // Torque is x times the push in y less y times the push in x, both in the car's frame.
    const F U = minus(xX, yL);
    const F Ui = mul(U, b.inv_inertia);
    b.yaw_rate = add(b.yaw_rate, Ui);
    // 16
    if (!form.full) r = {0, k, S, b.points[k].from_x, b.points[k].from_y, neg(dy), dx};
    return r;
}

// A wall point meets edge m of the car. The normal is therefore the car's edge normal turned to
// the world, not one taken from the wall. Unlike point_response this neither shifts the body nor
// flags a corner.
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
    // Velocity of the car's body at the wall point: the yaw rate adds a part at right angles to
    // the arm.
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
    // Squaring the cross product makes the turning share independent of the side of the centre
    // that was hit. A hit straight through the centre leaves the inverse mass alone.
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
        // Edges are reported as 8 to 15, so that they do not collide with corners 0 to 7.
        r = {0, 8 + m, S, 0u, 0u, 0u, 0u};
        jolt(b, div(S, k50000), 0, -1);
    }
    // 8
    F fx, fy, fz;
    friction(form, b, px, py, ux, uy, fx, fy, fz);
    // 9
    const F rxpy = mul(rx, py);
    const F rypx = mul(ry, px);
    // As with a corner, the torque comes from the push without friction.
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
    // The cross product of the segment with the corner's offset: positive on its left, negative on
    // its right. For a segment along +x from the origin, a corner at (5, -0.1) gives a negative
    // value.
    for (int k = 0; k < 8; ++k) {
        const F yy = minus(b.points[k].to_y, py);
        const F xx = minus(b.points[k].to_x, px);
        const F a = mul(dx, yy);
        const F bb = mul(dy, xx);
        c[k] = minus(a, bb);
    }
}

// Looks for a car edge that crosses wall segment i from front to back and moves the end position
// to undo it. Only to_x and to_y are shifted, by one of three moves: onto a segment end, along the
// segment, or straight out of it. Just the last one flags the corner.
template <class Body>
void push_segment(const Form& form, Body& b, const WallPt* walls, int i) {
    const WallPt& P = walls[i];
    const WallPt& Q = walls[core::wall_next(walls, i)];
    const F dx = minus(Q.x, P.x);
    // Written P.z - Q.z because y is -z; this is the segment's extent in y.
    const F dy = minus(P.z, Q.z);
    const F dxdx = mul(dx, dx);
    const F dydy = mul(dy, dy);
    const F Px = P.x, Py = neg(P.z), Qx = Q.x, Qy = neg(Q.z);
    F c[8];
    sides(b, dx, dy, Px, Py, c);
    const F lsq = add(dxdx, dydy);
    // Sixteen tries: the eight corners against the neighbour before them, then the eight against
    // the neighbour after. Corner 0 meets 7 on the first pass and 1 on the second.
    for (int n = 0; n < 16; ++n) {
        const int k = n % 8;
        const int m = n < 8 ? (k + 7) % 8 : (k + 1) % 8;
        // A corner already flagged is left alone, including one flagged earlier in this same loop.
        if (b.points[k].flags != 0) continue;
        // The corner must be strictly behind the wall and its neighbour strictly in front; a
        // corner exactly on the line triggers nothing.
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
        // s1 and s2 place the segment's two ends against the car edge. With a segment from (0, 0)
        // to (10, 0) and an edge from (3, 1) down to (3, -1), s1 is 6 and s2 is -14, so the edge
        // passes between the ends.
        const F s1 = minus(s1a, s1b);
        if (negative(s1)) continue;
        const F s2a = mul(ex, minus(ym, Qy));
        const F s2b = mul(ey, minus(xm, Qx));
        const F s2 = minus(s2a, s2b);
        if (positive(s2)) continue;
        const F axdx = mul(ax, dx);
        const F aydy = mul(ay, dy);
        // Not divided by the length, so the range over the segment is 0 to lsq, not 0 to 1.
        const F proj = add(axdx, aydy);
        // The edge crosses the segment, but the corner itself lies past one of its ends. The
        // wall's end point is then what pokes into the car.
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
                // fr picks the point of the car edge nearest to the wall end, measured from the
                // neighbour. An edge of no length uses the neighbour itself.
                const F wex = mul(neg(W), ex);
                const F rey = mul(R, ey);
                fr = div(minus(wex, rey), el);
            }
            // (ox, oy) leads from the wall end to that nearest point. Subtracting it from the
            // position lays the edge's line on the wall end.
            const F ox = add(mul(fr, ex), W);
            const F oy = add(mul(fr, ey), R);
            b.to_x = minus(b.to_x, ox);
            b.to_y = minus(b.to_y, oy);
            // The corners must follow the shifted position before the next try reads them. No flag
            // is set, so this corner can be moved again.
            torv::sim::collide::ops::end_points(b);
        } else {
            F u, v;
            // u is the corner's place along the segment from 0 to 1, and v the inverse length that
            // makes the stored direction a unit vector.
            if (!is_zero(lsq)) {
                const F root = sqrt(lsq);
                v = div(kOne, root);
                u = div(proj, lsq);
            } else {
                u = proj;
                v = kOne;
                // For a segment without length, this form takes the inverse of a zero root where
                // the others use one.
                if (form.open_zero_lsq) v = div(kOne, sqrt(lsq));
            }
            // (H, G) leads from the corner straight to its foot on the segment.
            const F H = minus(mul(u, dx), ax);
            const F G = minus(mul(u, dy), ay);
            const F HH = mul(H, H);
            const F GG = mul(G, G);
            const F d2 = add(HH, GG);
            // Compares squares, so the limit is a depth of 0.5. A deeper corner is moved along the
            // wall instead of straight out.
            if (greater(d2, kQuarter)) {
                F a;
                // The move takes the corner's foot to one end of the segment: the far end on the
                // first pass, the near end on the second. For a length of 10 and u 0.3 that is 7
                // forward or 3 back.
                if (n < 8) a = minus(kOne, u);
                else a = neg(u);
                b.to_x = add(b.to_x, mul(a, dx));
                b.to_y = add(b.to_y, mul(a, dy));
                torv::sim::collide::ops::end_points(b);
            } else {
                b.to_x = add(b.to_x, H);
                b.to_y = add(b.to_y, G);
                torv::sim::collide::ops::end_points(b);
                // The corner now rests on the wall. The segment and its unit direction are stored
                // with it, and the flag keeps later tries from moving it on its own account.
                b.points[k].wall = i;
                b.points[k].flags |= 1u;
                b.points[k].wall_dir_y = mul(dy, v);
                b.points[k].wall_dir_x = mul(dx, v);
            }
        }
        // Each move shifts all the corners, so the old side values no longer hold. The skipped
        // tries above moved nothing and do not need this.
        sides(b, dx, dy, Px, Py, c);
    }
}

// ---- Car against car ----

struct PairForm {
    bool full;
};

template <class Body>
bool enabled(const PairForm& form, const Body& b) {
    // The full form takes any value but 0 as enabled, the core form 1 alone; random_pair also sets
    // 2, which tells them apart.
    if (form.full) return b.enabled != 0;
    return b.enabled == 1;
}

// The full form compares heights, while the core form asks whether the two road segments are
// linked. Without a course on the first body, or with both on one segment, the core form lets the
// pair through.
template <class Body>
bool gate(const PairForm& form, const Body& a, const Body& b) {
    if (!enabled(form, a) || !enabled(form, b)) return false;
    if constexpr (std::is_same_v<Body, full::Body>) {
        const F gap = minus(a.from_z, b.from_z);
        // A gap of exactly four still passes.
        return !greater(abs(gap), kFour);
    } else {
        if (a.road_seg != b.road_seg && a.course) return a.course->linked(a.road_seg, b.road_seg);
        return true;
    }
}

// Gives the squared sum of the radii, from a's table where it has an entry for j. The table holds
// 6 entries in the full form; random_pair makes up to 7 bodies, so index 6 reaches the computed
// sum.
template <class Body>
F reach(const Body& a, int j, const Body& b) {
    const int table = std::is_same_v<Body, full::Body> ? 6 : 32;
    if (j < table) return a.reach_sq[j];
    const F sum = add(a.radius, b.radius);
    return mul(sum, sum);
}

// Tries the corners of b against the edges of a, in a's own frame, and stores the earliest
// crossing in a. The cheap tests on boxes and circles come first. A call covers one direction
// only; b's edges against a's corners need the call with the bodies exchanged.
template <class Body>
bool pair_sweep(const PairForm& form, std::vector<Body>& bodies, int ai, int bi) {
    Body& a = bodies[ai];
    Body& b = bodies[bi];
    if (!gate(form, a, b)) return false;
    // 2
    const F wx = minus(b.box_max_x, a.box_min_x);
    const F wy = minus(b.box_max_y, a.box_min_y);
    if (negative(wx) || negative(wy)) return false;
    const F ww = add(b.box_w, a.box_w);
    if (less(ww, wx)) return false;
    const F hh = add(b.box_h, a.box_h);
    if (less(hh, wy)) return false;
    // 3
    const F vx = minus(b.move_x, a.move_x);
    const F vy = minus(b.move_y, a.move_y);
    const F vxvx = mul(vx, vx);
    const F vyvy = mul(vy, vy);
    const F vv = add(vxvx, vyvy);
    const F px = minus(b.from_x, a.from_x);
    const F py = minus(b.from_y, a.from_y);
    const F spx = mul(neg(px), vx);
    const F spy = mul(py, vy);
    // s is positive while the centres approach each other, and s / vv is the share of the move at
    // which they are nearest.
    const F s = minus(spx, spy);
    F cx, cy;
    if (positive(s)) {
        // Offset (10, 0) with relative move (-20, 0) gives s 200 and vv 400, so the nearest point
        // comes halfway. If it lies at or past the end of the move, the end position is used.
        if (!is_zero(vv) && less(s, vv)) {
            const F t = div(s, vv);
            cx = add(px, mul(vx, t));
            cy = add(py, mul(vy, t));
        } else {
            cx = add(px, vx);
            cy = add(py, vy);
        }
    } else {
        cx = px;
        cy = py;
    }
    const F cxcx = mul(cx, cx);
    const F cycy = mul(cy, cy);
    const F d2 = add(cxcx, cycy);
    // Centres that stay farther apart than the two radii together cannot touch; squares are
    // compared, so no root is taken.
    if (less(reach(a, bi, b), d2)) return false;
    // 4
    const F c0 = cos(neg(a.from_heading));
    const F s0 = sin(neg(a.from_heading));
    const F c1 = cos(neg(a.to_heading));
    const F s1 = sin(neg(a.to_heading));
    const F ox0 = minus(mul(c0, px), mul(s0, py));
    const F oy0 = add(mul(s0, px), mul(c0, py));
    const F qx = minus(b.to_x, a.to_x);
    const F qy = minus(b.to_y, a.to_y);
    const F ox1 = minus(mul(c1, qx), mul(s1, qy));
    const F oy1 = add(mul(s1, qx), mul(c1, qy));
    // Turning by the heading difference takes b's corners straight from b's frame into a's.
    const F h0 = minus(b.from_heading, a.from_heading);
    const F h1 = minus(b.to_heading, a.to_heading);
    const F ch0 = cos(h0);
    const F sh0 = sin(h0);
    const F ch1 = cos(h1);
    const F sh1 = sin(h1);
    // 5
    F best = kTwo;
    int bc = -1, be = -1;
    F hx = 0u, hy = 0u;
    for (int i = 0; i < 8; ++i) {
        if (b.points[i].flags != 0) continue;
        const F lx = b.edges[i].x0;
        const F ly = b.edges[i].y0;
        // The corner's place in a's frame at the start and at the end. Between them it is treated
        // as moving in a straight line, even if both cars turn.
        const F X0 = add(minus(mul(lx, ch0), mul(ly, sh0)), ox0);
        const F Y0 = add(add(mul(lx, sh0), mul(ly, ch0)), oy0);
        const F X1 = add(minus(mul(lx, ch1), mul(ly, sh1)), ox1);
        const F Y1 = add(add(mul(lx, sh1), mul(ly, ch1)), oy1);
        const F dX = minus(X1, X0);
        const F dY = minus(Y1, Y0);
        for (int j = 0; j < 8; ++j) {
            const auto& e = a.edges[j];
            const F e1 = add(add(mul(X1, e.nx), mul(Y1, e.ny)), e.d);
            const F e0 = add(add(mul(X0, e.nx), mul(Y0, e.ny)), e.d);
            // The corner must start on or outside the edge's line and end on or inside it; one
            // that is already inside at the start gives no hit on this edge.
            if (positive(e1) || negative(e0)) continue;
            const F k0a = mul(minus(e.x0, X0), dY);
            const F k0b = mul(minus(e.y0, Y0), dX);
            // k0 and k1 tell on which side of the corner's path the two ends of the edge lie.
            // Equal signs mean that the path passes beside the edge.
            const F k0 = minus(k0a, k0b);
            const F k1a = mul(minus(e.x1, X0), dY);
            const F k1b = mul(minus(e.y1, Y0), dX);
            const F k1 = minus(k1a, k1b);
            if (negative(k0) && negative(k1)) continue;
            if (positive(k0) && positive(k1)) continue;
            const F den = minus(e0, e1);
            F u = kOne;
            // The distances at both ends give the crossing: 0.3 outside and 0.1 inside make u =
            // 0.3 / 0.4 = 0.75.
            if (!is_zero(den)) u = div(e0, den);
            const F span = minus(a.t_end, a.t_done);
            // Turns the share of the remaining step into a time within the whole step: t_done 0.2,
            // t_end 1 and u 0.75 give 0.8.
            const F T = add(mul(span, u), a.t_done);
            if (negative(T) || greater(T, kOne)) continue;
            // Strictly earlier, so on equal times the lowest corner, and for that corner the
            // lowest edge, is kept.
            if (less(T, best)) {
                best = T;
                bc = i;
                be = j;
                // The contact point stays in a's frame; pair_response turns it with a's heading.
                hx = add(X0, mul(dX, u));
                hy = add(Y0, mul(dY, u));
            }
        }
    }
    // 6
    if (bc < 0) return false;
    // An earlier wall or pair hit already stored in a wins, and a new one at the same time
    // replaces it. The forms differ again in which values count as set.
    const bool held = form.full ? (a.hit_pair != 0 || a.hit_point != 0) : (a.hit_pair == 1 || a.hit_point == 1);
    if (held && less(a.hit_time, best)) return false;
    a.pair_edge = be;
    a.hit_time = best;
    a.pair_other = bi;
    a.pair_corner = bc;
    a.hit_pair = 1;
    a.pair_x = hx;
    a.pair_y = hy;
    a.car_contact = 1;
    // Edges 0 to 2 are the front with its chamfers and 4 to 6 the rear; the long sides 3 and 7
    // mark neither.
    if (be <= 2) a.hit_front = 1;
    if (be >= 4 && be <= 6) a.hit_rear = 1;
    b.car_contact = 1;
    // Corners 0 to 3 lie at the front and 4 to 7 at the rear, so a corner always marks one of the
    // two.
    if (bc <= 3) b.hit_front = 1;
    else b.hit_rear = 1;
    return true;
}

// The full form's records are checked against h and the F fields, the core form's against j and
// the four doubles.
struct PairReport {
    F h{}, j{}, at_x{}, at_y{}, jx{}, jy{};
    double d_at_x = 0, d_at_y = 0, d_dir_x = 0, d_dir_y = 0;
};

// Needs the contact stored in bodies[index]: partner, edge, corner and point. The impulse is
// worked out once from both bodies at their start poses, then added to the first and subtracted
// from the second.
template <class Body>
PairReport pair_response(const PairForm& form, std::vector<Body>& bodies, int index) {
    Body& A = bodies[index];
    // random_pair may store a body as its own partner, in which case A and B are one object. The
    // order of the reads and writes below then shows in the results as well.
    Body& B = bodies[A.pair_other];
    const int e = A.pair_edge;
    const int c = A.pair_corner;
    // 1
    const F cA = cos(A.from_heading);
    const F sA = sin(A.from_heading);
    const F cB = cos(B.from_heading);
    const F sB = sin(B.from_heading);
    // 2
    const F ex = A.edges[e].nx, ey = A.edges[e].ny, ed = A.edges[e].d;
    const F px = A.pair_x, py = A.pair_y;
    const F qx = B.edges[c].x0, qy = B.edges[c].y0;
    // The edge normal and the two arms in the world frame: rA runs from A to the contact point, rB
    // from B to its corner.
    const F nX = minus(mul(cA, ex), mul(sA, ey));
    const F nY = add(mul(cA, ey), mul(sA, ex));
    const F rAx = minus(mul(cA, px), mul(sA, py));
    const F rAy = add(mul(sA, px), mul(cA, py));
    const F rBx = minus(mul(cB, qx), mul(sB, qy));
    const F rBy = add(mul(cB, qy), mul(sB, qx));
    // 3
    const F uAx = minus(A.vel_x, mul(A.yaw_rate, rAy));
    const F uAy = add(A.vel_y, mul(A.yaw_rate, rAx));
    const F uBx = minus(B.vel_x, mul(B.yaw_rate, rBy));
    const F uBy = add(B.vel_y, mul(B.yaw_rate, rBx));
    // Velocity of A's contact point relative to B's corner; its part along the normal is what the
    // impulse acts on.
    const F dvx = minus(uAx, uBx);
    const F dvy = minus(uAy, uBy);
    const F vn = add(mul(dvx, nX), mul(dvy, nY));
    // 4
    const F kA = mul(minus(mul(py, ex), mul(px, ey)), A.inv_inertia);
    // (mX, mY) is the normal in B's frame, so that kB is formed like kA, from values in the body's
    // own frame.
    const F mX = add(mul(sB, nY), mul(cB, nX));
    const F mY = minus(mul(cB, nY), mul(sB, nX));
    const F kB = mul(minus(mul(qy, mX), mul(qx, mY)), B.inv_inertia);
    const F W1 = add(mul(kA, rAy), mul(kB, rBy));
    const F W2 = add(mul(kA, rAx), mul(kB, rBx));
    const F masses = add(A.inv_mass, B.inv_mass);
    // turn comes out as minus the turning shares of both bodies, so subtracting it makes K the sum
    // of the inverse masses and those shares.
    const F turn = minus(mul(W2, nY), mul(W1, nX));
    const F K = minus(masses, turn);
    // 5
    F j = 0u, Jx, Jy;
    if (is_zero(K)) {
        // With no impulse, each component is a zero that keeps the sign bit of the normal, and the
        // reports compare that bit.
        Jx = nX.bits & kSignBit;
        Jy = nY.bits & kSignBit;
    } else {
        F top;
        if (form.full) top = mul(kNeg15, vn);
        else top = mul(vn, kNeg15);
        // With vn 10 and K 0.002 the top is -15 and j is -7500. The strength of 7500 then adds 0.5
        // to the impact of both cars.
        j = div(top, K);
        Jx = mul(j, nX);
        Jy = mul(j, nY);
    }
    // 6
    const F S = strength(j);
    const F h = div(S, k15000);
    A.impact = add(h, A.impact);
    B.impact = add(h, B.impact);
    PairReport r;
    r.h = h;
    r.j = S;
    r.jx = Jx;
    r.jy = Jy;
    // 7
    r.at_x = add(A.from_x, rAx);
    r.at_y = add(A.from_y, rAy);
    if constexpr (std::is_same_v<Body, full::Body>) {
        // A pair jolt is twice the impact share, held to one and dropped under the floor. An
        // impact of 0.5 already gives the full jolt.
        F g = mul(h, kTwo);
        if (greater(g, kOne)) g = kOne;
        if (is_zero(g) || less(g, kFloor)) g = 0u;
        // The bodies are judged separately, so a car keeps an earlier, stronger jolt while its
        // partner stores this one.
        if (less(A.jolt, g)) {
            A.jolt = g;
            A.jolt_kind = 1;
            A.jolt_other = A.pair_other;
        }
        if (less(B.jolt, g)) {
            B.jolt = g;
            B.jolt_kind = 1;
            B.jolt_other = index;
        }
    }
    // 8
    const F dx = add(rBx, minus(B.from_x, A.from_x));
    const F dy = add(rBy, minus(B.from_y, A.from_y));
    // Signed distance of B's corner from A's edge line, positive outside it.
    const F s = add(ed, add(mul(nY, dy), mul(nX, dx)));
    if (positive(s)) {
        // A corner short of the edge is brought onto it, with half of the distance taken by either
        // body along the normal: a gap of 0.1 moves both by 0.05.
        const F hx = mul(mul(s, nX), kHalf);
        const F hy = mul(mul(s, nY), kHalf);
        B.from_x = minus(B.from_x, hx);
        B.from_y = minus(B.from_y, hy);
        A.from_x = add(A.from_x, hx);
        A.from_y = add(A.from_y, hy);
    }
    // 9
    A.vel_y = add(mul(Jy, A.inv_mass), A.vel_y);
    A.vel_x = add(mul(Jx, A.inv_mass), A.vel_x);
    // The impulse in A's frame, to match the contact point (px, py), which is also held in that
    // frame.
    const F JAx = add(mul(sA, Jy), mul(cA, Jx));
    const F JAy = minus(mul(cA, Jy), mul(sA, Jx));
    const F tA = minus(mul(px, JAy), mul(py, JAx));
    A.yaw_rate = add(A.yaw_rate, mul(tA, A.inv_inertia));
    // 10
    B.points[c].flags |= 2u;
    B.points[c].other = A.index;
    B.points[c].other_edge = A.pair_edge;
    // 11
    B.vel_x = minus(B.vel_x, mul(Jx, B.inv_mass));
    B.vel_y = minus(B.vel_y, mul(Jy, B.inv_mass));
    const F JBx = add(mul(cB, Jx), mul(sB, Jy));
    const F JBy = minus(mul(cB, Jy), mul(sB, Jx));
    const F tB = minus(mul(B.points[c].x, JBy), mul(B.points[c].y, JBx));
    B.yaw_rate = minus(B.yaw_rate, mul(tB, B.inv_inertia));
    // 12
    const double ds = to_double(sA), dc = to_double(cA);
    r.d_at_x = std::fma(-ds, to_double(py), std::fma(dc, to_double(px), to_double(A.from_x)));
    r.d_at_y = std::fma(dc, to_double(py), std::fma(ds, to_double(px), to_double(A.from_y)));
    r.d_dir_x = std::fma(dc, to_double(ex), -(ds * to_double(ey)));
    r.d_dir_y = std::fma(ds, to_double(ex), dc * to_double(ey));
    return r;
}

// Pushes two overlapping bodies apart at their start positions. For each corner of b inside a's
// outline it finds how far that corner must travel along the line of centres to leave, then parts
// the bodies by the largest such distance.
template <class Body>
void separate(const PairForm& form, std::vector<Body>& bodies, int ai, int bi) {
    Body& a = bodies[ai];
    Body& b = bodies[bi];
    if (!gate(form, a, b)) return;
    const F dx = minus(b.from_x, a.from_x);
    const F dy = minus(b.from_y, a.from_y);
    const F dd = add(mul(dx, dx), mul(dy, dy));
    if (less(reach(a, bi, b), dd)) return;
    F V = 0u, pw = 0u, pf = 0u;
    for (int k = 0; k < 8; ++k) {
        const F Qx = b.points[k].from_x, Qy = b.points[k].from_y;
        F X = 0u, W = 0u, Fv = 0u;
        bool found = false, outside = false;
        // Edges run from corner (m + 7) % 8 to corner m. With counter-clockwise corners a negative
        // cross product means outside that edge, and one such edge settles that this corner is
        // clear of a.
        for (int m = 0; m < 8; ++m) {
            const auto& S = a.points[(m + 7) % 8];
            const auto& P = a.points[m];
            const F K = minus(Qx, S.from_x);
            const F J = minus(Qy, S.from_y);
            const F I = minus(P.from_x, S.from_x);
            const F H = minus(P.from_y, S.from_y);
            const F c = minus(mul(I, J), mul(H, K));
            if (negative(c)) {
                outside = true;
                break;
            }
            // The exit edge is known, but the loop goes on because a later edge can still show the
            // corner to be outside.
            if (found) continue;
            // g0 and g1 tell on which side of the line through the corner, parallel to the line of
            // centres, the two ends of the edge lie. The line leaves through the edge where g0 is
            // not negative and g1 not positive.
            const F g0 = minus(mul(dx, J), mul(dy, K));
            if (negative(g0)) continue;
            const F g1 = minus(mul(dx, minus(Qy, P.from_y)), mul(dy, minus(Qx, P.from_x)));
            if (positive(g1)) continue;
            found = true;
            const F G = minus(g0, g1);
            F fr = 0u;
            if (!is_zero(G)) fr = div(g0, G);
            // (W, Fv) leads from the corner to that exit point, and X measures it along the line
            // of centres.
            Fv = minus(mul(fr, H), J);
            W = minus(mul(fr, I), K);
            X = add(mul(W, dx), mul(Fv, dy));
        }
        if (outside) continue;
        // V starts at zero, so a corner that would have to move backwards, or not at all, does not
        // count.
        if (greater(X, V)) {
            V = X;
            pw = W;
            pf = Fv;
        }
    }
    if (!positive(V)) return;
    // The bodies share the distance equally: an overlap of 0.4 moves each by 0.2.
    const F hx = mul(pw, kHalf);
    const F hy = mul(pf, kHalf);
    b.from_x = add(b.from_x, hx);
    b.from_y = add(b.from_y, hy);
    // The corners are shifted by the same amount as the body, not rebuilt from the pose.
    // Rebuilding could round differently and would not match bit for bit.
    for (auto& p : b.points) {
        p.from_x = add(p.from_x, hx);
        p.from_y = add(p.from_y, hy);
    }
    a.from_x = add(a.from_x, neg(hx));
    a.from_y = add(a.from_y, neg(hy));
    for (auto& p : a.points) {
        p.from_x = add(p.from_x, neg(hx));
        p.from_y = add(p.from_y, neg(hy));
    }
}

} // namespace plain

// Mostly car-like values, now and then any pattern, zeros and the largest magnitudes.
struct Source {
    std::mt19937 rng;
    explicit Source(std::uint32_t seed) : rng(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    F value(double lo, double hi) {
        // Six of the twenty branches are special. Case 5 reaches up to 2 to the power 70, whose
        // square lies beyond the range of a float, so products overflow as well.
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
        // Varies the two rules that form_of reads, so the special branches of friction and
        // push_segment are reached.
        for (Rule r : {Rule::wall_friction, Rule::wall_push_out})
            if (rng() & 1) b.overrides[static_cast<int>(r)] = static_cast<std::uint8_t>(rng() % 8);
        return b;
    }
};

class TableCourse final : public core::Course {
public:
    const WallPt* walls() const override { return pts.data(); }
    std::size_t wall_count() const override { return pts.size(); }
    // Returns the whole list whatever box is asked for, and appends to out without clearing it.
    // Any narrowing seen in a test is therefore done by the push-out itself.
    void wall_candidates(F, F, F, F, int, std::vector<int>& out) const override { out.insert(out.end(), all.begin(), all.end()); }
    // Links segments of equal parity. Among the values -1, 0 and 1 that random_pair uses, -1 and 1
    // are linked and 0 is linked to neither.
    bool linked(int a, int b) const override { return ((a ^ b) & 1) == 0; }
    int road_segment(F, F, int) const override { return -1; }
    std::vector<WallPt> pts;
    std::vector<int> all;
};

// A random body of either form around a centre within a few metres of the walls.
template <class Body>
void random_body(Body& b, Source& src, bool outline) {
    const F front = src.value(1, 3), rear = src.value(1, 3), width = src.value(1.2, 2.4);
    // The builders take the index at different places. Both get 3, which the wall test later
    // expects as the reported body.
    if constexpr (std::is_same_v<Body, core::Body>) core::build(b, front, rear, width, src.value(500, 3000), src.value(300, 6000), 3);
    else full::build(b, 3, front, rear, width, src.value(500, 3000), src.value(300, 6000));
    if (!outline)
        for (int k = 0; k < 8; ++k) {
            // Point and edge get the same corner because the code under test reads it from either.
            // The edge normals keep the values of the built outline and no longer fit the new
            // corners.
            b.points[k].x = b.edges[k].x0 = src.value(-4, 4);
            b.points[k].y = b.edges[k].y0 = src.value(-4, 4);
        }
    b.from_x = src.value(-6, 6);
    b.from_y = src.value(-6, 6);
    b.from_heading = src.value(-7, 7);
    // Three times in four the end lies a short step from the start, as in real motion; otherwise
    // it is drawn by itself. Each axis decides on its own.
    b.to_x = (src.rng() & 3) ? torv::ee::add(b.from_x, src.value(-1, 1)) : src.value(-6, 6);
    b.to_y = (src.rng() & 3) ? torv::ee::add(b.from_y, src.value(-1, 1)) : src.value(-6, 6);
    b.to_heading = src.value(-7, 7);
    b.vel_x = src.value(-60, 60);
    b.vel_y = src.value(-60, 60);
    b.vel_z = src.value(-5, 5);
    b.yaw_rate = src.value(-4, 4);
    b.impact = src.value(0, 1);
    // Replaced without regard to the mass, so the inverse can be zero or disagree with it; that
    // helps to reach the branches for a zero divisor.
    if (src.rng() % 10 == 0) b.inv_mass = src.value(0, 0.01);
    if (src.rng() % 10 == 0) b.inv_inertia = src.value(0, 0.001);
    if (src.rng() % 10 == 0) b.mass = src.value(0, 10);
    b.t_done = src.value(0, 1);
    torv::sim::collide::ops::start_points(b);
    torv::sim::collide::ops::end_points(b);
    // About one corner in six starts with a wall bit, a car bit or both, to exercise the tests
    // that skip flagged corners.
    for (auto& p : b.points) p.flags = src.rng() % 6 == 0 ? 1u + src.rng() % 3 : 0u;
    b.hit_corner_index = static_cast<int>(src.rng() % 8);
    b.hit_edge = static_cast<int>(src.rng() % 8);
    F dx = src.value(-1, 1), dy = src.value(-1, 1);
    // Half of the wall directions are unit vectors, and the others may have any length, zero
    // included.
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
    // One to four separate lines of two to five points, so there are at most 20 points.
    const int lines = 1 + static_cast<int>(src.rng() % 4);
    for (int l = 0; l < lines; ++l) {
        const int n = 2 + static_cast<int>(src.rng() % 4);
        const std::size_t first = pts.size();
        for (int i = 0; i < n; ++i) {
            WallPt p;
            p.x = src.value(-8, 8);
            p.z = src.value(-8, 8);
            // Repeating the previous point makes a segment without length, which exercises the
            // zero-length branches.
            if (i > 0 && src.rng() % 8 == 0) p = pts.back(); // stacked points
            p.flags = static_cast<std::int16_t>(src.rng() % 4);
            pts.push_back(p);
        }
        // The first point of a line carries its count and the last the negated count. With at
        // least two points these are different entries, so neither overwrites the other.
        pts[first].link = static_cast<std::int16_t>(n);
        pts.back().link = static_cast<std::int16_t>(-n);
    }
    return pts;
}

// Derived from the body's own behaviour, so it must be asked for each body that is checked.
Form form_of(const core::Body& b) {
    return {false, b.behaviour.follows(Rule::wall_friction) == Program::ntsc_j,
            b.behaviour.follows(Rule::wall_push_out) == Program::ntsc_j};
}
constexpr Form kFull{true, false, false};

#define EXPECT_BITS(a, b) EXPECT_EQ(F(a).bits, F(b).bits) << #a << " at case " << i

// Also compares fields that a given step is not meant to touch, so a stray write shows up as a
// difference.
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
        // Both wall indices are used to read the table directly and so have to stay below n.
        cb.hit_wall = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        cb.edges[cb.hit_edge].wall = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        full::Body fb;
        random_body(fb, src, src.rng() % 4 != 0);
        fb.hit_wall = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        fb.edges[fb.hit_edge].wall = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        kelv::course::Runway r;
        // The full form gets its walls as an argument, the core form through its course; both are
        // given the same points.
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
            // Two copies of one body, so that the tested function and the plain one start from the
            // same vel_z.
            core::Body v1 = cb, v2 = cb;
            const F fz = src.value(-3000, 3000);
            torv::sim::collide::ops::vertical(v1, fz);
            plain::vertical(v2, fz);
            EXPECT_BITS(v1.vel_z, v2.vel_z);
        }

        const bool point = src.rng() & 1;
        std::vector<core::Response> responses;
        std::vector<full::Hit> hits;
        // Copied before the tested calls run, since those change cb and fb in place.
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
        // An assert and not an expect, because the first element is read right after; it also
        // fixes one record per response.
        ASSERT_EQ(responses.size(), 1u);
        ASSERT_EQ(hits.size(), 1u);
        const core::Response& rs = responses[0];
        EXPECT_EQ(rs.kind, cr.kind) << i;
        EXPECT_EQ(rs.part, cr.part) << i;
        EXPECT_EQ(rs.body, 3) << i;
        EXPECT_EQ(rs.other, -1) << i;
        EXPECT_BITS(rs.strength, cr.strength);
        // Compares doubles by their bits, which tells the two zeros apart. The expected value is
        // the console number widened to double.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.at_x), std::bit_cast<std::uint64_t>(torv::ee::to_double(cr.at_x))) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.at_y), std::bit_cast<std::uint64_t>(torv::ee::to_double(cr.at_y))) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.dir_x), std::bit_cast<std::uint64_t>(torv::ee::to_double(cr.dir_x))) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.dir_y), std::bit_cast<std::uint64_t>(torv::ee::to_double(cr.dir_y))) << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.time), std::bit_cast<std::uint64_t>(torv::ee::to_double(cp.t_done))) << i;
        EXPECT_EQ(hits[0].part, fr.part) << i;
        EXPECT_EQ(hits[0].car, 3) << i;
        // Both full wall responses report kind 0, so corner and edge hits differ only in part.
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
        // Separate copies leave cb and fb as they were for the whole push-out below.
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
        // The filter may only skip work: both calls must leave bodies that agree in every bit
        // compared.
        core::fn::push_out(on);
        core::fn::push_out_unfiltered(off);
        { SCOPED_TRACE("filter"); expect_same(on, off, i); }
        kelv::course::Runway r;
        r.triangles.resize(1);
        full::Walls walls(r, nullptr);
        walls.points = course.pts;
        // The number of segments goes into the top eight bits, which the limit of 20 points leaves
        // ample room for.
        walls.cells = {static_cast<std::uint32_t>(course.all.size()) << 24};
        for (int s : course.all) walls.lists.push_back(static_cast<std::int16_t>(s));
        fb.road_seg = 0;
        full::Body whole = fb, steps = fb;
        full::push_out(whole, walls);
        F min_x, min_y, max_x, max_y;
        torv::sim::collide::ops::push_box(steps, min_x, min_y, max_x, max_y);
        std::vector<int> cand;
        // The box is given in x and z. As z is -y, the two y limits change places as well as sign.
        walls.each(0, min_x, -max_y, max_x, -min_y, cand);
        // One body goes through all the steps in the order of the list, since each step starts
        // from where the last one left it.
        for (int s : cand) plain::push_segment(kFull, steps, course.pts.data(), s);
        { SCOPED_TRACE("full push-out"); expect_same(whole, steps, i); }
        // fb itself is unchanged, as the push-out ran on copies, so it serves as the state before.
        if (whole.to_x.bits != fb.to_x.bits || whole.to_y.bits != fb.to_y.bits) ++moved;
        for (int k = 0; k < 8; ++k) marked += whole.points[k].flags != fb.points[k].flags;
        if (testing::Test::HasFailure()) break;
    }
    // The random cases reach both kinds of move.
    EXPECT_GT(moved, 1000);
    // Without these counts the test could pass on cases in which nothing was ever pushed.
    EXPECT_GT(marked, 100);
}


// Two to seven bodies near each other, moving and turning, with their end poses.
template <class Body>
std::vector<Body> random_pair(Source& src, const core::Course* course) {
    const int n = 2 + static_cast<int>(src.rng() % 6);
    std::vector<Body> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Body& b = v[static_cast<std::size_t>(i)];
        if constexpr (std::is_same_v<Body, core::Body>) b.behaviour = src.behaviour();
        random_body(b, src, src.rng() % 6 != 0);
        b.index = i;
        // Replaces the positions random_body chose, so the start corners and the end pose have to
        // be worked out again further down.
        b.from_x = src.value(-3, 3);
        b.from_y = src.value(-3, 3);
        b.from_z = src.value(-5, 5);
        b.t_done = (src.rng() & 1) ? F{} : src.value(0, 1);
        b.t_end = 0x3F800000u;
        b.dt = src.value(0.01, 0.05);
        // Mostly 1, now and then 0, 1 or 2. The cast goes through decltype so that the same line
        // serves both body types.
        b.enabled = static_cast<decltype(b.enabled)>(src.rng() % 8 == 0 ? src.rng() % 3 : 1);
        b.hit_pair = static_cast<decltype(b.enabled)>(src.rng() % 4 == 0);
        b.hit_point = static_cast<decltype(b.enabled)>(src.rng() % 4 == 0);
        b.hit_time = src.value(0, 1);
        b.road_seg = static_cast<int>(src.rng() % 3) - 1;
        if constexpr (std::is_same_v<Body, core::Body>) b.course = (src.rng() & 1) ? course : nullptr;
        torv::sim::collide::ops::start_points(b);
        torv::sim::collide::ops::end_pose(b);
        // A made-up contact record, so that pair_response has valid indices even if the sweep
        // finds nothing. The partner may be the body itself.
        b.pair_other = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        b.pair_edge = static_cast<int>(src.rng() % 8);
        b.pair_corner = static_cast<int>(src.rng() % 8);
        b.pair_x = src.value(-3, 3);
        b.pair_y = src.value(-3, 3);
    }
    // Runs after the loop because the tables depend on the radii of all the bodies.
    if constexpr (std::is_same_v<Body, core::Body>) core::pair_tables(v);
    else full::pair_tables(v);
    return v;
}

template <class Body>
void expect_pair_fields(const std::vector<Body>& a, const std::vector<Body>& b, int i) {
    // Goes through all the bodies, so a write to one outside the pair is noticed too.
    for (std::size_t n = 0; n < a.size(); ++n) {
        expect_same(a[n], b[n], i);
        EXPECT_EQ(a[n].hit_pair, b[n].hit_pair) << i;
        EXPECT_BITS(a[n].hit_time, b[n].hit_time);
        EXPECT_EQ(a[n].pair_edge, b[n].pair_edge) << i;
        EXPECT_EQ(a[n].pair_other, b[n].pair_other) << i;
        EXPECT_EQ(a[n].pair_corner, b[n].pair_corner) << i;
        EXPECT_BITS(a[n].pair_x, b[n].pair_x);
        EXPECT_BITS(a[n].pair_y, b[n].pair_y);
        EXPECT_EQ(a[n].car_contact, b[n].car_contact) << i;
        EXPECT_EQ(a[n].hit_front, b[n].hit_front) << i;
        EXPECT_EQ(a[n].hit_rear, b[n].hit_rear) << i;
        if constexpr (std::is_same_v<Body, full::Body>) {
            EXPECT_BITS(a[n].jolt, b[n].jolt);
            EXPECT_EQ(a[n].jolt_kind, b[n].jolt_kind) << i;
            EXPECT_EQ(a[n].jolt_other, b[n].jolt_other) << i;
        }
    }
}

TEST(ResponseTerms, PairSweepResponseAndSeparationMatchThePlainFormsBitForBit) {
    Source src(0x119);
    TableCourse course;
    int hits = 0, moves = 0;
    for (int i = 0; i < 100000; ++i) {
        auto cores = random_pair<core::Body>(src, &course);
        auto fulls = random_pair<full::Body>(src, nullptr);
        // The two lists are drawn with separate sizes, and the shared indices a and b must be
        // valid in both.
        const int n = static_cast<int>(std::min(cores.size(), fulls.size()));
        const int a = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        int b = static_cast<int>(src.rng() % static_cast<unsigned>(n));
        // Moves to the next index, wrapping at n, so that the two differ; n is at least 2.
        if (b == a) b = (a + 1) % n;

        // Separation.
        {
            // The copies are taken anew in each block, so the plain form starts from whatever the
            // previous block left in the bodies.
            auto c2 = cores;
            auto f2 = fulls;
            const F before = cores[b].from_x;
            core::fn::separate(cores, a, b);
            plain::separate(plain::PairForm{false}, c2, a, b);
            full::separate(fulls, a, b);
            plain::separate(plain::PairForm{true}, f2, a, b);
            SCOPED_TRACE("separate");
            expect_pair_fields(cores, c2, i);
            expect_pair_fields(fulls, f2, i);
            moves += cores[b].from_x.bits != before.bits;
        }
        // The sweep.
        {
            auto c2 = cores;
            auto f2 = fulls;
            const bool got = core::fn::pair_sweep(cores, a, b);
            // The return value is compared for the core form. The full form is judged by the
            // fields it leaves.
            EXPECT_EQ(got, plain::pair_sweep(plain::PairForm{false}, c2, a, b)) << i;
            full::pair_sweep(fulls, a, b);
            plain::pair_sweep(plain::PairForm{true}, f2, a, b);
            SCOPED_TRACE("sweep");
            expect_pair_fields(cores, c2, i);
            expect_pair_fields(fulls, f2, i);
            hits += got;
        }
        // The response to what the sweep left, or to the random record.
        {
            auto c2 = cores;
            auto f2 = fulls;
            std::vector<core::Response> responses;
            std::vector<full::Hit> out;
            // Runs whether or not the sweep found a hit; the record is then the random one from
            // random_pair.
            core::fn::pair_response(cores, a, &responses);
            const plain::PairReport cr = plain::pair_response(plain::PairForm{false}, c2, a);
            full::pair_response(fulls, a, &out);
            const plain::PairReport fr = plain::pair_response(plain::PairForm{true}, f2, a);
            SCOPED_TRACE("response");
            expect_pair_fields(cores, c2, i);
            expect_pair_fields(fulls, f2, i);
            ASSERT_EQ(responses.size(), 1u);
            const core::Response& rs = responses[0];
            EXPECT_EQ(rs.kind, 2) << i;
            EXPECT_EQ(rs.body, a) << i;
            EXPECT_EQ(rs.other, cores[a].pair_other) << i;
            EXPECT_EQ(rs.part, cores[a].pair_edge) << i;
            EXPECT_EQ(rs.other_part, cores[a].pair_corner) << i;
            EXPECT_BITS(rs.strength, cr.j);
            // These doubles come straight from the fused arithmetic in the plain form, not from
            // widened console numbers as in the wall test.
            EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.at_x), std::bit_cast<std::uint64_t>(cr.d_at_x)) << i;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.at_y), std::bit_cast<std::uint64_t>(cr.d_at_y)) << i;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.dir_x), std::bit_cast<std::uint64_t>(cr.d_dir_x)) << i;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(rs.dir_y), std::bit_cast<std::uint64_t>(cr.d_dir_y)) << i;
            // The full form writes one record for either car: the first car with its edge as 8 to
            // 15, then its partner with its corner as 0 to 7.
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out[0].car, a) << i;
            EXPECT_EQ(out[0].part, fulls[a].pair_edge + 8) << i;
            EXPECT_EQ(out[1].car, fulls[a].pair_other) << i;
            EXPECT_EQ(out[1].part, fulls[a].pair_corner) << i;
            for (const full::Hit& h : out) {
                EXPECT_EQ(h.kind, 1) << i;
                // The full form reports the scaled impact h, where the core form above reports the
                // size of the impulse.
                EXPECT_BITS(h.strength, fr.h);
                EXPECT_BITS(h.at_x, fr.at_x);
                EXPECT_BITS(h.at_y, fr.at_y);
            }
            EXPECT_BITS(out[0].dir_x, fr.jx);
            EXPECT_BITS(out[0].dir_y, fr.jy);
            // The partner's record carries the same impulse with both signs flipped, as it is
            // pushed the other way.
            EXPECT_BITS(out[1].dir_x, plain::neg(fr.jx));
            EXPECT_BITS(out[1].dir_y, plain::neg(fr.jy));
        }
        if (testing::Test::HasFailure()) break;
    }
    // Ensures that enough of the random pairs really meet and really get separated for the
    // comparisons to mean something.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(moves, 1000);
}

} // namespace
