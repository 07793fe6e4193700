/*
 * Finds the windows of a car body and sets kGlassBit on the primitives that draw them. mark_body
 * works in three passes whose order matters: the first picks dark, nearly grey primitives high on
 * the body and collects their triangles and points, the second adds primitives lying exactly on
 * those points, and the third takes dark triangles close to that glass, splitting a primitive when
 * just part of it is close. If the first pass finds nothing, the mesh stays as it was. StatsCache
 * spares repeated texture scans, and GlassGrid limits the distance tests to nearby triangles.
 */
#include "engine/car_visuals/car_glass.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace torv {

namespace {

using Vec = std::array<float, 3>;
using Tri = std::array<Vec, 3>;

// The first pass wants bit 0 set and the mask's other bits clear; the exact pass wants at least
// one bit of its mask; the split pass wants bit 0x4 and none of its mask. Bit 0 and the exact mask
// are both part of the split mask, so primitives marked by the earlier passes never reach the
// split.
constexpr std::uint32_t kFirstPassMask = 0x4613;
constexpr std::uint32_t kExactPassMask = 0x4410;
constexpr std::uint32_t kSecondPassMask = 0x14613;
constexpr std::uint32_t kSecondPassBit = 0x4;
constexpr float kGlassLine = 0.45f;
// The square of a reach of 0.15, compared with squared distances to save a root.
constexpr float kNearSquared = 0.0225f;
constexpr float kMinNearArea = 0.05f;

// Brightness and spread are on the 0 to 255 scale of a texel's channels; dark_share runs from 0 to
// 1.
struct Stats {
    double brightness = 0;
    double colour_spread = 0;
    double dark_share = 0;
};

// The channel means take in every texel, the dark share just those with alpha above 32. Means of
// 90, 80 and 60 give brightness 90 and spread 30. The texture must have texels, since n divides;
// StatsCache::get sees to that.
Stats texture_stats(const scene::Texture& t) {
    double sum[3] = {0, 0, 0};
    std::uint64_t seen = 0, dark = 0;
    for (std::uint32_t w : t.texels) {
        const std::uint32_t r = w & 0xFF, g = (w >> 8) & 0xFF, b = (w >> 16) & 0xFF, a = w >> 24;
        sum[0] += r;
        sum[1] += g;
        sum[2] += b;
        if (a > 32) {
            ++seen;
            const std::uint32_t top = std::max({r, g, b});
            // Nearly black texels, below 7, count as seen but not as dark.
            if (top >= 7 && top <= 60) ++dark;
        }
    }
    const double n = static_cast<double>(t.texels.size());
    const double mr = sum[0] / n, mg = sum[1] / n, mb = sum[2] / n;
    Stats s;
    s.brightness = std::max({mr, mg, mb});
    s.colour_spread = s.brightness - std::min({mr, mg, mb});
    s.dark_share = seen ? static_cast<double>(dark) / static_cast<double>(seen) : 0.0;
    return s;
}

// Scans a texture at its first request and keeps the result. The slots are allocated once in the
// constructor, so returned pointers stay valid for the cache's life; the model's texture list must
// not change meanwhile.
class StatsCache {
public:
    explicit StatsCache(const scene::Model& model) : model_(model), stats_(model.textures.size()) {}
    // Null for an index outside the list and for a texture without texels; mark_body skips such
    // primitives in the passes that look at textures.
    const Stats* get(std::int32_t texture) {
        if (texture < 0 || static_cast<std::size_t>(texture) >= model_.textures.size()) return nullptr;
        const auto& t = model_.textures[static_cast<std::size_t>(texture)];
        if (t.texels.empty()) return nullptr;
        auto& slot = stats_[static_cast<std::size_t>(texture)];
        if (!slot) slot = texture_stats(t);
        return &*slot;
    }

private:
    const scene::Model& model_;
    std::vector<std::optional<Stats>> stats_;
};

// Must hold before position() is used, which checks nothing. The sum is taken in 64 bits so that a
// huge first_index cannot wrap below the buffer's size.
bool valid_indices(const scene::Mesh& mesh, const scene::Primitive& p) {
    if (p.index_count % 3 != 0) return false;
    if (std::uint64_t{p.first_index} + p.index_count > mesh.indices.size()) return false;
    for (std::uint32_t i = 0; i < p.index_count; ++i)
        if (mesh.indices[p.first_index + i] >= mesh.vertices.size()) return false;
    return true;
}

const Vec& position(const scene::Mesh& mesh, const scene::Primitive& p, std::uint32_t i) {
    return mesh.vertices[mesh.indices[p.first_index + i]].position;
}

// A total order over positions in which +0 and -0 are the same place.
std::int64_t order_key(float f) {
    // -0 equals 0 here and is rewritten as +0, whose bits differ.
    if (f == 0) f = 0.0f;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    // Float bits without the sign grow with magnitude, so negating them for negative values gives
    // numeric order: 1.0 maps to 1,065,353,216 and -1.0 to its negative. NaNs get a fixed place as
    // well, which sorting and binary search need.
    return (bits & 0x80000000u) ? -static_cast<std::int64_t>(bits & 0x7FFFFFFFu) : static_cast<std::int64_t>(bits);
}
using Key = std::array<std::int64_t, 3>;
// Compares positions exactly, with no tolerance: points that differ in the last bit are different
// places.
Key key_of(const Vec& v) { return {order_key(v[0]), order_key(v[1]), order_key(v[2])}; }

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
Vec lerp_add(const Vec& a, const Vec& d, float t) { return {a[0] + d[0] * t, a[1] + d[1] * t, a[2] + d[2] * t}; }

Vec closest_on_segment(const Vec& p, const Vec& a, const Vec& b) {
    const Vec ab = sub(b, a);
    const float len = dot(ab, ab);
    // A segment of no length, or one whose length is NaN, answers with its first end instead of
    // dividing by it.
    if (!(len > 0)) return a;
    return lerp_add(a, ab, std::clamp(dot(sub(p, a), ab) / len, 0.0f, 1.0f));
}

// The exact closest point of a triangle, vertices and edges included.
Vec closest_on_triangle(const Vec& p, const Tri& t) {
    const Vec& a = t[0];
    const Vec& b = t[1];
    const Vec& c = t[2];
    const Vec ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    // The tests go region by region: a corner is returned when p lies beyond it along both of its
    // edges, an edge when p lies outside that edge and between its ends, and what remains projects
    // into the face.
    if (d1 <= 0 && d2 <= 0) return a;
    const Vec bp = sub(p, b);
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    // vc, vb and va are unnormalised weights of c, b and a; a weight of zero or less puts p on the
    // outer side of the edge opposite that corner.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return closest_on_segment(p, a, b);
    const Vec cp = sub(p, c);
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return closest_on_segment(p, a, c);
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return closest_on_segment(p, b, c);
    const float denom = va + vb + vc;
    if (!(std::fabs(denom) > 0) || !std::isfinite(denom)) {
        // A degenerate triangle: the nearest of its edges.
        const Vec e[3] = {closest_on_segment(p, a, b), closest_on_segment(p, b, c), closest_on_segment(p, a, c)};
        Vec best = e[0];
        float bd = dot(sub(p, e[0]), sub(p, e[0]));
        for (int i = 1; i < 3; ++i) {
            const float d = dot(sub(p, e[i]), sub(p, e[i]));
            if (d < bd) bd = d, best = e[i];
        }
        return best;
    }
    // For corners (0,0,0), (1,0,0), (0,1,0) and p = (0.25, 0.25, 1): va = 0.5, vb = vc = 0.25,
    // denom = 1, and the result is (0.25, 0.25, 0).
    const float v = vb / denom, w = vc / denom;
    return {a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w};
}

// A distance that comes out as NaN fails the comparison and counts as out of reach.
bool within_reach(const Vec& point, const Tri& g) {
    const Vec d = sub(point, closest_on_triangle(point, g));
    return dot(d, d) <= kNearSquared;
}

// Glass triangles by grid cell, each in every cell its box grown by the reach touches, so
// that a point's own cell lists every triangle that can be within reach of it. Triangles
// with coordinates that are not finite are tried for every point.
class GlassGrid {
public:
    // Keeps a reference to the glass list, which must outlive the grid and stay unchanged, since
    // cells hold indices into it.
    explicit GlassGrid(const std::vector<Tri>& glass) : glass_(glass) {
        const float reach = std::sqrt(kNearSquared);
        Vec lo{}, hi{};
        bool any = false;
        for (const Tri& t : glass) {
            if (!finite(t)) continue;
            for (const Vec& v : t)
                for (int k = 0; k < 3; ++k) {
                    // The flag flips after the third axis of the first finite vertex, so that
                    // vertex seeds all three axes and zero never enters the box by itself.
                    lo[k] = any ? std::min(lo[k], v[k]) : v[k];
                    hi[k] = any ? std::max(hi[k], v[k]) : v[k];
                    if (k == 2) any = true;
                }
        }
        float extent = 0;
        for (int k = 0; k < 3; ++k) {
            // The grid starts one reach below the box, so points just outside the glass still fall
            // into a cell.
            origin_[k] = lo[k] - reach;
            extent = std::max(extent, hi[k] - lo[k] + 2 * reach);
        }
        // Coordinates so far apart that the extent overflows: every triangle is tried.
        const bool gridded = std::isfinite(extent);
        // One cell size serves all axes: the longest is cut into 32, but never finer than the
        // reach. An extent of 6.4 gives cells of 0.2; an extent of 1.6 would give 0.05 and gets
        // 0.15.
        cell_ = gridded ? std::max(reach, extent / static_cast<float>(kMaxCells)) : 1.0f;
        for (int k = 0; k < 3; ++k)
            size_[k] = gridded ? std::clamp(static_cast<int>((hi[k] - lo[k] + 2 * reach) / cell_) + 1, 1, kMaxCells + 1) : 1;
        // At most 33 cells per axis, so no more than 35,937 lists.
        cells_.resize(static_cast<std::size_t>(size_[0]) * size_[1] * size_[2]);
        for (std::uint32_t i = 0; i < glass.size(); ++i) {
            const Tri& t = glass[i];
            if (!gridded || !finite(t)) {
                loose_.push_back(i);
                continue;
            }
            std::array<int, 3> a{}, b{};
            for (int k = 0; k < 3; ++k) {
                // The box is grown by the reach here, so that near() can look into a single cell
                // and need no neighbours.
                const float mn = std::min({t[0][k], t[1][k], t[2][k]}) - reach;
                const float mx = std::max({t[0][k], t[1][k], t[2][k]}) + reach;
                a[k] = index(mn, k);
                b[k] = index(mx, k);
            }
            for (int x = a[0]; x <= b[0]; ++x)
                for (int y = a[1]; y <= b[1]; ++y)
                    for (int z = a[2]; z <= b[2]; ++z) cells_[flat(x, y, z)].push_back(i);
        }
    }

