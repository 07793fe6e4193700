/*
 * Gives each test a surface in memory and a software renderer that draws into it, so that checks
 * can read the result back pixel by pixel. SetUp starts SDL, then redirects its log, then makes a
 * 640 by 360 black canvas; make_canvas swaps in another size and drops what was drawn. The
 * renderer queues its draw calls, so at and lit flush it before they touch the surface.
 */
#pragma once

// SDL's software renderer over a surface, for drawing tests that read pixels back, with
// SDL's video (offscreen driver) up for key names and the clipboard, and log lines kept.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kelv::test {

struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Pixel&) const = default;
};

// GoogleTest finds this operator through Pixel's namespace and uses it to print the channels when
// a comparison fails.
inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

class UiCanvas : public ::testing::Test {
protected:
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::vector<std::string> logged;

    static void SDLCALL collect(void* user, int, SDL_LogPriority, const char* message) {
        static_cast<UiCanvas*>(user)->logged.emplace_back(message);
    }

    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
        SDL_SetLogOutputFunction(collect, this);
        make_canvas(640, 360);
    }

    void TearDown() override {
        // The renderer draws into the surface, so it has to go first.
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
        // The log callback holds a pointer to this fixture, so SDL's own output function is put
        // back before the fixture dies.
        SDL_SetLogOutputFunction(SDL_GetDefaultLogOutputFunction(), nullptr);
        SDL_Quit();
    }

    void make_canvas(int w, int h) {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
        surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
        ASSERT_NE(surface, nullptr) << SDL_GetError();
        renderer = SDL_CreateSoftwareRenderer(surface);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        wipe();
    }

    void wipe() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_FlushRenderer(renderer);
    }

    // A point outside the surface gives (0, 0, 0, 0), which differs from a wiped pixel by its
    // alpha of 255.
    Pixel at(int x, int y) {
        SDL_FlushRenderer(renderer);
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a);
        return {r, g, b, a};
    }

    // Pixels in [x0, x1) x [y0, y1) that are not black.
    int lit(int x0, int y0, int x1, int y1) {
        SDL_FlushRenderer(renderer);
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                Uint8 r = 0, g = 0, b = 0, a = 0;
                SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a);
                // Alpha is left out, so a wiped pixel (0, 0, 0, 255) counts as black.
                if (r || g || b) ++n;
            }
        return n;
    }

    bool logged_line(const std::string& text) const {
        for (const auto& line : logged)
            if (line == text) return true;
        return false;
    }
};

} // namespace kelv::test
