// The course ground and query keep point-independent terms per triangle and gate and search the
// grid on integer keys. Here the straightforward forms they replaced, which work every term out
// on each call, serve as the oracle over random roads and points: every answer must agree bit
// for bit, whether a triangle's kept terms are fresh, reused or carried by a copy.

#include "engine/base/ee_constants.h"
#include "engine/course/exact_course.h"

#include "tests/support/engine_course_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

using kelv::test::Vxrw;
using torv::course::Road;
using torv::ee::F;
using torv::ee::from_host;
using namespace torv::sim::exact;

using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
// The bit pattern of 65535.0f, the divisor that maps a 16-bit half to the range 0 to 1.
constexpr F k65535 = 0x477fff00u;
// The bit pattern of the lowest finite host float, used as the starting height that a candidate
// must beat.
constexpr F kLowest = 0xff7fffffu;

// Looks at the sign bit alone, so it is true for negative zero; positive and negative below
// exclude both zeros, which therefore count as neither.
bool sign_set(F a) { return (a.bits & torv::ee::kSignBit) != 0; }
bool positive(F a) { return !torv::ee::is_zero(a) && !sign_set(a); }
bool negative(F a) { return !torv::ee::is_zero(a) && sign_set(a); }
F fraction(std::uint16_t half) { return torv::ee::div(torv::ee::from_int(half), k65535); }

// The links are 16-bit and are widened for the comparison, so a segment number above 65535 never
// matches.
bool linked(const std::vector<std::uint16_t>& links, std::uint32_t segment) {
    return std::find(links.begin(), links.end(), segment) != links.end();
}

// ---- the oracle: each term worked out on every call ----

std::int32_t oracle_index_below(const std::vector<F>& breaks, F v) {
    // The range is half-open. With breaks {0, 10, 20}, v = 10 makes upper_bound stop at 20, index
    // 2, and gives interval 1, while v = 20 gives -1. The list must not be empty, which
    // oracle_cell ensures.
    if (v < breaks.front() || v >= breaks.back()) return -1;
    const auto it = std::upper_bound(breaks.begin(), breaks.end(), v, [](F a, F b) { return a < b; });
    return static_cast<std::int32_t>(it - breaks.begin()) - 1;
}

std::int32_t oracle_cell(const torv::course::RoadGrid& grid, F x, F z) {
    // Fewer than two breakpoints on an axis enclose no cell.
    if (grid.xs.size() < 2 || grid.zs.size() < 2) return -1;
    // Converted before comparing, so that the search orders F values and not host floats.
    std::vector<F> xs, zs;
    for (float v : grid.xs) xs.push_back(from_host(v));
    for (float v : grid.zs) zs.push_back(from_host(v));
    const std::int32_t ix = oracle_index_below(xs, x);
    if (ix < 0) return -1;
    const std::int32_t iz = oracle_index_below(zs, z);
    if (iz < 0) return -1;
    // Cells are numbered along x first. With four x breakpoints there are three cells a row, so ix
    // = 1 and iz = 2 give 1 + 3 * 2 = 7.
    return ix + static_cast<std::int32_t>(xs.size() - 1) * iz;
}

