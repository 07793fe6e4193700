// The post chain of 3D views on lavapipe: where the three screen batches land against the
// after-scene items, the streak, the console-size screen layer of tall frames, the spin mask,
// the glow filter, and the multisampled scene moved into the copy target and drawn back.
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

// ---- The glow filter ----

// The glow level as its taps say: an n x n grid centred on the level pixel's frame point,
// shifted by steps times the diagonal, its outer taps radius times the diagonal away; each tap
// a bilinear read of the frame less a (at least 0); their mean times sum and gain.
std::vector<int> expected_glow(const std::vector<std::uint32_t>& frame, int side, const DrawOptions::GlowFilter& g) {
    const double diagonal = std::hypot(static_cast<double>(side), static_cast<double>(side));
    const int n = g.points;
    const double spacing = n > 1 ? 2.0 * g.radius * diagonal / (n - 1) : 0.0;
    std::vector<int> out(static_cast<std::size_t>(side * side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const double kx = i - (n - 1) / 2.0, ky = j - (n - 1) / 2.0;
                    const double px = x + 0.5 + g.steps[0] * diagonal + kx * spacing;
                    const double py = y + 0.5 + g.steps[1] * diagonal + ky * spacing;
                    sum += std::max(bilinear_red(frame, side, px, py) / 255.0 - g.a, 0.0);
                }
            const double v = sum / (n * n) * g.sum * g.gain;
            out[static_cast<std::size_t>(y * side + x)] = static_cast<int>(std::lround(std::min(v, 1.0) * 255.0));
        }
    }
    return out;
}

