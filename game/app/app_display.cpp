// The display members: video settings applied to the running window, renderer and GPU
// context, and the picture's layout each frame.

#include "engine/base/log.h"
#include "engine/platform/display.h"
#include "engine/platform/services.h"
#include "game/app/app.h"
#include "game/display/display_layout.h"
#include "game/display/game_area.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <string>
#include <system_error>

namespace kelv {

// The test source, when set, replaces the window's display altogether, and its answer passes the
// same filter: 59.94 comes back unchanged, while NaN, infinity and -1 become 0.
double App::refresh_rate() const {
    double hz = 0;
    if (refresh_source_) {
        hz = refresh_source_();
    } else if (window_) {
        SDL_DisplayID display = SDL_GetDisplayForWindow(window_);
        // SDL gives display 0 on failure and may give a null mode, so both cases end as a rate of
        // 0.
        const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
        hz = mode ? mode->refresh_rate : 0;
    }
    // Displays may report nonsense; no rate is better than an infinite or negative one.
    return std::isfinite(hz) && hz > 0 ? hz : 0;
}

// Asks the window's live flags, not video_.fullscreen, so the two can differ; false without a
// window.
bool App::fullscreen() const { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

// Stores and saves the new settings first, so the helpers called below read them from video_. Then
// only the settings that differ from the old copy touch the window, renderer or GPU context. The
// aspect needs no step here, since layout_ui reads it from video_ on its next call.
void App::set_video(const settings::Video& next) {
    const settings::Video old = video_;
    video_ = next;
    video_.save(settings_);
    save_config();

    if (next.fullscreen != old.fullscreen && !unattended_ && !torv::platform::is_mobile() &&
        fullscreen() != next.fullscreen)
        SDL_SetWindowFullscreen(window_, next.fullscreen);
    if (next.vsync != old.vsync && !run_mode_.windowless) torv::render::set_vsync(renderer_, next.vsync);
    if (next.limit_60fps != old.limit_60fps) apply_frame_limit();
    if (gpu_) {
        if (next.msaa != old.msaa) {
            // The warmer works on this GPU context, so it is stopped before the sample count
            // changes and started again afterwards: a pipeline is built for one sample count.
            warmer.stop();
            gpu_->set_msaa(static_cast<std::uint32_t>(next.msaa));
            start_warmer();
        }
        if (next.anisotropy != old.anisotropy) gpu_->set_anisotropy(next.anisotropy);
    }
    if (next.render_scale != old.render_scale || next.dynamic_resolution != old.dynamic_resolution)
        reset_dynamic_scale();
    if (next.texture_packs != old.texture_packs) use_texture_packs();
}

void App::start_warmer() {
    if (!gpu_) return;
    try {
        // A thread that cannot be started throws std::system_error; other exceptions pass through
        // to the caller.
        warmer.start(*gpu_);
    } catch (const std::system_error& e) {
        torv::log_message(torv::LogLevel::Warn, "VX4's 3D pipelines are not warmed: %s", e.what());
    }
}

void App::apply_frame_limit() {
    const double rate = settings::limited_rate(refresh_rate(), video_.limit_60fps);
    // An unchanged rate returns here, so repeated calls leave the SDL hint alone.
    if (rate == driver_.frame_limit()) return;
    driver_.set_frame_limit(rate);
    if (rate > 0)
        SDL_SetHint(SDL_HINT_MAIN_CALLBACK_RATE, std::to_string(rate).c_str());
    else
        SDL_ResetHint(SDL_HINT_MAIN_CALLBACK_RATE);
}

// Sets the plan's fixed scale with a ceiling of 0 first, so a plan that is not dynamic can stop
// there with dynamic_on_ false and nothing left from an earlier dynamic run.
void App::reset_dynamic_scale() {
    dynamic_on_ = false;
    if (!gpu_) return;
    int w = 0, h = 0;
    if (window_) SDL_GetWindowSizeInPixels(window_, &w, &h);
    const settings::DynamicPlan plan = settings::dynamic_plan(w, h, video_.render_scale, video_.dynamic_resolution,
                                                              unattended_, torv::platform::is_mobile());
    gpu_->set_render_scale(plan.scale);
    gpu_->set_render_ceiling(0.0f);
    if (!plan.dynamic) return;
    dynamic_on_ = true;
    dynamic_scale_.reset(plan.ceiling, refresh_rate(), plan.scale);
    // Read back from dynamic_scale_ after its reset, so that the GPU context and the controller
    // start from the same scale.
    gpu_->set_render_scale(dynamic_scale_.scale());
    gpu_->set_render_ceiling(plan.ceiling);
}

settings::PixelSize App::menu_model_size(const SDL_FRect& face) const {
    return settings::menu_model_size(video_.screen_models, face);
}

void App::layout_ui(bool follow_aspect, bool narrow) {
    if (!ui_ || !renderer_) return;
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(renderer_, &w, &h);
    // A minimised or zero-size output keeps the last layout.
    if (w <= 0 || h <= 0) return;
    // The canvas is 360 units high throughout; 640 makes it 16:9 when the screen does not follow
    // the aspect setting.
    const int width = follow_aspect ? settings::picture_width(video_.aspect, w, h, narrow) : 640;
    // Ui::set_screen sets the letterbox presentation only when it differs.
    ui_->set_screen(static_cast<float>(width), 360.0f);
    // The UI, this global, the touch controls and wide_push_ all take the same width and must
    // change together.
    game_area::g_width = static_cast<float>(width);
    if (touch_on_) touch_.controls.set_game_area(static_cast<float>(width), 360.0f);
    wide_push_ = settings::wide_push(static_cast<float>(width));
}

SDL_FRect App::safe_area_window() const {
    int ww = 0, wh = 0, pw = 0, ph = 0;
    if (window_) {
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    }
    std::optional<SDL_FRect> platform;
    SDL_Rect rect;
    // The rect is read only when SDL filled it; otherwise platform stays empty.
    if (window_ && SDL_GetWindowSafeArea(window_, &rect))
        platform = SDL_FRect{static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.w),
                             static_cast<float>(rect.h)};
    // This build has no display cutout reports.
    return settings::safe_area(static_cast<float>(ww), static_cast<float>(wh), pw, std::nullopt, platform);
}

std::vector<SDL_FRect> App::touch_control_bounds() const {
    std::vector<SDL_FRect> out;
    if (!touch_on_) return out;
    for (const torv::TouchRect& r : touch_.controls.control_bounds()) out.push_back(SDL_FRect{r.x, r.y, r.w, r.h});
    return out;
}

} // namespace kelv
