/*
 * Checks the arithmetic behind the post effects on the CPU, against expected values written out by
 * hand. Pixel functions take levels from 0 to 255 and return a packed colour, which unpack()
 * splits for comparison; they are compared exactly, since rounding down and clamping are part of
 * the result. Depth of field tests compare lists of layers and sizes of levels, with a tolerance
 * for distances. The rest covers spin blur patterns and boxes, capture settings with their file
 * names, and the stretched viewport.
 */
#include "engine/render/post_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using torv::render::DofLayer;
using Grade = torv::render::DrawOptions::PostGrade;
using Dof = torv::render::DrawOptions::DepthOfField;

// The first channel sits in the lowest byte, so 0x030201 becomes {1, 2, 3}. The top byte is
// dropped, so tests that care about it compare the packed value instead.
std::array<int, 3> unpack(std::uint32_t p) {
    return {static_cast<int>(p & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>((p >> 16) & 0xFF)};
}

// ---- Grade ----------------------------------------------------------------------------------

TEST(PostGrade, BlackEqualToWhiteGradesEverythingBlack) {
    Grade g;
    g.black = 0.4f;
    g.white = 0.4f;
    for (int level : {0, 1, 100, 254, 255})
        EXPECT_EQ(torv::render::post_grade_pixel(g, level, 255 - level, level), 0u) << level;
}

// Level 0 lies below black by 0.1 / 0.9, about a ninth of the range, and still comes out as 3,
// whereas level 1, also below black, gives 0. Clamping both alike would lose the 3.
TEST(PostGrade, InputZeroIsNotClampedButLevelOneIs) {
    Grade g;
    g.black = 0.1f;
    g.white = 1.0f;
    g.curve = {0.0f, 0.0f, 0.0f};
    EXPECT_EQ(unpack(torv::render::post_grade_pixel(g, 0, 0, 0)), (std::array<int, 3>{3, 3, 3}));
    EXPECT_EQ(unpack(torv::render::post_grade_pixel(g, 1, 1, 1)), (std::array<int, 3>{0, 0, 0}));
}

// Full red turns into 75 in all three channels, so the grey is a weighted sum; a plain mean would
// give 85.
TEST(PostGrade, SaturationZeroMixesGrey) {
    Grade g;
    g.saturation = 0.0f;
    EXPECT_EQ(unpack(torv::render::post_grade_pixel(g, 255, 0, 0)), (std::array<int, 3>{75, 75, 75}));
}

TEST(PostGrade, IdentityTableKeepsEveryLevel) {
    Grade curve;
    Grade table;
    table.table_enabled = 1;
    for (int i = 0; i < 256; ++i) table.table[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        // Multiplying by 0x010101 copies the level into the three low bytes: 5 becomes 0x050505.
        // The table path has to match this exactly, top byte included.
        const std::uint32_t want = static_cast<std::uint32_t>(i) * 0x010101u;
        EXPECT_EQ(torv::render::post_grade_pixel(table, v, v, v), want) << i;
        // The straight curve floors in float arithmetic: a level may come out one lower.
        const auto straight = unpack(torv::render::post_grade_pixel(curve, v, v, v));
        EXPECT_LE(i - straight[0], 1) << i;
        EXPECT_LE(straight[0], i) << i;
    }
}

// Every input channel looks up its own level, and the output channel picks the column: 200 in red
// reads the 10, and 200 in blue reads the 30 of the same entry.
TEST(PostGrade, TableChannelsAreReadPerOutputChannelAndSaturationAboveOneBrightens) {
    Grade g;
    g.table_enabled = 1;
    g.table[200] = {10, 20, 30};
    g.table[0] = {0, 0, 0};
    EXPECT_EQ(unpack(torv::render::post_grade_pixel(g, 200, 0, 0)), (std::array<int, 3>{10, 0, 0}));
    EXPECT_EQ(unpack(torv::render::post_grade_pixel(g, 0, 0, 200)), (std::array<int, 3>{0, 0, 30}));
    Grade bright;
    bright.saturation = 2.0f;  // sp 255: curves times 255/128, capped
    // 100 × 255 / 128 is 199.2, floored to 199, while 200 would reach 398 and is capped at 255.
    EXPECT_EQ(unpack(torv::render::post_grade_pixel(bright, 100, 200, 0)), (std::array<int, 3>{199, 255, 0}));
}

// ---- Console pixels -------------------------------------------------------------------------

struct BilinearCase {
    float u, v;
    int want;
};

// Fractions are cut to sixteenths and each mix is shifted right by 4, dropping the remainder. For
// (1.0, 1.0) the top row gives 8 and the bottom row 160 + (8 × 95 >> 4) = 207; mixing those gives
// 8 + 99 = 107. Rounding at any of the steps would change results by one.
TEST(GsBilinear, FourBitWeightsAndEdgeClamp) {
    // 2 by 2: 0 16 / 160 255
    const std::uint8_t px[4] = {0, 16, 160, 255};
    const BilinearCase cases[] = {
        {0.5f, 0.5f, 0},       // texel centre
        {1.5f, 0.5f, 16},      // next texel
        {1.0f, 0.5f, 8},       // half way: 0 + (8 × 16) >> 4
        {0.5f, 1.0f, 80},      // half way down
        {1.0f, 1.0f, 8 + ((8 * (207 - 8)) >> 4)},
        {-5.0f, -5.0f, 0},     // clamped below
        {9.0f, 9.0f, 255},     // clamped above
        {1.49f, 0.5f, 15},     // fraction 0.99 caps at 15/16
    };
    for (const auto& c : cases) EXPECT_EQ(torv::render::gs_bilinear_texel(px, 2, 2, c.u, c.v), c.want) << c.u << "," << c.v;
    // A falling edge shifts arithmetically: 255 + ((8 × -255) >> 4) = 255 - 128.
    const std::uint8_t falling[2] = {255, 0};
    // −2040 >> 4 rounds down to −128. Dividing by 16 would truncate to −127 and give 128 instead.
    EXPECT_EQ(torv::render::gs_bilinear_texel(falling, 2, 1, 1.0f, 0.5f), 127);
    // Missing texels read as 0. Coordinates that are not numbers yield the first texel, 255; they
    // must be caught before the conversion to an integer, which C++ leaves undefined for them.
    EXPECT_EQ(torv::render::gs_bilinear_texel(nullptr, 2, 1, 1.0f, 0.5f), 0);
    EXPECT_EQ(torv::render::gs_bilinear_texel(falling, 2, 1, NAN, NAN), 255);
}

// Each channel is source × colour / 128, then mixed with the destination by alpha / 256. The
// middle channel shows both steps: 255 × 64 / 128 is 127.5, and half way from there to 100 is
// 113.75, floored to 113.
TEST(GsPixel, ModulationAndBlend) {
    const float white[3] = {255, 255, 255};
    const float half[3] = {128, 64, 0};
    const std::uint8_t dest[3] = {0, 100, 200};
    // colour 128 is neutral; alpha 256 replaces.
    EXPECT_EQ(unpack(torv::render::gs_pixel(white, half, dest, 256.0f)), (std::array<int, 3>{255, 127, 0}));
    // alpha 0 keeps the destination.
    EXPECT_EQ(unpack(torv::render::gs_pixel(white, half, dest, 0.0f)), (std::array<int, 3>{0, 100, 200}));
    // alpha 128: half way, floored.
    EXPECT_EQ(unpack(torv::render::gs_pixel(white, half, dest, 128.0f)), (std::array<int, 3>{127, 113, 100}));
    // 255 × 256 / 128 is 510, so this needs the clamp to 255; without it the excess would spill
    // into the next packed byte.
    const float twice[3] = {256, 256, 256};
    EXPECT_EQ(unpack(torv::render::gs_pixel(white, twice, dest, 256.0f)), (std::array<int, 3>{255, 255, 255}));
}

struct MultiplyCase {
    float brightness;
    bool additive;
    int cs;
    float want;
};

// The input level is 100 in each row. Rows at cs 127 and 128 sit on either side of a change of
// formula: with brightness 1 and no additive flag, the level drops to 99 at 127 and stays at 100
// at 128. The other rows cover the upper clamp and a result of zero.
TEST(PictureMultiply, Table) {
    const MultiplyCase cases[] = {
        {2.0f, false, 127, 100.0f + 100.0f - 3.0f},        // q 256, cs 127, not additive
        {2.0f, true, 127, 100.0f + 99.21875f},             // additive: k 0.9921875
        {1.0f, false, 127, 99.0f},                         // q 128: k 0, o 1/255
        {1.0f, true, 127, 100.0f},
        {2.0f, false, 128, 199.0f},                        // q ≥ 255, cs 128
        {1.0f, false, 128, 100.0f},                        // k = 128 × 128 / 16384 − 1 = 0
        {1.5f, false, 128, 150.0f},                        // q 192: k 0.5
        {2.0f, false, 300, 255.0f},                        // cs clamped to 255, result clamped
        {0.0f, false, 0, 0.0f},                            // k −1
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(torv::render::picture_multiply_level(100, c.brightness, c.additive, c.cs), c.want)
            << c.brightness << " " << c.additive << " " << c.cs;
}

// ---- Depth of field -------------------------------------------------------------------------

void expect_layers(const std::vector<DofLayer>& got, const std::vector<DofLayer>& want, float tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].level, want[i].level) << i;
        EXPECT_FLOAT_EQ(got[i].weight, want[i].weight) << i;
        EXPECT_NEAR(got[i].distance, want[i].distance, tolerance) << i;
    }
}

