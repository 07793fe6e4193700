/*
 * Cuts triangles against six clip planes and turns what remains into indexed pieces. The main path
 * enters at append_clipped_triangle, which sorts the corners and has guard_clip walk the polygon
 * round plane by plane. outcode decides which side a corner is on, and plane_distance gives the
 * cut point. Only barycentric weights leave guard_clip; the caller pairs them with the source
 * vertices and restores the winding. No state is kept between calls.
 */
#include "engine/render/guard_clip.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace torv::render {

namespace {

// A corner exactly on a plane counts as inside, because each test is strict. Comparisons with NaN
// are false, so a NaN coordinate sets no bit.
std::uint32_t outcode(float x, float y, float w, float near, float far, float factor) {
    float limit = factor * std::fabs(w);
    std::uint32_t code = 0;
    if (x > limit) code |= clip_bit::kRight;
    if (x < -limit) code |= clip_bit::kLeft;
    if (y > limit) code |= clip_bit::kTop;
    if (y < -limit) code |= clip_bit::kBottom;
    if (far > 0.0f && w > far) code |= clip_bit::kFar;
    if (w < near) code |= clip_bit::kNear;
    return code;
}

// No member initialisers: guard_clip's corner buffers stay uninitialised until written.
struct Corner {
    float x;
    float y;
    float w;
    std::array<float, 3> weights;
    std::uint32_t code;
};

// The result is zero on the plane, but the inside is positive for near, bottom and left and
// negative for far, top and right. guard_clip uses only ratios of two distances to the same plane,
// so the sign cancels out.
float plane_distance(const Corner& c, std::uint32_t bit, float near, float far) {
    switch (bit) {
    case clip_bit::kNear: return c.w - near;
    case clip_bit::kFar: return c.w - far;
    case clip_bit::kBottom: return c.y / 2.0f + c.w;
    case clip_bit::kTop: return c.y / 2.0f - c.w;
    case clip_bit::kLeft: return c.x / 2.0f + c.w;
    default: return c.x / 2.0f - c.w;
    }
}

} // namespace

// The factor is the only difference from screen_flags: at w = 1, x = 1.5 sets no side bit here
// (limit 2) but sets kRight there (limit 1).
std::uint32_t guard_flags(const ClipPos& pos, float near, float far) {
    return outcode(pos.v[0], pos.v[1], pos.v[2], near, far, 2.0f);
}

std::uint32_t screen_flags(const ClipPos& pos, float near, float far) {
    return outcode(pos.v[0], pos.v[1], pos.v[2], near, far, 1.0f);
}

