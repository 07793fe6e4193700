/*
 * Turns a parsed course road into answers for a race: the ground under a point, the place along
 * the lap, wall contacts, start poses and racing lines. The constructor does the building once and
 * in a fixed order: triangles and their cell index first, then the checkpoints sorted by distance,
 * the centre line that probes those triangles, its shift to the middle of the road, and last the
 * walls. Queries then only read the result, using cell grids to look at a few nearby items and the
 * centre line to convert between lap distance and position.
 */
#include "engine/third_game_race/track.h"

#include "engine/base/error.h"
#include "engine/base/saturate.h"
#include "engine/base/volume.h"
#include "engine/vfs/disc_facts.h"
#include "engine/vfs/vfs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace torv::track {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Must stay the reciprocal of kCellSize, because the grids are sized, filled and searched with
// this factor.
constexpr float kCellInverse = 0.125f;
constexpr float kCellSize = 8.0f;
// Weights a little below zero still count as inside, so that rounding does not let a point on a
// shared edge fall between two triangles.
constexpr float kInsideSlack = -0.0001f;

// A road triangle as linear functions of x and z: u = ua * x + ub * z + uc is the weight of the
// first corner, v that of the second, 1 - u - v that of the third, and the h terms give the
// height. The defaults make u and v -1 everywhere, so such a triangle never passes the inside
// test.
struct TrackTriangle {
    float ua = 0, ub = 0, uc = -1;
    float va = 0, vb = 0, vc = -1;
    float ha = 0, hb = 0, hc = 0;
    float nx = 0, ny = 1, nz = 0;
    // The surface byte in bits 0 to 7 and the flag byte in bits 8 to 15.
    std::uint32_t surface = 0;
    std::int32_t segment = 0;
    float min_x = 0, min_z = 0, max_x = 0, max_z = 0;

    // Looks for the exact marker values that the defaults and make_triangle write, not for a small
    // area.
    bool degenerate() const { return ua == 0 && ub == 0 && uc == -1; }
};

// Uniform 8-unit cells; cell (cx, cz) is cx + width * cz, its items list[starts[n]] .. list[starts[n + 1]].
struct CellGrid {
    float origin_x = 0, origin_z = 0;
    float inverse = kCellInverse;
    float size = kCellSize;
    std::int32_t width = 1, height = 1;
    // Holds one entry more than there are cells, so that the last cell also has an end; it stays
    // empty until the grid is filled.
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> list;

    bool built() const { return !starts.empty(); }
};

// One wall edge seen from above. The normal is the edge direction turned a quarter: an edge from
// (0, 0) to (10, 0) has the normal (0, -1), so its front is the side of smaller z. The fields line
// and edge lead back to the wall line and to the point where the edge starts.
struct WallSegment {
    float ax = 0, az = 0, bx = 0, bz = 0;
    float min_y = 0, max_y = 0;
    float nx = 0, nz = 0;
    // A segment with this set stays in the grid, but visit_walls passes over it.
    std::uint8_t skip = 0;
    std::int32_t line = 0, edge = 0;
};

// Starts inverted, so the first point grown into it sets both the minimum and the maximum.
struct Box {
    float min_x = kInf, min_z = kInf, max_x = -kInf, max_z = -kInf;
    void grow(float x, float z) {
        min_x = std::min(min_x, x);
        min_z = std::min(min_z, z);
        max_x = std::max(max_x, x);
        max_z = std::max(max_z, z);
    }
};

[[noreturn]] void too_large() { throw FormatError("track: road too large for its grid"); }

// Brings a lap distance into the range of one lap: with a length of 1000, 1015 becomes 15 and -20
// becomes 980. fmod keeps the sign of its input, hence the added length. Without a positive length
// the value is returned as it is.
float wrap_lap(float value, float length) {
    if (!(length > 0)) return value;
    float r = std::fmod(value, length);
    if (r < 0) r += length;
    return r;
}

// NaN fails the first comparison and becomes 0.
float clamp01(float t) { return t > 0 ? (t < 1 ? t : 1.0f) : 0.0f; }

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The cells [c0, c1] of a grid axis that a span from lo to hi (already relative to the origin,
// in cells) covers; false when none does. NaN spans cover none.
bool cell_span(float lo, float hi, std::int32_t cells, std::int32_t& c0, std::int32_t& c1) {
    if (!(lo <= hi)) return false;
    // Floor, not truncation: a span from -0.5 to -0.2 must land in cell -1 and be refused, where
    // truncation would put it in cell 0. A span from -0.6 to 2.3 becomes -1 to 2 and is clamped to
    // cells 0 to 2.
    const float first = std::floor(lo), last = std::floor(hi);
    if (last < 0 || first >= static_cast<float>(cells)) return false;
    c0 = std::max(0, saturate_cast<std::int32_t>(first));
    c1 = std::min(cells - 1, saturate_cast<std::int32_t>(last));
    return c0 <= c1;
}

// Width and height of the grid over a box in 8-unit cells from an origin 1 below the minimum,
// up to the cell that holds the maximum; throws past the cell budget.
CellGrid size_grid(const Box& box) {
    CellGrid grid;
    // The margin of 1 keeps relative coordinates above zero, so the truncation in item_cells gives
    // the same cell as floor would.
    grid.origin_x = box.min_x - 1.0f;
    grid.origin_z = box.min_z - 1.0f;
    // For a box from 0 to 30 the origin is -1 and the width 31 / 8 + 1 = 4.875, cut to 4; the
    // maximum falls in cell 3, the last one.
    const float w = (box.max_x - grid.origin_x) * kCellInverse + 1.0f;
    const float h = (box.max_z - grid.origin_z) * kCellInverse + 1.0f;
    constexpr float limit = static_cast<float>(kMaxGridCells);
    // Each side is compared as a float before it is converted, which also refuses NaN; the product
    // is then checked in 64 bits, where it cannot overflow.
    if (!(w <= limit) || !(h <= limit)) too_large();
    grid.width = std::max(1, saturate_cast<std::int32_t>(w));
    grid.height = std::max(1, saturate_cast<std::int32_t>(h));
    if (static_cast<std::uint64_t>(grid.width) * static_cast<std::uint64_t>(grid.height) > kMaxGridCells) too_large();
    return grid;
}

// Both ends are inclusive, so the defaults with c1 below c0 describe no cells.
struct CellRange {
    std::int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
};

// The cells of an item's box, truncated and clamped to the grid (the item lies inside it).
CellRange item_cells(const CellGrid& grid, float min_x, float min_z, float max_x, float max_z) {
    CellRange r;
    r.c0 = std::max(0, saturate_cast<std::int32_t>((min_x - grid.origin_x) * kCellInverse));
    r.c1 = std::min(grid.width - 1, saturate_cast<std::int32_t>((max_x - grid.origin_x) * kCellInverse));
    r.r0 = std::max(0, saturate_cast<std::int32_t>((min_z - grid.origin_z) * kCellInverse));
    r.r1 = std::min(grid.height - 1, saturate_cast<std::int32_t>((max_z - grid.origin_z) * kCellInverse));
    return r;
}

// Fills the grid's starts and lists from each item's cell range, items keeping their order in
// a cell; throws past the entry budget before allocating the lists.
template <typename RangeOf>
void fill_grid(CellGrid& grid, std::size_t items, RangeOf range_of) {
    // A counting sort: the entries are totalled, then counted per cell, then written to their
    // places. range_of is called in all three passes and must give the same range for an item each
    // time, or the places would not match the counts.
    const std::size_t cells = static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height);
    std::uint64_t entries = 0;
    for (std::size_t i = 0; i < items; ++i) {
        const CellRange r = range_of(i);
        if (r.c1 < r.c0 || r.r1 < r.r0) continue;
        entries += static_cast<std::uint64_t>(r.c1 - r.c0 + 1) * static_cast<std::uint64_t>(r.r1 - r.r0 + 1);
        if (entries > kMaxGridEntries) too_large();
    }
    grid.starts.assign(cells + 1, 0);
    for (std::size_t i = 0; i < items; ++i) {
        const CellRange r = range_of(i);
        for (std::int32_t row = r.r0; row <= r.r1; ++row)
            for (std::int32_t col = r.c0; col <= r.c1; ++col)
                ++grid.starts[static_cast<std::size_t>(col) + static_cast<std::size_t>(grid.width) * row + 1];
    }
    // The counts were stored one slot ahead, so running sums turn them into start positions: cells
    // with 2, 0 and 1 items give 0, 2, 2, 3.
    for (std::size_t n = 0; n < cells; ++n) grid.starts[n + 1] += grid.starts[n];
    grid.list.resize(entries);
    // One write position per cell, copied so that starts itself keeps its values while the lists
    // fill.
    std::vector<std::uint32_t> next(grid.starts.begin(), grid.starts.end() - 1);
    for (std::size_t i = 0; i < items; ++i) {
        const CellRange r = range_of(i);
        for (std::int32_t row = r.r0; row <= r.r1; ++row)
            for (std::int32_t col = r.c0; col <= r.c1; ++col)
                grid.list[next[static_cast<std::size_t>(col) + static_cast<std::size_t>(grid.width) * row]++] =
                    static_cast<std::uint32_t>(i);
    }
}

