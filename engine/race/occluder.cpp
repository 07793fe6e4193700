/*
 * Collects triangles from scene meshes, sorts them into a tree of boxes and answers whether a ray
 * or a segment meets one of them. `add` fills the triangle list, `build` turns it into nodes and
 * reorders it to match the leaves, and `blocked` walks the nodes, with `blocked_between` as its
 * entry for two points. Queries read what the last `build` left, so triangles added later stay
 * unseen until it runs again.
 */
#include "engine/race/occluder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace torv::race {
namespace {

// Starts inside out, so the first `grow` replaces both corners; `empty` keeps the area of an
// untouched box at 0 instead of a product of huge negative sides.
struct Box {
    Vec3 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vec3 max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    bool empty = true;

    void grow(const Vec3& lo, const Vec3& hi) {
        for (int a = 0; a < 3; ++a) {
            min[a] = std::min(min[a], lo[a]);
            max[a] = std::max(max[a], hi[a]);
        }
        empty = false;
    }
    float half_area() const {
        if (empty) return 0;
        const float dx = max[0] - min[0], dy = max[1] - min[1], dz = max[2] - min[2];
        return dx * dy + dx * dz + dy * dz;
    }
};

// Splits shuffle these records instead of the triangles; `index` leads back to the triangle's
// place in the unsorted list.
struct Record {
    Box box;
    Vec3 centre{};
    std::uint32_t index = 0;
};

struct Work {
    std::uint32_t node, first, count, depth;
};

Vec3 transform_point(const std::array<float, 16>& m, const Vec3& p) {
    return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
            m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The slab test over [0, limit].
[[gnu::always_inline]] inline bool hits(const Occluder::Node& n, const Vec3& origin, const Vec3& inverse, float limit) {
    // A direction component of 0 arrives as an inverse of 1e30: with a slab from 0 to 1, an origin
    // at 2 gives -2e30 and -1e30, so `far` falls below 0 and the box is missed, while an origin at
    // 0.5 gives -5e29 and 5e29 and leaves the interval alone.
    float near = 0, far = limit;
    for (int a = 0; a < 3; ++a) {
        const float t0 = (n.min[a] - origin[a]) * inverse[a];
        const float t1 = (n.max[a] - origin[a]) * inverse[a];
        near = std::max(near, std::min(t0, t1));
        far = std::min(far, std::max(t0, t1));
    }
    return near <= far;
}

// Solves for the hit in the triangle's edge coordinates (Möller-Trumbore): `u` and `v` are the
// shares of `e1` and `e2`, `t` the distance in lengths of `direction`. Both signs of `det` pass,
// so a triangle blocks from either side; a value near 0 means a ray almost parallel to the plane,
// or a tiny triangle.
[[gnu::always_inline]] inline bool crosses(const Occluder::Triangle& tri, const Vec3& origin, const Vec3& direction, float limit) {
    const Vec3 p = cross(direction, tri.e2);
    const float det = dot(tri.e1, p);
    if (std::fabs(det) < 1e-8f) return false;
    const Vec3 s = sub(origin, tri.p0);
    const float u = dot(s, p) / det;
    if (u < 0 || u > 1) return false;
    const Vec3 q = cross(s, tri.e1);
    const float v = dot(direction, q) / det;
    if (v < 0 || u + v > 1) return false;
    const float t = dot(tri.e2, q) / det;
    return t > Occluder::kNear && t < limit;
}

} // namespace

void Occluder::add(const std::vector<torv::scene::Mesh>& meshes) {
    for (const torv::scene::Mesh& mesh : meshes) {
        if (mesh.lod != 0) continue;
        const std::uint64_t index_count = mesh.indices.size();
        for (const torv::scene::Primitive& prim : mesh.primitives) {
            if (prim.flags & 0x42u) continue;
            // Summed in 64 bits so that a large first index cannot wrap; the loop's `i + 2` drops
            // an incomplete last triangle, so 8 indices give 2.
            const std::uint64_t end = std::uint64_t{prim.first_index} + prim.index_count;
            for (std::uint64_t i = prim.first_index; i + 2 < end && i + 2 < index_count; i += 3) {
                const std::uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
                if (a >= mesh.vertices.size() || b >= mesh.vertices.size() || c >= mesh.vertices.size()) continue;
                const Vec3 p0 = transform_point(mesh.transform, mesh.vertices[a].position);
                const Vec3 p1 = transform_point(mesh.transform, mesh.vertices[b].position);
                const Vec3 p2 = transform_point(mesh.transform, mesh.vertices[c].position);
                // The median split cannot order centres that are not numbers.
                if (!finite(p0) || !finite(p1) || !finite(p2)) continue;
                triangles_.push_back({p0, sub(p1, p0), sub(p2, p0)});
            }
        }
    }
}

void Occluder::build() {
    nodes_.clear();
    if (triangles_.empty()) return;

    std::vector<Record> records(triangles_.size());
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
        const Triangle& t = triangles_[i];
        Vec3 p1{}, p2{};
        for (int a = 0; a < 3; ++a) {
            p1[a] = t.p0[a] + t.e1[a];
            p2[a] = t.p0[a] + t.e2[a];
        }
        Record& r = records[i];
        for (int a = 0; a < 3; ++a) {
            r.box.min[a] = std::min({t.p0[a], p1[a], p2[a]});
            r.box.max[a] = std::max({t.p0[a], p1[a], p2[a]});
            r.centre[a] = (r.box.min[a] + r.box.max[a]) * 0.5f;
        }
        r.box.empty = false;
        r.index = static_cast<std::uint32_t>(i);
    }

