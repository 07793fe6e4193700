// The light effects' sprites on the GPU (Mesa's software Vulkan under Xvfb): the glare picture
// read from "race/glare.img", the built-in glow sprite of lamp glows and car lamp glows, each
// added to a view's screen batch and one frame read back.
#include "engine/race/course_lights.h"

#include "engine/render/view3d.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/course_files.h"
#include "tests/support/lamp_file.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using torv::render::Mat4;
using torv::render::Vec3;

constexpr int kSide = 32;
const torv::render::Frustum kFrustum{-1.0f, 1.0f, -1.0f, 1.0f};
const SDL_FRect kView{0.0f, 0.0f, float(kSide), float(kSide)};
const torv::race::Blocked kNothing = [](const Vec3&, const Vec3&) { return false; };

std::array<int, 3> rgb(std::uint32_t p) {
    return {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)};
}

// A 4 x 4 CT32 glare picture of one texel colour (bytes red, green, blue, alpha).
std::string glare_picture(std::array<std::uint8_t, 4> texel) {
    kelv::test::Tex0Fields t;
    t.tw = 2;
    t.th = 2;
    kelv::test::Tex1Builder builder;
    builder.texture(t);
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 16; ++i) data.insert(data.end(), texel.begin(), texel.end());
    builder.buffer(0, 1, 0, 4, 4, data);
    const auto bytes = builder.build();
    return std::string(bytes.begin(), bytes.end());
}