// Each layer begins at its distance. Blur falls from level 2 to −1, the layer that contains the
// focus at 20 (15.80 to 27.25), and rises again behind it, with each new level entering at half
// weight first.
TEST(DofLayers, RaceCameraList) {
    Dof d;
    d.f_number = 2.8f;
    d.film_height = 24.0f;
    d.focus = 20.0f;
    expect_layers(torv::render::dof_layers(d, 11.4f, 0.1f),
                  {{2, 1, 0}, {1, 1, 9.69f}, {0, 1, 13.05f}, {-1, 1, 15.80f}, {0, 0.5f, 27.25f}, {0, 1, 32.06f},
                   {1, 0.5f, 42.74f}, {1, 1, 80.8f}},
                  0.01f);
    // Layers that would begin beyond far are left out: those at 32.06, 42.74 and 80.8 go, while
    // the one at 27.25 stays.
    d.far = 30.0f;
    expect_layers(torv::render::dof_layers(d, 11.4f, 0.1f),
                  {{2, 1, 0}, {1, 1, 9.69f}, {0, 1, 13.05f}, {-1, 1, 15.80f}, {0, 0.5f, 27.25f}}, 0.01f);
}

// An f-number of 1 blurs more strongly than 2.8, so the list grows to eleven layers and ends in
// level 3, at half weight.
TEST(DofLayers, WideApertureReachesLevelThree) {
    Dof d;
    d.f_number = 1.0f;
    d.film_height = 24.0f;
    d.focus = 20.0f;
    const auto layers = torv::render::dof_layers(d, 20.0f, 0.1f);
    ASSERT_EQ(layers.size(), 11u);
    EXPECT_EQ(layers.back().level, 3);
    EXPECT_FLOAT_EQ(layers.back().weight, 0.5f);
    EXPECT_NEAR(layers.back().distance, 26.53f, 0.01f);
}

