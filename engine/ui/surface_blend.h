#pragma once

// Coverage masks blended straight into the surface of SDL's software renderer made over a
// surface, giving the pixels SDL's own blit gives for a white texture whose alpha is the
// coverage, copied under a colour or alpha modulation with blending (SDL's generic modulating
// blit): the same integer arithmetic, but without a render command and a blit per glyph, and
// with pixels of no coverage passed over.
//
// Only where SDL's result is known exactly: no render target, one pixel a unit (no render
// scale, no logical presentation), sRGB output and surface, 32-bit pixels with alpha or
// padding in the top byte, a surface needing no lock. Anything else is left to SDL.
//
// Main thread only, like the renderer.

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>

#include <array>
#include <cstdint>

namespace torv::surface_blend {

struct Target {
    SDL_Surface* surface = nullptr;
    SDL_Rect clip{};     // what a copy may change: viewport, clip rectangle and surface bounds
    int x = 0, y = 0;    // the viewport's origin in pixels
    float color_scale = 1;
};

// The renderer's surface when blending into it gives SDL's pixels; false otherwise.
bool target_of(SDL_Renderer* renderer, Target& out);

// A colour's contribution for each coverage: 255 minus the blended alpha, and the source
// pixel already multiplied by it, in the target's channel order.
struct Tint {
    std::array<std::uint8_t, 256> keep{};
    std::array<std::uint32_t, 256> add{};
    bool has_alpha = false; // the top byte is alpha (else padding, written as 0)
};

// The tint SDL's copy of a texture with this colour modulation draws (the colour as set on
// the texture, times the renderer's colour scale, rounded as SDL rounds it); false where SDL
// would not use its modulating blit (white and opaque) or the colour is not finite.
bool tint_of(SDL_FColor color, const Target& target, Tint& out);

// Blends `w` x `h` coverage bytes (rows `pitch` apart) with the top left at surface pixel
// (x, y), cut to the target's clip as SDL cuts a blit.
void blend(const Target& target, const Tint& tint, const std::uint8_t* coverage, int pitch, int w, int h, int x,
           int y);

} // namespace torv::surface_blend