    // Loose triangles come first because they are in no cell; the early returns further down would
    // miss them.
    bool near(const Vec& point) const {
        for (std::uint32_t i : loose_)
            if (within_reach(point, glass_[i])) return true;
        // Such a point has no cell, and converting its coordinates to int would be undefined.
        if (!std::isfinite(point[0]) || !std::isfinite(point[1]) || !std::isfinite(point[2])) {
            for (const Tri& t : glass_)
                if (within_reach(point, t)) return true;
            return false;
        }
        std::array<int, 3> c{};
        for (int k = 0; k < 3; ++k) {
            const float f = std::floor((point[k] - origin_[k]) / cell_);
            // Outside the grid means farther than the reach from each triangle in the cells, so no
            // distance needs computing.
            if (!(f >= 0) || !(f < static_cast<float>(size_[k]))) return false;
            c[k] = static_cast<int>(f);
        }
        for (std::uint32_t i : cells_[flat(c[0], c[1], c[2])])
            if (within_reach(point, glass_[i])) return true;
        return false;
    }

private:
    static constexpr int kMaxCells = 32;

    static bool finite(const Tri& t) {
        for (const Vec& v : t)
            for (float f : v)
                if (!std::isfinite(f)) return false;
        return true;
    }
    // Clamped because rounding may put a box edge just past the last cell.
    int index(float value, int axis) const {
        const float f = std::floor((value - origin_[axis]) / cell_);
        return static_cast<int>(std::clamp(f, 0.0f, static_cast<float>(size_[axis] - 1)));
    }
    // z runs fastest: with sizes 4, 3, 2 the cell (1, 2, 1) is number (1 × 3 + 2) × 2 + 1 = 11.
    std::size_t flat(int x, int y, int z) const {
        return (static_cast<std::size_t>(x) * static_cast<std::size_t>(size_[1]) + static_cast<std::size_t>(y)) *
                   static_cast<std::size_t>(size_[2]) +
               static_cast<std::size_t>(z);
    }

