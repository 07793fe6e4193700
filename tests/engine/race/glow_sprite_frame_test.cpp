// The built-in glow sprite on SDL's 2D renderer: lamp glows and car lamp glows without flare
// meshes draw it, and one frame of each is read back.
#include "engine/race/course_lights.h"

#include "tests/support/course_files.h"
#include "tests/support/lamp_file.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using torv::render::Vec3;

const torv::render::Frustum kFrustum{-1.0f, 1.0f, -0.5625f, 0.5625f};
const SDL_FRect kView{0.0f, 0.0f, 640.0f, 360.0f};
const torv::race::Blocked kNothing = [](const Vec3&, const Vec3&) { return false; };

class GlowSpriteFrame : public kelv::test::UiCanvas {};

TEST_F(GlowSpriteFrame, LampGlowDrawsTheSprite) {
    std::array<kelv::test::LampStyleRecord, 8> styles;
    styles[0].color = {1.0f, 0.5f, 0.0f};
    styles[0].glow_size = 0.2f;
    kelv::test::LampEntry lamp;
    lamp.position = {0.0f, 0.0f, -10.0f};
    const auto env = kelv::test::lamp_env(styles).bytes();
    const auto file = kelv::test::lamp_file({std::vector<kelv::test::LampEntry>{lamp}});
    torv::race::LampGlows glows;
    ASSERT_EQ(glows.load(renderer, nullptr, file, env, {}, {}), 1u);
    ASSERT_NE(glows.sprite->sdl_texture, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    glows.draw(renderer, kView, torv::render::Mat4{}, Vec3{}, kFrustum, kNothing);
    // The core at the lamp's place: the style's colour, no blue; the corners stay dark.
    const auto centre = at(320, 180);
    EXPECT_GT(centre.r, 200);
    EXPECT_NEAR(centre.g, centre.r / 2, 3);
    EXPECT_EQ(centre.b, 0);
    EXPECT_EQ(lit(0, 0, 100, 60), 0);
}

TEST_F(GlowSpriteFrame, CarLampGlowDrawsTheSprite) {
    kelv::test::Env0 e;
    e.size = 2588;
    e.flags = 1u << 15;
    e.floats = {{0x9F0, 0.0f}, {0x9F4, 1.0f}, {0x9F8, 1.0f}, {0x9FC, 1.0f}, {0xA00, 0.05f},
                {0xA04, 0.0f}, {0xA08, 0.0f}, {0xA0C, 1.0f}, {0xA18, 500.0f}};
    const auto env = e.bytes();
    torv::race::CarLampGlows glows;
    ASSERT_TRUE(glows.load(renderer, nullptr, env, {}));
    torv::race::CarLampSet set;
    torv::race::CarLampRecord r;
    r.position = r.halo_point = {2.0f, 0.0f, -10.0f};
    r.size_a = r.size_b = 1.0f;
    r.tint = {1.0f, 1.0f, 1.0f};
    set.glow_lamps = {r};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    glows.draw(renderer, kView, torv::render::Mat4{}, Vec3{}, kFrustum, {{&set, {}, 0.0f, false}}, kNothing);
    const int x = static_cast<int>((2.0f / 10.0f + 1.0f) / 2.0f * 640.0f);
    const auto centre = at(x, 180);
    EXPECT_EQ(centre.r, 0);
    EXPECT_GT(centre.g, 100); // a small sprite: its sharp core spans a few pixels
    EXPECT_EQ(centre.b, centre.g);
    EXPECT_EQ(lit(0, 0, 200, 100), 0);
}

} // namespace
