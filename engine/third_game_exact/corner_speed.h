#pragma once

// The computer drivers' corner speeds and braking on the AI course: target speeds of the
// sections of the car's line, the driver's place among them, the braking plan, the point it
// steers for, line changes and the throttle for a target speed, in console floats in the
// console program's order.
//
// Threads: free functions over the caller's values; nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/course/ai_course.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/race_flow.h"

#include <cstdint>
#include <span>

namespace torv::sim::exact {

// The line's section points; empty for a line outside the course's lines.
std::span<const AiPoint> ai_sections(const AiCourse& course, int line);

// The tyre record's word at the place of its grip column for a surface: mu[s] for s below 16,
// then the record's later words in image order, 0 beyond the record.
F tyre_surface_word(const TireRecord& t, std::uint8_t surface);

// The target speed of corner section k of the car's line (k must name a section).
F ai_corner_speed(const Car& car, const AiCourse& course, const WearParams& wear, int k);
// The section's target: p.top_speed for kind 0, the corner speed for kinds 1 and 2, `keep`
// for any other kind.
F ai_section_target(const Car& car, const AiCourse& course, const WearParams& wear, int k, F keep);

// The current section becomes the next one's kind and speed; the next one is read again at
// ai.next (the last section standing in at the end). An empty line leaves the car alone.
void ai_next_segment(Car& car, const AiCourse& course, const WearParams& wear);
// The place from f3e4 and both section targets. An empty line leaves the car alone.
void ai_replan(Car& car, const AiCourse& course, const WearParams& wear);
void ai_set_line(Car& car, const AiCourse& course, const WearParams& wear, int line);
// False (nothing changed) when no fallback of the line has points; without force the old
// line blends out (ai.blend 1.0).
bool ai_request_line(Car& car, const AiCourse& course, const WearParams& wear, int line, bool force);

// Keeps the place, decides braking for the next section or for the car's stop point and
// gives the throttle factor. With a zone and a query (both may be null) a computer car past
// its zone lap brakes to a standstill at its place in the zone, and a car whose index is
// below the zone's count (and below 32) has its point written into the zone; any other
// index plans to the same distance but measures to the next section's point.
F ai_braking(Car& car, const AiCourse& course, const WearParams& wear, StopZone* zone = nullptr,
             const CourseQuery* query = nullptr);

F ai_lookahead(const Driver& driver, F speed);
// The point of the line `distance` ahead of the car relative to it, moved on 1 m a try (ten
// tries at most) while closer than 5 m; returns the distance used. `missing` (may be null)
// becomes 1 when the course has no point there.
F ai_target(const Car& car, const AiCourse& course, int line, int k, F distance, F& x, F& y,
            std::uint8_t* missing);
// base + gain × (speed − target) with the difference held to ±10 km/h, clamped to 0..1;
// `later` picks the later 10 km/h pattern.
F ai_throttle_for(F speed, F target, F base, F gain, bool later);
void ai_speed_control(Car& car, F target, F gain);

} // namespace torv::sim::exact
