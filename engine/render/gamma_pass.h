#pragma once

#include <SDL3/SDL.h>

#include <string_view>

// The display gamma: for one frame the 2D renderer draws into an offscreen target of the
// window's size, which end() then draws into the window through 1 / gamma. Main thread.
namespace torv::render {

class GpuContext;

inline constexpr const char* kWindowTargetProperty = "torv.window_target";

class GammaPass {
public:
    explicit GammaPass(GpuContext& context);
    ~GammaPass();
    GammaPass(const GammaPass&) = delete;
    GammaPass& operator=(const GammaPass&) = delete;

    // Redirects the 2D renderer for this frame; false when the pass cannot run.
    bool begin(int width, int height);
    // Draws the frame to the window; only after a begin() that answered true.
    void end(float gamma);

    bool create_shaders();
    bool ensure_targets(int width, int height);
    void release_targets();

    bool disabled() const { return disabled_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    GpuContext& context_;
    SDL_Renderer* renderer_;
    int width_ = 0;
    int height_ = 0;
    int failed_width_ = 0;
    int failed_height_ = 0;
    SDL_GPUTexture* frame_texture_ = nullptr;
    SDL_Texture* frame_target_ = nullptr;
    bool disabled_ = false;
    SDL_GPUShader* fragment_shader_ = nullptr;
    SDL_GPURenderState* render_state_ = nullptr;
};

// True when the renderer draws to the window, or to the gamma pass's stand-in for it.
bool drawing_to_window(SDL_Renderer* renderer);

// The gamma setting: the number at the start of the text clamped to 0.5 to 2; 1 when
// there is no number or it is not finite.
float parse_gamma(std::string_view text);

} // namespace torv::render
