#pragma once

// The course's eight racing lines as the computer drivers follow them. Least form: the lines
// are what the caller puts in `lines`; `resolve` goes through the fallback rows.

#include "engine/base/ee_float.h"
#include "game/sim/ai/tables.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::course {
struct AiData;
}

namespace kelv::sim {
class RoadGround;
}

namespace kelv::sim::ai {

struct LinePoint {
    std::uint8_t mode = 0; // 0 straight, 1 and 2 arcs
    std::int8_t brake_percent = 0;
    std::int8_t speed_offset = 0; // -128: the segment takes its mode from the point before
    torv::ee::F x, z, ground_y;
    std::int32_t surface = 0;
    std::uint8_t surface_bit = 0;
    torv::ee::F distance;
    torv::ee::F radius, pitch, bank, heading, length, rise, grade;
    std::uint8_t crest = 0;
};

// The speed offset of a marker point.
inline constexpr std::int8_t kMarkerOffset = -128;

struct CourseLines {
    static constexpr int kLines = 8;

    const RoadGround* ground = nullptr;
    float lap = 0; // metres
    std::array<std::vector<LinePoint>, kLines> lines;
    std::array<std::array<std::int8_t, 6>, kLines> line_fallbacks{};
    std::uint8_t japan = 0;

    CourseLines() = default;
    CourseLines(const course::AiData& data, const RoadGround* ground, float lap, const Tables& tables);

    // The line that stands in for `line` (row 6 for a number outside 0 to 7), or -1.
    int resolve(int line) const;
    // s wrapped once into [0, lap) in host floats; s itself when lap is not above 0.
    float wrap_lap(float s) const;
};

} // namespace kelv::sim::ai
