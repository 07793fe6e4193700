/*
 * Answers position queries on a Runway and lists its wall segments. height_at tries the cluster
 * that cluster_at finds, then the grid in `cells`, and tests every triangle when that grid does
 * not fit the triangle array; each pass feeds test_triangle, which keeps the highest hit not above
 * the ceiling. light_at takes its triangle from height_at and works the corner weights out again
 * to blend the lights. The queries change nothing in the Runway and use the tree and grid as they
 * find them.
 */
#include "game/course/runway.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>

// The triangle tests' fused multiply-adds: one instruction where the processor has FMA (chosen at
// load time), the library's fmaf otherwise; both round once, so the answers are the same.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELV_RUNWAY_NO_LOAD_TIME_CHOICE
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KELV_RUNWAY_NO_LOAD_TIME_CHOICE
#endif
// Clang leaves the clones' plain name undefined for a member declared without them.
#if defined(__clang__)
#define KELV_RUNWAY_NO_LOAD_TIME_CHOICE
#endif
#if defined(__x86_64__) && defined(__linux__) && !defined(KELV_RUNWAY_NO_LOAD_TIME_CHOICE)
// The helpers below are forced inline so that their multiply-adds are compiled inside each clone;
// a helper left out of line would be built once, for the default target.
#define KELV_RUNWAY_FMA_CLONES [[gnu::target_clones("fma", "default")]]
#else
#define KELV_RUNWAY_FMA_CLONES
#endif