bool finite(float x, float y, float z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

// Has to run before a grid is sized. Box::grow drops a NaN without a trace, so the box would look
// normal while the bad coordinate went on into triangles, walls and the centre line.
void check_finite(const course::Road& road) {
    for (const course::RoadSegment& s : road.segments)
        for (const course::Vec3& v : s.vertices)
            if (!finite(v.x, v.y, v.z)) too_large();
    for (const course::WallPoint& w : road.wall_points)
        if (!finite(w.position.x, w.position.y, w.position.z)) too_large();
    for (const std::vector<course::Vec3>& line : road.walls)
        for (const course::Vec3& v : line)
            if (!finite(v.x, v.y, v.z)) too_large();
    for (const course::Checkpoint& c : road.checkpoints)
        if (!finite(c.ax, c.az, c.bx) || !finite(c.bz, c.distance, c.nx) || !std::isfinite(c.nz)) too_large();
}

// Works out the weight and height functions of a triangle. For ground corners (0, 0), (4, 0) and
// (0, 4), det is 16, u = 1 - 0.25x - 0.25z and v = 0.25x. With heights 10, 14 and 10 the height
// function is 10 + x, which gives 14 at the second corner.
TrackTriangle make_triangle(const course::Vec3& p0, const course::Vec3& p1, const course::Vec3& p2) {
    TrackTriangle t;
    t.min_x = std::min({p0.x, p1.x, p2.x});
    t.max_x = std::max({p0.x, p1.x, p2.x});
    t.min_z = std::min({p0.z, p1.z, p2.z});
    t.max_z = std::max({p0.z, p1.z, p2.z});
    const float d12z = p1.z - p2.z, d02x = p0.x - p2.x, d21x = p2.x - p1.x, d02z = p0.z - p2.z;
    // Twice the signed area on the ground. The products are taken in double, because in single
    // precision they would lose digits for small triangles far from the origin.
    const double det = static_cast<double>(d12z) * d02x + static_cast<double>(d21x) * d02z;
    // Upright or collapsed triangles have no ground area to stand on. They get the marker values
    // that degenerate() looks for, and the negated test sends NaN here as well.
    if (!(std::fabs(det) >= 1e-9)) {
        t.ua = t.ub = t.va = t.vb = 0;
        t.uc = t.vc = -1;
        t.ha = t.hb = t.hc = 0;
    } else {
        const double au = d12z / det, bu = d21x / det;
        const double cu = -(au * p2.x + bu * p2.z);
        const double av = static_cast<double>(p2.z - p0.z) / det, bv = static_cast<double>(p0.x - p2.x) / det;
        const double cv = -(av * p2.x + bv * p2.z);
        const float g0 = p0.y - p2.y, g1 = p1.y - p2.y;
        t.ua = static_cast<float>(au);
        t.ub = static_cast<float>(bu);
        t.uc = static_cast<float>(cu);
        t.va = static_cast<float>(av);
        t.vb = static_cast<float>(bv);
        t.vc = static_cast<float>(cv);
        t.ha = static_cast<float>(g0 * au + g1 * av);
        t.hb = static_cast<float>(g0 * bu + g1 * bv);
        t.hc = static_cast<float>(p2.y - g0 * (au * p2.x + bu * p2.z) - g1 * (av * p2.x + bv * p2.z));
    }
    const float e1x = p1.x - p0.x, e1y = p1.y - p0.y, e1z = p1.z - p0.z;
    const float e2x = p2.x - p0.x, e2y = p2.y - p0.y, e2z = p2.z - p0.z;
    float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
    // The normal is turned to point up, so the order in which the corners are listed does not
    // matter.
    if (ny < 0) {
        nx = -nx;
        ny = -ny;
        nz = -nz;
    }
    const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A collapsed triangle has no normal and a huge one may overflow the length; both are given
    // straight up.
    if (len > 0 && std::isfinite(len)) {
        t.nx = nx / len;
        t.ny = ny / len;
        t.nz = nz / len;
    } else {
        t.nx = 0;
        t.ny = 1;
        t.nz = 0;
    }
    return t;
}

} // namespace

// What the constructor builds and the queries read. Triangles are numbered across all segments,
// and first_triangle gives the number of each segment's first one. Either the course's own index
// or triangle_grid serves triangle lookups; game_index tells which.
struct Track::Impl {
    std::vector<TrackTriangle> triangles;
    std::vector<std::uint32_t> first_triangle;

    bool game_index = false;
    // The cell borders along each axis, one more than there are columns or rows.
    std::vector<float> xs, zs;
    bool uniform = false;
    float uniform_x = 0, uniform_z = 0, uniform_inverse = 0;
    std::vector<std::uint32_t> game_starts;
    std::vector<std::uint32_t> game_list;

