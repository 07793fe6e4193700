#include "engine/render/uniform_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace torv::render;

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

TEST(PictureMultiplier, BrightnessToConsoleSteps) {
    EXPECT_EQ(picture_multiplier(1.0f), 128);
    EXPECT_EQ(picture_multiplier(1.004f), 128);  // floor 128.5 is below 129
    EXPECT_EQ(picture_multiplier(1.5f), 192);
    EXPECT_EQ(picture_multiplier(2.0f), 255);
    EXPECT_EQ(picture_multiplier(0.5f), 128);
    EXPECT_EQ(picture_multiplier(std::nanf("")), 128);
}

TEST(SpecularExponent, FromShininess) {
    EXPECT_EQ(specular_exponent(0.0f), 4.0f);
    EXPECT_EQ(specular_exponent(5.99f), 4.0f);
    EXPECT_EQ(specular_exponent(6.0f), 8.0f);
    EXPECT_EQ(specular_exponent(11.99f), 8.0f);
    EXPECT_EQ(specular_exponent(12.0f), 16.0f);
}

TEST(SheenVertexBytes, ValuesWrapAtTwoHundredFiftySix) {
    torv::scene::Material material;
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
    material.lighting_scale = 2;
    // c = cos 60° = 0.5: 0.5^8 × 256 = 1.
    const float s = std::sqrt(3.0f) / 2;
    std::uint32_t bytes = sheen_vertex_bytes(material, {s, 0, 0.5f}, {1, 1, -1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(bytes & 0xFFu, 1u);
    EXPECT_EQ((bytes >> 16) & 0xFFu, 0xFFu);  // -1 as a byte
}

} // namespace
