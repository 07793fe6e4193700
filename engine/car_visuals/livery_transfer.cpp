/*
 * Carries the livery of a detailed model over to the textures of its simpler levels of detail. The
 * triangles of the source whose texture has an overlay mask are gathered first and put in a search
 * grid. Each eligible target texture is then drawn at twice its size: texels under a triangle's
 * UVs are taken to a world position, the nearest source triangle facing the same way is found, and
 * its mask and colour are sampled there. Last, the collected colour is blended over the enlarged
 * old picture, with the mask value as weight. Both models must therefore share one world space.
 */
#include "engine/car_visuals/livery_transfer.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace torv::livery_transfer {
namespace {

using Vec3 = std::array<double, 3>;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 mul(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The matrix is column-major with the translation in elements 12 to 14; the fourth row is not
// applied, so only affine transforms come out right.
Vec3 world(const scene::Mesh& mesh, const scene::Vertex& v) {
    const auto& m = mesh.transform;
    const double x = v.position[0], y = v.position[1], z = v.position[2];
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

// One triangle ready for distance tests: world positions, unit normal, and texture coordinates in
// the same corner order, so that one set of barycentric weights serves positions and UVs.
struct Corners {
    std::array<Vec3, 3> p{};
    Vec3 n{};
    std::array<std::array<float, 2>, 3> uv{};
};

// The triangle at `first` of the mesh with its oriented unit normal; false when it is
// degenerate or its indices leave the mesh.
bool corners(const scene::Mesh& mesh, std::size_t first, Corners& out) {
    if (first + 3 > mesh.indices.size()) return false;
    Vec3 normal_sum{};
    for (int c = 0; c < 3; ++c) {
        const std::uint32_t i = mesh.indices[first + c];
        if (i >= mesh.vertices.size()) return false;
        const scene::Vertex& v = mesh.vertices[i];
        out.p[c] = world(mesh, v);
        out.uv[c] = v.uv;
        normal_sum = add(normal_sum, {v.normal[0], v.normal[1], v.normal[2]});
    }
    Vec3 n = cross(sub(out.p[1], out.p[0]), sub(out.p[2], out.p[0]));
    const double len = std::sqrt(dot(n, n));
    // The length is twice the triangle's area. Written as a negated comparison, the test also
    // refuses NaN, so the division below never meets zero or a non-finite value.
    if (!(len >= 1e-9) || !std::isfinite(len)) return false;
    n = mul(n, 1.0 / len);
    // The winding does not decide the side: a normal pointing against the sum of the vertex
    // normals is turned round. When that sum is zero, the winding's direction stays.
    if (dot(n, normal_sum) < 0) n = mul(n, -1.0);
    out.n = n;
    return true;
}

// The texture pointer leads into the source model, whose texture list must stay in place while
// these records are in use.
struct Source {
    Corners c;
    const scene::Texture* texture = nullptr;
};

// The point of triangle abc closest to p, with its barycentric weights.
Vec3 closest(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c, Vec3& w) {
    // Tests the regions nearest to a corner, then those nearest to an edge, and falls through to
    // the interior. For a = (0,0,0), b = (1,0,0), c = (0,1,0) and p = (0.25,0.25,1), va = 0.5 and
    // vb = vc = 0.25, so the weights are 0.5, 0.25, 0.25 and the point is (0.25,0.25,0).
    const Vec3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) { w = {1, 0, 0}; return a; }
    const Vec3 bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) { w = {0, 1, 0}; return b; }
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double v = d1 / (d1 - d3);
        w = {1 - v, v, 0};
        return add(a, mul(ab, v));
    }
    const Vec3 cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) { w = {0, 0, 1}; return c; }
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double v = d2 / (d2 - d6);
        w = {1 - v, 0, v};
        return add(a, mul(ac, v));
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double v = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        w = {0, 1 - v, v};
        return add(b, mul(sub(c, b), v));
    }
    // The sum equals the squared length of ab x ac, which is above zero because corners() has
    // already refused degenerate triangles.
    const double denom = 1.0 / (va + vb + vc);
    const double v = vb * denom, u = vc * denom;
    w = {1 - v - u, v, u};
    return add(a, add(mul(ab, v), mul(ac, u)));
}

// Channel 0 is the lowest byte. The callers read channels 0 to 2 and treat the top byte apart.
std::uint32_t channel(std::uint32_t texel, int c) { return (texel >> (8 * c)) & 0xFF; }

