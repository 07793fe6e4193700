// The photo exposure on SDL's software renderer: frames drawn by callbacks into the exposure's
// target, read back and blended; an outside python3 model checks the integer steps.
#include "game/race/photo/photo_exposure.h"

#include "engine/base/saturate.h"
#include "engine/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace {

using kelv::PhotoExposure;
using kelv::photo::Correction;
using kelv::photo::Vignette;
using kelv::test::TempDir;

// The channels are ints, so an expected value can be written as plain arithmetic and a failure
// prints numbers instead of characters.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

// GoogleTest builds a new fixture for each test, so no test sees the frame count or accumulator of
// another.
class Exposure : public kelv::test::UiCanvas {
protected:
    void SetUp() override {
        UiCanvas::SetUp();
        // The Ui needs the renderer that the base SetUp provides, so the base call comes first.
        ui = std::make_unique<torv::Ui>(renderer);
    }
    void TearDown() override {
        // Release runs in the reverse order of set-up: whatever was built on the renderer goes
        // before the base tears it down.
        exposure.reset();
        ui.reset();
        UiCanvas::TearDown();
    }

    // The colour is captured by value, so the returned callback stays valid after fill returns and
    // can be wrapped in another lambda. Alpha is 255, so each frame is opaque.
    PhotoExposure::Draw fill(Rgb c) {
        return [c](torv::Ui& u, const SDL_FRect& rect) {
            SDL_SetRenderDrawColor(u.renderer, static_cast<Uint8>(c.r), static_cast<Uint8>(c.g),
                                   static_cast<Uint8>(c.b), 255);
            SDL_RenderFillRect(u.renderer, &rect);
        };
    }

    Rgb pixel(int x, int y) const {
        const auto& acc = exposure->accumulator();
        // The accumulator holds three bytes per pixel, row after row without padding. At width 8,
        // pixel (4, 3) starts at byte (3 · 8 + 4) · 3 = 84. Nothing checks the range, so this may
        // be called only while an exposure is active, because develop empties the accumulator.
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(exposure->width()) +
                                static_cast<std::size_t>(x)) * 3;
        return {acc[at], acc[at + 1], acc[at + 2]};
    }

    std::unique_ptr<torv::Ui> ui;
    std::unique_ptr<PhotoExposure> exposure = std::make_unique<PhotoExposure>();
};

// The three checks are non-fatal, so a wrong pixel reports all its differing channels at once.
void expect_rgb(Rgb got, Rgb want, const std::string& what) {
    EXPECT_EQ(got.r, want.r) << what;
    EXPECT_EQ(got.g, want.g) << what;
    EXPECT_EQ(got.b, want.b) << what;
}

TEST_F(Exposure, TheFirstFrameReplacesAndEqualFramesKeepTheirColour) {
    exposure->begin(8, 6, std::nullopt, {});
    ASSERT_TRUE(exposure->shoot(*ui, fill({10, 200, 30})));
    expect_rgb(pixel(0, 0), {10, 200, 30}, "first frame");
    // A second begin drops the picture so far and restarts the count; blue is now 31 instead of
    // 30, so a leftover of the first exposure would show.
    exposure->begin(8, 6, std::nullopt, {});
    // Equal frames are a fixed point of the blend: c + floor((c - c) · a / 128) is c for every
    // weight, so 32 frames must not drift by even one level.
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(exposure->shoot(*ui, fill({10, 200, 31}))) << i;
    EXPECT_EQ(exposure->frames(), 32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) expect_rgb(pixel(x, y), {10, 200, 31}, "after 32 equal frames");
    // A 33rd frame is refused and changes nothing.
    EXPECT_FALSE(exposure->shoot(*ui, fill({0, 0, 0})));
    EXPECT_EQ(exposure->frames(), 32);
    expect_rgb(pixel(3, 3), {10, 200, 31}, "after the refused frame");
}

