#include "game/display/display_layout.h"

#include "game/app/video_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelv::settings {
namespace {

using torv::platform::Aspect;

struct LayoutCase {
    std::string name;
    Aspect aspect;
    int w, h;
    bool follow;
    int width;
    float push;
};

class PictureLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PictureLayout, WidthAndPush) {
    const LayoutCase& c = GetParam();
    const int width = c.follow ? picture_width(c.aspect, c.w, c.h, false) : 640;
    EXPECT_EQ(width, c.width);
    EXPECT_NEAR(wide_push(static_cast<float>(width)), c.push, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureLayout,
    ::testing::Values(LayoutCase{"FillWide", Aspect::Fill, 1920, 1080, true, 640, 96.0f},
                      LayoutCase{"ClassicWide", Aspect::Classic, 1920, 1080, true, 480, 0.0f},
                      LayoutCase{"FillClassic", Aspect::Fill, 1280, 960, true, 480, 0.0f},
                      LayoutCase{"NotFollowingTall", Aspect::Fill, 1280, 960, false, 640, 96.0f},
                      LayoutCase{"NotFollowingUltraWide", Aspect::Fill, 3440, 1440, false, 640, 96.0f},
                      // 860 wide: x = (860 * 4/3 - 640) / 2 = 253.33, push 96 + 146.67.
                      LayoutCase{"FillUltraWide", Aspect::Fill, 3440, 1440, true, 860, 242.6667f},
                      // 576 wide: x = 64, push 64 * 96 / 106.67 = 57.6.
                      LayoutCase{"FillBetween", Aspect::Fill, 1600, 1000, true, 576, 57.6f}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(PictureLayout, PushIsNeverNegativeOrNaN) {
    EXPECT_EQ(wide_push(0.0f), 0.0f);
    EXPECT_EQ(wide_push(360.0f), 0.0f);
    EXPECT_EQ(wide_push(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(MenuModelSize, ConsoleScaleOrScreen) {
    EXPECT_EQ(menu_model_size(false, {0, 0, 240, 180}), (PixelSize{320, 224}));
    EXPECT_EQ(menu_model_size(true, {0, 0, 240, 180}), (PixelSize{}));
    EXPECT_EQ(menu_model_size(false, {0, 0, 0, 180}), (PixelSize{}));
    EXPECT_EQ(menu_model_size(false, {0, 0, 240, -1}), (PixelSize{}));
    EXPECT_EQ(menu_model_size(false, {0, 0, std::numeric_limits<float>::quiet_NaN(), 10}), (PixelSize{}));
    // Tiny faces still get a pixel; halves round away from zero (0.375 * 4/3 = 0.5).
    EXPECT_EQ(menu_model_size(false, {0, 0, 0.01f, 0.01f}), (PixelSize{1, 1}));
    EXPECT_EQ(menu_model_size(false, {0, 0, 0.375f, 360}), (PixelSize{1, 448}));
}

void expect_rect(const SDL_FRect& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.w, w);
    EXPECT_FLOAT_EQ(r.h, h);
}

TEST(SafeArea, WholeWindowKeepsTheMargin) {
    expect_rect(safe_area(1000, 600, 1000, std::nullopt, std::nullopt), 18, 18, 964, 564);
    // The platform's rectangle of the whole window changes nothing.
    expect_rect(safe_area(1000, 600, 2000, std::nullopt, SDL_FRect{0, 0, 1000, 600}), 18, 18, 964, 564);
}

TEST(SafeArea, PlatformRectangle) {
    expect_rect(safe_area(1000, 600, 1000, std::nullopt, SDL_FRect{50, 0, 900, 600}), 50, 18, 900, 564);
    // Empty or negative rectangles are ignored; one beyond the window is cut to it.
    expect_rect(safe_area(1000, 600, 1000, std::nullopt, SDL_FRect{0, 0, 0, 600}), 18, 18, 964, 564);
    expect_rect(safe_area(1000, 600, 1000, std::nullopt, SDL_FRect{10, 10, -5, -5}), 18, 18, 964, 564);
    expect_rect(safe_area(1000, 600, 1000, std::nullopt, SDL_FRect{2000, 900, 100, 100}), 2000, 900, 0, 0);
}

TEST(SafeArea, Cutout) {
    // Half as many points as pixels: insets and the corner margin scale by 0.5.
    const Cutout notch{100, 0, 40, 0, 60};
    expect_rect(safe_area(1000, 500, 2000, notch, std::nullopt), 50, 9, 930, 482);
}

TEST(SafeArea, EmptyWindow) {
    expect_rect(safe_area(0, 0, 0, std::nullopt, std::nullopt), 0, 0, 0, 0);
    expect_rect(safe_area(-5, 100, 0, Cutout{}, std::nullopt), 0, 0, 0, 100);
}

TEST(DynamicPlan, ScaleAndCeiling) {
    DynamicPlan p = dynamic_plan(3840, 2160, std::nullopt, true, false, false);
    EXPECT_TRUE(p.dynamic);
    EXPECT_EQ(p.scale, 1.0f);
    EXPECT_EQ(p.ceiling, 1.0f);

    p = dynamic_plan(3840, 2160, 0.75f, true, false, false);
    EXPECT_TRUE(p.dynamic);
    EXPECT_EQ(p.scale, 0.75f);
    EXPECT_EQ(p.ceiling, 0.75f);

    // An unattended run stays at the fixed scale; off means no ceiling.
    p = dynamic_plan(3840, 2160, std::nullopt, true, true, false);
    EXPECT_FALSE(p.dynamic);
    EXPECT_EQ(p.ceiling, 0.0f);
    p = dynamic_plan(3840, 2160, 1.5f, false, false, false);
    EXPECT_FALSE(p.dynamic);
    EXPECT_EQ(p.scale, 1.5f);
    EXPECT_EQ(p.ceiling, 0.0f);

    // A stored scale under the automatic ceiling: the ceiling is the stored one.
    p = dynamic_plan(1280, 720, 0.5f, true, false, false);
    EXPECT_EQ(p.ceiling, 0.5f);
    // A phone's automatic scale for a 4K panel is below 1; the ceiling is the larger.
    p = dynamic_plan(3840, 2160, std::nullopt, true, false, true);
    EXPECT_LT(p.scale, 1.0f);
    EXPECT_GE(p.ceiling, p.scale);
    // A zero-size window divides by nothing.
    p = dynamic_plan(0, 0, std::nullopt, true, false, true);
    EXPECT_EQ(p.scale, 1.0f);
}

} // namespace
} // namespace kelv::settings
