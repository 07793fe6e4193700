// The post chain of 3D views on lavapipe: where the three screen batches land against the
// after-scene items, the streak, the console-size screen layer of tall frames and the spin
// mask.
#include "engine/render/gpu_model.h"
#include "engine/render/test_models.h"
#include "engine/render/view3d.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace torv;
using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_texture;

constexpr int kSide = 16;

std::array<int, 3> rgb(std::uint32_t p) {
    return {static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF)};
}

// One unlit, untextured quad in clip coordinates (the view and projection are identities).
scene::Model flat_quad(float cx, float cy, float z, float w, float h, std::uint32_t color) {
    scene::Model model;
    scene::Mesh mesh;
    mesh.name = "quad";
    append_quad(mesh, cx, cy, z, w, h, 1.0f, color);
    add_primitive(mesh, 0, -1, prim::kUnlit);
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

ScreenBatch::Vertex corner(float x, float y, float u, float v, std::array<float, 4> c, float depth) {
    ScreenBatch::Vertex out;
    out.x = x;
    out.y = y;
    out.r = c[0];
    out.g = c[1];
    out.b = c[2];
    out.a = c[3];
    out.u = u;
    out.v = v;
    out.depth = depth;
    return out;
}

// A rectangle of the batch; under batches show the frame point (u0 + x - x0, y) instead.
void add_box(ScreenBatch& batch, float x0, float y0, float x1, float y1, std::array<float, 4> c, float depth,
             float shift_u = 0.0f) {
    const ScreenBatch::Vertex v[4] = {corner(x0, y0, x0 + shift_u, y0, c, depth),
                                      corner(x1, y0, x1 + shift_u, y0, c, depth),
                                      corner(x0, y1, x0 + shift_u, y1, c, depth),
                                      corner(x1, y1, x1 + shift_u, y1, c, depth)};
    const std::uint32_t tris[6] = {0, 1, 2, 1, 3, 2};
    batch.add(nullptr, v, 4, tris, 6, 1, BlendMode::alpha);
}

class ChainGpu : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_NE(setup.context, nullptr);
        options.fixed_width = kSide;
        options.fixed_height = kSide;
        options.clear_color = {1, 0, 0, 1};
    }
    void TearDown() override { gpu_test_hooks() = GpuTestHooks{}; }
    GpuContext& context() { return *setup.context; }

    DrawItem add_model(const scene::Model& model, bool after_scene) {
        models.push_back(std::make_unique<GpuModel>(context(), model));
        DrawItem item;
        item.gpu_model = models.back().get();
        item.lod = -1;
        item.after_scene = after_scene ? 1 : 0;
        items.push_back(item);
        return item;
    }

    std::vector<std::uint32_t> frame(View3D& view, int side = kSide) {
        EXPECT_TRUE(view.draw(context().renderer(), SDL_FRect{0, 0, 64, 64}, Mat4{}, Mat4{}, Vec3{}, items, options));
        return download_texture(context().device(), view.color_texture(), static_cast<std::uint32_t>(side),
                                static_cast<std::uint32_t>(side));
    }
    std::array<int, 3> at(const std::vector<std::uint32_t>& pixels, int x, int y, int side = kSide) {
        return rgb(pixels[static_cast<std::size_t>(y * side + x)]);
    }

    ContextOnWindow setup{GpuOptions{}, 64, 64};
    std::vector<std::unique_ptr<GpuModel>> models;
    std::vector<DrawItem> items;
    DrawOptions options;
};

void expect_near(std::array<int, 3> got, std::array<int, 3> want, int tolerance, const char* where) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << where << " channel " << c;
}

TEST_F(ChainGpu, UnderBatchLandsBeforeTheAfterSceneItems) {
    // Blue scene on the right half; the after-scene item (green) covers the top half.
    add_model(flat_quad(0.5f, 0.0f, 0.2f, 1.0f, 2.0f, 0xFFFF0000u), false);
    add_model(flat_quad(0.0f, 0.5f, 0.5f, 2.0f, 1.0f, 0xFF00FF00u), true);
    View3D view(context());
    const auto plain = frame(view);
    expect_near(at(plain, 2, 12), {255, 0, 0}, 1, "clear");
    expect_near(at(plain, 12, 12), {0, 0, 255}, 1, "scene");
    expect_near(at(plain, 2, 2), {0, 255, 0}, 1, "after item");

    // The under batch over the left half shows the frame's right half at half opacity.
    ScreenBatch under;
    under.size[0] = kSide;
    under.size[1] = kSide;
    add_box(under, 0, 0, kSide / 2.0f, kSide, {1, 1, 1, 1}, 1.0f, kSide / 2.0f);
    options.screen_under = &under;
    const auto pixels = frame(view);
    EXPECT_NE(view.copy_target(), nullptr);
    expect_near(at(pixels, 2, 12), {128, 0, 128}, 2, "under");
    expect_near(at(pixels, 2, 2), {0, 255, 0}, 1, "after item over the under batch");
    expect_near(at(pixels, 12, 12), {0, 0, 255}, 1, "untouched scene");
}