    CellGrid triangle_grid, vertex_grid, wall_grid;
    std::vector<sim::Vec3> vertices;
    std::vector<WallSegment> wall_segments;

    // These four run in parallel, one entry per checkpoint in order of distance: the middle of the
    // gate, its lap distance, the direction of travel through it and half its width.
    std::vector<sim::Vec3> centre;
    std::vector<float> distances;
    std::vector<sim::Vec3> directions;
    std::vector<float> half_widths;

    int game_cell(float x, float z) const {
        const std::size_t columns = xs.size() - 1, rows = zs.size() - 1;
        std::size_t column = 0, row = 0;
        if (uniform) {
            // Evenly spaced borders let the cell be computed instead of searched for.
            const float cx = (x - uniform_x) * uniform_inverse;
            const float cz = (z - uniform_z) * uniform_inverse;
            // The range is tested on the floats, before the casts: converting a negative, NaN or
            // oversized value to an unsigned integer is undefined.
            if (!(cx >= 0 && cz >= 0)) return -1;
            if (!(cx < static_cast<float>(columns) && cz < static_cast<float>(rows))) return -1;
            column = static_cast<std::size_t>(cx);
            row = static_cast<std::size_t>(cz);
        } else {
            // Finds the first border beyond the point; the cell is the one before it. With borders
            // 0, 10 and 25, an x of 10 finds 25 and so falls in column 1.
            const auto ix = std::upper_bound(xs.begin(), xs.end(), x);
            const auto iz = std::upper_bound(zs.begin(), zs.end(), z);
            if (ix == xs.begin() || iz == zs.begin()) return -1;
            column = static_cast<std::size_t>(ix - xs.begin()) - 1;
            row = static_cast<std::size_t>(iz - zs.begin()) - 1;
        }
        // A point at or past the last border gets a column or row equal to the count, and is
        // refused here.
        if (row >= rows || column >= columns) return -1;
        return static_cast<int>(column + columns * row);
    }

    // The cell's triangle list, empty for a point outside the index in use.
    std::span<const std::uint32_t> cell_of(float x, float z) const {
        if (game_index) {
            const int n = game_cell(x, z);
            if (n < 0) return {};
            return std::span<const std::uint32_t>(game_list).subspan(game_starts[n], game_starts[n + 1] - game_starts[n]);
        }
        const CellGrid& g = triangle_grid;
        if (!g.built()) return {};
        const float cx = (x - g.origin_x) * g.inverse, cz = (z - g.origin_z) * g.inverse;
        if (!(cx >= 0 && cz >= 0 && cx < static_cast<float>(g.width) && cz < static_cast<float>(g.height))) return {};
        const std::size_t n = static_cast<std::size_t>(cx) + static_cast<std::size_t>(g.width) * static_cast<std::size_t>(cz);
        return std::span<const std::uint32_t>(g.list).subspan(g.starts[n], g.starts[n + 1] - g.starts[n]);
    }

    // Returns the highest triangle under the point that is not above the ceiling, or -1 with the
    // height at minus infinity. The ceiling is what lets a caller find the road below a bridge and
    // not the bridge. On equal heights the first one listed wins.
    int probe_index(float x, float z, float ceiling, float& height) const {
        int best = -1;
        height = -kInf;
        for (std::uint32_t index : cell_of(x, z)) {
            const TrackTriangle& t = triangles[index];
            const float u = t.ua * x + t.ub * z + t.uc;
            const float v = t.va * x + t.vb * z + t.vc;
            if (!(u >= kInsideSlack && v >= kInsideSlack && 1.0f - u - v >= kInsideSlack)) continue;
            const float y = t.ha * x + t.hb * z + t.hc;
            if (y > height && y <= ceiling) {
                height = y;
                best = static_cast<int>(index);
            }
        }
        return best;
    }

    void build_triangles(const course::Road& road, Box& box);
    void take_game_index(const course::Road& road);
    void build_centre_line(const std::vector<course::Checkpoint>& checkpoints);
    void recentre();
    bool drivable(float x, float z, bool constrained, float h, float& found) const;
};

void Track::Impl::build_triangles(const course::Road& road, Box& box) {
    std::size_t total = 0;
    for (const course::RoadSegment& s : road.segments) total += s.triangles.size();
    triangles.reserve(total);
    first_triangle.reserve(road.segments.size());
    for (std::size_t si = 0; si < road.segments.size(); ++si) {
        const course::RoadSegment& s = road.segments[si];
        // Recorded for segments without triangles too, so that the position in this list remains
        // the segment number.
        first_triangle.push_back(static_cast<std::uint32_t>(triangles.size()));
        for (const course::Vec3& v : s.vertices) {
            vertices.push_back({v.x, v.y, v.z});
            box.grow(v.x, v.z);
        }
        for (const course::RoadTriangle& rt : s.triangles) {
            TrackTriangle t;
            const std::size_t n = s.vertices.size();
            if (rt.i0 < n && rt.i1 < n && rt.i2 < n) {
                t = make_triangle(s.vertices[rt.i0], s.vertices[rt.i1], s.vertices[rt.i2]);
            } else {
                // A vertex outside its segment: kept as a degenerate triangle at the first vertex.
                const course::Vec3 p = n ? s.vertices[0] : course::Vec3{};
                t.min_x = t.max_x = p.x;
                t.min_z = t.max_z = p.z;
                if (!n) box.grow(p.x, p.z);
            }
            // A surface of 3 with flags of 1 gives 0x103, so flag bit 0 is tested as 0x100 and
            // flag bit 1 as 0x200.
            t.surface = (rt.surface & 0xFFu) | ((rt.flags & 0xFFu) << 8);
            t.segment = static_cast<std::int32_t>(si);
            // Unusable triangles are stored as well: leaving one out would shift the numbers that
            // first_triangle and the course's own index rely on.
            triangles.push_back(t);
        }
    }
}

