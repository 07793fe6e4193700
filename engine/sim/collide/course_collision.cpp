/*
 * Turns a road's walls, grids, links and triangles into flat tables at construction, then answers
 * position queries from them. Both grid queries go the same way: `column` turns a coordinate into
 * a cell index, that cell's start and the next one bound a run of entries, and entries outside the
 * asking section's neighbourhood are dropped. The wall query stops at this coarse list; the road
 * query tests the point against the remaining triangles. Cell starts are checked during
 * conversion, so the queries index entries without checking again, but items are not, so each
 * query checks those itself.
 */
#include "engine/sim/collide/course_collision.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/base/error.h"

#include <algorithm>
#include <cstddef>

namespace torv::sim {

namespace {

using ee::F;
using collide::exact::WallPt;

using torv::ee::constants::kEight;
constexpr F kWiden = kEight; // 8.0
using torv::ee::constants::kOne;

// The low half of `run` is the signed link, the high half the flags: 0x0001FFFD gives link -3 and
// flags 1.
WallPt wall_point(const torv::course::Vec3& p, std::uint32_t run) {
    WallPt w;
    w.x = ee::from_host(p.x);
    w.y = ee::from_host(p.y);
    w.z = ee::from_host(p.z);
    w.link = static_cast<std::int16_t>(run & 0xFFFFu);
    w.flags = static_cast<std::int16_t>(run >> 16);
    return w;
}

CourseCollision::Grid convert(const torv::course::RoadGrid& g, const char* refusal) {
    CourseCollision::Grid out;
    out.xs.reserve(g.xs.size());
    for (float x : g.xs) out.xs.push_back(ee::from_host(x));
    out.zs.reserve(g.zs.size());
    for (float z : g.zs) out.zs.push_back(ee::from_host(z));
    out.cells = g.cell_refs;
    out.entries.reserve(g.refs.size());
    for (const auto& r : g.refs) out.entries.emplace_back(r.segment, r.triangle);
    // Cells run row by row and each ends where the next starts, hence one start more than cells: 3
    // by 3 breakpoints need 2 x 2 + 1 = 5. A grid with fewer than two breakpoints on an axis
    // passes unchecked, and the queries treat it as absent.
    if (out.xs.size() >= 2 && out.zs.size() >= 2) {
        const std::uint64_t need = static_cast<std::uint64_t>(out.xs.size() - 1) * (out.zs.size() - 1) + 1;
        if (out.cells.size() < need) throw FormatError(refusal);
        std::uint32_t last = 0;
        for (std::uint64_t c = 0; c < need; ++c) {
            if (out.cells[c] < last || out.cells[c] > out.entries.size()) throw FormatError(refusal);
            last = out.cells[c];
        }
    }
    return out;
}

// Column of v: 0 below the first breakpoint, n - 2 at or past the last, else the last
// breakpoint not above v. The bisection stays bounded on unsorted breakpoints.
int column(const std::vector<F>& bs, F v) {
    // Needs at least two breakpoints, which callers test first. With 0, 10, 20, a v of 10 gives 1,
    // and 20 also gives 1, the last column.
    const int n = static_cast<int>(bs.size());
    if (v < bs[0]) return 0;
    if (v >= bs[static_cast<std::size_t>(n - 1)]) return n - 2;
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (bs[static_cast<std::size_t>(mid)] <= v) lo = mid;
        else hi = mid;
    }
    return std::clamp(lo, 0, n - 2);
}

// Links are signed and grid sections unsigned, so both are compared as 16-bit patterns; a stored
// -1 matches 0xFFFF.
bool occurs(const std::vector<std::int16_t>& list, std::uint16_t v) {
    for (std::int16_t e : list)
        if (static_cast<std::uint16_t>(e) == v) return true;
    return false;
}

} // namespace

CourseCollision::CourseCollision(const torv::course::Road& road) {
    walls_.reserve(road.wall_points.size());
    for (const auto& w : road.wall_points) walls_.push_back(wall_point(w.position, w.run));
    if (road.wall_points.empty()) {
        for (const auto& line : road.walls) {
            const std::size_t n = line.size();
            if (n == 0) continue;
            const std::size_t first = walls_.size();
            // A line of three points gets links 3, 0, -3, so `wall_next` leads from its last point
            // back to its first. Only the first two points go into `starts_`, which leaves out the
            // closing segment.
            for (std::size_t i = 1; i <= n; ++i) {
                if (i < n) starts_.push_back(static_cast<std::int32_t>(walls_.size()));
                walls_.push_back(wall_point(line[i - 1], 0));
            }
            if (n != 1) {
                walls_[first].link = static_cast<std::int16_t>(n);
                walls_.back().link = static_cast<std::int16_t>(-static_cast<std::int64_t>(n));
            }
        }
    }
    wall_grid_ = convert(road.second_grid, "collision: wall grid cells do not fit");
    road_grid_ = convert(road.grid, "collision: road grid cells do not fit");
    // Without a usable grid every point is offered as a start; `wall_candidates` drops those whose
    // segment leaves the table.
    if (!road.wall_points.empty() && (wall_grid_.xs.size() < 2 || wall_grid_.zs.size() < 2)) {
        starts_.reserve(walls_.size());
        for (std::size_t i = 0; i < walls_.size(); ++i) starts_.push_back(static_cast<std::int32_t>(i));
    }
    links_.reserve(road.segments.size());
    triangles_.reserve(road.segments.size());
    for (const auto& seg : road.segments) {
        links_.emplace_back(seg.links.begin(), seg.links.end());
        std::vector<RoadTri> tris;
        tris.reserve(seg.triangles.size());
        for (const auto& t : seg.triangles) {
            RoadTri r;
            const std::uint16_t corner[3] = {t.i0, t.i1, t.i2};
            for (int c = 0; c < 3; ++c) {
                if (corner[c] >= seg.vertices.size()) throw FormatError("collision: triangle vertex out of range");
                const auto& v = seg.vertices[corner[c]];
                r.p[3 * c] = ee::from_host(v.x);
                r.p[3 * c + 1] = ee::from_host(v.y);
                r.p[3 * c + 2] = ee::from_host(v.z);
            }
            tris.push_back(r);
        }
        triangles_.push_back(std::move(tris));
    }
    links_none_.assign(road.lead_words.begin(), road.lead_words.end());
}

