#pragma once

// A static texture of RGBA pixels (rows of width × 4 bytes), blended and filtered linearly.
// Null without a renderer or when SDL cannot make it. Threads: the drawing thread.

#include <SDL3/SDL_render.h>

namespace kelv {

inline SDL_Texture* rgba_texture(SDL_Renderer* renderer, int width, int height, const void* pixels) {
    if (!renderer) return nullptr;
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!texture) return nullptr;
    SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    return texture;
}

} // namespace kelv
