/*
 * Answers ground and lap-position questions about a parsed road, working in the console's
 * arithmetic so that results agree bit for bit with its order of operations. RoadCells maps a
 * point to a grid cell, and both query classes start from it. CourseGround flattens the road into
 * per-cell triangle tests and serves four wheels at once, with a host-float filter ahead of the
 * exact test. CourseQuery keeps its own copy of the road, answers one point at a time, and also
 * places points between checkpoint gates and reads slots and marks. Both share the process-wide
 * fraction table, and both use the previous segment and its links to limit which triangles may
 * answer.
 */
#include "engine/course/exact_course.h"

#include "engine/base/ee_constants.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace torv::sim::exact {

namespace {

using torv::ee::exponent_field;
using torv::ee::from_host;
using torv::ee::is_zero;

using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
constexpr F k65535 = 0x477fff00u;
constexpr F kLowest = 0xff7fffffu;
// All bits set: a NaN to the host, but order_key still gives it a place, below kLowest.
constexpr F kLowestLate = 0xffffffffu;

bool sign_set(F a) { return (a.bits & torv::ee::kSignBit) != 0; }
// Positive (negative) in the console's sense: a non-zero exponent field with the sign clear (set).
bool positive(F a) { return !is_zero(a) && !sign_set(a); }
bool negative(F a) { return !is_zero(a) && sign_set(a); }

// Fractions by half-word, process-wide; an entry holds the (never negative) result with bit 31
// set, 0 before its first use.
std::atomic<std::uint32_t> fraction_table[65536];

// Two threads may fill the same entry at once; both store the same word, and no other data depends
// on it, so relaxed order is enough. The marker bit keeps the result for half-word 0 distinct from
// an unfilled entry.
F fraction(std::uint16_t half) {
    std::atomic<std::uint32_t>& entry = fraction_table[half];
    const std::uint32_t word = entry.load(std::memory_order_relaxed);
    if (word != 0) return word & ~torv::ee::kSignBit;
    const F value = torv::ee::div(torv::ee::from_int(half), k65535);
    entry.store(value.bits | torv::ee::kSignBit, std::memory_order_relaxed);
    return value;
}

// The value that torv::ee::compare orders by.
std::int32_t order_key(F v) {
    // Anything with a zero exponent field, of either sign, shares key 0.
    if (is_zero(v)) return 0;
    const auto magnitude = static_cast<std::int32_t>(v.bits & torv::ee::kMaxMagnitude);
    // Turns sign and magnitude into a plain signed integer, so integer comparison orders the
    // values: 1.0 gives 0x3f800000, -1.0 gives -0x3f800000, and -2.0 lies lower still at
    // -0x40000000.
    return sign_set(v) ? -magnitude : magnitude;
}

// upper_bound's own probe sequence (so even an unsorted list gives its answer) without
// branches on the comparisons, minus one.
std::int32_t index_below(const std::vector<std::int32_t>& breaks, std::int32_t v) {
    // The list must not be empty. The range is half open: a value equal to the last breakpoint is
    // already outside.
    if (v < breaks.front() || v >= breaks.back()) return -1;
    std::size_t first = 0, len = breaks.size();
    const std::int32_t* data = breaks.data();
    while (len > 0) {
        const std::size_t half = len >> 1;
        // All ones when the probe is not above v (the search goes right).
        const std::size_t right = std::size_t{0} - static_cast<std::size_t>(data[first + half] <= v);
        // With breaks 0, 10, 20, 30 and v = 15, the first probe reads 20 and keeps the left half
        // (len 2); the second reads 10, moves first to 2 and leaves len 0. The result is 1, the
        // cell from 10 to 20.
        first += (half + 1) & right;
        // Selects by mask: len - half - 1 when the search goes right, half when it goes left.
        len = half ^ ((half ^ (len - half - 1)) & right);
    }
    return static_cast<std::int32_t>(first) - 1;
}

bool linked(const std::vector<std::uint16_t>& links, std::uint32_t segment) {
    for (std::uint16_t l : links)
        if (l == segment) return true;
    return false;
}

// A vertex of a parsed road, or the origin for an index the segment does not hold.
torv::course::Vec3 vertex_at(const torv::course::RoadSegment& s, std::uint16_t i) {
    return i < s.vertices.size() ? s.vertices[i] : torv::course::Vec3{};
}
std::uint32_t word_at(const torv::course::RoadSegment& s, std::uint16_t i) {
    return i < s.vertex_words.size() ? s.vertex_words[i] : 0;
}

// Two breakpoints on an axis are the least that enclose a cell.
bool grid_usable(const torv::course::RoadGrid& grid) { return grid.xs.size() >= 2 && grid.zs.size() >= 2; }

double host(F a) { return is_zero(a) ? 0.0 : torv::ee::to_double(a); }
float host_float(F a) { return torv::ee::to_host(a); }

// An upper bound of the triangle's absolute determinant with its rounding margin, or +inf.
float det_bound(F dx1, F dz1, F dx2, F dz2, F inv_det) {
    const double a = host(dx1), b = host(dz2), c = host(dz1), d = host(dx2);
    const double p = a * b, q = c * d;
    // The sign of inv_det picks the order of subtraction, so value is the determinant's magnitude
    // for either winding.
    const double value = static_cast<std::int32_t>(inv_det.bits) >= 0 ? std::fma(a, b, -q) : std::fma(c, d, -p);
    const double margin = std::fma(std::fabs(p) + std::fabs(q), 0x1p-14, 0x1p-100);
    // A determinant lost in its own rounding margin, or a huge one, gets infinity. That limit
    // keeps host_inside from rejecting a point by the sum of its weights, so the exact test
    // decides.
    if (value > margin && value + margin < 0x1p100) {
        const float rounded = static_cast<float>(value + margin);
        // Narrowing to float may round down; one step up keeps this an upper bound.
        return std::nextafter(rounded, std::numeric_limits<float>::infinity());
    }
    return std::numeric_limits<float>::infinity();
}

using V4 = float __attribute__((vector_size(16)));
using M4 = std::int32_t __attribute__((vector_size(16)));

CourseGround::HostTest host_test(const CourseGround::TriTest& t) {
    // The sign turns both winding orders into one case for host_inside, and the factor 1 + 2^-13
    // widens the bound once more for the float sums compared with it.
    return {host_float(t.x0), host_float(t.z0), host_float(t.dx1), host_float(t.dz1), host_float(t.dx2), host_float(t.dz2),
            static_cast<std::int32_t>(t.inv_det.bits) >= 0 ? 1.0f : -1.0f, t.bound * 1.0001220703125f};
}

// host_test for a triangle whose six host terms have exponent fields below 255 (a road the
// pre-filter serves): each term is its own pattern, or the signed zero for field 0.
CourseGround::HostTest host_test_in_range(const CourseGround::TriTest& t) {
    const auto host = [](F v) { return std::bit_cast<float>(v.bits & (is_zero(v) ? torv::ee::kSignBit : 0xffffffffu)); };
    return {host(t.x0), host(t.z0), host(t.dx1), host(t.dz1), host(t.dx2), host(t.dz2),
            std::bit_cast<float>(0x3f800000u | (t.inv_det.bits & torv::ee::kSignBit)), t.bound * 1.0001220703125f};
}

V4 splat(float v) { return V4{v, v, v, v}; }
// Clears the sign bit of each lane through an integer view, with no branch.
V4 magnitude(V4 v) { return reinterpret_cast<V4>(reinterpret_cast<M4>(v) & 0x7fffffff); }

// The lanes (bit k = point k) that may lie inside the triangle: every lane works out the same
// host float operations, in the same order, as a scalar form would.
unsigned host_inside(const CourseGround::HostTest& t, V4 x, V4 z) {
    const V4 x0 = splat(t.x0), z0 = splat(t.z0);
    const V4 adx1 = splat(std::fabs(t.dx1)), adz1 = splat(std::fabs(t.dz1)), adx2 = splat(std::fabs(t.dx2)),
             adz2 = splat(std::fabs(t.dz2));
    const V4 ax0 = splat(std::fabs(t.x0)), az0 = splat(std::fabs(t.z0));
    const V4 ax = magnitude(x), az = magnitude(z);
    // std::max(|x|, |x0|): the first operand unless it is below the second.
    const V4 X = ax < ax0 ? ax0 : ax, Z = az < az0 ? az0 : az;
    // Error allowances for w1 and w2. They grow with the coordinates themselves, not with the
    // differences, because subtracting two large nearby coordinates magnifies their relative
    // error.
    const V4 e1 = splat(0x1p-100f) + splat(0x1p-14f) * (Z * adx2 + X * adz2);
    const V4 e2 = splat(0x1p-100f) + splat(0x1p-14f) * (X * adz1 + Z * adx1);
    // Host versions of the edge products a and b in CourseGround::query, multiplied by the sign so
    // that inside means positive.
    const V4 w1 = splat(t.sign) * ((z - z0) * splat(-t.dx2) + (x - x0) * splat(t.dz2));
    const V4 w2 = splat(t.sign) * ((x - x0) * splat(-t.dz1) + (z - z0) * splat(t.dx1));
    // Drops a lane only when one product is negative by more than its allowance; points on or
    // close to an edge stay for the exact test.
    const M4 near = (w1 >= -e1) & (w2 >= -e2);
    // Past the third edge. For corners (0, 0), (10, 0), (0, 10) the determinant is 100: point (8,
    // 8) gives 80 + 80 and is dropped, while (2, 3) gives 20 + 30 and stays.
    const M4 beyond = (w1 > e1) & (w2 > e2) & ((w1 - e1) + (w2 - e2) >= splat(t.limit));
    // Lane comparisons yield all ones or zero, so masking with 1, 2, 4, 8 leaves one distinct bit
    // per point to be joined below.
    const M4 bits = near & ~beyond & M4{1, 2, 4, 8};
    return static_cast<unsigned>(bits[0] | bits[1] | bits[2] | bits[3]);
}

} // namespace

