// Coverage blended straight into a software renderer's surface against SDL's own blit of the
// same white, coverage-alpha texels: every coverage over random backgrounds in the four pixel
// layouts, then whole texts through the font renderer against SDL drawing their triangles,
// with viewports, clip rectangles, a colour scale, glyphs past the edges and SDL's own copies
// in between.

#include "engine/ui/surface_blend.h"
#include "engine/ui/ui_font.h"
#include "tests/engine/ui/surface_canvas.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using torv::surface_blend::Target;
using torv::surface_blend::Tint;

// Each case runs once per pixel format, with SDL started before it and shut down after it.
// Canvases and font renderers are locals of the test body, so they are gone before TearDown runs.
class SurfaceBlend : public testing::TestWithParam<SDL_PixelFormat> {
protected:
    void SetUp() override {
        // SDL reads the hint when the video subsystem starts, so it has to be set before SDL_Init.
        // The offscreen driver needs no display.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

// A colour in 0 to 255 steps, as SDL's surface modulation takes it. unit() gives the same colour
// as floats for tint_of, so both sides start from equal values.
struct Mod {
    int r, g, b, a;
};

SDL_FColor unit(const Mod& m) {
    return {static_cast<float>(m.r) / 255.0f, static_cast<float>(m.g) / 255.0f, static_cast<float>(m.b) / 255.0f,
            static_cast<float>(m.a) / 255.0f};
}

// Works on 32-bit pixels only. Rows are found through the pitch, which may be wider than w * 4.
// All four bytes are random, the alpha or unused one too, so a blend that treats that byte
// differently from SDL shows up.
void fill_random(SDL_Surface* s, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < s->h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x) row[x] = static_cast<std::uint32_t>(random());
    }
}

TEST_P(SurfaceBlend, EveryCoverageOverRandomPixelsIsWhatSdlsBlitGives) {
    // One column for each of the 256 coverage values, and 48 rows so that each value meets 48
    // different backgrounds.
    constexpr int kW = 256, kH = 48;
    // Column x has coverage x; the texture SDL copies holds the same as white texels.
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(kW) * kH);
    SDL_Surface* texels = SDL_CreateSurface(kW, kH, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(texels, nullptr);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The coverage array is packed, kW bytes a row, while the surface has its own pitch;
            // hence the two ways of indexing.
            coverage[static_cast<std::size_t>(y * kW + x)] = static_cast<std::uint8_t>(x);
            // The coverage goes into the alpha byte above full white: column 128 holds 0x80FFFFFF.
            // White leaves the colour entirely to the modulation set below.
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels->pixels) + y * texels->pitch)[x] =
                static_cast<std::uint32_t>(x) << 24 | 0xFFFFFFu;
        }
    // With blending on, the texel's alpha weighs it against the background. A plain copy would
    // overwrite the background and compare nothing of use.
    ASSERT_TRUE(SDL_SetSurfaceBlendMode(texels, SDL_BLENDMODE_BLEND));

    // The fixed colours sit at the ends of the ranges and one step from them, such as alpha 254 or
    // red 254 beside full white. Opaque white itself is left out, because tint_of returns false
    // for it and the assertion in the loop would end the test.
    std::vector<Mod> mods = {{0, 0, 0, 255},   {0, 0, 0, 128},     {255, 255, 255, 1}, {255, 255, 255, 254},
                             {255, 214, 90, 235}, {1, 2, 3, 4},    {254, 255, 255, 255}, {255, 255, 255, 0},
                             {0, 0, 0, 0},     {255, 0, 255, 255}, {128, 128, 128, 128}};
    // A fixed seed makes a failing colour come back on the next run.
    std::mt19937 random(5);
    for (int i = 0; i < 24; ++i) {
        std::uniform_int_distribution<int> byte(0, 255);
        mods.push_back({byte(random), byte(random), byte(random), byte(random)});
    }
    int checked = 0;
    for (const Mod& m : mods) {
        SDL_Surface* theirs = SDL_CreateSurface(kW, kH, GetParam());
        SDL_Surface* ours = SDL_CreateSurface(kW, kH, GetParam());
        ASSERT_TRUE(theirs && ours);
        fill_random(theirs, static_cast<std::uint32_t>(m.r * 7 + m.g * 13 + m.b + m.a));
        // Both surfaces must start with the same bytes. They have the same size and format, so one
        // copy of pitch * kH bytes covers them, padding included.
        std::memcpy(ours->pixels, theirs->pixels, static_cast<std::size_t>(theirs->pitch) * kH);

        // The modulation stays on the shared texels, so all of it is set anew for each colour.
        ASSERT_TRUE(SDL_SetSurfaceColorMod(texels, static_cast<Uint8>(m.r), static_cast<Uint8>(m.g),
                                           static_cast<Uint8>(m.b)));
        ASSERT_TRUE(SDL_SetSurfaceAlphaMod(texels, static_cast<Uint8>(m.a)));
        ASSERT_TRUE(SDL_BlitSurface(texels, nullptr, theirs, nullptr)) << SDL_GetError();

        const Target target{ours, {0, 0, kW, kH}, 0, 0, 1.0f};
        Tint tint;
        ASSERT_TRUE(torv::surface_blend::tint_of(unit(m), target, tint)) << m.r << " " << m.g << " " << m.b << " " << m.a;
        torv::surface_blend::blend(target, tint, coverage.data(), kW, kW, kH, 0, 0);
        for (int y = 0; y < kH; ++y) {
            // Whole 32-bit words are compared, so the alpha or unused byte has to match SDL's as
            // well as the colours.
            const auto* a = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(theirs->pixels) + y * theirs->pitch);
            const auto* b = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(ours->pixels) + y * ours->pitch);
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(b[x], a[x]) << "coverage " << x << " row " << y << " under " << m.r << "," << m.g << "," << m.b
                                      << "," << m.a;
        }
        ++checked;
        SDL_DestroySurface(theirs);
        SDL_DestroySurface(ours);
    }
    EXPECT_EQ(checked, static_cast<int>(mods.size()));
    SDL_DestroySurface(texels);
}

