/*
 * Prepares the data for drawing frames, graphs and tooltips in two dimensions. A rectangle from
 * `frame_parts` goes with the frame's size into `frame_part_colors`, and `corner_color` turns the
 * resulting words into floats. `graph_face_settings` collects points that `graph_segments` joins
 * into lines. `ToolTipScroll` is a small state machine: `start` sets the sizes and the first
 * state, and each `step` moves a target that the text position then follows.
 */
#include "game/menu_actors/face_settings.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kelv::menu {

namespace {

float finite_number(const Widget& layout, std::string_view name, float fallback) {
    // Checked after narrowing, so a number too large for a float also gives the fallback.
    const auto v = static_cast<float>(layout.number(name, fallback));
    return std::isfinite(v) ? v : fallback;
}

float number_text(std::string_view s) {
    // from_chars accepts no leading plus sign. Text after the number is ignored, and unreadable
    // text gives 0.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    float v = 0;
    if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

std::uint8_t channel(std::uint32_t rgba, int k) { return static_cast<std::uint8_t>(rgba >> (8 * k)); }

} // namespace

std::array<FramePart, 9> frame_parts(const Widget& layout, float w, float h) {
    const float fw = finite_number(layout, "frame_width", 16), fh = finite_number(layout, "frame_height", 16);
    return {{{"image_path", {fw, fh, w - 2 * fw, h - 2 * fh}},
             {"t_image_path", {fw, 0, w - 2 * fw, fh}},
             {"b_image_path", {fw, h - fh, w - 2 * fw, fh}},
             {"l_image_path", {0, fh, fw, h - 2 * fh}},
             {"r_image_path", {w - fw, fh, fw, h - 2 * fh}},
             {"tl_image_path", {0, 0, fw, fh}},
             {"tr_image_path", {w - fw, 0, fw, fh}},
             {"bl_image_path", {0, h - fh, fw, fh}},
             {"br_image_path", {w - fw, h - fh, fw, fh}}}};
}

std::vector<std::uint32_t> frame_part_colors(const std::vector<std::uint32_t>& c, const Rect& part, float width,
                                             float height) {
    if (c.size() < 4 || width == 0 || height == 0) return c;
    const std::array<std::array<float, 2>, 4> at{{{part.x, part.y},
                                                  {part.x + part.width, part.y},
                                                  {part.x + part.width, part.y + part.height},
                                                  {part.x, part.y + part.height}}};
    std::vector<std::uint32_t> out;
    for (const auto& p : at) {
        const float u = p[0] / width, v = p[1] / height;
        std::uint32_t word = 0;
        for (int k = 0; k < 4; ++k) {
            // The colours run clockwise from the top left, so the bottom edge goes from c[3] to
            // c[2]. In a frame 100 wide, a corner at x = 16 has u = 0.16; red going from 0 to 200
            // along the top is 32 there.
            const float top = channel(c[0], k) * (1 - u) + channel(c[1], k) * u;
            const float bottom = channel(c[3], k) * (1 - u) + channel(c[2], k) * u;
            const float value = top * (1 - v) + bottom * v;
            const auto byte = torv::saturate_cast<std::uint8_t>(value); // NaN gives 0
            word |= std::uint32_t{byte} << (8 * k);
        }
        out.push_back(word);
    }
    return out;
}

SDL_FColor corner_color(std::uint32_t rgba, float opacity, bool half_scale) {
    const float scale = half_scale ? 1.0f / 128 : 1.0f / 255;
    // Alpha is over 255 at both scales, while a colour byte of 128 is already 1.0 with
    // `half_scale`.
    const float alpha = channel(rgba, 3) * opacity / 255;
    return SDL_FColor{channel(rgba, 0) * scale, channel(rgba, 1) * scale, channel(rgba, 2) * scale,
                      std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f};
}

GraphFaceSettings graph_face_settings(const Widget& layout) {
    GraphFaceSettings s;
    // "type" wins over "graph_type" when both are present.
    if (layout.find("type")) {
        const std::string type = layout.text("type");
        s.line = type == "line" || (type.size() == 1 && type[0] == '0');
    } else if (layout.find("graph_type")) {
        s.line = layout.number("graph_type") == 0;
    }
    if (layout.find("line_width")) s.line_width = finite_number(layout, "line_width", 0);
    if (const auto colors = layout.colors("color"); !colors.empty()) s.color = colors[0];
    if (const Property* p = layout.find("points"))
        for (std::size_t i = 0; i + 1 < p->values.size() && s.points.size() < kMaxGraphPoints; i += 2)
            s.points.push_back({number_text(p->values[i]), number_text(p->values[i + 1])});
    return s;
}

std::vector<std::pair<GraphPoint, GraphPoint>> graph_segments(const GraphFaceSettings& s) {
    std::vector<std::pair<GraphPoint, GraphPoint>> out;
    if (s.line) {
        for (std::size_t i = 1; i < s.points.size(); ++i) out.emplace_back(s.points[i - 1], s.points[i]);
    } else {
        // Five points make two separate segments here, the last point being dropped, but four
        // connected ones above.
        for (std::size_t i = 0; i + 1 < s.points.size(); i += 2) out.emplace_back(s.points[i], s.points[i + 1]);
    }
    return out;
}

void ToolTipScroll::start(float tw, float bw, float sy) {
    text_width = tw;
    box_width = bw;
    start_y = sy;
    // Text up to 95% of the box width is centred and will rest; longer text starts at a 5% margin
    // and will scroll. In a box of 200, a text of 100 stands at 50 and one of 300 at 10.
    fits = bw * 0.95f >= tw;
    target_x = fits ? (bw - tw) * 0.5f : bw * 0.05f;
    x = target_x;
    target_y = y = sy;
    state = 1;
    counter = 0;
}

void ToolTipScroll::step() {
    switch (state) {
    case 1:
        // Decremented before the test, so a counter of 60 lasts 61 steps and the 0 set by `start`
        // lasts one.
        if (--counter < 0) state = 2;
        break;
    case 2:
        target_y -= 166.66667f;
        if (target_y <= 0) {
            target_y = 0;
            if (fits) {
                state = 100;
            } else {
                // The hold grows with the box: a width of 200 gives 60 frames.
                counter = torv::saturate_cast<std::int32_t>(box_width * 0.4f / 80 * 60);
                state = 3;
            }
        }
        break;
    case 3:
        if (--counter < 0) state = 10;
        break;
    case 10:
        target_x -= 1.3333334f;
        if (target_x < -text_width) {
            counter = 60;
            state = 11;
        }
        break;
    case 11:
        if (--counter < 0) {
            // Target and position are set together, so the text jumps back to its start and does
            // not glide across the box.
            target_x = x = box_width * 0.05f;
            target_y = y = start_y;
            counter = 60;
            state = 1;
        }
        break;
    default: break;
    }
    // Runs in every state, so the text goes on closing in on its target after the target has
    // stopped.
    x += (target_x - x) * 0.1f;
    y += (target_y - y) * 0.3f;
}

} // namespace kelv::menu
