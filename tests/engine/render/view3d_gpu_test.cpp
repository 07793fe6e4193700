// 3D views on lavapipe: offscreen renders against stored pictures, the frame composited
// through the GPU renderer, target failures, environment cubes and the guard band.
#include "engine/base/png.h"
#include "engine/render/gpu_model.h"
#include "engine/render/orbit_camera.h"
#include "engine/render/test_models.h"
#include "engine/render/view3d.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace torv;
using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_texture;
using kelv::test::LogCapture;

// Renders small scenes through View3D, reads the pixels back and holds them against stored PNGs,
// another render of the same scene or plain expected colours. Many tests take their models, items
// and camera from framed_scene, and the fixtures own the GPU context that all of these need alive.
// Some tests make texture or stream creation fail through gpu_test_hooks, which is shared state,
// so View3DGpu resets it after each test. This side length serves for both the window and the
// stored pictures.
constexpr int kSide = 256;
// The macro has to be a string literal, since it is joined to the next one at compile time.
const std::filesystem::path kGoldens = KELV_RENDER_TEST_DIR "/goldens";

// Red is channel 0, in the lowest byte. For 0xFFE68C5A the channels 0 to 3 are 90, 140, 230 and
// 255.
std::uint32_t channel(std::uint32_t pixel, int c) { return (pixel >> (8 * c)) & 0xFFu; }

// The largest difference of any channel.
int largest_difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::abs(static_cast<int>(channel(a[i], c)) - static_cast<int>(channel(b[i], c))));
    // Pictures of different sizes give 256, more than two bytes can ever differ by, so a tolerance
    // check fails on them. The loop above stops at the shorter one.
    return a.size() == b.size() ? largest : 256;
}

// A missing file gives an empty vector. The braces still choose the iterator-range constructor,
// because stream iterators do not convert to bytes.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream closes on return, so the file is complete before another program is started to read
// it.
void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A scene of one or two items framed by the orbit camera.
struct Scene {
    // Held by pointer so that a GpuModel keeps its address when this vector grows or the Scene is
    // moved; the items point at them.
    std::vector<std::unique_ptr<GpuModel>> models;
    // In the order of models: the test model first, then the grid if there is one.
    std::vector<DrawItem> items;
    Mat4 view;
    Mat4 projection;
    Vec3 eye;
    DrawOptions options;
};

Scene framed_scene(GpuContext& context, int model_index, bool grid) {
    Scene s;
    const scene::Model model = make_test_model(model_index);
    s.models.push_back(std::make_unique<GpuModel>(context, model));
    // The grid is sized from the model's bounds. The camera below is framed on the model alone, so
    // adding a grid does not move the view.
    if (grid) s.models.push_back(std::make_unique<GpuModel>(context, make_ground_grid(model.bounds_min.data(), model.bounds_max.data())));
    for (auto& m : s.models) {
        DrawItem item;
        item.gpu_model = m.get();
        item.lod = -2;
        s.items.push_back(item);
    }
    // Item 1 exists only when the grid was added.
    if (grid) s.items[1].pinned = 1;
    OrbitCamera camera;
    // The camera must not turn by itself, or the render would not repeat against a stored picture.
    camera.auto_spin = false;
    camera.frame({model.bounds_min[0], model.bounds_min[1], model.bounds_min[2]},
                 {model.bounds_max[0], model.bounds_max[1], model.bounds_max[2]});
    s.eye = camera.eye();
    s.view = look_at(s.eye, camera.target, {0.0f, 1.0f, 0.0f});
    // An aspect of 1 suits the square pictures. Tests that draw this scene at other shapes check
    // sizes, not pixels.
    s.projection = camera.projection(1.0f);
    return s;
}

// One layer of a cube texture as RGBA words.
std::vector<std::uint32_t> download_layer(SDL_GPUDevice* device, SDL_GPUTexture* texture, std::uint32_t side,
                                          std::uint32_t layer) {
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD;
    // Four bytes a texel with no row padding: a face of side 8 takes 256 bytes.
    info.size = side * side * 4;
    SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device, &info);
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.layer = layer;
    region.w = region.h = side;
    region.d = 1;
    // The row length and offset stay zero, which SDL takes as tightly packed rows from the start
    // of the buffer.
    SDL_GPUTextureTransferInfo destination{};
    destination.transfer_buffer = transfer;
    SDL_DownloadFromGPUTexture(copy, &region, &destination);
    SDL_EndGPUCopyPass(copy);
    // The copy has happened only when the GPU finishes the commands. Mapping the buffer without
    // waiting on this fence could read old bytes.
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    SDL_WaitForGPUFences(device, true, &fence, 1);
    SDL_ReleaseGPUFence(device, fence);
    std::vector<std::uint32_t> out(side * side);
    // Mapped without cycling, since cycling could hand back a different buffer than the one just
    // filled.
    std::memcpy(out.data(), SDL_MapGPUTransferBuffer(device, transfer, false), info.size);
    SDL_UnmapGPUTransferBuffer(device, transfer);
    SDL_ReleaseGPUTransferBuffer(device, transfer);
    return out;
}

