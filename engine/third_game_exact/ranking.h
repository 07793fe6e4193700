#pragma once

// The gap table between every pair of cars and the race order with the cars' rank bytes,
// refreshed after every step's flow. At most 32 cars count; further cars are left out.
//
// Threads: free functions over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/race_field.h"
#include "engine/third_game_exact/race_flow.h"

#include <array>
#include <cstdint>
#include <span>

namespace torv::sim::exact {

// Every off-diagonal entry, row by row: `gap` of car j against car i from zeros, the code
// clamped to -127..127. The diagonal keeps what it held.
void gap_matrix(std::span<const Car> cars, F lap_length, GapMatrix& gaps, RaceGap gap = race_gap);

// Free practice orders by best lap (unsigned, a stable insertion sort, no time last); every
// other mode ranks as the race start does. Rank bytes count from 1 along the order.
void race_ranking(std::span<Car> cars, std::array<std::int32_t, kFlowCars>& order, Conductor mode);

} // namespace torv::sim::exact
