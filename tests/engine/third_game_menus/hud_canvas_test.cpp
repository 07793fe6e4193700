/*
 * Checks how design coordinates become pixels and how the HUD's basic drawing calls use that
 * mapping. begin_hud_canvas sets up a shared canvas from the target's rectangle, and hud_canvas()
 * gives access to it, so a test begins the canvas before it maps or draws. Placement is checked
 * through hud->measure, which runs a callback and returns the rectangles it would have drawn,
 * while the surface stays black. Painted results are then checked by counting pixels on the
 * software surface.
 */
#include "tests/engine/third_game_menus/hud_draw_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace kelv::test {
namespace {

using torv::race::begin_hud_canvas;
using torv::race::hud_canvas;
using torv::text::HAlign;

class HudCanvasDraw : public HudDraw {};

TEST_F(HudCanvasDraw, ScalesAndWideMarginFollowTheTarget) {
    // The expected values follow from a design of 640 × 448 units with kx = h / 480 and ky = h /
    // 448. The margin is half the width left over in design units: 1280 / 1.5 = 853.33, less 640,
    // halved is 106.667. It is 0 when the target is narrower than 4:3 or the canvas is locked. A
    // height of 0 gives zero scales and a zero margin instead of a division by zero.
    const struct {
        const char* name;
        float w, h;
        bool lock;
        float kx, ky, m;
        float right_620; // screen x of the right-anchored design x 620
    } cases[] = {
        {"16:9", 1280, 720, false, 1.5f, 1.6071428f, 106.667f, 1250},
        {"4:3", 960, 720, false, 1.5f, 1.6071428f, 0.0f, 930},
        {"narrower than 4:3", 640, 720, false, 1.5f, 1.6071428f, 0.0f, 930},
        {"16:9 locked", 1280, 720, true, 1.5f, 1.6071428f, 0.0f, 930},
        {"21:9", 1680, 720, false, 1.5f, 1.6071428f, 240.0f, 1650},
        {"no height", 640, 0, false, 0.0f, 0.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SDL_FRect screen{0, 0, c.w, c.h};
        begin_hud_canvas(screen, nullptr, c.lock);
        const auto& canvas = hud_canvas();
        EXPECT_TRUE(near(canvas.kx(), c.kx, 1e-5f)) << canvas.kx();
        EXPECT_TRUE(near(canvas.ky(), c.ky, 1e-5f)) << canvas.ky();
        EXPECT_TRUE(near(canvas.margin(), c.m, 2e-3f)) << canvas.margin();
        if (c.h > 0) {
            // The left-anchored design x 0 keeps to the left edge and the right-anchored 620
            // keeps 20 units from the right one.
            EXPECT_TRUE(near(canvas.map(canvas.left(0), 0).x, 0, 1e-3f));
        }
        EXPECT_TRUE(near(canvas.map(canvas.right(620), 0).x, c.right_620, 2e-2f)) << canvas.map(canvas.right(620), 0).x;
    }
}

TEST_F(HudCanvasDraw, ZoomKeepsThePivotAndPullsTheFarCornerTowardsIt) {
    begin_hud_canvas({0, 0, 1280, 720}, nullptr, false);
    auto& c = hud_canvas();
    const float m = c.margin();
    // The design point that lands on the bottom right pixel corner when unzoomed: map adds the
    // margin before it scales, so the margin is taken off here.
    const SDL_FPoint corner_design{1280 / 1.5f - m, 448};
    // Zoom scales the distance to the pivot, which is in pixels. The pivot itself stays put, and
    // the top left corner, 1280 away, ends 0.7 × 1280 from it, at x 384.
    c.zoom = 0.7f;
    c.pivot = {1280, 720};
    const SDL_FPoint corner = c.map(corner_design.x, corner_design.y);
    EXPECT_TRUE(near(corner.x, 1280, 1e-2f)) << corner.x;
    EXPECT_TRUE(near(corner.y, 720, 1e-2f)) << corner.y;
    const SDL_FPoint origin = c.map(-m, 0);
    EXPECT_TRUE(near(origin.x, 0.3f * 1280, 1e-2f)) << origin.x;
    EXPECT_TRUE(near(origin.y, 0.3f * 720, 1e-2f)) << origin.y;
    // The offset is added after the zoom and in pixels: 384 - 5 = 379, not 384 - 3.5.
    c.offset = {-5, 7};
    EXPECT_TRUE(near(c.map(-m, 0).x, 0.3f * 1280 - 5, 1e-2f));
    EXPECT_TRUE(near(c.map(-m, 0).y, 0.3f * 720 + 7, 1e-2f));
    // The next entry point starts unzoomed again; the pivot stays.
    begin_hud_canvas({0, 0, 1280, 720}, nullptr, false);
    // With zoom back at 1 a leftover pivot has no effect on the mapping.
    EXPECT_EQ(hud_canvas().zoom, 1.0f);
    EXPECT_EQ(hud_canvas().pivot.x, 1280.0f);
}

TEST_F(HudCanvasDraw, RowPlacementByAlignmentAndWideFlag) {
    begin_hud_canvas({0, 0, 1280, 720}, nullptr, false);
    const auto& c = hud_canvas();
    const float m = c.margin();
    // The low two bits align a 40 wide row on x 100: 0 starts there, 1 ends there, 2 and 3 centre
    // it. Bit 4 moves a left row out by the margin to the left and a right row to the right, 100 +
    // 106.667 - 40 = 166.667, and leaves a centred row alone.
    const struct {
        std::uint8_t flags;
        float want;
    } cases[] = {{0, 100}, {1, 100 - 40}, {2, 100 - 20}, {3, 100 - 20}, {4, 100 - m}, {5, 100 + m - 40}, {6, 100 - 20}};
    for (const auto& k : cases) EXPECT_TRUE(near(c.place(100, 40, k.flags), k.want)) << int(k.flags);
    // A locked canvas has no margin, so flag 5 gives the same 60 as flag 1.
    begin_hud_canvas({0, 0, 1280, 720}, nullptr, true);
    EXPECT_EQ(hud_canvas().place(100, 40, 5), 60.0f);
}

TEST_F(HudCanvasDraw, DebugTextStandsInWithoutFontsAndIsMeasured) {
    load(false);
    begin_hud_canvas(hud->screen(), nullptr, false);
    // Text positions are pixels and the debug font is 8 wide a byte. Five bytes centred on 100
    // start at 100 - 20 = 80, and two that end at 300 start at 284.
    const auto rects = hud->measure([&] {
        hud->text(renderer, 100, 50, "ABCDE", "sw_16", 1, {255, 255, 255, 255}, HAlign::centre, true, 0);
        hud->text(renderer, 300, 60, "AB", "sw_16", 1, {255, 255, 255, 255}, HAlign::right, true, 0);
    });
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].x, 80);
    EXPECT_EQ(rects[0].y, 50);
    EXPECT_EQ(rects[0].w, 40);
    EXPECT_EQ(rects[0].h, 8);
    EXPECT_EQ(rects[1].x, 284);
    EXPECT_EQ(lit(0, 0, 640, 480), 0) << "measuring draws nothing";

