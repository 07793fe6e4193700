#pragma once

// Evens out light baked into rim textures from one side: each texel is located on the rim
// through the model's texture coordinates, texels are grouped into rings by their distance
// from the axle (x), and within each ring a linear light gradient across the wheel plane
// (y, z) is fitted and divided out, keeping the ring's mean colour. Alpha never changes.
// Pure functions; any thread.

#include "engine/scene/scene.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace torv {

struct RimTexelPlace {
    float radius = -1;  // from the axle, in texels; -1: on no usable triangle
    float dir_y = 1;    // unit direction from the axle in the wheel plane
    float dir_z = 0;
};

struct RimTexelPlaces {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<RimTexelPlace> places;  // row order
};

// A triangle vertex: its wheel-plane position and its texel position (u × width, v × height).
struct Corner {
    double y = 0;
    double z = 0;
    double u = 0;
    double v = 0;
};

// The places of one texture from the triangles (three consecutive corners each) that draw it.
RimTexelPlaces places_from_corners(std::uint32_t width, std::uint32_t height, const std::vector<Corner>& corners);

// The places of a texture of the model; 0 × 0 for an index that names none.
RimTexelPlaces rim_texel_places(const scene::Model& model, std::int32_t texture);

// Evens one texture in place; nothing for a texture without all its texels or places made for
// another size.
void even_ring_light(scene::Texture& texture, const RimTexelPlaces& places);

// How much brighter one side of the rings is than the other, relative to their brightness;
// 0 when it cannot be measured.
double ring_light_one_sidedness(const scene::Texture& texture, const RimTexelPlaces& places);

// Evens every texture the model draws with usable triangles; returns how many changed.
int even_rim_light(scene::Model& model);

// The one-sidedness of the texture with the most corners; nothing when none has any.
std::optional<double> rim_light_one_sidedness(const scene::Model& model);

} // namespace torv