// Takes over the cell index that comes with the course if it is consistent and finds the triangles
// it should. The early returns happen before a member is changed, and in those cases the
// constructor builds triangle_grid instead.
void Track::Impl::take_game_index(const course::Road& road) {
    const course::RoadGrid& g = road.grid;
    if (g.xs.size() < 2 || g.zs.size() < 2) return;
    const std::uint64_t cells = static_cast<std::uint64_t>(g.xs.size() - 1) * (g.zs.size() - 1);
    if (g.cell_refs.size() != cells + 1) return;
    // cell_of cuts its spans from these offsets without checking them, so they must not decrease
    // and must end within the references.
    for (std::size_t n = 0; n < cells; ++n)
        if (g.cell_refs[n + 1] < g.cell_refs[n]) return;
    if (g.cell_refs.front() > g.refs.size() || g.cell_refs.back() > g.refs.size()) return;
    std::vector<std::uint32_t> list;
    list.reserve(g.refs.size());
    for (const course::RoadGridRef& ref : g.refs) {
        if (ref.segment >= road.segments.size() || ref.triangle >= road.segments[ref.segment].triangles.size()) return;
        // References name a segment and a triangle within it; they are turned into the overall
        // triangle numbers used everywhere else here.
        list.push_back(first_triangle[ref.segment] + ref.triangle);
    }
    xs = g.xs;
    zs = g.zs;
    game_starts = g.cell_refs;
    game_list = std::move(list);
    const float step = xs[1] - xs[0];
    // The quick cell computation is used only if both axes share one positive step and each border
    // lies within 0.001 of its even position.
    uniform = step > 0;
    for (std::size_t i = 0; uniform && i < xs.size(); ++i)
        uniform = std::fabs(xs[i] - (xs[0] + static_cast<float>(i) * step)) <= 0.001f;
    for (std::size_t i = 0; uniform && i < zs.size(); ++i)
        uniform = std::fabs(zs[i] - (zs[0] + static_cast<float>(i) * step)) <= 0.001f;
    if (uniform) {
        uniform_x = xs[0];
        uniform_z = zs[0];
        uniform_inverse = 1.0f / step;
    }
    // Set before the check below, because cell_of consults this flag to choose the index that is
    // being tested.
    game_index = true;

    const auto listed = [&](float x, float z, std::uint32_t index) {
        if (game_cell(x, z) < 0) return false;
        const std::span<const std::uint32_t> cell = cell_of(x, z);
        return std::find(cell.begin(), cell.end(), index) != cell.end();
    };
    std::uint32_t index = 0;
    for (const course::RoadSegment& s : road.segments) {
        for (const course::RoadTriangle& rt : s.triangles) {
            const std::uint32_t self = index++;
            // Besides saving work, this keeps the corner lookups below in range: a triangle with a
            // vertex number outside its segment was stored as degenerate.
            if (triangles[self].degenerate()) continue;
            const course::Vec3* p[3] = {&s.vertices[rt.i0], &s.vertices[rt.i1], &s.vertices[rt.i2]};
            const float cx = (p[0]->x + p[1]->x + p[2]->x) / 3.0f;
            const float cz = (p[0]->z + p[1]->z + p[2]->z) / 3.0f;
            bool ok = listed(cx, cz, self);
            // Tests each corner 2 percent of the way towards the middle, since a corner lying
            // exactly on a border may belong to a neighbouring cell. A single triangle that is not
            // listed where it lies rejects the whole index.
            for (int k = 0; ok && k < 3; ++k)
                ok = listed(p[k]->x + (cx - p[k]->x) * 0.02f, p[k]->z + (cz - p[k]->z) * 0.02f, self);
            if (!ok) {
                game_index = false;
                return;
            }
        }
    }
}

void Track::Impl::build_centre_line(const std::vector<course::Checkpoint>& sorted) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const course::Checkpoint& c = sorted[i];
        sim::Vec3 p{(c.ax + c.bx) * 0.5f, 0, (c.az + c.bz) * 0.5f};
        const float h = i ? centre.back().y : 0.0f;
        float y = 0;
        // Looks first for ground no more than 6 above the previous gate, so that the line stays
        // under a bridge, then for ground at any height. If there is none, the previous height is
        // carried on.
        int found = i ? probe_index(p.x, p.z, h + 6.0f, y) : -1;
        if (found < 0) found = probe_index(p.x, p.z, kInf, y);
        p.y = found >= 0 ? y : h;
        centre.push_back(p);
        distances.push_back(c.distance);
        const float len = std::hypot(c.nx, c.nz);
        // Travel runs against the checkpoint's normal. A normal too short to use leaves a zero
        // direction for the loop below to fill.
        directions.push_back(len > 1e-6f ? sim::Vec3{-c.nx / len, 0, -c.nz / len} : sim::Vec3{});
        half_widths.push_back(std::hypot(c.bx - c.ax, c.bz - c.az) * 0.5f);
    }
    const std::size_t n = centre.size();
    if (n < 2) return;
    // A separate pass, because a missing direction is taken towards the next gate, whose centre
    // must already be placed; the last gate looks to the first.
    for (std::size_t i = 0; i < n; ++i) {
        sim::Vec3& d = directions[i];
        if (d.x != 0 || d.z != 0) continue;
        const sim::Vec3& a = centre[i];
        const sim::Vec3& b = centre[(i + 1) % n];
        const float cx = b.x - a.x, cz = b.z - a.z;
        const float len = std::max(std::hypot(cx, cz), 1e-6f);
        d = {cx / len, 0, cz / len};
    }
}

// Tells whether the point lies on road surface. When constrained, the ground must also be within 4
// of h, which keeps the scan from jumping to a road above or below.
bool Track::Impl::drivable(float x, float z, bool constrained, float h, float& found) const {
    const int index = probe_index(x, z, constrained ? h + 4.0f : kInf, found);
    if (index < 0) return false;
    if (constrained && !(std::fabs(found - h) < 4.0f)) return false;
    const std::uint32_t word = triangles[index].surface;
    // The lowest flag bit rules a triangle out whatever its surface is.
    if (word & 0x100u) return false;
    const Surface kind = surface_type(word);
    return kind != Surface::Grass && kind != Surface::Gravel && kind != Surface::Sand && kind != Surface::Other;
}

// Moves each centre point sideways to the middle of the road that crosses its gate. Directions and
// distances stay as they were. Gates are handled in order, since each takes the already moved
// height of the one before as its reference.
void Track::Impl::recentre() {
    for (std::size_t i = 0; i < centre.size(); ++i) {
        sim::Vec3& p = centre[i];
        const float h = i ? centre[i - 1].y : 0.0f;
        // Samples lie half a unit apart: a half width of 6 gives n = 12 and offsets from -6 to 6.
        // The cap bounds the work for very wide gates.
        const int n = std::min(saturate_cast<int>(2.0f * half_widths[i]), kMaxRecentreSteps);
        if (n < 0) continue;
        const float dx = directions[i].x, dz = directions[i].z;
        struct Run {
            bool chosen = false;
            float s = 0, e = 0, height = 0;
        };
        const auto scan = [&](bool constrained) {
            Run best;
            float best_score = kInf;
            bool in_run = false;
            float s = 0, e = 0, run_height = 0;
            // The extra step k = n + 1 is never drivable; it closes a run that reaches the edge of
            // the gate.
            for (int k = -n; k <= n + 1; ++k) {
                const float t = static_cast<float>(k) / 2.0f;
                float y = 0;
                const bool ok = k <= n && drivable(p.x + t * dz, p.z - t * dx, constrained, h, y);
                // Moves along (dz, -dx), the direction in which offsets are positive in locate and
                // point_at too.
                if (ok) {
                    if (!in_run) {
                        in_run = true;
                        s = t;
                        run_height = y;
                    }
                    e = t;
                    continue;
                }
                if (!in_run) continue;
                in_run = false;
                const float span = e - s;
                if (span < 3.0f) continue;
                const float distance = (s <= 0 && 0 <= e) ? 0.0f : std::min(std::fabs(s), std::fabs(e));
                // The lowest score wins, favouring wide runs near the old centre. A run from -2 to
                // 4 contains 0 and scores -6; one from 5 to 15 scores 4 * 5 - 10 = 10 and loses.
                const float score = 4.0f * distance - span;
                if (score < best_score) {
                    best_score = score;
                    best = {true, s, e, run_height};
                }
            }
            return best;
        };
        // The first gate has no earlier height to compare with, so it is scanned freely. Others
        // fall back to a free scan only when the constrained one finds no run, and a gate with no
        // run at all keeps its centre.
        Run run = scan(i != 0);
        if (!run.chosen && i != 0) run = scan(false);
        if (!run.chosen) continue;
        const float m = (run.s + run.e) / 2.0f;
        p.x = p.x + m * dz;
        p.z = p.z - m * dx;
        float y = 0;
        // The height is probed again at the new place, up to 4 above the start of the run, so a
        // bridge over the road is not picked up.
        p.y = probe_index(p.x, p.z, run.height + 4.0f, y) >= 0 ? y : run.height;
    }
}

