/*
 * Answers geometric questions about one car and its surroundings for the photo pause. Obstacle
 * distances come from bisecting yes-or-no ray queries to the occluder, since those queries give no
 * distance. The car is treated as a box in body coordinates: points and rays are brought into its
 * space, or its corners are carried out through the view to the screen. Nothing is kept between
 * calls.
 */
#include "game/race/photo/photo_hosting.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelv::race {

namespace {

using torv::render::Mat4;
using torv::render::Vec3;

bool has_shapes(const torv::race::Occluder* occluder) { return occluder && !occluder->nodes().empty(); }

bool blocked(const torv::race::Occluder& occluder, const Vec3& from, const Vec3& unit, float length) {
    return occluder.blocked({from.x, from.y, from.z}, {unit.x, unit.y, unit.z}, length);
}

// The direction through the rotation part only.
Vec3 rotate(const Mat4& m, const Vec3& d) {
    return {m.at(0, 0) * d.x + m.at(0, 1) * d.y + m.at(0, 2) * d.z, m.at(1, 0) * d.x + m.at(1, 1) * d.y + m.at(1, 2) * d.z,
            m.at(2, 0) * d.x + m.at(2, 1) * d.y + m.at(2, 2) * d.z};
}

float sign_of(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

} // namespace

float photo_focus_at(const torv::race::Occluder* occluder, const PhotoBox& box, const Mat4& body, const Vec3& eye,
                     const Mat4& view) {
    // The negated third row of the view matrix is the camera's forward axis in world coordinates.
    const Vec3 look{-view[2], -view[6], -view[10]};
    float far = kPhotoFocusFar;
    if (has_shapes(occluder) && blocked(*occluder, eye, look, kPhotoFocusFar)) {
        // Bisection keeps hi at a blocked length and lo at a clear one; 24 halvings of 500 m leave
        // a gap of about 0.00003 m.
        float lo = 0, hi = kPhotoFocusFar;
        for (int i = 0; i < 24; ++i) {
            const float mid = (lo + hi) * 0.5f;
            if (blocked(*occluder, eye, look, mid)) hi = mid;
            else lo = mid;
        }
        far = hi;
    }
    const Mat4 to_body = torv::render::inverse(body);
    const Vec3 o = to_body.transform_point(eye);
    const Vec3 d = rotate(to_body, look);
    const float origin[3] = {o.x, o.y, o.z};
    // The direction is not normalised after the transform, so t1 and t2 below still count along
    // the world ray even when the body matrix scales.
    const float dir[3] = {d.x, d.y, d.z};
    const float lo[3] = {box[0], 0.0f, box[2]};
    const float hi[3] = {box[3], box[4], box[5]};
    float entry = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(dir[a]) < 0.00001f) {
            // A ray parallel to this pair of faces either misses the box outright or is not
            // limited by them; dividing would blow up.
            if (origin[a] < lo[a] || origin[a] > hi[a]) return far;
            continue;
        }
        const float t1 = (lo[a] - origin[a]) / dir[a];
        const float t2 = (hi[a] - origin[a]) / dir[a];
        entry = std::max(entry, std::min(t1, t2));
        exit = std::min(exit, std::max(t1, t2));
    }
    // An obstacle in front of the car wins: with entry 7 and far 6, exit becomes 6 and the result
    // is 6. With entry 4 it is 4. An eye inside the box has a negative entry and gets 0.1.
    exit = std::min(exit, far);
    if (entry <= exit && exit > 0) return std::max(std::max(entry, 0.0f), 0.1f);
    return far;
}

