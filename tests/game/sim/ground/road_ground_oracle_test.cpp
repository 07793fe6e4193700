// The road query and the course distance against a plain transcription of their formulas,
// one console operation a line, bit for bit on seeded random roads.

#include "game/sim/ground/road_ground.h"

#include "game/course/runway.h"
#include "game/course/runway_vxrw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>

namespace {

using kelv::course::Runway;
using kelv::course::Vec3;
using kelv::sim::GroundHit;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;

// Ordering goes through compare on F, not through host floats. The searches below start their best
// value at 0x7FFFFFFF, which a host float reads as NaN; with a host comparison no candidate would
// beat it.
bool lt(F a, F b) { return torv::ee::compare(a, b) < 0; }
bool positive(F a) { return torv::ee::compare(a, F(0u)) > 0; }
bool negative(F a) { return torv::ee::compare(a, F(0u)) < 0; }
using torv::ee::add;
using torv::ee::div;
using torv::ee::mul;
using torv::ee::sub;
// Negation flips the sign bit alone, so it does not round. A zero becomes a zero with its sign bit
// set.
F neg(F a) { return F(a.bits ^ 0x80000000u); }

// A second computation of the ground query and course distance, kept as single add, sub, mul and
// div steps so that each rounding happens in a fixed place. Operand order matters too: the
// power-of-two test further down shows that a product's last bit can depend on the second
// operand's low bits. Do not regroup or swap terms. The runway is held by reference and must
// outlive the object.
struct Oracle {
    const Runway& r;
    // Flattened once at construction: vertex i starts at index 3 * i, which is why the triangle
    // code takes the address of v[t.a * 3u].
    std::vector<F> v;  // x, y, z per vertex

    explicit Oracle(const Runway& runway) : r(runway) {
        for (const auto& p : r.vertices) {
            v.push_back(from_host(p.x));
            v.push_back(from_host(p.y));
            v.push_back(from_host(p.z));
        }
    }

    // The output must not overlap a or b: o[0] is written before a[0] and b[0] are read for the
    // other two components.
    static void cross(F* o, const F* a, const F* b) {
        const F p1 = mul(a[1], b[2]);
        const F p2 = mul(a[2], b[1]);
        o[0] = sub(p1, p2);
        const F p3 = mul(a[2], b[0]);
        const F p4 = mul(a[0], b[2]);
        o[1] = sub(p3, p4);
        const F p5 = mul(a[0], b[1]);
        const F p6 = mul(a[1], b[0]);
        o[2] = sub(p5, p6);
    }
    // The x and y products are summed first and z is added last. Another grouping could round
    // differently and break the bitwise comparison.
    static F dot(const F* a, const F* b) {
        const F xx = mul(a[0], b[0]);
        const F yy = mul(a[1], b[1]);
        const F s = add(xx, yy);
        const F zz = mul(a[2], b[2]);
        return add(s, zz);
    }
    // Limits p to the range spanned by three corner values. With corners 1, 4 and 0, the first
    // comparison picks lo = 0 and hi = 4, so p = 5 gives 4 and p = -2 gives 0.
    static F clamp(F p, F p0, F p1, F p2) {
        F lo, hi;
        if (lt(p0, p1)) {
            lo = lt(p2, p0) ? p2 : p0;
            hi = lt(p1, p2) ? p2 : p1;
        } else {
            lo = lt(p2, p1) ? p2 : p1;
            hi = lt(p0, p2) ? p2 : p0;
        }
        const F first = lt(p, hi) ? p : hi;
        return lt(lo, first) ? first : lo;
    }
    // Limits a blended attribute to 0..1, since the division and additions in blend can round
    // slightly past either end.
    static F unit(F a) {
        if (negative(a)) return F(0u);
        if (lt(F(0x3F800000u), a)) return F(0x3F800000u);
        return a;
    }

