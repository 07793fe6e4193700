/*
 * Checks the path of 2D geometry from ScreenBatch to the screen. Triangles and rectangles are
 * appended to shared vertex and index arrays, and neighbouring draws with equal state merge into
 * one record that covers a range of indices. From there a batch goes one of two ways:
 * convert_screen_vertices turns it into clip-space scene vertices, or submit_2d draws it through
 * an SDL renderer, where the tests read pixels back.
 */
#include "engine/render/screen_batch.h"

#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using torv::render::BlendMode;
using torv::render::ScreenBatch;
using Vertex = ScreenBatch::Vertex;

// Only x is set, to the corner's own number, so the corners differ from each other; the other
// fields keep their defaults.
std::vector<Vertex> corners(int n) {
    std::vector<Vertex> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)].x = static_cast<float>(i);
    return v;
}

// Of five indices only the first three form a whole triangle, so the last two are dropped. In the
// second call index 9 is beyond the four vertices and is clamped to the last one, 3; adding the
// three vertices already present gives 6.
TEST(ScreenBatch, AddKeepsWholeTrianglesAndClampsIndices) {
    ScreenBatch batch;
    const auto v3 = corners(3);
    const std::uint32_t five[5] = {0, 1, 2, 0, 1};
    batch.add(nullptr, v3.data(), 3, five, 5, 1, BlendMode::alpha);
    EXPECT_EQ(batch.indices, (std::vector<std::uint32_t>{0, 1, 2}));
    ASSERT_EQ(batch.draws.size(), 1u);
    EXPECT_EQ(batch.draws[0].count, 3u);

    const auto v4 = corners(4);
    const std::uint32_t far[3] = {9, 0, 1};
    batch.add(nullptr, v4.data(), 4, far, 3, 1, BlendMode::alpha);
    EXPECT_EQ(batch.indices, (std::vector<std::uint32_t>{0, 1, 2, 6, 3, 4}));
    EXPECT_EQ(batch.vertices.size(), 7u);
    ASSERT_EQ(batch.draws.size(), 1u);  // merged
    EXPECT_EQ(batch.draws[0].count, 6u);
}

// The three calls have no vertices, too few indices for a triangle and a repeat of 0. The vertex
// array must stay empty too, so the input has to be rejected before anything is appended.
TEST(ScreenBatch, AddIgnoresEmptyInput) {
    ScreenBatch batch;
    const auto v3 = corners(3);
    const std::uint32_t tri[3] = {0, 1, 2};
    batch.add(nullptr, v3.data(), 0, tri, 3, 1, BlendMode::alpha);
    batch.add(nullptr, v3.data(), 3, tri, 2, 1, BlendMode::alpha);
    batch.add(nullptr, v3.data(), 3, tri, 3, 0, BlendMode::alpha);
    EXPECT_TRUE(batch.vertices.empty());
    EXPECT_TRUE(batch.draws.empty());
}

TEST(ScreenBatch, RectsMergeByTextureRepeatAndMode) {
    // Both textures are empty and equal in content, so the separate record for b shows that draws
    // are told apart by the address of the sprite.
    torv::render::SpriteTexture a;
    torv::render::SpriteTexture b;
    ScreenBatch batch;
    const float white[4] = {1, 1, 1, 1};
    batch.add_rect(&a, {0, 0, 10, 10}, white);
    batch.add_rect(&a, {20, 0, 10, 10}, white);
    ASSERT_EQ(batch.draws.size(), 1u);
    EXPECT_EQ(batch.draws[0].count, 12u);
    EXPECT_EQ(batch.draws[0].mode, BlendMode::additive);
    batch.add_rect(&b, {40, 0, 10, 10}, white);
    ASSERT_EQ(batch.draws.size(), 2u);
    EXPECT_EQ(batch.draws[1].first, 12u);
    EXPECT_EQ(batch.draws[1].count, 6u);
    // The third rectangle starts at vertex 8, after two rectangles of four corners. Each one is
    // split into the triangles 0, 1, 2 and 1, 3, 2, counted from its first corner.
    EXPECT_EQ(std::vector<std::uint32_t>(batch.indices.begin() + 12, batch.indices.end()),
              (std::vector<std::uint32_t>{8, 9, 10, 9, 11, 10}));
    EXPECT_FLOAT_EQ(batch.vertices[11].x, 50.0f);
    EXPECT_FLOAT_EQ(batch.vertices[11].u, 1.0f);
}