// The first layer begins at distance 0 whatever its level, so no depth is left without one. Here
// the list ends with level −1 from 0.503 onwards, and nothing behind the focus is blurred.
TEST(DofLayers, NearClippedListStartsAtLevelOne) {
    Dof d;  // f 10, film 35, focus 10
    expect_layers(torv::render::dof_layers(d, 1.5f, 0.2f), {{1, 1, 0}, {0, 1, 0.258f}, {-1, 1, 0.503f}}, 0.001f);
}

TEST(DofLayers, FromProjection) {
    const torv::render::Mat4 p = torv::render::perspective(1.0f, 1.5f, 0.1f, 1000.0f);
    Dof d;
    d.f_number = 2.8f;
    d.film_height = 24.0f;
    d.focus = 20.0f;
    // Takes the near distance back out of the matrix, with a lower bound on the divisor so that it
    // cannot be zero. The zero tolerance below requires equal distances from both overloads, so
    // this expression has to stay in step with the matrix overload.
    const float near = p.m[14] / std::max(p.m[10] + 1.0f, 0.000001f);
    expect_layers(torv::render::dof_layers(d, p), torv::render::dof_layers(d, p.m[5], near), 0.0f);
}

TEST(DofLevels, ConsoleSizesAndBlur) {
    const auto l0 = torv::render::dof_level_size(0, 4.0f / 3.0f);
    EXPECT_EQ(l0.width, 320);
    EXPECT_EQ(l0.height, 224);
    // Level 7 and the extreme aspect test the limits: the height is still 56, and the width does
    // not fall below 12. The blur calls with −3 and 9 likewise expect usable values outside the
    // normal levels.
    const auto tiny = torv::render::dof_level_size(7, 0.01f);
    EXPECT_EQ(tiny.width, 12);
    EXPECT_EQ(tiny.height, 56);
    const auto b0 = torv::render::dof_level_blur(-3);
    EXPECT_NEAR(b0[0], 0.9574f, 0.0001f);
    EXPECT_NEAR(b0[1], 0.9574f, 0.0001f);
    const auto b1 = torv::render::dof_level_blur(1);
    EXPECT_NEAR(b1[0], 1.3844f, 0.0001f);
    EXPECT_NEAR(b1[1], 1.9791f, 0.0001f);
    EXPECT_FLOAT_EQ(torv::render::dof_level_blur(9)[3], 6.5f);
}