    // Finds the first triangle met on the way from s to e. Three triple products tell by their
    // signs whether the segment's line passes inside the triangle, then the plane equation gives
    // the fraction t along the segment. The smallest t wins, and its products are reused as corner
    // weights for the attributes. A bad cluster index or an empty list is a miss, and hit is
    // written only once a triangle has been found.
    bool test_cluster(int c, const F* s, const F* e, GroundHit& hit) const {
        if (c < 0 || static_cast<std::size_t>(c) >= r.clusters.size()) return false;
        const auto& list = r.clusters[static_cast<std::size_t>(c)].triangles;
        if (list.empty()) return false;
        F d[3];
        d[0] = sub(e[0], s[0]);
        d[1] = sub(e[1], s[1]);
        d[2] = sub(e[2], s[2]);
        // A segment of no length looks straight down and takes t = 0 (the mended case).
        const bool point = torv::ee::is_zero(d[0]) && torv::ee::is_zero(d[1]) && torv::ee::is_zero(d[2]);
        // The flag is taken before d is replaced. The sign tests need some direction to work with,
        // while the final position further down goes back to e - s, which is still zero here.
        if (point) d[1] = F(0xBF800000u);
        // The starting value must compare above any real t, so that the first accepted triangle is
        // taken.
        F best_t = F(0x7FFFFFFFu);
        int best = -1;
        F bn[3], bt1, bt2, bt3;
        for (std::uint16_t i : list) {
            const auto& t = r.triangles[i];
            const F* p0 = &v[t.a * 3u];
            const F* p1 = &v[t.b * 3u];
            const F* p2 = &v[t.c * 3u];
            // Corners are taken relative to s. The vectors s1 and s2 are edges from p0, and their
            // cross product n is the face normal, left unnormalised because its length cancels in
            // ne / nd.
            F e0[3], e1[3], e2[3], m1[3], m2[3], s1[3], s2[3], n[3];
            for (int k = 0; k < 3; ++k) e0[k] = sub(p0[k], s[k]);
            for (int k = 0; k < 3; ++k) e1[k] = sub(p1[k], s[k]);
            cross(m1, d, e0);
            const F t1 = dot(e1, m1);
            // The accepted signs are t1 <= 0, t2 >= 0 and t3 <= 0. Zero passes all three, so a
            // point exactly on an edge shared by two triangles is tested against both and is not
            // lost between them.
            if (positive(t1)) continue;
            for (int k = 0; k < 3; ++k) e2[k] = sub(p2[k], s[k]);
            const F t2 = dot(e2, m1);
            if (negative(t2)) continue;
            cross(m2, e1, e2);
            const F t3 = dot(d, m2);
            if (positive(t3)) continue;
            for (int k = 0; k < 3; ++k) s1[k] = sub(p1[k], p0[k]);
            for (int k = 0; k < 3; ++k) s2[k] = sub(p2[k], p0[k]);
            cross(n, s1, s2);
            const F nd = dot(n, d);
            F tt;
            if (point) {
                // With no length there is no distance to solve for, so only the facing is checked:
                // the normal must point against the downward look, and the triangle is then taken
                // at t = 0.
                if (!negative(nd)) continue;
                tt = F(0u);
            } else if (torv::ee::is_zero(nd)) {
                tt = F(0u);
            } else {
                // Passing both checks means nd <= ne <= 0, so t lies in 0..1 and triangles facing
                // along d drop out. Falling from height 10 to 0 onto a level triangle at 4 with
                // normal (0, 1, 0): nd = -10, ne = -6, t = 0.6.
                const F ne = dot(n, e0);
                if (positive(ne)) continue;
                if (lt(ne, nd)) continue;
                tt = div(ne, nd);
            }
            // The comparison is strict, so of two triangles at the same t the one listed earlier
            // in the cluster stays. List order is therefore part of the result.
            if (lt(tt, best_t)) {
                best = i;
                for (int k = 0; k < 3; ++k) bn[k] = n[k];
                bt1 = t1;
                // t2 has the opposite sign to t1 and t3. Negating it makes all three weights zero
                // or negative, so their sum w cannot cancel.
                bt2 = neg(t2);
                bt3 = t3;
                best_t = tt;
            }
        }
        if (best < 0) return false;
        const auto& t = r.triangles[static_cast<std::size_t>(best)];
        const F* p0 = &v[t.a * 3u];
        const F* p1 = &v[t.b * 3u];
        const F* p2 = &v[t.c * 3u];
        F c3[3];
        for (int k = 0; k < 3; ++k) {
            // Recomputed from e and s, not taken from d, which a segment of no length has
            // replaced. In that case dk is 0 and the position starts from s itself.
            const F dk = sub(e[k], s[k]);
            const F scaled = mul(dk, best_t);
            const F pk = add(scaled, s[k]);
            // Each coordinate is held within the corners' range. Rounding can push the point
            // slightly out, and a triangle that is a line in plan can accept a point far along
            // that line.
            c3[k] = clamp(pk, p0[k], p1[k], p2[k]);
        }
        hit.x = to_host(c3[0]);
        hit.height = to_host(c3[1]);
        hit.z = to_host(c3[2]);
        // The surface is the low five bits, 0 to 31; a stored 0xE5 gives 5. The flags byte is
        // passed on whole.
        hit.surface = t.surface & 0x1F;
        hit.flags = t.flags;
        hit.triangle = static_cast<std::uint32_t>(best);
        hit.cluster = static_cast<std::uint32_t>(c);
        const F xx = mul(bn[0], bn[0]);
        const F yy = mul(bn[1], bn[1]);
        const F xy = add(xx, yy);
        const F zz = mul(bn[2], bn[2]);
        const F len2 = add(xy, zz);
        // One reciprocal root is computed and multiplied into the three components. Dividing each
        // component by a length would round differently.
        const F rs = torv::ee::rsqrt(F(0x3F800000u), len2);
        F n[3];
        n[0] = mul(bn[0], rs);
        n[1] = mul(bn[1], rs);
        n[2] = mul(bn[2], rs);
        hit.normal[0] = to_host(n[0]);
        hit.normal[1] = to_host(n[1]);
        hit.normal[2] = to_host(n[2]);
        // The sum runs t1, then t3, then the negated t2; this order is part of the bitwise result.
        const F w13 = add(bt1, bt3);
        const F w = add(w13, bt2);
        // Weighted mean written as an offset from the first corner: bt2 / w is the share of corner
        // b and bt1 / w that of corner c. With bt1 = -1, bt2 = -1, bt3 = -2 the sum w is -4, so
        // values 0, 1, 0 give -1 / -4 = 0.25.
        const auto blend = [&](F a0, F a1, F a2) {
            const F da1 = sub(a1, a0);
            const F m1 = mul(da1, bt2);
            const F da2 = sub(a2, a0);
            const F m2 = mul(da2, bt1);
            const F sum = add(m1, m2);
            const F q = div(sum, w);
            return unit(add(a0, q));
        };
        const auto& v0 = r.vertices[t.a];
        const auto& v1 = r.vertices[t.b];
        const auto& v2 = r.vertices[t.c];
        const F k255 = F(0x437F0000u), k127 = F(0x42FE0000u);
        // The light byte is scaled to 0..1 at each corner before blending, not after, so there are
        // three divisions whose roundings enter the result.
        hit.attr_a = to_host(blend(div(torv::ee::from_int(v0.light), k255), div(torv::ee::from_int(v1.light), k255),
                                   div(torv::ee::from_int(v2.light), k255)));
        // The top bit of second_light is masked off before scaling by 127, so a stored 0x80 counts
        // as 0.
        hit.attr_b = to_host(blend(div(torv::ee::from_int(v0.second_light & 0x7F), k127),
                                   div(torv::ee::from_int(v1.second_light & 0x7F), k127),
                                   div(torv::ee::from_int(v2.second_light & 0x7F), k127)));
        // Uses the normalised n, so that n dot x + plane_d is zero on the triangle's plane, up to
        // rounding.
        hit.plane_d = to_host(neg(dot(n, p0)));
        return true;
    }

    // Descends the split tree, cutting the segment at each plane it crosses, until level falls
    // below 0 and cluster names the leaf to test. The cluster number is the path read as bits:
    // right, left, right gives 1, 2, 5. The side holding s is searched first and a hit there ends
    // the search, so nearer ground wins. The box must be the one belonging to node, because split
    // positions are stored relative to it.
    bool walk(unsigned node, int level, unsigned cluster, const F* box, const F* s, const F* e, GroundHit& hit) const {
        if (level < 0) return test_cluster(static_cast<int>(cluster), s, e, hit);
        // Leaves have no tree entry, so the level test comes first. An index past the end of the
        // tree is a miss.
        if (node >= r.tree.size()) return false;
        const unsigned code = r.tree[node];
        // The top two bits choose the axis and the low six the split position. The fourth axis
        // value marks a subtree with nothing in it.
        const unsigned axis = code / 64;
        if (axis == 3) return false;
        // The fraction is (k + 0.5) / 64, from 1/128 to 127/128, so the plane stays off the faces
        // of the box. For k = 31 in a box from 0 to 64 the split is at 31.5.
        const F k = torv::ee::from_int(static_cast<int>(code & 63));
        const F kh = add(k, F(0x3F000000u));
        const F frac = mul(kh, F(0x3C800000u));
        const F rest = sub(F(0x3F800000u), frac);
        const F lo_part = mul(box[axis], rest);
        const F hi_part = mul(box[3 + axis], frac);
        const F split = add(lo_part, hi_part);
        const F ds = sub(s[axis], split);
        const F de = sub(e[axis], split);
        // Children get a narrowed copy. The caller's box stays as it was, because the second child
        // needs the original limits back.
        F b[6];
        std::memcpy(b, box, sizeof b);
        // Nodes are stored parent, left subtree, right subtree. A left subtree below this level
        // holds 2^level - 1 nodes, so the right one starts at node + 2^level: in a tree of depth 3
        // the root's children are 1 and 4.
        const unsigned left = node + 1, right = node + (1u << level);
        const F prod = mul(ds, de);
        // Only a strict change of side cuts the segment. An end lying on the plane makes the
        // product zero, and the sign of ds alone then picks one child.
        if (negative(prod)) {
            // Both weights share one reciprocal. For s = 10, e = 0 and split = 4: t = -6 / -10 =
            // 0.6 and u = -4 / -10 = 0.4, so the crossing comes to 0.4 * 10 + 0.6 * 0 = 4.
            const F len = sub(e[axis], s[axis]);
            const F inv = div(F(0x3F800000u), len);
            const F tn = sub(split, s[axis]);
            const F t = mul(tn, inv);
            const F un = sub(e[axis], split);
            const F u = mul(un, inv);
            F x[3];
            for (int c = 0; c < 3; ++c) {
                const F us = mul(u, s[c]);
                const F te = mul(t, e[c]);
                x[c] = add(us, te);
            }
            // The weighted sum may land slightly off the plane, so this coordinate is set to the
            // split value exactly. Both halves then meet at the same point on the plane.
            x[axis] = split;
            if (negative(ds)) {
                b[3 + axis] = split;
                if (walk(left, level - 1, cluster * 2, b, s, x, hit)) return true;
                // Before going right, the lower limit moves to the split and the upper limit,
                // narrowed for the left child, is restored from box.
                b[axis] = split;
                b[3 + axis] = box[3 + axis];
                return walk(right, level - 1, cluster * 2 + 1, b, x, e, hit);
            }
            b[axis] = split;
            if (walk(right, level - 1, cluster * 2 + 1, b, s, x, hit)) return true;
            b[axis] = box[axis];
            b[3 + axis] = split;
            return walk(left, level - 1, cluster * 2, b, x, e, hit);
        }
        if (negative(ds)) {
            b[3 + axis] = split;
            return walk(left, level - 1, cluster * 2, b, s, e, hit);
        }
        b[axis] = split;
        return walk(right, level - 1, cluster * 2 + 1, b, s, e, hit);
    }

