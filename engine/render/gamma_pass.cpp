/*
 * Puts a frame-sized texture between the 2D renderer and the window. begin() creates the shader
 * and target when needed and redirects drawing into the target; end() switches back to the window
 * and draws the texture through the gamma shader. A renderer property names the current target,
 * which lets drawing_to_window() treat it as the window without knowing the pass.
 */
#include "engine/render/gamma_pass.h"

#include "engine/base/log.h"
#include "engine/render/gpu_context.h"
#include "engine/render/sdl_compat.h"
#include "engine/render/shaders.h"
#include "engine/render/uploader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace torv::render {

GammaPass::GammaPass(GpuContext& context) : context_(context), renderer_(context.renderer()) {}

GammaPass::~GammaPass() {
    release_targets();
    // The render state goes before the shader it was made with.
    if (render_state_) SDL_DestroyGPURenderState(render_state_);
    if (fragment_shader_) SDL_ReleaseGPUShader(context_.device(), fragment_shader_);
}

bool GammaPass::create_shaders() {
    if (fragment_shader_) return true;
    ShaderCode code{shaders::gamma_frag_spv, shaders::gamma_frag_spv_size, shaders::gamma_frag_msl};
    fragment_shader_ = context_.create_shader(code, false, 1, 1);
    if (!fragment_shader_) return false;
    SDL_GPURenderStateCreateInfo info{};
    info.fragment_shader = fragment_shader_;
    render_state_ = SDL_CreateGPURenderState(renderer_, &info);
    if (!render_state_) {
        log_message(LogLevel::Warn, "Gamma: no render state for the 2D renderer: %s", SDL_GetError());
        return false;
    }
    return true;
}

bool GammaPass::ensure_targets(int width, int height) {
    if (frame_target_ && width == width_ && height == height_) return true;
    // A size that failed is refused without another try, so a failure does not create textures and
    // write to the log on each frame. A different size still gets its attempt.
    if (width == failed_width_ && height == failed_height_) return false;
    release_targets();
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
    info.width = static_cast<Uint32>(width);
    info.height = static_cast<Uint32>(height);
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    frame_texture_ = SDL_CreateGPUTexture(context_.device(), &info);
    // The 2D renderer draws through an SDL_Texture wrapped around the GPU texture, so both handles
    // are kept and released.
    if (frame_texture_) frame_target_ = wrap_texture(renderer_, frame_texture_, width, height, SDL_TEXTUREACCESS_TARGET);
    if (frame_target_) {
        width_ = width;
        height_ = height;
        SDL_SetPointerProperty(SDL_GetRendererProperties(renderer_), kWindowTargetProperty, frame_target_);
        return true;
    }
    // The error text goes first: releasing may overwrite it.
    std::string error = SDL_GetError();
    release_targets();
    log_message(LogLevel::Warn, "Gamma: no %dx%d frame target: %s", width, height, error.c_str());
    failed_width_ = width;
    failed_height_ = height;
    return false;
}

void GammaPass::release_targets() {
    // The property is cleared first so that it does not name a destroyed texture, and the wrapper
    // goes before the GPU texture under it.
    SDL_ClearProperty(SDL_GetRendererProperties(renderer_), kWindowTargetProperty);
    if (frame_target_) SDL_DestroyTexture(frame_target_);
    frame_target_ = nullptr;
    if (frame_texture_) SDL_ReleaseGPUTexture(context_.device(), frame_texture_);
    frame_texture_ = nullptr;
    width_ = 0;
    height_ = 0;
}

bool GammaPass::begin(int width, int height) {
    if (width <= 0 || height <= 0 || disabled_) return false;
    if (!create_shaders()) {
        // A shader failure turns the pass off for good, while a failed target only rules out its
        // size.
        disabled_ = true;
        return false;
    }
    if (!ensure_targets(width, height)) return false;
    int w = 0, h = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    // The logical presentation belongs to the current target, so the window's is read with the
    // window selected and then copied to the frame target. Without the copy, 2D coordinates would
    // land elsewhere than they do in the window.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_GetRenderLogicalPresentation(renderer_, &w, &h, &mode);
    SDL_SetRenderTarget(renderer_, frame_target_);
    int tw = 0, th = 0;
    SDL_RendererLogicalPresentation target_mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_GetRenderLogicalPresentation(renderer_, &tw, &th, &target_mode);
    if (tw != w || th != h || target_mode != mode) SDL_SetRenderLogicalPresentation(renderer_, w, h, mode);
    return true;
}

void GammaPass::end(float gamma) {
    SDL_SetRenderTarget(renderer_, nullptr);
    int w = 0, h = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_GetRenderLogicalPresentation(renderer_, &w, &h, &mode);
    // Logical scaling already took effect while the frame was drawn. It is off here so that it is
    // not applied a second time, and the window's own setting returns at the end.
    SDL_SetRenderLogicalPresentation(renderer_, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    SDL_Rect clip{0, 0, width_, height_};
    SDL_SetRenderClipRect(renderer_, &clip);
    // The exponent is the inverse, so gamma 2 sends 0.5 and brightens the middle tones. The zeros
    // fill the block to 16 bytes. gamma must not be 0; parse_gamma() keeps it within 0.5 to 2.
    const float block[4] = {1.0f / gamma, 0.0f, 0.0f, 0.0f};
    SDL_SetGPURenderStateFragmentUniforms(render_state_, 0, block, sizeof block);
    SDL_SetGPURenderState(renderer_, render_state_);
    SDL_RenderTexture(renderer_, frame_target_, nullptr, nullptr);
    // Drawing after this uses the renderer's own shaders again.
    SDL_SetGPURenderState(renderer_, nullptr);
    SDL_SetRenderClipRect(renderer_, nullptr);
    SDL_SetRenderLogicalPresentation(renderer_, w, h, mode);
}

bool drawing_to_window(SDL_Renderer* renderer) {
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    if (!target) return true;
    return target == SDL_GetPointerProperty(SDL_GetRendererProperties(renderer), kWindowTargetProperty, nullptr);
}

float parse_gamma(std::string_view text) {
    // strtof reads up to a terminating zero, which a string_view need not have.
    std::string copy(text);
    const char* start = copy.c_str();
    char* end = nullptr;
    float value = std::strtof(start, &end);
    if (end == start || !std::isfinite(value)) return 1.0f;
    return std::clamp(value, 0.5f, 2.0f);
}

} // namespace torv::render
