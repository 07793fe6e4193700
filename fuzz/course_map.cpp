// CourseMap::parse over arbitrary bytes (a course file's map section), and the mapping of a
// few points. The parser never throws: any exception is a finding.

#include "game/race/hud/course_map.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelv::race::CourseMap map = kelv::race::CourseMap::parse(std::span<const std::uint8_t>(data, size));
    if (map.picture.pixels.size() != std::size_t(map.picture.width) * map.picture.height) __builtin_trap();
    float u = 0, v = 0;
    for (float p : {-1.0e6f, 0.0f, 12.5f, 3.0e38f}) map.map(p, -p, u, v);
    kelv::race::CourseMap moved;
    moved = kelv::race::CourseMap::parse(std::span<const std::uint8_t>(data, size / 2));
    return 0;
}
