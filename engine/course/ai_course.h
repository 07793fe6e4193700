#pragma once

// The computer drivers' exact view of a course's AI lines: up to seven lines of points in
// console floats, each with its distance along the course, and the program's line-choice
// table. Queries find spans, evaluate positions on straight and arc spans, the stop line and
// headings, and choose lines by kind and side, in console float arithmetic in the console
// program's order. The AI frame's z is the road's z negated.
//
// Lines are 0 to 7: line 0 is always empty, lines 1 to 7 are the course's AI lines 0 to 6;
// 1 and 2 are the side lines, 4 the stop line (its distances may run past a lap), 5 carries
// the side-swap marks. A line number outside 0 to 7 or a line without points answers not
// found (0, false or -1). Built once by ai_course_setup, then only read; any thread may read.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/course/ai_lines.h"
#include "engine/course/exact_course.h"
#include "engine/sim/exact/program.h"
#include "engine/sim/exact/program_data.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::sim::exact {

struct AiPoint {
    // Byte 0: the span to the next point is an arc when non-zero; on line 5 the sides are
    // swapped from here on when non-zero.
    std::array<std::uint8_t, 4> flags{};
    F x, z;
    F height;
    std::int16_t segment = -1;
    std::uint8_t surface = 0;
    std::uint8_t spare = 0;
    F distance;
    F radius;
    F slope_a, slope_b;
    F heading;
};

// 2π, π and 10° as rule 55 ("the soft doubles") picks them.
struct SoftConstants {
    F two_pi, pi, ten_degrees;
};
SoftConstants soft_constants(const Behaviour& behaviour);

inline constexpr int kAiCourseLines = 8;

// Where a distance falls on a line: the span from point `from` to point `to` and the fraction t
// of the way along it.
struct LineSpot {
    std::int32_t from = 0, to = 0;
    F t;
};

class AiCourse {
public:
    F course_length;
    bool present = false;
    std::array<std::vector<AiPoint>, kAiCourseLines> lines;
    bool stop_lines = false;
    std::array<std::array<std::uint8_t, 6>, kAiCourseLines> fallback{};
    Behaviour behaviour = own_behaviour(Program::ntsc_u);

    // The line to use for a line kind (kinds outside 0 to 7 use row 6), or -1.
    std::int32_t resolve(std::int32_t kind) const;
    // 0 not found, 1 d before the first point, 2 at or after the last, 3 found between lo and
    // hi; `wrapped` is set when the walk from the hint left the line's points.
    std::int32_t span(std::int32_t line, std::int32_t hint, F d, std::int32_t& hi, std::int32_t& lo,
                      bool* wrapped = nullptr) const;
    // The span holding distance d (wrapped into the lap; across the lap's end from the last
    // point to the first) and the fraction along it; false when no span holds it.
    bool locate(std::int32_t line, std::int32_t hint, F d, LineSpot& spot) const;
    // The same on the stop line, whose distances run past the lap: d in the first half of the
    // lap counts a lap later; false before its first point or at or after its last.
    bool locate_stop(std::int32_t line, F d, LineSpot& spot) const;
    // The line's position and height at distance d; false leaves the outputs untouched.
    bool evaluate(std::int32_t line, std::int32_t hint, F d, F& x, F& z, F& w) const;
    // The stop line at distance d: the index of the span's first point, or -1 (outputs untouched).
    std::int32_t evaluate_stop(std::int32_t line, F d, F& x, F& z, F& w) const;
    bool side_swapped(std::int32_t hint, F d) const;
    std::int32_t line_a(std::int32_t kind) const;
    std::int32_t line_b(std::int32_t kind) const;
    std::int32_t lane_left(std::int32_t kind, std::int32_t hint, F d) const;
    std::int32_t lane_right(std::int32_t kind, std::int32_t hint, F d) const;

private:
    bool has_points(std::int32_t line) const;
};

// The line's heading at distance d, from the positions half-unit steps ahead.
F ai_line_heading(const AiCourse& course, std::int32_t line, std::int32_t hint, F d);

// A road query at the AI point (x, z) (the road's z is the point's negated) from `height`
// (100 unless given) with the segment hint; true when the road is found there.
bool road_at(const CourseQuery& query, F x, F z, std::int32_t hint, Ground& g,
             F height = torv::ee::constants::kHundred);
// s becomes the segment of a road query at (x, z) hinted by s when found, else -1.
void road_follow(const CourseQuery& query, F x, F z, std::int32_t& s);

// What the two programs that measure a course's lines do differently.
struct LineMeasure {
    // The road queries of the stretch from point p (of line `line`) to point q, which follow
    // the running segment s; an arc's p gets its direction in flags byte 0.
    void (*walk)(const CourseQuery& query, const AiCourse& course, std::size_t line, AiPoint& p, const AiPoint& q,
                 std::int32_t& s);
    // The surface class a road answer gives a point.
    std::uint8_t (*surface)(const Ground& g);
    // The four slope probes each take the segment of the last answer found before them (the
    // centre's at first); otherwise each takes the point's segment.
    bool chain_probe_hints;
};

// Measures the lines that `order` names (each entry's low three bits; a line named twice is
// measured twice) on the road: every point's segment (its own when `own_segments`, else found
// on the road from the line's start and by walking each stretch), its distance along the course,
// its road height, two slopes, surface class and attribute byte, and the stop line's points
// lifted by a lap from the first that lies in the first half of the lap; then `stop_lines`.
void measure_lines(AiCourse& course, const CourseQuery& query, std::span<const std::uint8_t> order,
                   bool own_segments, const LineMeasure& rules);

// The course's AI course from the course query, its AI lines (null: none) and the program's
// line fallback (table 6) and loading order (table 8). Never fails.
AiCourse ai_course_setup(const CourseQuery& query, const torv::course::AiLines* lines, const ProgramData& program);

} // namespace torv::sim::exact
