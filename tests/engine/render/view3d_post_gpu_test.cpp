// The post passes of 3D views on lavapipe: the grade read back against the CPU grade, the
// grade table's uploads, trails, the post screen batch and the frame capture.
#include "engine/base/png.h"
#include "engine/render/post_math.h"
#include "engine/render/view3d.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace torv;
using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::download_texture;
using kelv::test::LogCapture;

// Draws small 3D views and checks the pixels and state the passes after the scene leave behind.
// The fixture owns the context, the draw options and an empty item list, so a picture starts as
// the clear colour and the passes under test change it. Tests set fields of the shared options,
// draw, then read the view's colour texture back into memory, where index 0 is the top-left pixel.
// Options persist from draw to draw within a test, so later steps build on earlier ones. The
// capture tests also go through an environment variable, which the view reads when asked, and
// through files on disk.
constexpr int kSide = 8;

// Red sits in the lowest byte, then green, then blue; alpha is dropped. For example 0xFF00FF00
// gives {0, 255, 0}.
std::array<int, 3> rgb(std::uint32_t p) {
    return {static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF)};
}

// Members are public because expect_grade, a free function, calls frame() on the fixture.
// GoogleTest builds a new fixture for each test, so options start from their defaults plus the
// fixed 8x8 size.
class PostGpu : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_NE(setup.context, nullptr);
        options.fixed_width = kSide;
        options.fixed_height = kSide;
    }
    // The hooks are global, so they are reset here even when a failed ASSERT leaves a test early;
    // otherwise a refused target or an upload count would reach the next test.
    void TearDown() override { gpu_test_hooks() = GpuTestHooks{}; }
    GpuContext& context() { return *setup.context; }

    // One frame of a flat colour (the clear colour) through the view; its top-left pixel.
    std::uint32_t frame(View3D& view, std::array<int, 3> color) {
        // Dividing by 255 lets an 8-bit target store the same integers again, which the exact
        // comparisons rely on.
        options.clear_color = {color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, 1.0f};
        EXPECT_TRUE(view.draw(context().renderer(), SDL_FRect{0, 0, kSide, kSide}, Mat4{}, Mat4{}, Vec3{}, items,
                              options));
        const auto pixels = download_texture(context().device(), view.color_texture(), kSide, kSide);
        // A failed readback gives 0 instead of reading past the end of an empty vector.
        return pixels.empty() ? 0u : pixels[0];
    }

    ContextOnWindow setup{GpuOptions{}, 64, 64};
    DrawOptions options;
    std::vector<DrawItem> items;
};

// Greys from 0 to 255 in steps of 3 walk the tone range, both ends included; the eight colours
// have unequal channels, so saturation and mixed-up channels show.
std::vector<std::array<int, 3>> grade_inputs() {
    std::vector<std::array<int, 3>> out;
    for (int i = 0; i < 256; i += 3) out.push_back({i, i, i});
    out.push_back({255, 255, 255});
    const std::array<std::array<int, 3>, 8> colours{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 50},
                                                     {12, 240, 130}, {1, 2, 3}, {128, 128, 0}, {77, 3, 199}}};
    out.insert(out.end(), colours.begin(), colours.end());
    return out;
}

// Draws one frame per input and allows no tolerance. The frame is graded with the fixture's
// options while the expected value comes from the parameter, so the caller must pass the same
// grade that is set in t.options.
void expect_grade(PostGpu& t, View3D& view, const DrawOptions::PostGrade& grade) {
    for (const auto& c : grade_inputs()) {
        const std::uint32_t got = t.frame(view, c);
        const std::uint32_t want = post_grade_pixel(grade, static_cast<std::uint8_t>(c[0]),
                                                    static_cast<std::uint8_t>(c[1]), static_cast<std::uint8_t>(c[2]));
        EXPECT_EQ(rgb(got), rgb(want)) << c[0] << "," << c[1] << "," << c[2];
    }
}