// The four texels around (sx, sy), clamped to the edges, and the fractions between them.
struct Taps {
    std::size_t i00, i10, i01, i11;
    double fx, fy;

    // Interpolated along x, then y: equal texels give their value exactly.
    template <class Get>
    double sum(Get&& get) const {
        const double a = get(i00), b = get(i10), c = get(i01), d = get(i11);
        const double top = a + (b - a) * fx, bottom = c + (d - c) * fx;
        return top + (bottom - top) * fy;
    }
};

// Coordinates count from texel centres, and the size must not be zero. Only the indices are
// clamped, not the fractions: at sx = -0.5 both x taps are texel 0 with fraction 0.5, which gives
// the edge texel's own value. Coordinates outside the picture thus stretch the edge and do not
// repeat.
Taps taps(double sx, double sy, std::uint32_t w, std::uint32_t h) {
    const double fx0 = std::floor(sx), fy0 = std::floor(sy);
    auto clamp_to = [](double v, std::uint32_t size) {
        return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(size - 1)));
    };
    const std::size_t x0 = clamp_to(fx0, w), x1 = clamp_to(fx0 + 1, w), y0 = clamp_to(fy0, h), y1 = clamp_to(fy0 + 1, h);
    return {y0 * w + x0, y0 * w + x1, y1 * w + x0, y1 * w + x1, sx - fx0, sy - fy0};
}