TEST_F(Exposure, LaterFramesBlendWithTheRunningMeanWeights) {
    // 200 then black frames: weights 64, 85 and 96 of 128 keep floor(previous · a / 128).
    exposure->begin(4, 4, std::nullopt, {});
    ASSERT_TRUE(exposure->shoot(*ui, fill({200, 128, 255})));
    // Each result is stored as a byte before the next blend, so the rounding adds up: 255 · 64 /
    // 128 gives 127, 127 · 85 / 128 gives 84, and 84 · 96 / 128 gives 63.
    const Rgb want[] = {{100, 64, 127}, {66, 42, 84}, {49, 31, 63}};
    for (const Rgb& w : want) {
        ASSERT_TRUE(exposure->shoot(*ui, fill({0, 0, 0})));
        expect_rgb(pixel(1, 2), w, "frame " + std::to_string(exposure->frames()));
    }
    ASSERT_TRUE(exposure->shoot(*ui, fill({255, 255, 255})));
    // a = floor(128 · 4 / 5) = 102: 255 + floor((49 - 255) · 102 / 128) = 255 - 165 = 90.
    EXPECT_EQ(pixel(0, 0).r, 90);
}

// A drawing that leaves a viewport larger than the target makes the read-back fail: that frame
// counts, adds nothing, and the exposure goes on to its 32 frames and develops.
TEST_F(Exposure, AFrameThatCannotBeReadIsCountedAndTheExposureFinishes) {
    const auto readable = [this](Rgb c) {
        return [draw = fill(c)](torv::Ui& u, const SDL_FRect& rect) {
            // A null viewport covers the whole target again, so these frames do not depend on what
            // an earlier callback left set.
            SDL_SetRenderViewport(u.renderer, nullptr);
            draw(u, rect);
        };
    };
    const auto unreadable = [this](torv::Ui& u, const SDL_FRect& rect) {
        // The colour is drawn before the viewport changes, so the target does hold new pixels;
        // they must still not reach the accumulator.
        fill({9, 9, 9})(u, rect);
        // The 64 x 64 viewport is far larger than the 8 x 6 target.
        const SDL_Rect past{0, 0, 64, 64};
        SDL_SetRenderViewport(u.renderer, &past);
    };
    exposure->begin(8, 6, std::nullopt, {});
    ASSERT_TRUE(exposure->shoot(*ui, readable({200, 100, 50})));
    // The return value says that the frame was taken and counted, not that its pixels were read.
    EXPECT_TRUE(exposure->shoot(*ui, unreadable));
    EXPECT_EQ(exposure->frames(), 2);
    expect_rgb(pixel(4, 3), {200, 100, 50}, "after the unread frame");
    // The third frame blends with the weight of three frames (85 of 128).
    ASSERT_TRUE(exposure->shoot(*ui, readable({0, 0, 0})));
    // Integer division rounds down like the blend does, giving 132, 66 and 33. Had the unread
    // frame not been counted, the weight would be 64 and red would be 100.
    expect_rgb(pixel(4, 3), {200 * 85 / 128, 100 * 85 / 128, 50 * 85 / 128}, "third frame");
    // Three frames are already taken, and the loop ends at the first refusal, so this counts the
    // accepted shots only.
    int shot = 3;
    while (exposure->shoot(*ui, readable({0, 0, 0}))) ++shot;
    EXPECT_EQ(shot, 32);
    EXPECT_EQ(exposure->frames(), 32);
    const auto picture = exposure->develop(90, std::nullopt);
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(exposure->active());
}

TEST_F(Exposure, NothingShootsOutsideAnExposure) {
    EXPECT_FALSE(exposure->shoot(*ui, fill({1, 2, 3})));
    // A zero or negative side and a side one above the limit are refused: begin then leaves no
    // exposure active, and shoot refuses in turn.
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-3, 4}, {kelv::kPhotoExposureMaxSide + 1, 2}}) {
        exposure->begin(w, h, std::nullopt, {});
        EXPECT_FALSE(exposure->active()) << w << " x " << h;
        EXPECT_FALSE(exposure->shoot(*ui, fill({1, 2, 3}))) << w << " x " << h;
    }
    // A valid begin works after the refused ones. Developing then closes the exposure although
    // only one of its 32 frames was taken.
    exposure->begin(4, 4, std::nullopt, {});
    ASSERT_TRUE(exposure->shoot(*ui, fill({1, 2, 3})));
    exposure->develop(50, std::nullopt);
    EXPECT_FALSE(exposure->shoot(*ui, fill({1, 2, 3})));
}

