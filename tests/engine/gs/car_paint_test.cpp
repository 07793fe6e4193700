/*
 * Checks how car paint is worked out and how a livery picture is laid over a texture. The first
 * half measures a body colour per paint variant, scales a computed paint by the car's brightness
 * and fits texels for a colour that no variant has. The second half turns the difference between a
 * picture and its template into coverage, then blends the picture in by that coverage and keeps it
 * as the texture's mask. Inputs are tiny, so every expected texel can be worked out by hand.
 */
#include "engine/gs/car_paint.h"

#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace torv::vxm1 {
namespace {

using Texels = std::vector<std::uint32_t>;

TEST(CarPaint, OnlyTexelsThatChangeMeasureTheBody) {
    const Texels still(4, 0xff102030u);
    // One texel of the second texture changes between the variants.
    const Texels a = {0xff000000u, 0xff0000ffu, 1, 2}, b = {0xff000000u, 0xff00ff00u, 1, 2};
    // The outer list holds textures, the inner one a texel list per variant. Only texel 1 of the
    // second texture differs, so it alone gives the two colours, with the alpha byte dropped.
    EXPECT_EQ(paint_body_colours({{still, still}, {a, b}}), (Texels{0x0000ff, 0x00ff00}));
    EXPECT_EQ(paint_body_colours({{still, still}, {a, a}}), (Texels{0, 0}));
    EXPECT_TRUE(paint_body_colours({}).empty());
    // A texture with fewer entries or unequal lengths takes no part.
    EXPECT_EQ(paint_body_colours({{a}, {a, b}, {a, Texels{1}}}), (Texels{0x0000ff, 0x00ff00}));
}

TEST(CarPaint, TheBodyColourFollowsTheCarsBrightness) {
    ComputedPaint paint;
    paint.colour = 0x204080;
    paint.variant_colours = {0x808080, 0x808080};
    EXPECT_EQ(computed_body_colour(paint, {0x808080, 0x808080}), 0x204080u);        // factor 1
    EXPECT_EQ(computed_body_colour(paint, {0x404040, 0x404040}), 0x102040u);        // factor 0.5
    EXPECT_EQ(computed_body_colour(paint, {0xffffff, 0xffffff}), 0x408000u | 0xff); // 2.0 at most, clamped
    // The ratio 1 / 128 is raised to 0.2, and each channel is rounded to the nearest integer: 32
    // gives 6.4, so 6; 64 gives 12.8, so 13; 128 gives 25.6, so 26.
    EXPECT_EQ(computed_body_colour(paint, {0x010101, 0x010101}), 0x060d1au);        // 0.2 at least
    EXPECT_EQ(computed_body_colour(paint, {0, 0}), 0x204080u); // nothing measured: unchanged
    // These lumas are the divisor of the factor, so variants this dark leave the colour as it is
    // instead of producing a huge ratio.
    paint.variant_colours = {0x000001, 0x000001}; // lumas sum to 1 or less
    EXPECT_EQ(computed_body_colour(paint, {0x808080, 0x808080}), 0x204080u);
}

TEST(CarPaint, ComputedTexelsFollowALinearBody) {
    // Texel 0 is the body colour itself, texel 1 never changes.
    const Texels body = {0x000010, 0x000040, 0x000080};
    std::vector<Texels> entries;
    for (std::uint32_t c : body) entries.push_back({0x7f000000u | c, 0x11223344u});
    // The target 0x60 lies between the variants 0x40 and 0x80. Texel 0 equals the body colour in
    // all three, so the fitted line gives 0x60 again; alpha 0x7f stays.
    const Texels out = computed_paint_texels(entries, body, 0x000060, 1);
    EXPECT_EQ(out, (Texels{0x7f000060u, 0x11223344u}));
    // Two body colours cannot be paired with three variants, so one variant is returned as it is:
    // number 7 is held to the last index, 2.
    EXPECT_EQ(computed_paint_texels(entries, {1, 2}, 0, 7), entries[2]); // body colours do not match
    EXPECT_TRUE(computed_paint_texels({}, body, 0, 0).empty());
}

TEST(CarPaint, TheVariantMatchingTheTargetWeighsMost) {
    // Three variants that disagree with a line: the fit leans to the one the target matches.
    const Texels body = {0x000000, 0x000040, 0x000080};
    // The outer two variants alone would put 0x40 at the target; the middle one pulls the result
    // up towards its own 0x50, but not past it.
    const std::vector<Texels> entries = {{0xff000000u}, {0xff000050u}, {0xff000080u}};
    const std::uint32_t near = computed_paint_texels(entries, body, 0x000040, 0)[0] & 0xFF;
    EXPECT_GT(near, 0x40u);
    EXPECT_LE(near, 0x50u);
}

texture_pack::Image picture(std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
    return {w, h, Texels(std::size_t{w} * h, colour)};
}

scene::Texture texture(std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
    scene::Texture t;
    t.width = w;
    t.height = h;
    t.texels.assign(std::size_t{w} * h, colour);
    // Set on purpose, so that the tests can tell whether an overlay cleared it.
    t.nearest = 1;
    return t;
}

TEST(CarPaint, CoverageGrowsWithTheDifferenceAsFarAsAlphaAllows) {
    const Texels templ(4, 0xff000000u);
    const TemplateTexels t{templ.data(), 2, 2};
    texture_pack::Image p{4, 1, {0xff000006u, 0xff00000cu, 0xff000012u, 0x0000ffffu}};
    // Against a black template, red differences of 6, 12 and 18 cover nothing, half (127.5,
    // rounded to 128) and fully. The last texel differs by 255, but its alpha of 0 wins.
    EXPECT_EQ(livery_coverage(p, t), (std::vector<std::uint8_t>{0, 128, 255, 0}));
    // With no template there is no difference to measure, and the picture's alpha alone decides.
    EXPECT_EQ(livery_coverage(p, TemplateTexels{}), (std::vector<std::uint8_t>{255, 255, 255, 0}));
    EXPECT_EQ(livery_coverage(picture(0, 3, 0), t).size(), 0u);
}

TEST(CarPaint, ALiveryLikeItsTemplateChangesNothing) {
    scene::Texture tex = texture(4, 4, 0xff102030u);
    const Texels templ = tex.texels;
    // With no texel covering, the texture is not even enlarged to the picture's 8 x 8.
    overlay_livery(tex, picture(8, 8, 0xff162636u), {templ.data(), 4, 4}); // 6 off per channel
    EXPECT_EQ(tex.width, 4u);
    EXPECT_EQ(tex.texels, templ);
    EXPECT_EQ(tex.overlay_mask, nullptr);
    EXPECT_EQ(tex.nearest, 1);
}

TEST(CarPaint, ALargerLiveryGrowsTheTextureAndKeepsItsCoverage) {
    scene::Texture tex = texture(256, 256, 0x80000000u);
    // A separate copy is needed: TemplateTexels holds a bare pointer, and the overlay resizes and
    // rewrites the texture's own texels.
    const Texels templ = tex.texels;
    texture_pack::Image p = picture(512, 256, 0xff0000ffu);
    for (std::uint32_t x = 0; x < 512; ++x) p.texels[x] = 0x000000ffu; // top row: alpha 0, never covers
    overlay_livery(tex, p, {templ.data(), 256, 256});
    EXPECT_EQ(tex.width, 512u);
    EXPECT_EQ(tex.height, 256u);
    EXPECT_EQ(tex.nearest, 0);
    ASSERT_NE(tex.overlay_mask, nullptr);
    EXPECT_EQ(*tex.overlay_mask, livery_coverage(p, {templ.data(), 256, 256}));
    EXPECT_EQ(tex.texels[5], 0x80000000u);            // alpha 0 row: the texture
    EXPECT_EQ(tex.texels[512 * 9 + 5], 0x800000ffu);  // covered: the picture, the texture's alpha
    const scene::Texture copy = tex;
    EXPECT_EQ(copy.overlay_mask, tex.overlay_mask); // copies share the mask
}

TEST(CarPaint, TheTextureIsSampledUpBilinearlyUnderAWiderLivery) {
    scene::Texture tex = texture(2, 1, 0xff000000u);
    tex.nearest = 0;
    tex.texels[1] = 0xff0000ffu;
    const Texels templ = tex.texels;
    // Only the first picture texel covers; the others show the texture.
    texture_pack::Image p{4, 1, {0xff00ff00u, 0x00ffffffu, 0x00ffffffu, 0x00ffffffu}};
    overlay_livery(tex, p, {templ.data(), 2, 1});
    // Texel centres are lined up when two texels spread over four: the sampling points are -0.25,
    // 0.25, 0.75 and 1.25, the outer ones held to the edge. Red is thus 0, 63.75, 191.25 and 255,
    // rounded to 0x00, 0x40, 0xbf and 0xff; the first texel shows the picture instead.
    EXPECT_EQ(tex.texels, (Texels{0xff00ff00u, 0xff000040u, 0xff0000bfu, 0xff0000ffu}));
    EXPECT_EQ(*tex.overlay_mask, (std::vector<std::uint8_t>{255, 0, 0, 0}));
}

TEST(CarPaint, ASmallerLiveryIsSampledUp) {
    scene::Texture tex = texture(4, 4, 0xff000000u);
    tex.nearest = 0;
    const Texels templ = tex.texels;
    overlay_livery(tex, picture(2, 2, 0xffffffffu), {templ.data(), 4, 4});
    EXPECT_EQ(tex.width, 4u);
    EXPECT_EQ(tex.texels, Texels(16, 0xffffffffu));
    EXPECT_EQ(*tex.overlay_mask, std::vector<std::uint8_t>(16, 255));
    scene::Texture bad = texture(4, 4, 0);
    // Fifteen texels no longer match 4 x 4, and such a texture gets no mask.
    bad.texels.pop_back();
    overlay_livery(bad, picture(2, 2, 0xffffffffu), {});
    EXPECT_EQ(bad.overlay_mask, nullptr);
}

} // namespace
} // namespace torv::vxm1