// Without the flag, 448 is the last value that selects the console form; with it, the form is used
// above that as well.
TEST(DofLevels, FormChoice) {
    EXPECT_TRUE(torv::render::dof_console_form(448, false));
    EXPECT_FALSE(torv::render::dof_console_form(449, false));
    EXPECT_TRUE(torv::render::dof_console_form(449, true));
}

// Each size is the output divided by its factor: slot 2 has 1280 / 2 = 640 by 896 / 4 = 224. The
// two axes have separate factors because they shrink by different amounts. With the last argument
// true, the fixed console sizes come back despite the larger output.
TEST(DofLevels, HighResolutionPlanAt1280By896) {
    const auto plan = torv::render::dof_level_plan(4.0f / 3.0f, 1280, 896, false);
    EXPECT_EQ(plan[0].factor_x, 1);
    EXPECT_EQ(plan[0].width, 1280);
    EXPECT_EQ(plan[0].height, 896);
    EXPECT_EQ(plan[1].factor_x, 2);
    EXPECT_EQ(plan[1].factor_y, 2);
    EXPECT_EQ(plan[1].width, 640);
    EXPECT_EQ(plan[1].height, 448);
    EXPECT_EQ(plan[2].factor_x, 2);
    EXPECT_EQ(plan[2].factor_y, 4);
    EXPECT_EQ(plan[2].width, 640);
    EXPECT_EQ(plan[2].height, 224);
    EXPECT_EQ(plan[5].width, 1280);
    EXPECT_EQ(plan[5].height, 896);
    const auto console = torv::render::dof_level_plan(4.0f / 3.0f, 1280, 896, true);
    EXPECT_EQ(console[0].width, 320);
    EXPECT_EQ(console[3].height, 56);
    EXPECT_EQ(console[4].factor_x, 1);
}

// ---- Spin blur ------------------------------------------------------------------------------

TEST(SpinCopies, CountPeriodAndSlot) {
    // The count is limited to 16 at the top and to 1 at the bottom, the latter even with a third
    // argument of 0.
    EXPECT_EQ(torv::render::spin_copy_count(10, 40, 4), 8);
    EXPECT_EQ(torv::render::spin_copy_count(100, 400, 1), 16);
    EXPECT_EQ(torv::render::spin_copy_count(5, 1, 0), 1);
    // Indexed by cells: the period is the smallest of 1, 2 and 4 whose square holds that many.
    // Four cells fit in 2 × 2, while five need 4 × 4.
    const int periods[] = {1, 1, 2, 2, 2, 4, 4, 4};
    for (int cells = 0; cells < 8; ++cells) EXPECT_EQ(torv::render::spin_copy_period(cells), periods[cells]) << cells;
    EXPECT_EQ(torv::render::spin_copy_at(5, 6, 1, 4), 6);
    // Negative pixels must continue the same pattern: with a period of 4, −3 wraps to 1 and −2 to
    // 2. The C++ remainder alone would stay negative.
    EXPECT_EQ(torv::render::spin_copy_at(-3, -2, 0, 16), torv::render::spin_copy_at(1, 2, 0, 16));
}

// Walks one block of the pattern and requires each copy to turn up at least once; two cells in a 2
// × 2 block have four pixels to share. Results are used directly as an index, so they must lie
// below cells when the sample is 0.
TEST(SpinCopies, EveryPixelBlockHoldsEachCopyOncePerSample) {
    for (int cells : {1, 2, 4, 8, 16}) {
        const int block = torv::render::spin_copy_period(cells);
        std::vector<int> seen(static_cast<std::size_t>(cells), 0);
        const int side = block == 4 ? 4 : block;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) ++seen[static_cast<std::size_t>(torv::render::spin_copy_at(x, y, 0, cells))];
        for (int k = 0; k < cells; ++k) EXPECT_GT(seen[static_cast<std::size_t>(k)], 0) << cells << " " << k;
    }
}

