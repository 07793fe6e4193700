#pragma once

// The line crossings of one car in one step: its new course progress, every finish, sector,
// data-logger and split line it crossed between its last progress and the new one, each
// timed within the step to the millisecond of the race clock and handed to the lap, sector,
// logger and split code, and the wrong-way message.
//
// A car crosses a line at X when prev < X <= cur; a progress drop of more than half a lap
// is a forward crossing of the finish line, a rise of more than half a lap a backward one
// (counted in lap_base, which stops at 250, and made good by the next forward crossing).
//
// Bad input: a car index outside the span does nothing; progress values of any pattern give
// console results; no car, entry or order slot outside its vector is read or written.
//
// Threads: free functions over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_hooks.h"

#include <span>
#include <vector>

namespace torv::sim::exact {

// `order` is the race order (order[0] the leader); `quiet` keeps the wrong-way message down.
void race_flow_car(std::span<Car> cars, std::span<const int> order, int car, bool quiet, const RaceFlowInputs& inputs,
                   RaceFlow& flow, std::vector<RaceEvent>& events, const RaceFlowHooks& hooks);
// The crossings between `prev` and the car's f3e4; true when the car moved backwards.
bool line_crossings(std::span<Car> cars, std::span<const int> order, int car, F prev, const RaceFlowInputs& inputs,
                    RaceFlow& flow, std::vector<RaceEvent>& events, const RaceFlowHooks& hooks);

// The step offset of a crossing at `fraction` of the step: fraction times the units per
// step, truncated to an integer.
std::int32_t crossing_offset(F fraction, const Behaviour& behaviour);
// The race time of a crossing in milliseconds: (clock + offset) / 3, unsigned.
std::uint32_t crossing_time(std::uint32_t clock, std::int32_t offset);

} // namespace torv::sim::exact