bool CourseCollision::in_links(int section, std::uint16_t s) const {
    return section >= 0 && static_cast<std::size_t>(section) < links_.size() &&
           occurs(links_[static_cast<std::size_t>(section)], s);
}

// Appends without clearing `out`, and a segment filed under several cells is appended once for
// each, so callers must expect duplicates. A negative section turns the neighbourhood filter off.
void CourseCollision::wall_candidates(F x0, F z0, F x1, F z1, int section, std::vector<int>& out) const {
    const Grid& g = wall_grid_;
    const WallPt* pts = walls_.data();
    const std::size_t n = walls_.size();
    if (g.xs.size() < 2 || g.zs.size() < 2) {
        for (std::int32_t s : starts_)
            if (collide::exact::wall_segment_in(pts, n, s)) out.push_back(s);
        return;
    }
    const F lo_x = x0 + (-kWiden);
    const F lo_z = z0 + (-kWiden);
    const F hi_x = x1 + kWiden;
    const F hi_z = z1 + kWiden;
    // `column` clamps, so a box beyond the grid still reads the border cells.
    const int c0 = column(g.xs, lo_x), c1 = column(g.xs, hi_x);
    const int r0 = column(g.zs, lo_z), r1 = column(g.zs, hi_z);
    if (c0 > c1 || r0 > r1) return;
    const std::size_t width = g.xs.size() - 1;
    for (int j = r0; j <= r1; ++j) {
        for (int l = c0; l <= c1; ++l) {
            const std::size_t cell = width * static_cast<std::size_t>(j) + static_cast<std::size_t>(l);
            for (std::uint32_t e = g.cells[cell]; e < g.cells[cell + 1]; ++e) {
                const auto [s, item] = g.entries[e];
                if (section >= 0 && s != section && !in_links(section, s)) continue;
                if (!collide::exact::wall_segment_in(pts, n, item)) continue;
                out.push_back(item);
            }
        }
    }
}

// A section counts as its own neighbour here only if its list names it.
bool CourseCollision::linked(int a, int b) const {
    const std::uint16_t v = static_cast<std::uint16_t>(b);
    if (a == -1) return occurs(links_none_, v);
    if (a < 0 || static_cast<std::size_t>(a) >= links_.size()) return false;
    return occurs(links_[static_cast<std::size_t>(a)], v);
}

// Looks a up in b's list, the reverse of `linked`; the two agree only where links are mutual.
bool CourseCollision::passes(int a, int b) const {
    if (b == a || b < 0) return true;
    if (static_cast<std::size_t>(b) >= links_.size()) return false;
    return occurs(links_[static_cast<std::size_t>(b)], static_cast<std::uint16_t>(a));
}

int CourseCollision::road_segment(F x, F z, int section) const {
    const Grid& g = road_grid_;
    if (g.xs.size() < 2 || g.zs.size() < 2) return -1;
    if (x < g.xs.front() || x > g.xs.back() || z < g.zs.front() || z > g.zs.back()) return -1;
    const std::size_t cell = (g.xs.size() - 1) * static_cast<std::size_t>(column(g.zs, z)) +
                             static_cast<std::size_t>(column(g.xs, x));
    int best = -1;
    F best_height{};
    for (std::uint32_t e = g.cells[cell]; e < g.cells[cell + 1]; ++e) {
        const auto [s, t] = g.entries[e];
        if (section >= 0 && s != section && !in_links(section, s)) continue;
        if (s >= triangles_.size() || t >= triangles_[s].size()) continue;
        const F* p = triangles_[s][t].p;
        const F e1x = p[3] - p[0], e1z = p[5] - p[2];
        const F e2x = p[6] - p[0], e2z = p[8] - p[2];
        const F dx = x - p[0], dz = z - p[2];
        const F det = (e1x * e2z) - (e2x * e1z);
        // A triangle with no area in plan would divide by zero below.
        if (ee::is_zero(det)) continue;
        // u and v are the weights of the second and third corners; dividing by the signed
        // determinant makes either winding work. For corners (0,0), (4,0), (0,4), the point (1,1)
        // gives 0.25 and 0.25 and is inside, while (2,2) sums to 1 and is rejected, as is any
        // point exactly on an edge.
        const F u = ee::div((dx * e2z) - (e2x * dz), det);
        const F v = ee::div((e1x * dz) - (dx * e1z), det);
        if (!(u > F{}) || !(v > F{}) || !((u + v) < kOne)) continue;
        const F height = (p[1] + (u * (p[4] - p[1]))) + (v * (p[7] - p[1]));
        // Where triangles overlap in plan the highest wins; at equal height the earlier entry
        // stays.
        if (best < 0 || height > best_height) {
            best = s;
            best_height = height;
        }
    }
    return best;
}

} // namespace torv::sim