// Applies at most one lap of correction. With length 1000, -5 becomes 995, 1000 becomes 0 and 1005
// becomes 5, but 2500 only comes down to 1500, so d must lie within a lap of the valid range.
F wrap_lap(F d, F length) {
    if (d < F(0u)) return d + length;
    if (length > d) return d;
    return d - length;
}

// ---- RoadCells ----

RoadCells::RoadCells(const torv::course::RoadGrid& grid) {
    // The keys stay empty, which cell_count reports as 0 and cell as -1.
    if (!grid_usable(grid)) return;
    const auto fill = [](Axis& axis, const std::vector<float>& breaks) {
        axis.keys.reserve(breaks.size());
        for (float b : breaks) axis.keys.push_back(order_key(from_host(b)));
        // Breakpoints are compared as integer keys from here on. Sortedness is recorded because
        // the direct guess in Axis::index holds only for ascending keys.
        axis.sorted = std::is_sorted(axis.keys.begin(), axis.keys.end());
        const double first = host(from_host(breaks.front())), last = host(from_host(breaks.back()));
        // Average cells per unit of length: 11 breakpoints over 100 units give 0.1. When first and
        // last coincide the division is not finite, and the test below skips the assignment.
        const double per_unit = static_cast<double>(breaks.size() - 1) / (last - first);
        if (axis.sorted && std::isfinite(per_unit)) {
            axis.origin = first;
            axis.per_unit = per_unit;
        }
    };
    fill(xs_, grid.xs);
    fill(zs_, grid.zs);
}