    nodes_.push_back({});
    std::vector<Work> stack{{0, 0, static_cast<std::uint32_t>(records.size()), 0}};
    std::array<std::uint32_t, kBins> bin_count{};
    std::array<Box, kBins> bin_box{};
    std::vector<std::uint8_t> bin_of;
    while (!stack.empty()) {
        const Work w = stack.back();
        stack.pop_back();
        Box box, centres;
        for (std::uint32_t i = w.first; i < w.first + w.count; ++i) {
            box.grow(records[i].box.min, records[i].box.max);
            centres.grow(records[i].centre, records[i].centre);
        }
        // This reference holds only until `nodes_` grows, which is why the code that appends
        // children goes back to `nodes_[w.node]`.
        Node& node = nodes_[w.node];
        for (int a = 0; a < 3; ++a) {
            node.min[a] = box.min[a] - kMargin;
            node.max[a] = box.max[a] + kMargin;
        }
        const float ex = centres.max[0] - centres.min[0], ey = centres.max[1] - centres.min[1],
                    ez = centres.max[2] - centres.min[2];
        int axis = ey > ex ? 1 : 0;
        if (ez > std::max(ex, ey)) axis = 2;
        const float extent = centres.max[axis] - centres.min[axis];

        // A leaf's count is at least 1, since each split leaves both sides non-empty; 0 is
        // therefore free to mark an inner node.
        if (w.count <= kLeafTriangles) {
            node.first = w.first;
            node.count = w.count;
            continue;
        }

        std::uint32_t left_count = 0;
        if (extent > 0 && w.depth < kSplitDepth) {
            bin_count.fill(0);
            bin_box.fill(Box{});
            bin_of.resize(w.count);
            // Maps centres to bins: with an extent of 8 the scale is 2, so a centre 3 above the
            // lowest falls in bin 6, and the highest, at 16, is held to bin 15.
            const float scale = static_cast<float>(kBins) / extent;
            for (std::uint32_t i = 0; i < w.count; ++i) {
                const Record& r = records[w.first + i];
                const float f = scale * (r.centre[axis] - centres.min[axis]);
                // An extent too small to divide by gives infinity x 0: such records go to bin 0.
                std::uint32_t bin = 0;
                if (f >= static_cast<float>(kBins - 1)) bin = kBins - 1;
                else if (f > 0) bin = static_cast<std::uint32_t>(f);
                bin_of[i] = static_cast<std::uint8_t>(bin);
                ++bin_count[bin];
                bin_box[bin].grow(r.box.min, r.box.max);
            }
            // Right-side sums from the top, then a sweep from the bottom.
            std::array<float, kBins> right_area{};
            std::array<std::uint32_t, kBins> right_n{};
            Box acc;
            std::uint32_t n = 0;
            for (std::uint32_t s = kBins - 1; s >= 1; --s) {
                if (!bin_box[s].empty) acc.grow(bin_box[s].min, bin_box[s].max);
                n += bin_count[s];
                right_area[s] = acc.half_area();
                right_n[s] = n;
            }
            Box left;
            std::uint32_t ln = 0;
            float best = std::numeric_limits<float>::infinity();
            std::uint32_t split = 0;
            for (std::uint32_t s = 1; s < kBins; ++s) {
                if (!bin_box[s - 1].empty) left.grow(bin_box[s - 1].min, bin_box[s - 1].max);
                ln += bin_count[s - 1];
                // With every centre in one bin, no split passes here, `split` stays 0 and the
                // median takes over.
                if (ln == 0 || right_n[s] == 0) continue;
                // Surface-area estimate: a side's chance of being entered grows with its box, its
                // work with its triangles. Three triangles in a half-area of 2 against five in 4
                // cost 3 x 2 + 5 x 4 = 26.
                const float cost = left.half_area() * static_cast<float>(ln) + right_area[s] * static_cast<float>(right_n[s]);
                if (cost < best) {
                    best = cost;
                    split = s;
                }
            }
            if (split != 0) {
                // Partition in place by the stored bins.
                std::uint32_t j = 0;
                // `j` is where the next left record goes. A record and its bin must be swapped
                // together, or later tests would read another record's bin.
                for (std::uint32_t i = 0; i < w.count; ++i) {
                    if (bin_of[i] < split) {
                        std::swap(records[w.first + i], records[w.first + j]);
                        std::swap(bin_of[i], bin_of[j]);
                        ++j;
                    }
                }
                left_count = j;
            }
        }
        // Reached when centres coincide, from depth 48 on, and when no split was chosen. Dividing
        // by count, 9 into 4 and 5, gets down to leaves even for identical triangles.
        if (left_count == 0) {
            left_count = w.count / 2;
            const auto begin = records.begin() + w.first;
            std::nth_element(begin, begin + left_count, begin + w.count,
                             [axis](const Record& a, const Record& b) { return a.centre[axis] < b.centre[axis]; });
        }

        const auto c = static_cast<std::uint32_t>(nodes_.size());
        nodes_[w.node].first = c;
        nodes_[w.node].count = 0;
        nodes_.push_back({});
        nodes_.push_back({});
        stack.push_back({c + 1, w.first + left_count, w.count - left_count, w.depth + 1});
        stack.push_back({c, w.first, left_count, w.depth + 1});
    }

