#include "game/race/hud/course_map.h"

#include "engine/base/bytes.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

namespace kelv::race {

CourseMap CourseMap::parse(std::span<const std::uint8_t> bytes) {
    CourseMap out;
    if (bytes.size() < kCourseMapHeader || std::memcmp(bytes.data(), "VXCM", 4) != 0) return out;
    const torv::ByteView view(bytes);
    out.origin_x = view.f32(24);
    out.origin_y = view.f32(28);
    out.scale = view.f32(32);
    out.rotation = view.f32(36);
    const std::uint64_t offset = view.u32(40);
    if (offset < kCourseMapHeader || !view.has(offset, 64) || std::memcmp(bytes.data() + offset, "Tex1", 4) != 0 ||
        !(out.scale > 0.0f))
        return out;
    try {
        const std::span<const std::uint8_t> set = view.from(offset);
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

void CourseMap::map(float x, float y, float& u, float& v) const {
    const float a = rotation * 3.1415927f / 180.0f;
    const float dx = x - origin_x;
    const float dy = y - origin_y;
    u = static_cast<float>(picture.width) * 0.5f + scale * (dx * std::cos(a) - dy * std::sin(a));
    v = static_cast<float>(picture.height) * 0.5f + (dx * std::sin(a) + dy * std::cos(a)) * scale;
}

} // namespace kelv::race
