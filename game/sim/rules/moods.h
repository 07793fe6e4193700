#pragma once

// The phase part's race rules that are not physics: the driver's mood (a small state machine
// with a timer and a change delay), the nod and lean counters that follow it, the count of
// steps standing still, incidents (course-outs and hits), the strongest hit of the step and
// the penalties that hits earn. The mood, lean and standing rules act only for a car whose
// aid mode byte (`aid.car_category`) is 1 (`pod`); incidents, hit records and penalties are
// kept for every car.
//
// Phase part bytes by their rule names: `mood` holds, in order, the steps standing still,
// the mood (low nibble current, high nibble previous), its timer (255 holds it), its change
// delay (signed), the nod phase, the lean (signed), the mood entered this step and a spare
// byte; `judge_off` is the finished run, `judged_out` the test flags, `phase_byte` the call
// for mood 6, `hit_strength` the hit level, `hit_value` its body part, `penalty_flag` the hard
// penalty, `hit_count` the incidents (at most 100), `hit_flags` their flags (bit 0 all wheels
// off, bit 1 a hit within 60 steps), `hit_steps` the hit window, `wheels_out` the wheels off
// the course and on the pit lane. The aid part's `penalty_steps` is the time penalty left.
//
// Outside bytes: every byte of the phase part may hold any value; tables are indexed by the
// low nibble of a mood and surfaces by `g.material` & 31 only.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/moods.h"
#include "game/sim/record/wheel_layout.h"

#include <array>
#include <cstdint>

namespace kelv::sim {
struct Program;
struct Extra;
} // namespace kelv::sim

namespace kelv::sim::rules {

using torv::ee::F;
using torv::sim::exact::Car;
struct PhaseExtra;

// Rows by mood: default timers, kinds (-1 lean down, 1 lean up, 2 nod) and delay flags.
using MoodTables = torv::sim::exact::MoodTables;
inline constexpr std::uint32_t kMoodTablesAt = 0x620880; // 48 bytes

// Places of the mood bytes within the phase part's `mood`.
namespace mood_at {
inline constexpr int stopped_steps = 0;
inline constexpr int mood = 1;
inline constexpr int timer = 2;
inline constexpr int delay = 3;
inline constexpr int nod_phase = 4;
inline constexpr int lean = 5;
inline constexpr int event = 6;
} // namespace mood_at

// The session's hit rules. A limit of 0 is always passed and 255 never; a penalty time of
// 255 gives a hard penalty and 0 none.
struct HitRules {
    std::uint8_t cone_rule{}; // 0: cone hits are not recorded
    std::uint8_t car_limit{};
    std::uint8_t wall_limit{};
    std::uint8_t penalty_time{}; // seconds
};

// How hits are judged: race judging gives penalties, any other value none.
enum class Judge : std::uint8_t { none = 0, race = 1 };

// Hit kinds: 0 wall, 1 car, 2 cone.
inline constexpr int kWallHit = 0;
inline constexpr int kCarHit = 1;
inline constexpr int kConeHit = 2;

// Words by `g.material` & 31; nonzero marks a material off the course.
using Surfaces = std::array<std::uint32_t, 32>;

MoodTables mood_tables(const Program& program);

// Whether the car's phase rules run: the aid mode byte `aid.car_category` is 1.
bool pod(const Extra& extra);
// Asks for a mood; timer -1 takes the mood's default timer.
void set_mood(Extra& extra, const MoodTables& tables, int mood, int timer);
void moods(const Car& car, Extra& extra, const MoodTables& tables, const WheelLayout& layout, const Surfaces& surfaces,
           int request);
int nod(std::uint8_t phase);
bool all_soft(const Car& car, const WheelLayout& layout, const Surfaces& surfaces);
bool standing(const Car& car, const Extra& extra);
void stop_count(const Car& car, Extra& extra);

// One hit of a car. `judge_count` is the session's count kept for other judging; race
// judging does not touch it.
void hit(const Car& car, Extra& extra, const MoodTables& tables, const HitRules& rules, Judge judge, short* judge_count,
         int kind, int part, F strength);
void hit_mood(Extra& extra, const MoodTables& tables, int kind, int part);
void hit_record(PhaseExtra& phase, const HitRules& rules, int kind, int part, F strength);
void penalty(const Car& car, Extra& extra, const HitRules& rules, int kind, int part, F strength);
int part_class(int part);
bool past_limit(std::uint8_t limit, F value);
// The hit level goes back to 0 unless it came from a cone.
void clear_hit(PhaseExtra& phase);
void hit_steps(PhaseExtra& phase);
void course_out(const Car& car, Extra& extra, const WheelLayout& layout, const Surfaces& surfaces);

// The wheels the rules visit: the layout's count, at most 4.
int wheel_count(const WheelLayout& layout);

} // namespace kelv::sim::rules
