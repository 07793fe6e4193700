#pragma once

// Helpers of the race step's records (the members are the race's, race_run.h).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelv {

// Whether a race takes split times: always for licence rule kind 0; for kind 6 or a single car
// only when max(laps, 1) × (points + 1) is at most 4 on release 2, at most 16 on any other.
bool takes_split_times(std::int32_t rule_kind, std::size_t cars, std::int32_t laps, std::size_t points,
                       std::uint8_t release);
// A move along the lap from `before` to `now` that went backwards: back by less than half a
// lap, or forwards by more than half (the line crossed backwards).
bool went_backwards(float before, float now, float lap);
// The wrong-way flag after a move: cleared unless the car went backwards, and below 3 km/h;
// kept at 5 km/h or less or when `keep` (the computer drives, the player has finished, or the
// rolling start runs); set otherwise.
bool next_wrong_way(bool wrong_way, float before, float now, float lap, float speed, bool keep);
// The indices of the points x with before < x <= now, in order.
std::vector<std::size_t> passed_points(std::span<const float> points, float before, float now);

} // namespace kelv