TEST_F(Exposure, ASmallerSurfaceChangesOnlyTheOverlap) {
    exposure->begin(8, 6, std::nullopt, {});
    ASSERT_TRUE(exposure->shoot(*ui, fill({40, 40, 40})));
    SDL_Surface* small = SDL_CreateSurface(3, 2, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(small, nullptr);
    SDL_FillSurfaceRect(small, nullptr, SDL_MapSurfaceRGBA(small, 250, 0, 0, 255));
    // add is called directly here, without shoot, so it blends a surface but does not advance the
    // frame count.
    exposure->add(*small);
    SDL_DestroySurface(small);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // One frame counted, weight 64: 250 + floor((40 − 250) · 64 / 128) = 145, 0 → 20.
            const Rgb want = x < 3 && y < 2 ? Rgb{145, 20, 20} : Rgb{40, 40, 40};
            expect_rgb(pixel(x, y), want, std::to_string(x) + "," + std::to_string(y));
        }
    // A surface in another layout adds nothing.
    SDL_Surface* other = SDL_CreateSurface(8, 6, SDL_PIXELFORMAT_XRGB8888);
    SDL_FillSurfaceRect(other, nullptr, SDL_MapSurfaceRGB(other, 1, 2, 3));
    exposure->add(*other);
    SDL_DestroySurface(other);
    expect_rgb(pixel(7, 5), {40, 40, 40}, "other layout");
}

TEST_F(Exposure, VignettesOfFullAndNoStrength) {
    struct Case {
        const char* name;
        float strength;
        Rgb want;
    };
    // inner 0, outer 1: every pixel lies beyond the outer radius, so alpha = strength.
    for (const Case& c : {Case{"full", 1.0f, {0, 0, 0}}, Case{"none", 0.0f, {90, 180, 255}},
                          Case{"half", 0.5f, {45, 90, 127}}}) {
        // At strength 0.5 the darkening is 64 of 128 and its amount rounds up: 255 loses 128 and
        // leaves 127, while 90 and 180 halve exactly.
        exposure->begin(8, 6, std::nullopt, {Vignette{c.strength, 0.0f, 1.0f}});
        ASSERT_TRUE(exposure->shoot(*ui, fill({90, 180, 255})));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) expect_rgb(pixel(x, y), c.want, c.name);
    }
    // Two half vignettes: 255 - ceil(255 / 2) = 127, then 127 - ceil(127 / 2) = 63.
    exposure->begin(8, 6, std::nullopt, {Vignette{0.5f, 0.0f, 1.0f}, Vignette{0.5f, 0.0f, 1.0f}});
    ASSERT_TRUE(exposure->shoot(*ui, fill({90, 180, 255})));
    // The second vignette works on the rounded result of the first: 90 goes to 45 and then 22, 180
    // to 90 and then 45.
    expect_rgb(pixel(4, 2), {22, 45, 63}, "two halves");
}

TEST_F(Exposure, TablesAndSaturationFollowTheCorrection) {
    exposure->begin(4, 4, std::nullopt, {});
    EXPECT_FALSE(exposure->correcting());
    EXPECT_EQ(exposure->saturation(), 1.0f);
    // Without a correction the tables are the identity, so a lookup returns its index and the
    // frame passes through unchanged.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i) ASSERT_EQ(exposure->table(k)[static_cast<std::size_t>(i)], i) << k << " " << i;

    // Gamma 2 on red only: the table is the correction's red output of each grey level.
    Correction gamma;
    gamma.gamma_r = 2.0f;
    gamma.saturation = 0.25f;
    exposure->begin(4, 4, gamma, {});
    EXPECT_TRUE(exposure->correcting());
    EXPECT_EQ(exposure->saturation(), 0.25f);
    // 64 / 255 to the power 1/2 is 0.50098, times 255 is 127.75.
    EXPECT_EQ(exposure->table(0)[64], 127);
    EXPECT_EQ(exposure->table(1)[64], 64);
    EXPECT_EQ(exposure->table(2)[0], 0);

    // Saturation 2 after plain tables: c = trunc(2c − luma), clamped.
    Correction vivid;
    vivid.saturation = 2.0f;
    exposure->begin(4, 4, vivid, {});
    ASSERT_TRUE(exposure->shoot(*ui, fill({250, 100, 20})));
    // The inputs of the mix are read from the exposure's own tables, so this part tests only the
    // saturation step and not the contents of the tables.
    const double r = exposure->table(0)[250], g = exposure->table(1)[100], b = exposure->table(2)[20];
    const double luma = 0.3 * r + 0.59 * g + 0.11 * b;
    // This is s · c + (1 - s) · luma at s = 2. If the tables return 250, 100 and 20, luma is
    // 136.2: red reaches 363.8 and clamps to 255, green gives 63, and blue falls below 0 and
    // clamps to 0.
    auto mix = [&](double c) { return static_cast<int>(std::clamp(std::trunc(2 * c - luma), 0.0, 255.0)); };
    expect_rgb(pixel(0, 0), {mix(r), mix(g), mix(b)}, "saturation 2");
    EXPECT_EQ(pixel(0, 0).r, 255);
    EXPECT_EQ(pixel(0, 0).b, 0);

    // A correction with saturation 1 runs no mix: grey stays grey through plain tables.
    exposure->begin(4, 4, Correction{}, {});
    ASSERT_TRUE(exposure->shoot(*ui, fill({250, 100, 20})));
    expect_rgb(pixel(0, 0), {exposure->table(0)[250], exposure->table(1)[100], exposure->table(2)[20]}, "plain");
}