// Returns the cell along one axis, or -1 outside it. The keys must not be empty; RoadCells::cell
// checks this before calling.
std::int32_t RoadCells::Axis::index(F v) const {
    const std::int32_t key = order_key(v);
    if (key < keys.front() || key >= keys.back()) return -1;
    if (per_unit != 0) {
        // On sorted keys, keys[i] <= key < keys[i + 1] makes i the last breakpoint not above
        // the key, which is the search's answer.
        const double guess = (host(v) - origin) * per_unit;
        const double top = static_cast<double>(keys.size() - 2);
        // Clamped before the cast, since converting a double outside the integer's range is
        // undefined; a guess that is negative or not a number becomes 0.
        const auto i = static_cast<std::size_t>(guess >= 0 ? (guess <= top ? guess : top) : 0.0);
        // Uneven spacing can make the guess wrong, so it is confirmed against the keys. With
        // breaks 0, 10, 40 and value 15 the guess is 0.75, cell 0, which fails here, and the
        // search below returns 1.
        if (keys[i] <= key && key < keys[i + 1]) return static_cast<std::int32_t>(i);
    }
    return index_below(keys, key);
}

std::uint64_t RoadCells::cell_count() const {
    if (xs_.keys.size() < 2 || zs_.keys.size() < 2) return 0;
    return static_cast<std::uint64_t>(xs_.keys.size() - 1) * (zs_.keys.size() - 1);
}

std::int32_t RoadCells::cell(F x, F z) const {
    if (xs_.keys.size() < 2 || zs_.keys.size() < 2) return -1;
    const std::int32_t ix = xs_.index(x);
    if (ix < 0) return -1;
    const std::int32_t iz = zs_.index(z);
    if (iz < 0) return -1;
    // Cells are numbered along x first: with 4 x breakpoints (3 cells per row), ix = 1 and iz = 2
    // give cell 7. The grid's cell lists must follow the same numbering.
    return ix + static_cast<std::int32_t>(xs_.keys.size() - 1) * iz;
}

// ---- CourseGround ----

namespace {

// Whether a triangle of `segment` may answer when the previous answer lay on `from`.
bool links_hold(const std::vector<std::uint32_t>& starts, const std::vector<std::uint16_t>& links, std::uint32_t segment,
                std::int32_t from) {
    // A negative segment means there is no previous answer, so nothing is ruled out; a segment may
    // always follow itself.
    if (from < 0 || static_cast<std::uint32_t>(from) == segment) return true;
    // starts holds one entry more than there are segments, so this rejects a previous segment
    // outside the road before its range is read.
    if (static_cast<std::uint64_t>(from) + 1 >= starts.size()) return false;
    const auto f = static_cast<std::size_t>(from);
    for (std::uint32_t i = starts[f]; i < starts[f + 1]; ++i)
        if (links[i] == segment) return true;
    return false;
}

} // namespace

// Builds the tables in dependent order: per-segment triangle offsets, then tests, surfaces and
// links, and last the cell lists, which copy finished tests. tests_ and surfaces_ are pushed in
// step, so one road-wide triangle number indexes both.
CourseGround::CourseGround(const torv::course::Road& road) : cells_(road.grid) {
    std::vector<std::uint32_t> prefix;
    prefix.reserve(road.segments.size());
    std::uint32_t total = 0;
    for (const auto& s : road.segments) {
        // Road-wide number of the segment's first triangle: with segments of 3 and 5 triangles,
        // triangle 2 of segment 1 is number 5.
        prefix.push_back(total);
        total += static_cast<std::uint32_t>(s.triangles.size());
    }
    tests_.reserve(total);
    surfaces_.reserve(total);
    link_starts_.reserve(road.segments.size() + 1);
    for (const auto& s : road.segments) {
        link_starts_.push_back(static_cast<std::uint32_t>(links_.size()));
        links_.insert(links_.end(), s.links.begin(), s.links.end());
        for (const auto& t : s.triangles) {
            // A bad vertex index yields the origin instead of skipping the triangle, because a
            // skipped one would shift the number of every later triangle.
            const auto p0 = vertex_at(s, t.i0), p1 = vertex_at(s, t.i1), p2 = vertex_at(s, t.i2);
            const F x0 = from_host(p0.x), y0 = from_host(p0.y), z0 = from_host(p0.z);
            const F x1 = from_host(p1.x), y1 = from_host(p1.y), z1 = from_host(p1.z);
            const F x2 = from_host(p2.x), y2 = from_host(p2.y), z2 = from_host(p2.z);
            const F dx1 = x1 - x0, dz1 = z1 - z0, dx2 = x2 - x0, dz2 = z2 - z0;
            const F det = (dx1 * dz2) - (dx2 * dz1);
            const F inv_det = torv::ee::div(kOne, det);
            const F dy1 = y1 - y0, dy2 = y2 - y0;
            tests_.push_back({x0, z0, dx1, dz1, dx2, dz2, inv_det, y0, dy1, dy2, det_bound(dx1, dz1, dx2, dz2, inv_det)});
            // An exponent field of 187 means a magnitude of at least 2^60. Below that, the
            // filter's products and sums stay finite in host floats; a single larger term in any
            // triangle turns the filter off for the whole road.
            for (F v : {dz2, dx2, dz1, dx1, z0, x0})
                if (exponent_field(v) >= 187) fast_road_ = false;

            // Each vertex word packs two attributes, the first in the low half and the second in
            // the high half. They are stored as a base at vertex 0 plus differences, ready for the
            // weights u and v.
            const std::uint32_t w0 = word_at(s, t.i0), w1 = word_at(s, t.i1), w2 = word_at(s, t.i2);
            const F lo0 = fraction(static_cast<std::uint16_t>(w0)), lo1 = fraction(static_cast<std::uint16_t>(w1)),
                    lo2 = fraction(static_cast<std::uint16_t>(w2));
            const F hi0 = fraction(static_cast<std::uint16_t>(w0 >> 16)), hi1 = fraction(static_cast<std::uint16_t>(w1 >> 16)),
                    hi2 = fraction(static_cast<std::uint16_t>(w2 >> 16));
            // Height change per unit of x and of z, so the plane reads y = slope_x * x + slope_z *
            // z + plane_d before query scales it.
            const F slope_x = ((dz2 * dy1) - (dz1 * dy2)) * inv_det;
            const F slope_z = ((dx1 * dy2) - (dx2 * dy1)) * inv_det;
            const F plane_d = -(((slope_x * x0) + (slope_z * z0)) - y0);
            surfaces_.push_back({lo0, lo1 - lo0, lo2 - lo0, hi0, hi1 - hi0, hi2 - hi0, slope_x, slope_z, plane_d, w0,
                                 static_cast<std::uint8_t>(t.surface), static_cast<std::uint8_t>(t.flags)});
        }
    }
    // Closing entry, so the last segment's links also end at starts[f + 1].
    link_starts_.push_back(static_cast<std::uint32_t>(links_.size()));
    fast_ = fast_road_;

    const auto& grid = road.grid;
    const std::uint64_t cells = cells_.cell_count();
    // Without a start for each cell plus the closing one, the cell lists stay empty and query
    // finds no triangle for any wheel.
    if (cells == 0 || grid.cell_refs.size() != cells + 1) return;
    cell_starts_.reserve(cells + 1);
    cell_starts_.push_back(0);
    // A parsed road's cells list each reference once; a built one may list some again.
    std::uint64_t listed = 0;
    for (std::uint64_t c = 0; c < cells; ++c) {
        // The end is cut to the references that exist. The sum below counts only cells whose end
        // exceeds their start, because the unsigned difference would otherwise wrap.
        const std::uint64_t first = grid.cell_refs[c], end = std::min<std::uint64_t>(grid.cell_refs[c + 1], grid.refs.size());
        if (end > first) listed += end - first;
    }
    entries_.reserve(std::min<std::uint64_t>(listed, grid.refs.size()));
    for (std::uint64_t c = 0; c < cells; ++c) {
        const std::uint64_t first = grid.cell_refs[c], end = std::min<std::uint64_t>(grid.cell_refs[c + 1], grid.refs.size());
        for (std::uint64_t r = first; r < end; ++r) {
            const auto ref = grid.refs[r];
            // The parser keeps references inside their segments; a built road might not.
            if (ref.segment >= road.segments.size() || ref.triangle >= road.segments[ref.segment].triangles.size()) continue;
            const std::uint32_t tri = prefix[ref.segment] + ref.triangle;
            // The test is copied into the entry, so walking a cell reads consecutive memory; the
            // number leads to the surface data when a triangle is hit.
            entries_.push_back({tests_[tri], ref.segment, tri});
        }
        // Pushed for empty cells too, which gives them equal start and end and keeps cell numbers
        // aligned with this list.
        cell_starts_.push_back(static_cast<std::uint32_t>(entries_.size()));
    }
}

