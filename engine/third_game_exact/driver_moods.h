#pragma once

// The mood of special car 1: its seven mood bytes in the car's later bytes, entering moods,
// the per-step mood machine with its level and sway, reactions to hits, the standstill
// counter (whose cut of the springs is the chassis steps' pod_spring), and the values the race
// presentation reads.
//
// Threads: free functions over the caller's car, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/moods.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

// Hold time of the rival mood, short and long transition delays, level limit, sway period.
inline constexpr std::array<int, 5> kSteps60{120, 24, 36, 30, 48};
inline constexpr std::array<int, 5> kSteps50{100, 20, 30, 25, 40};

// The mood bytes (later.special[0..6]); the same bytes serve a layout-7 car's hybrid store.
struct MoodBytes {
    std::uint8_t& stop_count;
    std::uint8_t& mood; // low four bits current, high four bits previous
    std::uint8_t& mood_time; // 0 open, 255 held
    std::int8_t& mood_delay;
    std::uint8_t& phase;
    std::int8_t& level;
    std::uint8_t& mood_changed;
};
MoodBytes mood_bytes(Car& car);
std::uint8_t stop_count(const Car& car);
int current_mood(const Car& car);

// Present values of a special car; host floats.
struct SpecialLook {
    float angle = 0;
    float tilt = 0.5f;
    float sway = 0.5f;
    int look = 0;
    float fade = 0;
    int mood = 0;
    int changed = 0;
};

void mood_step(Car& car, const MoodTables& tables, int rival, bool soft);
void stop_count_step(Car& car);
SpecialLook special_look(const Car& car, const MoodTables& tables);

} // namespace torv::sim::exact
