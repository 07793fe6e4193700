#pragma once

// SDL's software renderer over a surface, for drawing tests that read pixels back, with
// SDL's video (offscreen driver) up for key names and the clipboard, and log lines kept.

#include "engine/ui/ui.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelv::test {

struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Pixel&) const = default;
};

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
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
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
                if (r || g || b) ++n;
            }
        return n;
    }

    // The fonts load once a process, at the first font query, which runs here under a capture:
    // the lines that load logged, the same for every test of the program and every repeat.
    static const std::vector<std::string>& font_load_log() {
        static const std::vector<std::string> lines = [] {
            std::vector<std::string> out;
            SDL_LogOutputFunction old = nullptr;
            void* old_data = nullptr;
            SDL_GetLogOutputFunction(&old, &old_data);
            SDL_SetLogOutputFunction(
                [](void* user, int, SDL_LogPriority, const char* message) {
                    static_cast<std::vector<std::string>*>(user)->emplace_back(message);
                },
                &out);
            torv::ui_font::available();
            torv::ui_font::prompts_available();
            SDL_SetLogOutputFunction(old, old_data);
            return out;
        }();
        return lines;
    }
    static bool font_load_logged(const std::string& text) {
        const auto& lines = font_load_log();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    bool logged_line(const std::string& text) const {
        for (const auto& line : logged)
            if (line == text) return true;
        return false;
    }
};

inline Pixel pixel(torv::Color c) {
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF),
            static_cast<int>(c >> 24)};
}

} // namespace kelv::test