std::unique_ptr<Track> Track::load(const Vfs& vfs, std::string_view name) {
    std::string path = course_file_path(vfs, name);
    // An empty path means this lookup found nothing; the region's naming for the current language
    // is tried next, with default region data when there is no volume.
    if (path.empty()) {
        const RegionData region = vfs.volume() ? vfs.volume()->region() : RegionData{};
        path = region.course_path(name, vfs.language());
    }
    const std::optional<std::vector<std::uint8_t>> bytes = vfs.read(path);
    if (!bytes) throw FormatError("track: missing course file " + path);
    return from_course_file(*bytes, name);
}

std::unique_ptr<Track> Track::from_course_file(std::span<const std::uint8_t> bytes, std::string_view name) {
    const course::CourseFile file = course::CourseFile::parse(bytes);
    const std::span<const std::uint8_t> road_bytes = file.section(bytes, course::kSectionRoad);
    if (!file.find(course::kSectionRoad)) throw FormatError("track: course has no VXRW road");
    course::AiLines lines;
    // The road is required, but AI lines are not: without them lines stays empty and racing_line
    // returns nothing.
    if (file.find(course::kSectionAiLines)) lines = course::AiLines::parse(file.section(bytes, course::kSectionAiLines));
    course::Road road = course::Road::parse(road_bytes);
    auto track = std::make_unique<Track>(std::move(road), std::move(lines), std::string(name));
    track->drivers = course::DriverSets::parse(bytes, file);
    return track;
}

Track::Track(course::Road road_in, course::AiLines lines_in, std::string name_in)
    : name(std::move(name_in)), road(std::move(road_in)), lines(std::move(lines_in)), impl(std::make_unique<Impl>()) {
    check_finite(road);
    grid = road.grid_slots;
    Impl& m = *impl;

    Box box;
    m.build_triangles(road, box);
    m.take_game_index(road);
    // Only needed when the course's own index was not taken. The vertex grid below is built either
    // way, since probe_or_ground needs it where no triangle is hit.
    if (!m.game_index && !m.triangles.empty()) {
        m.triangle_grid = size_grid(box);
        fill_grid(m.triangle_grid, m.triangles.size(), [&](std::size_t i) {
            const TrackTriangle& t = m.triangles[i];
            return item_cells(m.triangle_grid, t.min_x, t.min_z, t.max_x, t.max_z);
        });
    }
    if (!m.vertices.empty()) {
        m.vertex_grid = size_grid(box);
        fill_grid(m.vertex_grid, m.vertices.size(), [&](std::size_t i) {
            const sim::Vec3& v = m.vertices[i];
            return item_cells(m.vertex_grid, v.x, v.z, v.x, v.z);
        });
    }

    checkpoints.assign(road.checkpoints.begin(), road.checkpoints.end());
    // Distances must ascend for the binary search in point_at and for the legs in locate. The
    // stable sort keeps gates at equal distances in file order.
    std::stable_sort(checkpoints.begin(), checkpoints.end(),
                     [](const course::Checkpoint& a, const course::Checkpoint& b) { return a.distance < b.distance; });
    length = road.head_real;
    m.build_centre_line(checkpoints);
    // Without a stated length the lap is taken to end 15 past the last checkpoint: with the last
    // at 4985 it is 5000.
    if (!(length > 0) && !checkpoints.empty()) length = checkpoints.back().distance + 15.0f;
    m.recentre();

    if (!road.wall_points.empty()) {
        const std::size_t total = road.wall_points.size();
        for (std::size_t i = 0; i < total;) {
            // The first point of a run holds the number of its points in the low 16 bits. A count
            // of 0, or one larger than what is left, takes the rest, so size is at least 1 and the
            // loop moves on.
            const std::size_t count = road.wall_points[i].run & 0xFFFFu;
            const std::size_t size = (count == 0 || count > total - i) ? total - i : count;
            WallLine line;
            line.points.reserve(size);
            for (std::size_t k = i; k < i + size; ++k) {
                const course::WallPoint& w = road.wall_points[k];
                line.points.push_back({w.position.x, w.position.y, w.position.z, static_cast<std::uint16_t>(w.run >> 16)});
            }
            // The last point of a closed run holds the negated size in 16 bits: for 5 points that
            // is 65531. Fewer than 3 points are not treated as closed.
            line.closed = size >= 3 && (road.wall_points[i + size - 1].run & 0xFFFFu) == ((65536 - size % 65536) & 0xFFFFu);
            walls.push_back(std::move(line));
            i += size;
        }
    } else {
        for (const std::vector<course::Vec3>& polyline : road.walls) {
            WallLine line;
            for (const course::Vec3& v : polyline) line.points.push_back({v.x, v.y, v.z, 0});
            walls.push_back(std::move(line));
        }
    }

    Box wall_box;
    for (std::size_t li = 0; li < walls.size(); ++li) {
        const WallLine& line = walls[li];
        const std::size_t n = line.points.size();
        // A closed line has one more edge, from its last point back to the first.
        const std::size_t edges = line.closed ? n : (n ? n - 1 : 0);
        for (std::size_t j = 0; j < edges; ++j) {
            const WallVertex& a = line.points[j];
            const WallVertex& b = line.points[(j + 1) % n];
            const float len = std::hypot(b.x - a.x, b.z - a.z);
            // Points that coincide on the ground give no direction for a normal. The skipped edge
            // still uses up its number, so edge continues to match the point numbers.
            if (!(len >= 0.0001f)) continue;
            WallSegment s;
            s.ax = a.x;
            s.az = a.z;
            s.bx = b.x;
            s.bz = b.z;
            s.min_y = std::min(a.y, b.y);
            s.max_y = std::max(a.y, b.y);
            s.nx = (b.z - a.z) / len;
            s.nz = -(b.x - a.x) / len;
            // Bit 1 of the flags at the edge's starting point; the flags of its end belong to the
            // next edge.
            s.skip = (a.flags >> 1) & 1u;
            s.line = static_cast<std::int32_t>(li);
            s.edge = static_cast<std::int32_t>(j);
            m.wall_segments.push_back(s);
            wall_box.grow(a.x, a.z);
            wall_box.grow(b.x, b.z);
        }
    }
    if (!m.wall_segments.empty()) {
        m.wall_grid = size_grid(wall_box);
        fill_grid(m.wall_grid, m.wall_segments.size(), [&](std::size_t i) {
            const WallSegment& s = m.wall_segments[i];
            return item_cells(m.wall_grid, std::min(s.ax, s.bx), std::min(s.az, s.bz), std::max(s.ax, s.bx),
                              std::max(s.az, s.bz));
        });
    }
}