TEST_F(ChainGpu, AfterBatchFollowsTheAfterItemsAndIsDepthTested) {
    add_model(flat_quad(0.5f, 0.0f, 0.2f, 1.0f, 2.0f, 0xFFFF0000u), false);
    add_model(flat_quad(0.0f, 0.5f, 0.5f, 2.0f, 1.0f, 0xFF00FF00u), true);
    ScreenBatch after;
    after.size[0] = kSide;
    after.size[1] = kSide;
    add_box(after, 0, 0, kSide, kSide / 2.0f, {1, 1, 1, 0.5f}, 0.9f);        // nearer than the after item
    add_box(after, 0, kSide / 2.0f, kSide, kSide, {1, 1, 1, 1}, 0.1f);       // behind the blue scene
    options.screen_after = &after;
    View3D view(context());
    const auto pixels = frame(view);
    expect_near(at(pixels, 2, 2), {128, 255, 128}, 2, "half white over the after item");
    expect_near(at(pixels, 2, 12), {255, 255, 255}, 1, "over the clear colour");
    expect_near(at(pixels, 12, 12), {0, 0, 255}, 1, "hidden behind the scene");
}

TEST_F(ChainGpu, StreakAddsTheSceneAlongItsDirection) {
    // A thin white bar in the middle of a black frame smears sideways.
    constexpr int kWide = 64;
    options.fixed_width = kWide;
    options.fixed_height = kWide;
    options.clear_color = {0, 0, 0, 1};
    add_model(flat_quad(0.0f, 0.0f, 0.5f, 0.125f, 2.0f, 0xFFFFFFFFu), false);
    View3D view(context());
    const auto sharp = frame(view, kWide);
    EXPECT_EQ(at(sharp, 8, 32, kWide)[0], 0);
    const int bar = at(sharp, 32, 32, kWide)[0];
    EXPECT_GT(bar, 200);

    options.streak = 1;
    options.streak_symmetric = 1;
    options.streak_taps = 8;
    options.streak_length = 0.5f;
    options.streak_weight = 1.0f;
    options.streak_dir = {1.0f, 0.0f};
    const auto streaked = frame(view, kWide);
    EXPECT_NE(view.dof_levels()[View3D::kDofStreakLevel].texture, nullptr);
    EXPECT_EQ(view.dof_levels()[View3D::kDofStreakLevel].width, kWide / 2);
    EXPECT_EQ(view.dof_levels()[View3D::kDofStreakLevel].height, kWide / 4);
    EXPECT_GT(at(streaked, 16, 32, kWide)[0], 5);   // the smear reaches sideways
    EXPECT_EQ(at(streaked, 32, 32, kWide)[0], 255); // added over the bar

    // A weight of 0 leaves the frame sharp.
    options.streak_weight = 0.0f;
    EXPECT_EQ(frame(view, kWide), sharp);
}

// The streak level as its taps say: n taps (2n - 1 centred ones when symmetric) spaced
// streak_dir times streak_length times the frame diagonal over n, in frame pixels, each a
// bilinear read of the frame clamped half a pixel inside it, averaged and scaled by the gain.
struct StreakCase {
    const char* name;
    bool symmetric;
    std::int32_t taps;
    std::array<float, 2> dir;
    float spacing;  // frame pixels between taps for a direction of length 1 on an axis
};