    const std::vector<Tri>& glass_;
    Vec origin_{};
    float cell_ = 1;
    std::array<int, 3> size_{1, 1, 1};
    std::vector<std::vector<std::uint32_t>> cells_;
    std::vector<std::uint32_t> loose_;
};

// Sets the glass bit on primitives of one mesh and may append to its indices and lengthen its
// primitive list; vertices stay untouched, which keeps the references from position() valid
// throughout.
void mark_body(scene::Mesh& mesh, StatsCache& stats) {
    if (mesh.vertices.empty()) return;
    float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
    for (const auto& v : mesh.vertices) {
        lo = std::min(lo, v.position[1]);
        hi = std::max(hi, v.position[1]);
    }
    // The height glass must clear, 45% of the way up this mesh: a body from 0 to 1.4 gives 0.63.
    const float line = lo + kGlassLine * (hi - lo);

    std::vector<Tri> glass;
    std::vector<Key> points;
    float top = -std::numeric_limits<float>::infinity(), bottom = std::numeric_limits<float>::infinity();
    for (auto& p : mesh.primitives) {
        if ((p.flags & kFirstPassMask) != 1 || p.index_count == 0 || !valid_indices(mesh, p)) continue;
        const Stats* s = stats.get(p.texture);
        // Glass textures are at most moderately bright and close to grey; paint with a strong hue
        // fails the spread test.
        if (!s || s->brightness > 100 || s->colour_spread > 40) continue;
        float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
        for (std::uint32_t i = 0; i < p.index_count; ++i) {
            low = std::min(low, position(mesh, p, i)[1]);
            high = std::max(high, position(mesh, p, i)[1]);
        }
        // The lowest vertex decides, so a primitive that dips to the line at one point is rejected
        // whole.
        if (!(low > line)) continue;
        p.flags |= kGlassBit;
        for (std::uint32_t i = 0; i < p.index_count; i += 3)
            glass.push_back({position(mesh, p, i), position(mesh, p, i + 1), position(mesh, p, i + 2)});
        // These points feed the exact pass, the triangles above feed the grid, and top and bottom
        // bound the split pass.
        for (std::uint32_t i = 0; i < p.index_count; ++i) points.push_back(key_of(position(mesh, p, i)));
        top = std::max(top, high);
        bottom = std::min(bottom, low);
    }
    if (glass.empty()) return;

    // binary_search below needs this order.
    std::sort(points.begin(), points.end());
    for (auto& p : mesh.primitives) {
        if ((p.flags & kExactPassMask) == 0 || (p.flags & kGlassBit) || p.index_count == 0 || !valid_indices(mesh, p)) continue;
        // A single vertex off the collected points rules the primitive out; nothing here looks at
        // its texture.
        bool all = true;
        for (std::uint32_t i = 0; all && i < p.index_count; ++i)
            all = std::binary_search(points.begin(), points.end(), key_of(position(mesh, p, i)));
        if (all) p.flags |= kGlassBit;
    }

    const GlassGrid grid(glass);
    // From here top asks a centroid to lie at least 0.03 below the highest glass point, and bottom
    // lets a triangle hang at most 0.05 below the lowest.
    top -= 0.03f;
    bottom -= 0.05f;
    std::vector<scene::Primitive> out;
    out.reserve(mesh.primitives.size());
    std::vector<std::uint32_t> near, far;
    for (const auto& p : mesh.primitives) {
        // Flags are tested first, so textures of other primitives are not scanned for this pass.
        const Stats* s = (p.flags & kSecondPassBit) && !(p.flags & kSecondPassMask) ? stats.get(p.texture) : nullptr;
        if (!s || s->brightness > 48 || s->dark_share > 0.35 || !valid_indices(mesh, p)) {
            out.push_back(p);
            continue;
        }
        near.clear();
        far.clear();
        double near_area = 0;
        for (std::uint32_t i = 0; i < p.index_count; i += 3) {
            const Vec& a = position(mesh, p, i);
            const Vec& b = position(mesh, p, i + 1);
            const Vec& c = position(mesh, p, i + 2);
            const Vec centroid{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
            const float low = std::min({a[1], b[1], c[1]});
            // The two height tests are cheap and run before the grid lookup. The centroid alone
            // stands for the triangle's closeness.
            const bool is_near = centroid[1] <= top && low >= bottom && grid.near(centroid);
            auto& list = is_near ? near : far;
            for (std::uint32_t k = 0; k < 3; ++k) list.push_back(mesh.indices[p.first_index + i + k]);
            if (is_near) {
                // Half the length of the edges' cross product is the triangle's area.
                const Vec n = cross(sub(b, a), sub(c, a));
                near_area += 0.5 * std::sqrt(static_cast<double>(dot(n, n)));
            }
        }
        // Under 0.05 of close area in all, the primitive stays whole and unmarked, so a few stray
        // triangles do not split it.
        if (near.empty() || !(near_area >= kMinNearArea)) {
            out.push_back(p);
        } else if (far.empty()) {
            out.push_back(p);
            out.back().flags |= kGlassBit;
        } else {
            // Both halves copy p's texture, material and flags, and differ in their index range
            // and the glass bit. They take p's place in the list, the unmarked half first.
            scene::Primitive first = p, second = p;
            first.first_index = static_cast<std::uint32_t>(mesh.indices.size());
            first.index_count = static_cast<std::uint32_t>(far.size());
            // New ranges go to the end of the buffer and the old one stays, so first_index of
            // other primitives remains right. With 900 indices, 60 far and 30 near, the halves
            // start at 900 and 960.
            mesh.indices.insert(mesh.indices.end(), far.begin(), far.end());
            second.first_index = static_cast<std::uint32_t>(mesh.indices.size());
            second.index_count = static_cast<std::uint32_t>(near.size());
            second.flags |= kGlassBit;
            mesh.indices.insert(mesh.indices.end(), near.begin(), near.end());
            out.push_back(first);
            out.push_back(second);
        }
    }
    // Replaced after the loop, which still reads the old list.
    mesh.primitives = std::move(out);
}

} // namespace

// Every mesh named "body" is judged by itself, with its own height line and glass; the texture
// figures are shared between them.
void mark_car_glass(scene::Model& model) {
    StatsCache stats(model);
    for (auto& mesh : model.meshes)
        if (mesh.name == "body") mark_body(mesh, stats);
}

} // namespace torv