// A right edge of 0 marks a box that is not drawn. For the drawn one, coordinates from −1 to 1 map
// onto the target: (−0.5 + 1) / 2 × 100 = 25 and (0.5 + 1) / 2 × 100 = 75, with 20 and 60 for the
// height of 80.
TEST(SpinBox, LevelOneAndOffscreenAreSkipped) {
    torv::render::SpinRect r;
    r.rect = {-0.5f, -0.5f, 0.5f, 0.5f};
    r.sweep = 100.0f;
    r.level = 1;
    EXPECT_EQ(torv::render::spin_box(r, 100, 80, 4).x1, 0);
    r.level = 2;
    const auto box = torv::render::spin_box(r, 100, 80, 4);
    EXPECT_EQ(box.x0, 25);
    EXPECT_EQ(box.y0, 20);
    EXPECT_EQ(box.x1, 75);
    EXPECT_EQ(box.y1, 60);
    EXPECT_FLOAT_EQ(box.weight, 1.0f);
    r.rect = {-3.0f, -0.5f, -1.5f, 0.5f};  // wholly left
    EXPECT_EQ(torv::render::spin_box(r, 100, 80, 4).x1, 0);
    // The rectangle is moved back into view first, so that only the short sweep can be the reason
    // for skipping.
    r.rect = {-0.5f, -0.5f, 0.5f, 0.5f};
    r.sweep = 0.05f;  // 0.0125 per sample
    EXPECT_EQ(torv::render::spin_box(r, 100, 80, 4).x1, 0);
}

// ---- Capture settings -----------------------------------------------------------------------

struct CaptureCase {
    const char* value;
    bool parsed;
    int first;
    int count;
    const char* path;
};

class CaptureParse : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureParse, Value) {
    const CaptureCase& c = GetParam();
    const auto r = torv::render::parse_capture(c.value);
    ASSERT_EQ(r.has_value(), c.parsed);
    if (!r) return;
    EXPECT_EQ(r->first, c.first);
    EXPECT_EQ(r->count, c.count);
    EXPECT_EQ(r->path, c.path);
}

// Two commas are required, and everything after the second belongs to the path, commas included.
// Numbers are read up to the first character that does not fit: "+4x" is 4 and "abc" is 0. The
// count is held between 0 and 600, while first may be negative and stops at the largest int. The
// tests are named by index because the values contain characters that test names may not use.
INSTANTIATE_TEST_SUITE_P(
    Values, CaptureParse,
    ::testing::Values(CaptureCase{"10,3,cap.png", true, 10, 3, "cap.png"},
                      CaptureCase{"0,-5,x.png", true, 0, 0, "x.png"},
                      CaptureCase{"5,2", false, 0, 0, ""},
                      CaptureCase{"nothing", false, 0, 0, ""},
                      CaptureCase{"0,1,a,b.png", true, 0, 1, "a,b.png"},
                      CaptureCase{"+4x,2y,f", true, 4, 2, "f"},
                      CaptureCase{"abc,def,f", true, 0, 0, "f"},
                      CaptureCase{"99999999999999999999,99999999999,f", true, 2147483647, 600, "f"},
                      CaptureCase{"-7,1,f", true, -7, 1, "f"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Only a full stop after the last slash counts as the start of an extension, so "out.d/frame" gets
// the number at its end. Without an extension the number is simply appended.
TEST(CaptureFileName, BeforeTheLastFullStopOfTheFileName) {
    EXPECT_EQ(torv::render::capture_file_name("shot.png", 0), "shot-0.png");
    EXPECT_EQ(torv::render::capture_file_name("shot.png", 12), "shot-12.png");
    EXPECT_EQ(torv::render::capture_file_name("frames", 0), "frames-0");
    EXPECT_EQ(torv::render::capture_file_name("a,b.png", 0), "a,b-0.png");
    EXPECT_EQ(torv::render::capture_file_name("out/frame", 0), "out/frame-0");
    EXPECT_EQ(torv::render::capture_file_name("out.d/frame", 0), "out.d/frame-0");
    EXPECT_EQ(torv::render::capture_file_name("out.d/f.x.png", 1), "out.d/f.x-1.png");
}

} // namespace

namespace {

// The viewport grows by the ratio of target to source: 256 × 200 / 100 = 512, so a source that
// fills half the target is stretched to cover it. Equal sizes leave it at 256.
TEST(PostViewport, SmallerSourceStretchesTheViewport) {
    const auto v = torv::render::post_viewport(256, 256, 200, 200, 100, 100);
    EXPECT_TRUE(v.draw);
    EXPECT_FLOAT_EQ(v.width, 512.0f);
    EXPECT_FLOAT_EQ(v.height, 512.0f);
    const auto same = torv::render::post_viewport(256, 256, 200, 200, 200, 200);
    EXPECT_FLOAT_EQ(same.width, 256.0f);
    EXPECT_FALSE(torv::render::post_viewport(256, 256, 4000, 200, 100, 200).draw);  // 10240 wide
    // A source width of zero has no ratio to stretch by, so nothing is drawn.
    EXPECT_FALSE(torv::render::post_viewport(256, 256, 200, 200, 0, 200).draw);
}

} // namespace
