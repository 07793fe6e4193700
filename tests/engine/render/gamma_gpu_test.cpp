/*
 * Checks on a real window that GammaPass catches a frame and puts it on the window with its
 * colours raised to 1 / gamma. begin() takes the window's size and sends the drawing to a frame
 * target, and end() applies the gamma and gives the window back as the target. In between,
 * drawing_to_window() must still answer true, because that frame is bound for the window. The
 * results are read back as RGBA bytes, four to a pixel.
 */
#include "engine/render/gamma_pass.h"
#include "engine/render/gpu_context.h"
#include "tests/engine/render/gpu_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace torv::render;
using kelv::test::ContextOnWindow;
using kelv::test::LogCapture;

TEST(GammaPass, RaisesEveryColourToOneOverGamma) {
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    SDL_Renderer* renderer = setup.context->renderer();
    GammaPass pass(*setup.context);
    for (int v : {0, 32, 64, 128, 200, 255}) {
        ASSERT_TRUE(pass.begin(64, 64));
        EXPECT_TRUE(drawing_to_window(renderer));
        SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(v), static_cast<Uint8>(v), static_cast<Uint8>(v), 255);
        SDL_RenderClear(renderer);
        pass.end(2.0f);
        EXPECT_TRUE(drawing_to_window(renderer));
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgba = kelv::test::read_rgba(renderer, width, height);
        ASSERT_EQ(width, 64);
        // Gamma 2.0 gives the exponent 0.5: grey 64 becomes 255 x sqrt(64 / 255), about 127.7,
        // while 0 and 255 stay as they are. The tolerance of 1 covers rounding to whole bytes.
        const double expected = 255.0 * std::pow(v / 255.0, 0.5);
        // The first pixel, the start of row 32 and the last pixel. Each offset is a multiple of 4,
        // so channel 0 is red.
        for (std::size_t at : {std::size_t{0}, rgba.size() / 2, rgba.size() - 4}) {
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(rgba[at + channel], expected, 1.0) << "grey " << v;
            EXPECT_EQ(rgba[at + 3], 255);
        }
        // Presenting comes after the readback, since SDL leaves the back buffer's content
        // undefined once it is presented.
        SDL_RenderPresent(renderer);
    }
}

TEST(GammaPass, KnowsWhenDrawingGoesToTheWindow) {
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    SDL_Renderer* renderer = setup.context->renderer();
    EXPECT_TRUE(drawing_to_window(renderer));
    GammaPass pass(*setup.context);
    ASSERT_TRUE(pass.begin(64, 64));
    EXPECT_TRUE(drawing_to_window(renderer));
    SDL_Texture* other = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, 16, 16);
    ASSERT_NE(other, nullptr);
    // The target that begin() bound is kept to be put back below; binding null instead would lead
    // past the pass's frame.
    SDL_Texture* frame = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, other);
    EXPECT_FALSE(drawing_to_window(renderer));
    SDL_SetRenderTarget(renderer, frame);
    EXPECT_TRUE(drawing_to_window(renderer));
    pass.end(1.5f);
    SDL_SetRenderTarget(renderer, other);
    EXPECT_FALSE(drawing_to_window(renderer));
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_DestroyTexture(other);
}

TEST(GammaPass, KeepsTheLogicalPresentationInTheTarget) {
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    SDL_Renderer* renderer = setup.context->renderer();
    // SDL keeps the logical presentation per render target, so begin() has to carry it over to its
    // own target, or drawing in logical units would change size inside the pass.
    ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 32, 32, SDL_LOGICAL_PRESENTATION_STRETCH));
    GammaPass pass(*setup.context);
    ASSERT_TRUE(pass.begin(64, 64));
    int w = 0, h = 0;
    SDL_RendererLogicalPresentation mode{};
    SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_STRETCH);
    // A logical quarter covers a quarter of the window.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    // 32 logical units stretch over 64 pixels, so this square covers pixels 0 to 31 each way: (10,
    // 10) is white, (40, 40) and (40, 10) stay black.
    SDL_FRect quarter{0, 0, 16, 16};
    SDL_RenderFillRect(renderer, &quarter);
    pass.end(1.0f);
    SDL_GetRenderLogicalPresentation(renderer, &w, &h, &mode);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(mode, SDL_LOGICAL_PRESENTATION_STRETCH);
    SDL_SetRenderLogicalPresentation(renderer, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba = kelv::test::read_rgba(renderer, width, height);
    ASSERT_EQ(width, 64);
    EXPECT_EQ(rgba[(10 * 64 + 10) * 4], 255);
    EXPECT_EQ(rgba[(40 * 64 + 40) * 4], 0);
    EXPECT_EQ(rgba[(10 * 64 + 40) * 4], 0);
}

TEST(GammaPass, FailedSizeIsNotRetriedButAnotherSizeIs) {
    LogCapture log;
    ContextOnWindow setup;
    ASSERT_NE(setup.context, nullptr);
    GammaPass pass(*setup.context);
    EXPECT_FALSE(pass.begin(0, 64));
    EXPECT_FALSE(pass.begin(64, -1));
    // Wider than any 2D renderer texture may be.
    EXPECT_FALSE(pass.begin(16385, 1));
    EXPECT_EQ(log.count_containing("Gamma: no 16385x1 frame target: "), 1);
    // The failed size is remembered: the second try returns false without another log line. The
    // pass is not disabled by it, so a size that fits works straight after, with no end() for the
    // failed calls.
    EXPECT_FALSE(pass.begin(16385, 1));
    EXPECT_EQ(log.count_containing("Gamma: no 16385x1 frame target: "), 1);
    EXPECT_FALSE(pass.disabled());
    EXPECT_TRUE(pass.begin(48, 32));
    EXPECT_EQ(pass.width(), 48);
    pass.end(2.0f);
    EXPECT_TRUE(pass.begin(64, 64));
    pass.end(2.0f);
}

} // namespace