// Stands both for "no triangle found" and for "no hint".
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The nearest source triangle to a point among those closer than one cell (0.06) that face
// within 60 degrees, ties to the lowest number. Every triangle that close lies in the point's
// cell of a 0.06 hash that enters each triangle one cell around its box, so the nearest one
// there is the nearest one anywhere; this finds it on a dense grid of finer cells, searched in
// shells around the point until no nearer triangle can remain.
class Search {
public:
    // Keeps a reference to the list, which must outlive the search and not change, as the tables
    // here are sized and filled once. The list must not be empty, because the bounds start inside
    // out.
    explicit Search(const std::vector<Source>& sources) : sources_(sources) {
        Vec3 lo{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
        Vec3 hi{-lo[0], -lo[1], -lo[2]};
        for (const Source& s : sources)
            for (const Vec3& p : s.c.p)
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], p[a]);
                    hi[a] = std::max(hi[a], p[a]);
                }
        // The finest cells that keep the grid within its cell budget.
        cell_ = kFinestCell;
        // Each round makes the cells a quarter larger. Sources spanning 4.5 x 2 x 1.5 need about 5
        // million cells at 0.015, over the budget of 4,194,304, and fit at 0.01875 with about 2.6
        // million.
        for (;;) {
            double cells = 1;
            for (int a = 0; a < 3; ++a) cells *= std::floor((hi[a] - lo[a] + 2 * kCell + 2 * cell_) / cell_) + 2;
            if (cells <= kMaxGridCells) break;
            cell_ *= 1.25;
        }
        for (int a = 0; a < 3; ++a) {
            // The margin of one search distance plus one cell on each side lets nearest() refuse
            // points near the grid's border at once: no source can be within reach of them.
            origin_[a] = lo[a] - kCell - cell_;
            dims_[a] = static_cast<std::uint32_t>(std::floor((hi[a] + kCell + cell_ - origin_[a]) / cell_) + 1);
        }
        starts_.assign(std::size_t{dims_[0]} * dims_[1] * dims_[2] + 1, 0);
        std::vector<std::array<std::uint32_t, 6>> boxes(sources.size());
        extents_.resize(sources.size());
        for (std::uint32_t i = 0; i < sources.size(); ++i) {
            std::uint64_t count = 1;
            for (int a = 0; a < 3; ++a) {
                const double mn = std::min({sources[i].c.p[0][a], sources[i].c.p[1][a], sources[i].c.p[2][a]});
                const double mx = std::max({sources[i].c.p[0][a], sources[i].c.p[1][a], sources[i].c.p[2][a]});
                extents_[i][a] = mn;
                extents_[i][a + 3] = mx;
                boxes[i][a] = cell_on(mn, a);
                boxes[i][a + 3] = cell_on(mx, a);
                count *= boxes[i][a + 3] - boxes[i][a] + 1;
            }
            // A triangle over very many cells would bloat the entry table, so it goes on a list
            // that every query inside the grid tries directly.
            if (count > kMaxCellsPerTriangle) {
                large_.push_back(i);
                // An empty box, lowest above highest, so that the filling pass below enters
                // nothing for this triangle.
                boxes[i] = {1, 1, 1, 0, 0, 0};
                continue;
            }
            // Counts go one place up, so that the running sum below turns them into start
            // positions. Cells holding 2, 0 and 3 triangles give starts 0, 2, 2, 5, and the last
            // cell owns entries 2 to 4.
            for_cells(boxes[i], [&](std::size_t c) { ++starts_[c + 1]; });
        }
        for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
        entries_.resize(starts_.back());
        // Write positions advance in a copy, since starts_ must keep the beginnings for the
        // queries. This pass must visit the same boxes as the counting pass, or entries would
        // spill into the next cell.
        std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
        for (std::uint32_t i = 0; i < sources.size(); ++i) for_cells(boxes[i], [&](std::size_t c) { entries_[fill[c]++] = i; });
        seen_.assign(sources.size(), 0);
    }

    // The triangle number (kNone when none) and the weights of its closest point.
    std::uint32_t nearest(const Vec3& p, const Vec3& n, std::uint32_t hint, Vec3& weights) {
        // Distances are compared squared. Starting at the limit with no index means a triangle
        // exactly one search distance away is not accepted.
        best_ = kCell * kCell;
        best_index_ = kNone;
        // A new stamp unmarks all triangles without touching the array. When the counter wraps to
        // 0 the marks are really cleared, as old ones could otherwise match again. This shared
        // state means one Search can serve only one query at a time.
        if (++stamp_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            stamp_ = 1;
        }
        // Being negated, the test also turns away NaN positions. The weights are not written here,
        // so a caller may use them only when an index comes back.
        for (int a = 0; a < 3; ++a)
            if (!(p[a] >= origin_[a] + cell_ && p[a] < origin_[a] + (dims_[a] - 1) * cell_)) return kNone;
        // Trying the hint first shrinks best_ early and prunes more cells. It cannot change the
        // answer, because ties go to the lowest number and pruning drops strictly farther
        // candidates only.
        if (hint != kNone) consider(hint, p, n);
        for (std::uint32_t i : large_) consider(i, p, n);
        std::array<std::int64_t, 3> c{};
        for (int a = 0; a < 3; ++a) c[a] = cell_on(p[a], a);
        for (std::int64_t r = 0;; ++r) {
            if (r > 0) {
                // Points of shell r are at least this far from p.
                double bound = std::numeric_limits<double>::max();
                // Shell r lies outside the cube of the shells before it, so the distance to that
                // cube's nearest face is a lower bound. With p in the middle of a 0.015 cell the
                // bound is 0.0075 for shell 1 and 0.0225 for shell 2.
                for (int a = 0; a < 3; ++a) {
                    const double below = p[a] - (origin_[a] + (c[a] - r + 1) * cell_);
                    const double above = origin_[a] + (c[a] + r) * cell_ - p[a];
                    bound = std::min({bound, below, above});
                }
                if (bound > 0 && bound * bound > best_) break;
                // A backstop: best_ never exceeds the squared search distance, so the bound above
                // normally ends the loop sooner.
                if (r * cell_ > 2 * kCell + 2 * cell_) break;
            }
            for (std::int64_t x = c[0] - r; x <= c[0] + r; ++x)
                for (std::int64_t y = c[1] - r; y <= c[1] + r; ++y)
                    for (std::int64_t z = c[2] - r; z <= c[2] + r; ++z) {
                        // Only the surface of the cube is new; the inner cells were searched in
                        // earlier rounds.
                        if (std::max({std::abs(x - c[0]), std::abs(y - c[1]), std::abs(z - c[2])}) != r) continue;
                        if (x < 0 || y < 0 || z < 0 || x >= dims_[0] || y >= dims_[1] || z >= dims_[2]) continue;
                        // A cell farther than the best so far holds no nearer triangle.
                        double gap = 0;
                        const std::int64_t at[3] = {x, y, z};
                        for (int a = 0; a < 3; ++a) {
                            const double low = origin_[a] + static_cast<double>(at[a]) * cell_;
                            const double out = std::max({0.0, low - p[a], p[a] - (low + cell_)});
                            gap += out * out;
                        }
                        if (gap > best_) continue;
                        // Must number cells exactly as for_cells does: x fastest, then y, then z.
                        const std::size_t cell = (static_cast<std::size_t>(z) * dims_[1] + static_cast<std::size_t>(y)) * dims_[0] + static_cast<std::size_t>(x);
                        for (std::uint32_t k = starts_[cell]; k < starts_[cell + 1]; ++k) consider(entries_[k], p, n);
                    }
        }
        weights = best_weights_;
        return best_index_;
    }

