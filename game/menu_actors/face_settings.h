#pragma once

// What the page drawer reads of the 2D faces: the menu font files, the parts and corner
// colours of frame faces, graph settings and segments, and the scroll of a tooltip text.
// Pure functions and plain records; colours are RGBA words with red in the low byte.
//
// Threads: any; nothing is shared.

#include "engine/gs/font_file.h"
#include "game/menu/layout.h"

#include <SDL3/SDL_pixels.h>

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kelv::menu {

inline constexpr std::size_t kMaxGraphPoints = 256;
struct FramePart {
    const char* property = "";
    Rect rect; // relative to the frame
};

// The nine parts of a frame face of that size, centre first, from "frame_width" and
// "frame_height" (16 each by default).
std::array<FramePart, 9> frame_parts(const Widget& layout, float width, float height);
// The colours at the part's corners: the list unchanged with fewer than four colours or a
// frame without size, else the frame's corners interpolated bilinearly.
std::vector<std::uint32_t> frame_part_colors(const std::vector<std::uint32_t>& colors, const Rect& part,
                                             float width, float height);
// Red, green and blue over 128 (`half_scale`, the console's scale) or 255, unclamped; alpha
// times `opacity` over 255, clamped to 0..1.
SDL_FColor corner_color(std::uint32_t rgba, float opacity, bool half_scale);

struct GraphPoint {
    float x = 0;
    float y = 0;
};

struct GraphFaceSettings {
    bool line = false; // connected points, else separate pairs
    float line_width = 2;
    std::vector<GraphPoint> points; // fractions of the face, at most kMaxGraphPoints
    std::uint32_t color = 0xFFFFFFFF;
};

GraphFaceSettings graph_face_settings(const Widget& layout);
std::vector<std::pair<GraphPoint, GraphPoint>> graph_segments(const GraphFaceSettings& settings);

// The slide-in and ticker scroll of a tooltip text; the text stands at (x, y) in its box.
struct ToolTipScroll {
    std::int32_t state = 0;
    std::int32_t counter = 0;
    float text_width = 0;
    float box_width = 0;
    float start_y = 0;
    float target_x = 0;
    float target_y = 0;
    float x = 0;
    float y = 0;
    bool fits = false;

    void start(float text_width, float box_width, float start_y);
    // One menu frame.
    void step();
};

} // namespace kelv::menu