    // Looks straight down from p to the lowest height of the runway. A start above the bounds is
    // brought down to their top: with heights 0 to 15, p at 1000000 starts at 15. Below the lowest
    // height is a miss, and exactly at it the segment has no length. The plan position is not
    // checked against the bounds here.
    bool query(const F* p, GroundHit& hit) const {
        const F lo = from_host(r.bounds_min[1]);
        const F hi = from_host(r.bounds_max[1]);
        if (lt(p[1], lo)) return false;
        const F s[3] = {p[0], lt(hi, p[1]) ? hi : p[1], p[2]};
        const F e[3] = {p[0], lo, p[2]};
        const F box[6] = {from_host(r.bounds_min[0]), lo, from_host(r.bounds_min[2]), from_host(r.bounds_max[0]), hi,
                          from_host(r.bounds_max[2])};
        GroundHit w;
        bool found;
        // A runway without a usable tree keeps its triangles in cluster 0, which is then tested
        // directly.
        if (!r.tree.empty() && !r.clusters.empty() && r.depth != 0)
            found = walk(0, static_cast<int>(r.depth) - 1, 0, box, s, e, w);
        else
            found = test_cluster(0, s, e, w);
        if (found) hit = w;
        return found;
    }

    // Places p in the plan of the quad a1, b1, b2, a2 and measures its height above the surface.
    // Here u runs from the a side to the b side and v from the 1 side to the 2 side. Four edge
    // tests reject outside points, then the bilinear equation is solved for u and v. The outputs
    // are written only on success, so the caller can try a second quad with the same variables.
    static bool quad_place(const F* p, const Vec3& a1, const Vec3& b1, const Vec3& a2, const Vec3& b2, F& u, F& v, F& w) {
        const F fx = sub(from_host(a2.x), from_host(a1.x));
        const F fz = sub(from_host(a2.z), from_host(a1.z));
        const F qx = sub(from_host(b1.x), from_host(b2.x));
        const F qz = sub(from_host(b1.z), from_host(b2.z));
        const F rx = sub(from_host(a2.x), from_host(b2.x));
        const F rz = sub(from_host(a2.z), from_host(b2.z));
        const F ex = sub(from_host(b1.x), from_host(a1.x));
        const F ez = sub(from_host(b1.z), from_host(a1.z));
        const F hax = sub(p[0], from_host(a1.x));
        const F haz = sub(p[2], from_host(a1.z));
        const F hbx = sub(p[0], from_host(b2.x));
        const F hbz = sub(p[2], from_host(b2.z));
        // Both the a1-a2 and b1-b2 sides have no length in plan, so the quad has no width to place
        // a point in.
        if (torv::ee::is_zero(fx) && torv::ee::is_zero(fz) && torv::ee::is_zero(qx) && torv::ee::is_zero(qz)) return false;
        const F e1 = mul(fx, haz);
        const F e2 = mul(hax, fz);
        const F area = sub(e1, e2);
        // Only strict signs reject, here and in the next three edge tests, so a point on the
        // outline counts as inside.
        if (positive(area)) return false;
        const F c1 = mul(haz, ex);
        const F c2 = mul(hax, ez);
        const F c = sub(c1, c2);
        if (negative(c)) return false;
        const F s1 = mul(hbz, qx);
        const F s2 = mul(hbx, qz);
        if (positive(sub(s1, s2))) return false;
        const F s3 = mul(hbz, rx);
        const F s4 = mul(hbx, rz);
        if (negative(sub(s3, s4))) return false;
        // The corner combination a1 - a2 - b1 + b2, which vanishes when the quad is a
        // parallelogram in plan. It carries the part of the equation that makes it quadratic.
        const F gx = add(neg(rx), neg(ex));
        const F gz = add(neg(rz), neg(ez));
        const F q1 = mul(haz, gx);
        const F q2 = mul(hax, gz);
        const F q = sub(q1, q2);
        F uu, vv;
        // The roots are written as a numerator over o - s and t - s, which still works when the
        // quadratic term k is zero. Unit square a1 (0,0), b1 (1,0), a2 (0,1), b2 (1,1) with p at
        // (0.25, 0.5): c = 0.5, area = -0.25, g = -1, s = 1, so v = -1 / -2 = 0.5 and u = -0.5 /
        // -2 = 0.25.
        if (!torv::ee::is_zero(fx) || !torv::ee::is_zero(fz)) {
            const F g1 = mul(fx, ez);
            const F g2 = mul(ex, fz);
            const F g = sub(g1, g2);
            const F k1 = mul(fz, gx);
            const F k2 = mul(fx, gz);
            const F k = sub(k1, k2);
            const F o = add(q, g);
            const F t = sub(g, q);
            const F oo = mul(o, o);
            const F c4 = mul(c, F(0x40800000u));
            const F c4k = mul(c4, k);
            const F rad = add(oo, c4k);
            const F s = torv::ee::sqrt(rad);
            const F cm2 = mul(c, F(0xC0000000u));
            const F os = sub(o, s);
            vv = div(cm2, os);
            const F e2x = mul(area, F(0x40000000u));
            const F ts = sub(t, s);
            uu = div(e2x, ts);
        } else {
            // The a side is a single point in plan, so the equation is no longer quadratic and u
            // follows from one division.
            uu = div(neg(c), q);
            const F d1 = mul(ez, gx);
            const F d2 = mul(ex, gz);
            const F den = sub(d1, d2);
            vv = div(q, den);
        }
        const F one = F(0x3F800000u);
        // The four weights add up to 1 apart from rounding. For u = 0.25 and v = 0.5 they are
        // 0.375 for a1, 0.125 for b1, 0.375 for a2 and 0.125 for b2.
        const F ru = sub(one, uu);
        const F rv = sub(one, vv);
        const F w00 = mul(ru, rv);
        const F y00 = mul(from_host(a1.y), w00);
        const F w10 = mul(uu, rv);
        const F y10 = mul(from_host(b1.y), w10);
        const F y0 = add(y00, y10);
        const F w01 = mul(ru, vv);
        const F y01 = mul(from_host(a2.y), w01);
        const F y1 = add(y0, y01);
        const F w11 = mul(uu, vv);
        // The weight is the first operand here, while the other three corners put the height
        // first. Keep this order, as the last bit of a product can depend on it.
        const F y11 = mul(w11, from_host(b2.y));
        const F y = add(y1, y11);
        u = uu;
        v = vv;
        w = sub(p[1], y);
        return true;
    }

