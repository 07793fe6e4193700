#include "game/sim/ai/course_lines.h"

namespace kelv::sim::ai {

CourseLines::CourseLines(const course::AiData&, const RoadGround* g, float lap_length, const Tables& tables)
    : ground(g), lap(lap_length), line_fallbacks(tables.line_fallbacks), japan(tables.japan ? 1 : 0) {}

int CourseLines::resolve(int line) const {
    const auto& row = line_fallbacks[line >= 0 && line < kLines ? static_cast<std::size_t>(line) : 6u];
    for (const std::int8_t entry : row) {
        if (entry < 0) return -1;
        if (entry < kLines && !lines[static_cast<std::size_t>(entry)].empty()) return entry;
    }
    return -1;
}

float CourseLines::wrap_lap(float s) const {
    if (!(lap > 0)) return s;
    if (s >= lap) return s - lap;
    if (s < 0) return s + lap;
    return s;
}

} // namespace kelv::sim::ai
