// The spin blur on lavapipe at 4x MSAA: a spinning disc of alternating sectors resolves to the
// mean of its copies; the spin mask keeps the filter to mask items.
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

constexpr int kSide = 64;
constexpr float kPi = 3.14159265f;

// A disc of radius 1 in the y-z plane (turning about x), its texture eight sectors alternately
// white and black.
scene::Model sector_disc(bool upper_half_only = false) {
    scene::Model model;
    scene::Texture sectors;
    sectors.name = "sectors";
    sectors.width = sectors.height = 64;
    sectors.texels.resize(64 * 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float a = std::atan2(static_cast<float>(y) - 31.5f, static_cast<float>(x) - 31.5f) + kPi;
            const int sector = static_cast<int>(a / (kPi / 4.0f)) % 8;
            sectors.texels[static_cast<std::size_t>(y * 64 + x)] = sector % 2 ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    model.textures.push_back(std::move(sectors));
    scene::Mesh mesh;
    mesh.name = "disc";
    constexpr int kSegments = 64;
    add_vertex(mesh, 0, 0, 0, 1, 0, 0, 0.5f, 0.5f, 0xFFFFFFFFu);
    for (int i = 0; i <= kSegments; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / kSegments;
        add_vertex(mesh, 0, std::sin(a), std::cos(a), 1, 0, 0, 0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a),
                   0xFFFFFFFFu);
    }
    // The upper half on screen is where y (the sine) is positive.
    const std::uint32_t last = upper_half_only ? kSegments / 2 : kSegments;
    for (std::uint32_t i = 1; i <= last; ++i) mesh.indices.insert(mesh.indices.end(), {0u, i + 1, i});
    add_primitive(mesh, 0, 0, prim::kUnlit);
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

class SpinGpu : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_NE(setup.context, nullptr);
        ASSERT_EQ(setup.context->sample_count(), SDL_GPU_SAMPLECOUNT_4);
        model = std::make_unique<GpuModel>(*setup.context, sector_disc());
        DrawItem item;
        item.gpu_model = model.get();
        item.lod = -1;
        items.push_back(item);
        options.fixed_width = kSide;
        options.fixed_height = kSide;
        options.clear_color = {0.5f, 0.0f, 0.0f, 1.0f};
        // Looking down the x axis at the disc, which fills most of the frame.
        view = look_at({4.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
        projection = perspective(0.6f, 1.0f, 0.1f, 100.0f);
    }
    void TearDown() override { gpu_test_hooks() = GpuTestHooks{}; }

    std::vector<std::uint32_t> frame(View3D& v) {
        EXPECT_TRUE(v.draw(setup.context->renderer(), SDL_FRect{0, 0, 64, 64}, view, projection, {4.0f, 0.0f, 0.0f},
                           items, options));
        return download_texture(setup.context->device(), v.color_texture(), kSide, kSide);
    }

    ContextOnWindow setup{[] {
        GpuOptions o;
        o.msaa = 4;
        return o;
    }(), 64, 64};
    std::unique_ptr<GpuModel> model;
    std::vector<DrawItem> items;
    DrawOptions options;
    Mat4 view;
    Mat4 projection;
};

int grey(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

// Pixels at radius r (in pixels) from the centre, all around.
std::vector<int> ring(const std::vector<std::uint32_t>& pixels, float r) {
    std::vector<int> out;
    for (int i = 0; i < 48; ++i) {
        const float a = 2.0f * kPi * (static_cast<float>(i) + 0.5f) / 48.0f;
        const int x = static_cast<int>(kSide / 2.0f + r * std::cos(a));
        const int y = static_cast<int>(kSide / 2.0f + r * std::sin(a));
        out.push_back(grey(pixels[static_cast<std::size_t>(y * kSide + x)]));
    }
    return out;
}

TEST_F(SpinGpu, SpinningDiscResolvesToTheMeanOfItsCopies) {
    View3D v(*setup.context);
    const auto still = frame(v);
    int dark = 0;
    int light = 0;
    for (int g : ring(still, 15.0f)) {
        if (g < 30) ++dark;
        if (g > 225) ++light;
    }
    EXPECT_GT(dark, 15);
    EXPECT_GT(light, 15);
    EXPECT_TRUE(v.spin_rects().empty());

    // A whole turn a frame: the copies are spread evenly round the circle, two in each sector,
    // so their mean is half grey everywhere away from the centre.
    items[0].spin = 2.0f * kPi;
    const auto spun = frame(v);
    ASSERT_EQ(v.spin_rects().size(), 1u);
    // A radius of about 26 pixels allows 16 copies: 4 per sample, filtered over 2 by 2 blocks.
    EXPECT_EQ(v.spin_rects()[0].level, 2);
    EXPECT_TRUE(v.spin_filter_wanted());
    // Each pixel holds one copy per sample and borrows the other cells' copies from its block
    // neighbours, a pixel away on the disc; on average the mean is exact.
    for (float r : {10.0f, 15.0f, 20.0f}) {
        int sum = 0;
        const auto values = ring(spun, r);
        for (int g : values) {
            EXPECT_NEAR(g, 128, 32) << "radius " << r;
            sum += g;
        }
        EXPECT_NEAR(sum / static_cast<int>(values.size()), 128, 8) << "radius " << r;
    }
    // Outside the disc the clear colour is kept.
    EXPECT_EQ(spun[2 * kSide + 2] & 0xFFFFFF, still[2 * kSide + 2] & 0xFFFFFF);
}

TEST_F(SpinGpu, MaskKeepsTheFilterToMaskItems) {
    items[0].spin = 2.0f * kPi;
    View3D v(*setup.context);
    EXPECT_FALSE(v.spin_mask_wanted(items));
    frame(v);
    EXPECT_EQ(v.spin_mask_texture(), nullptr);

    // A mask item over the upper half of the disc only, slightly nearer the eye.
    GpuModel half(*setup.context, sector_disc(true));
    DrawItem mask = items[0];
    mask.gpu_model = &half;
    mask.spin_mask = 1;
    mask.spin = 0.0f;
    mask.transform = translate({0.01f, 0.0f, 0.0f});
    items.push_back(mask);
    ASSERT_TRUE(v.spin_mask_wanted(items));
    const auto masked = frame(v);
    ASSERT_NE(v.spin_mask_texture(), nullptr);
    const auto mask_pixels = download_texture(setup.context->device(), v.spin_mask_texture(), kSide, kSide);
    EXPECT_EQ(grey(mask_pixels[(kSide / 2 - 10) * kSide + kSide / 2]), 0);  // on the masked half
    EXPECT_EQ(grey(mask_pixels[(kSide / 2 + 10) * kSide + kSide / 2]), 255);
    EXPECT_EQ(grey(mask_pixels[2 * kSide + 2]), 255);

    // Filtered above, the cell pattern of single copies below.
    int lo = 255;
    int hi = 0;
    for (int y = kSide / 2 + 6; y < kSide / 2 + 18; ++y) {
        for (int x = kSide / 2 - 5; x < kSide / 2 + 5; ++x) {
            lo = std::min(lo, grey(masked[static_cast<std::size_t>(y * kSide + x)]));
            hi = std::max(hi, grey(masked[static_cast<std::size_t>(y * kSide + x)]));
        }
    }
    EXPECT_GT(hi - lo, 60);
    for (int y = kSide / 2 - 18; y < kSide / 2 - 6; ++y)
        for (int x = kSide / 2 - 5; x < kSide / 2 + 5; ++x)
            EXPECT_NEAR(grey(masked[static_cast<std::size_t>(y * kSide + x)]), 128, 32) << x << "," << y;
}

} // namespace
