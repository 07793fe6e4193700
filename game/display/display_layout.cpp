/*
 * Turns picture, window and cutout sizes into layout numbers: the HUD's sideways push, a menu
 * face's pixel size, the usable window area and the render scale plan. Each function works from
 * its arguments and keeps nothing between calls; dynamic_plan also asks the platform layer for
 * scale values.
 */
#include "game/display/display_layout.h"

#include "engine/platform/display.h"

#include <algorithm>
#include <cmath>

namespace kelv::settings {

float wide_push(float picture_width) {
    float x = (picture_width * 1.3333334f - 640.0f) * 0.5f;
    // Written as a negated comparison so that NaN ends up as 0 along with narrow pictures.
    if (!(x >= 0.01f)) x = 0.0f;
    // A 640 wide picture gives (853.33 - 640) / 2 = 106.67; the narrow window around it returns
    // exactly 96 whatever the float rounding.
    if (x > 106.65666f && x < 106.67667f) return 96.0f;
    if (x < 106.666664f) return x * 96.0f / 106.666664f;
    return x - 106.666664f + 96.0f;
}

PixelSize menu_model_size(bool screen_models, const SDL_FRect& face) {
    if (screen_models || !(face.w > 0) || !(face.h > 0)) return {};
    // Faces come from screen layouts; clamp before converting so a huge one stays defined.
    auto side = [](double v) { return static_cast<int>(std::clamp(std::round(v), 1.0, 65536.0)); };
    return {side(static_cast<double>(face.w) * 640.0 / 480.0), side(static_cast<double>(face.h) * 448.0 / 360.0)};
}

SDL_FRect safe_area(float ww, float wh, int pixel_width, const std::optional<Cutout>& cutout,
                    const std::optional<SDL_FRect>& platform) {
    ww = std::max(ww, 0.0f);
    wh = std::max(wh, 0.0f);
    SDL_FRect area{0, 0, ww, wh};
    float m = 0.03f * std::min(ww, wh);
    if (cutout && ww > 0) {
        const float k = pixel_width > 0 ? ww / static_cast<float>(pixel_width) : 1.0f;
        area = {k * cutout->left, k * cutout->top, ww - k * (cutout->left + cutout->right),
                wh - k * (cutout->top + cutout->bottom)};
        if (cutout->corner_radius > 0) m = 0.3f * k * cutout->corner_radius;
    } else if (platform && platform->w > 0 && platform->h > 0) {
        area = *platform;
    }
    SDL_FRect out;
    out.x = std::max(area.x, m);
    out.y = std::max(area.y, m);
    // The size is taken from the origin already moved in: a 1000 × 500 window without insets has m
    // = 15 and gives 15, 15, 970, 470. Edges that cross give 0, not a negative size.
    out.w = std::max(std::min(ww - m, area.x + area.w) - out.x, 0.0f);
    out.h = std::max(std::min(wh - m, area.y + area.h) - out.y, 0.0f);
    return out;
}

DynamicPlan dynamic_plan(int width, int height, std::optional<float> stored, bool dynamic_resolution,
                         bool unattended, bool mobile) {
    DynamicPlan plan;
    plan.scale = stored ? *stored : torv::platform::auto_render_scale(width, height, mobile);
    if (!dynamic_resolution || unattended) return plan;
    plan.dynamic = true;
    // A stored scale is its own ceiling, so the plan never rises above it.
    plan.ceiling = stored ? plan.scale : std::max(plan.scale, torv::platform::dynamic_ceiling(width, height));
    return plan;
}

} // namespace kelv::settings