    // Finds the pair of neighbouring gates whose surface lies closest in height to p and
    // interpolates the distance between them. The cluster from the hint or from a ground query
    // selects which gates to try. When nothing matches, the result is 0 and found stays false,
    // which is how a caller tells a miss from a real distance of 0.
    F course_distance(const F* p, int hint, bool* found) const {
        if (found) *found = false;
        // Made unsigned before the shift so that a hint of -1 gives 0xFFFF and not a sign-extended
        // value. Both 0 and 0xFFFF mean that no cluster is known; 3 << 16 names cluster 3.
        std::uint32_t c = static_cast<std::uint32_t>(hint) >> 16;
        if (c == 0 || c == 0xFFFF) {
            GroundHit h;
            // The first look starts 1000 above p, so it can find ground over the point. If that
            // lands in cluster 0, a second query from p itself decides.
            const F up[3] = {p[0], add(p[1], F(0x447A0000u)), p[2]};
            if (!query(up, h)) return F(0u);
            if (h.cluster >= 1) {
                c = h.cluster;
            } else {
                if (!query(p, h)) return F(0u);
                c = h.cluster;
            }
        }
        if (c >= r.clusters.size()) return F(0u);
        const auto& cl = r.clusters[c];
        if (cl.value_at_2 == 0) return F(0u);
        F result = F(0u);
        F best = F(0x7FFFFFFFu);
        // The cluster holds a range in index_list_1: value_at_4 is the first entry and value_at_2
        // the count. The sum is made in 32 bits so it cannot wrap at 16. A start of 18 and count
        // of 8 on a list of 24 stops at entry 24 and returns what has been found so far.
        for (std::uint32_t i = cl.value_at_4; i < std::uint32_t{cl.value_at_4} + cl.value_at_2; ++i) {
            if (i >= r.index_list_1.size()) return result;
            const std::uint32_t g = r.index_list_1[i];
            // An index naming no gate is passed over and the search goes on, unlike running off
            // the list, which ends it.
            if (g >= r.checkpoints.size()) continue;
            const auto& G = r.checkpoints[g];
            // The last gate is paired with the first, closing the lap.
            const auto& H = r.checkpoints[(g + 1) % r.checkpoints.size()];
            const auto vec = [](const std::array<float, 3>& a) { return Vec3{a[0], a[1], a[2]}; };
            F u = F(0u), v = F(0u), w = F(0u);
            // Each stretch is two quads, first side to centre and centre to second side. The
            // second is tried only if the first rejects p, so a point on the centre line belongs
            // to the first.
            if (!quad_place(p, vec(G.first_side), vec(H.first_side), vec(G.centre), vec(H.centre), u, v, w) &&
                !quad_place(p, vec(G.centre), vec(H.centre), vec(G.second_side), vec(H.second_side), u, v, w))
                continue;
            // Gates are ranked by height difference whatever its sign, so that p gets the road at
            // its own level where one passes over another. An exact match cannot be beaten, and
            // equal differences keep the earlier gate.
            const F m = torv::ee::is_zero(w) ? F(0u) : F(w.bits & 0x7FFFFFFFu);
            if (torv::ee::is_zero(best)) continue;
            if (!lt(m, best)) continue;
            if (found) *found = true;
            const F lap = from_host(r.lap_length);
            const F d0 = from_host(G.distance);
            F d1 = from_host(H.distance);
            // The pair that closes the lap has a smaller second distance, so one lap is added.
            // With lap 100, d0 = 90 and d1 = 20 the span is 30; u = 0.5 gives 105, which is
            // brought back to 5. A result equal to the lap length is left alone.
            if (lt(d1, d0)) d1 = add(d1, lap);
            const F span = sub(d1, d0);
            const F part = mul(span, u);
            result = add(d0, part);
            if (lt(lap, result)) result = sub(result, lap);
            best = m;
        }
        return result;
    }
};

// The sequence of mt19937 is fixed by the standard, but the mapping to a float range is left to
// the library, so a seed may give a different road on another one.
float uniform(std::mt19937& g, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(g); }

// A bumpy grid road of n x n squares over 0..size with some triangles flipped to face down,
// a deck over part of it, a random tree depth (0 to 5) with some empty subtrees, a ring of
// gates along z and random quad ranges.
Runway random_road(std::uint32_t seed) {
    // All choices come from one generator in a fixed order. Inserting or removing a draw changes
    // the rest of the road for that seed.
    std::mt19937 g(seed);
    Runway r;
    const int n = 3 + static_cast<int>(g() % 6);
    const float size = uniform(g, 20, 200), step = size / static_cast<float>(n);
    for (int zi = 0; zi <= n; ++zi)
        for (int xi = 0; xi <= n; ++xi)
            r.vertices.push_back({xi * step, uniform(g, 0, 6), zi * step, -1, static_cast<std::uint8_t>(g()),
                                  static_cast<std::uint8_t>(g())});
    const auto id = [&](int xi, int zi) { return static_cast<std::uint16_t>(zi * (n + 1) + xi); };
    for (int zi = 0; zi < n; ++zi)
        for (int xi = 0; xi < n; ++xi) {
            // With the order a, b, c the normal points up. Swapping b and c turns it down, so a
            // query falls through that half of the square; the other half is left facing up.
            const bool flip = g() % 9 == 0;
            const std::uint8_t s = static_cast<std::uint8_t>(g()), f = static_cast<std::uint8_t>(g());
            const std::uint16_t a = id(xi, zi), b = id(xi, zi + 1), c = id(xi + 1, zi), d = id(xi + 1, zi + 1);
            r.triangles.push_back({a, flip ? c : b, flip ? b : c, s, f, 0});
            r.triangles.push_back({c, b, d, s, f, 0});
        }
    // A deck: one raised quad of random extent.
    const float x0 = uniform(g, 0, size / 2), z0 = uniform(g, 0, size / 2), h = uniform(g, 8, 14);
    const auto base = static_cast<std::uint16_t>(r.vertices.size());
    for (const auto& [x, z] : {std::pair{x0, z0}, std::pair{x0, z0 + size / 3}, std::pair{x0 + size / 3, z0},
                               std::pair{x0 + size / 3, z0 + size / 3}})
        r.vertices.push_back({x, h + uniform(g, -1, 1), z, -1, static_cast<std::uint8_t>(g()), static_cast<std::uint8_t>(g())});
    r.triangles.push_back({base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2), 5, 2, 0});
    r.triangles.push_back({static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 1),
                           static_cast<std::uint16_t>(base + 3), 6, 0, 0});
    r.bounds_min = {0, 0, 0};
    // Ground vertices stay within 0 to 6 and the deck within 7 to 15. With the lower top of 6,
    // queries start beneath the deck and cannot land on it.
    r.bounds_max = {size, g() % 4 == 0 ? 6.0f : 15.0f, size};
    r.lap_length = g() % 3 == 0 ? 0.0f : uniform(g, size, 3 * size);

    const std::uint32_t depth = g() % 6;
    if (depth == 0) {
        r.clusters.emplace_back();
        for (std::size_t i = 0; i < r.triangles.size(); ++i) r.clusters[0].triangles.push_back(static_cast<std::uint16_t>(i));
    } else {
        // Triangles, vertices and bounds must be filled in before this point, as the builder works
        // from the runway and the box made of its bounds.
        kelv::course::TreeBuilder builder(r);
        std::vector<std::uint32_t> all(r.triangles.size());
        for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
        builder.build(depth, {r.bounds_min, r.bounds_max}, std::move(all));
        r.tree = std::move(builder.tree);
        r.clusters = std::move(builder.clusters);
        r.depth = depth;
        // Overwritten bytes no longer suit the triangles filed in the clusters. That is fine here,
        // since both sides read the same tree and only have to agree. Values of 192 and above make
        // a subtree empty.
        for (auto& b : r.tree)
            if (g() % 7 == 0) b = static_cast<std::uint8_t>(g());  // other splits, some empty
    }
    const int gates = 2 + static_cast<int>(g() % 8);
    for (int k = 0; k < gates; ++k) {
        const float z = size * static_cast<float>(k) / static_cast<float>(gates) + uniform(g, -2, 2);
        const float y0 = uniform(g, 0, 6), y1 = uniform(g, 0, 6), y2 = uniform(g, 0, 6);
        r.checkpoints.push_back({{size + uniform(g, -3, 3), y0, z}, {size / 2 + uniform(g, -5, 5), y1, z}, {uniform(g, -3, 3), y2, z},
                                 static_cast<float>(k) * size / static_cast<float>(gates)});
    }
    // Values run up to gates + 1, so some entries name no gate and exercise the skip in
    // course_distance.
    for (int k = 0; k < 24; ++k) r.index_list_1.push_back(static_cast<std::uint16_t>(g() % (gates + 2)));
    for (auto& c : r.clusters) {
        // Starts of 0 to 19 with counts of 0 to 8 can reach beyond the 24 list entries, and a
        // count of 0 gives a cluster without gates.
        c.value_at_4 = static_cast<std::uint16_t>(g() % 20);
        c.value_at_2 = static_cast<std::uint16_t>(g() % 9);
    }
    return r;
}

