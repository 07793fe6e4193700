/*
 * Works out the rectangles and lens values for the two halves of one logical area. split_layout
 * decides the arrangement, and the other functions read it back from the SplitLayout, so a half's
 * lens, mirror and HUD mode agree only when they are given the same layout. Half 0 is the left or
 * top one; any other index counts as the second.
 */
#include "game/race/screen/split_views.h"

#include "game/race/flow/split_rules.h"

#include <algorithm>
#include <cmath>

namespace kelv {

namespace {

// A design number for the halves: [0] lens divisor, [1..4] mirror x, y, width, height,
// [5] mirror lens, [6..7] the half's design width and height.
std::array<float, 8> view_of(const SplitLayout& layout, std::size_t half) {
    return race::split_view(layout.side_by_side, half == 0 ? 0 : 1);
}

// Must run before std::max, which would hand a NaN first argument straight back.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

} // namespace

float split_margin(float width) { return (width * 4.0f / 3.0f - 640.0f) / 2.0f; }

SplitLayout split_layout(float width, float height, bool wide) {
    SplitLayout l;
    l.width = std::max(finite_or_zero(width), 0.0f);
    l.height = std::max(finite_or_zero(height), 0.0f);
    const float m = split_margin(l.width);
    // Width 640 gives about 106.67 and passes; 639 gives 106 and stays stacked.
    l.side_by_side = wide && m > 106.0f && m >= 0.01f;
    const float t = l.height * 2.0f / 448.0f;
    if (l.side_by_side) {
        const float w = l.width / 2;
        l.halves = {SDL_FRect{0, 0, w, l.height}, SDL_FRect{w, 0, l.width - w, l.height}};
        l.divider = {w - t / 2, 0, t, l.height};
    } else {
        const float h = l.height / 2;
        l.halves = {SDL_FRect{0, 0, l.width, h}, SDL_FRect{0, h, l.width, l.height - h}};
        l.divider = {0, h - t / 2, l.width, t};
    }
    return l;
}

float split_fov(const SplitLayout& layout, std::size_t half, float fov) {
    return 2.0f * std::atan(std::tan(fov / 2.0f) / view_of(layout, half)[0]);
}

SDL_FRect split_mirror(const SplitLayout& layout, std::size_t half) {
    const std::array<float, 8> v = view_of(layout, half);
    const SDL_FRect& r = layout.halves[half == 0 ? 0 : 1];
    // Stacked halves take the x scale from a centred 4:3 area, so at height 360 a window wider
    // than 480 no longer widens the mirror.
    const float sx = (layout.side_by_side ? r.w : std::min(layout.width, layout.height * 4.0f / 3.0f)) / v[6];
    const float sy = r.h / v[7];
    const float x = layout.side_by_side ? r.x + v[1] * sx : r.x + r.w / 2 + (v[1] - v[6] / 2) * sx;
    return {x, r.y + v[2] * sy, v[3] * sx, v[4] * sy};
}

std::array<float, 2> split_mirror_lens(const SplitLayout& layout, std::size_t half) {
    const std::array<float, 8> v = view_of(layout, half);
    return {v[5], v[4]};
}

int split_hud_mode(const SplitLayout& layout) { return layout.side_by_side ? 2 : 1; }

} // namespace kelv
