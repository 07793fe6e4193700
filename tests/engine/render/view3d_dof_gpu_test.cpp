// Depth of field of 3D views on lavapipe: striped planes at known distances come out sharp at
// the focus and blurred before and beyond it, in both forms; level textures are kept between
// frames, and a refused level leaves the frame sharp and is tried again.
#include "engine/render/gpu_model.h"
#include "engine/render/post_math.h"
#include "engine/render/test_models.h"
#include "engine/render/view3d.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace torv;
using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_texture;
using kelv::test::LogCapture;

// A long lens (vertical scale 11.4): the layers lie at 9.69, 13.05, 15.80, 27.25 ... 80.8.
constexpr float kFocalScale = 11.4f;
const float kFovy = 2.0f * std::atan(1.0f / kFocalScale);

// Three striped planes, each filling a third of the picture across: near (5), at the focus (20)
// and far (300).
scene::Model striped_planes() {
    scene::Model model;
    scene::Texture stripes;
    stripes.name = "stripes";
    stripes.width = stripes.height = 16;
    stripes.texels.resize(256);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) stripes.texels[y * 16 + x] = (x / 2) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    model.textures.push_back(std::move(stripes));
    scene::Mesh mesh;
    mesh.name = "planes";
    const float distances[3] = {5.0f, 20.0f, 300.0f};
    for (int i = 0; i < 3; ++i) {
        const float half = distances[i] / kFocalScale;  // half the visible width at that distance
        const auto first = static_cast<std::uint32_t>(mesh.indices.size());
        // Tiles chosen so every plane shows stripes about two pixels wide on a 256-pixel frame.
        append_quad(mesh, (static_cast<float>(i) - 1.0f) * half * 2.0f / 3.0f, 0.0f, -distances[i],
                    half * 2.0f / 3.0f, half * 2.0f, 5.0f, 0xFFFFFFFFu);
        add_primitive(mesh, first, 0, prim::kUnlit);
    }
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

class DofGpu : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_NE(setup.context, nullptr);
        model = std::make_unique<GpuModel>(*setup.context, striped_planes());
        DrawItem item;
        item.gpu_model = model.get();
        item.lod = -1;
        items.push_back(item);
        options.clear_color = {0.5f, 0.5f, 0.5f, 1.0f};
        options.dof.enabled = 1;
        options.dof.f_number = 2.8f;
        options.dof.film_height = 24.0f;
        options.dof.focus = 20.0f;
        options.dof.far = 1000.0f;
    }
    void TearDown() override { gpu_test_hooks() = GpuTestHooks{}; }
    GpuContext& context() { return *setup.context; }

    std::vector<std::uint32_t> frame(View3D& view, int side) {
        options.fixed_width = side;
        options.fixed_height = side;
        const Mat4 projection = perspective(kFovy, 1.0f, 0.1f, 1000.0f);
        EXPECT_TRUE(view.draw(setup.context->renderer(), SDL_FRect{0, 0, 64, 64}, Mat4{}, projection, Vec3{}, items,
                              options));
        return download_texture(setup.context->device(), view.color_texture(), static_cast<std::uint32_t>(side),
                                static_cast<std::uint32_t>(side));
    }

    ContextOnWindow setup{GpuOptions{}, 64, 64};
    std::unique_ptr<GpuModel> model;
    std::vector<DrawItem> items;
    DrawOptions options;
};

// The spread of the red channel along the middle row of one third of the picture, inner half.
int contrast(const std::vector<std::uint32_t>& pixels, int side, int third) {
    const int x0 = third * side / 3 + side / 12;
    const int x1 = (third + 1) * side / 3 - side / 12;
    int lo = 255;
    int hi = 0;
    for (int y = side / 2 - 2; y <= side / 2 + 2; ++y) {
        for (int x = x0; x < x1; ++x) {
            const int red = static_cast<int>(pixels[static_cast<std::size_t>(y * side + x)] & 0xFF);
            lo = std::min(lo, red);
            hi = std::max(hi, red);
        }
    }
    return hi - lo;
}

class DofForms : public DofGpu, public ::testing::WithParamInterface<int> {};