// Floats are compared by bit pattern: unlike ==, this tells 0.0 from -0.0 and accepts two
// identical NaNs.
bool same(const GroundHit& a, const GroundHit& b) {
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    return bits(a.x) == bits(b.x) && bits(a.height) == bits(b.height) && bits(a.z) == bits(b.z) && a.surface == b.surface &&
           a.flags == b.flags && bits(a.attr_a) == bits(b.attr_a) && bits(a.attr_b) == bits(b.attr_b) &&
           bits(a.normal[0]) == bits(b.normal[0]) && bits(a.normal[1]) == bits(b.normal[1]) &&
           bits(a.normal[2]) == bits(b.normal[2]) && bits(a.plane_d) == bits(b.plane_d) && a.triangle == b.triangle &&
           a.cluster == b.cluster;
}

TEST(RoadGroundOracle, QueryAndCourseDistanceAgreeBitForBit) {
    int hits = 0, distances = 0, queries = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        const auto runway = std::make_shared<const Runway>(random_road(seed));
        const kelv::sim::RoadGround ground(runway);
        const Oracle oracle(*runway);
        // Queries draw from their own generator, so a change in how roads are built leaves this
        // sequence of draws separate from it.
        std::mt19937 g(seed * 7919u);
        const float size = runway->bounds_max[0];
        for (int i = 0; i < 200; ++i) {
            F p[3];
            // The margin of 5 on both sides gives points off the road as well, where both must
            // report a miss.
            p[0] = from_host(uniform(g, -5, size + 5));
            p[2] = from_host(uniform(g, -5, size + 5));
            const int pick = static_cast<int>(g() % 10);
            // Mostly inside the heights; sometimes at the lowest, below it, or far above.
            p[1] = pick == 0 ? from_host(runway->bounds_min[1])
                   : pick == 1 ? from_host(-1.0f)
                   : pick == 2 ? from_host(1.0e6f)
                               : from_host(uniform(g, 0, 16));
            GroundHit got, want;
            const bool a = ground.query(p, got), b = oracle.query(p, want);
            ++queries;
            ASSERT_EQ(a, b) << seed << " " << i;
            if (a) {
                ++hits;
                ASSERT_TRUE(same(got, want)) << seed << " " << i;
            }
            // Covers both forms of unknown cluster, 0 and -1, and explicit ones. The modulus
            // includes clusters.size() itself, one past the last cluster, which must give 0 with
            // found false.
            const int hint = g() % 3 == 0   ? 0
                             : g() % 2 == 0 ? -1
                                            : static_cast<int>((g() % (runway->clusters.size() + 1)) << 16);
            // The stage on its own, from the runway's box.
            if (!runway->tree.empty() && runway->depth != 0 && lt(F(0u), p[1])) {
                const F lo = from_host(runway->bounds_min[1]), hi = from_host(runway->bounds_max[1]);
                const F s[3] = {p[0], lt(hi, p[1]) ? hi : p[1], p[2]};
                const F e[3] = {p[0], lo, p[2]};
                const F box[6] = {from_host(runway->bounds_min[0]), lo, from_host(runway->bounds_min[2]),
                                  from_host(runway->bounds_max[0]), hi, from_host(runway->bounds_max[2])};
                GroundHit wa, wb;
                const bool ka = ground.walk(0, static_cast<int>(runway->depth) - 1, 0, box, s, e, wa);
                ASSERT_EQ(ka, oracle.walk(0, static_cast<int>(runway->depth) - 1, 0, box, s, e, wb)) << seed << " " << i;
                if (ka) {
                    ASSERT_TRUE(same(wa, wb)) << seed << " " << i;
                }
            }
            bool fa = false, fb = false;
            const F da = ground.course_distance(p, hint, &fa), db = oracle.course_distance(p, hint, &fb);
            ASSERT_EQ(da.bits, db.bits) << seed << " " << i;
            ASSERT_EQ(fa, fb) << seed << " " << i;
            if (fa) ++distances;
        }
    }
    // The roads must give both answers often enough to mean something.
    EXPECT_GT(hits, queries / 3) << hits;
    EXPECT_GT(distances, queries / 20) << distances;
}

