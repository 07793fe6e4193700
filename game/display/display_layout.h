#pragma once

// The picture and window arithmetic behind the App's display members, kept free of SDL state
// so it can be checked over tables of sizes.

#include <SDL3/SDL_rect.h>

#include <optional>

namespace kelv::settings {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The race HUD's push of its side elements for a picture this wide (360 high): 0 at 4:3,
// 96 at 16:9, 96 plus the extra half width beyond.
float wide_push(float picture_width);

// The pixel size of a menu model face given in picture units; {0, 0}: the screen's own.
PixelSize menu_model_size(bool screen_models, const SDL_FRect& face);

// Display cutout insets in pixels, where the platform reports them.
struct Cutout {
    float left = 0, top = 0, right = 0, bottom = 0;
    float corner_radius = 0;
};

// The part of a ww × wh window (points; pixel_width its width in pixels) where interface
// elements may go: the cutout or the platform's safe rectangle, kept off every edge.
SDL_FRect safe_area(float ww, float wh, int pixel_width, const std::optional<Cutout>& cutout,
                    const std::optional<SDL_FRect>& platform);

// What reset_dynamic_scale applies: the scale, the ceiling and whether the controller runs.
struct DynamicPlan {
    float scale = 1.0f;
    float ceiling = 0.0f;
    bool dynamic = false;
};
DynamicPlan dynamic_plan(int width, int height, std::optional<float> stored, bool dynamic_resolution,
                         bool unattended, bool mobile);

} // namespace kelv::settings
