// Texts on SDL's software renderer drawn as the font renderer's own glyph copies against the same
// texts handed to SDL as triangles: pixel for pixel the same, on a busy background, in both faces
// and the prompt glyphs, opaque and translucent, at one, two, an odd number and a fraction of a
// pixel per unit.

#include "engine/ui/ui.h"
#include "engine/ui/ui_font.h"
#include "tests/engine/ui/surface_canvas.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using kelv::test::SurfaceCanvas;
using torv::Color;

struct Text {
    std::string text;
    float x = 0, y = 0;
    int scale = 1;
    Color color = 0;
};

std::vector<Text> texts(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](float low, float high, float step) {
        const int steps = static_cast<int>((high - low) / step);
        return low + step * static_cast<float>(std::uniform_int_distribution<int>(0, steps)(random));
    };
    const std::string cross = torv::ui_font::prompt_glyph(0x0001), square = torv::ui_font::prompt_glyph(0x0003);
    const std::vector<std::string> words = {"Race 250: the long road", "Course 7", "QUICK RACE", "< Back",
                                            "Wj,|gy", "Difficulty  +10", "Up to 12 cars on this course.",
                                            cross + ": set it up  " + square + ": delete it", "\xC3\xA9t\xC3\xA9 ~",
                                            std::string(120, 'W')};
    std::vector<Text> out;
    for (int i = 0; i < 240; ++i) {
        Text t;
        t.text = words[static_cast<std::size_t>(i) % words.size()];
        t.x = pick(-40, 630, 0.125f) + (i % 7 == 0 ? 1.0f / 3 : 0.0f);
        t.y = pick(-10, 355, 0.125f) + (i % 5 == 0 ? 0.3f : 0.0f);
        t.scale = i % 6 == 5 ? 2 + i % 3 : 1;
        const Color rgb = std::uniform_int_distribution<std::uint32_t>(0, 0xFFFFFF)(random);
        const std::uint32_t alpha = i % 3 == 2 ? std::uniform_int_distribution<std::uint32_t>(1, 254)(random) : 255;
        t.color = rgb | alpha << 24;
        out.push_back(t);
    }
    return out;
}

class UiTextCopies : public testing::TestWithParam<std::pair<int, int>> {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

TEST_P(UiTextCopies, GlyphCopiesDrawWhatSdlDrawsOfTheTriangles) {
    ASSERT_TRUE(torv::ui_font::available());
    const auto [w, h] = GetParam();
    SurfaceCanvas copies(w, h, w != 640), triangles(w, h, w != 640);
    ASSERT_NE(copies.renderer, nullptr) << SDL_GetError();
    ASSERT_NE(triangles.renderer, nullptr) << SDL_GetError();
    torv::Ui ui_copies(copies.renderer), ui_triangles(triangles.renderer);
    ASSERT_TRUE(ui_copies.fonts && ui_triangles.fonts);
    ui_triangles.fonts->set_glyph_copies(false);

    std::vector<std::uint8_t> background(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    std::mt19937 noise(11);
    for (std::uint8_t& b : background) b = static_cast<std::uint8_t>(noise());
    copies.paint(background);
    triangles.paint(background);

    int drawn = 0;
    const std::vector<Text> scene = texts(static_cast<std::uint32_t>(w * 7 + h));
    for (std::size_t i = 0; i < scene.size(); ++i) {
        const Text& t = scene[i];
        ui_copies.text_big(t.x, t.y, t.text, t.scale, t.color);
        ui_triangles.text_big(t.x, t.y, t.text, t.scale, t.color);
        // Every few texts: compared, and counted when they changed the picture.
        if (i % 8 != 7) continue;
        const int row = copies.first_difference(triangles);
        ASSERT_EQ(row, -1) << "texts " << i - 7 << " to " << i << " differ from row " << row << " at " << w << " x " << h;
        drawn += copies.changed(background);
        copies.paint(background);
        triangles.paint(background);
    }
    EXPECT_GE(drawn, 25) << w << " x " << h;
}

// One, two, an odd number of pixels per unit, and a tenth of one.
INSTANTIATE_TEST_SUITE_P(Scales, UiTextCopies,
                         testing::Values(std::pair{640, 360}, std::pair{1280, 720}, std::pair{333, 187},
                                         std::pair{2000, 1125}, std::pair{64, 36}));

} // namespace
