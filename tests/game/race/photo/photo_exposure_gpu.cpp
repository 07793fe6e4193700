// The photo exposure on the GPU context's 2D renderer (Mesa's software Vulkan under Xvfb): a
// 3D view drawn into the exposure's target reads back as the same view drawn on the window.
#include "game/race/photo/photo_exposure.h"

#include "engine/render/gpu_model.h"
#include "engine/render/orbit_camera.h"
#include "engine/render/test_models.h"
#include "engine/render/view3d.h"
#include "engine/ui/ui.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace torv::render;

constexpr int kWidth = 96, kHeight = 64;

TEST(PhotoExposureGpu, AViewDrawnIntoTheExposureReadsBackItsColours) {
    // The window and the exposure have the same size, so their pixels can be compared one to one.
    kelv::test::ContextOnWindow setup{GpuOptions{}, kWidth, kHeight};
    ASSERT_NE(setup.context, nullptr);
    GpuContext& context = *setup.context;
    SDL_Renderer* renderer = context.renderer();
    torv::Ui ui(renderer);

    const torv::scene::Model model = make_test_model(0);
    GpuModel gpu(context, model);
    DrawItem item;
    // The item holds only the address of gpu, so gpu has to outlive both draws.
    item.gpu_model = &gpu;
    item.lod = -2;
    const std::vector<DrawItem> items{item};
    OrbitCamera camera;
    camera.auto_spin = false;
    camera.frame({model.bounds_min[0], model.bounds_min[1], model.bounds_min[2]},
                 {model.bounds_max[0], model.bounds_max[1], model.bounds_max[2]});
    const Vec3 eye = camera.eye();
    // The matrices are computed once and used for both draws, so the views cannot differ.
    const Mat4 view_matrix = look_at(eye, camera.target, {0.0f, 1.0f, 0.0f});
    const Mat4 projection = camera.projection(static_cast<float>(kWidth) / kHeight);
    DrawOptions options;
    options.clear_color = {0.1f, 0.3f, 0.7f, 1.0f};

    View3D view(context);
    kelv::PhotoExposure exposure;
    exposure.begin(kWidth, kHeight, std::nullopt, {});
    bool drawn = false;
    ASSERT_TRUE(exposure.shoot(ui, [&](torv::Ui& u, const SDL_FRect& rect) {
        // The result of the view is kept apart, because the return value of shoot speaks for the
        // frame and not for the drawing.
        drawn = view.draw(u.renderer, rect, view_matrix, projection, eye, items, options);
    }));
    ASSERT_TRUE(drawn);
    // A null target is the window. If shoot left its own target set, the second view would not
    // reach the window.
    EXPECT_EQ(SDL_GetRenderTarget(renderer), nullptr);

    // The same view on the window.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    ASSERT_TRUE(view.draw(renderer, SDL_FRect{0, 0, kWidth, kHeight}, view_matrix, projection, eye, items, options));
    int width = 0, height = 0;
    const std::vector<std::uint8_t> shown = kelv::test::read_rgba(renderer, width, height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);

    // After a single frame nothing has been blended, so the accumulator is the plain read-back.
    const std::vector<std::uint8_t>& acc = exposure.accumulator();
    int worst = 0;
    int background = 0, lit = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        // The accumulator has three bytes per pixel and the window read-back four, so alpha is
        // left out.
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(acc[static_cast<std::size_t>(3 * i + c)] - shown[static_cast<std::size_t>(4 * i + c)]));
        const std::uint8_t* p = acc.data() + 3 * i;
        // Blue dominates in the clear colour, so any pixel where blue is the largest channel
        // counts as background.
        if (p[0] < p[2] && p[1] < p[2]) ++background;
        else ++lit;
    }
    EXPECT_LE(worst, 1);
    // Both the clear colour and the model are in the picture.
    EXPECT_GT(background, kWidth * kHeight / 10);
    EXPECT_GT(lit, 20);
}

} // namespace