int guard_clip(const ClipPos* pos, float near, float far, ClipCorner* out) {
    // One corner more than the limit: a plane may add one before the count is checked. The
    // buffers are left uninitialised and swapped by pointer; this runs per triangle.
    Corner buffers[2][kMaxClipCorners + 2];
    Corner* polygon = buffers[0];
    Corner* next = buffers[1];
    int count = 3;
    std::uint32_t any = 0;
    std::uint32_t all = ~0u;
    for (int i = 0; i < 3; ++i) {
        Corner& c = polygon[i];
        c.x = pos->v[static_cast<std::size_t>(3 * i)];
        c.y = pos->v[static_cast<std::size_t>(3 * i + 1)];
        c.w = pos->v[static_cast<std::size_t>(3 * i + 2)];
        c.weights = {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
        c.code = outcode(c.x, c.y, c.w, near, far, 2.0f);
        any |= c.code;
        all &= c.code;
    }
    // A bit shared by all three corners puts the whole triangle beyond that plane.
    if (all != 0) return 0;

    // Near comes first: with a positive near distance it leaves corners with positive w, where the
    // plain w in plane_distance agrees with the fabs(w) in outcode.
    static constexpr std::array<std::uint32_t, 6> planes{clip_bit::kNear, clip_bit::kFar,   clip_bit::kBottom,
                                                         clip_bit::kTop,  clip_bit::kLeft, clip_bit::kRight};
    for (std::uint32_t bit : planes) {
        if (!(any & bit)) continue;  // any: the codes of the current polygon's corners
        int kept = 0;
        std::uint32_t next_any = 0;
        for (int i = 0; i < count; ++i) {
            const Corner& p = polygon[i];
            const Corner& q = polygon[i + 1 == count ? 0 : i + 1];
            const bool p_out = (p.code & bit) != 0;
            const bool q_out = (q.code & bit) != 0;
            if (!p_out) {
                if (kept >= kMaxClipCorners) return 0;
                next[kept++] = p;
                next_any |= p.code;
            }
            if (p_out != q_out) {
                // An edge that crosses the plane adds its cut point after p if p was kept, or in
                // its place if not, so the polygon stays in order.
                if (kept >= kMaxClipCorners) return 0;
                const float dp = plane_distance(p, bit, near, far);
                const float dq = plane_distance(q, bit, near, far);
                const float denominator = dp - dq;
                Corner& c = next[kept++];
                // Example for the near plane at 0.5: p.w = 2 and q.w = 0 give dp = 1.5 and dq =
                // -0.5, so w = (0 * 1.5 + 2 * 0.5) / 2 = 0.5, right on the plane.
                auto mix = [&](float a, float b) { return (b * dp - a * dq) / denominator; };
                c.x = mix(p.x, q.x);
                c.y = mix(p.y, q.y);
                c.w = mix(p.w, q.w);
                // Weights are mixed in the same ratio as the position, so after several cuts they
                // still refer to the original triangle.
                for (std::size_t k = 0; k < 3; ++k) c.weights[k] = mix(p.weights[k], q.weights[k]);
                // A new corner may lie outside planes still to come, so it needs its own code.
                c.code = outcode(c.x, c.y, c.w, near, far, 2.0f);
                next_any |= c.code;
            }
        }
        if (kept < 3) return 0;
        std::swap(polygon, next);
        count = kept;
        any = next_any;
    }

    // Five corners come out as 0, 4, 1, 3, 2: each run of three is a triangle, and their windings
    // alternate.
    int front = 0;
    int back = count - 1;
    for (int i = 0; i < count; ++i) {
        const int source = (i % 2 == 0) ? front++ : back--;
        out[i].w = polygon[source].weights;
    }
    return count;
}

std::size_t append_clipped_triangle(std::array<std::uint32_t, 3> indices,
                                    std::span<const std::array<float, 3>> clip_xyw,
                                    std::span<const scene::Vertex> vertices, float near, float far,
                                    std::vector<ClipVertex>& out_vertices,
                                    std::vector<std::uint32_t>& out_indices) {
    for (std::uint32_t index : indices) {
        // Checked before anything is appended, so a bad index leaves both output lists untouched.
        if (index >= clip_xyw.size() || index >= vertices.size()) return 0;
    }
    // Sorting three by swaps: each swap flips the winding.
    bool same_winding = true;
    auto order = [&](std::size_t a, std::size_t b) {
        if (indices[a] > indices[b]) {
            std::swap(indices[a], indices[b]);
            same_winding = !same_winding;
        }
    };
    // Indices 7, 3, 5 become 3, 5, 7 after two swaps, so same_winding ends up true.
    order(0, 1);
    order(1, 2);
    order(0, 1);

    ClipPos pos;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& p = clip_xyw[indices[i]];
        pos.v[3 * i] = p[0];
        pos.v[3 * i + 1] = p[1];
        pos.v[3 * i + 2] = p[2];
    }
    std::array<ClipCorner, kMaxClipCorners> corners{};
    int n = guard_clip(&pos, near, far, corners.data());
    if (n < 3) return 0;

    // The lists may already hold earlier triangles, so new indices start from the current vertex
    // count.
    auto base = static_cast<std::uint32_t>(out_vertices.size());
    for (int i = 0; i < n; ++i) {
        ClipVertex v;
        // Sources go in sorted order, the order in which guard_clip saw the corners, so weight k
        // belongs to source k.
        for (std::size_t k = 0; k < 3; ++k) v.source[k] = vertices[indices[k]];
        v.weights = corners[static_cast<std::size_t>(i)].w;
        out_vertices.push_back(v);
    }
    std::size_t before = out_indices.size();
    for (int j = 0; j + 2 < n; ++j) {
        const auto& a = corners[static_cast<std::size_t>(j)].w;
        const auto& b = corners[static_cast<std::size_t>(j + 1)].w;
        const auto& c = corners[static_cast<std::size_t>(j + 2)].w;
        float det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                    a[2] * (b[0] * c[1] - b[1] * c[0]);
        // Pieces without area are skipped; their vertices stay in the list, unused by this piece.
        if (det == 0.0f || std::isnan(det)) continue;
        // The determinant's sign tells whether the piece turns like the sorted triangle. An uncut
        // triangle arrives as corners 0, 2, 1 with determinant -1; if same_winding is true, the
        // last two are exchanged and 0, 1, 2 is emitted.
        bool forward = (det > 0.0f) == same_winding;
        auto j32 = static_cast<std::uint32_t>(j);
        out_indices.push_back(base + j32);
        out_indices.push_back(forward ? base + j32 + 1 : base + j32 + 2);
        out_indices.push_back(forward ? base + j32 + 2 : base + j32 + 1);
    }
    return out_indices.size() - before;
}

} // namespace torv::render
