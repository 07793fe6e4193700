/*
 * Draws the menu pages through an offscreen texture when a transition or a capture needs one, and
 * logs how long frames take. A frame runs begin, the pages, present, mosaic and end in that order:
 * begin sets through_, present and mosaic draw only while it is set, and end clears it. present
 * puts back the render target that begin saved, so it can't be left out after a textured begin.
 * The textures carry over between frames and are reused while their size fits.
 */
#include "game/menu_pages/menu_frame.h"

#include "engine/base/log.h"

#include <algorithm>
#include <cmath>

namespace kelv {

namespace {

void destroy(SDL_Texture*& texture) {
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
}

SDL_Texture* make_target(SDL_Renderer* renderer, int w, int h) {
    SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (texture) SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    return texture;
}

bool same_size(SDL_Texture* texture, int w, int h) {
    float tw = 0, th = 0;
    return texture && SDL_GetTextureSize(texture, &tw, &th) && static_cast<int>(tw) == w && static_cast<int>(th) == h;
}

} // namespace

bool MenuFrame::wants_texture(const menu::TransitionPicture& picture, bool capturing) {
    return capturing || picture.magnify || picture.cells != nullptr;
}

std::pair<int, int> MenuFrame::texture_size(SDL_Renderer* renderer) {
    double k = 1;
    SDL_FRect rect{};
    if (renderer && SDL_GetRenderLogicalPresentationRect(renderer, &rect) && rect.w > 0) k = rect.w / 640.0;
    // A presentation 1280 wide gives k = 2 and a 960 × 720 texture; the clamp limits each side to
    // 1 to 16384.
    const auto side = [k](double units) { return std::max(1, static_cast<int>(std::clamp(std::floor(units * k + 0.5), 1.0, 16384.0))); };
    return {side(480), side(360)};
}

MenuFrame::Pass MenuFrame::begin(SDL_Renderer* renderer, const menu::TransitionPicture& picture, bool capturing,
                                 float x0) {
    through_ = false;
    Pass pass{false, x0, 0.75f};
    if (!renderer || !wants_texture(picture, capturing)) return pass;
    const auto [w, h] = texture_size(renderer);
    if (!same_size(frame_, w, h)) {
        destroy(frame_);
        frame_ = make_target(renderer, w, h);
    }
    if (!frame_) return pass;
    // Saved for present to restore. through_ is set only once the switch has worked, so after a
    // failure present leaves the straight drawing alone.
    outer_target_ = SDL_GetRenderTarget(renderer);
    if (!SDL_SetRenderTarget(renderer, frame_)) return pass;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    through_ = true;
    // The texture holds just the page, so the offset is 0; at 960 wide the scale is 1.5 and 640
    // units fill it.
    return {true, 0, static_cast<float>(w) / 640.0f};
}

void MenuFrame::present(SDL_Renderer* renderer, const menu::TransitionPicture& picture, float x0) {
    if (!through_) return;
    float w = 0, h = 0;
    SDL_GetTextureSize(frame_, &w, &h);
    if (picture.magnify && kept_) {
        const float inset = std::clamp(w / 640.0f * picture.magnify_inset, 0.0f, std::min(w, h) / 2 - 1);
        // Cutting the same share off each side and stretching the rest over the whole target
        // enlarges the old frame. For 960 × 720 and an inset of 6 the source is (6, 4.5, 948,
        // 711).
        const SDL_FRect from{inset, inset * h / w, w - 2 * inset, h - 2 * inset * h / w};
        SDL_SetTextureBlendMode(kept_, SDL_BLENDMODE_BLEND);
        SDL_SetTextureAlphaModFloat(kept_, std::clamp(picture.magnify_alpha, 0.0f, 1.0f));
        SDL_RenderTexture(renderer, kept_, &from, nullptr);
    }
    if (picture.with_black) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 25);
        SDL_RenderFillRect(renderer, nullptr);
    }
    // The target has to change back first, as a texture can't be drawn while it is being rendered
    // into.
    SDL_SetRenderTarget(renderer, outer_target_);
    // end swaps the textures, so this one may still carry the blending and alpha it had as the
    // trail.
    SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);
    SDL_SetTextureAlphaModFloat(frame_, 1.0f);
    const SDL_FRect to{x0, 0, 480, 360};
    SDL_RenderTexture(renderer, frame_, nullptr, &to);
}