// Roads whose corners sit on a grid of whole or power-of-two steps from 0, queried at the grid
// points, on edges and at fractions of few bits: zero differences, exact products and first
// operands that are powers of two, as test roads and flat stretches give them. A road of one
// height looks down by 1.0 from the point itself.
Runway grid_road(std::uint32_t seed) {
    std::mt19937 g(seed);
    Runway r;
    const int n = 2 + static_cast<int>(g() % 7);
    // Steps of 1, 2, 4, 8 or 16 and slopes in quarters keep the coordinates exactly representable.
    const float step = static_cast<float>(1u << (g() % 5));  // 1 to 16
    const bool one_height = g() % 2 == 0;
    const float slope = one_height ? 0.0f : static_cast<float>(g() % 5) * 0.25f;
    for (int zi = 0; zi <= n; ++zi)
        for (int xi = 0; xi <= n; ++xi)
            r.vertices.push_back({xi * step, slope * static_cast<float>(xi) * step, zi * step, -1,
                                  static_cast<std::uint8_t>(g()), static_cast<std::uint8_t>(g())});
    const auto id = [&](int xi, int zi) { return static_cast<std::uint16_t>(zi * (n + 1) + xi); };
    for (int zi = 0; zi < n; ++zi)
        for (int xi = 0; xi < n; ++xi) {
            const std::uint16_t a = id(xi, zi), b = id(xi, zi + 1), c = id(xi + 1, zi), d = id(xi + 1, zi + 1);
            const bool down = g() % 11 == 0;
            r.triangles.push_back({a, down ? c : b, down ? b : c, static_cast<std::uint8_t>(g()), 0, 0});
            r.triangles.push_back({c, b, d, static_cast<std::uint8_t>(g()), 0, 0});
        }
    // With no slope the top equals the lowest height, 0. Each query on such a road then has a
    // segment of no length and takes the look-down branch.
    const float top = slope * static_cast<float>(n) * step;
    r.bounds_min = {0, 0, 0};
    r.bounds_max = {static_cast<float>(n) * step, top, static_cast<float>(n) * step};
    const std::uint32_t depth = g() % 4;
    if (depth == 0) {
        r.clusters.emplace_back();
        for (std::size_t i = 0; i < r.triangles.size(); ++i) r.clusters[0].triangles.push_back(static_cast<std::uint16_t>(i));
    } else {
        kelv::course::TreeBuilder builder(r);
        std::vector<std::uint32_t> all(r.triangles.size());
        for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
        builder.build(depth, {r.bounds_min, r.bounds_max}, std::move(all));
        r.tree = std::move(builder.tree);
        r.clusters = std::move(builder.clusters);
        r.depth = depth;
    }
    return r;
}

TEST(RoadGroundOracle, GridPointsAndOneHeightRoadsAgreeBitForBit) {
    int hits = 0, queries = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        const auto runway = std::make_shared<const Runway>(grid_road(seed));
        const kelv::sim::RoadGround ground(runway);
        const Oracle oracle(*runway);
        std::mt19937 g(seed * 104729u);
        const float size = runway->bounds_max[0];
        // Vertex 1 is the second point of the first row, so its x is the grid step.
        const float step = runway->vertices[1].x;
        for (int i = 0; i < 300; ++i) {
            const auto coordinate = [&] {
                // The division is exact, because size was made as a whole number of steps. The
                // base may be the far edge itself: with 5 cells of 4, a base of 20 plus half a
                // step gives 22, which is off the road.
                const int cells = static_cast<int>(size / step);
                const float base = static_cast<float>(static_cast<int>(g() % static_cast<unsigned>(cells + 1))) * step;
                switch (g() % 4) {
                case 0: return base;                                                          // on a grid line
                case 1: return base + step * 0.5f;                                            // a diagonal's middle
                case 2: return base + step * static_cast<float>(g() % 16) / 16.0f;            // few bits
                default: return base + step * std::uniform_real_distribution<float>(0, 1)(g);  // any
                }
            };
            F p[3];
            p[0] = from_host(coordinate());
            p[2] = from_host(coordinate());
            const float top = runway->bounds_max[1];
            // Heights above the top are brought back to it by the query, so both choices should
            // start from the same place.
            p[1] = g() % 2 == 0 ? from_host(top) : from_host(top + static_cast<float>(g() % 8));
            GroundHit got, want;
            const bool a = ground.query(p, got), b = oracle.query(p, want);
            ++queries;
            ASSERT_EQ(a, b) << seed << " " << i;
            if (a) {
                ++hits;
                ASSERT_TRUE(same(got, want)) << seed << " " << i;
            }
        }
    }
    EXPECT_GT(hits, queries / 2) << hits;
}

// The road's four-lane test takes a product whose first operand is a power of two as the exact
// one, or one below in the last bit by the second operand's low sixteen mantissa bits alone.
TEST(RoadGroundOracle, PowerOfTwoProductsFallShortByTheLowBitsAlone) {
    std::mt19937 g(97);
    int short_ones = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t m = g() & 0x7FFFFFu;
        // Exponent fields of 100 to 154 keep the product's field between 73 and 181, well away
        // from overflow and underflow.
        const F b = (g() & 0x80000000u) | (static_cast<std::uint32_t>(100 + g() % 55) << 23) | m;
        const F a = (g() & 0x80000000u) | (static_cast<std::uint32_t>(100 + g() % 55) << 23);
        // Multiplying by a power of two leaves the mantissa unchanged, so the host product has
        // nothing to round and serves as the exact answer.
        const F exact = from_host(to_host(a) * to_host(b));
        // Measures the shortfall with 1.0 and the low sixteen bits alone. Using it to predict the
        // full product shows that the sign, the exponents and the upper mantissa bits play no
        // part.
        const bool falls_short = mul(F(0x3F800000u), F(0x3F800000u | (m & 0xFFFFu))).bits != (0x3F800000u | (m & 0xFFFFu));
        // Taking one from the bit pattern lowers the magnitude by one last-place unit for either
        // sign.
        const std::uint32_t want = falls_short ? exact.bits - 1 : exact.bits;
        ASSERT_EQ(mul(a, b).bits, want) << std::hex << a.bits << " " << b.bits;
        short_ones += falls_short;
    }
    EXPECT_GT(short_ones, 1000);
}