    hud->text(renderer, 100, 50, "ABCDE", "sw_16", 1, {255, 255, 255, 255}, HAlign::centre, true, 0);
    EXPECT_GT(lit(80, 50, 120, 58), 20);
    // The four areas surround the text's box, so together they prove that nothing was painted
    // outside it.
    EXPECT_EQ(lit(0, 0, 80, 480) + lit(120, 0, 640, 480) + lit(80, 0, 120, 50) + lit(80, 58, 120, 480), 0);
    // The game fonts' dash shows as a hyphen.
    wipe();
    hud->game_text(renderer, 0, 0, std::string(1, torv::race::kHudDash), "sw_16", 1, {255, 255, 255, 255}, HAlign::left,
                   true, 0);
    const auto dash = pixels();
    wipe();
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderDebugText(renderer, 0, 0, "-");
    EXPECT_EQ(pixels(), dash);
    EXPECT_GT(lit(0, 0, 8, 8), 0);
    // The scale of 2 counts in the debug text's width, 5 × 8 × 2 = 80, but its height stays 8.
    const auto w = hud->text_width("ABCDE", "sw_16", 2, 0);
    EXPECT_EQ(w.w, 80);
    EXPECT_EQ(w.h, 8);
}

TEST_F(HudCanvasDraw, FontTextsScaleWithTheCanvasAndMeasureTheirLayout) {
    canvas(1280, 720);
    load(true);
    ASSERT_TRUE(hud->fonts_loaded());
    begin_hud_canvas(hud->screen(), nullptr, false);
    const auto rects = hud->measure([&] {
        hud->text(renderer, 600, 100, "abcd", "sw_16", 2, {255, 255, 255, 255}, HAlign::right, true, 0);
        // The font's 50 percent and the canvas scale the glyphs, 8 × 0.5 × 1.5 = 6 pixels each,
        // but the extra spacing of 3 is added unscaled after both bytes: 18 in all.
        hud->text(renderer, 600, 100, "ab", "sw_16*50", 1, {255, 255, 255, 255}, HAlign::left, true, 3);
    });
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_TRUE(near(rects[0].w, 4 * 8 * 2 * 1.5f)) << rects[0].w;
    EXPECT_TRUE(near(rects[0].x, 600 - 96)) << rects[0].x;
    EXPECT_TRUE(near(rects[0].h, 16 * 2 * 1.6071428f, 1e-2f)) << rects[0].h;
    EXPECT_TRUE(near(rects[1].w, 2 * (8 * 0.5f * 1.5f) + 2 * 3)) << rects[1].w;
    // text_width answers in design units, without the canvas's 1.5: four glyphs of 16 plus a
    // spacing of 1 each make 68.
    const auto w = hud->text_width("abcd", "sw_16", 2, 1);
    EXPECT_EQ(w.w, 4 * 16 + 4);
    EXPECT_EQ(w.h, 32);
    EXPECT_EQ(hud->game_text_width("abc", "no_such_font", 1, 0).w, 24) << "falls back to sw_16";

    hud->text(renderer, 600, 100, "abcd", "sw_16", 2, {208, 128, 24, 255}, HAlign::right, true, 0);
    // The glyph blocks are 8 units high in a line of 16, so the painted height is half the
    // measured one.
    const int orange = count({208, 128, 24, 255}, 0, 0, 1280, 720);
    EXPECT_GE(orange, 96 * 25) << "four 24 × 25.7 blocks";
    EXPECT_LE(orange, 96 * 26);
    EXPECT_EQ(lit(0, 0, 504, 720) + lit(600, 0, 1280, 720), 0);
}