TEST(ScreenBatch, RectCornersCarryPositionColourTextureAndDepth) {
    // After an untextured triangle, so the rectangle's indices start past other vertices.
    ScreenBatch batch;
    const auto v3 = corners(3);
    const std::uint32_t tri[3] = {0, 1, 2};
    batch.add(nullptr, v3.data(), 3, tri, 3, 1, BlendMode::alpha);
    const float color[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    batch.add_rect(nullptr, {3, 4, 10, 20}, color);
    ASSERT_EQ(batch.vertices.size(), 7u);
    // The corners run top left, top right, bottom left, bottom right: x goes from 3 to 3 + 10 and
    // y from 4 to 4 + 20. The last three columns are u, v and depth.
    const float want[4][9] = {{3, 4, 0.1f, 0.2f, 0.3f, 0.4f, 0, 0, 1},
                              {13, 4, 0.1f, 0.2f, 0.3f, 0.4f, 1, 0, 1},
                              {3, 24, 0.1f, 0.2f, 0.3f, 0.4f, 0, 1, 1},
                              {13, 24, 0.1f, 0.2f, 0.3f, 0.4f, 1, 1, 1}};
    for (int k = 0; k < 4; ++k) {
        const Vertex& v = batch.vertices[static_cast<std::size_t>(3 + k)];
        const float got[9] = {v.x, v.y, v.r, v.g, v.b, v.a, v.u, v.v, v.depth};
        for (int f = 0; f < 9; ++f) EXPECT_FLOAT_EQ(got[f], want[k][f]) << "corner " << k << " field " << f;
    }
    EXPECT_EQ(std::vector<std::uint32_t>(batch.indices.begin() + 3, batch.indices.end()),
              (std::vector<std::uint32_t>{3, 4, 5, 4, 6, 5}));
    ASSERT_EQ(batch.draws.size(), 2u);  // additive after alpha: a new record
    EXPECT_EQ(batch.draws[1].first, 3u);
    EXPECT_EQ(batch.draws[1].count, 6u);
}

TEST(ScreenConversion, ColourBytesClampAndRound) {
    const float inf = INFINITY;
    const struct {
        float value;
        int byte;
    } cases[] = {{-inf, 0}, {-0.5f, 0}, {-0.0f, 0}, {NAN, 0},      {0.0019f, 0},  {0.0021f, 1},
                 {0.5f, 128}, {0.998f, 254}, {0.999f, 255}, {1.0f, 255}, {7.0f, 255}, {inf, 255}};
    for (const auto& c : cases) EXPECT_EQ(torv::render::color_byte(c.value), c.byte) << c.value;
}

TEST(ScreenConversion, MapsToClipSpaceAndPacksColours) {
    ScreenBatch batch;
    batch.origin[0] = 100;
    batch.origin[1] = 50;
    batch.size[0] = 200;
    batch.size[1] = 100;
    // The two vertices are opposite corners of the area, from (100, 50) to (100 + 200, 50 + 100),
    // so they land on -1 and 1. Y is flipped, since screen y grows downwards and clip y upwards.
    batch.vertices = {{100, 50, 1, 0.5f, 0, 1, 0.25f, 0.75f, 0.3f}, {300, 150, NAN, 2.0f, -1.0f, 0.0f, 200, 100, 0.5f}};
    std::vector<torv::scene::Vertex> out;
    torv::render::convert_screen_vertices(batch, false, 320, 200, 640, 400, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0].position[0], -1.0f);
    EXPECT_FLOAT_EQ(out[0].position[1], 1.0f);
    EXPECT_FLOAT_EQ(out[0].position[2], 0.3f);
    EXPECT_FLOAT_EQ(out[0].uv[0], 0.25f);
    // Red is in the lowest byte and alpha in the highest: 1, 0.5, 0, 1 become FF, 80, 00, FF from
    // low to high.
    EXPECT_EQ(out[0].color, 0xFF0080FFu);
    EXPECT_FLOAT_EQ(out[1].position[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1].position[1], -1.0f);
    EXPECT_EQ(out[1].color, 0x0000FF00u);  // NaN red is 0
    EXPECT_FLOAT_EQ(out[1].normal[2], 1.0f);

    // screen_under: depth 1 and texture coordinates into the copy target.
    torv::render::convert_screen_vertices(batch, true, 320, 200, 640, 400, out);
    // The output is appended to and not cleared, so the new vertices start at index 2.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_FLOAT_EQ(out[2].position[2], 1.0f);
    EXPECT_FLOAT_EQ(out[3].uv[0], 0.25f);  // (200 - 100) / 200 × 0.5
    EXPECT_FLOAT_EQ(out[3].uv[1], 0.25f);
}

