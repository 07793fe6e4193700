/*
 * Checks the CPU side of the shader inputs: the picture term and multiplier, the specular
 * exponent, the sheen bytes of a vertex and the fragment block of one primitive. The small
 * functions are tested alone first, and the fixture then shows their results arriving in the
 * block, combined from item, options and primitive. Expected numbers are mostly exact, since they
 * follow integer steps of 128 and 255.
 */
#include "engine/render/uniform_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace torv::render;

// Both x and w use 128 as neutral, so the scale is x × w / 16384. The first wanted value is that
// scale minus one, which makes 0 mean unchanged; the second is counted in steps of 1/255.
struct PictureCase {
    const char* name;
    std::int32_t x, w;
    bool additive;
    float want_x, want_y;
};

class PictureTerm : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureTerm, AsTheConsoleScalesColours) {
    const PictureCase& c = GetParam();
    auto term = picture_term(c.x, c.w, c.additive);
    EXPECT_EQ(term[0], c.want_x);
    EXPECT_EQ(term[1], c.want_y);
}

// half_scale gives 128 × 64 / 16384 - 1 = -0.5. In the additive rows 127 gives the same result as
// 128 and the second value is 0. Scales outside 0 to 255 are clamped first: 900 acts as 255 and -5
// as 0, which gives -1, black.
const PictureCase kPictureCases[] = {
    {"neutral", 128, 128, false, 0.0f, 0.0f},
    {"bright_full_scale", 255, 128, false, 1.0f, 1.0f / 255},
    {"bright_full_scale_additive", 255, 128, true, 255.0f * 128 / 16384 - 1, 0.0f},
    {"bright_127", 255, 127, false, 1.0f, 3.0f / 255},
    {"bright_127_additive", 255, 127, true, 0.9921875f, 0.0f},
    {"neutral_127", 128, 127, false, 0.0f, 1.0f / 255},
    {"neutral_127_additive", 128, 127, true, 0.0f, 0.0f},
    {"half_scale", 128, 64, false, -0.5f, 0.0f},
    {"scale_clamped_to_255", 128, 900, false, 128.0f * 255 / 16384 - 1, 0.0f},
    {"scale_clamped_to_0", 200, -5, false, -1.0f, 0.0f},
};
INSTANTIATE_TEST_SUITE_P(Cases, PictureTerm, ::testing::ValuesIn(kPictureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The result stays within 128 to 255: 2.0 would be 256 and is capped, while 0.5 and NaN fall back
// to neutral. Darkening is left to the tint, as the fade test below shows.
TEST(PictureMultiplier, BrightnessToConsoleSteps) {
    EXPECT_EQ(picture_multiplier(1.0f), 128);
    EXPECT_EQ(picture_multiplier(1.004f), 128);  // floor 128.5 is below 129
    EXPECT_EQ(picture_multiplier(1.5f), 192);
    EXPECT_EQ(picture_multiplier(2.0f), 255);
    EXPECT_EQ(picture_multiplier(0.5f), 128);
    EXPECT_EQ(picture_multiplier(std::nanf("")), 128);
}

// The thresholds 6 and 12 belong to the higher step, hence the values just below them.
TEST(SpecularExponent, FromShininess) {
    EXPECT_EQ(specular_exponent(0.0f), 4.0f);
    EXPECT_EQ(specular_exponent(5.99f), 4.0f);
    EXPECT_EQ(specular_exponent(6.0f), 8.0f);
    EXPECT_EQ(specular_exponent(11.99f), 8.0f);
    EXPECT_EQ(specular_exponent(12.0f), 16.0f);
}

TEST(SheenVertexBytes, ValuesWrapAtTwoHundredFiftySix) {
    torv::scene::Material material;
    // With a lighting scale of 1 a full channel is 128. The first channel reaches 300, and 300 -
    // 256 = 44 is kept instead of a clamp to 255.
    material.specular = {300.0f / 128, 1.0f, 0.5f};  // 300, 128 and 64 at full strength
    material.lighting_scale = 1.0f;
    // The eye straight above a face: its reflection points back up the light's way (c = 1).
    std::uint32_t bytes = sheen_vertex_bytes(material, {0, 0, 5}, {1, 1, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(bytes, 44u | 128u << 8 | 64u << 16);
    // Light from below the face: c is 0 on every channel.
    EXPECT_EQ(sheen_vertex_bytes(material, {0, 0, -1}, {1, 1, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}), 0u);
}

TEST(SheenVertexBytes, ExponentFollowsShininessAndNegativeValuesKeepTheirSign) {
    torv::scene::Material material;
    material.specular = {1, 1, 1};
    material.shininess = 7;  // exponent 8
    // Doubling the lighting scale raises full strength from 128 to 256, which brings the faint
    // 0.5^8 to exactly 1.
    material.lighting_scale = 2;
    // c = cos 60° = 0.5: 0.5^8 × 256 = 1.
    const float s = std::sqrt(3.0f) / 2;
    // The negative third light channel gives -1, which must wrap to 0xFF; clamping at zero would
    // give 0.
    std::uint32_t bytes = sheen_vertex_bytes(material, {s, 0, 0.5f}, {1, 1, -1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(bytes & 0xFFu, 1u);
    EXPECT_EQ((bytes >> 16) & 0xFFu, 0xFFu);  // -1 as a byte
}

// Holds the default item, options and primitive that a test alters before it calls fill. Each call
// starts from a fresh block, so several calls in one test don't affect each other except through
// these members.
class PrimitiveFragment : public ::testing::Test {
protected:
    FragmentUniforms fill(bool textured = true, DrawKind kind = DrawKind::Ordinary, std::uint8_t blend = 0) {
        FragmentUniforms fu;
        fu.output_mode[0] = 1;  // a frame field: left alone
        PrimitiveDraw draw;
        // The draw only points at the fixture's members, so changes made between calls are picked
        // up by the next one.
        draw.item = &item;
        draw.options = &options;
        draw.primitive = &primitive;
        draw.textured = textured;
        draw.kind = kind;
        draw.blend = blend;
        fill_primitive_fragment(fu, draw);
        return fu;
    }
    DrawItem item;
    DrawOptions options;
    torv::scene::Primitive primitive;
};

TEST_F(PrimitiveFragment, PlainPrimitiveOfADefaultItem) {
    FragmentUniforms fu = fill();
    // The first value is the alpha reference, with -1 for no test, and the last selects the
    // shading.
    EXPECT_EQ(fu.params, (Vec4{-1, 0, 0, kShadeGeneral}));
    EXPECT_EQ(fu.tint, (Vec4{1, 1, 1, 1}));
    EXPECT_EQ(fu.fog_color[3], 0.0f);
    EXPECT_EQ(fu.picture, (Vec4{0, 0, 0, 0}));
    EXPECT_EQ(fu.wheel_blur, (Vec4{0, 0, 0, 0}));
    EXPECT_EQ(fu.mat_emission[3], 1.0f);
    EXPECT_EQ(fu.mat_specular[3], 0.0f);  // no specular colour, no sheen
    EXPECT_EQ(fu.mat_diffuse, (Vec4{0.8f, 0.8f, 0.8f, 1}));
    EXPECT_EQ(fu.output_mode[0], 1.0f);
    // The default light direction is stored normalised: the length is about 1.00125, so x becomes
    // about 0.4494.
    const float l = std::sqrt(0.45f * 0.45f + 0.8f * 0.8f + 0.4f * 0.4f);
    EXPECT_FLOAT_EQ(fu.light_dir[0], 0.45f / l);
    EXPECT_EQ(fu.light_dir[3], 0.35f);
    EXPECT_EQ(fu.light_ambient, (Vec4{0.3f, 0.3f, 0.3f, 0}));
    // The fourth component of the second light tells whether it is present, so it is 0 here and 1
    // once an item brings two lights.
    EXPECT_EQ(fu.light2_dir[3], 0.0f);
}

TEST_F(PrimitiveFragment, UntexturedReflectionPrimitiveIsReflectionOnly) {
    primitive.flags = 0x12;
    primitive.reflection_alpha_ref = 0.25f;
    primitive.reflection_alpha = 0.6f;
    item.reflection_scale = 0.5f;
    FragmentUniforms fu = fill(false, DrawKind::ReflectionFirstPass);
    // This pass adds 2 to the alpha reference, so 2.25 carries both the pass and the reference
    // 0.25. The third value is the base 0.4 times the item's reflection scale.
    EXPECT_EQ(fu.params, (Vec4{2.25f, 0, 0.4f * 0.5f, kShadeReflection}));
    EXPECT_EQ(fu.env_c1[3], 0.6f);
    EXPECT_EQ(fu.mat_emission[3], 128.0f / 255.0f);
    EXPECT_EQ(fill(false, DrawKind::ReflectionSecondPass).env_c1[3], 0.0f);
    // Textured and lit, the same flags mix the environment in instead.
    EXPECT_EQ(fill(true).params, (Vec4{-1, 0, 0.35f, kShadeGeneral}));
}

TEST_F(PrimitiveFragment, AlphaReferencesByDrawAndPass) {
    primitive.flags = prim::kAlphaTest;
    // Without a reference of its own, an unblended primitive is cut at 0.5 and a blended one at
    // 0.02, which keeps its soft edges. The second alpha pass adds 2 to the same reference.
    EXPECT_EQ(fill(true, DrawKind::Ordinary, 0).params[0], 0.5f);
    EXPECT_EQ(fill(true, DrawKind::Ordinary, 1).params[0], 0.02f);
    EXPECT_EQ(fill(true, DrawKind::AlphaSecondPass, 1).params[0], 2.02f);
    item.wheel_blur = 1;
    item.alpha_ref_override = 0.75f;
    EXPECT_EQ(fill().params[0], 0.75f);
    primitive.alpha_ref = 0.1f;  // its own reference wins over the override
    EXPECT_EQ(fill().params[0], 0.1f);
}

TEST_F(PrimitiveFragment, SheenAndSphereModes) {
    primitive.material.material_lighting = 1;
    primitive.material.sheen = 1;
    primitive.material.shininess = 20;
    FragmentUniforms fu = fill();
    EXPECT_EQ(fu.params[3], kShadeSheen);
    // Shininess 20 lies above the last threshold of 12, so the exponent is 16.
    EXPECT_EQ(fu.mat_specular[3], 16.0f);
    EXPECT_EQ(fu.mat_ambient[3], 1.0f);
    // Unlit wins over sheen: the shading returns to the general one and the second value becomes
    // 1.
    primitive.flags = prim::kUnlit;
    EXPECT_EQ(fill().params, (Vec4{-1, 1, 0, kShadeGeneral}));

    primitive.flags = prim::kEnvMapped | prim::kAdditive;
    item.sphere_env = 1;
    EXPECT_EQ(fill().params, (Vec4{-1, 0, 1, kShadeSphere}));
    primitive.reflection_mode = 3;  // the vertex stage maps the texture
    EXPECT_EQ(fill().params, (Vec4{-1, 1, 0, 0}));
}

TEST_F(PrimitiveFragment, ItemLightsWithoutDirectionalLightsGiveAmbientOnly) {
    ItemLights lights;
    lights.count = 0;
    lights.ambient = {0.5f, 0.25f, 1};
    // A colour is set although the count is 0, to prove that the count decides and stale entries
    // are ignored.
    lights.diffuse[0] = {1, 1, 1};
    item.lights = &lights;
    item.ambient_scale = 2;
    FragmentUniforms fu = fill();
    // Ambient is scaled without a clamp, so 1 × 2 stays 2.
    EXPECT_EQ(fu.light_ambient, (Vec4{1, 0.5f, 2, 0}));
    EXPECT_EQ(fu.light_dir, (Vec4{0, 1, 0, 0.35f}));
    EXPECT_EQ(fu.light_diffuse, (Vec4{0, 0, 0, 0}));
    EXPECT_EQ(fu.light_specular, (Vec4{0, 0, 0, 0}));
    lights.count = 2;
    // A length of 3 checks that item directions are normalised too; unnormalised, it would make
    // the light three times as strong.
    lights.dir[0] = {0, 0, 3};
    lights.dir[1] = {1, 0, 0};
    item.diffuse_scale = 0.5f;
    fu = fill();
    EXPECT_EQ(fu.light_dir, (Vec4{0, 0, 1, 0.35f}));
    EXPECT_EQ(fu.light_diffuse, (Vec4{0.5f, 0.5f, 0.5f, 0}));
    EXPECT_EQ(fu.light2_dir, (Vec4{1, 0, 0, 1}));
    EXPECT_EQ(fu.light3_dir[3], 0.0f);
}

TEST_F(PrimitiveFragment, ItemTintScalesBrightnessAndOpacity) {
    item.brightness = 0.5f;
    item.opacity = 0.8f;
    item.tint = {1, 0.5f, 0, 0.5f};
    // Colour is tint × brightness, so 0.5 × 0.5 = 0.25, and alpha is tint × opacity, 0.5 × 0.8 =
    // 0.4. Brightness leaves alpha alone.
    EXPECT_EQ(fill().tint, (Vec4{0.5f, 0.25f, 0, 0.4f}));
}

TEST_F(PrimitiveFragment, FadeFogTintRegionAndPicture) {
    // A default item has 0 in the fade slot, so a complete fade is stored as 0.001 to stay
    // distinct from it.
    item.fade = 0;
    // Negative opacity is clamped to 0, as the tint's alpha shows.
    item.opacity = -2;
    item.brightness = 0.5f;
    item.color_scale = 64;
    options.fog_on = 1;
    primitive.uv_region = {0.1f, 0.2f, 0.3f, 0.4f};
    primitive.has_fog_color = 1;
    primitive.fog_color = {0.1f, 0.2f, 0.3f};
    FragmentUniforms fu = fill();
    EXPECT_EQ(fu.wheel_blur[2], 0.001f);
    EXPECT_EQ(fu.tint, (Vec4{0.5f, 0.5f, 0.5f, 0}));
    EXPECT_EQ(fu.fog_color, (Vec4{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(fu.uv_region, (Vec4{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(fu.picture[0], -0.5f);  // 128 × 64 / 16384 - 1
    item.fade = 0.5f;
    // With both flags set the fog goes off although options.fog_on is still 1.
    item.pinned = 1;
    item.after_scene = 1;
    fu = fill(false);
    EXPECT_EQ(fu.wheel_blur[2], 0.5f);
    EXPECT_EQ(fu.fog_color[3], 0.0f);
    EXPECT_EQ(fu.uv_region, (Vec4{0, 0, 0, 0}));  // untextured
    EXPECT_EQ(fu.picture, (Vec4{0, 0, 0, 0}));   // after-scene items are neutral
    options.clear_color[3] = 0.5f;
    // With this clear colour the slot is 1 for an unblended draw and 0 for a blended one.
    EXPECT_EQ(fill().grade2[3], 1.0f);
    EXPECT_EQ(fill(true, DrawKind::Ordinary, 1).grade2[3], 0.0f);
}

} // namespace
