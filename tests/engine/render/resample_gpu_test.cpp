// The resample pass on lavapipe: taps, masks and the choice of blending.
#include "engine/render/post_math.h"
#include "engine/render/uniform_blocks.h"
#include "engine/render/uploader.h"
#include "engine/render/view3d.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_texture;

// Repeats v in the red, green and blue bytes with alpha 255: grey(60) is 0xFF3C3C3C. v must stay
// at or below 255, or it carries into the next byte.
constexpr std::uint32_t grey(std::uint32_t v) { return 0xFF000000u | v * 0x010101u; }

// Owns the GPU context and the textures a test makes. Textures from upload() and run() are put in
// one list and released in TearDown(), while the context still exists; a View3D local to a test is
// gone by then.
class ResampleGpu : public ::testing::Test {
public:
    // A fatal failure here keeps the test body from running, so the tests use the context without
    // checking it.
    void SetUp() override { ASSERT_NE(setup.context, nullptr); }

    SDL_GPUTexture* upload(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& pixels) {
        Uploader uploader(setup.context->device());
        SDL_GPUTexture* t = uploader.texture_rgba(w, h, pixels, false);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
        // return one.
        EXPECT_TRUE(uploader.submit());
        textures.push_back(t);
        return t;
    }

    // One resample pass of the source into a fresh w by h target, read back.
    std::vector<std::uint32_t> run(View3D& view, SDL_GPUTexture* source, std::uint32_t w, std::uint32_t h,
                                   const View3D::Resample& r, SDL_GPUTexture* mask) {
        SDL_GPUDevice* device = setup.context->device();
        SDL_GPUTextureCreateInfo info{};
        info.type = SDL_GPU_TEXTURETYPE_2D;
        info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
        info.width = w;
        info.height = h;
        info.layer_count_or_depth = 1;
        info.num_levels = 1;
        SDL_GPUTexture* target = SDL_CreateGPUTexture(device, &info);
        textures.push_back(target);
        EXPECT_TRUE(view.ensure_quad());
        SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
        SDL_GPUColorTargetInfo color{};
        color.texture = target;
        color.load_op = SDL_GPU_LOADOP_CLEAR;
        // The pass leaves alpha alone, so a written pixel reads back with alpha 0 from this clear.
        // That is why the tests look at the colour bytes, and why a masked pixel can be expected
        // to be 0 as a whole.
        color.clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
        color.store_op = SDL_GPU_STOREOP_STORE;
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, nullptr);
        const SDL_GPUViewport viewport{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f, 1.0f};
        SDL_SetGPUViewport(pass, &viewport);
        view.encode_resample(commands, pass, source, r, 1.0f, 0.0f, true, mask);
        SDL_EndGPURenderPass(pass);
        SDL_SubmitGPUCommandBuffer(commands);
        return download_texture(device, target, w, h);
    }

    // Runs even after SetUp() fails; the list is then empty and the null context is not touched.
    void TearDown() override {
        for (SDL_GPUTexture* t : textures)
            if (t) SDL_ReleaseGPUTexture(setup.context->device(), t);
    }

    ContextOnWindow setup{torv::render::GpuOptions{}, 64, 64};
    std::vector<SDL_GPUTexture*> textures;
};

TEST_F(ResampleGpu, NoTapsSampleOnceAtTheCentre) {
    View3D view(*setup.context);
    const std::vector<std::uint32_t> row{grey(0), grey(60), grey(120), grey(240)};
    SDL_GPUTexture* source = upload(4, 1, row);
    View3D::Resample r = View3D::resample_copy(4, 1, 4, 1);
    r.taps = {0.0f, 0.0f};
    r.step = {0.25f, 0.0f};  // ignored with a single tap
    const auto out = run(view, source, 4, 1, r, nullptr);
    ASSERT_EQ(out.size(), row.size());
    for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(out[i] & 0xFFFFFFu, row[i] & 0xFFFFFFu) << i;  // alpha is not written
}

TEST_F(ResampleGpu, BoxTapsAverageAndTheClampKeepsEdges) {
    View3D view(*setup.context);
    SDL_GPUTexture* source = upload(4, 1, {grey(0), grey(60), grey(120), grey(240)});
    View3D::Resample r = View3D::resample_copy(4, 1, 4, 1);
    r.taps = {3.0f, 1.0f};
    // A step of 0.25 is one texel of a picture 4 wide, so the three taps land on the pixel's own
    // texel and its two neighbours.
    r.step = {0.25f, 0.0f};
    const auto out = run(view, source, 4, 1, r, nullptr);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(static_cast<int>(out[1] & 0xFF), 60, 1);   // (0 + 60 + 120) / 3
    // The three taps read 0, 0 and 60.
    EXPECT_NEAR(static_cast<int>(out[0] & 0xFF), 20, 1);   // the left tap is clamped onto texel 0
    EXPECT_NEAR(static_cast<int>(out[3] & 0xFF), 200, 1);  // (120 + 240 + 240) / 3
}

