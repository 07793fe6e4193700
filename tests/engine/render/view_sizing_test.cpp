/*
 * Feeds hand-computed inputs to size_view and lowered_cap. Each SizingCase goes through the
 * SizeView fixture, whose body compares the supersampling factor, the frame size and the target
 * size. The small helpers take and return SizingInputs by value, so one row can nest them without
 * touching another row.
 */
#include "engine/render/view_sizing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace torv::render {
namespace {

// The name becomes the test's suffix through the lambda at the end of the suite, so it must be
// unique and hold just letters, digits or underscores.
struct SizingCase {
    std::string name;
    SizingInputs in;
    float factor;
    std::int32_t frame_width, frame_height, target_width, target_height;
};

SizingInputs inputs(float w, float h, float scale = 1.0f, float ceiling = 1.0f) {
    SizingInputs in;
    in.pixel_width = w;
    in.pixel_height = h;
    in.render_scale = scale;
    in.render_ceiling = ceiling;
    return in;
}

class SizeView : public ::testing::TestWithParam<SizingCase> {};

TEST_P(SizeView, GivesFactorFrameAndTarget) {
    const SizingCase& c = GetParam();
    ViewSize size = size_view(c.in);
    EXPECT_FLOAT_EQ(size.factor, c.factor);
    EXPECT_EQ(size.frame_width, c.frame_width);
    EXPECT_EQ(size.frame_height, c.frame_height);
    EXPECT_EQ(size.target_width, c.target_width);
    EXPECT_EQ(size.target_height, c.target_height);
}

SizingInputs with_fixed(SizingInputs in, std::int32_t w, std::int32_t h) {
    in.fixed_width = w;
    in.fixed_height = h;
    return in;
}

SizingInputs without_supersampling(SizingInputs in) {
    in.no_supersample = true;
    return in;
}

SizingInputs with_cap(SizingInputs in, float cap) {
    in.cap = cap;
    return in;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeView,
    ::testing::Values(
        // 16384 / 3000 is above the cap of 4.
        SizingCase{"Wide3000", inputs(3000, 100, 4, 4), 4.0f, 12000, 400, 12000, 400},
        SizingCase{"Wide20000", inputs(20000, 100, 4, 4), 1.0f, 20000, 100, 20000, 100},
        SizingCase{"ScaleAndCeiling", inputs(400, 300, 1.5f, 2.0f), 4.0f, 600, 450, 800, 600},
        SizingCase{"CeilingLimitedByFactor", with_cap(inputs(400, 300, 1.0f, 3.0f), 2.0f), 2.0f, 400, 300, 800, 600},
        SizingCase{"NoSupersample", without_supersampling(inputs(400, 300, 1.5f, 2.0f)), 1.0f, 400, 300, 400, 300},
        SizingCase{"TargetAtLeastHalf", inputs(400, 300, 0.25f, 0.25f), 4.0f, 100, 75, 200, 150},
        SizingCase{"HalvesRoundAway", inputs(3, 5, 0.5f, 0.5f), 4.0f, 2, 3, 2, 3},
        SizingCase{"AtLeastOnePixel", inputs(1, 1, 0.1f, 0.1f), 4.0f, 1, 1, 1, 1},
        SizingCase{"FixedSize", with_fixed(inputs(400, 300, 1.5f, 2.0f), 640, 480), 4.0f, 640, 480, 640, 480},
        // A fixed width without a fixed height is ignored.
        SizingCase{"FixedWidthOnly", with_fixed(inputs(400, 300), 640, 0), 4.0f, 400, 300, 400, 300},
        SizingCase{"ZeroPixels", inputs(0, 0), 1.0f, 1, 1, 1, 1}),
    [](const ::testing::TestParamInfo<SizingCase>& info) { return info.param.name; });

// 3.0 x 0.75 is 2.25, while 1.2 x 0.75 is 0.9 and is raised to 1, the lowest cap.
TEST(LoweredCap, DropsToThreeQuartersOfTheFailedScale) {
    EXPECT_FLOAT_EQ(lowered_cap(4.0f, 3.0f, 0), 2.25f);
    EXPECT_FLOAT_EQ(lowered_cap(4.0f, 1.2f, 0), 1.0f);
    EXPECT_FLOAT_EQ(lowered_cap(4.0f, 1.0f, 0), 4.0f);     // no supersampling in use
    EXPECT_FLOAT_EQ(lowered_cap(4.0f, 3.0f, 640), 4.0f);   // fixed size
}

// Converting NaN or infinity to an integer is undefined in C++, so both must be bounded before the
// cast.
TEST(SizeView, NonFinitePixelSizesStayBounded) {
    ViewSize size = size_view(inputs(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()));
    EXPECT_GE(size.frame_width, 1);
    EXPECT_GE(size.target_height, 1);
}

} // namespace
} // namespace torv::render
