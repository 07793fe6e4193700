#pragma once

// What a crossing of the finish line or the split line means in each race mode: a lap
// counted and maybe the race finished, a time trial or licence run ended, a free-run lap
// recorded and the ghost restarted, a machine test's time or top speed taken; the mode's
// per-step start (the rolling start's release, a time trial ended by a course-out), the end
// of a car's run and the pod race's stop rule.
//
// W is the race time of a crossing in milliseconds, `lap` the time since the car's lap
// start, `rest` the clock units of the step after the crossing and u the fraction of the
// step before it. Hooks are called only when set.
//
// Bad input: a car index outside the span does nothing (race_mode_split answers false);
// an order entry naming no car counts as a leader that has not finished.
//
// Threads: free functions over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_hooks.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace torv::sim::exact {

void race_mode_lap(std::span<Car> cars, std::span<const int> order, int car, int n, std::uint32_t W, std::uint32_t lap,
                   int rest, F u, const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
                   const RaceFlowHooks& hooks);
void race_mode_first_crossing(std::span<Car> cars, int car, std::uint32_t W, int rest, F u, const RaceFlowInputs& inputs,
                              RaceFlow& flow, std::vector<RaceEvent>& events, const RaceFlowHooks& hooks);
// True when the crossing meant something in this mode; the first time argument is not read.
bool race_mode_split(std::span<Car> cars, int car, int laps, std::uint32_t, std::uint32_t time,
                     const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
                     const RaceFlowHooks& hooks);
// The per-step start of cars[0]; nothing for an empty span.
void race_mode_start(std::span<Car> cars, const RaceFlowInputs& inputs, std::vector<RaceEvent>& events,
                     const RaceFlowHooks& hooks);
void rolling_start(Car& car, const RaceFlowInputs& inputs, std::vector<RaceEvent>& events, const RaceFlowHooks& hooks);
// end_of_run_head, then hooks.end_drive with the kind it leaves when it answers true.
void finish_car(Car& car, int index, int kind, const RaceFlowHooks& hooks);
// False when the car is two laps or more ahead of its stops in an active stop zone: it is
// sent to the stop, loses the lap and a kind-267 event is pushed.
bool pod_line(std::span<Car> cars, int car, const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events,
              const std::function<void(Car&, int)>& stop_lap);

} // namespace torv::sim::exact