// One cluster of triangles that are upright (corners in a line in plan), needle-thin, tiny or
// ordinary, at scales from 2^-100 to past 2^41 and with heights of any extent, queried on the
// lines of upright ones far beyond their corners, beside corners and anywhere: a triangle may
// be left untested only where its plan tests surely fail.
Runway odd_triangle_road(std::uint32_t seed) {
    std::mt19937 g(seed);
    Runway r;
    const float scales[] = {1.0f, 8.0f, 300.0f, 0x1p20f, 0x1p39f, 0x1p40f, 0x1p42f, 0x1p-20f, 0x1p-100f};
    const float scale = scales[g() % std::size(scales)];
    const float heights[] = {6.0f, 0x1p-30f, 0x1p35f, 0x1p44f};
    // Half the height of the box, not a tree depth: vertex heights run from -depth to depth.
    const float depth = heights[g() % std::size(heights)];
    const auto coordinate = [&] { return scale * uniform(g, -1, 1); };
    const auto vertex = [&](float x, float z) {
        r.vertices.push_back({x, depth * uniform(g, -1, 1), z, -1, static_cast<std::uint8_t>(g()), static_cast<std::uint8_t>(g())});
        return static_cast<std::uint16_t>(r.vertices.size() - 1);
    };
    // Every triangle gets three vertices of its own, so no edges are shared and odd shapes do not
    // affect their neighbours.
    for (int t = 0; t < 48; ++t) {
        const float x0 = coordinate(), z0 = coordinate();
        std::uint16_t a = vertex(x0, z0), b, c;
        switch (g() % 5) {
        case 0: {  // upright: in a line in plan, or on one point
            const float dx = coordinate(), dz = g() % 3 == 0 ? 0.0f : coordinate();
            // Both points are multiples of the same plan offset from the first corner, which keeps
            // the three nearly in a line. A k1 of 0 puts b right on a in plan.
            const float k1 = static_cast<float>(g() % 5) * 0.25f, k2 = uniform(g, -2, 2);
            b = vertex(x0 + dx * k1, z0 + dz * k1);
            c = vertex(x0 + dx * k2, z0 + dz * k2);
            break;
        }
        case 1: {  // a needle: two corners a few units in the last place apart
            const float x1 = coordinate(), z1 = coordinate();
            b = vertex(x1, z1);
            // Moves the corner by one representable step. The targets send x and z opposite ways:
            // 3 moves up in x but down in z, and -3 the reverse.
            c = vertex(std::nextafter(x1, 2 * x1 + 1), g() % 2 ? z1 : std::nextafter(z1, -2 * z1 - 1));
            break;
        }
        case 2:  // tiny beside a large corner
            // For a scale that is a power of two and a corner in the outer half of its range,
            // 2^-22 of the scale is four last-place units, so subtracting the corners leaves very
            // few significant bits.
            b = vertex(x0 + scale * 0x1p-22f, z0);
            c = vertex(x0, z0 + scale * 0x1p-22f * (g() % 2 ? 1.0f : -1.0f));
            break;
        default:
            b = vertex(coordinate(), coordinate());
            c = vertex(coordinate(), coordinate());
            break;
        }
        r.triangles.push_back({a, b, c, static_cast<std::uint8_t>(g()), static_cast<std::uint8_t>(g()), 0});
    }
    // Some corners lie outside these plan limits. Without a tree the oracle uses only the heights
    // of the bounds, so those triangles are still tested.
    r.bounds_min = {-scale, -depth, -scale};
    r.bounds_max = {scale, depth, scale};
    r.clusters.emplace_back();
    for (std::size_t i = 0; i < r.triangles.size(); ++i) r.clusters[0].triangles.push_back(static_cast<std::uint16_t>(i));
    return r;
}

TEST(RoadGroundOracle, UprightThinAndTinyTrianglesAtEveryScaleAgreeBitForBit) {
    int hits = 0, queries = 0, beyond = 0;
    for (std::uint32_t seed = 1; seed <= 400; ++seed) {
        const auto runway = std::make_shared<const Runway>(odd_triangle_road(seed));
        const kelv::sim::RoadGround ground(runway);
        const Oracle oracle(*runway);
        std::mt19937 g(seed * 15485863u);
        const float scale = runway->bounds_max[0], depth = runway->bounds_max[1];
        for (int i = 0; i < 300; ++i) {
            const Runway::Triangle& t = runway->triangles[g() % runway->triangles.size()];
            const Runway::Vertex& a = runway->vertices[t.a];
            const Runway::Vertex& b = runway->vertices[t.b];
            float x, z;
            switch (g() % 4) {
            case 0: {  // on the line through two corners, often far beyond them
                // Whole values of k from -4 to 4 include 0 and 1, the two corners themselves; the
                // other branch reaches up to 40 edge lengths away.
                const float k = g() % 2 ? uniform(g, -40, 40) : static_cast<float>(static_cast<int>(g() % 9) - 4);
                x = a.x + (b.x - a.x) * k;
                z = a.z + (b.z - a.z) * k;
                break;
            }
            case 1:  // a few units in the last place from a corner
                x = std::nextafter(a.x, g() % 2 ? scale * 4 : -scale * 4);
                z = g() % 2 ? a.z : std::nextafter(a.z, scale * 4);
                break;
            case 2:
                x = a.x;
                z = a.z;
                break;
            default:
                x = scale * uniform(g, -1.5f, 1.5f);
                z = scale * uniform(g, -1.5f, 1.5f);
                break;
            }
            F p[3] = {from_host(x), from_host(depth * uniform(g, -1, 1.5f)), from_host(z)};
            if (g() % 8 == 0) p[1] = from_host(-depth);  // at the lowest: looking down by 1.0
            GroundHit got, want;
            const bool ka = ground.query(p, got), kb = oracle.query(p, want);
            ++queries;
            ASSERT_EQ(ka, kb) << seed << " " << i;
            if (!ka) continue;
            ++hits;
            ASSERT_TRUE(same(got, want)) << seed << " " << i;
            // Hits outside the hit triangle's plan box: what a plain box test would lose.
            const Runway::Triangle& h = runway->triangles[got.triangle];
            const auto& v0 = runway->vertices[h.a];
            const auto& v1 = runway->vertices[h.b];
            const auto& v2 = runway->vertices[h.c];
            // Compares the query position, not the hit's: the hit is held within the corners'
            // range and would never show as outside.
            if (x < std::min({v0.x, v1.x, v2.x}) || x > std::max({v0.x, v1.x, v2.x}) || z < std::min({v0.z, v1.z, v2.z}) ||
                z > std::max({v0.z, v1.z, v2.z}))
                ++beyond;
        }
    }
    EXPECT_GT(hits, queries / 4) << hits;
    // Makes sure that hits beyond a triangle's plan box really occur, as these are the ones a
    // bounding-box shortcut would drop.
    EXPECT_GT(beyond, 100) << beyond;
}

