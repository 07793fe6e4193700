#pragma once

// The rival level of a car from the pass-by states of its pairs and their lap gaps. The
// pass-by step itself is declared with the race field (race_field.h).
//
// Threads: free functions over the caller's values.

#include "engine/sim/exact/race_inputs.h"
#include "engine/third_game_exact/race_field.h"
#include "engine/third_game_exact/race_flow.h"

namespace torv::sim::exact {

// 0 to 5: the strongest relation of car `index` to the other of the first `count` cars (at
// most 32): 1 one a lap ahead, 2 one a lap behind, 5 alongside, 4 one close ahead, 3 one
// close behind; pairs whose states are both 0 or 1 do not count.
int rival_level(int index, int count, const PassByState& states, const GapMatrix& gaps, F lap);
// From the race's later inputs; 0 without pass-by states or gap matrix.
int rival_level(int index, int count, const RaceInputs& inputs);

} // namespace torv::sim::exact
