#pragma once

// The third game's race modes and the 64-byte race configuration taken from an event record,
// with the rules derived from them: pits, course-outs, the battles' catch-up (rubber band)
// and tyre wear, the stop zone, and a course record's category.
//
// Errors: race_config throws std::runtime_error "event record: too short for the race
// configuration" under 452 bytes; race_course_category throws std::runtime_error "course
// record: too short" unless the record has more than 8 bytes. Configuration bytes read past
// a record of 452 bytes or more (484, 486, 487) read as 0. Nothing else fails; a stop zone
// whose lap length is not positive, or whose start a lap no longer moves, is not set.
//
// Threads: free functions over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/race_flow.h"

#include <array>
#include <cstdint>
#include <span>

namespace torv::sim::exact {

class AiCourse;

inline constexpr std::size_t kEventConfigBytes = 452;

// The mode's display name; "?" for a value outside 0..8.
const char* conductor_name(Conductor mode);

RaceConfig race_config(std::span<const std::uint8_t> event);
std::uint8_t race_course_category(std::span<const std::uint8_t> course);

// Configuration bytes 12..27: the per-driver-set throttle, brake, speed and offset bytes.
std::array<std::uint8_t, 16> driver_overrides(const RaceConfig& config);
void clear_rubber_band(RaceConfig& config);

struct RubberBand {
    F slow_factor, slow_from, slow_full, speed_factor, speed_from, speed_full, strength;
    friend bool operator==(const RubberBand&, const RubberBand&) = default;
};

// `release` is the release in force for "the battle's catch-up setting".
bool rubber_band_answer(Conductor mode, RaceConfig& config, int setting, Program release);
// `release` is the release in force for "the battle's tyre wear setting".
bool wear_answer(Conductor mode, RaceConfig& config, std::uint8_t course_category, int setting, Program release);
RubberBand rubber_band_params(const RaceConfig& config, bool on);
// Byte 34 for modes 0, 4, 5 and 8; -1 for the others.
std::int32_t rubber_band_mode(Conductor mode, const RaceConfig& config);
bool rubber_band_cap(Conductor mode);

bool has_pits(Conductor mode);
// `release` is the release in force for "the licence test's judge".
std::int32_t pit_mode(Conductor mode, std::uint8_t course_category, Program release);
CourseOut course_out_rule(Conductor mode, std::uint8_t course_category, Program release);
// The same with the course's length as the course word and, when the pit points (AI line 4)
// number more than 5, the pit stretch from pit point 1 to pit point n - 2.
CourseOut course_out_rule(Conductor mode, std::uint8_t course_category, const AiCourse& course, Program release);
// The heading of pit point `box` (AI line 4); 0 for a box the line does not hold.
F pit_box_heading(const AiCourse& course, int box);

// Marks a course-out of the player's car (index 0) in the solo timed modes: kind 2 always,
// kind 0 (a wall hit) when strength times the car's inverse mass exceeds 10.
void hit_course_out(Car& car, Conductor mode, int kind, F strength);

StopZone stop_zone_setup(const Behaviour& behaviour, std::uint8_t finish_kind, std::int32_t start, std::uint32_t length,
                         F lap_length, std::int32_t cars);
// Start and length from program table 24 (halfword 0, byte 2); the cleared zone when absent.
StopZone stop_zone_setup(const ProgramData& data, const Behaviour& behaviour, std::uint8_t finish_kind, F lap_length,
                         std::int32_t cars);

} // namespace torv::sim::exact
