/*
 * Measures a photo shoot's picture and draws its overlays through an SDL renderer. The picture
 * scales and the car box's eight corners, taken into view space, decide whether the car is in
 * view, where the saved focus rectangle lies and how the box lines fall on screen; the distance to
 * the subject instead follows a ray from the eye through the occluder and the box. Map shapes go
 * from course coordinates through a mapping to one-pixel-high rows, which are then filled. View
 * space looks along minus z, so depth in front of the camera is -z throughout. Nothing is kept
 * between calls but per-thread work buffers and whatever draw state the renderer is left with.
 */
#include "game/race/photo_screen/photo_view.h"

#include "engine/race/occluder.h"

#include <SDL3/SDL_render.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelv::photo_view {

// Whether a clip was set has to be read before the new one replaces it; the saved rectangle alone
// could not tell "no clip" from a real one. The new clip replaces the old instead of being
// intersected with it.
RectClip::RectClip(SDL_Renderer* renderer, const SDL_FRect& rect)
    : renderer_(renderer), clipped_(SDL_RenderClipEnabled(renderer)) {
    SDL_GetRenderClipRect(renderer, &saved_);
    const SDL_Rect clip{static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.w),
                        static_cast<int>(rect.h)};
    SDL_SetRenderClipRect(renderer, &clip);
}

// A null rectangle switches clipping off again. The renderer must outlive this object.
RectClip::~RectClip() { SDL_SetRenderClipRect(renderer_, clipped_ ? &saved_ : nullptr); }

