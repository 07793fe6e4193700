/*
 * Turns a widget's layout text into a 2D affine and reduces rectangles under it to axis-aligned
 * boxes. widget_transform reads its numbers through two parsing helpers that swap unreadable or
 * non-finite input for a neutral default, so bad text drops one part of the transform and keeps
 * the rest. then joins an outer affine to an inner one, bounds_of gives the box under the result,
 * and cut trims it to a clip. No state is kept between calls.
 */
#include "game/menu_widgets/drawn_box.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace kelv::menu {

namespace {

float value_at(const Widget& layout, std::string_view name, std::size_t i, float fallback) {
    const Property* p = layout.find(name);
    if (!p || p->values.size() <= i) return fallback;
    std::string_view s = p->values[i];
    // from_chars rejects a leading plus, so one is dropped from the view: "+1.5" reads as 1.5. It
    // accepts a numeric prefix, so "12px" reads as 12.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    float v = 0;
    if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return fallback;
    return std::isfinite(v) ? v : fallback;
}

float finite_number(const Widget& layout, std::string_view name, float fallback) {
    const auto v = static_cast<float>(layout.number(name, fallback));
    return std::isfinite(v) ? v : fallback;
}

} // namespace

// Order matters: a scale of 2 joined with an inner shift of 5 gives tx = 10, the other way round
// tx = 5.
Affine Affine::then(const Affine& t) const {
    return Affine{a * t.a + c * t.b,         b * t.a + d * t.b,         a * t.c + c * t.d,
                  b * t.c + d * t.d,         a * t.tx + c * t.ty + tx,  b * t.tx + d * t.ty + ty};
}

Affine widget_transform(const Widget& layout, const Rect& r) {
    const float tx = value_at(layout, "translate", 0, 0), ty = value_at(layout, "translate", 1, 0);
    const float theta = finite_number(layout, "rotate", 0);
    const float sx = value_at(layout, "scale", 0, 1), sy = value_at(layout, "scale", 1, 1);
    const float kx = value_at(layout, "skew", 0, 0), ky = value_at(layout, "skew", 1, 0);
    // With no rotation, scale or skew the pivot cancels out, so the shift is returned exactly,
    // without rounding from the centre arithmetic below.
    if (theta == 0 && sx == 1 && sy == 1 && kx == 0 && ky == 0) return Affine{1, 0, 0, 1, tx, ty};
    constexpr float kDegree = 0.017453292f;
    const float p = std::tan(kx * kDegree), q = std::tan(ky * kDegree);
    const float sn = std::sin(theta * kDegree), cs = std::cos(theta * kDegree);
    Affine m;
    // The linear part skews x, then y, then scales, then rotates; p and q are the tangents of the
    // skew angles.
    m.a = cs * sx - sn * sy * q;
    m.b = sn * sx + cs * sy * q;
    const float sy2 = sy * (q * p + 1);
    m.c = cs * sx * p - sn * sy2;
    m.d = sn * sx * p + cs * sy2;
    const float ox = r.x + r.width / 2, oy = r.y + r.height / 2;
    // Keeps the centre fixed apart from the translation. A 20 by 10 rectangle at the origin
    // rotated by 90 degrees has centre (10, 5), so tx = 10 + 5 = 15 and ty = 5 - 10 = -5.
    m.tx = tx + ox - (m.a * ox + m.c * oy);
    m.ty = ty + oy - (m.b * ox + m.d * oy);
    return m;
}

Rect cut(const Rect& a, const Rect& b) {
    const float x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const float right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that don't meet give zero size: spans 0..10 and 20..25 yield x = 20 and width
    // max(0, -10) = 0.
    return Rect{x, y, std::max(0.0f, right - x), std::max(0.0f, bottom - y)};
}

Rect bounds_of(const Affine& m, const Rect& r) {
    if (m.identity()) return r;
    const std::array<std::array<float, 2>, 4> corners{{{r.x, r.y},
                                                       {r.x + r.width, r.y},
                                                       {r.x + r.width, r.y + r.height},
                                                       {r.x, r.y + r.height}}};
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        float x = 0, y = 0;
        m.apply(corners[i][0], corners[i][1], x, y);
        // The first corner seeds the extremes; starting from zero would pull the origin into the
        // box.
        if (i == 0) {
            x0 = x1 = x;
            y0 = y1 = y;
        } else {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool clips_by_default(std::string_view c) {
    static constexpr std::array<std::string_view, 10> kClipping{"Box",     "MBox",      "DBox",      "HBox",
                                                                "VBox",    "FBox",      "ListBox",   "SelectBox",
                                                                "RootWindow", "PhotoMapWindow"};
    return std::find(kClipping.begin(), kClipping.end(), c) != kClipping.end();
}

} // namespace kelv::menu