// A filter, not an answer: a set bit means the point needs the exact test, a clear bit within the
// mask means it can be skipped.
unsigned CourseGround::maybe_inside(const TriTest& t, const std::array<float, 4>& xs, const std::array<float, 4>& zs,
                                    unsigned mask) {
    return host_inside(host_test(t), V4{xs[0], xs[1], xs[2], xs[3]}, V4{zs[0], zs[1], zs[2], zs[3]}) & mask;
}

bool CourseGround::passes(std::uint32_t segment, std::int32_t from) const { return links_hold(link_starts_, links_, segment, from); }

// Works in three passes: locate each wheel's cell, walk each distinct cell once for the highest
// triangle under its wheels, then fill in attributes and normals. On input, x, z and the normal of
// each wheel must be set, along with plane_d, and wheel 0 must carry the previous segment.
[[gnu::flatten]] void CourseGround::query(std::array<Ground, 4>& wheels, const Behaviour& behaviour) const {
    const F off_height = static_cast<std::uint8_t>(behaviour.follows(Rule::ground_height)) <= 2 ? kLowest : kLowestLate;
    // Read before the loop below resets every seg. Wheel 0's previous segment limits the search
    // for all four wheels.
    const std::int32_t hint = wheels[0].seg;
    // Each wheel's references, [first, end); empty off the grid.
    std::array<std::uint32_t, 4> first{}, end{};
    V4 xs{}, zs{};
    unsigned eligible = 0;
    for (unsigned k = 0; k < 4; ++k) {
        Ground& g = wheels[k];
        g.seg = -1;
        g.height = off_height;
        const std::int32_t cell = cells_.cell(g.x, g.z);
        if (cell >= 0 && static_cast<std::uint64_t>(cell) + 1 < cell_starts_.size()) {
            first[k] = cell_starts_[static_cast<std::size_t>(cell)];
            end[k] = cell_starts_[static_cast<std::size_t>(cell) + 1];
            __builtin_prefetch(entries_.data() + first[k]);
        }
        // The wheel's own coordinates need the same limit as the road's terms, below 2^60. Lanes
        // of other wheels stay zero and are masked out after the filter.
        if (fast_ && exponent_field(g.x) <= 186 && exponent_field(g.z) <= 186) {
            eligible |= 1u << k;
            xs[k] = is_zero(g.x) ? 0.0f : host_float(g.x);
            zs[k] = is_zero(g.z) ? 0.0f : host_float(g.z);
        }
    }

    std::array<const TriSurface*, 4> hit{};
    std::array<F, 4> hu{}, hv{};
    unsigned handled = 0;
    for (unsigned k = 0; k < 4; ++k) {
        if (first[k] >= end[k] || (handled >> k & 1u)) continue;
        // The wheels reading the same references (the same cell) share the walk.
        unsigned group = 0;
        // For wheels 0, 1 and 3 in one cell and wheel 2 in another, the first walk has group
        // 0b1011 and the second 0b0100; handled keeps 1 and 3 from being walked again.
        for (unsigned j = k; j < 4; ++j)
            if (first[j] == first[k] && end[j] == end[k]) group |= 1u << j;
        handled |= group;
        std::uint32_t last_segment = 0xffffffffu;
        bool open = false;
        for (std::uint32_t e = first[k]; e < end[k]; ++e) {
            const CellEntry& entry = entries_[e];
            // The link test is repeated only when the segment changes from one entry to the next.
            if (entry.segment != last_segment) {
                last_segment = entry.segment;
                open = links_hold(link_starts_, links_, entry.segment, hint);
            }
            if (!open) continue;
            const TriTest& t = entry.test;
            // Wheels the filter cannot serve go straight to the exact test, so the filter affects
            // speed and not the result.
            unsigned candidates = group & ~eligible;
            if (group & eligible) candidates |= host_inside(host_test_in_range(t), xs, zs) & group & eligible;
            for (unsigned w = 0; w < 4; ++w) {
                if (!(candidates >> w & 1u)) continue;
                Ground& g = wheels[w];
                const F dx = g.x - t.x0, dz = g.z - t.z0;
                const F a = (dx * t.dz2) - (dz * t.dx2);
                // The product must be non-zero and share the determinant's sign, which makes u
                // positive. A point exactly on this edge is therefore not inside.
                if (is_zero(a) || sign_set(a) != sign_set(t.inv_det)) continue;
                const F u = a * t.inv_det;
                if (is_zero(u)) continue;
                const F b = (t.dx1 * dz) - (dx * t.dz1);
                if (is_zero(b) || sign_set(b) != sign_set(t.inv_det)) continue;
                const F v = b * t.inv_det;
                if (is_zero(v)) continue;
                // An exponent field of 127 starts at 1.0, so this rejects points on or past the
                // third edge. For corners (0, 0), (10, 0), (0, 10), point (2, 3) has u = 0.2 and v
                // = 0.3 and passes.
                if (exponent_field(u + v) >= 127) continue;
                const F h = ((t.dy1 * u) + (t.dy2 * v)) + t.y0;
                // The highest surface wins, and at equal height the triangle listed first keeps
                // the wheel.
                if (g.height >= h) continue;
                g.height = h;
                g.seg = static_cast<std::int32_t>(entry.segment);
                // Only the winner and its weights are remembered; a higher triangle may still
                // replace it, so the costlier surface work waits for the last pass.
                hit[w] = &surfaces_[entry.triangle];
                __builtin_prefetch(hit[w]);  // read once every wheel is answered
                hu[w] = u;
                hv[w] = v;
            }
        }
    }

    for (unsigned k = 0; k < 4; ++k) {
        Ground& g = wheels[k];
        if (g.seg >= 0 && hit[k]) {
            const TriSurface& s = *hit[k];
            const F u = hu[k], v = hv[k];
            g.attr_a = ((s.dlo1 * u) + (s.dlo2 * v)) + s.lo0;
            g.attr_b = ((s.dhi1 * u) + (s.dhi2 * v)) + s.hi0;
            // The raw values are those of the triangle's first vertex, not blended like attr_a and
            // attr_b.
            g.attr_a_raw = static_cast<std::uint16_t>(s.vertex_word);
            g.attr_b_raw = static_cast<std::uint16_t>(s.vertex_word >> 16);
            g.material = s.surface;
            g.flags = s.flags;
            // The plane's factor depends on the triangle alone.
            const F r = s.plane_scale.get([&] {
                return torv::ee::rsqrt(kMinusOne, ((s.slope_x * s.slope_x) + kOne) + (s.slope_z * s.slope_z)).bits;
            });
            g.normal.x = s.slope_x * r;
            g.normal.z = s.slope_z * r;
            g.plane_d = s.plane_d * r;
            // The factor is negative, so negating it makes the normal point up; x, z and plane_d
            // take the same factor, which keeps the plane equation intact.
            g.normal.y = -r;
        } else {
            // With no triangle found, the normal.x and normal.z passed in serve as slopes and are
            // normalised the same way, so the caller's values matter here.
            const F r = torv::ee::rsqrt(kMinusOne, ((g.normal.x * g.normal.x) + kOne) + (g.normal.z * g.normal.z));
            g.normal.x = g.normal.x * r;
            g.normal.z = g.normal.z * r;
            g.plane_d = g.plane_d * r;
            g.normal.y = -r;
        }
        g.x32 = 0;
        g.h = g.height;
        g.miss = g.seg < 0 ? 1 : 0;
    }
}