    // Leaves hold ranges in record order, so the triangles must take that order before a query can
    // use the nodes.
    std::vector<Triangle> ordered(triangles_.size());
    for (std::size_t i = 0; i < records.size(); ++i) ordered[i] = triangles_[records[i].index];
    triangles_ = std::move(ordered);
}

bool Occluder::blocked_between(const Vec3& from, const Vec3& to) const {
    if (nodes_.empty()) return false;
    const Vec3 d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Written as a negation so that a NaN length is refused too; the second test stops a length
    // that overflowed to infinity.
    if (!(length > kSamePoint) || !std::isfinite(length)) return false;
    return blocked(from, {d[0] / length, d[1] / length, d[2] / length}, length);
}

bool Occluder::blocked(const Vec3& origin, const Vec3& direction, float limit) const {
    if (nodes_.empty()) return false;
    Vec3 inverse{};
    // 1e30 rather than infinity: an origin exactly on a box face would give 0 x infinity, a NaN,
    // in the slab test.
    for (int a = 0; a < 3; ++a) inverse[a] = direction[a] == 0 ? 1e30f : 1.0f / direction[a];
    if (!hits(nodes_[0], origin, inverse, limit)) return false;

    std::array<std::uint32_t, kStack> stack;
    std::size_t depth = 0;
    std::uint32_t at = 0;
    for (;;) {
        const Node& node = nodes_[at];
        if (node.count == 0) {
            const bool left = hits(nodes_[node.first], origin, inverse, limit);
            const bool right = hits(nodes_[node.first + 1], origin, inverse, limit);
            if (left && right) {
                if (depth < kStack) stack[depth++] = node.first + 1;
                at = node.first;
                continue;
            }
            if (left || right) {
                at = left ? node.first : node.first + 1;
                continue;
            }
        } else {
            const std::uint64_t end = std::uint64_t{node.first} + node.count;
            // One hit settles the question, so the walk ends at the first one found without
            // looking for the nearest.
            for (std::uint64_t i = node.first; i < end && i < triangles_.size(); ++i)
                if (crosses(triangles_[i], origin, direction, limit)) return true;
        }
        if (depth == 0) return false;
        at = stack[--depth];
    }
}

} // namespace torv::race
