/*
 * Turns a view's pixel size into two sizes, the frame and its target. One supersampling factor
 * bounds both scales, and the sides follow from them unless a fixed size replaces them.
 */
#include "engine/render/view_sizing.h"

#include "engine/base/saturate.h"
#include "engine/platform/display.h"

#include <algorithm>
#include <cmath>

namespace torv::render {

namespace {

// The floor of 1 keeps a tiny or zero view from producing an empty side.
std::int32_t scaled_side(float pixels, float scale) {
    // Halves away from zero; NaN and huge sizes saturate.
    return std::max<std::int32_t>(1, saturate_round<std::int32_t>(pixels * scale));
}

} // namespace

ViewSize size_view(const SizingInputs& in) {
    ViewSize size;
    size.factor = in.no_supersample ? 1.0f
                                    : std::min(platform::supersample_limit(in.pixel_width, in.pixel_height), in.cap);
    size.frame_scale = std::min(size.factor, in.render_scale);
    // With factor 2, render_scale 1 and ceiling 1.5, the frame scale is 1 and the target scale
    // 1.5.
    float target = std::min(std::max(size.frame_scale, in.render_ceiling), size.factor);
    if (std::max(size.frame_scale, in.render_ceiling) < 0.5f) target = 0.5f;
    size.target_scale = target;
    if (in.fixed_width > 0 && in.fixed_height > 0) {
        size.frame_width = size.target_width = in.fixed_width;
        size.frame_height = size.target_height = in.fixed_height;
        return size;
    }
    size.frame_width = scaled_side(in.pixel_width, size.frame_scale);
    size.frame_height = scaled_side(in.pixel_height, size.frame_scale);
    size.target_width = scaled_side(in.pixel_width, size.target_scale);
    size.target_height = scaled_side(in.pixel_height, size.target_scale);
    return size;
}

float lowered_cap(float cap, float target_scale, std::int32_t fixed_width) {
    // Repeated failures from 2 step through 1.5 and 1.125 to 1, where the cap stays.
    if (target_scale > 1.0f && fixed_width < 1) return std::max(target_scale * 0.75f, 1.0f);
    return cap;
}

} // namespace torv::render