namespace {

using torv::render::Vec3;

constexpr float kRadians = 3.14159265358979f / 180.0f;

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 times(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

torv::race::Vec3 arr(Vec3 v) { return {v.x, v.y, v.z}; }

Vec3 eye_of(const photo::PhotoCamera& camera) { return {camera.eye.x, camera.eye.height, camera.eye.z}; }

// The camera's viewing direction: minus the view matrix's third row.
Vec3 forward_of(const torv::render::Mat4& view) { return {-view.at(2, 0), -view.at(2, 1), -view.at(2, 2)}; }

SDL_FColor capped(SDL_FColor c) {
    return {std::min(c.r, 1.0f), std::min(c.g, 1.0f), std::min(c.b, 1.0f), std::min(c.a, 1.0f)};
}

// NaN fails the size comparisons too, so callers can divide by the size and cast the position
// afterwards.
bool usable(const SDL_FRect& rect) {
    return std::isfinite(rect.x) && std::isfinite(rect.y) && rect.w > 1 && rect.h > 1 && std::isfinite(rect.w) &&
           std::isfinite(rect.h);
}

} // namespace

// The field of view spans the picture's shorter side. With fov 90, t is 1: a ratio of 1.5 gives sx
// 0.667 and sy 1, and the same picture stood upright gives a 0.667, sx 1 and sy 0.667. A point is
// inside the picture when sx * x / -z and sy * y / -z both lie within -1 to 1.
Scales scales(const menu::PhotoShoot& shoot) {
    Scales s;
    // A ratio that is zero, negative or not finite counts as square, which keeps the divisions
    // below finite.
    const float ratio = shoot.aspect.ratio > 0 && std::isfinite(shoot.aspect.ratio) ? shoot.aspect.ratio : 1.0f;
    s.a = shoot.stand ? 1.0f / ratio : ratio;
    const float t = std::tan(shoot.camera.fov * kRadians / 2.0f);
    s.sx = s.a >= 1 ? 1.0f / t / s.a : 1.0f / t;
    s.sy = s.a >= 1 ? 1.0f / t : s.a / t;
    return s;
}

// The bits of i choose the corner: 1 is right, 2 is high, 4 is front, so 5 is the right, low,
// front one. The centre lies at the box's foot, not its middle, and the five factors stretch the
// box: lateral 0.5 gives its true width, and low 0 with high 1 its true height.
Vec3 box_corner(const photo::CarBox& box, int i, float lateral, float low, float high, float rear, float front) {
    const float side = (i & 1) ? lateral * box.width : -lateral * box.width;
    const float up = (i & 2) ? high * box.height : low * box.height;
    const float along = i >= 4 ? front * box.front : -rear * box.rear;
    return add(add(add(box.centre, times(box.right, side)), times(box.up, up)), times(box.forward, along));
}

// Returns false only when the eight corners are all behind the camera or all beyond the same side
// of the picture, so a box that surrounds the view still counts as seen. A box lying diagonally
// off a picture corner can count as seen as well. The nearest depth is set in either case and is
// negative once a corner is behind the eye.
bool car_in_view(const menu::PhotoShoot& shoot, float& nearest) {
    nearest = 1e9f;
    const Scales s = scales(shoot);
    const torv::render::Mat4 view = shoot.camera.view();
    int behind = 0;
    std::array<int, 4> outside{};
    for (int i = 0; i < 8; ++i) {
        const Vec3 v = view.transform_point(box_corner(shoot.camera.car_box, i, 0.5f, 0, 1, 1, 1));
        nearest = std::min(nearest, -v.z);
        if (v.z >= 0) ++behind;
        // The side tests stay multiplied out by the depth: dividing by z would flip the sign of
        // corners behind the camera and fail at z = 0.
        if (s.sx * v.x < v.z) ++outside[0];
        if (s.sx * v.x > -v.z) ++outside[1];
        if (s.sy * v.y < v.z) ++outside[2];
        if (s.sy * v.y > -v.z) ++outside[3];
    }
    if (behind == 8) return false;
    return std::none_of(outside.begin(), outside.end(), [](int n) { return n == 8; });
}

// Gives the distance along the viewing direction to whichever comes first, the scenery or the car
// box, and 500 when the ray meets neither.
float subject_distance(const menu::PhotoShoot& shoot, const torv::race::Occluder* occluder) {
    const photo::PhotoCamera& camera = shoot.camera;
    const Vec3 eye = eye_of(camera);
    const Vec3 f = forward_of(camera.view());
    float d = 500.0f;
    if (occluder && !occluder->triangles().empty() && occluder->blocked(arr(eye), arr(f), 500.0f)) {
        // The occluder only answers yes or no, so the hit is found by halving: the stretch up to
        // low tested free and the first hit lies before high. Pieces shorter than 0.001 count as
        // free, which moves low up and leaves high at the last length known to be blocked.
        float low = 0, high = 500.0f;
        for (int i = 0; i < 24; ++i) {
            const float middle = (low + high) / 2.0f;
            const float length = middle - low;
            const bool hit = length >= 0.001f && occluder->blocked(arr(add(eye, times(f, low))), arr(f), length);
            if (hit) high = middle;
            else low = middle;
        }
        d = high;
    }
    const photo::CarBox& box = camera.car_box;
    // The box is tested in its own axes, as three pairs of parallel planes. The ray is inside the
    // box where its three intervals overlap, from t_in to t_out.
    const Vec3 to_eye = add(eye, times(box.centre, -1.0f));
    struct Slab {
        Vec3 axis;
        float low, high;
    };
    const std::array<Slab, 3> slabs{{{box.right, -box.width / 2, box.width / 2},
                                     {box.up, 0, box.height},
                                     {box.forward, -box.rear, box.front}}};
    // Starting t_out at the scenery's distance makes a car hidden behind a wall lose to the wall.
    float t_in = 0, t_out = d;
    bool miss = false;
    for (const Slab& slab : slabs) {
        const float along = dot(f, slab.axis);
        const float start = dot(to_eye, slab.axis);
        // A ray parallel to the planes never crosses them: it either runs between them for its
        // whole length or misses the box.
        if (std::fabs(along) < 0.00001f) {
            if (start < slab.low || start > slab.high) miss = true;
            continue;
        }
        float t0 = (slab.low - start) / along, t1 = (slab.high - start) / along;
        if (t0 > t1) std::swap(t0, t1);
        t_in = std::max(t_in, t0);
        t_out = std::min(t_out, t1);
    }
    // With the eye inside the box t_in stays 0, and the floor of 0.1 keeps the distance positive.
    if (!miss && t_out > 0 && t_in <= t_out) d = std::max(t_in, 0.1f);
    return d;
}

// Bounds the car in picture coordinates from -1 to 1, using a box widened below, above and ahead
// of the car. Returns nothing when the box is behind the camera, off the picture or not finite.
std::optional<photo::JpegFocus> focus_rect(const menu::PhotoShoot& shoot) {
    const Scales s = scales(shoot);
    const torv::render::Mat4 view = shoot.camera.view();
    float low_x = 1e30f, low_y = 1e30f, high_x = -1e30f, high_y = -1e30f;
    int behind = 0;
    for (int i = 0; i < 8; ++i) {
        const Vec3 v = view.transform_point(box_corner(shoot.camera.car_box, i, 0.5f, -0.15f, 1.4f, 1, 1.6f));
        float x, y;
        // A corner at or behind the eye has no usable projection, so it is put on the picture's
        // edge on its own side: x = 3 becomes 1, x = -3 becomes -1.
        if (v.z > -0.001f) {
            ++behind;
            x = static_cast<float>((v.x > 0) - (v.x < 0));
            y = static_cast<float>((v.y > 0) - (v.y < 0));
        } else {
            x = s.sx * v.x / -v.z;
            y = s.sy * v.y / -v.z;
        }
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        x = std::clamp(x, -10.0f, 10.0f);
        y = std::clamp(y, -10.0f, 10.0f);
        low_x = std::min(low_x, x);
        low_y = std::min(low_y, y);
        high_x = std::max(high_x, x);
        high_y = std::max(high_y, y);
    }
    // A box wholly behind the camera is not in the picture, whatever its corners' signs say.
    if (behind == 8) return std::nullopt;
    if (!(high_x > -1 && low_x < 1 && high_y > -1 && low_y < 1)) return std::nullopt;
    low_x = std::max(low_x, -1.0f);
    low_y = std::max(low_y, -1.0f);
    high_x = std::min(high_x, 1.0f);
    high_y = std::min(high_y, 1.0f);
    photo::JpegFocus focus;
    // The centre is that of the visible part, since the limits were cut first: x from -0.5 to 1.3
    // is cut to 1 and centres on 0.25. The floats are stored as their raw bits, not converted to
    // integers.
    const std::array<float, 6> values{low_x, low_y, high_x, high_y, (low_x + high_x) / 2, (low_y + high_y) / 2};
    for (std::size_t i = 0; i < 6; ++i) focus.values[i] = std::bit_cast<std::uint32_t>(values[i]);
    return focus;
}

// Lays a grid of 16 by 12 cells over the rectangle and lets the renderer blend the darkness
// between its 17 by 13 points.
void draw_vignette(SDL_Renderer* renderer, const SDL_FRect& rect, const photo::Vignette& vignette) {
    if (!renderer || !(vignette.strength > 0)) return;
    std::vector<SDL_Vertex> vertices;
    vertices.reserve(17 * 13);
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 16; ++j) {
            const float alpha = vignette.alpha(2.0f * j / 16.0f - 1.0f, 2.0f * i / 12.0f - 1.0f);
            vertices.push_back({{rect.x + rect.w * j / 16.0f, rect.y + rect.h * i / 12.0f},
                                {0, 0, 0, std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f},
                                {0, 0}});
        }
    std::vector<int> indices;
    indices.reserve(16 * 12 * 6);
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 16; ++j) {
            // A row holds 17 points, so cell i = 1, j = 2 has corners 19, 20, 36 and 37, split
            // into two triangles along b to c.
            const int a = i * 17 + j, b = a + 1, c = a + 17, d = c + 1;
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                       static_cast<int>(indices.size()));
}

