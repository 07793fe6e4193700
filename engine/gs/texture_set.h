#pragma once

// Tex1 texture sets as scene textures: paint variants (colour-table overrides stored in the
// set), computed paints, first colour-table animation states, texture-pack replacements,
// livery overlays and the sampling flags of the console's CLAMP and TEX1 words. Keeps no
// state; any thread.

#include "engine/gs/car_paint.h"
#include "engine/gs/clut_animation.h"
#include "engine/gs/texture_pack.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torv::scene {
struct Texture;
}

namespace torv::vxm1 {

// One entry of a paint variant: texture `texture` reads its colour table here instead.
struct ClutOverride {
    std::uint32_t texture = 0;
    std::uint32_t cbp = 0;
    std::uint32_t csa = 0;
    std::uint32_t cpsm = 0;
};
using PaintVariant = std::vector<ClutOverride>;

// The set's paint variants in table order; none for bytes that are not a Tex1 set or have no
// table. Throws FormatError("read past end of buffer") for a table outside the set or one
// that declares more entries than the set has words.
std::vector<PaintVariant> paint_variants(std::span<const std::uint8_t> bytes);

// Appends the set's textures to `out`, texture i named `name` + i, each replaced by its
// picture in `pack` when there is one; returns the index of the first appended. `variant` 0 or out of range decodes as stored. Throws FormatError for a bad
// set before appending anything.
int decode_texture_set(std::span<const std::uint8_t> bytes, std::vector<scene::Texture>& out, const std::string& name,
                       int variant, ClutTextures* clut_out, const texture_pack::Pack* pack, const ComputedPaint* paint,
                       const texture_pack::Pack* livery_pack, bool base_level_only);

// Replaces a decoded texture (texels of width × height) by its picture in `pack`, filtered and
// with its mip levels; false and unchanged without a picture or a pack.
bool take_pack_picture(const texture_pack::Pack* pack, scene::Texture& texture);

} // namespace torv::vxm1
