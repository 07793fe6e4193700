#pragma once

// What the page drawer hands the pointer code of both programs: the boxes of the drawn
// widgets, the 2D affine of widget transforms and the rectangle helpers. Pure functions.

#include "game/menu/layout.h"

#include <memory>
#include <string_view>

namespace kelv::menu {

class LiveWidget;

// Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct Affine {
    float a = 1;
    float b = 0;
    float c = 0;
    float d = 1;
    float tx = 0;
    float ty = 0;

    bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // This applied after `inner`.
    Affine then(const Affine& inner) const;
    void apply(float x, float y, float& out_x, float& out_y) const {
        out_x = a * x + c * y + tx;
        out_y = b * x + d * y + ty;
    }
};

// One drawn widget in drawing order: its bounds under the affine in force, cut by the clip.
struct DrawnBox {
    const LiveWidget* widget = nullptr;
    Rect box;
    std::weak_ptr<const LiveWidget> alive; // empty when the widget is not shared-owned
};

// "translate", "rotate", "scale" and "skew" of the layout about the rectangle's centre.
Affine widget_transform(const Widget& layout, const Rect& rect);
// The intersection; width and height never below 0.
Rect cut(const Rect& a, const Rect& b);
// Axis-aligned bounds of the rectangle's corners under the affine.
Rect bounds_of(const Affine& affine, const Rect& rect);
// Containers that clip their children unless "clip" says otherwise.
bool clips_by_default(std::string_view class_name);

} // namespace kelv::menu
