#pragma once

// Helpers of the race step's records (the members are the race's, race_run.h).

#include "game/race/flow/race_flow.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv {

// Whether a race takes split times: always for a race over laps; for timed laps or a single car
// only when max(laps, 1) × (points + 1) is at most 4 on release 2, at most 16 on any other.
bool takes_split_times(race::RunMode mode, std::size_t cars, std::int32_t laps, std::size_t points,
                       std::uint8_t release);
// A move along the lap from `before` to `now` that went backwards: back by less than half a
// lap, or forwards by more than half (the line crossed backwards).
bool went_backwards(float before, float now, float lap);
// The wrong-way flag after a move: cleared unless the car went backwards, and below 3 km/h;
// kept at 5 km/h or less or when `keep` (the computer drives, the player has finished, or the
// rolling start runs); set otherwise.
bool next_wrong_way(bool wrong_way, float before, float now, float lap, float speed, bool keep);
// The g meter after a step. With the session's own reported acceleration (m/s²): that value
// / -9.81, unclamped and unsmoothed. Else the velocity change from `before` to `now` over
// 1/60 s along `side`, / -9.81 and clamped to -4..4, moves the meter by 0.2 of the difference
// (a value that is not finite leaves it).
float next_g_meter(float g_meter, const std::array<float, 3>& before, const std::array<float, 3>& now,
                   const std::array<float, 3>& side, std::optional<float> reported);
// The indices of the points x with before < x <= now, in order.
std::vector<std::size_t> passed_points(std::span<const float> points, float before, float now);

} // namespace kelv
