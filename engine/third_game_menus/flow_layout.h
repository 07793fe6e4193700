#pragma once

// Small pure helpers of the flow menus: the marquee and typewriter text effects of page
// elements, the row and column placement of items that keeps the focused one in view, and the
// easing step of scrolled values. Lengths are page units, time is 60 Hz frames.

#include "engine/third_game_menus/menu_scene.h"

#include <cstdint>
#include <span>
#include <vector>

namespace torv::menu::flow {

// Marquee (format bit 0x10): text_dx and clip_text; typewriter (bit 0x20): visible_bytes.
void text_effects(ElementDraw& draw, const Element& element, std::uint32_t frames);

// Both fill `offsets` (one per item, gap 4) and `total`, and return the shift to add to every
// offset. A row centres items that fit; a column starts them at 0.
float row_layout(std::span<const float> sizes, float focus, float extent, std::vector<float>& offsets, float& total);
float column_layout(std::span<const float> sizes, float focus, float extent, std::vector<float>& offsets, float& total);

// One step closing 30 % of the distance.
float ease_scroll(float current, float target);

} // namespace torv::menu::flow