// Finds the highest surface over (g.x, g.z) and fills g from it. On entry g.seg is a hint: a
// negative value allows any segment, otherwise only that segment and the ones it links to are
// considered. surface16 may be null and is written only on a hit.
void oracle_ground(const CourseQuery& q, const torv::course::RoadGrid& grid, Ground& g, std::uint16_t* surface16) {
    using Vertex = CourseQuery::Vertex;
    // Defaults come first because the early returns below rely on them. A miss reports the
    // caller's g.h as the height and leaves the normal, plane_d and the raw attributes as they
    // were.
    g.attr_a = kOne;
    g.attr_b = kOne;
    g.material = 0;
    g.x32 = 0;
    g.flags = 0;
    g.height = g.h;
    const F x = g.x, z = g.z;
    const std::int32_t cell = oracle_cell(grid, x, z);
    if (cell < 0) {
        g.miss = 1;
        return;
    }
    // The hint is saved before g.seg is cleared. A point outside the grid has already returned
    // with the hint still in g.seg, whereas the misses from here on leave -1.
    const std::int32_t hint = g.seg;
    g.seg = -1;
    const auto c = static_cast<std::uint64_t>(cell);
    // A cell's groups run from its own entry in cell_groups to the next one, so the entry c + 1
    // must exist, and equal entries mean an empty cell.
    if (c + 1 >= q.cell_groups.size() || q.cell_groups[c] >= q.cell_groups[c + 1]) {
        g.miss = 1;
        return;
    }
    F best = kLowest;
    std::int32_t best_segment = -1;
    const CourseQuery::Segment* best_seg = nullptr;
    const CourseQuery::Triangle* best_tri = nullptr;
    // The end is clamped because a cell may claim more groups than the table holds.
    const std::uint64_t group_end = std::min<std::uint64_t>(q.cell_groups[c + 1], q.groups.size());
    for (std::uint64_t gi = q.cell_groups[c]; gi < group_end; ++gi) {
        const auto& group = q.groups[gi];
        // The hinted segment itself passes without a link. A hint beyond the segments has no links
        // to consult, so it shuts out all groups but those naming the same number, and these fail
        // the range check that follows.
        if (hint >= 0 && static_cast<std::uint32_t>(hint) != group.segment) {
            if (static_cast<std::uint64_t>(hint) >= q.segments.size() || !linked(q.segments[static_cast<std::size_t>(hint)].links, group.segment))
                continue;
        }
        if (group.segment >= q.segments.size()) continue;
        const auto& seg = q.segments[group.segment];
        F group_best = kLowest;
        const CourseQuery::Triangle* group_tri = nullptr;
        const std::uint64_t ref_end = std::min<std::uint64_t>(group.end, q.refs.size());
        for (std::uint64_t ri = group.first; ri < ref_end; ++ri) {
            // Only the triangle number is taken from the reference. The segment comes from the
            // group, even where the reference names another one.
            const std::uint16_t ti = q.refs[ri].triangle;
            if (ti >= seg.triangles.size()) continue;
            const auto& tri = seg.triangles[ti];
            if (tri.i0 >= seg.vertices.size() || tri.i1 >= seg.vertices.size() || tri.i2 >= seg.vertices.size()) continue;
            const Vertex& p0 = seg.vertices[tri.i0];
            const Vertex& p1 = seg.vertices[tri.i1];
            const Vertex& p2 = seg.vertices[tri.i2];
            // Corners are taken relative to the point, which puts the point at the origin of the
            // edge tests.
            const F a0 = p0.x - x, a1 = p1.x - x, a2 = p2.x - x;
            const F c0 = p0.z - z, c1 = p1.z - z, c2 = p2.z - z;
            // Each term tells on which side of an edge the point lies. Relative corners (-1,-1),
            // (1,-1) and (0,1) give 2, 1 and 1: all of one sign, so the point is inside.
            const F e01 = (a0 * c1) - (a1 * c0);
            const F e12 = (a1 * c2) - (a2 * c1);
            const F e20 = (c0 * a2) - (a0 * c2);
            const F zero = 0u;
            // Both signs are accepted, so winding does not matter, and zero counts for either, so
            // points on an edge or corner are inside.
            const bool all_le = e01 <= zero && e12 <= zero && e20 <= zero;
            const bool all_ge = e01 >= zero && e12 >= zero && e20 >= zero;
            if (!all_le && !all_ge) continue;
            // The lowest and highest corner bound the result below, and the lowest also stands in
            // when no plane can be solved.
            F ymin = p1.y < p0.y ? p1.y : p0.y;
            ymin = ymin < p2.y ? ymin : p2.y;
            F ymax = p1.y > p0.y ? p1.y : p0.y;
            ymax = ymax > p2.y ? ymax : p2.y;
            const F e1x = p1.x - p0.x, e1z = p1.z - p0.z, e2x = p2.x - p0.x, e2z = p2.z - p0.z;
            const F det = (e1x * e2z) - (e2x * e1z);
            F ht;
            // A triangle with no area seen from above has no unique height at the point, and
            // dividing by det would be meaningless.
            if (torv::ee::is_zero(det)) {
                ht = ymin;
            } else {
                // s and t are the weights of corners 1 and 2, still multiplied by det, so one
                // division at the end is enough. For corners (0,0), (4,0) and (0,4) in x and z
                // with heights 0, 4 and 8, the point (1,1) has det = 16 and s = t = 4, which gives
                // (16 + 32) / 16 = 3. Regrouping the sum could change the last bits.
                const F e1y = p1.y - p0.y, e2y = p2.y - p0.y;
                const F s = (e2x * c0) - (a0 * e2z);
                const F t = (a0 * e1z) - (e1x * c0);
                ht = torv::ee::div(((p0.y * det) + (e1y * s)) + (e2y * t), det);
            }
            // Rounding can carry the height slightly past the corners, so it is held between them.
            if (ht < ymin) ht = ymin;
            if (ht > ymax) ht = ymax;
            if (group_best < ht) {
                group_best = ht;
                group_tri = &tri;
            }
        }
        // Ties go two ways: within a group the strict test above keeps the first triangle, while
        // between groups >= lets the later one win. Changing either comparison changes the
        // reported segment on level overlaps.
        if (group_tri && group_best >= best) {
            best = group_best;
            best_tri = group_tri;
            best_seg = &seg;
            best_segment = group.segment;
        }
    }
    if (!best_tri) {
        g.miss = 1;
        return;
    }
    g.miss = 0;
    g.seg = best_segment;
    g.height = best;
    // Only the low byte is kept here; the full 16 bits go out through surface16.
    g.material = static_cast<std::uint8_t>(best_tri->surface16);
    g.flags = static_cast<std::uint8_t>(best_tri->flags16);
    if (surface16) *surface16 = best_tri->surface16;
    const Vertex& p0 = best_seg->vertices[best_tri->i0];
    const Vertex& p1 = best_seg->vertices[best_tri->i1];
    const Vertex& p2 = best_seg->vertices[best_tri->i2];
    const F x0 = p0.x, z0 = p0.z, x1 = p1.x, z1 = p1.z, x2 = p2.x, z2 = p2.z;
    // Twice the signed area, summed from absolute coordinates and not from the relative ones used
    // for the height. The three weights divide by it, so its sign cancels and either winding
    // works.
    const F area = (((((x0 * z1) - (x1 * z0)) + (x1 * z2)) - (x2 * z1)) + (x2 * z0)) - (x0 * z2);
    const F w0 = torv::ee::div((((x1 * z2) - (x2 * z1)) + (x * (z1 - z2))) + (z * (x2 - x1)), area);
    const F w1 = torv::ee::div(((x * (z2 - z0)) + ((x2 * z0) - (x0 * z2))) + (z * (x0 - x2)), area);
    const F w2 = torv::ee::div((((x0 * z1) - (x1 * z0)) + (x * (z0 - z1))) + (z * (x1 - x0)), area);
    const auto blend = [&](F f0, F f1, F f2) {
        F v = ((w0 * f0) + (w1 * f1)) + (w2 * f2);
        // The blend is clamped to the corner values, since the rounded weights need not add up to
        // exactly 1.
        const F lo = torv::ee::min(torv::ee::min(f0, f1), f2);
        const F hi = torv::ee::max(torv::ee::max(f0, f1), f2);
        if (v < lo) v = lo;
        if (v > hi) v = hi;
        return v;
    };
    g.attr_a = blend(fraction(p0.lo), fraction(p1.lo), fraction(p2.lo));
    g.attr_b = blend(fraction(p0.hi), fraction(p1.hi), fraction(p2.hi));
    // The raw values are those of corner 0, not a blend.
    g.attr_a_raw = p0.lo;
    g.attr_b_raw = p0.hi;
    const F d1x = p1.x - p0.x, d1y = p1.y - p0.y, d1z = p1.z - p0.z;
    const F d2x = p2.x - p0.x, d2y = p2.y - p0.y, d2z = p2.z - p0.z;
    // The cross product of the two edges from corner 0. It is not flipped, so its direction
    // follows the winding: edges (4,0) and (0,4) in x and z give ny = -16, pointing down.
    const F nx = (d1y * d2z) - (d1z * d2y);
    const F ny = (d1z * d2x) - (d1x * d2z);
    const F nz = (d1x * d2y) - (d1y * d2x);
    const F r = torv::ee::rsqrt(kOne, ((nx * nx) + (ny * ny)) + (nz * nz));
    g.normal.x = nx * r;
    g.normal.y = ny * r;
    g.normal.z = nz * r;
    // Chosen so that normal . p + plane_d is 0 at corner 0.
    g.plane_d = -(((g.normal.x * x0) + (g.normal.y * p0.y)) + (g.normal.z * z0));
}