TEST_F(HudCanvasDraw, BlitRecordsOnlyRectanglesWithArea) {
    load(false, {{"sq", 2, 2, 0x0000FF}});
    begin_hud_canvas(hud->screen(), nullptr, false);
    // Fetched after load, since the texture belongs to the loaded HUD.
    SDL_Texture* t = hud->image("sq")->texture;
    const auto rects = hud->measure([&] {
        hud->blit(renderer, t, {10, 10, 0, 5});
        hud->blit(renderer, t, {10, 10, 5, 0});
        hud->blit(renderer, t, {10, 10, 4, 5});
    });
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].w, 4);
    EXPECT_EQ(lit(0, 0, 640, 480), 0);
    hud->blit(renderer, t, {10, 10, 4, 5});
    EXPECT_EQ(count({255, 0, 0, 255}, 0, 0, 640, 480), 20);
}

TEST_F(HudCanvasDraw, StripsNeedThreePointsAndGlyphRunsAdvance) {
    begin_hud_canvas(hud->screen(), nullptr, true);
    hud->polygon_strip(renderer, {{10, 10}, {200, 10}}, {255, 255, 255, 255});
    EXPECT_EQ(lit(0, 0, 640, 480), 0);
    // The triangle covers about 190 × 190 / 2 = 18050 pixels, so the bound of 10000 leaves ample
    // room for edge rounding.
    hud->polygon_strip(renderer, {{10, 10}, {200, 10}, {10, 200}}, {255, 255, 255, 255});
    EXPECT_GT(lit(0, 0, 640, 480), 10000);

    wipe();
    load(false);
    const auto rects = hud->measure([&] {
        hud->glyph_run(renderer, 10, 20, {{"ab", {255, 0, 0, 255}}, {"c", {0, 255, 0, 255}}}, "odo#1");
    });
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].x, 10);
    EXPECT_EQ(rects[1].x, 26) << "16 design units later, unscaled on a 640 × 480 target";
}

// The chamfered panel over white, checked by ImageMagick from the raw pixels.
TEST_F(HudCanvasDraw, PanelBlendsHalfBlackAsImageMagickMeasures) {
    begin_hud_canvas(hud->screen(), nullptr, true);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderClear(renderer);
    hud->draw_panel(renderer, 100, 100, 200, 100);
    // Starts as an invalid mode, so the check cannot pass unless SDL fills it in.
    SDL_BlendMode mode = SDL_BLENDMODE_INVALID;
    SDL_GetRenderDrawBlendMode(renderer, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_NONE) << "the renderer's blend mode is left as it was";
    const auto bytes = pixels();
    TempDir dir;
    const auto raw = dir.path() / "f.raw";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // convert opens the file.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    const auto mean = [&](const char* crop) {
        // Raw pixels have no header, so the size and depth must be given and must agree with the
        // 640 × 480 canvas. If convert fails to start or prints no number, mean returns -1, which
        // the ASSERT_GE below catches.
        const std::string cmd = "convert -size 640x480 -depth 8 rgba:'" + raw.string() + "' -alpha off -crop " + crop +
                                " -format '%[fx:mean]' info: 2>/dev/null";
        std::FILE* p = popen(cmd.c_str(), "r");
        double v = -1;
        if (p) {
            if (std::fscanf(p, "%lf", &v) != 1) v = -1;
            pclose(p);
        }
        return v;
    };
    // Inside the panel (design 100..300 × 100..200 at ky 480 / 448), away from the chamfers.
    const double inside = mean("180x90+110+115");
    // Black at opacity 128 / 255 leaves 127 of white's 255, a mean of about 0.498. The tolerance
    // is one colour step.
    const double want = (255.0 - 255.0 * (128.0 / 255.0)) / 255.0;
    ASSERT_GE(inside, 0) << "convert did not run";
    EXPECT_NEAR(inside, want, 1.0 / 255.0);
    EXPECT_NEAR(mean("50x50+400+300"), 1.0, 1e-6) << "white outside";
    // A chamfered corner stays white.
    EXPECT_EQ(at(100, 107), (Pixel{255, 255, 255, 255}));
}

} // namespace
} // namespace kelv::test