TEST_F(PostGpu, CurveGradeMatchesTheCpuGrade) {
    View3D view(context());
    options.grade.enabled = 1;
    options.grade.black = 0.1f;
    options.grade.white = 0.9f;
    options.grade.curve = {0.2f, 0.5f, 0.9f};
    options.grade.saturation = 0.6f;
    expect_grade(*this, view, options.grade);
    // Black and white keep their 0.1 and 0.9 from the first round; this round pushes saturation
    // above 1 and uses a curve setting that rises and then falls.
    options.grade.saturation = 1.7f;
    options.grade.curve = {0.0f, 1.0f, 0.5f};
    expect_grade(*this, view, options.grade);
}

TEST_F(PostGpu, TableGradeMatchesAndUploadsOnlyOnChange) {
    View3D view(context());
    options.grade.enabled = 1;
    options.grade.table_enabled = 1;
    // The three columns differ, so swapped channels cannot pass: entry 9 is {246, 4, 63}. The last
    // one wraps at 256, as entry 37 shows: 259 becomes 3.
    for (int i = 0; i < 256; ++i)
        options.grade.table[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(255 - i),
                                                            static_cast<std::uint8_t>(i / 2),
                                                            static_cast<std::uint8_t>((i * 7) & 0xFF)};
    options.grade.saturation = 0.8f;
    // Zeroed just before the draws, so the count covers this view's frames. The whole run of
    // inputs shares one unchanged table and must cost a single upload.
    gpu_test_hooks().grade_table_uploads = 0;
    expect_grade(*this, view, options.grade);
    EXPECT_EQ(gpu_test_hooks().grade_table_uploads, 1);
    // This entry held 4 (9 / 2), so one byte really changes, and that alone must bring the second
    // upload.
    options.grade.table[9][1] = 0;
    frame(view, {9, 9, 9});
    EXPECT_EQ(gpu_test_hooks().grade_table_uploads, 2);
}

TEST_F(PostGpu, IdentityTableLeavesPixelsUnchanged) {
    View3D view(context());
    options.grade.enabled = 1;
    options.grade.table_enabled = 1;
    for (int i = 0; i < 256; ++i)
        options.grade.table[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                                            static_cast<std::uint8_t>(i)};
    // Compares with the input itself, not with the CPU grade, so an error shared by both graders
    // would still show.
    for (const auto& c : grade_inputs()) EXPECT_EQ(rgb(frame(view, c)), c);
}

TEST_F(PostGpu, TrailsLayThePreviousPicturesOver) {
    View3D view(context());
    // Keeping must be on for this first frame, since its red picture is what the next frame blends
    // in.
    options.trail_keep = 1;
    frame(view, {200, 0, 0});
    EXPECT_TRUE(view.trail_previous_valid());
    options.trail_previous = 0.5f;
    // Half of the kept red 200 over blue 200 gives about {100, 0, 100}. Keeping is still on, so
    // this mixed picture replaces the red one.
    const auto mixed = rgb(frame(view, {0, 0, 200}));
    EXPECT_NEAR(mixed[0], 100, 2);
    EXPECT_NEAR(mixed[2], 100, 2);

    // Shifting makes the kept picture the older one.
    options.trail_previous = 0.0f;
    // The mixed picture moves to the older slot before the blend. At weight 1 it hides the new
    // green completely, hence red near 100 and green near 0.
    options.trail_shift = 1;
    options.trail_older = 1.0f;
    const auto older = rgb(frame(view, {0, 200, 0}));
    EXPECT_TRUE(view.trail_older_valid());
    EXPECT_NEAR(older[0], 100, 2);  // the mixed frame, fully over
    EXPECT_NEAR(older[1], 0, 1);

    // A frame drawn without keeping must drop the kept picture, so that a later trail cannot blend
    // in a stale one.
    options.trail_keep = 0;
    frame(view, {0, 200, 0});
    EXPECT_FALSE(view.trail_previous_valid());
}