TEST_F(Exposure, DevelopPacksThePixelsAndNumbersPictures) {
    const kelv::photo::JpegFocus focus{{1, 2, 3, 4, 5, 0xFFFFFFFFu}};
    // Two exposures run on the same object: begin restarts the frames but not the picture numbers,
    // which go on from 1 to 2.
    for (int serial = 1; serial <= 2; ++serial) {
        exposure->begin(16, 8, std::nullopt, {});
        ASSERT_TRUE(exposure->shoot(*ui, fill({10, 20, 30})));
        auto picture = exposure->develop(50, serial == 1 ? std::optional(focus) : std::nullopt);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->serial, serial);
        EXPECT_EQ(picture->width, 16);
        EXPECT_EQ(picture->height, 8);
        ASSERT_EQ(picture->pixels.size(), 128u);
        // Each pixel is one 32-bit word with alpha on top, then blue, green and red: 0xFF, 0x1E =
        // 30, 0x14 = 20, 0x0A = 10.
        for (std::uint32_t p : picture->pixels) ASSERT_EQ(p, 0xFF1E140Au);
        // Only the first picture is given a focus, so the second must not inherit it.
        EXPECT_EQ(picture->focus.has_value(), serial == 1);
        ASSERT_GT(picture->jpeg.size(), 4u);
        // FF D8 is the start-of-image marker that opens a JPEG stream. The size check before it
        // keeps the indexing in range.
        EXPECT_EQ(picture->jpeg[0], 0xFF);
        EXPECT_EQ(picture->jpeg[1], 0xD8);
        EXPECT_FALSE(exposure->active());
        EXPECT_TRUE(exposure->accumulator().empty());
    }
}

