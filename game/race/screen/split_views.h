#pragma once

// Where the split-screen battle draws: the two halves of the UI's logical area side by side
// (a wide window with the wide switch) or one above the other, each half's lens, its rear-view
// mirror and the black divider between the halves. The HUD values of a half are split_hud.h's.
//
// Plain functions of their inputs; any size (1 x 1, 10,000 x 100, zero) gives finite numbers.

#include <SDL3/SDL_rect.h>

#include <array>
#include <cstddef>

namespace kelv {

// The game area's wide-screen margin of a logical width at height 360: (width x 4/3 - 640) / 2;
// 16:9 gives about 106.67, 4:3 gives 0.
float split_margin(float width);

struct SplitLayout {
    bool side_by_side = false;
    float width = 0;
    float height = 0;
    std::array<SDL_FRect, 2> halves{};
    SDL_FRect divider{};
};

// Side by side when `wide` and the margin of `width` is above 106; else stacked.
SplitLayout split_layout(float width, float height, bool wide);
// The horizontal lens of a half: 2 atan(tan(fov / 2) / a) with the layout's divisor a.
float split_fov(const SplitLayout& layout, std::size_t half, float fov);
// The half's rear-view mirror, centred on the half: its design place scaled to the half.
SDL_FRect split_mirror(const SplitLayout& layout, std::size_t half);
// The mirror's lens value and its design height (render_mirror's last two arguments).
std::array<float, 2> split_mirror_lens(const SplitLayout& layout, std::size_t half);
// The HUD's split layout: 2 side by side, 1 stacked.
int split_hud_mode(const SplitLayout& layout);

} // namespace kelv