TEST_F(ChainGpu, GlowFilterLightsAroundBrightItemsOnly) {
    constexpr int kWide = 64;
    options.fixed_width = kWide;
    options.fixed_height = kWide;
    options.clear_color = {0, 0, 0, 1};
    // A white square of 8 by 8 pixels left of the middle, a grey one (below a) on the right.
    add_model(flat_quad(-0.5f, 0.0f, 0.5f, 0.25f, 0.25f, 0xFFFFFFFFu), false);
    add_model(flat_quad(0.5f, 0.0f, 0.5f, 0.25f, 0.25f, 0xFF666666u), false);
    View3D view(context());
    const auto sharp = frame(view, kWide);
    ASSERT_EQ(at(sharp, 16, 32, kWide)[0], 255);
    ASSERT_EQ(at(sharp, 48, 32, kWide)[0], 0x66);
    ASSERT_EQ(at(sharp, 24, 32, kWide)[0], 0);

    const float diagonal = std::hypot(static_cast<float>(kWide), static_cast<float>(kWide));
    struct Case {
        const char* name;
        float a, radius_px;
        std::int32_t points;
        float sum, gain;
        std::array<float, 2> steps_px;
    };
    const Case cases[] = {
        {"3 x 3 over 6 pixels", 0.5f, 6.0f, 3, 4.5f, 1.0f, {0.0f, 0.0f}},
        {"5 x 5 shifted half a pixel", 0.6f, 8.0f, 5, 10.0f, 0.5f, {0.5f, 0.5f}},
        {"2 x 2 shifted two pixels", 0.5f, 4.0f, 2, 3.0f, 1.0f, {2.0f, -2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        options.glow = {};
        options.glow.enabled = 1;
        options.glow.a = c.a;
        options.glow.radius = c.radius_px / diagonal;
        options.glow.points = c.points;
        options.glow.sum = c.sum;
        options.glow.gain = c.gain;
        options.glow.steps = {c.steps_px[0] / diagonal, c.steps_px[1] / diagonal};
        const auto glowing = frame(view, kWide);
        const auto& level = view.dof_levels()[View3D::kDofGlowLevel];
        ASSERT_NE(level.texture, nullptr);
        ASSERT_EQ(level.width, kWide);
        ASSERT_EQ(level.height, kWide);
        const auto got = download_texture(context().device(), level.texture, kWide, kWide);
        const auto want = expected_glow(sharp, kWide, options.glow);
        int mismatches = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            const int red = static_cast<int>(got[i] & 0xFF);
            if (std::abs(red - want[i]) > 2 && ++mismatches <= 8)
                ADD_FAILURE() << "level pixel (" << i % kWide << ", " << i / kWide << "): " << red << ", taps give "
                              << want[i];
        }
        EXPECT_EQ(mismatches, 0);
        // Added over the frame: light beside the white square, none around the grey one.
        EXPECT_GT(at(glowing, 21, 32, kWide)[0], 10);
        EXPECT_GT(at(glowing, 16, 26, kWide)[1], 10);
        EXPECT_EQ(at(glowing, 56, 32, kWide)[0], 0);
        EXPECT_EQ(at(glowing, 48, 32, kWide)[0], 0x66);
        EXPECT_EQ(at(glowing, 4, 4, kWide)[0], 0);
    }
    // Switched off, or without points, the frame stays sharp and no glow level is drawn.
    options.glow.enabled = 0;
    EXPECT_EQ(frame(view, kWide), sharp);
    options.glow.enabled = 1;
    options.glow.points = 0;
    EXPECT_EQ(frame(view, kWide), sharp);
}

// ---- The scene copy with MSAA ----

// One unlit triangle with slanted edges (partly covered pixels under MSAA).
scene::Model flat_triangle(std::array<float, 6> xy, float z, std::uint32_t color) {
    scene::Model model;
    scene::Mesh mesh;
    mesh.name = "triangle";
    for (int i = 0; i < 3; ++i) add_vertex(mesh, xy[2 * i], xy[2 * i + 1], z, 0, 0, 1, 0, 0, color);
    mesh.indices = {0, 1, 2};
    add_primitive(mesh, 0, -1, prim::kUnlit);
    model.meshes.push_back(std::move(mesh));
    model.compute_bounds();
    return model;
}

TEST(ChainMsaaGpu, AStreakedSceneWithItemsAfterItResolvesIntoTheCopyTargetAndIsDrawnBack) {
    GpuOptions gpu;
    gpu.msaa = 4;
    ContextOnWindow setup{gpu, 64, 64};
    ASSERT_NE(setup.context, nullptr);
    ASSERT_NE(setup.context->sample_count(), SDL_GPU_SAMPLECOUNT_1);
    constexpr int kWide = 64;
    // Colours that stay below 255 with the streak added: an addition clipped sample by sample
    // differs from one clipped after the samples' mean.
    GpuModel scene_a(*setup.context, flat_triangle({-0.8f, -0.7f, 0.7f, -0.5f, -0.2f, 0.8f}, 0.5f, 0xFF806040u));
    GpuModel scene_b(*setup.context, flat_triangle({0.1f, 0.9f, 0.9f, 0.2f, 0.3f, -0.9f}, 0.3f, 0xFF202878u));
    GpuModel after(*setup.context, flat_triangle({-0.9f, 0.1f, 0.6f, 0.9f, 0.5f, -0.3f}, 0.6f, 0x8000FF00u));
    std::vector<DrawItem> items(3);
    items[0].gpu_model = &scene_a;
    items[1].gpu_model = &scene_b;
    items[2].gpu_model = &after;
    for (DrawItem& item : items) item.lod = -1;
    items[2].after_scene = 1;
    items[2].opacity = 0.99f; // blends over the scene

    DrawOptions options;
    options.fixed_width = kWide;
    options.fixed_height = kWide;
    options.clear_color = {0.1f, 0.0f, 0.2f, 1.0f};
    options.streak = 1;
    options.streak_taps = 4;
    options.streak_length = 0.1f;
    options.streak_weight = 0.5f;
    options.streak_dir = {1.0f, 0.5f};
    View3D view(*setup.context);
    const auto frame = [&](const std::vector<DrawItem>& list, const DrawOptions& o) {
        EXPECT_TRUE(view.draw(setup.context->renderer(), SDL_FRect{0, 0, 64, 64}, Mat4{}, Mat4{}, Vec3{}, list, o));
        return download_texture(setup.context->device(), view.color_texture(), kWide, kWide);
    };

    // The samples kept and loaded again, as the chain did before: the picture to agree with.
    gpu_test_hooks().keep_scene_samples = true;
    const auto kept = frame(items, options);
    EXPECT_EQ(view.scene_resolve_target(), view.color_texture());
    gpu_test_hooks() = GpuTestHooks{};
    const auto moved = frame(items, options);
    ASSERT_NE(view.copy_target(), nullptr);
    EXPECT_EQ(view.scene_resolve_target(), view.copy_target());
    // Every pixel within 1 but where the after item's edge crosses a scene edge inside one
    // pixel: there its covered samples blended over their own scene colours before, and over
    // the pixel's mean now.
    int off = 0;
    int largest_elsewhere = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto a = rgb(kept[i]);
        const auto b = rgb(moved[i]);
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
        if (d > 1)
            ++off;
        else
            largest_elsewhere = std::max(largest_elsewhere, d);
    }
    EXPECT_LE(off, 4) << "pixels off the kept picture";
    EXPECT_LE(largest_elsewhere, 1);
    EXPECT_NE(kept, std::vector<std::uint32_t>(kept.size(), kept[0]));

    // Where it does not apply the scene pass resolves into its destination.
    struct Case {
        const char* name;
        bool after_item, streak, dof, under;
        bool moved;
    };
    const Case cases[] = {
        {"streak and an after item", true, true, false, false, true},
        {"nothing after the scene", false, true, false, false, false},
        {"no streak", true, false, false, false, false},
        {"depth of field", true, true, true, false, false},
        {"screen-under layer", true, true, false, true, false},
    };
    ScreenBatch under;
    under.size[0] = kWide;
    under.size[1] = kWide;
    add_box(under, 0, 0, 8, 8, {1, 1, 1, 1}, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawItem> list(items.begin(), items.begin() + (c.after_item ? 3 : 2));
        DrawOptions o = options;
        o.streak = c.streak ? 1 : 0;
        o.dof.enabled = c.dof ? 1 : 0;
        o.dof.focus = 1.0f;
        o.screen_under = c.under ? &under : nullptr;
        frame(list, o);
        EXPECT_EQ(view.scene_resolve_target() == view.copy_target(), c.moved);
        if (!c.moved && !c.dof) EXPECT_EQ(view.scene_resolve_target(), view.color_texture());
    }
}

// The same chain without MSAA never moves the scene.
TEST_F(ChainGpu, WithoutMsaaTheSceneStaysInItsDestination) {
    options.clear_color = {0, 0, 0, 1};
    add_model(flat_quad(0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0xFFFFFFFFu), false);
    add_model(flat_quad(0.5f, 0.5f, 0.6f, 0.5f, 0.5f, 0xFF00FF00u), true);
    options.streak = 1;
    options.streak_taps = 4;
    options.streak_length = 0.1f;
    options.streak_weight = 0.5f;
    options.streak_dir = {1.0f, 0.0f};
    View3D view(context());
    frame(view);
    EXPECT_EQ(view.scene_resolve_target(), view.color_texture());
}

} // namespace