// ---- CourseQuery ----

CourseQuery::CourseQuery(const torv::course::Road& road)
    : course_length(from_host(road.head_real)),
      closed(static_cast<std::uint8_t>(road.closed)),
      slot_words(road.slot_words),
      slot_pointer_mask(road.slot_pointer_mask),
      base(road.base),
      cells(road.grid) {
    grid_slots.reserve(road.grid_slots.size());
    for (const auto& s : road.grid_slots)
        grid_slots.push_back({from_host(s.position.x), from_host(s.position.y), from_host(s.position.z), from_host(s.value)});
    // An unusable grid leaves these lists empty; cells then gives -1 for every point, and ground
    // reports a miss.
    if (grid_usable(road.grid)) {
        cell_groups = road.grid.cell_groups;
        groups = road.grid.groups;
        refs = road.grid.refs;
    }
    segments.reserve(road.segments.size());
    for (const auto& s : road.segments) {
        Segment out;
        out.vertices.reserve(s.vertices.size());
        for (std::size_t i = 0; i < s.vertices.size(); ++i) {
            // Vertices without a word get 0, so both of their attributes are 0.
            const std::uint32_t w = i < s.vertex_words.size() ? s.vertex_words[i] : 0;
            out.vertices.push_back({from_host(s.vertices[i].x), from_host(s.vertices[i].y), from_host(s.vertices[i].z),
                                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(w >> 16)});
        }
        out.triangles.reserve(s.triangles.size());
        for (const auto& t : s.triangles) out.triangles.push_back({t.i0, t.i1, t.i2, t.surface16, t.flags16});
        out.links = s.links;
        out.checkpoints = s.checkpoints;
        segments.push_back(std::move(out));
    }
    checkpoints.reserve(road.checkpoints.size());
    for (const auto& c : road.checkpoints)
        checkpoints.push_back({from_host(c.ax), from_host(c.az), from_host(c.bx), from_host(c.bz), from_host(c.distance),
                               from_host(c.nx), from_host(c.nz), from_host(c.d)});
    marks.reserve(road.markers.size());
    for (const auto& m : road.markers)
        marks.push_back({static_cast<std::uint16_t>(m.code), static_cast<std::uint16_t>(m.code >> 16), from_host(m.distance)});

    first_triangle_.reserve(segments.size());
    std::size_t total = 0;
    for (const Segment& seg : segments) {
        // Turns a segment and its triangle into one road-wide index for solved_, which is sized to
        // the total below. Triangles must not be added afterwards.
        first_triangle_.push_back(static_cast<std::uint32_t>(total));
        total += seg.triangles.size();
    }
    solved_ = detail::RecordMemo<Solved>(total);

    const std::size_t count = checkpoints.size();
    pairs_.resize(count);
    for (std::size_t ci = 0; ci < count; ++ci) {
        std::size_t n = ci + 1;
        // On a closed course the last gate leads back to gate 0; on an open one it has no
        // successor and its pair is not filled in.
        if (n == count) {
            if (closed == 0) continue;
            n = 0;
        }
        const Gate& gc = checkpoints[ci];
        const Gate& gn = checkpoints[n];
        GatePair& pair = pairs_[ci];
        pair.next = static_cast<std::int32_t>(n);
        pair.dax = gn.ax - gc.ax;
        pair.daz = gn.az - gc.az;
        pair.dbx = gn.bx - gc.bx;
        pair.dbz = gn.bz - gc.bz;
        F dn = gn.distance;
        // The pair spans the start of a lap: on a 5000 long course, gates at 4800 and 100 give dn
        // = 5100 and a span of 300.
        if (dn < gc.distance) dn = dn + course_length;
        pair.span = dn - gc.distance;
    }
}

