/*
 * Derives text effects and list scroll positions from a frame count, item sizes and a focus,
 * keeping no state of its own. Rows and columns share one routine and differ only in where a list
 * that fits is put. The focus may lie between two items, so the shift changes gradually as it
 * moves.
 */
#include "engine/third_game_menus/flow_layout.h"

#include "engine/gs/font_spec.h"

#include <algorithm>
#include <cmath>

namespace torv::menu::flow {

namespace {

constexpr float kGap = 4;

float list_layout(std::span<const float> sizes, float focus, float extent, std::vector<float>& offsets, float& total,
                  bool centre) {
    offsets.clear();
    if (sizes.empty()) {
        total = 0;
        return 0;
    }
    float s = 0;
    for (float size : sizes) {
        offsets.push_back(s);
        s = s + size + kGap;
    }
    // Drops the gap after the last item: sizes 10, 20, 30 give offsets 0, 14, 38 and a total of
    // 68.
    total = std::max(s - kGap, 0.0f);
    if (total <= extent) return centre ? (extent - total) * 0.5f : 0.0f;
    const auto last = static_cast<std::ptrdiff_t>(sizes.size()) - 1;
    const float fl = std::floor(focus);
    std::ptrdiff_t i = 0;
    if (!(fl <= 0)) i = fl >= static_cast<float>(last) ? last : static_cast<std::ptrdiff_t>(fl);
    const std::ptrdiff_t j = std::min(i + 1, last);
    float t = focus - static_cast<float>(i);
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    const float p = offsets[i] + (offsets[j] - offsets[i]) * t;
    // Near either end the list stops scrolling, so no empty space opens before the first item or
    // after the last.
    if (p < extent * 0.5f) return 0;
    const float q = sizes[i] + (sizes[j] - sizes[i]) * t;
    if (total - p - q < extent * 0.5f) return extent - total;
    // Puts the focused item's centre in the middle. With the sizes 10, 20, 30, extent 20 and focus
    // 1, p is 14 and q is 20, so the shift is 10 - 24 = -14.
    return extent * 0.5f - (p + q * 0.5f);
}

} // namespace

void text_effects(ElementDraw& draw, const Element& element, std::uint32_t frames) {
    if (!element.text_block) return;
    const Element::TextBlock& record = *element.text_block;
    if (record.value1 & 0x10) {
        const FontSpec spec = FontSpec::parse(record.name);
        const float n = static_cast<float>(record.text.size());
        const float width = spec.scale_x * (spec.size * n) * 0.5f;
        // The text enters at the right edge and crosses one element width in 240 frames; adding
        // its estimated width lets it leave fully before it restarts. Width 200 and text 100
        // repeat every 360 frames.
        const float period = element.width + width;
        float offset = 0;
        if (period > 0) offset = std::fmod(element.width * static_cast<float>(frames) / 240.0f, period);
        draw.text_dx = element.width - offset;
        draw.clip_text = true;
    }
    if (record.value1 & 0x20) {
        const std::string& text = record.text;
        const std::uint32_t count = std::min<std::uint32_t>(frames, 255);
        std::size_t at = 0;
        // Reveals one character per frame; a byte from 0x80 up takes the following byte with it,
        // so a pair is not split.
        for (std::uint32_t k = 0; k < count && at < text.size(); ++k)
            at += static_cast<std::uint8_t>(text[at]) >= 0x80 && at + 1 < text.size() ? 2 : 1;
        draw.visible_bytes = static_cast<std::int32_t>(at);
    }
}

float row_layout(std::span<const float> sizes, float focus, float extent, std::vector<float>& offsets, float& total) {
    return list_layout(sizes, focus, extent, offsets, total, true);
}

float column_layout(std::span<const float> sizes, float focus, float extent, std::vector<float>& offsets, float& total) {
    return list_layout(sizes, focus, extent, offsets, total, false);
}

// Repeated steps from 0 toward 100 give 30, 51, 65.7.
float ease_scroll(float current, float target) { return std::fma(target - current, 0.3f, current); }

} // namespace torv::menu::flow