// The road middle's casts take only a hit's height and surface: against its steps with whole
// public casts, on the bumpy decked roads, at random distances, kinds and reference points.
struct PlainMiddle {
    bool found = false;
    Vec3 out{};
    float width = -1;
    int samples = 0;
};

// These surface codes count as one kind: asking for one of them accepts a hit on another. Any
// other kind must match exactly.
bool is_road(int s) { return s == 0 || s == 1 || (s >= 7 && s <= 12); }

// Walks the line between the two gate ends at x, looks for matching ground at evenly spaced
// points, and joins neighbouring free points into stretches. Each finished stretch is scored
// against near, and the middle of the best one is the answer. The fused operations and the placing
// of the divisions are part of the expected bits.
PlainMiddle plain_road_middle(const kelv::sim::RoadGround& ground, float x, int kind, const Vec3& near) {
    PlainMiddle m;
    Vec3 left, right;
    ground.gate_at(x, left, right);
    const float c = left.x, e = left.z, fx = right.x - c, fz = right.z - e;
    const float g = std::sqrt(std::fmaf(fx, fx, fz * fz));
    // A gate line shorter than 1 gives no answer and no samples.
    if (g < 1.0f) return m;
    // Limited before the conversion, because turning a float too large for int into one is
    // undefined.
    const int k = static_cast<int>(std::min(g, 1.0e6f));
    // Both ends are sampled, so there is one more point than steps. A length of 10.4 gives 12
    // points over 11 steps, about 0.95 apart. From 599 upward it stays at 601 points, so 1200 is
    // sampled every 2 units.
    const int count = k < 599 ? k + 2 : 601;
    const float steps = static_cast<float>(k < 599 ? k + 1 : 600);
    // The radius is 0.6 of the spacing. Being more than half, it makes neighbouring wall checks
    // overlap, leaving no gap along the line.
    const float radius = (g / steps) * std::bit_cast<float>(0x3F19999Au);
    const float top = ground.runway().bounds_max[1] + 1.0f;
    float best = std::numeric_limits<float>::max();
    // Cost is the distance along the line from near's projection to the stretch, plus four times
    // the height difference. For a stretch of 2 to 6, a projection at 9 and a height 1 off, it is
    // 3 + 4 = 7. Equal costs keep the earlier stretch.
    const auto score = [&](float lo, float hi, float h) {
        const float p = std::fmaf(near.x - c, fx, fz * (near.z - e)) / g;
        const float outside = p < lo ? lo - p : p > hi ? p - hi : 0.0f;
        const float sc = std::fmaf(std::fabs(h - near.y), 4.0f, outside);
        if (sc < best) {
            best = sc;
            m.found = true;
            const float mid = (lo + hi) * 0.5f;
            m.out = {c + (fx * mid) / g, h, e + (fz * mid) / g};
            m.width = hi - lo;
        }
    };
    bool in_stretch = false;
    float start = 0, height = 0;
    for (int i = 0; i < count; ++i) {
        ++m.samples;
        const float along = (g * static_cast<float>(i)) / steps;
        const float sx = c + (fx * along) / g, sz = e + (fz * along) / g;
        bool have = false;
        float j = 0, from = top;
        // At most four surfaces are examined from the top down. Among those of the right kind the
        // one closest in height to near wins, and a tie keeps the upper one.
        for (int q = 0; q < 4; ++q) {
            GroundHit hit;
            if (!ground.cast_down({sx, from, sz}, hit)) break;
            const bool kind_matches = is_road(kind) ? is_road(hit.surface) : hit.surface == kind;
            if (kind_matches && (!have || std::fabs(hit.height - near.y) < std::fabs(j - near.y))) {
                j = hit.height;
                have = true;
            }
            // Restarts half a unit below the hit so the same surface is not found again. A hit at
            // 9.2 continues from 8.7, and anything between the two is passed over.
            from = hit.height - 0.5f;
        }
        kelv::sim::RoadGround::WallHit wall;
        // The wall check runs only if ground was found; without it j holds no real height.
        const bool free = have && !ground.nearest_wall({sx, j, sz}, radius, wall);
        if (!free) {
            // The stretch is closed at the blocked point, not at the last free one, so its width
            // includes that final step.
            if (in_stretch) score(start, along, height);
            in_stretch = false;
        } else if (!in_stretch) {
            in_stretch = true;
            start = along;
            height = j;
        } else {
            // A jump of more than 3 between neighbouring points, as from ground to deck, ends one
            // stretch and starts another at this point. Smaller changes carry on, with height
            // following the latest point.
            if (std::fabs(j - height) > 3.0f) {
                score(start, along, height);
                start = along;
            }
            height = j;
        }
    }
    // A stretch still open after the last point reaches the far end of the gate line and has yet
    // to be scored.
    if (in_stretch) score(start, g, height);
    return m;
}

TEST(RoadGroundOracle, RoadMiddleAgreesWithWholeCastsBitForBit) {
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    int found = 0, calls = 0, decked = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        const auto runway = std::make_shared<const Runway>(random_road(seed));
        const kelv::sim::RoadGround ground(runway);
        std::mt19937 g(seed * 2654435761u);
        const float size = runway->bounds_max[0];
        for (int i = 0; i < 40; ++i) {
            // Reaches one road length before the start and one past the end, so positions outside
            // the road's own range are covered too.
            const float x = uniform(g, -size, 2 * size);
            // Road kinds, the deck's surfaces and any other code.
            const int kinds[] = {0, 5, 6, static_cast<int>(g() % 32)};
            const int kind = kinds[g() % 4];
            const Vec3 near{uniform(g, -5, size + 5), uniform(g, 0, 16), uniform(g, -5, size + 5)};
            // The starting values are unlike real answers, so an output left unwritten shows up as
            // a mismatch.
            Vec3 out{-7, -7, -7};
            float width = -1;
            int samples = -1;
            const bool got = ground.road_middle(x, kind, near, out, &width, &samples);
            const PlainMiddle want = plain_road_middle(ground, x, kind, near);
            ++calls;
            ASSERT_EQ(got, want.found) << seed << " " << i;
            // Checked before misses are skipped: the number of samples must agree even when no
            // stretch was found.
            ASSERT_EQ(samples, want.samples) << seed << " " << i;
            if (!got) continue;
            ++found;
            // Ground never rises above 6 and the deck is never below 7, so a height above 7 can
            // only come from the deck.
            if (out.y > 7.0f) ++decked;
            ASSERT_EQ(bits(out.x), bits(want.out.x)) << seed << " " << i;
            ASSERT_EQ(bits(out.y), bits(want.out.y)) << seed << " " << i;
            ASSERT_EQ(bits(out.z), bits(want.out.z)) << seed << " " << i;
            ASSERT_EQ(bits(width), bits(want.width)) << seed << " " << i;
        }
    }
    // Enough answers, some of them on the deck above the ground, to mean something.
    EXPECT_GT(found, calls / 3) << found;
    EXPECT_GT(decked, 10) << decked;
}

} // namespace