// Gathers everything about a triangle that does not depend on the queried point. The three vertex
// indices must be valid; ground checks them before asking for the record.
CourseQuery::Solved CourseQuery::solve(std::size_t segment, const Triangle& tri) const {
    const Segment& seg = segments[segment];
    const Vertex& p0 = seg.vertices[tri.i0];
    const Vertex& p1 = seg.vertices[tri.i1];
    const Vertex& p2 = seg.vertices[tri.i2];
    Solved out;
    out.e1x = p1.x - p0.x;
    out.e1z = p1.z - p0.z;
    out.e2x = p2.x - p0.x;
    out.e2z = p2.z - p0.z;
    out.det = (out.e1x * out.e2z) - (out.e2x * out.e1z);
    out.e1y = p1.y - p0.y;
    out.e2y = p2.y - p0.y;
    // Lets ground form the height over a common denominator and divide once.
    out.y0_det = p0.y * out.det;

    const F x0 = p0.x, z0 = p0.z, x1 = p1.x, z1 = p1.z, x2 = p2.x, z2 = p2.z;
    // Algebraically the same as det, but summed from absolute coordinates, so rounding can make
    // the two differ. The weights in ground divide by this one and the height by det, and they
    // should not be swapped.
    out.area = (((((x0 * z1) - (x1 * z0)) + (x1 * z2)) - (x2 * z1)) + (x2 * z0)) - (x0 * z2);
    out.c0 = (x1 * z2) - (x2 * z1);
    out.dz12 = z1 - z2;
    out.dx21 = x2 - x1;
    out.dz20 = z2 - z0;
    out.c1 = (x2 * z0) - (x0 * z2);
    out.dx02 = x0 - x2;
    out.c2 = (x0 * z1) - (x1 * z0);
    out.dz01 = z0 - z1;
    out.dx10 = x1 - x0;
    out.lo = {fraction(p0.lo), fraction(p1.lo), fraction(p2.lo)};
    out.hi = {fraction(p0.hi), fraction(p1.hi), fraction(p2.hi)};
    // The corner range of each attribute, used by ground to clamp the blended value.
    out.lo_min = torv::ee::min(torv::ee::min(out.lo[0], out.lo[1]), out.lo[2]);
    out.lo_max = torv::ee::max(torv::ee::max(out.lo[0], out.lo[1]), out.lo[2]);
    out.hi_min = torv::ee::min(torv::ee::min(out.hi[0], out.hi[1]), out.hi[2]);
    out.hi_max = torv::ee::max(torv::ee::max(out.hi[0], out.hi[1]), out.hi[2]);

    const F d1x = p1.x - p0.x, d1y = p1.y - p0.y, d1z = p1.z - p0.z;
    const F d2x = p2.x - p0.x, d2y = p2.y - p0.y, d2z = p2.z - p0.z;
    const F nx = (d1y * d2z) - (d1z * d2y);
    // This has the form of det negated, so the winding decides whether the normal points up or
    // down, unlike the one from CourseGround::query.
    const F ny = (d1z * d2x) - (d1x * d2z);
    const F nz = (d1x * d2y) - (d1y * d2x);
    const F r = torv::ee::rsqrt(kOne, ((nx * nx) + (ny * ny)) + (nz * nz));
    out.normal_x = nx * r;
    out.normal_y = ny * r;
    out.normal_z = nz * r;
    out.plane_d = -(((out.normal_x * x0) + (out.normal_y * p0.y)) + (out.normal_z * z0));
    return out;
}