TEST_F(ResampleGpu, MaskedCentreGivesTransparentBlack) {
    View3D view(*setup.context);
    SDL_GPUTexture* source = upload(3, 1, {grey(90), grey(90), grey(90)});
    // White in the mask blocks its texel, black lets it through.
    SDL_GPUTexture* mask = upload(3, 1, {grey(0), grey(255), grey(0)});
    View3D::Resample r = View3D::resample_copy(3, 1, 3, 1);
    r.taps = {3.0f, 1.0f};
    r.step = {1.0f / 3.0f, 0.0f};
    const auto out = run(view, source, 3, 1, r, mask);
    EXPECT_EQ(out[1], 0u);
    // The right tap of pixel 0 falls on the masked texel. The result is still 90: a tap that
    // counted as black would pull it down to 60.
    EXPECT_EQ(out[0] & 0xFFFFFFu, grey(90) & 0xFFFFFFu);
}

TEST_F(ResampleGpu, ShearSlantsAColumnOfTaps) {
    // A column of three taps, each a row down and a column right of the one before, over a
    // single bright texel: only pixels on its diagonal pick it up.
    View3D view(*setup.context);
    std::vector<std::uint32_t> texels(16, grey(0));
    // Texel (2, 2). One bright tap of three gives 240 / 3 = 80.
    texels[2 * 4 + 2] = grey(240);
    SDL_GPUTexture* source = upload(4, 4, texels);
    View3D::Resample r = View3D::resample_copy(4, 4, 4, 4);
    r.taps = {1.0f, 3.0f};
    r.step = {0.0f, 0.25f};
    // step moves one row per tap and shear adds one column per tap, so the taps of pixel (x, y)
    // are (x-1, y-1), (x, y) and (x+1, y+1).
    r.shear = {0.25f, 0.0f};
    const auto out = run(view, source, 4, 4, r, nullptr);
    ASSERT_EQ(out.size(), 16u);
    auto red = [&](int x, int y) { return static_cast<int>(out[static_cast<std::size_t>(y * 4 + x)] & 0xFF); };
    EXPECT_NEAR(red(1, 1), 80, 1);  // taps (0, 0), (1, 1), (2, 2)
    EXPECT_NEAR(red(2, 2), 80, 1);
    EXPECT_NEAR(red(3, 3), 80, 1);  // taps (2, 2), (3, 3) and (3, 3) clamped
    EXPECT_EQ(red(2, 1), 0);        // taps (1, 0), (2, 1), (3, 2)
    EXPECT_EQ(red(1, 2), 0);
    EXPECT_EQ(red(2, 3), 0);
}

