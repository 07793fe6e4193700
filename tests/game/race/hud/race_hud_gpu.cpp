// The race HUD drawing through the App's GPU-backed 2D renderer (Mesa's software Vulkan,
// under a private X server), read back.

#include "game/display/game_area.h"
#include "game/race/hud/race_hud.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/game/race/hud/race_hud_fixture.h"

#include <gtest/gtest.h>

namespace {

using kelv::RaceHud;

TEST(RaceHudGpu, PicturesFillsAndTextsReachTheWindow) {
    kelv::test::ContextOnWindow c({}, 1280, 720);
    ASSERT_TRUE(c.context);
    SDL_Renderer* renderer = c.context->renderer();
    // Two pixels a logical unit, as the App lays out a 16:9 window.
    ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 640, 360, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    kelv::game_area::g_width = 640;
    kelv::hud::reset_canvas_state();

    const kelv::test::HudDisc d = kelv::test::hud_disc(kelv::test::usual_hud_files());
    RaceHud::Sources s;
    s.renderer = renderer;
    s.vfs = d.vfs.get();
    s.program = kelv::test::program_with_places();
    RaceHud h(s, {});
    ASSERT_TRUE(h.ready());

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // Red over the canvas's left half, a half-alpha blue fill over its lower quarter, a white
    // text centred at the top.
    h.draw_picture(h.picture("red"), {0, 0, 320, 480}, 0x80808080, 1, 1, false);
    h.fill({0, 360, 640, 120}, 0, 0, 255, 0.5f);
    h.draw_text(h.font("hm_16", 200, 0), 480, 40, RaceHud::kCanvasAlign | 4 | 3, 0x80FFFFFF, 1, "AB");

    int w = 0, hgt = 0;
    const std::vector<std::uint8_t> rgba = kelv::test::read_rgba(renderer, w, hgt);
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(hgt, 720);
    auto px = [&](int x, int y) {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Canvas x 0..320 is window x 160..640 at two pixels a unit.
    EXPECT_EQ(px(150, 100), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(px(170, 100), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(px(630, 100), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(px(650, 100), (std::array<int, 3>{0, 0, 0}));
    // The fill blends: red below it on the left, black on the right.
    const auto left = px(300, 700), right = px(900, 700);
    EXPECT_NEAR(left[0], 128, 3);
    EXPECT_NEAR(left[2], 127, 3);
    EXPECT_EQ(right[0], 0);
    EXPECT_NEAR(right[2], 127, 3);
    // The text: two 16-wide glyphs at 200 % centred on canvas x 480 (window x 880), from
    // canvas y 40 (the console frame brings it to 39.64, window 59.3).
    int lit = 0, x0 = 1 << 20, x1 = -1;
    for (int y = 50; y < 120; ++y)
        for (int x = 800; x < 960; ++x)
            if (px(x, y)[1] > 128) ++lit, x0 = std::min(x0, x), x1 = std::max(x1, x);
    EXPECT_GT(lit, 0);
    EXPECT_NEAR((x0 + x1 + 1) / 2.0, 880, 2);
    EXPECT_NEAR(x1 - x0 + 1, 48, 2);
    SDL_RenderPresent(renderer);
}

TEST(RaceHudGpu, AWholeFrameReachesTheWindow) {
    kelv::test::ContextOnWindow c({}, 1280, 720);
    ASSERT_TRUE(c.context);
    SDL_Renderer* renderer = c.context->renderer();
    ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 640, 360, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    kelv::game_area::g_width = 640;
    kelv::hud::reset_canvas_state();
    kelv::race::reset_display_adjustments();

    const kelv::test::HudDisc d = kelv::test::hud_disc(kelv::test::frame_hud_files());
    RaceHud::Sources s;
    s.renderer = renderer;
    s.vfs = d.vfs.get();
    s.program = kelv::test::program_with(kelv::test::usual_places());
    s.region = "eu";
    RaceHud h(s, kelv::test::frame_course_map());
    ASSERT_TRUE(h.ready());

    kelv::HudState state;
    state.map_points = {{0, 0}, {-20, 0}};
    state.clock_s = 0.1;
    state.event_text = "AB";
    state.event_alpha = 1;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    h.draw(state, kelv::race::wide_push());
    int w = 0, hgt = 0;
    const std::vector<std::uint8_t> rgba = kelv::test::read_rgba(renderer, w, hgt);
    ASSERT_EQ(w, 1280);
    auto px = [&](float cx, float cy) {
        // Canvas units to window pixels: 1.5 a unit after the free width.
        const int x = static_cast<int>(1.5f * (106.666672f + cx)), y = static_cast<int>(1.5f * cy);
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The position base, the map and its marks, the chase panel's speed picture.
    EXPECT_EQ(px(105, 105), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(px(40, 210), (std::array<int, 3>{32, 32, 32}));
    EXPECT_EQ(px(52, 232), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(px(32, 232), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(px(670, 433), (std::array<int, 3>{255, 0, 128}));
    SDL_RenderPresent(renderer);
}

} // namespace
