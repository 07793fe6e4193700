#pragma once

// A small software renderer for harnesses that draw: SDL's log quiet, a 64 x 36 surface unless
// another size is given.

#include <SDL3/SDL.h>

namespace kelv::fuzz {

struct SoftwareCanvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    explicit SoftwareCanvas(int w = 64, int h = 36) {
        SDL_SetLogOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
        surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    }
};

} // namespace kelv::fuzz