// Random frames copied exactly into the target; the accumulator must equal the outside model.
void compare_with_model(Exposure* t, torv::Ui& ui, PhotoExposure& exposure, const std::optional<Correction>& correction,
                        std::uint32_t seed) {
    if (!kelv::test::require_program("python3")) return;
    constexpr int w = 37, h = 23;
    const std::vector<Vignette> vignettes{{0.8f, 30.0f, 300.0f}, {0.35f, 120.0f, 180.0f}};
    exposure.begin(w, h, correction, vignettes);
    TempDir dir;
    // The file holds the size line, one line per vignette, three tables of 256 bytes and 32 frames
    // of 37 · 23 · 4 = 3404 bytes. The script has to read them in this order. Binary mode keeps
    // the bytes from being translated.
    std::ofstream in(dir / "in.bin", std::ios::binary);
    in << w << " " << h << " " << vignettes.size() << "\n";
    char line[64];
    for (const Vignette& v : vignettes) {
        // The floats travel as the hex of their bits, so no decimal rounding can move the model:
        // 300.0f is written as 43960000.
        std::snprintf(line, sizeof line, "%08x %08x %08x\n", std::bit_cast<std::uint32_t>(v.strength),
                      std::bit_cast<std::uint32_t>(v.inner), std::bit_cast<std::uint32_t>(v.outer));
        in << line;
    }
    // begin has to run before this, because it sets the tables for the given correction. The
    // saturation is not written to the file, so this comparison suits only corrections that leave
    // it at 1.
    for (int k = 0; k < 3; ++k) in.write(reinterpret_cast<const char*>(exposure.table(k).data()), 256);
    // The standard fixes the output of mt19937, so a seed gives the same frames on every platform.
    std::mt19937 random(seed);
    SDL_Texture* frame = SDL_CreateTexture(ui.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    ASSERT_NE(frame, nullptr) << SDL_GetError();
    // Without blending the texture overwrites the target, so what is read back is exactly what was
    // uploaded.
    SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
    for (int n = 0; n < 32; ++n) {
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        // Every fourth byte is alpha and is made opaque; only the three colour bytes stay random.
        for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
        in.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        SDL_UpdateTexture(frame, nullptr, bytes.data(), w * 4);
        // Texture and target have the same size, so each texel lands on one pixel without scaling.
        ASSERT_TRUE(exposure.shoot(ui, [frame](torv::Ui& u, const SDL_FRect& rect) {
            SDL_RenderTexture(u.renderer, frame, nullptr, &rect);
        })) << n;
    }
    SDL_DestroyTexture(frame);
    // Closing flushes the stream; otherwise the script could read a file that lacks its last
    // bytes.
    in.close();
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/photo_exposure.py";
    ASSERT_EQ(kelv::test::run_command("python3 " + script + " " + (dir / "in.bin").string() + " > " +
                                      (dir / "out.bin").string()),
              0);
    const std::vector<std::uint8_t> model = kelv::test::read_bytes(dir / "out.bin");
    // The loop below indexes both buffers with one index, so unequal sizes must stop the test
    // here.
    ASSERT_EQ(model.size(), exposure.accumulator().size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < model.size(); ++i)
        if (model[i] != exposure.accumulator()[i]) ++differing;
    // One check on the count replaces thousands of failures. The message divides the first
    // differing byte by 3 to name its pixel.
    EXPECT_EQ(differing, 0u) << "first at pixel "
                             << (std::mismatch(model.begin(), model.end(), exposure.accumulator().begin()).first -
                                 model.begin()) / 3;
    (void)t;
}

TEST_F(Exposure, ThirtyTwoRandomFramesWithTwoVignettesMatchTheModel) {
    compare_with_model(this, *ui, *exposure, std::nullopt, 20261220u);
}

TEST_F(Exposure, ATabledCorrectionWithoutSaturationMatchesTheModel) {
    // The saturation keeps its default of 1, since the model's input file has no place for it.
    Correction c;
    c.gamma_r = 1.8f;
    c.gamma_g = 0.7f;
    c.black = 0.05f;
    c.white = 0.9f;
    compare_with_model(this, *ui, *exposure, c, 7u);
}

// The exposure's steps one pixel at a time, one operation per line, from its own tables.
std::vector<std::uint8_t> plain_exposure(const PhotoExposure& exposure, const std::vector<Vignette>& vignettes,
                                         const std::vector<std::vector<std::uint8_t>>& frames, int w, int h) {
    // The zeros never show: the first frame has weight 0, so it replaces them.
    std::vector<std::uint8_t> acc(static_cast<std::size_t>(w) * h * 3, 0);
    // With saturation 1 the mix is skipped altogether, not run with a neutral factor, so float
    // rounding cannot change a channel.
    const bool saturate = exposure.correcting() && exposure.saturation() != 1.0f;
    const float s = exposure.saturation();
    for (std::size_t n = 0; n < frames.size(); ++n) {
        const int a = kelv::photo::exposure_weight(static_cast<int>(n));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                std::int32_t c[3];
                for (int k = 0; k < 3; ++k) c[k] = exposure.table(k)[frames[n][i * 4 + k]];
                if (saturate) {
                    // Float addition depends on its order. Summing luma differently could change
                    // its last bit, and after truncation a whole colour level.
                    float luma = 0.3f * static_cast<float>(c[0]);
                    luma = luma + 0.59f * static_cast<float>(c[1]);
                    luma = luma + 0.11f * static_cast<float>(c[2]);
                    for (int k = 0; k < 3; ++k) {
                        const float own = s * static_cast<float>(c[k]);
                        const float grey = luma * (1.0f - s);
                        const float mixed = own + grey;
                        // The clamp comes before the cast, which truncates. For pure blue at s =
                        // 2.7, luma is 28.05: blue reaches about 640 and becomes 255, while red
                        // falls to about -48 and becomes 0.
                        c[k] = static_cast<std::int32_t>(std::clamp(mixed, 0.0f, 255.0f));
                    }
                }
                // Vignettes run in list order, each on the rounded result of the one before, so
                // swapping two can change the picture.
                for (const Vignette& v : vignettes) {
                    // Pixel centres map to -1..1: at width 45, x = 0 gives about -0.978 and x = 22
                    // gives 0.
                    const float fu = ((static_cast<float>(x) + 0.5f) / static_cast<float>(w)) * 2.0f - 1.0f;
                    const float fv = ((static_cast<float>(y) + 0.5f) / static_cast<float>(h)) * 2.0f - 1.0f;
                    // The darkening is counted in 128ths. A strength above 1 passes 128, so 1.9
                    // gives up to 243.
                    const int m = std::clamp(torv::saturate_cast<int>(v.alpha(fu, fv) * 128.0f), 0, 255);
                    for (int k = 0; k < 3; ++k) {
                        // floor on the negative product rounds the darkening up. With m above 128
                        // the channel goes below zero, as 200 at m = 243 gives 200 - 380 = -180,
                        // and it stays a signed int for the next step.
                        const std::int32_t dark = static_cast<std::int32_t>(
                            std::floor(-static_cast<double>(c[k]) * m / 128.0));
                        c[k] = c[k] + dark;
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    const std::int32_t old = acc[i * 3 + k];
                    // The difference can be negative, where integer division would round toward
                    // zero: (49 - 255) · 102 / 128 is -164.2, which floor takes to -165.
                    const std::int32_t step = static_cast<std::int32_t>(std::floor((old - c[k]) * a / 128.0));
                    acc[i * 3 + k] = static_cast<std::uint8_t>(c[k] + step);
                }
            }
        }
    }
    return acc;
}

