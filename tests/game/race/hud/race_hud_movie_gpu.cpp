// Vector movies on the race HUD drawn through the App's GPU-backed 2D renderer (Mesa's software
// Vulkan, under a private X server), read back: a gradient reaching past its ramp and a mask.

#include "game/display/game_area.h"
#include "game/race/hud/race_hud.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/strb_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using kelv::RaceHud;
using kelv::race::StrobeMovie;
using kelv::race::StrobePlayer;
using kelv::test::StrbAnimator;
using kelv::test::StrbMovie;

StrbAnimator placed(std::int16_t kind, std::int16_t index, std::uint16_t depth, std::uint16_t mask_depth = 0) {
    StrbAnimator t;
    t.kind = kind;
    t.shape = index;
    t.third = 1000;
    t.depth = depth;
    t.mask_depth = mask_depth;
    t.keys = {{}};
    return t;
}

kelv::test::StrbShape rectangle(float x0, float y0, float x1, float y1) {
    return {{x0, y0, x1, y1}, {0}, {{kelv::test::strb_polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})}}};
}

class RaceHudMovieGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(c.context);
        renderer = c.context->renderer();
        // Two pixels a logical unit; canvas x runs from window x 160 at 1.5 pixels a unit.
        ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 640, 360, SDL_LOGICAL_PRESENTATION_LETTERBOX));
        kelv::game_area::g_width = 640;
        kelv::hud::reset_canvas_state();
        RaceHud::Sources s;
        s.renderer = renderer;
        hud = std::make_unique<RaceHud>(s, std::span<const std::uint8_t>{});
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    void TearDown() override {
        hud.reset();
        if (renderer) SDL_RenderPresent(renderer);
    }
    void draw(const StrbMovie& m) {
        const auto movie = std::make_shared<const StrobeMovie>(StrobeMovie::parse(kelv::test::strb_file(m)));
        StrobePlayer player(movie, {});
        hud->draw_movie(*movie, player);
        rgba = kelv::test::read_rgba(renderer, w, h);
        ASSERT_EQ(w, 1280);
    }
    std::array<int, 3> px(int x, int y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2]};
    }
    kelv::test::ContextOnWindow c{{}, 1280, 720};
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<RaceHud> hud;
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
};

// Red at 0.25 and blue at 0.75 over u from -0.5 to 1.5: the ends stay red and blue.
TEST_F(RaceHudMovieGpu, AGradientPastItsRampTakesItsEndColours) {
    StrbMovie m;
    m.styles = {{1, 0, 0}};
    std::array<float, 16> u = kelv::test::strb_matrix();
    u[0] = 1.0f / 320;
    u[12] = -0.5f;
    m.matrices = {u};
    m.gradients = {{{0.25f, 0x800000FFu}, {0.75f, 0x80FF0000u}}};
    m.shapes = {rectangle(0, 0, 640, 480)};
    m.animators = {placed(0, 0, 1)};
    draw(m);
    // Window x = 160 + 1.5 · stage x.
    EXPECT_EQ(px(165, 360), (std::array<int, 3>{255, 0, 0}));  // u -0.49
    EXPECT_EQ(px(400, 360), (std::array<int, 3>{255, 0, 0}));  // u 0
    EXPECT_EQ(px(880, 360), (std::array<int, 3>{0, 0, 255}));  // u 1
    EXPECT_EQ(px(1115, 360), (std::array<int, 3>{0, 0, 255})); // u 1.49
    const auto mid = px(640, 360);
    EXPECT_NEAR(mid[0], 128, 6);
    EXPECT_NEAR(mid[2], 128, 6);
}

// A mask over stage (100, 100)-(200, 200) clips a full-stage white shape to window
// (310, 150)-(460, 300); the next record is not clipped.
TEST_F(RaceHudMovieGpu, AMaskClipsToItsWindowRectangleAndTheClipEndsWithTheRecord) {
    StrbMovie m;
    m.styles = {{0, 0, 0x80FFFFFFu}};
    m.shapes = {rectangle(0, 0, 640, 480), rectangle(100, 100, 200, 200), rectangle(600, 0, 640, 40)};
    m.animators = {placed(0, 1, 1, 2), placed(0, 0, 2), placed(0, 2, 3)};
    draw(m);
    const std::array<int, 3> white{255, 255, 255}, black{0, 0, 0};
    EXPECT_EQ(px(305, 200), black);
    EXPECT_EQ(px(315, 200), white);
    EXPECT_EQ(px(455, 295), white);
    EXPECT_EQ(px(465, 200), black);
    EXPECT_EQ(px(400, 305), black);
    EXPECT_EQ(px(1100, 30), white); // stage (620, 20)
}

} // namespace
