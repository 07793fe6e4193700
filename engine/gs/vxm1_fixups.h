#pragma once

// Fix-ups run on built models before upload, so that a desktop GPU's filtering and depth rules
// give the console's picture: colours for fully transparent texels, clamped sampling for
// primitives that stay inside their texture, and coplanar decals flagged to draw on top.
// All work in place, never throw on data (textures whose texel count does not match their
// size are left alone, indices past a list are skipped) and keep no state; any thread.

#include "engine/scene/scene.h"

#include <cstdint>
#include <vector>

namespace torv::vxm1 {

// Primitive flags these fix-ups read or set.
inline constexpr std::uint32_t kFlagEnvMap = 0x10;
inline constexpr std::uint32_t kFlagNoDepthWrite = 0x40;
inline constexpr std::uint32_t kFlagCoplanarOverlay = 0x20000;
inline constexpr std::uint32_t kFlagClampU = 0x40000;
inline constexpr std::uint32_t kFlagClampV = 0x80000;

// The sweep record of mark_coplanar_overlays, one per triangle.
struct Box {
    float min_x = 0, min_y = 0, min_z = 0;
    float max_x = 0, max_y = 0, max_z = 0;
    float nx = 0, ny = 0, nz = 0;
    std::uint32_t primitive = 0;
    std::uint32_t triangle = 0;
};

// Gives every texel of alpha 0 the rounded mean colour of its coloured 3x3 neighbours, pass
// after pass; wrap_u / wrap_v take neighbours across the left-right / top-bottom edges.
void colour_cut_texels(scene::Texture& texture, bool wrap_u, bool wrap_v);
void colour_cut_texels(scene::Texture& texture);

// Flags primitives whose texture coordinates stay in 0..1 for clamped sampling and confines
// `uv_region` where the used rectangle has a visible border. Returns the primitives changed.
int mark_inside_uvs(scene::Mesh& mesh, const std::vector<scene::Vertex>* extra_vertices,
                    const std::vector<scene::Texture>* textures);

// Whether the texel line just inside the bound (axis 0: U, 1: V) differs clearly from the line
// just outside it, over the used range across.
bool edge_differs(const scene::Texture& texture, int axis, float bound, bool high_side, float across_min, float across_max);

// Flags primitives lying on the faces of other primitives (the later one of a coplanar pair).
// Returns the number flagged.
int mark_coplanar_overlays(scene::Mesh& mesh);

} // namespace torv::vxm1
