/*
 * Decodes a course file's map section into header values and a picture, and turns course points
 * into picture pixels. parse stores the header values before it looks at the picture, so a bad
 * picture still leaves them in the result. map needs both, because the origin falls on the
 * picture's centre.
 */
#include "game/race/hud/course_map.h"

#include "engine/race_hud/course_map_file.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace kelv::race {

CourseMap CourseMap::parse(std::span<const std::uint8_t> bytes) {
    CourseMap out;
    const std::optional<torv::race::CourseMapFile> file = torv::race::read_course_map_file(bytes);
    if (!file) return out;
    out.origin_x = file->origin_x;
    out.origin_y = file->origin_y;
    out.scale = file->scale;
    out.rotation = file->rotation;
    const std::span<const std::uint8_t> set = file->picture;
    // The size test comes before memcmp, which reads four bytes, and the negated comparison also
    // turns away a NaN scale.
    if (file->picture_offset < kCourseMapHeader || set.size() < 64 || std::memcmp(set.data(), "Tex1", 4) != 0 ||
        !(out.scale > 0.0f))
        return out;
    try {
        const torv::Tex1 tex = torv::Tex1::parse(set);
        if (tex.textures.empty()) return out;
        auto memory = std::make_unique<torv::GsMemory>();
        tex.upload(set, *memory);
        out.picture = tex.decode(*memory, 0);
    } catch (const std::exception&) {
        out.picture = {};
    }
    return out;
}

// At rotation 90 and scale 2, a point 10 units past origin_x keeps the centre's u and lands 20
// pixels further in v.
void CourseMap::map(float x, float y, float& u, float& v) const {
    const float a = rotation * 3.1415927f / 180.0f;
    const float dx = x - origin_x;
    const float dy = y - origin_y;
    u = static_cast<float>(picture.width) * 0.5f + scale * (dx * std::cos(a) - dy * std::sin(a));
    v = static_cast<float>(picture.height) * 0.5f + (dx * std::sin(a) + dy * std::cos(a)) * scale;
}

} // namespace kelv::race