bool oracle_in_checkpoints(const CourseQuery& q, F x, F z, std::int32_t segment, F& out) {
    using Gate = CourseQuery::Gate;
    // Writes out only when it returns true, so a caller may go on using what it held before.
    if (segment < 0 || static_cast<std::uint64_t>(segment) >= q.segments.size()) return false;
    const std::size_t count = q.checkpoints.size();
    for (std::uint16_t ci : q.segments[static_cast<std::size_t>(segment)].checkpoints) {
        if (ci >= count) continue;
        const Gate& gc = q.checkpoints[ci];
        // The side of the point relative to this gate's line. It may be on the line or on the
        // negative side; for the next gate it must be on the line or on the positive side, which
        // places it between the two.
        const F j = ((x * gc.nx) + (z * gc.nz)) + gc.d;
        if (positive(j)) continue;
        std::size_t n = static_cast<std::size_t>(ci) + 1;
        // The last gate pairs with the first only on a closed course.
        if (n == count) {
            if (q.closed == 0) continue;
            n = 0;
        }
        const Gate& gn = q.checkpoints[n];
        const F k = ((x * gn.nx) + (z * gn.nz)) + gn.d;
        if (negative(k)) continue;
        // The other two sides of the area between the gates: the line joining their a ends and the
        // line joining their b ends. Points on either line are accepted.
        if (negative(((gn.ax - gc.ax) * (z - gc.az)) - ((gn.az - gc.az) * (x - gc.ax)))) continue;
        if (positive(((gn.bx - gc.bx) * (z - gc.bz)) - ((gn.bz - gc.bz) * (x - gc.bx)))) continue;
        // A next gate with a smaller distance lies past the finish, so one course length is added.
        // With length 100 and gates at 90 and 10, dn becomes 110 and the span 20.
        F dn = gn.distance;
        if (dn < gc.distance) dn = dn + q.course_length;
        const F span = dn - gc.distance;
        // j is at most 0 and k at least 0, so j / (j - k) grows from 0 at this gate to 1 at the
        // next. In the example, j = -5 and k = 5 give 20 * -5 / -10 + 90 = 100, which the next
        // step wraps to 0.
        F p = torv::ee::div(span * j, j - k) + gc.distance;
        if (p >= q.course_length) p = p - q.course_length;
        out = p;
        return true;
    }
    return false;
}

F oracle_progress(const CourseQuery& q, F x, F z, std::int32_t segment) {
    F result = 0u;
    // The cast turns a negative segment into a huge number, so -1 takes the search over all
    // segments below. A valid segment never does: if neither it nor its links contain the point,
    // the result is 0.
    if (static_cast<std::uint32_t>(segment) < q.segments.size()) {
        if (oracle_in_checkpoints(q, x, z, segment, result)) return result;
        for (std::uint16_t l : q.segments[static_cast<std::size_t>(segment)].links)
            if (oracle_in_checkpoints(q, x, z, l, result)) return result;
        return result;
    }
    for (std::size_t s = 0; s < q.segments.size(); ++s)
        if (oracle_in_checkpoints(q, x, z, static_cast<std::int32_t>(s), result)) return result;
    return result;
}