class View3DGpu : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so context() and device() may
    // dereference the pointer unchecked.
    void SetUp() override { ASSERT_NE(setup.context, nullptr); }
    // Runs even when an assertion ends a test early, so a limit or refusal set in one test does
    // not reach the next.
    void TearDown() override { gpu_test_hooks() = GpuTestHooks{}; }
    GpuContext& context() { return *setup.context; }
    SDL_GPUDevice* device() { return setup.context->device(); }

    // GoogleTest builds a new fixture object for each test, so no context is shared between them.
    ContextOnWindow setup{GpuOptions{}, kSide, kSide};
};

struct GoldenCase {
    // Serves as both the test name's suffix and the picture's file name: "levels" is compared with
    // levels.png. GoogleTest allows just letters, digits and underscores in it.
    const char* name;
    int model;
    bool grid;
};

class Goldens : public View3DGpu, public ::testing::WithParamInterface<GoldenCase> {};

// Renders offscreen and compares with the stored picture (KELV_UPDATE_GOLDENS=1 rewrites it),
// both here and through an outside PNG decoder.
// Compares the picture with the stored one (KELV_UPDATE_GOLDENS=1 rewrites it), both here and
// through an outside PNG decoder.
void expect_golden(const std::vector<std::uint32_t>& pixels, const std::string& name) {
    // A failed ASSERT leaves this function but not the test that called it.
    ASSERT_EQ(pixels.size(), std::size_t{kSide} * kSide);
    const std::vector<std::uint8_t> png = encode_png(kSide, kSide, pixels);
    const std::filesystem::path golden = kGoldens / (name + ".png");
    // The variable must be exactly "1". The new file then goes through the same checks as an old
    // one, so an update run compares the picture with itself after encoding and decoding.
    if (const char* update = std::getenv("KELV_UPDATE_GOLDENS"); update && std::string(update) == "1") {
        std::filesystem::create_directories(kGoldens);
        write_bytes(golden, png);
    }
    const std::vector<std::uint8_t> stored = read_bytes(golden);
    // Catches a missing picture here, with its path, before the decoder is given no bytes.
    ASSERT_FALSE(stored.empty()) << golden;
    const PngImage expected = decode_png(stored, 4096);
    EXPECT_LE(largest_difference(pixels, expected.pixels), 1);

    kelv::test::TempDir dir;
    const std::filesystem::path written = dir / "render.png";
    write_bytes(written, png);
    // The paths are quoted for the shell, so that spaces in them do not split the arguments.
    const std::string command =
        "python3 " KELV_RENDER_TEST_DIR "/compare_png.py '" + written.string() + "' '" + golden.string() + "' 1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;

    // The drawing is no flat fill: the model covers part of the picture.
    int differing = 0;
    // The top left pixel stands for the background. More than 1310 of the 65536 pixels must differ
    // from it, so a blank render cannot pass even right after it was stored.
    for (std::uint32_t p : pixels) differing += (p != pixels[0]) ? 1 : 0;
    EXPECT_GT(differing, kSide * kSide / 50);
}

// Renders offscreen and compares with the stored picture.
TEST_P(Goldens, OffscreenRenderMatchesTheStoredPicture) {
    // The outside decoder is a Python script, so the test ends here without drawing if the
    // interpreter is not available.
    if (!kelv::test::require_program("python3")) return;
    Scene s = framed_scene(context(), GetParam().model, GetParam().grid);
    View3D view(context());
    SDL_GPUTexture* texture =
        view.render_offscreen(0, kSide, kSide, s.view, s.projection, s.eye, s.items, s.options);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(view.counters().visible, 0) << "offscreen renders leave the view's counters alone";
    expect_golden(download_texture(device(), texture, kSide, kSide), GetParam().name);
}

// A context with four samples a pixel and the default anisotropy.
class View3DMsaa : public ::testing::Test {
protected:
    // Static, because it is called to initialise a member while the fixture is still being built.
    static GpuOptions four_samples() {
        GpuOptions options;
        options.msaa = 4;
        return options;
    }
    void SetUp() override {
        ASSERT_NE(setup.context, nullptr);
        // Checks the count the context really uses, so these tests cannot run at another one
        // unnoticed.
        ASSERT_EQ(setup.context->sample_count(), SDL_GPU_SAMPLECOUNT_4);
    }
    ContextOnWindow setup{four_samples(), kSide, kSide};
};

