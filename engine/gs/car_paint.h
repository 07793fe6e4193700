#pragma once

// Car paints beyond a texture set's own variants, and livery pictures laid over car
// textures. Colours and texels are RGBA words, red lowest; computed colours carry alpha 0.
// Pure functions on plain texel lists; nothing here throws.

#include "engine/gs/texture_pack.h"

#include <cstdint>
#include <vector>

namespace torv::scene {
struct Texture;
}

namespace torv::vxm1 {

// A body colour the set has no variant for, fitted from all its variants.
struct ComputedPaint {
    std::uint32_t colour = 0;
    std::int32_t variant = 0; // fallback variant; also the source of alpha and still texels
    std::vector<std::uint32_t> variant_colours; // reference body colour of each variant
};

// A texture as decoded before any overlay.
struct TemplateTexels {
    const std::uint32_t* texels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Per texture, its texels per variant. One body colour per variant: the mean of the texels
// that change between variants; all zero when none does.
std::vector<std::uint32_t> paint_body_colours(const std::vector<std::vector<std::vector<std::uint32_t>>>& lists);
// The paint's colour scaled to the brightness of the car's own paint.
std::uint32_t computed_body_colour(const ComputedPaint& paint, const std::vector<std::uint32_t>& body_colours);
// One texture's texels for the target colour, from its texels per variant.
std::vector<std::uint32_t> computed_paint_texels(const std::vector<std::vector<std::uint32_t>>& entries,
                                                 const std::vector<std::uint32_t>& body_colours,
                                                 std::uint32_t target, std::int32_t variant);

// Per picture texel, how much of the picture shows (0..255): where it differs from the
// template, as far as its alpha allows.
std::vector<std::uint8_t> livery_coverage(const texture_pack::Image& picture, const TemplateTexels& templ);
// Lays the picture over the texture where it differs from the template; the texture grows to
// the picture's size and keeps the coverage as its overlay mask.
void overlay_livery(scene::Texture& texture, const texture_pack::Image& picture, const TemplateTexels& templ);

} // namespace torv::vxm1