Vec3 photo_sight(const torv::race::Occluder* occluder, const Vec3& from, const Vec3& to) {
    const Vec3 d{to.x - from.x, to.y - from.y, to.z - from.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!has_shapes(occluder) || !(length > 0.001f)) return to;
    const Vec3 unit{d.x / length, d.y / length, d.z / length};
    if (!blocked(*occluder, from, unit, length)) return to;
    float lo = 0, hi = 1;
    for (int i = 0; i < 20; ++i) {
        const float mid = (lo + hi) * 0.5f;
        const float part = mid * length;
        if (part <= 0.001f || !blocked(*occluder, from, unit, part)) lo = mid;
        else hi = mid;
    }
    // lo is the last clear share of the way. For a 10 m way blocked at 4 m, 0.4 - 0.015 gives
    // 0.385, so the point lies 3.85 m out; a very near obstacle gives `from` itself.
    const float share = std::max(lo - 0.15f / length, 0.0f);
    return {from.x + d.x * share, from.y + d.y * share, from.z + d.z * share};
}

bool photo_eye_blocked(const PhotoBox& box, const Mat4& body, const Vec3& point, float margin) {
    const Vec3 rel{point.x - body.at(0, 3), point.y - body.at(1, 3), point.z - body.at(2, 3)};
    float along[3];
    for (int a = 0; a < 3; ++a) {
        const Vec3 axis{body.at(0, a), body.at(1, a), body.at(2, a)};
        const float square = axis.x * axis.x + axis.y * axis.y + axis.z * axis.z;
        // Dividing by the squared axis length gives body coordinates without a matrix inverse, for
        // perpendicular axes of whatever scale; a zero axis counts as 0.
        along[a] = square > 0 ? (rel.x * axis.x + rel.y * axis.y + rel.z * axis.z) / square : 0.0f;
    }
    return along[0] >= box[0] - margin && along[0] <= box[3] + margin && along[1] >= std::min(box[1], 0.0f) &&
           along[1] <= box[4] + margin && along[2] >= box[2] - margin && along[2] <= box[5] + margin;
}

std::optional<std::array<float, 6>> photo_car_frame(const PhotoBox& box, const Mat4& body, const Mat4& view, float sx,
                                                    float sy) {
    float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the corner, with the box stretched for framing: a height of 1.5 spans
        // -0.225 to 2.1, and a minimum z of -2 becomes -3.2.
        const Vec3 corner{(i & 1) ? box[3] : box[0], (i & 2) ? box[4] * 1.4f : box[4] * -0.15f,
                          i < 4 ? box[5] : box[2] * 1.6f};
        const Vec3 v = view.transform_point(body.transform_point(corner));
        float x, y;
        if (v.z > -0.001f) {
            x = sign_of(sx * v.x);
            y = sign_of(sy * v.y);
        } else {
            x = sx * v.x / -v.z;
            y = sy * v.y / -v.z;
        }
        x = std::clamp(x, -10.0f, 10.0f);
        y = std::clamp(y, -10.0f, 10.0f);
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
    // The tests are strict, so a car whose corners are all behind the camera on the right has
    // min_x = 1 and yields none.
    if (!(max_x > -1 && min_x < 1 && max_y > -1 && min_y < 1)) return std::nullopt;
    min_x = std::max(min_x, -1.0f);
    min_y = std::max(min_y, -1.0f);
    max_x = std::min(max_x, 1.0f);
    max_y = std::min(max_y, 1.0f);
    return std::array<float, 6>{(min_x + max_x) * 0.5f, (min_y + max_y) * 0.5f, min_x, min_y, max_x, max_y};
}

std::vector<photo::RoadsideSpot> photo_spots(const ReplayScript& script, float d, float period) {
    std::vector<photo::RoadsideSpot> out;
    auto within = [](const ReplaySpot& s, float v) { return s.from <= v && v < s.to; };
    for (const ReplaySpot& s : script.spots) {
        if (out.size() >= kPhotoMaxSpots) break;
        // The shifted distances carry ranges across the lap line: with period 1000 and d = 20, a
        // range of 990 to 1050 matches through 1020.
        const bool taken = within(s, d) || (period > 0 && (within(s, d - period) || within(s, d + period)));
        if (taken) out.push_back({static_cast<std::int32_t>(s.word), {s.x, s.y, s.z}});
    }
    return out;
}

} // namespace kelv::race
