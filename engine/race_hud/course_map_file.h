#pragma once

// The course map file both editions' HUDs draw their map from (little-endian):
//   0 "VXCM"   4 20 bytes not read   24 f32 origin x   28 f32 origin y   32 f32 scale
//   36 f32 rotation (degrees)   40 u32 offset of the picture's Tex1 set   44 4 bytes not read
// The picture is texture 0 of the Tex1 set that runs from the offset to the end of the file.
// Only the header is read here; what a picture that is missing or damaged means is the
// caller's. Never throws.
//
// Threads: a plain function over the caller's bytes; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace torv::race {

inline constexpr std::size_t kCourseMapHeaderSize = 48;

struct CourseMapFile {
    float origin_x = 0.0f; // course coordinates at the picture's centre
    float origin_y = 0.0f;
    float scale = 1.0f;    // course units to picture units
    float rotation = 0.0f; // degrees
    std::uint32_t picture_offset = 0;
    // The bytes from the picture offset to the end; empty when the offset lies at or past the end.
    std::span<const std::uint8_t> picture;
};

// Nothing for fewer than 48 bytes or another magic.
std::optional<CourseMapFile> read_course_map_file(std::span<const std::uint8_t> bytes);

} // namespace torv::race