// A false from tint_of means that the caller has to let SDL draw. Finite values are clamped first,
// so 2, 3, 1.5 and 9 end up as opaque white and are refused like it. NaN and infinity are refused,
// not clamped. White at half alpha is accepted.
TEST_P(SurfaceBlend, WhiteOpaqueAndColoursThatAreNotNumbersAreLeftToSdl) {
    SDL_Surface* s = SDL_CreateSurface(8, 8, GetParam());
    const Target target{s, {0, 0, 8, 8}, 0, 0, 1.0f};
    Tint tint;
    EXPECT_FALSE(torv::surface_blend::tint_of({1, 1, 1, 1}, target, tint));
    EXPECT_FALSE(torv::surface_blend::tint_of({2, 3, 1.5f, 9}, target, tint)); // clamped to white and opaque
    EXPECT_FALSE(torv::surface_blend::tint_of({std::nanf(""), 0, 0, 1}, target, tint));
    EXPECT_FALSE(torv::surface_blend::tint_of({0, 0, 0, std::numeric_limits<float>::infinity()}, target, tint));
    EXPECT_TRUE(torv::surface_blend::tint_of({1, 1, 1, 0.5f}, target, tint));
    SDL_DestroySurface(s);
}

// A direct blend needs canvas pixels and surface pixels to be the same. A letterboxed logical
// size, a render scale or a texture as target breaks that, and each must make target_of return
// false.
TEST_P(SurfaceBlend, TheRendererTargetIsTakenOnlyWhereSdlsPixelsAreKnown) {
    kelv::test::SurfaceCanvas plain(64, 36, false, GetParam()), letterboxed(128, 72, true, GetParam());
    Target t;
    ASSERT_TRUE(torv::surface_blend::target_of(plain.renderer, t));
    EXPECT_EQ(t.surface, plain.surface);
    EXPECT_EQ(t.clip.w, 64);
    EXPECT_FALSE(torv::surface_blend::target_of(letterboxed.renderer, t));

    // The viewport covers x 5 to 45 and y 4 to 24 on the surface. The clip starts at 5 + 30 = 35
    // and 4 + 2 = 6 and would run to 85 and 36; cut to the viewport it is 45 - 35 = 10 wide and 24
    // - 6 = 18 high.
    const SDL_Rect viewport{5, 4, 40, 20}, clip{30, 2, 50, 30};
    ASSERT_TRUE(SDL_SetRenderViewport(plain.renderer, &viewport));
    ASSERT_TRUE(SDL_SetRenderClipRect(plain.renderer, &clip));
    ASSERT_TRUE(torv::surface_blend::target_of(plain.renderer, t));
    EXPECT_EQ(t.x, 5);
    EXPECT_EQ(t.y, 4);
    // The clip is relative to the viewport and cut to it.
    EXPECT_EQ(t.clip.x, 35);
    EXPECT_EQ(t.clip.y, 6);
    EXPECT_EQ(t.clip.w, 10);
    EXPECT_EQ(t.clip.h, 18);

    ASSERT_TRUE(SDL_SetRenderScale(plain.renderer, 2, 2));
    EXPECT_FALSE(torv::surface_blend::target_of(plain.renderer, t));
    // The scale goes back to 1 so that the next refusal can only come from the texture target.
    ASSERT_TRUE(SDL_SetRenderScale(plain.renderer, 1, 1));
    SDL_Texture* texture = SDL_CreateTexture(plain.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, 8, 8);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(SDL_SetRenderTarget(plain.renderer, texture));
    EXPECT_FALSE(torv::surface_blend::target_of(plain.renderer, t));
    ASSERT_TRUE(SDL_SetRenderTarget(plain.renderer, nullptr));
    SDL_DestroyTexture(texture);
    EXPECT_TRUE(torv::surface_blend::target_of(plain.renderer, t));
}