// Defined here because destroying the unique_ptr needs the full definition of Impl.
Track::~Track() = default;

TrackProbe Track::probe(float x, float z, float ceiling) const {
    float height = 0;
    const int index = impl->probe_index(x, z, ceiling, height);
    if (index < 0) return {};
    const TrackTriangle& t = impl->triangles[index];
    return {true, height, {t.nx, t.ny, t.nz}, t.surface, t.segment};
}

// Gives a height even where there is no road: that of the nearest road vertex, or else that of the
// centre line. The result is still a miss, so a caller has to check hit to tell real ground from a
// borrowed height.
TrackProbe Track::probe_or_ground(float x, float z, float ceiling) const {
    const sim::TrackQuery& query = *this;
    TrackProbe hit = query.probe(x, z, ceiling);
    if (hit.hit) return hit;
    TrackProbe miss;
    const CellGrid& g = impl->vertex_grid;
    bool found = false;
    if (g.built()) {
        CellRange r;
        // Searches the cells within 24 units each way, at most 7 by 7 of them.
        if (cell_span((x - 24.0f - g.origin_x) * g.inverse, (x + 24.0f - g.origin_x) * g.inverse, g.width, r.c0, r.c1) &&
            cell_span((z - 24.0f - g.origin_z) * g.inverse, (z + 24.0f - g.origin_z) * g.inverse, g.height, r.r0, r.r1)) {
            float best = kInf;
            for (std::int32_t row = r.r0; row <= r.r1; ++row) {
                for (std::int32_t col = r.c0; col <= r.c1; ++col) {
                    const std::size_t n = static_cast<std::size_t>(col) + static_cast<std::size_t>(g.width) * row;
                    for (std::uint32_t k = g.starts[n]; k < g.starts[n + 1]; ++k) {
                        const sim::Vec3& v = impl->vertices[g.list[k]];
                        float score = (v.x - x) * (v.x - x) + (v.z - z) * (v.z - z);
                        // The penalty exceeds any squared distance within the searched cells, so a
                        // vertex above the ceiling is used only if there is none at or below it.
                        if (v.y > ceiling) score += 1000000.0f;
                        if (!found || score < best) {
                            best = score;
                            miss.height = v.y;
                            found = true;
                        }
                    }
                }
            }
        }
    }
    // The negative hint makes locate search the whole lap.
    if (!found) miss.height = locate({x, ceiling, z}, -1.0f, 150.0f).point.y;
    return miss;
}

// Finds the lap distance and sideways offset of a point. It first looks for a leg whose two gates
// enclose the point, then falls back to the nearest place on the centre line. A hint of 0 or more
// limits the search to legs near that distance, which keeps a car on its own part where the track
// passes close to itself. Fewer than two gates give the default place.
TrackPlace Track::locate(sim::Vec3 p, float hint, float window) const {
    const Impl& m = *impl;
    const std::size_t n = m.centre.size();
    if (n < 2) return {};
    const bool windowed = hint >= 0 && length > 0;
    struct Leg {
        std::size_t a, b;
        float start, end;
    };
    const auto leg_of = [&](std::size_t i) {
        const bool wrap = i == n;
        // The last leg closes the lap. With a length of 1000, the last gate at 980 and the first
        // at 10, it runs from 980 to 1010, and results are wrapped afterwards.
        return Leg{i - 1, wrap ? 0 : i, m.distances[i - 1], wrap ? m.distances[0] + length : m.distances[i]};
    };
    const auto outside = [&](const Leg& leg) {
        const float mid = (leg.start + leg.end) / 2.0f;
        // Measures the gap the short way round the lap. With a length of 1000, a hint of 990 and a
        // middle of 10, the sum -480 wraps to 520, which is 20 away from 500.
        const float w = wrap_lap(mid - hint + length / 2.0f, length);
        return std::fabs(w - length / 2.0f) > (leg.end - leg.start) / 2.0f + window;
    };

    TrackPlace result;
    bool found = false;
    const auto gate_pass = [&](bool use_window) {
        float best = kInf;
        for (std::size_t i = 1; i <= n; ++i) {
            const Leg leg = leg_of(i);
            if (use_window && outside(leg)) continue;
            const sim::Vec3 &pa = m.centre[leg.a], &pb = m.centre[leg.b];
            const sim::Vec3 &da = m.directions[leg.a], &db = m.directions[leg.b];
            const float d = (p.x - pa.x) * da.x + (p.z - pa.z) * da.z;
            const float q = (p.x - pb.x) * db.x + (p.z - pb.z) * db.z;
            // The point must be at or past the first gate and still before the second.
            if (!(d >= 0 && q < 0)) continue;
            // The share of the way between the gates, from the distances to both: 3 past the first
            // and 1 before the second gives 3 / 4.
            const float t = d / (d - q);
            const float fx = lerp(da.x, db.x, t), fz = lerp(da.z, db.z, t);
            const float flen = std::hypot(fx, fz);
            if (!(flen >= 1e-6f)) continue;
            const sim::Vec3 e{lerp(pa.x, pb.x, t), lerp(pa.y, pb.y, t), lerp(pa.z, pb.z, t)};
            // Dividing by the squared length makes up for the blended direction being shorter than
            // 1, so point_at, which adds offset times that same direction, leads back to the
            // point.
            const float offset = ((p.x - e.x) * fz - fx * (p.z - e.z)) / (fz * fz + fx * fx);
            // Height counts half as much as sideways distance, but enough to tell roads that cross
            // above one another apart.
            const float mm = offset * offset + (p.y - e.y) * (p.y - e.y) * 0.25f;
            // Two gate planes can enclose points far off to the side; more than 10 beyond the
            // wider gate is not accepted.
            if (std::fabs(offset) > std::max(m.half_widths[leg.a], m.half_widths[leg.b]) + 10.0f) continue;
            if (!(mm < best)) continue;
            best = mm;
            found = true;
            result = {wrap_lap(lerp(leg.start, leg.end, t), length), offset, e, {fx / flen, 0, fz / flen}};
        }
    };
    gate_pass(windowed);
    // When no leg near the hint fits, for instance after the car was moved, the whole lap is tried
    // before the looser search below.
    if (windowed && !found) gate_pass(false);
    if (found) return result;

    const auto nearest_pass = [&](bool use_window, TrackPlace& out) {
        float best = kInf;
        bool any = false;
        for (std::size_t i = 1; i <= n; ++i) {
            const Leg leg = leg_of(i);
            if (use_window && outside(leg)) continue;
            const sim::Vec3 &pa = m.centre[leg.a], &pb = m.centre[leg.b];
            const float ex = pb.x - pa.x, ez = pb.z - pa.z;
            const float sq = ex * ex + ez * ez;
            // A leg whose gates coincide has no direction to project on, so its start is used.
            const float s = sq > 1e-9f ? clamp01(((p.x - pa.x) * ex + (p.z - pa.z) * ez) / sq) : 0.0f;
            const sim::Vec3 c{lerp(pa.x, pb.x, s), lerp(pa.y, pb.y, s), lerp(pa.z, pb.z, s)};
            const float mm = (p.x - c.x) * (p.x - c.x) + (p.z - c.z) * (p.z - c.z) + (p.y - c.y) * (p.y - c.y) * 0.25f;
            if (!(mm < best)) continue;
            best = mm;
            any = true;
            const float root = std::sqrt(std::max(sq, 1e-12f));
            const sim::Vec3 dir{ex / root, 0, ez / root};
            out = {wrap_lap(lerp(leg.start, leg.end, s), length), (p.x - c.x) * dir.z - dir.x * (p.z - c.z), c, dir};
        }
        return any ? best : kInf;
    };
    const float best = nearest_pass(windowed, result);
    // The limit is a squared distance, 60 units. If the nearest leg near the hint is farther away
    // than that, the hint is dropped and the whole lap is searched.
    if (windowed && !(best < 3600.0f)) {
        TrackPlace wide;
        if (nearest_pass(false, wide) < kInf) result = wide;
    }
    return result;
}

