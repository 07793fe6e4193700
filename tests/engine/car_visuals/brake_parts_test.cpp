// How bright a hot brake's disc is drawn: glow squared times the scale, in 128ths, cut to
// 255/128.

#include "engine/car_visuals/brake_parts.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(BrakeGlowFix, SquaredScaledAndCutIn128ths) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct { const char* name; float glow, scale, want; } cases[] = {
        {"full", 1, 1, 1.0f},
        {"capped", 1, 2, 255.0f / 128},
        {"half_glow", 0.5f, 1, 0.25f},
        {"half_glow_double_scale", 0.5f, 2, 0.5f},
        {"negative_glow_squares", -0.5f, 1, 0.25f},
        {"negative_scale", 1, -1, 0},
        {"cut_down", 0.1f, 1, 1.0f / 128},          // 1.28 -> 1
        {"just_below_one_step", 0.088f, 1, 0},      // 0.99 -> 0
        {"nan_glow", nan, 1, 0},
        {"infinite_scale", 1, inf, 255.0f / 128},
        {"zero_glow_infinite_scale", 0, inf, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(torv::brake_glow_fix(c.glow, c.scale), c.want) << c.name;
}

} // namespace