// Random frames through shoot against the plain form: with and without tables, saturation above
// and below 1, one to three vignettes, and a vignette stronger than 1 (values above 128).
TEST_F(Exposure, RandomFramesMatchThePlainPerPixelForm) {
    Correction tabled;
    tabled.gamma_r = 1.8f;
    tabled.gamma_b = 0.6f;
    tabled.black = 0.04f;
    Correction vivid = tabled;
    vivid.saturation = 1.3f;
    Correction grey;
    grey.saturation = 0.35f;
    Correction wild = tabled;
    wild.saturation = 2.7f;
    struct Case {
        const char* name;
        std::optional<Correction> correction;
        std::vector<Vignette> vignettes;
        int frames;
    };
    // Counts below 32 compare a picture that is still partly exposed, where the last weight
    // differs from that of a full one.
    const std::vector<Case> cases{
        {"no correction", std::nullopt, {}, 32},
        {"tabled", tabled, {}, 32},
        {"saturated, two vignettes", vivid, {{0.8f, 30.0f, 300.0f}, {0.35f, 120.0f, 180.0f}}, 32},
        {"desaturated, three vignettes", grey, {{1.0f, 0.0f, 200.0f}, {0.5f, 40.0f, 90.0f}, {0.2f, 10.0f, 400.0f}}, 9},
        {"one vignette", tabled, {{0.9f, 50.0f, 250.0f}}, 5},
        {"a vignette above 1", wild, {{1.9f, 20.0f, 260.0f}, {0.7f, 0.0f, 150.0f}}, 7},
    };
    constexpr int w = 45, h = 19;
    // One generator serves all cases in turn, so adding or reordering a case changes the random
    // frames of those after it.
    std::mt19937 random(134u);
    for (const Case& c : cases) {
        exposure->begin(w, h, c.correction, c.vignettes);
        SDL_Texture* texture =
            SDL_CreateTexture(ui->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
        ASSERT_NE(texture, nullptr) << SDL_GetError();
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        std::vector<std::vector<std::uint8_t>> frames;
        for (int n = 0; n < c.frames; ++n) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
            SDL_UpdateTexture(texture, nullptr, bytes.data(), w * 4);
            ASSERT_TRUE(exposure->shoot(*ui, [texture](torv::Ui& u, const SDL_FRect& rect) {
                SDL_RenderTexture(u.renderer, texture, nullptr, &rect);
            })) << c.name << " " << n;
            // The bytes are moved only after the upload and the shot have used them; the plain
            // form replays them later.
            frames.push_back(std::move(bytes));
        }
        SDL_DestroyTexture(texture);
        // The exposure must still be active here: its tables and saturation feed the plain form,
        // and develop would empty the accumulator being compared.
        const std::vector<std::uint8_t> want = plain_exposure(*exposure, c.vignettes, frames, w, h);
        const std::vector<std::uint8_t>& got = exposure->accumulator();
        ASSERT_EQ(got.size(), want.size()) << c.name;
        // The distance to the first mismatch equals the full size when the buffers agree, so one
        // check covers every byte and names the first bad one.
        const auto first = std::mismatch(want.begin(), want.end(), got.begin()).first - want.begin();
        EXPECT_EQ(static_cast<std::size_t>(first), want.size()) << c.name << ": first difference at byte " << first;
    }
}

