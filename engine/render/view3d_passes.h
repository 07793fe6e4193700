#pragma once

// The render-pass set-ups the 3D view's source files share.

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>

namespace torv::render::view3d_passes {

inline constexpr SDL_GPUTextureFormat kColorFormat = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;

inline SDL_FColor fcolor(const std::array<float, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

inline SDL_GPUDepthStencilTargetInfo cleared_depth(SDL_GPUTexture* texture, bool store, bool cycle) {
    SDL_GPUDepthStencilTargetInfo info{};
    info.texture = texture;
    info.clear_depth = 0.0f;  // reversed depth: 0 is farthest
    info.load_op = SDL_GPU_LOADOP_CLEAR;
    info.store_op = store ? SDL_GPU_STOREOP_STORE : SDL_GPU_STOREOP_DONT_CARE;
    info.stencil_load_op = SDL_GPU_LOADOP_DONT_CARE;
    info.stencil_store_op = SDL_GPU_STOREOP_DONT_CARE;
    info.cycle = cycle;
    return info;
}

// The colour target of a pass: the MSAA texture resolving into the destination, or the
// destination itself.
inline SDL_GPUColorTargetInfo color_target(SDL_GPUTexture* destination, std::uint32_t layer, SDL_GPUTexture* msaa,
                                           const SDL_FColor& clear, bool cycle) {
    SDL_GPUColorTargetInfo info{};
    info.clear_color = clear;
    info.load_op = SDL_GPU_LOADOP_CLEAR;
    if (msaa) {
        info.texture = msaa;
        info.store_op = SDL_GPU_STOREOP_RESOLVE;
        info.resolve_texture = destination;
        info.resolve_layer = layer;
        info.cycle = cycle;
        info.cycle_resolve_texture = cycle;
    } else {
        info.texture = destination;
        info.layer_or_depth_plane = layer;
        info.store_op = SDL_GPU_STOREOP_STORE;
        info.cycle = cycle;
    }
    return info;
}

// Viewport and scissor over width x height from the corner.
inline void set_viewport(SDL_GPURenderPass* pass, std::int32_t width, std::int32_t height) {
    const SDL_GPUViewport viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    SDL_SetGPUViewport(pass, &viewport);
    const SDL_Rect scissor{0, 0, width, height};
    SDL_SetGPUScissor(pass, &scissor);
}

// A pass of its own on texture: nothing loaded, width x height drawn; null when it cannot begin.
inline SDL_GPURenderPass* begin_unloaded(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* texture, std::int32_t width,
                                         std::int32_t height, bool cycle) {
    SDL_GPUColorTargetInfo color{};
    color.texture = texture;
    color.load_op = SDL_GPU_LOADOP_DONT_CARE;
    color.store_op = SDL_GPU_STOREOP_STORE;
    color.cycle = cycle;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &color, 1, nullptr);
    if (pass) set_viewport(pass, width, height);
    return pass;
}

} // namespace torv::render::view3d_passes