// Flattened: the console operations are small and called many times here.
[[gnu::flatten]] void CourseQuery::ground(Ground& g, std::uint16_t* surface16) const {
    // Results are reset before any early return, so a miss leaves attributes of 1, material 0 and
    // the incoming h as height. Normal, plane_d and the raw attributes are not touched on a miss.
    g.attr_a = kOne;
    g.attr_b = kOne;
    g.material = 0;
    g.x32 = 0;
    g.flags = 0;
    g.height = g.h;
    const F x = g.x, z = g.z;
    const std::int32_t cell = cells.cell(x, z);
    // Off the grid, g.seg keeps its previous value; the misses further down leave it at -1.
    if (cell < 0) {
        g.miss = 1;
        return;
    }
    // Saved before seg is overwritten, because it decides which segments may answer.
    const std::int32_t hint = g.seg;
    g.seg = -1;
    const auto c = static_cast<std::uint64_t>(cell);
    if (c + 1 >= cell_groups.size() || cell_groups[c] >= cell_groups[c + 1]) {
        g.miss = 1;
        return;
    }

    F best = kLowest;
    std::int32_t best_segment = -1;
    const Segment* best_seg = nullptr;
    const Triangle* best_tri = nullptr;
    std::size_t best_index = 0;
    Solved scratch;
    const std::uint64_t group_end = std::min<std::uint64_t>(cell_groups[c + 1], groups.size());
    for (std::uint64_t gi = cell_groups[c]; gi < group_end; ++gi) {
        const auto& group = groups[gi];
        // With a previous segment, only that segment and those it links to are considered; a
        // negative hint admits all of them.
        if (hint >= 0 && static_cast<std::uint32_t>(hint) != group.segment) {
            if (static_cast<std::uint64_t>(hint) >= segments.size() || !linked(segments[static_cast<std::size_t>(hint)].links, group.segment))
                continue;
        }
        if (group.segment >= segments.size()) continue;
        const Segment& seg = segments[group.segment];
        const std::size_t first = first_triangle_[group.segment];
        F group_best = kLowest;
        const Triangle* group_tri = nullptr;
        std::size_t group_index = 0;
        const std::uint64_t ref_end = std::min<std::uint64_t>(group.end, refs.size());
        for (std::uint64_t ri = group.first; ri < ref_end; ++ri) {
            const std::uint16_t ti = refs[ri].triangle;
            if (ti >= seg.triangles.size()) continue;
            const Triangle& tri = seg.triangles[ti];
            if (tri.i0 >= seg.vertices.size() || tri.i1 >= seg.vertices.size() || tri.i2 >= seg.vertices.size()) continue;
            const Vertex& p0 = seg.vertices[tri.i0];
            const Vertex& p1 = seg.vertices[tri.i1];
            const Vertex& p2 = seg.vertices[tri.i2];
            // Corners relative to the point, so the three edge products below only have to agree
            // in sign.
            const F a0 = p0.x - x, a1 = p1.x - x, a2 = p2.x - x;
            const F c0 = p0.z - z, c1 = p1.z - z, c2 = p2.z - z;
            const F e01 = (a0 * c1) - (a1 * c0);
            const F e12 = (a1 * c2) - (a2 * c1);
            const F e20 = (c0 * a2) - (a0 * c2);
            const F zero = 0u;
            // Either winding is accepted, and a zero product counts for both cases. A point on an
            // edge is therefore inside, where CourseGround::query would reject it.
            const bool all_le = e01 <= zero && e12 <= zero && e20 <= zero;
            const bool all_ge = e01 >= zero && e12 >= zero && e20 >= zero;
            if (!all_le && !all_ge) continue;
            F ymin = p1.y < p0.y ? p1.y : p0.y;
            ymin = ymin < p2.y ? ymin : p2.y;
            F ymax = p1.y > p0.y ? p1.y : p0.y;
            ymax = ymax > p2.y ? ymax : p2.y;
            const Solved& sv = solved_.get(first + ti, scratch, [&] { return solve(group.segment, tri); });
            F ht;
            // A triangle with no area in plan has no single height at the point, so its lowest
            // corner is taken and the division avoided.
            if (is_zero(sv.det)) {
                ht = ymin;
            } else {
                // s and t are the weights of the second and third corners, each still multiplied
                // by det.
                const F s = (sv.e2x * c0) - (a0 * sv.e2z);
                const F t = (a0 * sv.e1z) - (sv.e1x * c0);
                ht = torv::ee::div((sv.y0_det + (sv.e1y * s)) + (sv.e2y * t), sv.det);
            }
            // Rounding on thin triangles can push the height past the corners; the clamp keeps it
            // between the lowest and the highest.
            if (ht < ymin) ht = ymin;
            if (ht > ymax) ht = ymax;
            // Strictly higher, so the first of equal triangles wins within a segment, whereas the
            // comparison between segments below lets the later one win a tie.
            if (group_best < ht) {
                group_best = ht;
                group_tri = &tri;
                group_index = first + ti;
            }
        }
        if (group_tri && group_best >= best) {
            best = group_best;
            best_tri = group_tri;
            best_seg = &seg;
            best_segment = group.segment;
            best_index = group_index;
        }
    }
    if (!best_tri) {
        g.miss = 1;
        return;
    }
    g.miss = 0;
    g.seg = best_segment;
    g.height = best;
    g.material = static_cast<std::uint8_t>(best_tri->surface16);
    g.flags = static_cast<std::uint8_t>(best_tri->flags16);
    // The pointer may be null, and its target is written only on a hit.
    if (surface16) *surface16 = best_tri->surface16;

    const Solved& sv = solved_.get(best_index, scratch, [&] { return solve(static_cast<std::size_t>(best_segment), *best_tri); });
    // Weights of the three corners at the point. For corners (0, 0), (10, 0), (0, 10) and point
    // (2, 3) the area is 100: w0 = (100 - 20 - 30) / 100 = 0.5, w1 = 0.2 and w2 = 0.3.
    const F w0 = torv::ee::div((sv.c0 + (x * sv.dz12)) + (z * sv.dx21), sv.area);
    const F w1 = torv::ee::div(((x * sv.dz20) + sv.c1) + (z * sv.dx02), sv.area);
    const F w2 = torv::ee::div((sv.c2 + (x * sv.dz01)) + (z * sv.dx10), sv.area);
    const auto blend = [&](const std::array<F, 3>& f, F lo, F hi) {
        // The weights are not clamped themselves, so the blend is held within the corners' range
        // instead.
        F v = ((w0 * f[0]) + (w1 * f[1])) + (w2 * f[2]);
        if (v < lo) v = lo;
        if (v > hi) v = hi;
        return v;
    };
    g.attr_a = blend(sv.lo, sv.lo_min, sv.lo_max);
    g.attr_b = blend(sv.hi, sv.hi_min, sv.hi_max);
    const Vertex& p0 = best_seg->vertices[best_tri->i0];
    g.attr_a_raw = p0.lo;
    g.attr_b_raw = p0.hi;
    g.normal.x = sv.normal_x;
    g.normal.y = sv.normal_y;
    g.normal.z = sv.normal_z;
    g.plane_d = sv.plane_d;
}