// The four wheels worked out one by one straight from the road: each wheel walks its cell's
// references in order, works every triangle term out afresh and uses no host pre-filter.
void oracle_wheels(const Road& road, std::array<Ground, 4>& wheels, const torv::sim::Behaviour& behaviour) {
    // The height a wheel starts from and keeps if it finds no road. It depends on the behaviour's
    // ground_height rule, which is why the tests run with more than one behaviour.
    const F off = static_cast<std::uint8_t>(behaviour.follows(torv::sim::Rule::ground_height)) <= 2 ? kLowest : F(0xffffffffu);
    // Wheel 0's segment is the hint for all four wheels. It must be read before the loop, which
    // clears seg wheel by wheel.
    const std::int32_t hint = wheels[0].seg;
    const auto& grid = road.grid;
    const std::uint64_t cells =
        grid.xs.size() >= 2 && grid.zs.size() >= 2 ? static_cast<std::uint64_t>(grid.xs.size() - 1) * (grid.zs.size() - 1) : 0;
    for (Ground& g : wheels) {
        g.seg = -1;
        g.height = off;
        const torv::course::RoadSegment* hit_seg = nullptr;
        const torv::course::RoadTriangle* hit_tri = nullptr;
        F hu, hv;
        const std::int32_t cell = oracle_cell(grid, g.x, g.z);
        // cell_refs needs one entry per cell plus a final end. With any other length no wheel
        // finds a triangle.
        if (cell >= 0 && cells != 0 && grid.cell_refs.size() == cells + 1) {
            const auto c = static_cast<std::size_t>(cell);
            const std::uint64_t end = std::min<std::uint64_t>(grid.cell_refs[c + 1], grid.refs.size());
            for (std::uint64_t r = grid.cell_refs[c]; r < end; ++r) {
                const auto ref = grid.refs[r];
                if (ref.segment >= road.segments.size() || ref.triangle >= road.segments[ref.segment].triangles.size()) continue;
                if (hint >= 0 && static_cast<std::uint32_t>(hint) != ref.segment &&
                    (static_cast<std::size_t>(hint) >= road.segments.size() ||
                     !linked(road.segments[static_cast<std::size_t>(hint)].links, ref.segment)))
                    continue;
                const auto& s = road.segments[ref.segment];
                const auto& t = s.triangles[ref.triangle];
                // A corner index beyond the vertices reads as a default Vec3, so the triangle
                // still takes part; oracle_ground skips such a triangle instead.
                const auto at = [&](std::uint16_t i) { return i < s.vertices.size() ? s.vertices[i] : torv::course::Vec3{}; };
                const auto p0 = at(t.i0), p1 = at(t.i1), p2 = at(t.i2);
                const F x0 = from_host(p0.x), y0 = from_host(p0.y), z0 = from_host(p0.z);
                const F dx1 = from_host(p1.x) - x0, dz1 = from_host(p1.z) - z0, dx2 = from_host(p2.x) - x0, dz2 = from_host(p2.z) - z0;
                // The reciprocal is worked out once and multiplied in. Dividing by the determinant
                // each time could round differently.
                const F inv_det = torv::ee::div(kOne, (dx1 * dz2) - (dx2 * dz1));
                const F dx = g.x - x0, dz = g.z - z0;
                const F a = (dx * dz2) - (dz * dx2);
                // Matching signs make u positive for either winding. The product is tested again
                // below because it can still round to zero.
                if (torv::ee::is_zero(a) || sign_set(a) != sign_set(inv_det)) continue;
                const F u = a * inv_det;
                if (torv::ee::is_zero(u)) continue;
                const F b = (dx1 * dz) - (dx * dz1);
                if (torv::ee::is_zero(b) || sign_set(b) != sign_set(inv_det)) continue;
                const F v = b * inv_det;
                if (torv::ee::is_zero(v)) continue;
                // A biased exponent of 127 or more means a value of at least 1, so the far edge is
                // excluded. Together with the tests on u and v this admits only points strictly
                // inside, unlike oracle_ground, which admits edges.
                if (torv::ee::exponent_field(u + v) >= 127) continue;
                const F h = (((from_host(p1.y) - y0) * u) + ((from_host(p2.y) - y0) * v)) + y0;
                // Only a strictly higher surface replaces the current one, so the first of equal
                // heights stays.
                if (g.height >= h) continue;
                g.height = h;
                g.seg = ref.segment;
                hit_seg = &s;
                hit_tri = &t;
                // The weights are kept because the attributes are blended after the search, from
                // the winning triangle only.
                hu = u;
                hv = v;
            }
        }
        if (hit_tri) {
            const auto& s = *hit_seg;
            const auto& t = *hit_tri;
            const auto at = [&](std::uint16_t i) { return i < s.vertices.size() ? s.vertices[i] : torv::course::Vec3{}; };
            // A vertex without a word counts as 0 in both halves.
            const auto word = [&](std::uint16_t i) { return i < s.vertex_words.size() ? s.vertex_words[i] : 0u; };
            const auto p0 = at(t.i0), p1 = at(t.i1), p2 = at(t.i2);
            const F x0 = from_host(p0.x), y0 = from_host(p0.y), z0 = from_host(p0.z);
            const F dx1 = from_host(p1.x) - x0, dz1 = from_host(p1.z) - z0, dx2 = from_host(p2.x) - x0, dz2 = from_host(p2.z) - z0;
            const F dy1 = from_host(p1.y) - y0, dy2 = from_host(p2.y) - y0;
            const F inv_det = torv::ee::div(kOne, (dx1 * dz2) - (dx2 * dz1));
            const std::uint32_t w0 = word(t.i0), w1 = word(t.i1), w2 = word(t.i2);
            const auto blend = [&](unsigned shift) {
                const F f0 = fraction(static_cast<std::uint16_t>(w0 >> shift)), f1 = fraction(static_cast<std::uint16_t>(w1 >> shift)),
                        f2 = fraction(static_cast<std::uint16_t>(w2 >> shift));
                // Built from differences to corner 0 and not clamped, so its bits can differ from
                // the weighted sum in oracle_ground.
                return (((f1 - f0) * hu) + ((f2 - f0) * hv)) + f0;
            };
            g.attr_a = blend(0);
            g.attr_b = blend(16);
            g.attr_a_raw = static_cast<std::uint16_t>(w0);
            g.attr_b_raw = static_cast<std::uint16_t>(w0 >> 16);
            g.material = static_cast<std::uint8_t>(t.surface);
            g.flags = static_cast<std::uint8_t>(t.flags);
            // The slopes of y along x and z. With edges (4,0) and (0,4) rising by 4 and 8, and
            // inv_det = 1/16, they are 16/16 = 1 and 32/16 = 2. plane_d is the plane's height at
            // the origin.
            const F slope_x = ((dz2 * dy1) - (dz1 * dy2)) * inv_det;
            const F slope_z = ((dx1 * dy2) - (dx2 * dy1)) * inv_det;
            const F plane_d = -(((slope_x * x0) + (slope_z * z0)) - y0);
            // The numerator is -1, so r is negative: x and z turn against the slope and y = -r
            // comes out positive. The normal therefore points up whatever the winding.
            const F r = torv::ee::rsqrt(kMinusOne, ((slope_x * slope_x) + kOne) + (slope_z * slope_z));
            g.normal.x = slope_x * r;
            g.normal.z = slope_z * r;
            g.plane_d = plane_d * r;
            g.normal.y = -r;
        } else {
            // Off the road the caller's x and z normal parts are used as slopes and scaled again,
            // so the earlier contents of the Ground affect the result.
            const F r = torv::ee::rsqrt(kMinusOne, ((g.normal.x * g.normal.x) + kOne) + (g.normal.z * g.normal.z));
            g.normal.x = g.normal.x * r;
            g.normal.z = g.normal.z * r;
            g.plane_d = g.plane_d * r;
            g.normal.y = -r;
        }
        g.x32 = 0;
        // Copied on a miss as well, so h then holds the starting height and the caller's own value
        // is gone.
        g.h = g.height;
        g.miss = g.seg < 0 ? 1 : 0;
    }
}