// The inverse of locate: the point at a lap distance, moved sideways by offset. Distances outside
// one lap are wrapped first.
sim::Vec3 Track::point_at(float d, float offset) const {
    const Impl& m = *impl;
    const std::size_t n = m.centre.size();
    if (n == 0) return {};
    if (n == 1) return m.centre[0];
    d = wrap_lap(d, length);
    // Starts with the closing leg, which also serves a distance past the last gate. Before the
    // first gate a lap is added: with gates from 10 to 980 and a length of 1000, 5 becomes 1005
    // and lies 25 / 30 of the way from 980 to 1010.
    std::size_t a = n - 1, b = 0;
    float start = m.distances[n - 1], end = m.distances[0] + length;
    if (d < m.distances[0]) {
        d += length;
    } else {
        const std::size_t i = static_cast<std::size_t>(std::upper_bound(m.distances.begin(), m.distances.end(), d) -
                                                       m.distances.begin());
        if (i < n && i > 0) {
            a = i - 1;
            b = i;
            start = m.distances[a];
            end = m.distances[b];
        }
    }
    // Gates at the same distance would divide by zero, so the first one is used.
    const float t = end > start ? clamp01((d - start) / (end - start)) : 0.0f;
    const sim::Vec3 &pa = m.centre[a], &pb = m.centre[b];
    const sim::Vec3 &da = m.directions[a], &db = m.directions[b];
    const float fx = lerp(da.x, db.x, t), fz = lerp(da.z, db.z, t);
    return {lerp(pa.x, pb.x, t) + offset * fz, lerp(pa.y, pb.y, t), lerp(pa.z, pb.z, t) - offset * fx};
}

sim::Vec3 Track::direction_at(float d) const {
    // Taking the direction over 4 units of the line rounds off the corners at the gates. If the
    // two points coincide, the result is the forward direction of heading 0.
    const sim::Vec3 a = point_at(d - 2.0f, 0), b = point_at(d + 2.0f, 0);
    const float x = b.x - a.x, z = b.z - a.z;
    const float len = std::hypot(x, z);
    if (!(len >= 1e-6f)) return {0, 0, -1};
    return {x / len, 0, z / len};
}

namespace {

TrackPose pose_at(sim::Vec3 position, float h) {
    TrackPose pose;
    pose.position = position;
    pose.heading = h;
    // A turn by h about the vertical axis. The caller sets forward to match: heading h faces (-sin
    // h, -cos h).
    pose.rotation = {std::cos(h / 2.0f), 0, std::sin(h / 2.0f), 0};
    return pose;
}

} // namespace

TrackPose Track::centre_pose(float d) const {
    const sim::Vec3 p = point_at(d, 0);
    const sim::Vec3 f = direction_at(d);
    const sim::TrackQuery& query = *this;
    // The ceiling 3 above the centre line finds the road surface without reaching a bridge over
    // it.
    const TrackProbe hit = query.probe(p.x, p.z, p.y + 3.0f);
    TrackPose pose = pose_at({p.x, hit.hit ? hit.height : p.y, p.z}, std::atan2(-f.x, -f.z));
    pose.forward = {f.x, 0, f.z};
    return pose;
}

// Places a car on a start slot. Slot numbers outside the list are clamped to the first or last
// one, and a track without slots gives the pose at distance 0.
TrackPose Track::grid_pose(int slot) const {
    if (grid.empty()) return centre_pose(0);
    const course::GridSlot& s = grid[static_cast<std::size_t>(std::clamp(slot, 0, static_cast<int>(grid.size()) - 1))];
    const course::Vec3& p = s.position;
    const sim::TrackQuery& query = *this;
    const TrackProbe hit = query.probe(p.x, p.z, p.y + 50.0f);
    const float height = hit.hit ? hit.height : probe_or_ground(p.x, p.z, kInf).height;
    // The half turn converts the slot's angle to the heading used here, so the car faces (sin
    // value, cos value).
    const float h = s.value + 3.1415927f;
    TrackPose pose = pose_at({p.x, height, p.z}, h);
    pose.forward = {-std::sin(h), 0, -std::cos(h)};
    return pose;
}

