#pragma once

// The race setup's draw of a grid: which cars start (`grid_for`), the computer drivers' pace
// settings of an event (`pace_for`) and the race-wide random generator that makes the opponent
// draw and the paint choice repeatable from a seed.
//
// Threads: `race_random`'s first use is guarded; after that it belongs to the thread that sets
// races up. Everything else works on the caller's values.

#include "engine/base/ee_float.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::db {
class RaceEvents;
struct RaceEvent;
} // namespace kelv::db

namespace kelv::sim::ai {

// One 32-bit state stepped as state * 17 + 17 before every draw.
struct RaceRandom {
    static constexpr std::uint32_t kSeed = 0x12345678u;
    std::uint32_t state = kSeed;

    // Steps the state; a float in [0, 1) from the state mixed with its 16-bit rotation, 0.0
    // when the two are equal.
    float next();
    // The same draw as a console float.
    torv::ee::F next_f();
};

// The one race-wide generator of the program, first made with RaceRandom::kSeed.
RaceRandom& race_random();

struct GridEntry {
    std::string car;
    std::int32_t paint = -1;
    std::string parts;
    std::string params;
    std::string enemy;
    bool player = false;
};

// The six fields of a race request the grid reads (the request itself lives above the
// simulation; its callers fill this).
struct GridRequest {
    std::string race_code;
    std::string car_code;
    std::int32_t car_color = 0;
    std::int32_t max_entry = 6;           // the request's entry count
    std::int32_t overwrite_enemy_num = 0; // the opponent count
    std::vector<std::string> entry_cars;
};

// The listed cars (entries 1 up to the opponent count, "nil" and empty labels skipped) when
// the request names at least one opponent and two labels; otherwise opponents drawn from the
// event's pool, each unused one first. The player's car, when named, comes last.
std::vector<GridEntry> grid_for(const db::RaceEvents& events, const GridRequest& request, RaceRandom& random);
// The same with a generator of `seed` (RaceRandom::kSeed for 0).
std::vector<GridEntry> grid_for(const db::RaceEvents& events, const GridRequest& request, std::uint32_t seed);

// The computer drivers' pace settings of a race event.
struct Pace {
    std::array<std::uint8_t, 12> line_pace{};    // event pace bytes 124 to 135
    std::array<std::uint8_t, 8> balance_bytes{}; // event pace bytes 136 to 143
    std::uint8_t draw_keep = 0;
    std::uint8_t staggered = 0;
    std::uint8_t start_window = 0;               // km/h
    std::array<std::int16_t, 32> start_delays{}; // seconds, by entry number
    std::uint8_t threat_on = 0;
    std::uint8_t solo = 0;
    std::uint8_t no_passing = 0;
    std::uint8_t start_code = 0;
};

// Start delays come from a raw event row of at least this many bytes.
inline constexpr std::size_t kStartDelayRow = 146;

Pace pace_for(const db::RaceEvent& event);

} // namespace kelv::sim::ai