namespace kelv::course {

namespace {

constexpr float kEdgeOnDet = 1e-9f;
// Slightly below zero, so that rounding does not drop a point on a shared edge from both
// neighbours.
constexpr float kInsideTolerance = -0.0001f;

struct Weights {
    float a, b, c;
};

// The point's weights of the triangle's corners seen from above; false when the triangle
// stands edge-on.
[[gnu::always_inline]] inline bool weights_of(const Runway::Vertex& p, const Runway::Vertex& q, const Runway::Vertex& r, float x, float z, Weights& w) {
    // Twice the signed area seen from above; either winding works, since the numerators change
    // sign with it. For corners (0,0), (4,0), (0,4) in x and z it is 16, and the point (1,1) gets
    // 8/16, 4/16 and the rest: 0.5, 0.25, 0.25.
    const float det = std::fma(q.z - r.z, p.x - r.x, (r.x - q.x) * (p.z - r.z));
    if (std::fabs(det) < kEdgeOnDet) return false;
    w.a = std::fma(q.z - r.z, x - r.x, (z - r.z) * (r.x - q.x)) / det;
    w.b = std::fma(r.z - p.z, x - r.x, (z - r.z) * (p.x - r.x)) / det;
    w.c = (1.0f - w.a) - w.b;
    return true;
}

// A weight that is not a number (a triangle with such coordinates) counts as outside.
[[gnu::always_inline]] inline bool inside(const Weights& w) {
    return w.a >= kInsideTolerance && w.b >= kInsideTolerance && w.c >= kInsideTolerance;
}

struct Best {
    bool found = false;
    float height = 0;
    int triangle = -1;
};

[[gnu::always_inline]] inline void test_triangle(const Runway& runway, std::size_t index, float x, float z, float ceiling, Best& best) {
    const Runway::Triangle& t = runway.triangles[index];
    const Runway::Vertex& p = runway.vertices[t.a];
    const Runway::Vertex& q = runway.vertices[t.b];
    const Runway::Vertex& r = runway.vertices[t.c];
    Weights w;
    if (!weights_of(p, q, r, x, z, w) || !inside(w)) return;
    const float h = std::fma(w.c, r.y, std::fma(w.a, p.y, w.b * q.y));
    if (h > ceiling) return;
    // Of equal heights the first one tested stays, which makes the order of the passes part of the
    // answer.
    if (!best.found || h > best.height) {
        best.found = true;
        best.height = h;
        best.triangle = static_cast<int>(index);
    }
}

bool answer(const Best& best, float& height, int* triangle) {
    if (!best.found) return false;
    height = best.height;
    if (triangle != nullptr) *triangle = best.triangle;
    return true;
}

bool has_vertices(const Runway& runway, const Runway::Triangle& t) {
    const std::size_t n = runway.vertices.size();
    return t.a < n && t.b < n && t.c < n;
}

} // namespace

int Runway::cluster_at(float x, float z) const {
    if (tree.empty() || clusters.empty()) return -1;
    std::array<float, 3> lo = bounds_min;
    std::array<float, 3> hi = bounds_max;
    const std::array<float, 3> p{x, (bounds_min[1] + bounds_max[1]) * 0.5f, z};
    std::uint64_t bits = 0;
    std::uint64_t position = 0;
    for (std::uint32_t step = 0; step < depth; ++step) {
        // r levels lie below this split. In pre-order the lower side follows at once and its
        // subtree fills 2^r - 1 bytes, so the upper side starts 2^r further on: at depth 3 the
        // root's sides are at 1 and 4.
        const std::uint32_t r = depth - 1 - step;
        if (position >= tree.size()) return -1;
        const std::uint8_t code = tree[position];
        // Codes from 192 up split nothing: the path takes the lower side with a 0 bit and the box
        // stays as it was.
        if (code >= 192) {
            bits = bits * 2;
            position += 1;
            continue;
        }
        const std::size_t axis = code / 64;
        // Code 147 is 2 x 64 + 19: axis z, at 19.5/64 of the box. TreeBuilder::build repeats this
        // arithmetic; changing one alone would send points near a split to the wrong leaf.
        const float s = lo[axis] + ((static_cast<float>(code % 64) + 0.5f) * (hi[axis] - lo[axis])) * 0.015625f;
        if (p[axis] >= s) {
            lo[axis] = s;
            bits = bits * 2 + 1;
            position += std::uint64_t{1} << r;
        } else {
            hi[axis] = s;
            bits = bits * 2;
            position += 1;
        }
    }
    return bits < clusters.size() ? static_cast<int>(bits) : -1;
}

KELV_RUNWAY_FMA_CLONES bool Runway::height_at(float x, float z, float ceiling, float& height, int* triangle) const {
    const int cluster = cluster_at(x, z);
    if (cluster >= 0) {
        Best best;
        for (std::uint16_t index : clusters[static_cast<std::size_t>(cluster)].triangles)
            if (index < triangles.size() && has_vertices(*this, triangles[index])) test_triangle(*this, index, x, z, ceiling, best);
        // A hit in the cluster is final. Without one the search goes on, since the cluster's list
        // may lack a triangle under the point.
        if (best.found) return answer(best, height, triangle);
    }

    const std::size_t cell_count = static_cast<std::size_t>(std::max(cells.columns, 0)) * static_cast<std::size_t>(std::max(cells.rows, 0));
    // A grid made for another number of triangles is passed over; the size of `starts` makes the
    // cell + 1 read below valid.
    if (cells.triangle_count == triangles.size() && !cells.starts.empty() && cells.starts.size() == cell_count + 1) {
        const float gx = (x - cells.origin_x) / cells.cell_size;
        const float gz = (z - cells.origin_z) / cells.cell_size;
        std::size_t first = 0, last = 0;
        // NaN fails these comparisons too. A point off the grid leaves the run empty but still
        // meets the `always` triangles.
        if (gx >= 0.0f && gz >= 0.0f && gx < static_cast<float>(cells.columns) && gz < static_cast<float>(cells.rows)) {
            const std::size_t cell = static_cast<std::size_t>(cells.columns) * torv::saturate_cast<std::uint32_t>(gz) +
                                     torv::saturate_cast<std::uint32_t>(gx);
            if (cell < cell_count) {
                first = cells.starts[cell];
                last = std::min<std::size_t>(cells.starts[cell + 1], cells.cell_triangles.size());
            }
        }
        Best best;
        std::size_t k = 0;
        const auto& always = cells.always;
        // Both lists ascend; the merge keeps the plain pass's order, so ties resolve alike.
        while (first < last || k < always.size()) {
            std::uint16_t index;
            if (k < always.size() && (first >= last || always[k] <= cells.cell_triangles[first])) index = always[k++];
            else index = cells.cell_triangles[first++];
            if (index < triangles.size() && has_vertices(*this, triangles[index])) test_triangle(*this, index, x, z, ceiling, best);
        }
        return answer(best, height, triangle);
    }

    Best best;
    for (std::size_t i = 0; i < triangles.size(); ++i)
        if (has_vertices(*this, triangles[i])) test_triangle(*this, i, x, z, ceiling, best);
    return answer(best, height, triangle);
}

KELV_RUNWAY_FMA_CLONES bool Runway::light_at(float x, float z, float ceiling, float& light, float& second) const {
    light = 1.0f;
    second = 1.0f;
    if (road) return false;
    float h = 0;
    int t = -1;
    if (!height_at(x, z, ceiling, h, &t) || t < 0) return false;
    const Triangle& tri = triangles[static_cast<std::size_t>(t)];
    const Vertex& p = vertices[tri.a];
    const Vertex& q = vertices[tri.b];
    const Vertex& r = vertices[tri.c];
    Weights w;
    if (!weights_of(p, q, r, x, z, w)) return false;
    const auto blend = [&](float vp, float vq, float vr) { return std::fma(w.c, vr, std::fma(w.a, vp, w.b * vq)); };
    // Weights may be as low as -0.0001, so a blend can leave the range by a little. Lights 255,
    // 255, 0 with weights 0.5, 0.25, 0.25 give 191.25 / 255 = 0.75.
    light = std::clamp(blend(p.light, q.light, r.light) / 255.0f, 0.0f, 1.0f);
    second = std::clamp(blend(p.second_light & 0x7F, q.second_light & 0x7F, r.second_light & 0x7F) / 127.0f, 0.0f, 1.0f);
    return true;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> Runway::wall_segments() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> segments;
    const std::int64_t n = static_cast<std::int64_t>(walls.size());
    for (std::int64_t i = 0; i < n; ++i) {
        // A link of 0 or more joins the vertex to the next one, -1 joins nothing, and -2 or less
        // joins it back to i + 1 + link: vertex 5 with link -4 closes to vertex 2. Targets outside
        // the array add no segment.
        const std::int64_t link = walls[static_cast<std::size_t>(i)].link;
        if (link >= 0) {
            if (i + 1 < n) segments.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1));
        } else if (link <= -2) {
            const std::int64_t j = i + 1 + link;
            if (j >= 0) segments.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
        }
    }
    return segments;
}

} // namespace kelv::course