std::vector<sim::Vec3> Track::racing_line(int line, float step) const {
    // The negated test replaces NaN as well as steps that are too small.
    if (!(step >= kMinLineStep)) step = kMinLineStep;
    const auto usable = [&](int i) {
        return i >= 0 && static_cast<std::size_t>(i) < lines.lines.size() && lines.lines[i].points.size() >= 2;
    };
    if (line < 0) {
        line = -1;
        for (int candidate : {0, 1, 2, 5, 6})
            if (usable(candidate)) {
                line = candidate;
                break;
            }
        if (line < 0) return {};
    }
    if (!usable(line) || !(length > 0)) return {};
    const course::AiLine& ai = lines.lines[line];
    bool closed = ai.closed;
    // A line not marked closed is followed along the lap to see whether it goes round. With a
    // length of 1000, points from 50 to 950 cover 900, more than 60 percent, and leave a gap of
    // 100, less than 40 percent, so the line is treated as closed.
    if (!closed && ai.points.size() > 2) {
        float sum = 0, first = 0, previous = 0;
        for (std::size_t i = 0; i < ai.points.size(); ++i) {
            const course::AiPoint& q = ai.points[i];
            const float y = probe_or_ground(q.x, q.z, kInf).height;
            // The previous point's distance is the hint, so that the line is not assigned to
            // another part of the track lying close by.
            const float d = locate({q.x, y, q.z}, i ? previous : -1.0f, 400.0f).distance;
            if (i)
                sum += wrap_lap(d - previous, length);
            else
                first = d;
            previous = d;
        }
        if (sum > 0.6f * length) closed = wrap_lap(first - previous, length) < 0.4f * length;
    }
    const std::vector<course::Vec3> samples = ai.sample_arcs(step, closed);
    std::vector<sim::Vec3> out;
    out.reserve(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const course::Vec3& s = samples[i];
        float y = 0;
        int found = -1;
        // Staying within 3 above the previous sample keeps the line on the road below a bridge.
        // Failing that, any ground is accepted, and without ground the previous height is
        // repeated, or 0 for the first sample.
        if (i && std::isfinite(out.back().y)) found = impl->probe_index(s.x, s.z, out.back().y + 3.0f, y);
        if (found < 0) found = impl->probe_index(s.x, s.z, kInf, y);
        if (found < 0) y = i ? out.back().y : 0.0f;
        out.push_back({s.x, y, s.z});
    }
    return out;
}

namespace {

// Calls `contact` for every wall segment the circle touches, each segment once while fewer than
// 64 distinct ones were met.
template <typename Contact>
void visit_walls(const CellGrid& g, const std::vector<WallSegment>& segments, sim::Vec3 p, float r, Contact contact) {
    if (!g.built()) return;
    CellRange range;
    // The extra 2 matches how far behind a wall a centre may be and still touch it.
    const float reach = r + 2.0f;
    if (!cell_span((p.x - reach - g.origin_x) * g.inverse, (p.x + reach - g.origin_x) * g.inverse, g.width, range.c0,
                   range.c1) ||
        !cell_span((p.z - reach - g.origin_z) * g.inverse, (p.z + reach - g.origin_z) * g.inverse, g.height, range.r0,
                   range.r1))
        return;
    std::array<std::uint32_t, 64> seen{};
    std::size_t seen_count = 0;
    for (std::int32_t row = range.r0; row <= range.r1; ++row) {
        for (std::int32_t col = range.c0; col <= range.c1; ++col) {
            const std::size_t n = static_cast<std::size_t>(col) + static_cast<std::size_t>(g.width) * row;
            for (std::uint32_t k = g.starts[n]; k < g.starts[n + 1]; ++k) {
                const std::uint32_t index = g.list[k];
                // A segment is listed in each cell its box covers, so a neighbouring cell may
                // offer it again.
                if (std::find(seen.begin(), seen.begin() + seen_count, index) != seen.begin() + seen_count) continue;
                if (seen_count < seen.size()) seen[seen_count++] = index;
                const WallSegment& s = segments[index];
                // A wall acts from 5 below its lower end to 8 above its higher end, so one on
                // another level is ignored.
                if (s.skip || p.y < s.min_y - 5.0f || p.y > s.max_y + 8.0f) continue;
                const float ex = s.bx - s.ax, ez = s.bz - s.az;
                const float px = p.x - s.ax, pz = p.z - s.az;
                // The squared length is not zero, since edges shorter than 0.0001 were left out.
                // The unclamped value is kept to tell later whether the point lies beside the edge
                // or past its ends.
                const float raw = (px * ex + pz * ez) / (ex * ex + ez * ez);
                const float t = clamp01(raw);
                const float cx = s.ax + ex * t, cz = s.az + ez * t;
                const float kx = p.x - cx, kz = p.z - cz;
                const float k_len = std::hypot(kx, kz);
                // Signed distance from the wall's line, positive on the side its normal faces.
                const float side = px * s.nx + pz * s.nz;
                WallContact c;
                if (side >= 0) {
                    if (!(k_len < r)) continue;
                    c.depth = r - k_len;
                    // A centre lying on the wall has no direction away from it, so the wall's own
                    // normal is used.
                    c.normal = k_len > 1e-5f ? sim::Vec3{kx / k_len, 0, kz / k_len} : sim::Vec3{s.nx, 0, s.nz};
                } else if (side >= -2.0f && raw > 0 && raw < 1) {
                    c.depth = r - side;
                    c.normal = {s.nx, 0, s.nz};
                } else {
                    continue;
                }
                c.hit = true;
                c.point = {cx, p.y, cz};
                c.line = s.line;
                c.edge = s.edge;
                contact(c);
            }
        }
    }
}

} // namespace

// Adds to the list without clearing it; the caller empties it between uses.
void Track::wall_contacts(sim::Vec3 p, float radius, std::vector<WallContact>& out) const {
    visit_walls(impl->wall_grid, impl->wall_segments, p, radius, [&](const WallContact& c) { out.push_back(c); });
}

WallContact Track::wall_contact(sim::Vec3 p, float radius) const {
    WallContact best;
    visit_walls(impl->wall_grid, impl->wall_segments, p, radius, [&](const WallContact& c) {
        // The deepest contact wins, and of equally deep ones the first met.
        if (!best.hit || c.depth > best.depth) best = c;
    });
    return best;
}

const char* Track::index_source() const { return impl->game_index ? "game" : "built"; }

std::vector<float> display_checkpoints(const course::Road& road) {
    std::vector<float> out;
    for (const course::RoadMarker& marker : road.markers) {
        // Only markers of code 2 count, and the first three in road order are taken.
        if (marker.code != 2) continue;
        out.push_back(marker.distance);
        if (out.size() == 3) break;
    }
    return out;
}

const char* surface_name(Surface surface) {
    // Indexed by the value of Surface, so the order of names must follow that enumeration; values
    // past the end are named unknown.
    static constexpr const char* kNames[] = {"tarmac", "kerb",   "grass", "gravel", "sand",
                                             "dirt",   "paving", "loose", "rough",  "off-road"};
    const auto index = static_cast<std::size_t>(surface);
    return index < std::size(kNames) ? kNames[index] : "unknown";
}

Surface surface_type(std::uint32_t word) {
    static constexpr std::uint8_t kTypes[] = {0, 1, 2, 3, 4, 5, 10, 6, 7, 8};
    const std::uint32_t raw = word & 0xFFu;
    // Only the low byte decides, so flags do not disturb the result. Bytes above 9 become 10, for
    // which surface_name has no entry.
    return static_cast<Surface>(raw <= 9 ? kTypes[raw] : 10);
}

std::uint8_t surface_physics_index(std::uint32_t word) {
    const auto raw = static_cast<std::uint8_t>(word & 0xFFu);
    // With the second flag bit set, four surfaces get an index of their own: 0x201 gives 13 where
    // 0x001 gives 1. Other surfaces ignore the bit, so 0x203 still gives 3.
    if (word & 0x200u) {
        switch (raw) {
        case 0: return 12;
        case 1: return 13;
        case 7: return 12;
        case 9: return 14;
        default: break;
        }
    }
    return raw;
}

} // namespace torv::track