// ---- random roads ----

std::vector<std::uint32_t> words(const Ground& g) {
    // Values are compared as bits, which tells 0 from -0 and lets equal NaN patterns match. The
    // small fields are packed into shared words, each in its own bits.
    return {g.x.bits, g.h.bits, g.z.bits, static_cast<std::uint32_t>(g.seg), g.height.bits, g.attr_a.bits, g.attr_b.bits,
            g.normal.x.bits, g.normal.y.bits, g.normal.z.bits, g.plane_d.bits,
            static_cast<std::uint32_t>(g.attr_a_raw) | static_cast<std::uint32_t>(g.attr_b_raw) << 16,
            static_cast<std::uint32_t>(g.miss) | static_cast<std::uint32_t>(g.material) << 8 |
                static_cast<std::uint32_t>(g.x32) << 16 | static_cast<std::uint32_t>(g.flags) << 24};
}

// v is the description that road was parsed from. Tests that alter road afterwards leave v as it
// was, so points taken from v still refer to the original triangles. The points are x and z pairs.
struct RandomRoad {
    Vxrw v;
    Road road;
    std::vector<std::pair<float, float>> points;
};

// Segments of random (some degenerate) triangles with random vertex words, random links and
// gates, a grid of random breakpoints whose cells list random groups, at scales from tiny to
// beyond 2^60; points at random, on vertices, on edge midpoints and on breakpoints.
RandomRoad random_road(std::mt19937& random, int round) {
    RandomRoad out;
    // Exponents run from -40 to 89, so products of coordinates can become extremely small or
    // large.
    const float scale = std::ldexp(1.0f, static_cast<int>(random() % 130) - 40);
    std::uniform_real_distribution<float> coord(-1.0f, 1.0f);
    Vxrw& v = out.v;
    const int segments = 2 + static_cast<int>(random() % 3);
    const int vertices = 6 + static_cast<int>(random() % 8);
    for (int s = 0; s < segments; ++s) {
        Vxrw::Segment seg;
        for (int i = 0; i < vertices; ++i) {
            const float x = coord(random) * scale, z = coord(random) * scale;
            // In every third round the vertices lie on the plane y = 0.25 * x, so overlapping
            // triangles have nearly equal heights and the tie rules decide.
            seg.vertices.push_back({x, round % 3 == 0 ? 0.25f * x : coord(random) * scale, z, static_cast<std::uint32_t>(random())});
        }
        const int triangles = 4 + static_cast<int>(random() % 10);
        for (int t = 0; t < triangles; ++t) {
            const auto pick = [&] { return static_cast<std::uint16_t>(random() % static_cast<unsigned>(vertices)); };
            // About one triangle in eight is forced to have two equal corners; the free picks can
            // coincide too.
            const std::uint16_t a = pick(), b = random() % 8 == 0 ? a : pick(), c = pick();
            // The fourth value can exceed a byte, which shows whether the material is cut down to
            // its low eight bits. The last one is the triangle's index, which a later test uses to
            // find the triangle again.
            seg.triangles.push_back({a, b, c, static_cast<std::uint32_t>(random() % 0x2000), static_cast<std::uint32_t>(t)});
        }
        for (int l = 0; l < segments; ++l)
            if (l != s && random() % 2 == 0) seg.links.push_back(static_cast<std::uint16_t>(l));
        v.segments.push_back(std::move(seg));
    }
    const int gates = 3 + static_cast<int>(random() % 5);
    for (int i = 0; i < gates; ++i) {
        const float ax = coord(random) * scale, az = coord(random) * scale, bx = coord(random) * scale, bz = coord(random) * scale;
        // Perpendicular to the line from a to b and not scaled to length 1. The last value passed
        // below makes the gate's expression zero at a.
        const float nx = bz - az, nz = ax - bx;
        v.checkpoints.push_back({ax, az, bx, bz, std::fabs(coord(random)) * 100.0f, nx, nz, -(nx * ax + nz * az)});
        for (auto& seg : v.segments)
            if (random() % 2 == 0) seg.checkpoint_list.push_back(static_cast<std::uint16_t>(i));
    }
    v.head_real = 100.0f;
    v.closed = static_cast<std::uint16_t>(random() % 2);

    // Two to five breakpoints per axis, so there is at least one cell. They reach 1.2 times as far
    // as the vertices, which leaves some cells without road.
    const auto breakpoints = [&] {
        std::vector<float> b;
        const int n = 2 + static_cast<int>(random() % 4);
        for (int i = 0; i < n; ++i) b.push_back(coord(random) * scale * 1.2f);
        if (random() % 6 != 0) std::sort(b.begin(), b.end());  // now and then an unsorted list
        // A zero of either sign is put in after sorting, so it can also break the order.
        if (random() % 5 == 0) b[random() % b.size()] = random() % 2 ? 0.0f : -0.0f;
        return b;
    };
    v.grid.xs = breakpoints();
    v.grid.zs = breakpoints();
    v.grid.cells.assign((v.grid.xs.size() - 1) * (v.grid.zs.size() - 1), {});
    for (auto& cell : v.grid.cells) {
        const int groups = static_cast<int>(random() % 4);
        for (int k = 0; k < groups; ++k) {
            // Drawn afresh for each group, so one cell may list the same segment twice.
            const auto s = static_cast<std::uint16_t>(random() % static_cast<unsigned>(segments));
            Vxrw::Group group{s, {}};
            for (std::size_t t = 0; t < v.segments[s].triangles.size(); ++t)
                if (random() % 3 != 0) group.triangles.push_back(static_cast<std::uint16_t>(t));
            cell.push_back(group);
        }
    }
    out.road = Road::parse(v.bytes());

    for (int i = 0; i < 150; ++i) {
        const auto& seg = v.segments[random() % v.segments.size()];
        const auto& p = seg.vertices[random() % seg.vertices.size()];
        const auto& q = seg.vertices[random() % seg.vertices.size()];
        // Vertices and midpoints bring the edge terms to zero or close to it, where two forms of
        // the inside test are most likely to disagree.
        switch (random() % 4) {
        case 0: out.points.push_back({p.x, p.z}); break;
        case 1: out.points.push_back({(p.x + q.x) * 0.5f, (p.z + q.z) * 0.5f}); break;
        case 2: out.points.push_back({v.grid.xs[random() % v.grid.xs.size()], coord(random) * scale}); break;
        default: out.points.push_back({coord(random) * scale, coord(random) * scale}); break;
        }
    }
    return out;
}

