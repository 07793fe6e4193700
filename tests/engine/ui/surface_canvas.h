#pragma once

// Two software renderers over surfaces, compared row by row: a busy background painted on
// both, the same drawing done two ways, the first row where they differ.

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelv::test {

struct SurfaceCanvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;

    // `logical`: the kit's 640 x 360 canvas letterboxed onto the surface.
    SurfaceCanvas(int w, int h, bool logical, SDL_PixelFormat format = SDL_PIXELFORMAT_RGBA32) {
        surface = SDL_CreateSurface(w, h, format);
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (renderer && logical) SDL_SetRenderLogicalPresentation(renderer, 640, 360, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    }
    ~SurfaceCanvas() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
    }
    SurfaceCanvas(const SurfaceCanvas&) = delete;
    SurfaceCanvas& operator=(const SurfaceCanvas&) = delete;

    void paint(const std::vector<std::uint8_t>& background) {
        SDL_FlushRenderer(renderer);
        for (int y = 0; y < surface->h; ++y)
            std::memcpy(row(y), background.data() + static_cast<std::size_t>(y) * width_bytes(), width_bytes());
    }

    bool changed(const std::vector<std::uint8_t>& background) {
        SDL_FlushRenderer(renderer);
        for (int y = 0; y < surface->h; ++y)
            if (std::memcmp(row(y), background.data() + static_cast<std::size_t>(y) * width_bytes(), width_bytes()) != 0)
                return true;
        return false;
    }

    // The first row where the two differ, or -1.
    int first_difference(SurfaceCanvas& other) {
        SDL_FlushRenderer(renderer);
        SDL_FlushRenderer(other.renderer);
        for (int y = 0; y < surface->h; ++y)
            if (std::memcmp(row(y), other.row(y), width_bytes()) != 0) return y;
        return -1;
    }

private:
    std::uint8_t* row(int y) {
        return static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
    }
    std::size_t width_bytes() const { return static_cast<std::size_t>(surface->w) * 4; }
};

} // namespace kelv::test
