#pragma once

// The race flow's setup values and small queries: the lap limit, the HUD message times and
// the machine test's lines taken once when a race is built, and, while it runs, the sector
// counts and lines, course progress, the HUD message a car shows, the records' lock and the
// race clock.
//
// Errors: hud_messages and machine_sectors throw ProgramData's std::out_of_range when a
// table they read is missing or short (table 28 is read only when present). Nothing else
// fails.
//
// Threads: free functions over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/course/exact_course.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/race_flow.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

// Modes 3, 6 and 7: 0; the battles: `battle_laps`; time trial: 1; the rest (and any value
// above 8): configuration byte 1.
int race_laps(Conductor mode, const RaceConfig& config, int battle_laps);

// Each slot's display time: table 14's word at 8 s + 4 for slots 0..15, table 28's words at 4
// and 12 for 16 and 17 (0 without table 28); times from a 50-step table 14 are scaled by 6/5
// for other rates, except 255.
std::array<std::uint32_t, kHudMessages> hud_messages(const ProgramData& program);

// Table 15's words 0..3 as console floats.
std::array<F, 4> machine_sectors(const ProgramData& program);

// The machine test times 1, 2 or 3 sections by its laps byte; other modes ask the course.
int sector_count(Conductor mode, std::uint8_t event_laps, const CourseQuery& course);
F sector_line(Conductor mode, std::uint8_t event_laps, const std::array<F, 4>& lines, const CourseQuery& course, int i);

// The course distance of the car's position, near its road segment.
F car_progress(const Car& car, const CourseQuery& course);
// The nose's progress in the machine test, else car_progress.
F race_progress(const Car& car, Conductor mode, const CourseQuery& course);

// Shows message `slot` (slots past 17 take the time of slot & 15): a zero time leaves a
// message that is showing.
void hud_message(Car& car, const RaceFlowInputs& inputs, std::uint8_t slot);

bool records_locked(const Car& car, const RaceFlowInputs& inputs);

// One step of the race clock once the start count has run out, stopping at kClockStop.
void race_clock(RaceFlow& flow, const RaceFlowInputs& inputs);

bool race_flow_ported(Conductor mode);

} // namespace torv::sim::exact
