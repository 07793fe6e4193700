#pragma once

// The data-logger face: two recorded runs compared along the distance driven, their speed
// curves over a grid and their throttle and brake strips, drawn from the logger bound to a
// "LoggerFace" widget. Lines and quads go into one batch drawn before each text and at the
// end, leaving out pieces wholly outside the clip; the pieces of a run are limited to about
// 1,000 and the grid and tick lines of one draw to 1,000; a zoom, tick or sample spacing
// that is not finite and above 0 draws no lines that depend on it.
//
// Threads: the main thread.

#include "game/menu/layout.h"

#include <string>
#include <vector>

namespace kelv {

class PageDrawer;

namespace menu {
class LiveWidget;
} // namespace menu

namespace logger_face_detail {

struct LColor {
    float r = 0, g = 0, b = 0, a = 1;
};

struct Speed {
    LColor a{0.809f, 0.29f, 0.295f, 1};
    LColor b{0.318f, 0.489f, 0.739f, 1};
};
inline constexpr Speed kSpeed{};

} // namespace logger_face_detail

// What one draw did, for tests.
struct LoggerFaceTrace {
    struct Label {
        std::string text;
        float x = 0, y = 0; // the box's top left, relative to the face
        bool right = false;
    };
    bool drawn = false;
    float strip_base = 0;
    float speed_base = 0;
    int step = 0; // of the last run drawn, 0 for none
    int pieces = 0;
    int grid_lines = 0;
    std::vector<Label> labels;
};

void draw_logger_face(PageDrawer& drawer, const menu::LiveWidget& widget, const menu::Rect& rect, float alpha,
                      LoggerFaceTrace* trace = nullptr);

// The smallest j >= 1 with (last - first) / j <= 1000.
int logger_step(long long first, long long last);

} // namespace kelv