// Whether the surface changed before SDL ran its queue: a text blended straight in.
bool changed_before_flush(const SDL_Surface* s, const std::vector<std::uint8_t>& background) {
    // Leaves the renderer unflushed on purpose; flushing here would let SDL's queued drawing count
    // as a change. The background is packed at w * 4 bytes a row, the surface goes by its pitch.
    for (int y = 0; y < s->h; ++y)
        if (std::memcmp(static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch,
                        background.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(s->w) * 4,
                        static_cast<std::size_t>(s->w) * 4) != 0)
            return true;
    return false;
}

TEST_P(SurfaceBlend, TextsAreWhatSdlDrawsOfTheirTrianglesUnderViewportsClipsAndColourScales) {
    ASSERT_TRUE(torv::ui_font::available());
    constexpr int kW = 640, kH = 360;
    kelv::test::SurfaceCanvas direct(kW, kH, false, GetParam()), triangles(kW, kH, false, GetParam());
    ASSERT_TRUE(direct.renderer && triangles.renderer) << SDL_GetError();
    torv::UiFontRenderer fonts_direct(direct.renderer), fonts_triangles(triangles.renderer);
    // With glyph copies off, this renderer gives the reference picture through SDL's triangles.
    // The other one keeps its default and may blend straight into the surface.
    fonts_triangles.set_glyph_copies(false);

    std::vector<std::uint8_t> background(static_cast<std::size_t>(kW) * kH * 4);
    // The seed is the pixel format, so each layout gets its own background. The same generator
    // then feeds pick(), which means that adding or moving a draw changes all later cases.
    std::mt19937 random(static_cast<std::uint32_t>(GetParam()));
    for (std::uint8_t& b : background) b = static_cast<std::uint8_t>(random());

    struct Setting {
        SDL_Rect viewport;
        bool clip;
        SDL_Rect clip_rect;
        float color_scale;
    };
    // The fourth clip reaches past the surface, so only its top left 40 x 20 pixels count, under a
    // colour scale of 0.75. In the last one nothing can be drawn, and both ways have to leave the
    // background as it was.
    const Setting settings[] = {{{0, 0, kW, kH}, false, {}, 1.0f},
                                {{13, 9, 600, 330}, false, {}, 1.0f},
                                {{13, 9, 600, 330}, true, {20, 15, 500, 280}, 1.0f},
                                {{0, 0, kW, kH}, true, {600, 340, 100, 100}, 0.75f},
                                {{40, 30, 200, 100}, true, {300, 300, 10, 10}, 1.0f}}; // clip outside the viewport
    const std::vector<std::string> words = {"Player 12  (slow link)", "Still racing: A, B", "Wj,|gy AV To",
                                            "1'40.000", std::string(60, 'W')};
    auto pick = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    int straight = 0, drawn = 0;
    for (const Setting& s : settings) {
        for (SDL_Renderer* r : {direct.renderer, triangles.renderer}) {
            ASSERT_TRUE(SDL_SetRenderViewport(r, &s.viewport));
            ASSERT_TRUE(SDL_SetRenderClipRect(r, s.clip ? &s.clip_rect : nullptr));
            ASSERT_TRUE(SDL_SetRenderColorScale(r, s.color_scale));
        }
        for (int i = 0; i < 48; ++i) {
            direct.paint(background);
            triangles.paint(background);
            const std::string& text = words[static_cast<std::size_t>(i) % words.size()];
            // The ranges go beyond the 640 x 360 surface so that glyphs are cut at its edges.
            // Positions are rounded to whole pixels.
            const float x = std::round(pick(-60, 620)), y = std::round(pick(-10, 370));
            const float size = i % 4 == 3 ? 31.0f : 14.0f;
            SDL_FColor color{pick(0, 1), pick(0, 1), pick(0, 1), i % 3 == 0 ? 1.0f : pick(0, 1)};
            if (i % 8 == 5) color = {1, 1, 1, 1}; // drawn by SDL's copy
            const bool ok = fonts_direct.draw(torv::FontFace::body, size, x, y, text, color);
            // Both must give the same result, a refusal included.
            ASSERT_EQ(ok, fonts_triangles.draw(torv::FontFace::body, size, x, y, text, color));
            // Has to come before anything flushes. paint() emptied the queue, so a surface that
            // differs already was written to directly.
            straight += changed_before_flush(direct.surface, background);
            // Overlapped by SDL's own copy of a white text and then by one blended straight in:
            // each lands in order.
            fonts_direct.draw(torv::FontFace::title, 20, x + 3, y + 2, text, {1, 1, 1, 1});
            fonts_triangles.draw(torv::FontFace::title, 20, x + 3, y + 2, text, {1, 1, 1, 1});
            // The white text before this may still be in SDL's queue. A direct blend has to flush
            // that first, or the white would later land on top of this darker text and the rows
            // would differ.
            fonts_direct.draw(torv::FontFace::body, size, x + 1, y + 1, text, {0, 0, 0, 0.5f});
            fonts_triangles.draw(torv::FontFace::body, size, x + 1, y + 1, text, {0, 0, 0, 0.5f});
            const int row = direct.first_difference(triangles);
            ASSERT_EQ(row, -1) << "\"" << text << "\" at " << x << "," << y << " differs from row " << row;
            drawn += direct.changed(background);
        }
    }
    // Guards against a pass in which nothing was tested: of 5 * 48 = 240 cases, enough must have
    // been blended directly and enough must have changed pixels.
    EXPECT_GE(straight, 60);
    EXPECT_GE(drawn, 100);
}

// Four 32-bit layouts: red and blue in either order, each with an alpha byte and with an unused
// one.
INSTANTIATE_TEST_SUITE_P(Layouts, SurfaceBlend,
                         testing::Values(SDL_PIXELFORMAT_XRGB8888, SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XBGR8888,
                                         SDL_PIXELFORMAT_ABGR8888));

} // namespace