// Frames of extreme and patterned bytes at widths that leave only loop tails, or full loop
// bodies and tails, against the plain form: black, white, one channel at a time, alternating
// extremes, and a ramp.
TEST_F(Exposure, EdgeFramesAtOddWidthsMatchThePlainPerPixelForm) {
    Correction vivid;
    vivid.gamma_g = 1.4f;
    vivid.white = 0.8f;
    vivid.saturation = 1.7f;
    Correction grey;
    // At saturation 0 only luma remains, so all three channels become equal.
    grey.saturation = 0.0f;
    const std::vector<Vignette> two{{1.0f, 0.0f, 120.0f}, {0.6f, 30.0f, 200.0f}};
    struct Case {
        const char* name;
        std::optional<Correction> correction;
        std::vector<Vignette> vignettes;
    };
    const std::vector<Case> cases{
        {"saturated, two vignettes", vivid, two}, {"grey, two vignettes", grey, two}, {"saturated", vivid, {}}};
    const auto pattern = [](int kind, int x, int y, int k) -> std::uint8_t {
        switch (kind) {
        case 0: return 0;
        case 1: return 255;
        // One channel is lit per pixel and moves along the diagonal: red at (0, 0), green at (1,
        // 0), blue at (2, 0).
        case 2: return k == (x + y) % 3 ? 255 : 0;
        // Where x + y is even, red and blue are full and green is black; where it is odd, only
        // green is full.
        case 3: return (x + y + k) % 2 == 0 ? 255 : 0;
        // The ramp wraps at 256: x = 66, y = 4, k = 2 gives 2656, which is stored as 96.
        default: return static_cast<std::uint8_t>(x * 37 + y * 11 + k * 85);
        }
    };
    // At width 1 the only pixel centre maps to 0 across, so the vignettes vary only from row to
    // row.
    for (const int w : {1, 3, 67}) {
        constexpr int h = 5;
        for (const Case& c : cases) {
            exposure->begin(w, h, c.correction, c.vignettes);
            SDL_Texture* texture =
                SDL_CreateTexture(ui->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
            ASSERT_NE(texture, nullptr) << SDL_GetError();
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
            std::vector<std::vector<std::uint8_t>> frames;
            // Twelve frames run through the five patterns twice and then add black and white, so
            // the blend meets jumps in both directions at several weights.
            for (int n = 0; n < 12; ++n) {
                // Filling with 255 sets alpha once; the loops below write only the three colour
                // bytes.
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 4, 255);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int k = 0; k < 3; ++k)
                            bytes[(static_cast<std::size_t>(y) * w + x) * 4 + k] = pattern(n % 5, x, y, k);
                SDL_UpdateTexture(texture, nullptr, bytes.data(), w * 4);
                ASSERT_TRUE(exposure->shoot(*ui, [texture](torv::Ui& u, const SDL_FRect& rect) {
                    SDL_RenderTexture(u.renderer, texture, nullptr, &rect);
                })) << c.name << " " << n;
                frames.push_back(std::move(bytes));
            }
            SDL_DestroyTexture(texture);
            const std::vector<std::uint8_t> want = plain_exposure(*exposure, c.vignettes, frames, w, h);
            const std::vector<std::uint8_t>& got = exposure->accumulator();
            ASSERT_EQ(got.size(), want.size()) << c.name;
            const auto first = std::mismatch(want.begin(), want.end(), got.begin()).first - want.begin();
            EXPECT_EQ(static_cast<std::size_t>(first), want.size())
                << c.name << " at width " << w << ": first difference at byte " << first;
        }
    }
}

} // namespace
