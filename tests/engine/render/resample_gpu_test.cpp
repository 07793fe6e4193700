// The resample pass on lavapipe: taps, masks and the choice of blending.
#include "engine/render/uploader.h"
#include "engine/render/view3d.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_texture;

constexpr std::uint32_t grey(std::uint32_t v) { return 0xFF000000u | v * 0x010101u; }

class ResampleGpu : public ::testing::Test {
public:
    void SetUp() override { ASSERT_NE(setup.context, nullptr); }

    SDL_GPUTexture* upload(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& pixels) {
        Uploader uploader(setup.context->device());
        SDL_GPUTexture* t = uploader.texture_rgba(w, h, pixels, false);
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
    r.step = {0.25f, 0.0f};
    const auto out = run(view, source, 4, 1, r, nullptr);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(static_cast<int>(out[1] & 0xFF), 60, 1);   // (0 + 60 + 120) / 3
    EXPECT_NEAR(static_cast<int>(out[0] & 0xFF), 20, 1);   // the left tap is clamped onto texel 0
    EXPECT_NEAR(static_cast<int>(out[3] & 0xFF), 200, 1);  // (120 + 240 + 240) / 3
}

TEST_F(ResampleGpu, MaskedCentreGivesTransparentBlack) {
    View3D view(*setup.context);
    SDL_GPUTexture* source = upload(3, 1, {grey(90), grey(90), grey(90)});
    SDL_GPUTexture* mask = upload(3, 1, {grey(0), grey(255), grey(0)});
    View3D::Resample r = View3D::resample_copy(3, 1, 3, 1);
    r.taps = {3.0f, 1.0f};
    r.step = {1.0f / 3.0f, 0.0f};
    const auto out = run(view, source, 3, 1, r, mask);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[0] & 0xFFFFFFu, grey(90) & 0xFFFFFFu);
}

TEST(ResampleBlend, ChoosesByAlphaMaskAndAdditive) {
    View3D::Resample r;
    EXPECT_EQ(View3D::resample_blend(r, 1.0f, false), 0);
    EXPECT_EQ(View3D::resample_blend(r, 0.999f, false), 1);
    EXPECT_EQ(View3D::resample_blend(r, 1.0f, true), 1);
    r.additive = 1;
    EXPECT_EQ(View3D::resample_blend(r, 1.0f, false), 2);
}

} // namespace