TEST_F(PostGpu, PostBatchIsDrawnOverTheGrade) {
    View3D view(context());
    ScreenBatch batch;
    batch.size[0] = kSide;
    batch.size[1] = kSide;
    const float blue[4] = {0, 0, 1, 1};
    // Covers the left four of eight columns, so pixel 0 lies inside it and pixel 7 of the same row
    // outside.
    batch.add_rect(nullptr, {0, 0, kSide / 2.0f, kSide}, blue);
    options.screen_post = &batch;
    options.grade.enabled = 1;
    options.grade.saturation = 0.0f;  // grey: the batch's blue is not graded
    options.clear_color = {1, 0, 0, 1};
    ASSERT_TRUE(view.draw(context().renderer(), SDL_FRect{0, 0, kSide, kSide}, Mat4{}, Mat4{}, Vec3{}, items, options));
    const auto pixels = download_texture(context().device(), view.color_texture(), kSide, kSide);
    // Grey {75, 75, 75} plus blue 255 gives {75, 75, 255}. Had the batch been drawn before the
    // grade, zero saturation would have made all three channels equal.
    EXPECT_EQ(rgb(pixels[0]), (std::array<int, 3>{75, 75, 255}));  // additive over grey
    EXPECT_EQ(rgb(pixels[kSide - 1]), (std::array<int, 3>{75, 75, 75}));
}

TEST_F(PostGpu, RefusedPostTargetDrawsTheFrameUngraded) {
    View3D view(context());
    options.grade.enabled = 1;
    options.grade.saturation = 0.0f;
    gpu_test_hooks().refuse_view_post = true;
    // Must exist before the draw whose message it is to catch.
    LogCapture log;
    EXPECT_EQ(rgb(frame(view, {255, 0, 0})), (std::array<int, 3>{255, 0, 0}));
    EXPECT_TRUE(log.contains("3D post-process target 8x8: post-process target refused"));
    // The same view draws again, so one refusal must not switch its post pass off for good.
    gpu_test_hooks().refuse_view_post = false;
    EXPECT_EQ(rgb(frame(view, {255, 0, 0})), (std::array<int, 3>{75, 75, 75}));
}

TEST_F(PostGpu, AfterBatchIsDrawnWithoutAPostPass) {
    View3D view(context());
    ScreenBatch batch;
    batch.size[0] = kSide;
    batch.size[1] = kSide;
    // The corners span the full width and rows 0 to 3, in green at half alpha.
    const ScreenBatch::Vertex corners[4] = {{0, 0, 0, 1, 0, 0.5f, 0, 0, 1},
                                            {kSide, 0, 0, 1, 0, 0.5f, 1, 0, 1},
                                            {0, kSide / 2.0f, 0, 1, 0, 0.5f, 0, 1, 1},
                                            {kSide, kSide / 2.0f, 0, 1, 0, 0.5f, 1, 1, 1}};
    // Two triangles sharing the edge between corners 1 and 2 make up the quad.
    const std::uint32_t tris[6] = {0, 1, 2, 1, 3, 2};
    batch.add(nullptr, corners, 4, tris, 6, 1, BlendMode::alpha);
    options.screen_after = &batch;
    options.clear_color = {1, 0, 0, 1};
    ASSERT_TRUE(view.draw(context().renderer(), SDL_FRect{0, 0, kSide, kSide}, Mat4{}, Mat4{}, Vec3{}, items, options));
    // With no grade, trail or post batch set, the view must not have made a grade target.
    EXPECT_EQ(view.grade_target(), nullptr);
    const auto pixels = download_texture(context().device(), view.color_texture(), kSide, kSide);
    const auto top = rgb(pixels[0]);
    EXPECT_NEAR(top[0], 127, 2);  // half green over red
    EXPECT_NEAR(top[1], 127, 2);
    // Index 56 is the first pixel of the bottom row, below the quad, so it keeps the pure clear
    // colour.
    EXPECT_EQ(rgb(pixels[kSide * (kSide - 1)]), (std::array<int, 3>{255, 0, 0}));
}