F CourseQuery::gate_side(std::uint32_t gate, F x, F z, GateSide& known) const {
    // Remembers the last gate evaluated, which saves work when one pair's next gate is the
    // following pair's first. The key is the gate alone, so known must not be reused for a
    // different point.
    if (known.gate == gate) return known.value;
    const Gate& gt = checkpoints[gate];
    known.gate = gate;
    known.value = ((x * gt.nx) + (z * gt.nz)) + gt.d;
    return known.value;
}

// Finds the first gate pair of the segment that encloses the point and writes its distance along
// the lap. On failure, out is left as it was.
[[gnu::flatten]] bool CourseQuery::crossing(F x, F z, std::int32_t segment, F& out, GateSide& known) const {
    if (segment < 0 || static_cast<std::uint64_t>(segment) >= segments.size()) return false;
    const std::size_t count = checkpoints.size();
    for (std::uint16_t ci : segments[static_cast<std::size_t>(segment)].checkpoints) {
        if (ci >= count) continue;
        const GatePair& pair = pairs_[ci];
        // Such a pair has no following gate to measure towards.
        if (pair.next < 0) continue;
        const F j = gate_side(ci, x, z, known);
        // The point must not be on the positive side of this gate nor on the negative side of the
        // next, so j - k below cannot be positive.
        if (positive(j)) continue;
        const F k = gate_side(static_cast<std::uint32_t>(pair.next), x, z, known);
        if (negative(k)) continue;
        const Gate& gc = checkpoints[ci];
        // Sideways limits: the point must lie between the line joining the two a ends and the line
        // joining the two b ends. Points exactly on either line pass.
        if (negative((pair.dax * (z - gc.az)) - (pair.daz * (x - gc.ax)))) continue;
        if (positive((pair.dbx * (z - gc.bz)) - (pair.dbz * (x - gc.bx)))) continue;
        // Splits the span by the two gate values. With j = -3, k = 9 and span 120 the share is
        // -360 / -12 = 30; from a gate at 4990 on a 5000 long course that gives 5020, wrapped to
        // 20 below.
        F p = torv::ee::div(pair.span * j, j - k) + gc.distance;
        if (p >= course_length) p = p - course_length;
        out = p;
        return true;
    }
    return false;
}

bool CourseQuery::in_checkpoints(F x, F z, std::int32_t segment, F& out) const {
    GateSide known;
    return crossing(x, z, segment, out, known);
}

F CourseQuery::progress(F x, F, F z, std::int32_t segment) const {
    F result = 0u;
    GateSide known;
    // The cast makes a negative segment very large, so it falls through to the search of the whole
    // road.
    if (static_cast<std::uint32_t>(segment) < segments.size()) {
        if (crossing(x, z, segment, result, known)) return result;
        // Known may be shared by these calls because the point is the same. If neither the segment
        // nor its links match, the result is 0 and the rest of the road is not searched.
        for (std::uint16_t l : segments[static_cast<std::size_t>(segment)].links)
            if (crossing(x, z, l, result, known)) return result;
        return result;
    }
    for (std::size_t s = 0; s < segments.size(); ++s)
        if (crossing(x, z, static_cast<std::int32_t>(s), result, known)) return result;
    return result;
}

std::array<std::uint32_t, 4> CourseQuery::slot(std::int32_t k, std::uint32_t address) const {
    std::array<std::uint32_t, 4> out{};
    // Eight slots of four words; the cast sends a negative k here too, and the caller gets zeros.
    if (static_cast<std::uint32_t>(k) > 7) return out;
    for (unsigned j = 0; j < 4; ++j) {
        const unsigned i = 4 * static_cast<unsigned>(k) + j;
        std::uint32_t w = slot_words[i];
        // Words marked in the mask are moved from the road's own base to the given address: with
        // base 0x1000 and address 0x5000, 0x1010 becomes 0x5010. Other words pass unchanged.
        if (slot_pointer_mask >> i & 1u) w = w - base + address;
        out[j] = w;
    }
    return out;
}

std::int32_t CourseQuery::sectors() const {
    std::int32_t m = 0;
    for (const Mark& mark : marks)
        if (mark.kind == 2 && mark.sub_kind == 0) ++m;
    // Each boundary mark adds a sector to the first one, up to four: 2 marks give 3 sectors, 5
    // marks give 4.
    return m > 3 ? 4 : m + 1;
}

F CourseQuery::sector_start(std::int32_t k) const {
    // Checked first, and in line with the cap in sectors: with 2 marks, k may be 0 or 1 and 2
    // returns -1; with 5 marks, 3 already does.
    if (k > sectors() - 2) return kMinusOne;
    if (k < 0) return 0u;
    std::int32_t seen = 0;
    for (const Mark& mark : marks)
        if (mark.kind == 2 && mark.sub_kind == 0 && seen++ == k) return mark.distance;
    return 0u;
}

// Uses the other sub-kind of the same marks and, unlike sectors, has no upper limit.
std::int32_t CourseQuery::logger_marks() const {
    std::int32_t m = 0;
    for (const Mark& mark : marks)
        if (mark.kind == 2 && mark.sub_kind == 1) ++m;
    return m;
}

F CourseQuery::logger_mark(std::int32_t k) const {
    if (k < 0) return 0u;
    std::int32_t seen = 0;
    for (const Mark& mark : marks)
        if (mark.kind == 2 && mark.sub_kind == 1 && seen++ == k) return mark.distance;
    // A k past the last such mark yields 0, not the -1 that sector_start gives.
    return 0u;
}

F road_height(const CourseQuery& query, std::int32_t& segment, bool& off_road, F a, F b, F c) {
    Ground g{};
    g.x = a;
    g.h = c;
    // The sign of b is flipped by its bit to form z, so callers pass that axis in the opposite
    // direction to the road's.
    g.z = F(b.bits ^ torv::ee::kSignBit);
    g.seg = segment;
    query.ground(g);
    off_road = g.miss != 0;
    // Off the road the result is 0 and segment keeps its old value, so the next call still starts
    // from the last segment found.
    if (off_road) return 0u;
    segment = g.seg;
    return g.height;
}

} // namespace torv::sim::exact