// Fills by the even-odd rule: a row is sampled at its middle and the sorted crossings are taken in
// pairs, so a ring inside another leaves a hole. A square over x 10 to 20 and y 2 to 5 gives the
// rows 2, 3 and 4, each from 10 with width 10. The clip limits which rows are made, not how wide
// they are.
void shape_rows(const photo::Shape& shape, const MapPoint& mapping, const SDL_Rect& clip,
                std::vector<SDL_FRect>& rows) {
    rows.clear();
    // The edges by their lower end, walked with a list of those the scan line may cross.
    struct Edge {
        SDL_FPoint a, b;
        float low, high;
    };
    // The buffers are kept per thread to reuse their memory, so the mapping must not call back
    // into this function.
    thread_local std::vector<Edge> edges;
    edges.clear();
    float lowest = 1e30f, highest = -1e30f;
    for (const auto& ring : shape.rings) {
        const std::size_t first = edges.size();
        SDL_FPoint previous{};
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const SDL_FPoint q = mapping(ring[i]);
            if (!std::isfinite(q.x) || !std::isfinite(q.y)) {
                // One point that cannot be mapped drops the whole shape, since a ring without it
                // would fill the wrong area.
                edges.clear();
                return;
            }
            lowest = std::min(lowest, q.y);
            highest = std::max(highest, q.y);
            if (i > 0) edges.push_back({previous, q, std::min(previous.y, q.y), std::max(previous.y, q.y)});
            previous = q;
        }
        // Closes the ring. A ring that already repeats its first point gets an edge of no length,
        // which the crossing test ignores.
        if (ring.size() > 1) {
            const SDL_FPoint start = edges[first].a;
            edges.push_back({previous, start, std::min(previous.y, start.y), std::max(previous.y, start.y)});
        }
    }
    if (lowest > highest || edges.empty()) return;
    // Sorted by lower end, edges join the active list in one pass. The list points into this
    // vector, so nothing may be added to it from here on.
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.low < y.low; });
    const double first = std::max(std::floor(static_cast<double>(lowest)), static_cast<double>(clip.y));
    const double end = std::min(std::ceil(static_cast<double>(highest)) + 1.0, static_cast<double>(clip.y) + clip.h);
    thread_local std::vector<float> crossings;
    thread_local std::vector<const Edge*> active;
    active.clear();
    std::size_t next = 0;
    for (double r = first; r < end; r += 1.0) {
        const float y = static_cast<float>(r + 0.5);
        while (next < edges.size() && edges[next].low <= y) active.push_back(&edges[next++]);
        std::erase_if(active, [y](const Edge* e) { return e->high < y; });
        crossings.clear();
        for (const Edge* e : active) {
            const SDL_FPoint a = e->a, b = e->b;
            // Counts an edge only if its ends lie on different sides, with y itself belonging to
            // one side. A point exactly on the scan line shared by a rising pair of edges is thus
            // counted once, and level edges are skipped before they could divide by zero.
            if ((y >= a.y) == (y >= b.y)) continue;
            crossings.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
            rows.push_back({crossings[i], static_cast<float>(r), crossings[i + 1] - crossings[i], 1.0f});
    }
}