TEST_P(DofForms, FocusIsSharpNearAndFarAreBlurred) {
    const int side = GetParam();
    View3D view(context());
    options.dof.enabled = 0;
    const auto sharp = frame(view, side);
    for (int third = 0; third < 3; ++third) EXPECT_GT(contrast(sharp, side, third), 200) << third;

    options.dof.enabled = 1;
    const auto blurred = frame(view, side);
    EXPECT_TRUE(view.dof_ran());
    EXPECT_GT(contrast(blurred, side, 1), 200);
    EXPECT_LT(contrast(blurred, side, 0), 120);  // level 2 before the focus
    EXPECT_LT(contrast(blurred, side, 2), 160);  // level 1 far beyond it
    // The focus plane is the sharp frame itself.
    const int y = side / 2;
    for (int x = side / 3 + side / 12; x < 2 * side / 3 - side / 12; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * side + x);
        EXPECT_NEAR(static_cast<int>(blurred[i] & 0xFF), static_cast<int>(sharp[i] & 0xFF), 2) << x;
    }
    // Each level texture of the form in use is kept for the next frame of the same size.
    const std::int32_t made = gpu_test_hooks().dof_textures_made;
    frame(view, side);
    EXPECT_EQ(gpu_test_hooks().dof_textures_made, made);
    const bool console = side <= kDofConsoleHeight;
    EXPECT_EQ(view.dof_levels()[View3D::kDofScratchA].texture != nullptr, !console);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DofForms, ::testing::Values(256, 512),
                         [](const auto& info) { return info.param <= kDofConsoleHeight ? "Console" : "HighResolution"; });

TEST_F(DofGpu, LevelSizesFollowThePlan) {
    View3D view(context());
    frame(view, 512);
    const auto plan = dof_level_plan(1.0f, 512, 512, false);
    for (int i = 0; i < kDofPyramidLevels; ++i) {
        const auto& level = view.dof_levels()[static_cast<std::size_t>(i)];
        EXPECT_EQ(level.width, plan[static_cast<std::size_t>(i)].width) << i;
        EXPECT_EQ(level.height, plan[static_cast<std::size_t>(i)].height) << i;
        EXPECT_EQ(level.factor_x, plan[static_cast<std::size_t>(i)].factor_x) << i;
    }
    // The console form on the same frame keeps the grown capacities.
    options.dof.console_levels = 1;
    const std::int32_t made = gpu_test_hooks().dof_textures_made;
    frame(view, 512);
    EXPECT_EQ(gpu_test_hooks().dof_textures_made, made);
    EXPECT_EQ(view.dof_levels()[0].width, dof_level_size(0, 1.0f).width);
    EXPECT_EQ(view.dof_levels()[0].factor_x, 1);
    EXPECT_GE(view.dof_levels()[0].capacity_width, 512);
}

TEST_F(DofGpu, RefusedLevelDrawsTheFrameSharpAndTriesAgain) {
    View3D view(context());
    frame(view, 256);
    ASSERT_TRUE(view.dof_ran());
    gpu_test_hooks().refuse_view_dof = true;
    view.release_dof_levels();
    LogCapture log;
    const auto pixels = frame(view, 256);
    EXPECT_FALSE(view.dof_ran());
    EXPECT_TRUE(log.contains("Depth of field target 240x224: depth-of-field texture refused"));
    for (const auto& level : view.dof_levels()) {
        EXPECT_EQ(level.texture, nullptr);
        EXPECT_EQ(level.capacity_width, 0);
        EXPECT_EQ(level.factor_x, 1);
    }
    EXPECT_GT(contrast(pixels, 256, 0), 200);
    EXPECT_GT(contrast(pixels, 256, 2), 200);

    gpu_test_hooks().refuse_view_dof = false;
    const auto again = frame(view, 256);
    EXPECT_TRUE(view.dof_ran());
    EXPECT_LT(contrast(again, 256, 0), 120);
}

TEST_F(DofGpu, DepthOfFieldWithTheGradeWritesTheGradeTarget) {
    View3D view(context());
    options.grade.enabled = 1;
    options.grade.saturation = 0.0f;
    options.dof.enabled = 0;
    const auto sharp = frame(view, 256);
    options.dof.enabled = 1;
    const auto pixels = frame(view, 256);
    EXPECT_TRUE(view.dof_ran());
    EXPECT_NE(view.grade_target(), nullptr);
    // The graded focus plane is the graded sharp frame; the near plane is blurred.
    for (int x = 256 / 3 + 256 / 12; x < 2 * 256 / 3 - 256 / 12; ++x) {
        const std::size_t i = static_cast<std::size_t>(128 * 256 + x);
        EXPECT_NEAR(static_cast<int>(pixels[i] & 0xFF), static_cast<int>(sharp[i] & 0xFF), 2) << x;
    }
    EXPECT_LT(contrast(pixels, 256, 0), contrast(sharp, 256, 0) / 2);
}

} // namespace