double bilinear_red(const std::vector<std::uint32_t>& frame, int side, double x, double y) {
    const double lo = 0.5, hi = side - 0.5;
    x = std::clamp(x, lo, hi) - 0.5;
    y = std::clamp(y, lo, hi) - 0.5;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto red = [&](int px, int py) {
        px = std::clamp(px, 0, side - 1);
        py = std::clamp(py, 0, side - 1);
        return static_cast<double>(frame[static_cast<std::size_t>(py * side + px)] & 0xFF);
    };
    const double top = red(x0, y0) * (1 - fx) + red(x0 + 1, y0) * fx;
    const double bottom = red(x0, y0 + 1) * (1 - fx) + red(x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

std::vector<int> expected_streak(const std::vector<std::uint32_t>& frame, int side, int lw, int lh,
                                 const StreakCase& c) {
    const int count = c.symmetric ? 2 * c.taps - 1 : c.taps;
    const int first = c.symmetric ? -(c.taps - 1) : 0;
    std::vector<int> out(static_cast<std::size_t>(lw * lh));
    for (int y = 0; y < lh; ++y) {
        for (int x = 0; x < lw; ++x) {
            // The level pixel's centre in frame pixels.
            const double px = (x + 0.5) * side / lw;
            const double py = (y + 0.5) * side / lh;
            double sum = 0.0;
            for (int m = first; m < first + count; ++m)
                sum += bilinear_red(frame, side, px + m * c.dir[0] * c.spacing, py + m * c.dir[1] * c.spacing);
            out[static_cast<std::size_t>(y * lw + x)] = static_cast<int>(std::lround(sum / count));
        }
    }
    return out;
}

TEST_F(ChainGpu, SlantedStreakSmearsAlongItsDirection) {
    constexpr int kWide = 64;
    options.fixed_width = kWide;
    options.fixed_height = kWide;
    options.clear_color = {0, 0, 0, 1};
    // A white square of 8 by 8 pixels in the middle of a black frame.
    add_model(flat_quad(0.0f, 0.0f, 0.5f, 0.25f, 0.25f, 0xFFFFFFFFu), false);
    View3D view(context());
    const auto sharp = frame(view, kWide);
    ASSERT_EQ(at(sharp, 32, 32, kWide)[0], 255);
    ASSERT_EQ(at(sharp, 40, 40, kWide)[0], 0);

    const StreakCase cases[] = {
        {"diagonal, both sides", true, 4, {1.0f, 1.0f}, 2.0f},
        {"shallow, one side", false, 5, {1.0f, -0.5f}, 4.0f},
        {"steep, one side", false, 3, {-0.5f, 1.0f}, 4.0f},
    };
    const float diagonal = std::hypot(static_cast<float>(kWide), static_cast<float>(kWide));
    for (const StreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        options.streak = 1;
        options.streak_symmetric = c.symmetric ? 1 : 0;
        options.streak_taps = c.taps;
        options.streak_length = c.spacing * static_cast<float>(c.taps) / diagonal;
        options.streak_weight = 1.0f;
        options.streak_dir = c.dir;
        const auto streaked = frame(view, kWide);
        const auto& level = view.dof_levels()[View3D::kDofStreakLevel];
        ASSERT_NE(level.texture, nullptr);
        ASSERT_EQ(level.width, kWide / 2);
        ASSERT_EQ(level.height, kWide / 4);
        const auto got = download_texture(context().device(), level.texture, static_cast<std::uint32_t>(level.width),
                                          static_cast<std::uint32_t>(level.height));
        const auto want = expected_streak(sharp, kWide, level.width, level.height, c);
        // The smear leaves the square's rows: a streak held to one axis could not.
        bool off_rows = false;
        for (int y = 0; y < level.height; ++y) {
            const double py = (y + 0.5) * kWide / level.height;
            for (int x = 0; x < level.width; ++x)
                if (want[static_cast<std::size_t>(y * level.width + x)] > 0 && (py < 28.0 || py > 36.0)) off_rows = true;
        }
        EXPECT_TRUE(off_rows);
        int mismatches = 0;
        for (int y = 0; y < level.height; ++y) {
            for (int x = 0; x < level.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * level.width + x);
                const int red = static_cast<int>(got[i] & 0xFF);
                if (std::abs(red - want[i]) > 2 && ++mismatches <= 8)
                    ADD_FAILURE() << "level pixel (" << x << ", " << y << "): " << red << ", taps give " << want[i];
            }
        }
        EXPECT_EQ(mismatches, 0);
        // Added over the frame, the smear lights a point off the square along the direction
        // (one-sided taps look ahead, so the light trails behind the square).
        const int reach = c.symmetric ? 1 : -1;
        const int dx = reach * (c.dir[0] > 0 ? 1 : -1);
        const int dy = reach * (c.dir[1] > 0 ? 1 : -1);
        EXPECT_EQ(at(sharp, 32 + dx * 8, 32 + dy * 6, kWide)[0], 0);
        EXPECT_GT(at(streaked, 32 + dx * 8, 32 + dy * 6, kWide)[0], 0);
    }
}

TEST_F(ChainGpu, TallFramesDrawTheUnderBatchThroughTheConsoleSizeLayer) {
    constexpr int kTall = 512;
    options.fixed_width = kTall;
    options.fixed_height = kTall;
    add_model(flat_quad(0.5f, 0.0f, 0.2f, 1.0f, 2.0f, 0xFFFF0000u), false);
    ScreenBatch under;
    under.size[0] = kTall;
    under.size[1] = kTall;
    add_box(under, 0, 0, kTall / 2.0f, kTall, {1, 1, 1, 1}, 1.0f, kTall / 2.0f);
    options.screen_under = &under;
    View3D view(context());
    kelv::test::LogCapture log;
    const auto pixels = frame(view, kTall);
    EXPECT_TRUE(log.contains("fx 1, plain 0")) << "the batch goes through the fx program";
    const auto& layer = view.dof_levels()[View3D::kDofScreenLevel];
    ASSERT_NE(layer.texture, nullptr);
    EXPECT_EQ(layer.width, 480);  // square view: 480 times the aspect 1
    EXPECT_EQ(layer.height, 224);
    // Flat areas compose to the displaced colour: layer there + frame here - layer here.
    expect_near(at(pixels, 60, 256, kTall), {128, 0, 128}, 3, "displaced blue over red");
    expect_near(at(pixels, 400, 256, kTall), {0, 0, 255}, 1, "untouched scene");
}

} // namespace