private:
    static constexpr double kFinestCell = 0.015;
    static constexpr double kMaxGridCells = 1 << 22;

    // Clamping keeps rounding at the border from giving a cell outside the grid.
    std::uint32_t cell_on(double v, int a) const {
        const double c = std::floor((v - origin_[a]) / cell_);
        return static_cast<std::uint32_t>(std::clamp(c, 0.0, static_cast<double>(dims_[a] - 1)));
    }

    template <class F>
    void for_cells(const std::array<std::uint32_t, 6>& box, F&& f) const {
        for (std::uint32_t z = box[2]; z <= box[5]; ++z)
            for (std::uint32_t y = box[1]; y <= box[4]; ++y)
                for (std::uint32_t x = box[0]; x <= box[3]; ++x) f((std::size_t{z} * dims_[1] + y) * dims_[0] + x);
    }

    // Marking before the tests is sound: best_ only shrinks during a query and the facing does not
    // change, so a triangle refused once would be refused again in another cell.
    void consider(std::uint32_t i, const Vec3& p, const Vec3& n) {
        if (seen_[i] == stamp_) return;
        seen_[i] = stamp_;
        // Its box farther than the best so far: no nearer point inside.
        const auto& e = extents_[i];
        double gap = 0;
        for (int a = 0; a < 3; ++a) {
            const double out = std::max({0.0, e[a] - p[a], p[a] - e[a + 3]});
            gap += out * out;
        }
        if (gap > best_) return;
        const Source& s = sources_[i];
        // Both normals have unit length, so 0.5 is the cosine of 60 degrees.
        if (dot(s.c.n, n) < 0.5) return;
        Vec3 w;
        const Vec3 d = sub(p, closest(p, s.c.p[0], s.c.p[1], s.c.p[2], w));
        const double dist = dot(d, d);
        // The lower number wins a tie, which makes the result independent of the order in which
        // cells, hint and large triangles are visited.
        if (dist < best_ || (dist == best_ && best_index_ != kNone && i < best_index_)) {
            best_ = dist;
            best_index_ = i;
            best_weights_ = w;
        }
    }

    const std::vector<Source>& sources_;
    Vec3 origin_{};
    double cell_ = 0.02;
    std::array<std::uint32_t, 3> dims_{};
    // Cell c owns entries_[starts_[c]] up to, but not including, entries_[starts_[c + 1]]; the
    // table has one element more than there are cells.
    std::vector<std::uint32_t> starts_;
    std::vector<std::uint32_t> entries_;
    std::vector<std::uint32_t> large_;
    std::vector<std::uint32_t> seen_;
    std::vector<std::array<double, 6>> extents_;  // smallest x, y, z, then largest
    std::uint32_t stamp_ = 0;
    double best_ = 0;
    std::uint32_t best_index_ = kNone;
    Vec3 best_weights_{};
};

std::uint32_t capped(double v) { return std::min<std::uint32_t>(saturate_cast<std::uint32_t>(v), 255); }

} // namespace