// Returns the number of rows even without a renderer. The blend mode is whatever the caller has
// set.
std::size_t fill_shape(SDL_Renderer* renderer, const photo::Shape& shape, const MapPoint& mapping,
                       const SDL_Rect& clip, SDL_FColor colour) {
    thread_local std::vector<SDL_FRect> rows;
    shape_rows(shape, mapping, clip, rows);
    if (renderer && !rows.empty()) {
        SDL_SetRenderDrawColorFloat(renderer, colour.r, colour.g, colour.b, colour.a);
        SDL_RenderFillRects(renderer, rows.data(), static_cast<int>(rows.size()));
    }
    return rows.size();
}

// Scales from the camera's map window to the rectangle. A window of zero size gives points that
// are not finite, which the row filler drops.
SDL_FPoint map_point(const photo::PhotoCamera& camera, const SDL_FRect& rect, const photo::Vec2& p) {
    return {rect.x + camera.map_x(p.x) * rect.w / camera.window.x, rect.y + camera.map_y(p.y) * rect.h / camera.window.y};
}

SDL_FColor flashing_car_colour(float blink_phase) {
    float level = std::max((blink_phase - 0.5f) * 2.0f, 0.0f);
    level = std::min(level * level, 1.0f);
    const SDL_FColor c = kCarShapeColour, f = kCarFlashColour;
    return capped({c.r + level * f.r, c.g + level * f.g, c.b + level * f.b, c.a + level * f.a});
}