// Sun on, colour (0.8, 0.6, 0.4), glare of the given size; the sun along the view's -z.
std::vector<std::uint8_t> sun_env(float glare_size) {
    kelv::test::Env0 e;
    e.flags = 1u << 10;
    e.floats = {{0x9C0, 0.8f}, {0x9C4, 0.6f}, {0x9C8, 0.4f}, {0x9CC, 1.0f}, {0x9D0, glare_size}};
    const auto b = e.bytes();
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

Mat4 view_to(float x, float z) {
    Mat4 m;
    m[8] = x;
    m[10] = z;
    return m;
}

class LightSpritesGpu : public ::testing::Test {
public:
    void SetUp() override { ASSERT_NE(setup.context, nullptr); }
    torv::render::GpuContext& context() { return *setup.context; }

    // One frame, black, with the batch laid over it; its pixels.
    std::vector<std::uint32_t> frame(torv::render::ScreenBatch& batch) {
        batch.size[0] = kSide;
        batch.size[1] = kSide;
        torv::render::DrawOptions options;
        options.fixed_width = kSide;
        options.fixed_height = kSide;
        options.clear_color = {0, 0, 0, 1};
        options.screen_post = &batch;
        torv::render::View3D view(context());
        std::vector<torv::render::DrawItem> items;
        EXPECT_TRUE(view.draw(context().renderer(), kView, Mat4{}, Mat4{}, Vec3{}, items, options));
        return kelv::test::download_texture(context().device(), view.color_texture(), kSide, kSide);
    }
    std::array<int, 3> at(const std::vector<std::uint32_t>& pixels, int x, int y) {
        return rgb(pixels.at(std::size_t(y) * kSide + std::size_t(x)));
    }
    int lit(const std::vector<std::uint32_t>& pixels) {
        int n = 0;
        for (const auto p : pixels) n += (p & 0xFFFFFFu) != 0;
        return n;
    }

    kelv::test::ContextOnWindow setup{torv::render::GpuOptions{}, 64, 64};
};

TEST_F(LightSpritesGpu, GlarePictureDrawsTintedBySunAndSecondLoadKeepsIt) {
    kelv::test::MemoryVolume volume(std::vector<kelv::test::VolumeFile>{{"race/glare.img", glare_picture({0xFF, 0xFF, 0xFF, 0x80})}});
    torv::Vfs vfs(volume.volume.get());
    torv::race::SunGlare glare;
    glare.load(vfs, nullptr, &context(), sun_env(0.25f));
    ASSERT_TRUE(glare.loaded());
    ASSERT_NE(glare.sprite->gpu_texture, nullptr);
    const auto* sprite = glare.sprite.get();
    const auto* texture = glare.sprite->gpu_texture;

    torv::render::ScreenBatch batch;
    glare.add(batch, kView, view_to(0, -1), kFrustum, 1.0f);
    ASSERT_EQ(batch.draws.size(), 1u);
    const auto pixels = frame(batch);
    // A square of radius 0.25 x 32 / 2 = 4 about the centre, in the sun's colour.
    const auto c = at(pixels, 16, 16);
    EXPECT_GT(c[0], 150);
    EXPECT_NEAR(c[1] * 4, c[0] * 3, 12);
    EXPECT_NEAR(c[2] * 2, c[0], 6);
    EXPECT_EQ(at(pixels, 2, 2), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(at(pixels, 16, 24), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(lit(pixels), 64);

    // A second load reads no picture (this one is broken) and keeps the sprite; the
    // parameters follow the new block.
    kelv::test::MemoryVolume broken(std::vector<kelv::test::VolumeFile>{{"race/glare.img", "not a texture set"}});
    torv::Vfs other(broken.volume.get());
    kelv::test::LogCapture log;
    glare.load(other, nullptr, &context(), sun_env(0.5f));
    EXPECT_EQ(log.count_containing("Sun glare: "), 0);
    EXPECT_EQ(glare.sprite.get(), sprite);
    EXPECT_EQ(glare.sprite->gpu_texture, texture);
    EXPECT_EQ(glare.params.glare_size, 0.5f);
    torv::render::ScreenBatch wider;
    glare.add(wider, kView, view_to(0, -1), kFrustum, 1.0f);
    EXPECT_EQ(lit(frame(wider)), 256);
}

TEST_F(LightSpritesGpu, GlarePictureColoursTheSprite) {
    // A green picture under a white sun: only green shows.
    kelv::test::MemoryVolume volume(std::vector<kelv::test::VolumeFile>{{"race/glare.img", glare_picture({0x00, 0xFF, 0x00, 0x80})}});
    torv::Vfs vfs(volume.volume.get());
    torv::race::SunGlare glare;
    glare.load(vfs, nullptr, &context(), sun_env(0.25f));
    ASSERT_TRUE(glare.loaded());
    glare.params.sun_color = {1.0f, 1.0f, 1.0f};
    torv::render::ScreenBatch batch;
    glare.add(batch, kView, view_to(0, -1), kFrustum, 1.0f);
    const auto c = at(frame(batch), 16, 16);
    EXPECT_EQ(c[0], 0);
    EXPECT_GT(c[1], 200);
    EXPECT_EQ(c[2], 0);
}

TEST_F(LightSpritesGpu, LampGlowDrawsTheBuiltInSprite) {
    std::array<kelv::test::LampStyleRecord, 8> styles;
    styles[0].color = {1.0f, 0.5f, 0.0f};
    styles[0].glow_size = 0.5f;
    kelv::test::LampEntry lamp;
    lamp.position = {0.0f, 0.0f, -10.0f};
    const auto env = kelv::test::lamp_env(styles).bytes();
    const auto file = kelv::test::lamp_file({std::vector<kelv::test::LampEntry>{lamp}});
    torv::race::LampGlows glows;
    ASSERT_EQ(glows.load(nullptr, &context(), file, env, {}, {}), 1u);
    ASSERT_NE(glows.sprite->gpu_texture, nullptr);
    torv::render::ScreenBatch batch;
    glows.add(batch, kView, Mat4{}, Vec3{}, kFrustum, kNothing, nullptr);
    ASSERT_FALSE(batch.draws.empty());
    const auto pixels = frame(batch);
    const auto c = at(pixels, 16, 16);
    EXPECT_GT(c[0], 120); // the core, sampled half a pixel off its centre
    EXPECT_NEAR(c[1], c[0] / 2, 4);
    EXPECT_EQ(c[2], 0);
    EXPECT_LT(at(pixels, 16, 22)[0], c[0]); // the glow falls off from its core
    EXPECT_EQ(at(pixels, 0, 0), (std::array<int, 3>{0, 0, 0}));
    // A lamp whose line of sight is blocked draws nothing.
    torv::render::ScreenBatch hidden;
    glows.add(hidden, kView, Mat4{}, Vec3{}, kFrustum, [](const Vec3&, const Vec3&) { return true; }, nullptr);
    EXPECT_EQ(lit(frame(hidden)), 0);
}

TEST_F(LightSpritesGpu, CarLampGlowDrawsTheBuiltInSprite) {
    kelv::test::Env0 e;
    e.size = 2588;
    e.flags = 1u << 15;
    e.floats = {{0x9F0, 0.0f}, {0x9F4, 1.0f}, {0x9F8, 1.0f}, {0x9FC, 1.0f}, {0xA00, 0.4f},
                {0xA04, 0.0f}, {0xA08, 0.0f}, {0xA0C, 1.0f}, {0xA18, 500.0f}};
    const auto env = e.bytes();
    torv::race::CarLampGlows glows;
    ASSERT_TRUE(glows.load(nullptr, &context(), env, {}));
    ASSERT_NE(glows.sprite->gpu_texture, nullptr);
    torv::race::CarLampSet set;
    torv::race::CarLampRecord r;
    r.position = r.halo_point = {0.0f, 0.0f, -10.0f};
    r.size_a = r.size_b = 1.0f;
    r.tint = {1.0f, 1.0f, 1.0f};
    set.glow_lamps = {r};
    torv::render::ScreenBatch batch;
    glows.add(batch, kView, Mat4{}, Vec3{}, kFrustum, {{&set, {}, 0.0f, false}}, kNothing, nullptr);
    ASSERT_FALSE(batch.draws.empty());
    const auto pixels = frame(batch);
    const auto c = at(pixels, 16, 16);
    EXPECT_EQ(c[0], 0);
    EXPECT_GT(c[1], 100);
    EXPECT_EQ(c[2], c[1]);
    EXPECT_EQ(at(pixels, 0, 0), (std::array<int, 3>{0, 0, 0}));
}

} // namespace
