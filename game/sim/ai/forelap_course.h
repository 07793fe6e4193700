#pragma once

// The Forelap drivers' course: the drivers' data points converted to console floats in the
// core model's plane (x, z with the road's z negated) and measured on a VXRW road through a
// CourseQuery, and the drivers' queries on it. Every value is console float arithmetic in the
// grouping the console program uses; comparisons follow torv::ee::compare.
//
// Bounds: a conversion to the fixed-point count goes through torv::saturate_round, so NaN or
// huge source values give 0 or the 32-bit limits; one walked segment takes at most
// kMaxSamples road queries. A line without points answers not found. The course keeps no
// reference to the query; a built course is only read, from any thread.

#include "engine/base/ee_float.h"
#include "engine/course/ai_course.h"
#include "engine/course/exact_course.h"

#include <array>
#include <cstdint>

namespace kelv::course {
struct AiData;
}

namespace kelv::sim::ai::forelap {

using torv::ee::F;
using torv::sim::exact::AiCourse;

struct DriverTables;

// 4,096 samples of 10 m: 40 km, beyond any course.
inline constexpr std::int32_t kMaxSamples = 4096;

// The integer as a console float, dropped bits truncated.
F int_f(std::int32_t v);
// The source value × 4096 rounded in double precision, halves away from zero, saturated.
std::int32_t fixed_count(double v);
// The source angle quantised to 1/4096 of a turn.
std::int32_t turn_count(double radians);

torv::sim::exact::AiCourse driver_course(const torv::sim::exact::CourseQuery& query, const kelv::course::AiData& data,
                                         const DriverTables& tables);

// The first candidate of the line's fallback row (row 6 outside 0 to 7) that has points, or -1.
int resolve(const AiCourse& course, int line);
// 0 not found, 1 before the first point, 2 at or after the last point, 3 between prev and next.
int span(const AiCourse& course, int line, int hint, F s, int& next, int& prev);
bool side_swapped(const AiCourse& course, int hint, F s);
int lane_left(const AiCourse& course, int line, int hint, F s);
int lane_right(const AiCourse& course, int line, int hint, F s);
// The line's point at distance s: the index of the span's first point, or -1 (outputs untouched).
int evaluate(const AiCourse& course, int line, int hint, F s, F& x, F& z, F& y);
// Line 4's point at distance s, straight between points: the index, or -1 (outputs untouched).
int evaluate_stop(const AiCourse& course, F s, F& x, F& z, F& y);

} // namespace kelv::sim::ai::forelap
