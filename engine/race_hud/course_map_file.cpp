/*
 * Accepts the file on size and magic alone, copies the header fields unchecked and hands out the
 * picture as a span into the caller's bytes.
 */
#include "engine/race_hud/course_map_file.h"

#include "engine/base/bytes.h"


namespace torv::race {

std::optional<CourseMapFile> read_course_map_file(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kCourseMapHeaderSize || !has_magic(bytes, "VXCM")) return std::nullopt;
    const ByteView view(bytes);
    CourseMapFile out;
    out.origin_x = view.f32(24);
    out.origin_y = view.f32(28);
    out.scale = view.f32(32);
    out.rotation = view.f32(36);
    out.picture_offset = view.u32(40);
    // At offset == size the span stays empty, yet picture_offset keeps the raw value.
    if (out.picture_offset < bytes.size()) out.picture = view.from(out.picture_offset);
    return out;
}

} // namespace torv::race