// The default settings (MSAA 4x, anisotropy 4x) over a textured and an untextured quad seen
// head-on, against the picture stored before the stand-in textures took their own sampler and
// texture coordinates were read at the centroid. The untextured quad and the background match
// everywhere; the textured quad's texels match away from its outline and its diagonal, where
// partly covered pixels now read their texels inside the triangle.
TEST_F(View3DMsaa, DefaultSettingsKeepTheStoredPicture) {
    GpuContext& context = *setup.context;
    // The fixture sets just the sample count, so this is the default value; the stored picture
    // depends on it.
    ASSERT_EQ(context.anisotropy(), 4);
    scene::Model model;
    // The squares are (60, 200, 60) and (200, 60, 60). Both have a blue of 60, which the last
    // check uses to tell this quad from the flat one.
    model.textures.push_back(checker("checker", 16, 4, 0xFF3CC83Cu, 0xFF3C3CC8u, false));
    scene::Mesh quads;
    // Centred on x = -4 and 7 wide, it spans -7.5 to -0.5, and -3.5 to 3.5 in height. The edge
    // test below repeats these numbers, so they must change together.
    append_quad(quads, -4.0f, 0.0f, -10.0f, 7.0f, 7.0f, 1.0f, 0xFFFFFFFFu);
    add_primitive(quads, 0, 0, 0);
    append_quad(quads, 4.5f, 0.0f, -10.0f, 7.0f, 7.0f, 1.0f, 0xFFE68C5Au);  // red lowest: (90, 140, 230)
    // The first quad took six indices, so this primitive starts at the seventh; -1 means no
    // texture.
    add_primitive(quads, 6, -1, 0);
    model.meshes.push_back(std::move(quads));
    GpuModel gpu_model(context, model);
    DrawItem item;
    item.gpu_model = &gpu_model;
    item.lod = -2;
    const std::vector<DrawItem> items{item};
    // 90 degrees of view: the plane z = -10 spans -10..10 across the picture.
    const Mat4 projection = perspective(1.5707964f, 1.0f, 0.1f, 100.0f);
    const Mat4 identity;
    View3D view(context);
    SDL_GPUTexture* texture =
        view.render_offscreen(0, kSide, kSide, identity, projection, {0, 0, 0}, items, DrawOptions{});
    ASSERT_NE(texture, nullptr);
    const std::vector<std::uint32_t> pixels = download_texture(context.device(), texture, kSide, kSide);
    const std::filesystem::path golden = kGoldens / "quads_msaa4.png";
    if (const char* update = std::getenv("KELV_UPDATE_GOLDENS"); update && std::string(update) == "1")
        write_bytes(golden, encode_png(kSide, kSide, pixels));
    const std::vector<std::uint8_t> stored = read_bytes(golden);
    ASSERT_FALSE(stored.empty()) << golden;
    const PngImage before = decode_png(stored, 4096);
    // The loop below indexes both pictures with one index, so the sizes must agree first.
    ASSERT_EQ(before.pixels.size(), pixels.size());

    // Maps -10..10 to 0..256: -7.5 gives 32 and -0.5 gives 121.6.
    const auto to_pixel = [](float world) { return (world / 10.0f * 0.5f + 0.5f) * static_cast<float>(kSide); };
    // The textured quad's outline and its diagonal from (x0, y0) to (x1, y1), in pixels.
    const float x0 = to_pixel(-7.5f), x1 = to_pixel(-0.5f);
    // Rows count downwards while world y points up, hence the subtraction: the top edge lands at
    // 83.2 and the bottom at 172.8.
    const float top = static_cast<float>(kSide) - to_pixel(3.5f), bottom = static_cast<float>(kSide) - to_pixel(-3.5f);
    const auto near_textured_edge = [&](float px, float py) {
        constexpr float kReach = 2.5f;
        const bool inside = px > x0 - kReach && px < x1 + kReach && py > top - kReach && py < bottom + kReach;
        // Pixels beyond the quad and its margin are never excluded, which keeps the flat quad and
        // the background in the comparison.
        if (!inside) return false;
        const bool outline = std::abs(px - x0) < kReach || std::abs(px - x1) < kReach || std::abs(py - top) < kReach ||
                             std::abs(py - bottom) < kReach;
        // The diagonal runs from the bottom left to the top right corner.
        const float along = (px - x0) / (x1 - x0) - (bottom - py) / (bottom - top);
        // The value is 0 on the diagonal, and multiplying by the width makes it a sideways
        // distance in pixels. The line runs at 45 degrees, so the factor 1.5 widens the limit to
        // 3.75 pixels sideways, about 2.65 straight across it.
        const bool diagonal = std::abs(along) * (x1 - x0) < kReach * 1.5f;
        return outline || diagonal;
    };
    int compared = 0;
    int textured = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Half a pixel is added because the edges are compared with pixel centres.
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            if (near_textured_edge(px, py)) continue;
            const auto i = static_cast<std::size_t>(y * kSide + x);
            ++compared;
            textured += (px > x0 && px < x1 && py > top && py < bottom) ? 1 : 0;
            // The assertion stops at the first wrong pixel instead of reporting thousands.
            for (int c = 0; c < 4; ++c)
                ASSERT_LE(std::abs(static_cast<int>(channel(pixels[i], c)) - static_cast<int>(channel(before.pixels[i], c))), 1)
                    << "pixel " << x << ", " << y;
        }
    }
    // Guards against an exclusion that swallows the quad: about 6500 of its pixels should remain.
    // The next check does the same for the whole picture, with a floor of 58982.
    EXPECT_GT(textured, 5000);
    EXPECT_GT(compared, kSide * kSide * 9 / 10);
    // The picture holds both quads: the checker's two colours and the flat quad's blue.
    const auto blue_at = [&](float world_x) {
        // Samples the middle row: x = 4.5 falls in column 185 and x = -4 in column 76, the middles
        // of the two quads.
        const auto i = static_cast<std::size_t>(kSide / 2 * kSide + static_cast<int>(to_pixel(world_x)));
        return static_cast<int>(channel(pixels[i], 2));
    };
    EXPECT_GE(blue_at(4.5f), 120);
    EXPECT_LT(blue_at(-4.0f), 120);
}

