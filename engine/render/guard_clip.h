#pragma once

#include "engine/scene/scene.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

// The guard band in clip space: triangles with a corner nearer than the near distance,
// beyond the far distance, or outside twice the visible width or height are cut on the CPU
// and drawn as pieces, each corner rebuilt on the GPU from the source triangle's three
// vertices and barycentric weights.
namespace torv::render {

// One triangle in clip space: x, y, w of corners 0, 1 and 2.
struct ClipPos {
    std::array<float, 9> v{};
};

// The barycentric weights of one output corner (they sum to 1).
struct ClipCorner {
    std::array<float, 3> w{};
};

// One vertex of the clip stream: the three source vertices in the GPU vertex layout, then the
// corner's weights.
struct ClipVertex {
    std::array<scene::Vertex, 3> source{};
    std::array<float, 3> weights{};
};
static_assert(sizeof(ClipVertex) == 120);

// Outcode bits of a clip-space point.
namespace clip_bit {
inline constexpr std::uint32_t kRight = 1;
inline constexpr std::uint32_t kLeft = 2;
inline constexpr std::uint32_t kTop = 4;
inline constexpr std::uint32_t kBottom = 8;
inline constexpr std::uint32_t kFar = 16;  // only while the far distance is above 0
inline constexpr std::uint32_t kNear = 32;
} // namespace clip_bit

inline constexpr int kMaxClipCorners = 8;

// The outcode of the ClipPos's first point against the guard band (twice the visible
// region) and against the visible region.
std::uint32_t guard_flags(const ClipPos& pos, float near, float far);
std::uint32_t screen_flags(const ClipPos& pos, float near, float far);

// Cuts the triangle to the guard region; writes the weights of the polygon's corners in
// strip order (0, n-1, 1, n-2, ...) and returns n: 0 when nothing is left or the polygon
// would pass kMaxClipCorners, else 3 to 8. out holds kMaxClipCorners.
int guard_clip(const ClipPos* pos, float near, float far, ClipCorner* out);

// Whether the CPU treats a transformed vertex as outside the guard region; slightly wider
// than the vertex program's test, so every triangle the GPU drops is clipped here. Inline:
// it runs once per vertex of every clipped mesh.
inline bool clip_vertex_outside(float x, float y, float w, float near, float far) {
    if (!(w >= near * 1.0001f + 0.000001f)) return true;  // NaN counts as outside
    const float limit = 2.0f * w * 0.9999f;
    if (!(std::fabs(x) <= limit) || !(std::fabs(y) <= limit)) return true;
    return far > 0.0f && w > far * 0.9999f;
}

// Clips one triangle given by mesh-local indices and the clip-space (x, y, w) of its
// vertices: the corners go to guard_clip in ascending index order, so a shared edge is cut
// the same way from both sides, and the pieces are appended with the triangle's winding.
// Returns the number of indices appended.
std::size_t append_clipped_triangle(std::array<std::uint32_t, 3> indices,
                                    std::span<const std::array<float, 3>> clip_xyw,
                                    std::span<const scene::Vertex> vertices, float near, float far,
                                    std::vector<ClipVertex>& out_vertices,
                                    std::vector<std::uint32_t>& out_indices);

} // namespace torv::render