// The console-filter program stretches a 4 by 4 picture over 32 by 32 pixels; each channel
// equals the CPU filter at the pixel's texture coordinate.
TEST_F(ResampleGpu, ConsoleFilterMatchesTheCpuFilter) {
    SDL_GPUDevice* device = setup.context->device();
    std::vector<std::uint32_t> texels(16);
    std::vector<std::uint8_t> red(16), green(16);
    for (std::size_t i = 0; i < 16; ++i) {
        // Red wraps around and jumps (7, 60, 113, ...) while green falls evenly from 255 to 30, so
        // swapped channels or misplaced texels give wrong values. Red sits in the lowest byte, as
        // R8G8B8A8 is read on a little-endian machine.
        red[i] = static_cast<std::uint8_t>((i * 53 + 7) & 0xFF);
        green[i] = static_cast<std::uint8_t>(255 - i * 15);
        texels[i] = 0xFF000000u | red[i] | (std::uint32_t{green[i]} << 8);
    }
    SDL_GPUTexture* source = upload(4, 4, texels);

    std::array<torv::scene::Vertex, 4> quad{};
    // The corners are clip coordinates covering the target. v is 0 at y = 1, which puts the first
    // texel row at the top.
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
        quad[i].position = {corners[i][0], corners[i][1], 0.0f};
        quad[i].uv = {uvs[i][0], uvs[i][1]};
    }
    const std::array<std::uint32_t, 6> order{0, 2, 1, 1, 2, 3};
    Uploader uploader(device);
    SDL_GPUBuffer* vertices = uploader.buffer(SDL_GPU_BUFFERUSAGE_VERTEX, quad.data(), sizeof quad);
    SDL_GPUBuffer* indices = uploader.buffer(SDL_GPU_BUFFERUSAGE_INDEX, order.data(), sizeof order);
    ASSERT_TRUE(uploader.submit());

    // 32 pixels over 4 texels puts 8 sample points across each texel, so many blend weights are
    // checked.
    constexpr std::uint32_t kOut = 32;
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
    info.width = info.height = kOut;
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    SDL_GPUTexture* target = SDL_CreateGPUTexture(device, &info);
    textures.push_back(target);
    View3D view(*setup.context);
    PipelineKey key;
    key.gs_filter = 1;
    key.single = 1;
    SDL_GPUGraphicsPipeline* pipeline = setup.context->pipeline(key);
    ASSERT_NE(pipeline, nullptr);

    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    SDL_GPUColorTargetInfo color{};
    color.texture = target;
    color.load_op = SDL_GPU_LOADOP_CLEAR;
    color.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, nullptr);
    SDL_BindGPUGraphicsPipeline(pass, pipeline);
    const SDL_GPUBufferBinding vb{vertices, 0};
    SDL_BindGPUVertexBuffers(pass, 0, &vb, 1);
    const SDL_GPUBufferBinding ib{indices, 0};
    SDL_BindGPUIndexBuffer(pass, &ib, SDL_GPU_INDEXELEMENTSIZE_32BIT);
    // Positions are already clip coordinates, so the block keeps its default transform.
    VertexUniforms vu{};
    SDL_PushGPUVertexUniformData(commands, 0, &vu, sizeof vu);
    const VertexLighting vl{};
    SDL_PushGPUVertexUniformData(commands, 1, &vl, sizeof vl);
    FragmentUniforms fu{};
    fu.light_dir = {0, 1, 0, 0};
    fu.params = {-1, 1, 0, 0};
    fu.tint = {1, 1, 1, 1};
    // The first two values equal the picture's width and height, the sizes also given to
    // gs_bilinear_texel below.
    fu.wheel_steps = {4, 4, 0, 0};
    SDL_PushGPUFragmentUniformData(commands, 0, &fu, sizeof fu);
    // The picture is in slot 0; slots 1 and 2 get a placeholder cube and the white texture, so all
    // three are bound.
    std::array<SDL_GPUTextureSamplerBinding, 3> bindings{};
    bindings[0] = {source, setup.context->sampler(7)};
    bindings[1] = {view.placeholder_cube(), setup.context->sampler(3)};
    bindings[2] = {setup.context->white_texture(), setup.context->sampler(7)};
    SDL_BindGPUFragmentSamplers(pass, 0, bindings.data(), 3);
    SDL_DrawGPUIndexedPrimitives(pass, 6, 1, 0, 0, 0);
    SDL_EndGPURenderPass(pass);
    ASSERT_TRUE(SDL_SubmitGPUCommandBuffer(commands));
    const auto out = download_texture(device, target, kOut, kOut);
    // These buffers are not in the fixture's list. SDL puts off the real release until the GPU is
    // done with them.
    SDL_ReleaseGPUBuffer(device, vertices);
    SDL_ReleaseGPUBuffer(device, indices);
    ASSERT_EQ(out.size(), std::size_t{kOut} * kOut);
    int mismatches = 0;
    for (std::uint32_t y = 0; y < kOut; ++y)
        for (std::uint32_t x = 0; x < kOut; ++x) {
            // Texture coordinate of the pixel centre, in texels of the 4 by 4 picture.
            const float u = (static_cast<float>(x) + 0.5f) / kOut * 4.0f;
            const float v = (static_cast<float>(y) + 0.5f) / kOut * 4.0f;
            const std::uint32_t p = out[y * kOut + x];
            // u runs from 0.0625 at pixel 0 to 3.9375 at pixel 31, so the filter's edge handling
            // is covered too.
            const int want_r = gs_bilinear_texel(red.data(), 4, 4, u, v);
            const int want_g = gs_bilinear_texel(green.data(), 4, 4, u, v);
            if (static_cast<int>(p & 0xFF) != want_r || static_cast<int>((p >> 8) & 0xFF) != want_g) {
                // Every mismatch is counted, but only the first four are printed, so a broken
                // filter does not flood the log.
                if (++mismatches < 5)
                    ADD_FAILURE() << x << "," << y << ": " << (p & 0xFF) << "/" << want_r << " "
                                  << ((p >> 8) & 0xFF) << "/" << want_g;
            }
        }
    EXPECT_EQ(mismatches, 0);
}

TEST(ResampleBlend, ChoosesByAlphaMaskAndAdditive) {
    View3D::Resample r;
    // Mode 0 needs both full alpha and no mask. additive gives 2 in the very case that otherwise
    // gives 0.
    EXPECT_EQ(View3D::resample_blend(r, 1.0f, false), 0);
    EXPECT_EQ(View3D::resample_blend(r, 0.999f, false), 1);
    EXPECT_EQ(View3D::resample_blend(r, 1.0f, true), 1);
    r.additive = 1;
    EXPECT_EQ(View3D::resample_blend(r, 1.0f, false), 2);
}

} // namespace
