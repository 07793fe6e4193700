// The fx program's wheel-picture reads on lavapipe: the shift blur averages eight sideways
// shifts and the turn blur sixteen turns about the picture's centre.
#include "engine/render/gpu_model.h"
#include "engine/render/test_models.h"
#include "engine/render/view3d.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace torv;
using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_texture;

constexpr int kSide = 32;
constexpr float kPi = 3.14159265f;

// A full-frame quad (identity view and projection) showing a 16 by 16 picture that is white
// where white(x, y) holds.
template <typename Pick>
scene::Model picture_quad(Pick white) {
    scene::Model model;
    scene::Texture t;
    t.name = "picture";
    t.width = t.height = 16;
    t.texels.resize(256);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) t.texels[y * 16 + x] = white(x, y) ? 0xFFFFFFFFu : 0xFF000000u;
    model.textures.push_back(std::move(t));
    scene::Mesh mesh;
    mesh.name = "quad";
    append_quad(mesh, 0.0f, 0.0f, 0.5f, 2.0f, 2.0f, 1.0f, 0xFFFFFFFFu);
    add_primitive(mesh, 0, 0, prim::kUnlit);
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

class FxGpu : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_NE(setup.context, nullptr);
        options.fixed_width = kSide;
        options.fixed_height = kSide;
    }
    std::vector<std::uint32_t> frame(const scene::Model& model, const DrawItem& settings) {
        GpuModel gpu(*setup.context, model);
        DrawItem item = settings;
        item.gpu_model = &gpu;
        item.lod = -1;
        View3D view(*setup.context);
        EXPECT_TRUE(view.draw(setup.context->renderer(), SDL_FRect{0, 0, 64, 64}, Mat4{}, Mat4{}, Vec3{}, {item},
                              options));
        return download_texture(setup.context->device(), view.color_texture(), kSide, kSide);
    }

    ContextOnWindow setup{GpuOptions{}, 64, 64};
    DrawOptions options;
};

int grey(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

TEST_F(FxGpu, ShiftBlurAveragesTheShiftedPictures) {
    const scene::Model halves = picture_quad([](std::uint32_t x, std::uint32_t) { return x < 8; });
    DrawItem item;
    const auto plain = frame(halves, item);
    EXPECT_GT(grey(plain[16 * kSide + 4]), 240);
    EXPECT_LT(grey(plain[16 * kSide + 28]), 15);

    // Steps of half the picture: four of the eight reads land in each half.
    item.wheel_blur = 1;
    item.wheel_steps = {0.5f, 0.0f, 0.0f, 0.0f};
    const auto shifted = frame(halves, item);
    for (int x : {4, 12, 20, 28}) EXPECT_NEAR(grey(shifted[16 * kSide + x]), 128, 3) << x;

    // No steps: every read is the picture itself.
    item.wheel_steps = {};
    const auto still = frame(halves, item);
    for (int x = 0; x < kSide; ++x) EXPECT_NEAR(grey(still[16 * kSide + x]), grey(plain[16 * kSide + x]), 1) << x;
}

TEST_F(FxGpu, TurnBlurAveragesTheTurnedPictures) {
    const scene::Model quadrant = picture_quad([](std::uint32_t x, std::uint32_t y) { return x < 8 && y < 8; });
    DrawItem item;
    item.wheel_blur = 2;
    // Quarter and half turns: the sixteen reads are four turns by quarters, four times each,
    // so every point sees the white quadrant once in four.
    item.wheel_steps = {kPi / 2.0f, kPi, 0.0f, 0.0f};
    const auto turned = frame(quadrant, item);
    for (int y : {5, 11, 21, 27})
        for (int x : {5, 11, 21, 27}) EXPECT_NEAR(grey(turned[static_cast<std::size_t>(y * kSide + x)]), 64, 4) << x << "," << y;
}

} // namespace