// Returns how many target textures were changed, 0 when the source has no usable masked triangle.
// Geometry and UVs of the target stay as they are; since UVs are fractions of the picture,
// doubling a texture needs no change to them.
int apply(scene::Model& target, const scene::Model& source) {
    std::vector<Source> sources;
    for (const scene::Mesh& mesh : source.meshes) {
        if (mesh.lod != 0 || mesh.name.starts_with("wheel_")) continue;
        for (const scene::Primitive& prim : mesh.primitives) {
            if (prim.texture < 0 || static_cast<std::size_t>(prim.texture) >= source.textures.size()) continue;
            const scene::Texture& tex = source.textures[static_cast<std::size_t>(prim.texture)];
            const std::uint64_t pixels = std::uint64_t{tex.width} * tex.height;
            // Mask and texels must both match the size exactly, because the sampling later uses
            // the same tap indices for both without further checks.
            if (!tex.overlay_mask || tex.overlay_mask->size() != pixels || tex.texels.size() != pixels || pixels == 0) continue;
            if (prim.index_count <= 2) continue;
            // One or two indices left over at the end are ignored: 7 indices give the triangles at
            // 0 and 3.
            for (std::uint64_t k = 0; k + 3 <= prim.index_count; k += 3) {
                Source s;
                if (!corners(mesh, prim.first_index + k, s.c)) continue;
                s.texture = &tex;
                sources.push_back(s);
            }
        }
    }
    if (sources.empty()) return 0;

    // The list is complete from here on; adding to it now would break the search's tables.
    Search search(sources);

    struct TargetTriangle {
        const scene::Mesh* mesh;
        std::size_t first;
    };
    // Grouped by texture, because several meshes may draw with the same one and it must be
    // enlarged once, after all its triangles are drawn. The map's order does not matter, as each
    // texture is worked on independently.
    std::unordered_map<std::int32_t, std::vector<TargetTriangle>> lists;
    for (const scene::Mesh& mesh : target.meshes) {
        if (mesh.lod < 1 || mesh.name.starts_with("wheel_")) continue;
        for (const scene::Primitive& prim : mesh.primitives) {
            if (prim.texture < 0 || static_cast<std::size_t>(prim.texture) >= target.textures.size()) continue;
            // Textures that already have a mask are left alone. Changed textures receive one
            // below, so a second run does not enlarge them again.
            if (target.textures[static_cast<std::size_t>(prim.texture)].overlay_mask || prim.index_count <= 2) continue;
            for (std::uint64_t k = 0; k + 3 <= prim.index_count; k += 3)
                lists[prim.texture].push_back({&mesh, prim.first_index + k});
        }
    }

    int changed = 0;
    for (const auto& [index, triangles] : lists) {
        scene::Texture& tex = target.textures[static_cast<std::size_t>(index)];
        const std::uint32_t w = tex.width, h = tex.height;
        if (w == 0 || h == 0 || tex.texels.size() != std::uint64_t{w} * h) continue;
        // Keeps the doubled sides within 32 bits: 2 x 0x7FFFFFFF is 0xFFFFFFFE.
        if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) continue;
        const std::uint32_t W = 2 * w, H = 2 * h;
        std::vector<std::uint32_t> colour(std::size_t{W} * H);
        std::vector<std::uint8_t> coverage(std::size_t{W} * H);
        bool stored = false;
        for (const TargetTriangle& tt : triangles) {
            Corners t;
            if (tt.first + 3 > tt.mesh->indices.size()) continue;
            std::array<std::array<double, 2>, 3> q{};
            bool in_mesh = true;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t vi = tt.mesh->indices[tt.first + c];
                if (vi >= tt.mesh->vertices.size()) { in_mesh = false; break; }
                q[c] = {double{tt.mesh->vertices[vi].uv[0]} * W, double{tt.mesh->vertices[vi].uv[1]} * H};
            }
            if (!in_mesh) continue;
            // Twice the signed area in doubled texels. The sign is kept because dividing by it
            // makes the weights positive inside the triangle for either winding, mirrored UVs
            // included.
            const double A = (q[1][0] - q[0][0]) * (q[2][1] - q[0][1]) - (q[2][0] - q[0][0]) * (q[1][1] - q[0][1]);
            if (!(std::abs(A) >= 1e-6) || !std::isfinite(A)) continue;
            if (!corners(*tt.mesh, tt.first, t)) continue;
            const double min_u = std::min({q[0][0], q[1][0], q[2][0]}), max_u = std::max({q[0][0], q[1][0], q[2][0]});
            const double min_v = std::min({q[0][1], q[1][1], q[2][1]}), max_v = std::max({q[0][1], q[1][1], q[2][1]});
            // Clipped as doubles before the conversion to integers, so far-off UVs cannot
            // overflow. Parts outside the picture are dropped, not wrapped round.
            const double x0 = std::max(0.0, std::floor(min_u)), x1 = std::min(double(W - 1), std::ceil(max_u));
            const double y0 = std::max(0.0, std::floor(min_v)), y1 = std::min(double(H - 1), std::ceil(max_v));
            if (!(x0 <= x1) || !(y0 <= y1)) continue;
            // Loosens the edges by roughly one texel, within the box above, so that border texels
            // whose centres lie just outside are filled too. A right triangle with legs of 16
            // texels has A = 256 and a tolerance of -1/16, which is one texel beyond a leg.
            const double tolerance = -1.0 / std::sqrt(std::abs(A));
            std::uint32_t hint = kNone;
            for (std::uint32_t y = static_cast<std::uint32_t>(y0); y <= static_cast<std::uint32_t>(y1); ++y)
                for (std::uint32_t x = static_cast<std::uint32_t>(x0); x <= static_cast<std::uint32_t>(x1); ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    auto edge = [&](int i, int j) {
                        return ((q[i][0] - px) * (q[j][1] - py) - (q[j][0] - px) * (q[i][1] - py)) / A;
                    };
                    const double l0 = edge(1, 2), l1 = edge(2, 0), l2 = edge(0, 1);
                    if (l0 < tolerance || l1 < tolerance || l2 < tolerance) continue;
                    // The weights sum to 1, so a slightly negative one only moves the point a
                    // little past the edge within the triangle's plane.
                    const Vec3 P = add(add(mul(t.p[0], l0), mul(t.p[1], l1)), mul(t.p[2], l2));
                    Vec3 best_w{};
                    const std::uint32_t best_index = search.nearest(P, t.n, hint, best_w);
                    if (best_index == kNone) continue;
                    // The next texel usually lands on or near the same source triangle.
                    hint = best_index;
                    const Source& s = sources[best_index];
                    const double u = best_w[0] * s.c.uv[0][0] + best_w[1] * s.c.uv[1][0] + best_w[2] * s.c.uv[2][0];
                    const double v = best_w[0] * s.c.uv[0][1] + best_w[1] * s.c.uv[1][1] + best_w[2] * s.c.uv[2][1];
                    const scene::Texture& st = *s.texture;
                    // Subtracting 0.5 moves from picture to texel-centre coordinates: u = 0.5 in a
                    // picture 4 wide gives 1.5, halfway between texels 1 and 2.
                    const Taps tp = taps(u * st.width - 0.5, v * st.height - 0.5, st.width, st.height);
                    const auto& mask = *st.overlay_mask;
                    const std::uint32_t cov = capped(tp.sum([&](std::size_t i) { return static_cast<double>(mask[i]); }));
                    const std::size_t at = std::size_t{y} * W + x;
                    // Where triangles share a texel the strongest mask value wins, and the first
                    // one drawn wins a tie. As coverage starts at 0, a mask value of 0 never
                    // stores anything.
                    if (cov <= coverage[at]) continue;
                    coverage[at] = static_cast<std::uint8_t>(cov);
                    std::uint32_t out = 0;
                    for (int ch = 0; ch < 3; ++ch)
                        out |= capped(tp.sum([&](std::size_t i) { return double(channel(st.texels[i], ch)); })) << (8 * ch);
                    colour[at] = out;
                    stored = true;
                }
        }
        // Without any transferred texel the texture keeps its size, texels and sampling settings.
        if (!stored) continue;
        std::vector<std::uint32_t> texels(std::size_t{W} * H);
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                const std::uint32_t old = tex.texels[std::size_t{std::min(y / 2, h - 1)} * w + std::min(x / 2, w - 1)];
                std::uint32_t o = old;
                // A texture drawn with hard texels is enlarged by repetition, others smoothly.
                // Smoothly, new column 3 reads old position 1.25: three quarters of texel 1 and
                // one quarter of texel 2.
                if (!tex.nearest) {
                    const Taps tp = taps((x + 0.5) * 0.5 - 0.5, (y + 0.5) * 0.5 - 0.5, w, h);
                    o = 0;
                    for (int ch = 0; ch < 3; ++ch)
                        o |= capped(tp.sum([&](std::size_t i) { return double(channel(tex.texels[i], ch)); })) << (8 * ch);
                }
                const std::size_t at = std::size_t{y} * W + x;
                const std::uint32_t c = coverage[at];
                // The top byte comes unfiltered from the old texel; neither the livery nor the
                // smoothing alters it.
                std::uint32_t out = old & 0xFF000000u;
                // Adding 127 rounds to the nearest value. Livery 200 over 100 at coverage 64 gives
                // (12800 + 19100 + 127) / 255 = 125; coverage 0 and 255 return the old and the
                // livery value exactly.
                for (int ch = 0; ch < 3; ++ch)
                    out |= ((channel(colour[at], ch) * c + channel(o, ch) * (255 - c) + 127) / 255) << (8 * ch);
                texels[at] = out;
            }
        // Replaced only now, because the loop above still reads the old texels, size and nearest
        // setting. Size, texels and mask must change together to stay consistent.
        tex.width = W;
        tex.height = H;
        tex.texels = std::move(texels);
        tex.base_level_only = 0;
        tex.nearest = 0;
        tex.overlay_mask = std::make_shared<const std::vector<std::uint8_t>>(std::move(coverage));
        ++changed;
    }
    return changed;
}

} // namespace torv::livery_transfer
