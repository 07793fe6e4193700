/*
 * Answers which cell or car shape of a photo location holds a point, and which headings a cell
 * allows. Cells refer to shapes by index, and the lookups check those indices before use. Headings
 * come from bearing, where 0 points towards negative y and 90 towards positive x.
 */
#include "game/photo/photo_course.h"

#include <cmath>

namespace kelv::photo {
namespace {

// Counts the edges to the left of the point; an odd count means inside. The last vertex joins the
// first, and an empty ring contains nothing.
bool ring_contains(const std::vector<Vec2>& ring, const Vec2& p) {
    bool inside = false;
    const std::size_t n = ring.size();
    for (std::size_t j = 0; j < n; ++j) {
        const Vec2& a = ring[j == 0 ? n - 1 : j - 1];
        const Vec2& b = ring[j];
        if (a.y == b.y) continue;
        const Vec2& lo = a.y < b.y ? a : b;
        const Vec2& hi = a.y < b.y ? b : a;
        // The half-open height range counts a vertex shared by two edges once, not twice.
        if (lo.y <= p.y && p.y < hi.y && (p.x - lo.x) * (hi.y - lo.y) - (p.y - lo.y) * (hi.x - lo.x) > 0)
            inside = !inside;
    }
    return inside;
}

} // namespace

bool Shape::contains(const Vec2& point) const {
    bool inside = false;
    // A ring lying inside another cuts a hole, whatever their order.
    for (const auto& ring : rings) inside ^= ring_contains(ring, point);
    return inside;
}

Vec2 Shape::middle(std::size_t ring) const {
    if (ring >= rings.size() || rings[ring].empty()) return {};
    double x = 0, y = 0;
    for (const Vec2& v : rings[ring]) {
        x += v.x;
        y += v.y;
    }
    const double n = static_cast<double>(rings[ring].size());
    return {static_cast<float>(x / n), static_cast<float>(y / n)};
}

std::int32_t PhotoCourse::cell_at(Vec2& point, float radius) const {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const bool has_shape = c.shape >= 0 && static_cast<std::size_t>(c.shape) < shapes.size();
        if (c.is_spot()) {
            const Vec2 m = has_shape ? shapes[static_cast<std::size_t>(c.shape)].middle(0) : Vec2{};
            const float dx = m.x - point.x, dy = m.y - point.y;
            // The strict comparison means that radius 0 matches no spot.
            if (dx * dx + dy * dy < radius * radius) {
                point = m;
                return static_cast<std::int32_t>(i);
            }
        } else if (has_shape && shapes[static_cast<std::size_t>(c.shape)].contains(point)) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t PhotoCourse::car_shape_at(const Vec2& point, std::int32_t cell) const {
    if (cell < 0 || static_cast<std::size_t>(cell) >= cells.size()) return -1;
    for (const std::int32_t s : cells[static_cast<std::size_t>(cell)].car_shapes) {
        // An index outside the shapes ends the search, so car shapes listed after it are not
        // tried.
        if (s < 0 || static_cast<std::size_t>(s) >= shapes.size()) return -1;
        if (shapes[static_cast<std::size_t>(s)].contains(point)) return s;
    }
    return -1;
}

HeadingRange PhotoCourse::limits(std::int32_t cell, const Vec2& eye) const {
    HeadingRange out;
    if (cell < 0 || static_cast<std::size_t>(cell) >= cells.size()) return out;
    const Cell& c = cells[static_cast<std::size_t>(cell)];
    out.centre = (c.look.x == eye.x && c.look.y == eye.y) ? 90.0f : bearing(eye, c.look);
    for (const Vec2& t : c.targets) {
        const float a = bearing(eye, t);
        // Each target is placed once at or below the centre and once at or above it, and the
        // nearest on either side become the limits. With centre 90, targets at 45 and 135 give 45
        // to 135; 45 alone gives 45 to 405. The limits are therefore not wrapped to 0..360.
        const float low = out.centre < a ? a - 360 : a;
        const float high = a < out.centre ? a + 360 : a;
        if (low > out.low) out.low = low;
        if (high < out.high) out.high = high;
    }
    return out;
}

HeadingRange PhotoCourse::spot_heading(std::int32_t cell) const {
    if (cell < 0 || static_cast<std::size_t>(cell) >= cells.size()) return {};
    const std::int32_t s = cells[static_cast<std::size_t>(cell)].shape;
    const Vec2 m = s >= 0 && static_cast<std::size_t>(s) < shapes.size() ? shapes[static_cast<std::size_t>(s)].middle(0)
                                                                          : Vec2{};
    return limits(cell, m);
}

float angle_deg(float x, float y) {
    if (x == 0 && y == 0) return 0;
    float a = std::atan2(y, x) * (180.0f / 3.1415927f);
    if (a < 0) a += 360;
    return a;
}

// 730 gives 10 and -30 gives 330; a negative multiple of 360 gives 360, not 0.
float wrap360(float a) {
    if (a >= 360) return a - std::trunc(a / 360) * 360;
    if (a < 0) {
        const float m = std::fabs(a);
        return 360 - (m - std::trunc(m / 360) * 360);
    }
    return a;
}

// The signed shorter turn from b to a: 10 and 350 give 20, not -340. One correction is enough only
// while both angles lie within 0..360.
float turn_deg(float a, float b) {
    float d = a - b;
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

float bearing(const Vec2& p, const Vec2& q) { return wrap360(angle_deg(q.x - p.x, q.y - p.y) + 90); }

} // namespace kelv::photo