TEST(CourseOracle, CellsMatchTheOrderedSearchOnAnyBreakpoints) {
    std::mt19937 random(21);
    std::uniform_real_distribution<float> coord(-4.0f, 4.0f);
    for (int round = 0; round < 300; ++round) {
        torv::course::RoadGrid grid;
        const auto fill = [&](std::vector<float>& b) {
            if (round % 3 == 0) {  // evenly spaced, as real grids mostly are
                // The step lies between 2^-7 and 5, over 2 to 41 breakpoints.
                const float start = coord(random), step = std::ldexp(1.0f + std::fabs(coord(random)), -static_cast<int>(random() % 8));
                const int n = 2 + static_cast<int>(random() % 40);
                for (int i = 0; i < n; ++i) b.push_back(start + step * static_cast<float>(i));
                return;
            }
            // Zero to six breakpoints, so lists too short to form a cell occur as well.
            const int n = static_cast<int>(random() % 7);
            for (int i = 0; i < n; ++i) {
                const unsigned kind = random() % 8;
                // 1e-40f is below the smallest normal float, so it checks the order of subnormal
                // values next to both zeros.
                b.push_back(kind == 0 ? 0.0f : kind == 1 ? -0.0f : kind == 2 ? 1e-40f : coord(random));
            }
            if (random() % 3 != 0) std::sort(b.begin(), b.end());
            // Repeating the last breakpoint makes a final interval of no width, which no point may
            // land in.
            if (!b.empty() && random() % 4 == 0) b.push_back(b.back());
        };
        fill(grid.xs);
        fill(grid.zs);
        const RoadCells cells(grid);
        for (int i = 0; i < 100; ++i) {
            // The later choices override the earlier ones, so a point may lie on a breakpoint on
            // one axis and anywhere on the other.
            float x = coord(random), z = coord(random);
            if (!grid.xs.empty() && random() % 3 == 0) x = grid.xs[random() % grid.xs.size()];
            if (!grid.zs.empty() && random() % 3 == 0) z = grid.zs[random() % grid.zs.size()];
            // Just beside a breakpoint, where a guess from the spacing is most easily off by one.
            if (!grid.xs.empty() && random() % 3 == 0) x = std::nextafter(grid.xs[random() % grid.xs.size()], random() % 2 ? 1e9f : -1e9f);
            if (random() % 10 == 0) x = -0.0f;
            ASSERT_EQ(cells.cell(from_host(x), from_host(z)), oracle_cell(grid, from_host(x), from_host(z)))
                << "round " << round << " point " << x << " " << z;
        }
    }
}

TEST(CourseOracle, QueryGroundAndProgressMatchTheTermByTermForms) {
    std::mt19937 random(2126);
    int hits = 0, crossings = 0;
    for (int round = 0; round < 120; ++round) {
        const RandomRoad r = random_road(random, round);
        const CourseQuery query(r.road);
        const std::int32_t segments = static_cast<std::int32_t>(r.road.segments.size());
        // Twice over the same points: the second pass reads the kept terms of the first.
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < r.points.size(); ++i) {
                const auto [x, z] = r.points[i];
                // Runs from -1 to two past the last segment: with 2 segments the hints are -1, 0,
                // 1, 2 and 3. That covers no hint, valid hints and hints out of range.
                const std::int32_t hint = static_cast<std::int32_t>(i % static_cast<std::size_t>(segments + 3)) - 1;
                Ground a{}, b{};
                a.x = b.x = from_host(x);
                a.z = b.z = from_host(z);
                // A different height for each point shows that a miss hands back the caller's own
                // value.
                a.h = b.h = from_host(static_cast<float>(i));
                a.seg = b.seg = hint;
                // A marker that a miss must leave untouched in both forms.
                std::uint16_t sa = 0xabcd, sb = 0xabcd;
                query.ground(a, &sa);
                oracle_ground(query, r.road.grid, b, &sb);
                ASSERT_EQ(words(a), words(b)) << "round " << round << " point " << i << " pass " << pass;
                ASSERT_EQ(sa, sb);
                if (a.miss == 0) ++hits;
                // The original hint, the segment just found and a search over all segments take
                // the different ways through progress.
                for (std::int32_t h : {hint, a.seg, -1}) {
                    const F p = query.progress(a.x, a.h, a.z, h), o = oracle_progress(query, a.x, a.z, h);
                    ASSERT_EQ(p.bits, o.bits) << "round " << round << " point " << i << " hint " << h;
                    if (!torv::ee::is_zero(o)) ++crossings;
                }
                // Equal markers show that a failed search leaves the output alone.
                F ia = 0x12345678u, ib = 0x12345678u;
                const std::int32_t s = static_cast<std::int32_t>(i % static_cast<std::size_t>(segments));
                ASSERT_EQ(query.in_checkpoints(a.x, a.z, s, ia), oracle_in_checkpoints(query, a.x, a.z, s, ib));
                ASSERT_EQ(ia.bits, ib.bits);
            }
    }
    // Guards against a test that passes because nearly all points missed.
    EXPECT_GT(hits, 2000);
    EXPECT_GT(crossings, 500);
}

