#pragma once

#include <cstddef>

// The compiled shader programs, generated at build time from the GLSL sources in
// engine/render/shaders: SPIR-V (entry point "main") and Metal text (entry point "main0").
namespace torv::render::shaders {

#define TORV_RENDER_SHADER(name)                  \
    extern const unsigned char name##_spv[];      \
    extern const std::size_t name##_spv_size;     \
    extern const char name##_msl[];

TORV_RENDER_SHADER(model_vert)
TORV_RENDER_SHADER(model_clip_vert)
TORV_RENDER_SHADER(model_frag)
TORV_RENDER_SHADER(model_frag_plain)
TORV_RENDER_SHADER(model_frag_filter)
TORV_RENDER_SHADER(model_frag_resample)
TORV_RENDER_SHADER(model_frag_fx)
TORV_RENDER_SHADER(model_vert_copy)
TORV_RENDER_SHADER(model_frag_copy)
TORV_RENDER_SHADER(no_color_frag)
TORV_RENDER_SHADER(gamma_vert)
TORV_RENDER_SHADER(gamma_frag)

#undef TORV_RENDER_SHADER

} // namespace torv::render::shaders
