#pragma once

// Licence tests, the pod race's stop zone and the race clock: the step's end of licence runs
// that went out or stopped in the box, their grades, the stops made in the pod race's zone,
// the data logger's start at the start signal and the clock's advance.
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

void race_mode_clock(std::span<Car> cars, const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
                     const RaceFlowHooks& hooks);
void licence_end(std::span<Car> cars, int car, std::uint32_t time, const RaceFlowInputs& inputs, RaceFlow& flow,
                 std::vector<RaceEvent>& events, const RaceFlowHooks& hooks);
void licence_out(Car& car, int index, const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
                 const RaceFlowHooks& hooks);
void stop_made(std::span<const Car> cars, int car, StopZone& zone, std::vector<RaceEvent>& events);

// The speed below which a car in the stop box has stopped, by the release in force for the
// licence test's stop.
F licence_stop_limit(const Behaviour& behaviour);

} // namespace torv::sim::exact
