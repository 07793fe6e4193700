#pragma once

// The data logger's marks: the logger position of a car's current mark, the end of a logged
// stretch (its time, and with snapshots on the time and pad input in the car's entry) and
// the start of one (a snapshot of the car, its body through the hook, and where in the step
// the crossing fell).
//
// Bad input: a car index outside the span does nothing.
//
// Threads: free functions over the caller's values.

#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_hooks.h"

#include <cstdint>
#include <span>
#include <vector>

namespace torv::sim::exact {

int logger_entry(const Car& car, bool after, const RaceFlowInputs& inputs);
void logger_end(std::span<Car> cars, int car, int position, std::uint32_t time, const RaceFlowInputs& inputs,
                RaceFlow& flow, std::vector<RaceEvent>& events);
void logger_start(std::span<Car> cars, int car, int position, std::uint32_t rest, F u, const RaceFlowInputs& inputs,
                  RaceFlow& flow, const RaceFlowHooks& hooks);

} // namespace torv::sim::exact