INSTANTIATE_TEST_SUITE_P(Models, Goldens,
                         ::testing::Values(GoldenCase{"materials", 0, false}, GoldenCase{"environment", 1, false},
                                           GoldenCase{"levels", 2, false}, GoldenCase{"grid_under_model", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame composited into the GPU renderer shows the offscreen picture.
TEST_F(View3DGpu, DrawShowsTheSamePictureThroughTheRenderer) {
    Scene s = framed_scene(context(), 0, true);
    View3D view(context());
    SDL_GPUTexture* offscreen = view.render_offscreen(1, kSide, kSide, s.view, s.projection, s.eye, s.items, s.options);
    ASSERT_NE(offscreen, nullptr);
    const std::vector<std::uint32_t> expected = download_texture(device(), offscreen, kSide, kSide);

    SDL_Renderer* renderer = context().renderer();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    ASSERT_TRUE(view.draw(renderer, SDL_FRect{0, 0, kSide, kSide}, s.view, s.projection, s.eye, s.items, s.options));
    EXPECT_EQ(view.frame_width(), kSide);
    EXPECT_EQ(view.target_width(), kSide);
    // At one frame pixel for each output pixel there is nothing to halve, so no half-size texture
    // is made.
    EXPECT_EQ(view.half_texture(), nullptr);
    EXPECT_GT(view.counters().visible, 0);
    EXPECT_GT(view.counters().draw_calls, 0);
    EXPECT_GT(view.counters().triangles, 0u);
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> bytes = kelv::test::read_rgba(renderer, width, height);
    ASSERT_EQ(width, kSide);
    ASSERT_EQ(height, kSide);
    std::vector<std::uint32_t> shown(bytes.size() / 4);
    // The bytes come as R, G, B, A. Copied into words on a little-endian machine they have the
    // same layout as the downloaded texture.
    std::memcpy(shown.data(), bytes.data(), bytes.size());
    // The window keeps no alpha worth comparing.
    for (std::uint32_t& p : shown) p |= 0xFF000000u;
    std::vector<std::uint32_t> opaque = expected;
    for (std::uint32_t& p : opaque) p |= 0xFF000000u;
    EXPECT_LE(largest_difference(shown, opaque), 1);
}

// A frame more than twice the output goes through the half-size texture with a linear blit.
TEST_F(View3DGpu, LargeFrameIsHalvedBeforeCompositing) {
    Scene s = framed_scene(context(), 0, false);
    View3D view(context());
    SDL_GPUTexture* offscreen = view.render_offscreen(0, kSide, kSide, s.view, s.projection, s.eye, s.items, s.options);
    ASSERT_NE(offscreen, nullptr);
    const std::vector<std::uint32_t> expected = download_texture(device(), offscreen, kSide, kSide);

    // Four frame pixels for each output pixel along a side: the frame is 1024 wide, the half-size
    // texture 512 and the window 256.
    context().set_render_scale(4.0f);
    SDL_Renderer* renderer = context().renderer();
    SDL_RenderClear(renderer);
    ASSERT_TRUE(view.draw(renderer, SDL_FRect{0, 0, kSide, kSide}, s.view, s.projection, s.eye, s.items, s.options));
    EXPECT_EQ(view.frame_width(), 4 * kSide);
    EXPECT_EQ(view.target_width(), 4 * kSide);
    ASSERT_NE(view.half_texture(), nullptr);
    EXPECT_EQ(view.half_width(), 2 * kSide);
    EXPECT_EQ(view.half_height(), 2 * kSide);
    // The half-size texture holds the frame filtered down: a corner shows the clear colour, and
    // the whole matches the 1:1 render but for the edges of shapes.
    const std::vector<std::uint32_t> half = download_texture(device(), view.half_texture(), 2 * kSide, 2 * kSide);
    // Filtering an area of one colour returns that colour, so the corner can be compared exactly.
    EXPECT_EQ(half[0], expected[0]);
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> bytes = kelv::test::read_rgba(renderer, width, height);
    ASSERT_EQ(bytes.size(), std::size_t{kSide} * kSide * 4);
    int far_off = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(static_cast<int>(bytes[4 * i + c]) - static_cast<int>(channel(expected[i], c))) > 48) {
                // A pixel counts once however many of its channels are off; fewer than 3276 may
                // be.
                ++far_off;
                break;
            }
    EXPECT_LT(far_off, kSide * kSide / 20);
    context().set_render_scale(1.0f);
}

// A target refused at scale 3 skips the frame, lowers the cap to 2.25 and says so.
TEST_F(View3DGpu, RefusedTargetLowersTheSupersamplingCap) {
    Scene s = framed_scene(context(), 0, false);
    View3D view(context());
    // At scale 3 the 100 by 100 rectangle needs a 300 by 300 target, which is over this limit.
    gpu_test_hooks().refuse_view_textures_over = 200;
    context().set_render_scale(3.0f);
    LogCapture log;
    EXPECT_FALSE(view.draw(context().renderer(), SDL_FRect{0, 0, 100, 100}, s.view, s.projection, s.eye, s.items,
                           s.options));
    context().set_render_scale(1.0f);
    EXPECT_FLOAT_EQ(view.supersample_cap(), 2.25f);
    EXPECT_TRUE(log.contains("3D target 300x300 creation failed: texture wider than 200 refused"));
    EXPECT_TRUE(log.contains("3D view: supersampling at most 225% from now on"));
    // The failed attempt leaves no target behind.
    EXPECT_EQ(view.target_width(), 0);
    // Within the limit the view draws again, at the lowered cap.
    gpu_test_hooks().refuse_view_textures_over = 0;
    EXPECT_TRUE(view.draw(context().renderer(), SDL_FRect{0, 0, 100, 100}, s.view, s.projection, s.eye, s.items,
                          s.options));
}

// The view's pixel size follows the logical presentation's scale; a fixed size is exact.
TEST_F(View3DGpu, FrameSizeFollowsThePresentationScale) {
    Scene s = framed_scene(context(), 0, false);
    View3D view(context());
    SDL_Renderer* renderer = context().renderer();
    // A logical size of 128 on the 256-pixel window doubles lengths, so the 100 by 50 rectangle
    // becomes a 200 by 100 frame.
    ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 128, 128, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    EXPECT_TRUE(view.draw(renderer, SDL_FRect{0, 0, 100, 50}, s.view, s.projection, s.eye, s.items, s.options));
    EXPECT_EQ(view.frame_width(), 200);
    EXPECT_EQ(view.frame_height(), 100);
    // A fixed size overrides both the rectangle and the presentation scale.
    s.options.fixed_width = 64;
    s.options.fixed_height = 48;
    EXPECT_TRUE(view.draw(renderer, SDL_FRect{0, 0, 100, 50}, s.view, s.projection, s.eye, s.items, s.options));
    EXPECT_EQ(view.frame_width(), 64);
    EXPECT_EQ(view.target_height(), 48);
    SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
}

// Step 21's blend modes over a white background: view_alpha blends the frame in, alpha_cut
// takes its colour whole.
TEST_F(View3DGpu, CompositeBlendsByViewAlphaAndCutsWithAlphaCut) {
    View3D view(context());
    SDL_Renderer* renderer = context().renderer();
    DrawOptions options;
    options.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
    const Mat4 identity;
    // The bounds are for the red byte inside the composited rectangle.
    struct Case {
        float view_alpha;
        bool alpha_cut;
        int low;
        int high;
    };
    // A black frame over white at view_alpha 0.5 gives 127.5, so either rounding fits 126 to 129.
    // With alpha_cut the result is 0 even at 0.25, where blending would leave about 191.
    for (const Case c : {Case{1.0f, false, 0, 0}, Case{0.5f, false, 126, 129}, Case{0.0f, false, 255, 255},
                         Case{0.25f, true, 0, 0}}) {
        options.view_alpha = c.view_alpha;
        options.alpha_cut = c.alpha_cut ? 1 : 0;
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        SDL_RenderClear(renderer);
        // With no items the frame is nothing but the clear colour, so one pixel is enough to judge
        // the blend.
        ASSERT_TRUE(view.draw(renderer, SDL_FRect{0, 0, 32, 32}, identity, identity, {}, {}, options));
        int width = 0;
        int height = 0;
        const std::vector<std::uint8_t> bytes = kelv::test::read_rgba(renderer, width, height);
        ASSERT_FALSE(bytes.empty());
        // (16, 16) lies inside the 32 by 32 rectangle and (100, 100) outside it, where the white
        // must stay untouched.
        const int inside = bytes[(16 * width + 16) * 4];
        const int outside = bytes[(100 * width + 100) * 4];
        EXPECT_GE(inside, c.low) << "view_alpha " << c.view_alpha << " alpha_cut " << c.alpha_cut;
        EXPECT_LE(inside, c.high) << "view_alpha " << c.view_alpha << " alpha_cut " << c.alpha_cut;
        EXPECT_EQ(outside, 255);
    }
}

// With multisampling every pass resolves into its texture.
TEST_F(View3DMsaa, PassesResolveIntoTheirTextures) {
    GpuContext& context = *setup.context;
    Scene s = framed_scene(context, 0, true);
    View3D view(context);
    SDL_GPUTexture* texture = view.render_offscreen(2, kSide, kSide, s.view, s.projection, s.eye, s.items, s.options);
    ASSERT_NE(texture, nullptr);
    const std::vector<std::uint32_t> pixels = download_texture(context.device(), texture, kSide, kSide);
    // This is the picture of the Goldens case that draws the same model and grid.
    const PngImage single = decode_png(read_bytes(kGoldens / "grid_under_model.png"), 4096);
    // Only the edges of shapes differ from the single-sampled picture.
    int far_off = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(static_cast<int>(channel(pixels[i], c)) - static_cast<int>(channel(single.pixels[i], c))) > 48) {
                ++far_off;
                break;
            }
    EXPECT_LT(far_off, kSide * kSide / 20);

    SDL_Renderer* renderer = context.renderer();
    SDL_RenderClear(renderer);
    ASSERT_TRUE(view.draw(renderer, SDL_FRect{0, 0, kSide, kSide}, s.view, s.projection, s.eye, s.items, s.options));
    // Both paths draw the same scene at the same size and sample count, so the result must be
    // identical, with no tolerance.
    EXPECT_EQ(download_texture(context.device(), view.color_texture(), kSide, kSide), pixels);

    DrawOptions cube_options;
    cube_options.clear_color = {0.0f, 1.0f, 0.0f, 1.0f};
    SDL_GPUTexture* empty = view.render_offscreen(3, 8, 8, s.view, s.projection, s.eye, {}, cube_options);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(download_texture(context.device(), empty, 8, 8)[0], 0xFF00FF00u);
    // The mask has one bit for each face; 0x3F sets all six.
    SDL_GPUTexture* cube = view.render_env_cube({0, 0, 0}, {}, cube_options, 8, 0x3F);
    ASSERT_NE(cube, nullptr);
    for (std::uint32_t face = 0; face < 6; ++face)
        EXPECT_EQ(download_layer(context.device(), cube, 8, face)[0], 0xFF00FF00u) << "face " << face;
}

// A plain renderer has no GPU context: nothing is drawn.
TEST_F(View3DGpu, PlainRendererDrawsNothing) {
    Scene s = framed_scene(context(), 0, false);
    View3D view(context());
    kelv::test::HiddenWindow window(32, 32);
    SDL_Renderer* plain = SDL_CreateRenderer(window.window, "software");
    ASSERT_NE(plain, nullptr) << SDL_GetError();
    EXPECT_FALSE(view.draw(plain, SDL_FRect{0, 0, 32, 32}, s.view, s.projection, s.eye, s.items, s.options));
    // The draw is refused before a target is made for it.
    EXPECT_EQ(view.target_width(), 0);
    SDL_DestroyRenderer(plain);
}

// SDL 3.2 with the GPU renderer backport: the composite's two custom modes are accepted.
TEST_F(View3DGpu, RendererAcceptsTheCompositeBlendModes) {
    SDL_Texture* texture =
        SDL_CreateTexture(context().renderer(), SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    ASSERT_NE(texture, nullptr) << SDL_GetError();
    // Colour is taken whole from the source, and the destination keeps its own alpha.
    const SDL_BlendMode keep_alpha = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ZERO,
                                                                SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO,
                                                                SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    // Colour is again the source's, but destination alpha is multiplied by one minus source alpha:
    // an opaque source pixel leaves 0 there.
    const SDL_BlendMode alpha_cut = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ZERO,
                                                               SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ZERO,
                                                               SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA,
                                                               SDL_BLENDOPERATION_ADD);
    EXPECT_TRUE(SDL_SetTextureBlendMode(texture, keep_alpha)) << SDL_GetError();
    EXPECT_TRUE(SDL_SetTextureBlendMode(texture, alpha_cut)) << SDL_GetError();
    SDL_DestroyTexture(texture);

    // A composite with alpha_cut draws without a refusal being logged.
    Scene s = framed_scene(context(), 0, false);
    s.options.alpha_cut = 1;
    View3D view(context());
    // Made just before the draw, so it holds messages from this composite and not from the setup.
    LogCapture log;
    EXPECT_TRUE(view.draw(context().renderer(), SDL_FRect{0, 0, 64, 64}, s.view, s.projection, s.eye, s.items,
                          s.options));
    EXPECT_EQ(log.count_containing("3D view: the renderer refused a blend mode, using a standard one: "), 0);
}

TEST_F(View3DGpu, EnvironmentCubeDrawsOnlyTheFacesOfItsMask) {
    View3D view(context());
    const std::vector<DrawItem> none;
    DrawOptions options;
    options.clear_color = {0.0f, 0.0f, 1.0f, 0.0f};  // alpha becomes 1 in the cube
    SDL_GPUTexture* cube = view.render_env_cube({0, 0, 0}, none, options, 8, 0x3F);
    ASSERT_NE(cube, nullptr);
    options.clear_color = {1.0f, 0.0f, 0.0f, 1.0f};
    // The same side length returns the same texture. 0x05 sets bits 0 and 2, so the other four
    // faces must keep the blue of the first call.
    ASSERT_EQ(view.render_env_cube({0, 0, 0}, none, options, 8, 0x05), cube);
    for (std::uint32_t face = 0; face < 6; ++face) {
        const std::uint32_t expected = (face == 0 || face == 2) ? 0xFF0000FFu : 0xFFFF0000u;
        const std::vector<std::uint32_t> texels = download_layer(device(), cube, 8, face);
        // The first and last of the 64 texels show that the clear reached both ends of the face.
        EXPECT_EQ(texels[0], expected) << "face " << face;
        EXPECT_EQ(texels[63], expected) << "face " << face;
    }
}

TEST_F(View3DGpu, EnvironmentCubeRendersAModelWithTheMirroredProjection) {
    // A model on the +Z side shows on face 4 only.
    const scene::Model model = make_test_model(2);
    GpuModel gpu(context(), model);
    DrawItem item;
    item.gpu_model = &gpu;
    item.lod = -1;
    // The cube is rendered from the origin, so the model lies straight ahead of the +Z face.
    item.transform = translate({0.0f, 0.0f, 5.0f});
    View3D view(context());
    DrawOptions options;
    options.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
    SDL_GPUTexture* cube = view.render_env_cube({0, 0, 0}, {item}, options, 32, 0x3F);
    ASSERT_NE(cube, nullptr);
    for (std::uint32_t face = 0; face < 6; ++face) {
        const std::vector<std::uint32_t> texels = download_layer(device(), cube, 32, face);
        int lit = 0;
        // Alpha is masked off because it is set even on background texels; any colour left over a
        // black clear comes from the model.
        for (std::uint32_t t : texels) lit += (t & 0xFFFFFFu) != 0 ? 1 : 0;
        if (face == 4)
            EXPECT_GT(lit, 10) << "face " << face;
        else
            EXPECT_EQ(lit, 0) << "face " << face;
    }
}

TEST_F(View3DGpu, PlaceholderCubeIsMidGreyOnEveryFace) {
    View3D view(context());
    SDL_GPUTexture* cube = view.placeholder_cube();
    ASSERT_NE(cube, nullptr);
    // A second call returns the same texture instead of making another.
    EXPECT_EQ(view.placeholder_cube(), cube);
    for (std::uint32_t face = 0; face < 6; ++face) {
        const std::uint32_t texel = download_layer(device(), cube, 1, face)[0];
        for (int c = 0; c < 3; ++c) {
            // Half of 255 is 127.5, so both roundings are accepted.
            EXPECT_GE(channel(texel, c), 127u) << "face " << face;
            EXPECT_LE(channel(texel, c), 128u) << "face " << face;
        }
        EXPECT_EQ(channel(texel, 3), 255u);
    }
}

TEST_F(View3DGpu, RefusedCubeLogsAndReturnsNull) {
    View3D view(context());
    // The cube's side of 128 is over this limit. TearDown removes it again.
    gpu_test_hooks().refuse_view_textures_over = 64;
    LogCapture log;
    EXPECT_EQ(view.render_env_cube({0, 0, 0}, {}, DrawOptions{}, 128, 0x3F), nullptr);
    EXPECT_TRUE(log.contains("Environment cube 128 creation failed: texture wider than 64 refused"));
}

TEST_F(View3DGpu, OffscreenRefusesBadSlotsAndSizes) {
    View3D view(context());
    const Mat4 identity;
    EXPECT_EQ(view.render_offscreen(4, 16, 16, identity, identity, {}, {}, DrawOptions{}), nullptr);
    EXPECT_EQ(view.render_offscreen(-1, 16, 16, identity, identity, {}, {}, DrawOptions{}), nullptr);
    EXPECT_EQ(view.render_offscreen(0, 0, 16, identity, identity, {}, {}, DrawOptions{}), nullptr);
    EXPECT_EQ(view.render_offscreen(0, 16, 0, identity, identity, {}, {}, DrawOptions{}), nullptr);
    // Slot 3 works, which marks it as the last valid one beside the refused 4 and -1.
    EXPECT_NE(view.render_offscreen(3, 16, 16, identity, identity, {}, {}, DrawOptions{}), nullptr);
}

TEST_F(View3DGpu, DrawToFillsTheCallersTexture) {
    Scene s = framed_scene(context(), 0, false);
    View3D view(context());
    SDL_GPUTexture* offscreen = view.render_offscreen(0, 64, 64, s.view, s.projection, s.eye, s.items, s.options);
    ASSERT_NE(offscreen, nullptr);
    const std::vector<std::uint32_t> expected = download_texture(device(), offscreen, 64, 64);
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    // Eight bits a channel in RGBA order, so that the download can be compared word for word with
    // the offscreen picture.
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER;
    info.width = info.height = 64;
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    SDL_GPUTexture* mine = SDL_CreateGPUTexture(device(), &info);
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(view.draw_to(mine, 64, 64, s.view, s.projection, s.eye, s.items, s.options));
    EXPECT_EQ(download_texture(device(), mine, 64, 64), expected);
    EXPECT_GT(view.counters().visible, 0);
    // The texture belongs to the test, not the view, so it is released here.
    SDL_ReleaseGPUTexture(device(), mine);
}

// ---- Guard band ---------------------------------------------------------------------------

// A floor strip from behind the camera to far ahead, additive and unlit: every covered pixel
// reads the vertex colour once; a pixel drawn twice reads double. The reference strip starts at
// the near guard distance; the whole one crosses it with every triangle, so all of its
// visible pixels come from the clipped pieces.
scene::Model floor_strip(float near_z) {
    scene::Model model;
    scene::Mesh mesh;
    const std::uint32_t grey = 0xFF404040u;
    const float xs[2] = {-3.0f, 3.0f};
    const float zs[2] = {near_z, -60.0f};
    // Gives vertices 0 and 1 at the near end, left then right, and 2 and 3 at the far end.
    for (float z : zs)
        for (float x : xs) add_vertex(mesh, x, -1.0f, z, 0, 1, 0, 0, 0, grey);
    // The triangles share the edge from 1 to 2, and each has corners at both ends, so a cut across
    // the strip splits both. They face upwards.
    mesh.indices = {0, 1, 2, 1, 3, 2};
    add_primitive(mesh, 0, -1, prim::kAdditive | prim::kUnlit);
    model.meshes.push_back(mesh);
    // The bounds are written by hand and must follow the coordinates above.
    model.bounds_min = {-3.0f, -1.0f, -60.0f};
    model.bounds_max = {3.0f, -1.0f, near_z};
    return model;
}

TEST_F(View3DGpu, GuardBandPiecesCoverTheCutQuadOnce) {
    constexpr int kGuardSide = 128;
    const float near_guard = 2.0f;
    const Mat4 view_matrix = look_at({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    const Mat4 projection = perspective(1.2f, 1.0f, 0.1f, 1000.0f);
    DrawOptions options;
    options.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};

    // The reference: the strip cut at the near guard distance beforehand (w = -z there).
    GpuModel cut(context(), floor_strip(-near_guard));
    DrawItem cut_item;
    cut_item.gpu_model = &cut;
    View3D reference(context());
    SDL_GPUTexture* expected_texture =
        reference.render_offscreen(0, kGuardSide, kGuardSide, view_matrix, projection, {}, {cut_item}, options);
    ASSERT_NE(expected_texture, nullptr);
    const std::vector<std::uint32_t> expected = download_texture(device(), expected_texture, kGuardSide, kGuardSide);

    // The whole strip, reaching behind the camera, drawn through the frame with the guard band.
    GpuModel whole(context(), floor_strip(5.0f), true);
    DrawItem item;
    item.gpu_model = &whole;
    item.guard_clip = 1;
    // Set after the reference was drawn, so the band affects just the whole strip.
    options.near_guard = near_guard;
    View3D view(context());
    SDL_Renderer* renderer = context().renderer();
    SDL_RenderClear(renderer);
    ASSERT_TRUE(view.draw(renderer, SDL_FRect{0, 0, kGuardSide, kGuardSide}, view_matrix, projection, {}, {item},
                          options));
    EXPECT_TRUE(view.clip_ready());
    // The strip is a single primitive, so its pieces form one range.
    EXPECT_EQ(view.clip_ranges().size(), 1u);
    const std::vector<std::uint32_t> shown = download_texture(device(), view.color_texture(), kGuardSide, kGuardSide);

    // A failed stream upload draws no pieces and lets the ordinary pass keep every triangle:
    // the strip then reaches the bottom of the picture, still drawn once.
    gpu_test_hooks().refuse_view_streams = true;
    ASSERT_TRUE(view.draw(renderer, SDL_FRect{0, 0, kGuardSide, kGuardSide}, view_matrix, projection, {}, {item},
                          options));
    gpu_test_hooks().refuse_view_streams = false;
    EXPECT_FALSE(view.clip_ready());
    const std::vector<std::uint32_t> unclipped =
        download_texture(device(), view.color_texture(), kGuardSide, kGuardSide);
    // Distinct red values: black and one grey make two. Additive blending would add a third
    // wherever a pixel was drawn twice.
    std::set<std::uint32_t> unclipped_values;
    for (std::uint32_t p : unclipped) unclipped_values.insert(channel(p, 0));
    EXPECT_EQ(unclipped_values.size(), 2u);
    // The floor is 1 below the eye, so the bottom of the picture sees it at a distance of about
    // 1.46, nearer than the guard distance of 2. The unclipped strip must show there, while the
    // clipped one ends near row 110 of 128.
    EXPECT_NE(channel(unclipped[(kGuardSide - 1) * kGuardSide + kGuardSide / 2], 0), 0u);
    EXPECT_EQ(channel(shown[(kGuardSide - 1) * kGuardSide + kGuardSide / 2], 0), 0u);

    int covered = 0;
    int mismatched = 0;
    std::set<std::uint32_t> values;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::uint32_t value = channel(shown[i], 0);
        values.insert(value);
        covered += value != 0 ? 1 : 0;
        // Compares coverage alone: a pixel drawn in one picture and black in the other counts,
        // whatever its shade.
        mismatched += (value != 0) != (channel(expected[i], 0) != 0) ? 1 : 0;
    }
    // Black and one grey: no pixel was drawn twice.
    EXPECT_EQ(values.size(), 2u);
    // More than 2048 pixels must be covered, so two empty pictures cannot pass as equal.
    EXPECT_GT(covered, kGuardSide * kGuardSide / 8);
    EXPECT_EQ(mismatched, 0);
    // The pieces rebuild colours from barycentric weights: within one step.
    EXPECT_LE(largest_difference(shown, expected), 1);
}

} // namespace