TEST_F(PostGpu, SpriteTextureOnTheGpuTintsThePostBatch) {
    View3D view(context());
    SpriteTexture sprite;
    const std::vector<std::uint32_t> pixels(4, 0xFF00FF00u);  // green
    // Given a GPU context and no SDL renderer, the sprite must fill gpu_texture and leave
    // sdl_texture null.
    ASSERT_TRUE(sprite.create(nullptr, &context(), 2, 2, pixels.data()));
    ASSERT_NE(sprite.gpu_texture, nullptr);
    EXPECT_EQ(sprite.sdl_texture, nullptr);
    ScreenBatch batch;
    batch.size[0] = kSide;
    batch.size[1] = kSide;
    const float white[4] = {1, 1, 1, 1};
    batch.add_rect(&sprite, {0, 0, kSide, kSide}, white);
    options.screen_post = &batch;
    options.clear_color = {0.5f, 0, 0, 1};
    ASSERT_TRUE(view.draw(context().renderer(), SDL_FRect{0, 0, kSide, kSide}, Mat4{}, Mat4{}, Vec3{}, items, options));
    const auto out = download_texture(context().device(), view.color_texture(), kSide, kSide);
    // Column 3, row 3 lies well inside the rectangle, away from its edges.
    const auto c = rgb(out[kSide * 3 + 3]);
    EXPECT_NEAR(c[0], 128, 1);  // additive green over the red frame
    EXPECT_GT(c[1], 200);
    EXPECT_EQ(c[2], 0);
    sprite.release();
    EXPECT_EQ(sprite.gpu_texture, nullptr);
}

// A file that cannot be opened yields an empty vector, so callers notice it through the size or
// the decoded image.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(PostGpu, CaptureWritesTheRunAfterItsLastFrame) {
    if (!kelv::test::require_program("ffmpeg")) return;
    kelv::test::TempDir dir;
    const std::string pattern = (dir / "cap.png").string();
    // The value reads as first frame, frame count, file name: frames 10, 11 and 12, counted from
    // 0, go to cap-0.png, cap-1.png and cap-2.png.
    ASSERT_EQ(setenv("TORV_CAPTURE3D", ("10,3," + pattern).c_str(), 1), 0);
    View3D view(context());
    view.capture_from_env();
    // The view has read the value by now; clearing it keeps later tests in this process from
    // picking it up.
    unsetenv("TORV_CAPTURE3D");
    EXPECT_EQ(view.capture_count(), 3);
    LogCapture log;
    std::vector<std::uint32_t> frames;
    for (int i = 0; i < 13; ++i) {
        // Red and blue change with i, so a capture that is one frame off fails the comparison
        // below. Frame 10 is {100, 50, 245}.
        frames.push_back(frame(view, {i * 10, 50, 255 - i}));
        // Frames 10 and 11 are already captured by then, yet no file may appear until frame 12
        // ends the run.
        if (i < 12) {
            EXPECT_FALSE(std::filesystem::exists(dir / "cap-0.png")) << i;
        }
    }
    EXPECT_EQ(view.capture_count(), 0);
    for (int k = 0; k < 3; ++k) {
        const std::filesystem::path file = dir / ("cap-" + std::to_string(k) + ".png");
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_TRUE(log.contains("3D capture saved: " + file.string()));
        const PngImage image = decode_png(read_file(file), 64);
        ASSERT_EQ(image.width, static_cast<std::uint32_t>(kSide));
        // The expected alpha is forced to 255, because the saved picture is opaque whatever alpha
        // the target held.
        EXPECT_EQ(image.pixels[0], frames[static_cast<std::size_t>(10 + k)] | 0xFF000000u);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "cap-3.png"));

    // The outside decoder reads the same pixels.
    const std::filesystem::path raw = dir / "raw.rgba";
    const std::string command = "ffmpeg -loglevel error -y -i '" + (dir / "cap-0.png").string() +
                                "' -f rawvideo -pix_fmt rgba '" + raw.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto bytes = read_file(raw);
    ASSERT_EQ(bytes.size(), std::size_t{kSide} * kSide * 4);
    const std::uint32_t want = frames[10] | 0xFF000000u;
    // Byte c is compared with bits 8c and up, so the file must start 100, 50, 245, 255.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(bytes[static_cast<std::size_t>(c)], (want >> (8 * c)) & 0xFF) << c;
    EXPECT_EQ(bytes[3], 255);
}