void MenuFrame::mosaic(SDL_Renderer* renderer, const menu::TransitionPicture& picture, float x0) {
    // Checked before through_, so the copy is released on straight frames too once the cells are
    // gone.
    if (!picture.cells || picture.cells->size() < 32 * 24) {
        destroy(copy_);
        return;
    }
    if (!through_) return;
    float w = 0, h = 0;
    SDL_GetTextureSize(frame_, &w, &h);
    // Until the cells are fresh again the old copy stays, so the dissolve shows one fixed picture
    // while the pages beneath it change.
    if (picture.cells_fresh || !copy_ || !same_size(copy_, static_cast<int>(w), static_cast<int>(h))) {
        if (!same_size(copy_, static_cast<int>(w), static_cast<int>(h))) {
            destroy(copy_);
            copy_ = make_target(renderer, static_cast<int>(w), static_cast<int>(h));
        }
        if (!copy_) return;
        SDL_Texture* target = SDL_GetRenderTarget(renderer);
        SDL_SetRenderTarget(renderer, copy_);
        SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);
        SDL_RenderTexture(renderer, frame_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, target);
    }
    SDL_SetTextureBlendMode(copy_, SDL_BLENDMODE_BLEND);
    const std::vector<float>& cells = *picture.cells;
    for (int j = 0; j < 24; ++j)
        for (int i = 0; i < 32; ++i) {
            // Rows of 32: cell (3, 2) is entry 67, read from (90, 60) in a 960 × 720 copy and
            // drawn at (x0 + 45, 30).
            const float a = cells[static_cast<std::size_t>(32 * j + i)];
            if (!(a > 0)) continue;
            SDL_SetTextureAlphaModFloat(copy_, std::min(a, 1.0f));
            const SDL_FRect from{w * static_cast<float>(i) / 32, h * static_cast<float>(j) / 24, w / 32, h / 24};
            const SDL_FRect to{x0 + 15.0f * static_cast<float>(i), 15.0f * static_cast<float>(j), 15, 15};
            SDL_RenderTexture(renderer, copy_, &from, &to);
        }
}

void MenuFrame::end(const menu::TransitionPicture& picture) {
    if (through_ && picture.magnify) {
        // The old trail texture becomes the next frame's target, where begin clears it, so no new
        // one is made once both exist at the right size.
        std::swap(frame_, kept_);
    } else {
        destroy(kept_);
        if (!through_) destroy(frame_);
    }
    through_ = false;
}

void MenuFrame::release() {
    destroy(frame_);
    destroy(copy_);
    destroy(kept_);
    through_ = false;
}

void MenuTiming::frame(double now_ms, double draw_ms, const std::string& page) {
    ++frames_;
    draw_total_ += draw_ms;
    if (last_tick_ >= 0) {
        const double interval = now_ms - last_tick_;
        // The first call of a window adds no interval, so 300 frames give 299 intervals, the
        // divisor used below.
        if (frames_ > 1) {
            interval_total_ += interval;
            interval_max_ = std::max(interval_max_, interval);
        }
        if (interval > 33.4)
            torv::log_message(torv::LogLevel::Info, "Menu timing: a frame of %.1f ms on %s (pages drawn in %.1f ms)",
                              interval, page.c_str(), draw_ms);
    }
    last_tick_ = now_ms;
    if (frames_ < 300) return;
    torv::log_message(torv::LogLevel::Info, "Menu timing on %s: frame %.2f ms (max %.2f), pages drawn in %.2f ms",
                      page.c_str(), interval_total_ / 299.0, interval_max_, draw_total_ / 300.0);
    frames_ = 0;
    draw_total_ = 0;
    interval_total_ = 0;
    interval_max_ = 0;
}

} // namespace kelv