TEST(CourseOracle, GroundPlaneFactorMatchesTheFormWorkedOutPerCall) {
    std::mt19937 random(5821);
    int hits = 0;
    for (int round = 0; round < 120; ++round) {
        const RandomRoad r = random_road(random, round);
        const CourseGround cold(r.road);
        const CourseGround warm(r.road);
        // The position of each segment's first triangle in surfaces(), which holds the triangles
        // of all segments one after another.
        std::vector<std::uint32_t> first_triangle;
        std::uint32_t total = 0;
        for (const auto& s : r.road.segments) {
            first_triangle.push_back(total);
            total += static_cast<std::uint32_t>(s.triangles.size());
        }
        const auto wheels_for = [&](std::size_t i, std::int32_t hint) {
            std::array<Ground, 4> w{};
            for (std::size_t k = 0; k < 4; ++k) {
                // Steps of 7 spread the four wheels over the list, wrapping at its end.
                const auto [x, z] = r.points[(i + 7 * k) % r.points.size()];
                w[k].x = from_host(x);
                w[k].z = from_host(z);
                // A stale normal for wheels that leave the road.
                w[k].normal.x = from_host(0.125f * static_cast<float>(k));
                w[k].normal.z = from_host(-0.5f);
                w[k].plane_d = from_host(3.0f);
            }
            w[0].seg = hint;
            return w;
        };
        const auto behaviour = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
        for (std::size_t i = 0; i < r.points.size(); ++i) {
            auto w = wheels_for(i, -1);
            warm.query(w, behaviour);
        }
        // Copied after warm has answered for all points, so the terms it kept are carried along.
        const CourseGround copy = warm;
        for (std::size_t i = 0; i < r.points.size(); ++i) {
            const std::int32_t hint = static_cast<std::int32_t>(i % 4) - 1;
            // query works in place, so each form needs its own copy of the same input.
            auto a = wheels_for(i, hint), b = a, c = a;
            cold.query(a, behaviour);
            warm.query(b, behaviour);
            copy.query(c, behaviour);
            for (std::size_t k = 0; k < 4; ++k) {
                ASSERT_EQ(words(a[k]), words(b[k])) << "round " << round << " point " << i << " wheel " << k;
                ASSERT_EQ(words(a[k]), words(c[k])) << "round " << round << " point " << i << " wheel " << k;
                if (a[k].seg < 0) continue;
                ++hits;
                // The triangle flags of the random roads are their indices within the segment.
                const auto& s = cold.surfaces()[first_triangle[static_cast<std::size_t>(a[k].seg)] + a[k].flags];
                // Works the scale factor out again from the stored slopes, in the same grouping,
                // so the products below must match to the bit.
                const F f = torv::ee::rsqrt(kMinusOne, ((s.slope_x * s.slope_x) + kOne) + (s.slope_z * s.slope_z));
                EXPECT_EQ(a[k].normal.x.bits, (s.slope_x * f).bits);
                EXPECT_EQ(a[k].normal.z.bits, (s.slope_z * f).bits);
                EXPECT_EQ(a[k].plane_d.bits, (s.plane_d * f).bits);
                EXPECT_EQ(a[k].normal.y.bits, (-f).bits);
            }
        }
    }
    EXPECT_GT(hits, 2000);
}

