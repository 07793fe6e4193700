#pragma once

// The course outline of the HUD map, from the map section of a course file (its layout and
// header reader in engine/race_hud/course_map_file.h). The outline is texture 0 of the set
// at the header's offset. A section shorter than 48 bytes or without the magic
// gives the empty map; an offset below 48, a set cut short (fewer than 64 bytes), a scale not
// above 0 or a damaged set give the header values without a picture. Nothing is thrown or
// logged.
//
// Threads: a parsed map is a plain value; any thread.

#include "engine/gs/tex1.h"
#include "engine/race_hud/course_map_file.h"

#include <cstdint>
#include <span>

namespace kelv::race {

inline constexpr std::size_t kCourseMapHeader = torv::race::kCourseMapHeaderSize;

struct CourseMap {
    torv::Tex1::Image picture; // width 0: none
    float origin_x = 0;
    float origin_y = 0;
    float scale = 1; // picture pixels per course unit
    float rotation = 0; // degrees

    static CourseMap parse(std::span<const std::uint8_t> bytes);
    // A course-plane point on the picture.
    void map(float x, float y, float& u, float& v) const;
};

} // namespace kelv::race
