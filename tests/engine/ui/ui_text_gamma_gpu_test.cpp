// Text on the GPU context's 2D renderer (lavapipe, under a private X server): inside the
// gamma pass's target it keeps the pixel size it has when drawn to the window, inside any
// other render target it draws at one pixel per unit.

#include "engine/render/gamma_pass.h"
#include "engine/render/gpu_context.h"
#include "engine/ui/ui.h"
#include "tests/support/xvfb.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using torv::FontFace;
using torv::UiFontRenderer;
using torv::render::GammaPass;
using torv::render::GpuContext;

// Holds inclusive pixel bounds, hence the + 1 in w() and h(). The start values lie outside any
// picture, so the first bright pixel sets all four edges; with none found, x1 and y1 stay -1 and
// both sizes come out negative.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int w() const { return x1 - x0 + 1; }
    int h() const { return y1 - y0 + 1; }
};

// The box of the bright pixels the renderer's current target holds.
Box bright_box(SDL_Renderer* renderer) {
    Box b;
    // Reads whichever target is current and hands back a new surface that has to be destroyed
    // here. Callers read before SDL_RenderPresent, because the back buffer's content is not
    // defined after it.
    SDL_Surface* s = SDL_RenderReadPixels(renderer, nullptr);
    EXPECT_NE(s, nullptr) << SDL_GetError();
    if (!s) return b;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            Uint8 r = 0, g = 0, bl = 0, a = 0;
            SDL_ReadSurfacePixel(s, x, y, &r, &g, &bl, &a);
            // The text is white on black, so red alone tells text from background. The cut at half
            // brightness leaves the faint antialiased edge pixels out of the box.
            if (r > 128) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
        }
    SDL_DestroySurface(s);
    return b;
}

class GammaText : public ::testing::Test {
protected:
    static inline kelv::test::Xvfb* xvfb = nullptr;

    static void SetUpTestSuite() {
        const char* lavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
        // The last argument 0 keeps a driver choice already in the environment. DISPLAY below is
        // overwritten instead, so the tests draw on the private server even when a desktop is
        // running.
        setenv("VK_ICD_FILENAMES", lavapipe, 0);
        setenv("VK_DRIVER_FILES", lavapipe, 0);
        xvfb = new kelv::test::Xvfb("1280x720x24");
        // A void suite setup cannot fail the tests from here, so it stops early and SetUp reports
        // the empty display for each test.
        if (xvfb->display().empty()) return;
        setenv("DISPLAY", xvfb->display().c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
        SDL_Init(SDL_INIT_VIDEO);
    }

    static void TearDownTestSuite() {
        // SDL holds a connection to the X server, so it shuts down before the server goes away.
        SDL_Quit();
        delete xvfb;
        xvfb = nullptr;
    }

    SDL_Window* window = nullptr;
    std::unique_ptr<GpuContext> context;
    SDL_Renderer* renderer = nullptr;

    void SetUp() override {
        ASSERT_FALSE(xvfb->display().empty()) << "Xvfb did not start";
        window = SDL_CreateWindow("ui text", 1280, 720, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        context = GpuContext::create(window, {});
        ASSERT_NE(context, nullptr) << SDL_GetError();
        renderer = context->renderer();
        // Two pixels a canvas unit.
        ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 640, 360, SDL_LOGICAL_PRESENTATION_LETTERBOX));
    }

    void TearDown() override {
        // The context's renderer draws to the window, so it is released first. The window is
        // tested for null because SetUp may have stopped before creating it.
        context.reset();
        if (window) SDL_DestroyWindow(window);
    }

    void clear() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
};

// Draws the same H straight to the window and then through the gamma pass, and compares the two
// boxes. Both are read from the window, the second after end() has brought the picture there.
TEST_F(GammaText, TheGammaTargetKeepsTheWindowsPixelSize) {
    UiFontRenderer fonts(renderer);
    const SDL_FColor white{1, 1, 1, 1};

    clear();
    ASSERT_TRUE(fonts.draw(FontFace::title, 20, 100, 100, "H", white));
    const Box direct = bright_box(renderer);
    SDL_RenderPresent(renderer);

    GammaPass pass(*context);
    ASSERT_TRUE(pass.begin(1280, 720));
    clear();
    ASSERT_TRUE(fonts.draw(FontFace::title, 20, 100, 100, "H", white));
    pass.end(1.0f);
    const Box gamma = bright_box(renderer);
    SDL_RenderPresent(renderer);

    // One atlas served both: the same (face, pixel size).
    const auto atlases = fonts.atlases();
    ASSERT_EQ(atlases.size(), 1u);
    // 20 units at two pixels per unit make 40. A second entry with size 20 would mean the pass's
    // target had been taken for an ordinary texture.
    EXPECT_EQ(atlases[0].pixel_size, 40);
    ASSERT_GT(direct.h(), 20);
    EXPECT_EQ(gamma.x0, direct.x0);
    EXPECT_EQ(gamma.y0, direct.y0);
    EXPECT_EQ(gamma.w(), direct.w());
    EXPECT_EQ(gamma.h(), direct.h());
    // The capital H stands on the baseline at canvas y 100: window row 200.
    EXPECT_LE(direct.y1, 200);
    // The last bright row may fall up to two pixels short of row 200, which leaves room for
    // rounding and a dim bottom edge.
    EXPECT_GE(direct.y1, 198);
}

// The logical presentation still doubles units for the window here, so a pixel size of 20 rather
// than 40 shows that the scale follows the current target.
TEST_F(GammaText, AnyOtherTargetDrawsAtOnePixelPerUnit) {
    UiFontRenderer fonts(renderer);
    SDL_Texture* target = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, 128, 64);
    ASSERT_NE(target, nullptr) << SDL_GetError();
    ASSERT_TRUE(SDL_SetRenderTarget(renderer, target));
    EXPECT_FALSE(torv::render::drawing_to_window(renderer));
    clear();
    ASSERT_TRUE(fonts.draw(FontFace::title, 20, 10, 40, "H", {1, 1, 1, 1}));
    ASSERT_EQ(fonts.atlases().size(), 1u);
    EXPECT_EQ(fonts.atlases()[0].pixel_size, 20);
    // The window becomes the target again before the texture that was the target is destroyed.
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_DestroyTexture(target);
}

} // namespace
