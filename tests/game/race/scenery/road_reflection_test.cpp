// The road reflection's values without a GPU: the extent, the reflection colour of the
// environment block, the composite's texture coordinates and colour.
#include "game/race/scenery/road_reflection.h"

#include "tests/support/effect_files.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelv::race {
namespace {

TEST(RoadReflection, Extent) {
    EXPECT_EQ(road_reflection_extent(64, 0), (std::array<float, 3>{64.5f, -0.5f, -0.5f}));
    EXPECT_EQ(road_reflection_extent(128, 3), (std::array<float, 3>{125.5f, 2.5f, -0.5f}));
}

TEST(RoadReflection, ColourOfTheEnvironmentBlock) {
    EXPECT_EQ(road_reflection_color(std::vector<std::uint8_t>(3103, 0)), 0x808080u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::array<float, 3> colour;
        float scale;
        std::uint32_t want;
    };
    // byte = min(max(scale × c, 0) × 128 + 0.5, 255), truncated.
    for (const Case& c : {Case{"full", {1, 1, 1}, 1, 0x808080u}, Case{"scaled", {0.5f, 0.25f, 1}, 0.5f, 0x401020u},
                          Case{"negative", {-1, 0.1f, 3}, 1, 0xFF0D00u}, Case{"negative scale", {1, 1, 1}, -2, 0},
                          Case{"not a number", {nan, 1, 1}, 1, 0x808000u}}) {
        test::WetRoadRecord r;
        r.reflection_color = c.colour;
        r.reflection_scale = c.scale;
        auto env = test::wet_env(r).bytes();
        env.resize(3104);
        EXPECT_EQ(road_reflection_color(env), c.want) << c.name;
    }
}

TEST(RoadReflection, CompositeCoordinatesMakeUpForTheDrift) {
    RoadReflection r;
    r.texels = {64, 32};
    const torv::render::Frustum f{-1, 1, -0.5f, 0.5f};
    // No blur: the scale is (texels + 0.5) / texels; the corners reach 1 % past the view.
    r.blur_passes = 0;
    auto uv = r.composite_uv(f);
    const float su = 64.5f / 64.0f;
    const float sv = 32.5f / 32.0f;
    EXPECT_NEAR(uv[0][0], -0.005f * su, 1e-7f);
    EXPECT_NEAR(uv[0][1], -0.005f * sv, 1e-7f);
    EXPECT_FLOAT_EQ(uv[2][0], 1.005f * su);
    EXPECT_FLOAT_EQ(uv[2][1], 1.005f * sv);
    EXPECT_FLOAT_EQ(uv[1][0], uv[2][0]);
    EXPECT_FLOAT_EQ(uv[3][1], uv[2][1]);
    r.blur_passes = 4;
    uv = r.composite_uv(f);
    EXPECT_FLOAT_EQ(uv[2][0], 1.005f * 60.5f / 64.0f);
    EXPECT_FLOAT_EQ(uv[2][1], 1.005f * 28.5f / 32.0f);

    // min(255, (c × 255 + 127) / 128): 128 and above composite at 255.
    r.color = {128, 64, 200};
    EXPECT_EQ(r.composite_color(), 0xFFFF80FFu);
    r.color = {127, 1, 0};
    EXPECT_EQ(r.composite_color(), 0xFF0002FEu);  // 32,512 / 128 = 254
}

} // namespace
} // namespace kelv::race