void draw_map_marks(SDL_Renderer* renderer, const menu::PhotoShoot& shoot, const SDL_FRect& rect) {
    if (!renderer || !usable(rect)) return;
    const photo::PhotoCamera& camera = shoot.camera;
    const photo::PhotoCourse& course = camera.course;
    const MapPoint mapping = [&](const photo::Vec2& p) { return map_point(camera, rect, p); };
    SDL_Rect clip{static_cast<int>(std::floor(rect.x)), static_cast<int>(std::floor(rect.y)),
                  static_cast<int>(std::ceil(rect.w)), static_cast<int>(std::ceil(rect.h))};
    // The lit cell is the camera's own, except in camera mode, where it is the one at the pointer.
    std::int32_t lit = camera.cell;
    if (shoot.mode == photo::Mode::camera) {
        photo::Vec2 pointer = camera.pointer;
        lit = course.cell_at(pointer, 0.5f);
    }
    const auto shape_ok = [&](std::int32_t i) { return i >= 0 && static_cast<std::size_t>(i) < course.shapes.size(); };
    for (std::size_t c = 0; c < course.cells.size(); ++c) {
        const photo::Cell& cell = course.cells[c];
        const bool highlighted = static_cast<std::int32_t>(c) == lit;
        if (highlighted) {
            const SDL_FColor car = shoot.mode == photo::Mode::car ? flashing_car_colour(shoot.blink_phase)
                                                                  : kCarShapeColour;
            for (std::int32_t s : cell.car_shapes)
                if (shape_ok(s)) fill_shape(renderer, course.shapes[static_cast<std::size_t>(s)], mapping, clip, car);
        }
        // A spot shows no area of its own, only its car shapes while lit.
        if (!cell.is_spot() && shape_ok(cell.shape))
            fill_shape(renderer, course.shapes[static_cast<std::size_t>(cell.shape)], mapping, clip,
                       highlighted ? kLitCellColour : kCellColour);
    }
    if (shoot.mode == photo::Mode::camera) return;
    const Scales s = scales(shoot);
    // The cone opens by the picture's horizontal angle, taken as proportional to its shape: fov 40
    // at a = 1.5 gives 60 degrees.
    const float h = camera.fov * std::max(s.a, 1.0f);
    const float length = 2.0f * camera.most_length();
    const photo::Vec2 apex{camera.eye.x, camera.eye.z};
    const auto at = [&](float degrees) {
        return mapping({apex.x + length * std::cos(degrees * kRadians), apex.y + length * std::sin(degrees * kRadians)});
    };
    // Yaw 0 looks towards smaller z on the map, hence the 90 degrees taken off. The clip above
    // bounds only the shape fills; the cone runs on to the renderer's own clip.
    const SDL_FPoint a = mapping(apex), b = at(camera.yaw - 90 - h / 2), c = at(camera.yaw - 90 + h / 2);
    const SDL_FColor cone = kConeColour;
    const std::array<SDL_Vertex, 3> triangle{{{a, cone, {0, 0}}, {b, cone, {0, 0}}, {c, cone, {0, 0}}}};
    SDL_RenderGeometry(renderer, nullptr, triangle.data(), 3, nullptr, 0);
    if (camera.yaw_limited) {
        SDL_SetRenderDrawColor(renderer, kLimitLineBytes[0], kLimitLineBytes[1], kLimitLineBytes[2], kLimitLineBytes[3]);
        for (float limit : {camera.yaw_low, camera.yaw_high}) {
            const SDL_FPoint end = at(limit - 90);
            SDL_RenderLine(renderer, a.x, a.y, end.x, end.y);
        }
    }
}

void draw_box_lines(SDL_Renderer* renderer, const menu::PhotoShoot& shoot, const SDL_FRect& rect) {
    if (!renderer || !usable(rect)) return;
    const Scales s = scales(shoot);
    const torv::render::Mat4 view = shoot.camera.view();
    std::array<Vec3, 8> corners;
    for (int i = 0; i < 8; ++i)
        corners[static_cast<std::size_t>(i)] = view.transform_point(box_corner(shoot.camera.car_box, i, 0.5f, 0, 1, 1, 1));
    const RectClip clip(renderer, rect);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_ADD);
    SDL_SetRenderDrawColor(renderer, kBoxLineBytes[0], kBoxLineBytes[1], kBoxLineBytes[2], kBoxLineBytes[3]);
    const auto screen = [&](Vec3 v) {
        return SDL_FPoint{rect.x + rect.w / 2 * (1 - s.sx * v.x / v.z), rect.y + rect.h / 2 * (1 + s.sy * v.y / v.z)};
    };
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1) {
            const int j = i | bit;
            if (j == i) continue;
            Vec3 p = corners[static_cast<std::size_t>(i)], q = corners[static_cast<std::size_t>(j)];
            if (p.z > -0.1f && q.z > -0.1f) continue;
            if (p.z > -0.1f || q.z > -0.1f) {
                // Cuts an edge that passes behind the eye at depth 0.1, so the projection never
                // divides by zero. From z = -2.1 to 0.9, t is 2/3 and the cut lies at -0.1.
                const float t = (-0.1f - p.z) / (q.z - p.z);
                const Vec3 cut = add(p, times(add(q, times(p, -1.0f)), t));
                if (p.z > -0.1f) p = cut;
                else q = cut;
            }
            const SDL_FPoint a = screen(p), b = screen(q);
            if (std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))
                SDL_RenderLine(renderer, a.x, a.y, b.x, b.y);
        }
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
}

} // namespace kelv::photo_view