TEST(ScreenConversion, ZeroSizeUsesTheSmallestSpan) {
    ScreenBatch batch;
    batch.size[0] = 0;
    batch.size[1] = 0;
    batch.vertices = {{1, 0}};
    std::vector<torv::scene::Vertex> out;
    torv::render::convert_screen_vertices(batch, false, 1, 1, 1, 1, out);
    // A span of 0 is replaced by 0.000001, so x = 1 maps to roughly two million: far off screen,
    // but finite where a division by zero would not be.
    EXPECT_FLOAT_EQ(out[0].position[0], 2.0f / 0.000001f - 1.0f);
    EXPECT_TRUE(std::isfinite(out[0].position[0]));
}

class ScreenBatch2d : public kelv::test::UiCanvas {};

TEST_F(ScreenBatch2d, SpriteTextureCreateAndRelease) {
    torv::render::SpriteTexture sprite;
    const std::vector<std::uint32_t> pixels(4, 0xFF0000FFu);
    ASSERT_TRUE(sprite.create(renderer, nullptr, 2, 2, pixels.data()));
    EXPECT_NE(sprite.sdl_texture, nullptr);
    EXPECT_EQ(sprite.gpu_texture, nullptr);
    // A failed create also drops the texture made before it, so the sprite does not keep showing
    // its old image.
    EXPECT_FALSE(sprite.create(renderer, nullptr, 0, 2, pixels.data()));
    EXPECT_EQ(sprite.sdl_texture, nullptr);
}

TEST_F(ScreenBatch2d, AdditiveSpritesAddAndRestoreTheDrawBlendMode) {
    SDL_SetRenderDrawColor(renderer, 100, 0, 0, 255);
    SDL_RenderClear(renderer);
    // An unusual mode is set on purpose, so the check at the end can tell a restored mode from one
    // that submit_2d left behind.
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_MOD);
    torv::render::SpriteTexture sprite;
    const std::vector<std::uint32_t> pixels(16, 0xFFFFFFFFu);
    ASSERT_TRUE(sprite.create(renderer, nullptr, 4, 4, pixels.data()));
    ScreenBatch batch;
    const float green[4] = {0, 0.5f, 0, 1};
    batch.add_rect(&sprite, {10, 10, 20, 20}, green);
    const float blue[4] = {0, 0, 0.25f, 1};
    batch.add_rect(nullptr, {100, 10, 20, 20}, blue);
    // Changes the blue rectangle alone, because its missing texture already gave it a record apart
    // from the sprite's.
    batch.draws.back().repeat = 2;
    torv::render::submit_2d(renderer, batch);
    const auto lit = at(20, 20);
    EXPECT_EQ(lit.r, 100);
    EXPECT_NEAR(lit.g, 128, 1);
    const auto twice = at(110, 20);
    EXPECT_EQ(twice.r, 100);
    // Each pass adds 0.25 × 255, about 64, and may round, hence the wider tolerance of 2.
    EXPECT_NEAR(twice.b, 128, 2);  // 64 added twice
    EXPECT_EQ(at(60, 20), (kelv::test::Pixel{100, 0, 0, 255}));
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer, &mode);
    EXPECT_EQ(mode, SDL_BLENDMODE_MOD);
    SDL_BlendMode texture_mode = SDL_BLENDMODE_NONE;
    SDL_GetTextureBlendMode(sprite.sdl_texture, &texture_mode);
    // Unlike the renderer's draw mode, the mode of the sprite's own texture is left at additive.
    EXPECT_EQ(texture_mode, SDL_BLENDMODE_ADD);
}

TEST_F(ScreenBatch2d, IndicesBeyondTheVerticesAreNotRead) {
    ScreenBatch batch;
    // The arrays are filled directly because add would clamp the indices. With five vertices, 7
    // and 9 are out of range, and the count of 600 runs far past the nine indices. The first two
    // triangles must show nothing, and the valid third one must still be drawn.
    batch.vertices = {{0, 0}, {50, 0}, {0, 50}};
    batch.vertices.push_back({200, 0});
    batch.vertices.push_back({250, 0});
    batch.indices = {0, 1, 7, 3, 4, 9, 0, 1, 2};
    batch.draws.push_back({nullptr, 0, 600, 1, BlendMode::alpha});
    torv::render::submit_2d(renderer, batch);
    EXPECT_EQ(at(5, 5), (kelv::test::Pixel{255, 255, 255, 255}));
    EXPECT_EQ(lit(150, 0, 640, 100), 0);
}

} // namespace