TEST(CourseOracle, FourWheelsMatchTheWheelByWheelForm) {
    std::mt19937 random(7413);
    const auto own = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
    auto late = own;
    // With 3 the oracle starts from the other height, so both starting values are compared.
    late.overrides[static_cast<std::size_t>(torv::sim::Rule::ground_height)] = 3;
    int hits = 0, slow_roads = 0, shared = 0;
    for (int round = 0; round < 160; ++round) {
        RandomRoad r = random_road(random, round);
        auto& grid = r.road.grid;
        // Now and then what only a built road holds: references beyond their segments, cells
        // reaching past the references, vertex indices beyond the vertices.
        if (round % 4 == 1 && !grid.refs.empty()) {
            grid.refs[random() % grid.refs.size()] = {99, 0};
            grid.refs[random() % grid.refs.size()].triangle = 999;
            grid.cell_refs[random() % grid.cell_refs.size()] += 3;
            // Changed after parsing, and before either ground is built from the road. The oracle
            // reads the same altered road, with missing corners as default vertices and missing
            // words as 0.
            r.road.segments[0].triangles[0].i1 = 500;
            r.road.segments[0].vertex_words.resize(r.road.segments[0].vertex_words.size() / 2);
        }
        // Leaves the table one entry short, for which the oracle reports a miss on all wheels.
        if (round % 17 == 5) grid.cell_refs.pop_back();
        const CourseGround fast(r.road);
        CourseGround slow(r.road);
        // The same class with its fast form switched off, so both ways through query are held
        // against the oracle.
        slow.set_fast(false);
        if (!fast.fast()) ++slow_roads;
        const std::int32_t segments = static_cast<std::int32_t>(r.road.segments.size());
        for (std::size_t i = 0; i < r.points.size(); ++i) {
            std::array<Ground, 4> w{};
            for (std::size_t k = 0; k < 4; ++k) {
                // Wheels on one point, on neighbouring points or anywhere, so some share a cell,
                // or just inside an edge of a triangle, where the host pre-filter is closest.
                const std::size_t pick = random() % 3 == 0 ? i : (i + k * (1 + random() % 5)) % r.points.size();
                auto [x, z] = r.points[pick];
                if (random() % 3 == 0) {
                    const auto& seg = r.v.segments[random() % r.v.segments.size()];
                    const auto& t = seg.triangles[random() % seg.triangles.size()];
                    const std::array<std::uint16_t, 3> corner{t.i0, t.i1, t.i2};
                    const unsigned turn = random() % 3;
                    const auto& p0 = seg.vertices[corner[turn]];
                    const auto& p1 = seg.vertices[corner[(turn + 1) % 3]];
                    const auto& p2 = seg.vertices[corner[(turn + 2) % 3]];
                    // Between 2^-8 and 2^-23 of the way from the middle of an edge to the opposite
                    // corner. The smallest steps can round back onto the edge.
                    const float f = std::ldexp(1.0f, -8 - static_cast<int>(random() % 16));
                    x = (p0.x + p1.x) * 0.5f * (1 - f) + p2.x * f;
                    z = (p0.z + p1.z) * 0.5f * (1 - f) + p2.z * f;
                }
                w[k].x = from_host(x);
                w[k].z = from_host(z);
                // The four wheels get different segments, although only wheel 0's may count as the
                // hint; a form that used each wheel's own would disagree.
                w[k].seg = static_cast<std::int32_t>(random() % static_cast<unsigned>(segments + 2)) - 1;
                w[k].normal.x = from_host(0.25f * static_cast<float>(k) - 0.3f);
                w[k].normal.z = from_host(0.5f);
                w[k].plane_d = from_host(-2.0f);
            }
            if (w[0].x == w[1].x && w[0].z == w[1].z) ++shared;
            const auto& behaviour = i % 3 == 0 ? late : own;
            auto a = w, b = w, o = w;
            fast.query(a, behaviour);
            slow.query(b, behaviour);
            oracle_wheels(r.road, o, behaviour);
            for (std::size_t k = 0; k < 4; ++k) {
                ASSERT_EQ(words(a[k]), words(o[k])) << "round " << round << " point " << i << " wheel " << k;
                ASSERT_EQ(words(b[k]), words(o[k])) << "round " << round << " point " << i << " wheel " << k;
                if (o[k].seg >= 0) ++hits;
            }
        }
    }
    EXPECT_GT(hits, 2000);
    // Roads that rule out the fast form must occur too, and the count below does the same for
    // wheels on one point.
    EXPECT_GT(slow_roads, 10);
    EXPECT_GT(shared, 1000);
}

TEST(CourseOracle, QueryGroundMatchesOnReferencesOnlyABuiltRoadHolds) {
    std::mt19937 random(6060);
    int hits = 0, foreign = 0;
    for (int round = 0; round < 120; ++round) {
        RandomRoad r = random_road(random, round);
        auto& grid = r.road.grid;
        const auto segments = static_cast<std::uint16_t>(r.road.segments.size());
        if (grid.refs.empty()) continue;
        // References naming another segment than their group's, triangles and corners beyond
        // their segment, groups reaching past the references, a short group table.
        for (int k = 0; k < 6; ++k) {
            auto& ref = grid.refs[random() % grid.refs.size()];
            // The sum can wrap back to the same segment: with 3 segments, adding 1 + 2 changes
            // nothing. That is why the references that really differ are counted below.
            ref.segment = static_cast<std::uint16_t>((ref.segment + 1 + random() % segments) % segments);
        }
        grid.refs[random() % grid.refs.size()].triangle = static_cast<std::uint16_t>(900 + random() % 50);
        r.road.segments[random() % segments].triangles[0].i2 = 700;
        // The group then runs on into references of other groups or past the end of the table.
        if (!grid.groups.empty()) grid.groups[random() % grid.groups.size()].end += 5;
        // The last cell loses its end entry, so it must be reported as a miss.
        if (round % 9 == 4) grid.cell_groups.pop_back();
        // Built only after the road has been altered, so that it takes in the changes.
        const CourseQuery query(r.road);
        for (const auto& group : query.groups)
            for (std::uint32_t i = group.first; i < group.end && i < query.refs.size(); ++i) foreign += query.refs[i].segment != group.segment;
        // Twice over the same points: the second pass reads the kept terms of the first.
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < r.points.size(); ++i) {
                const auto [x, z] = r.points[i];
                Ground a{}, b{};
                a.x = b.x = from_host(x);
                a.z = b.z = from_host(z);
                a.h = b.h = from_host(static_cast<float>(i));
                a.seg = b.seg = static_cast<std::int32_t>(i % (segments + 2u)) - 1;
                std::uint16_t sa = 0xabcd, sb = 0xabcd;
                query.ground(a, &sa);
                oracle_ground(query, grid, b, &sb);
                ASSERT_EQ(words(a), words(b)) << "round " << round << " point " << i << " pass " << pass;
                ASSERT_EQ(sa, sb);
                if (a.miss == 0) ++hits;
            }
    }
    EXPECT_GT(hits, 1000);
    EXPECT_GT(foreign, 200);
}

} // namespace
