#pragma once

// The free run's recordings as the race flow drives them: the recorder events it queues in
// flow.recorder_events for the race session to apply, the player car's state at the start
// of a lap, and the ghost car (car 1 of a two-car free run) put back at the start of its
// recorded lap, with the fraction of a step it lags the player.
//
// Bad input: a ghost start that is null, a race of fewer than two cars and index bytes
// naming no car read and write nothing outside the span.
//
// Threads: free functions over the caller's values.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/race_hooks.h"

#include <cstdint>
#include <functional>
#include <span>

namespace torv::sim::exact {

// An event with flag 0 and a default state.
RecorderEvent recorder_event(std::uint8_t kind, int word, std::uint32_t value);
// Queues the kind-5 event of the lap that starts, with the player car's state.
void lap_start(std::span<Car> cars, int rest, F u, const RaceFlowInputs& inputs, RaceFlow& flow,
               const std::function<void(int, Snapshot&)>& save_body);
// Restarts the ghost car from `start` (nothing when null) and queues the kind-4 event.
void ghost_restart(std::span<Car> cars, int laps, F u, const Snapshot* start, const RaceFlowInputs& inputs,
                   RaceFlow& flow, const RaceFlowHooks& hooks);

} // namespace torv::sim::exact