TEST_F(PostGpu, CaptureValuesThatArmNothing) {
    View3D view(context());
    // A negative count, a missing file name, and a lone number: each must leave the count at zero.
    for (const char* value : {"0,-5,x.png", "5,2", "7"}) {
        ASSERT_EQ(setenv("TORV_CAPTURE3D", value, 1), 0);
        view.capture_from_env();
        EXPECT_EQ(view.capture_count(), 0) << value;
    }
    // An oversized count is cut to the limit, not refused. No frame is drawn afterwards, so
    // nothing is written.
    ASSERT_EQ(setenv("TORV_CAPTURE3D", "0,100000,x.png", 1), 0);
    view.capture_from_env();
    EXPECT_EQ(view.capture_count(), kCaptureMaxFrames);
    unsetenv("TORV_CAPTURE3D");
}

TEST_F(PostGpu, CaptureNamesFilesInsideFoldersWithFullStops) {
    kelv::test::TempDir dir;
    std::filesystem::create_directories(dir / "out.d");
    // The full stop belongs to the folder, not the file name, so the number goes at the end:
    // out.d/frame-0. With start 0 and count 1 the first frame is also the last, and the file
    // exists after one draw.
    ASSERT_EQ(setenv("TORV_CAPTURE3D", ("0,1," + (dir / "out.d" / "frame").string()).c_str(), 1), 0);
    View3D view(context());
    view.capture_from_env();
    unsetenv("TORV_CAPTURE3D");
    frame(view, {1, 2, 3});
    EXPECT_TRUE(std::filesystem::exists(dir / "out.d" / "frame-0"));
}

TEST_F(PostGpu, StripesKeepTheirContrastThroughANeutralGrade) {
    // One-pixel stripes survive the post pass pixel for pixel, whatever the filtering level
    // of the context's textured samplers (anisotropic reads blur them on some drivers).
    ASSERT_TRUE(context().anisotropy_available());
    // Without anisotropic filtering in force the comparison below would prove nothing about it.
    ASSERT_GT(context().anisotropy(), 1);
    constexpr int kWide = 32;
    // Replaces the fixture's 8x8 size. frame() reads back kSide pixels a side, so this test draws
    // through its own lambda.
    options.fixed_width = kWide;
    options.fixed_height = kWide;
    options.clear_color = {0, 0, 0, 1};
    ScreenBatch stripes;
    stripes.size[0] = kWide;
    stripes.size[1] = kWide;
    const std::uint32_t tris[6] = {0, 1, 2, 1, 3, 2};
    for (int x = 0; x < kWide; x += 2) {
        ScreenBatch::Vertex v[4];
        // Bit 0 of k picks the right edge and bit 1 the bottom. For x = 2 the corners are (2,0),
        // (3,0), (2,32) and (3,32), leaving column 3 black.
        for (int k = 0; k < 4; ++k) {
            v[k].x = static_cast<float>(x + (k & 1));
            v[k].y = (k & 2) ? static_cast<float>(kWide) : 0.0f;
        }
        stripes.add(nullptr, v, 4, tris, 6, 1, BlendMode::alpha);
    }
    options.screen_after = &stripes;
    View3D view(context());
    // Captures by reference, so each call sees the options as they stand at that moment.
    auto draw = [&] {
        EXPECT_TRUE(
            view.draw(context().renderer(), SDL_FRect{0, 0, kWide, kWide}, Mat4{}, Mat4{}, Vec3{}, items, options));
        return download_texture(context().device(), view.color_texture(), kWide, kWide);
    };
    const auto plain = draw();
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(kWide * kWide));
    // Checks that the reference itself is sharp, 255, 0, 255, 0 along row 16; two equally blurred
    // pictures would otherwise compare equal.
    for (int x = 0; x < 4; ++x) ASSERT_EQ(rgb(plain[16 * kWide + x])[0], x % 2 == 0 ? 255 : 0) << x;

    options.grade.enabled = 1;  // black 0, white 1, straight curves, saturation 1
    EXPECT_EQ(draw(), plain);

    // The trail pictures go through the same pass: the kept stripes laid fully over a black
    // frame give the stripes back.
    options.grade.enabled = 0;
    options.trail_keep = 1;
    // Drawn for the picture it keeps; the stripes batch must still be set here and is removed
    // before the next draw.
    draw();
    options.screen_after = nullptr;
    options.trail_previous = 1.0f;
    EXPECT_EQ(draw(), plain);
}

} // namespace
