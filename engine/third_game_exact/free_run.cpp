/*
 * Records the start of a lap and puts the ghost back to the start of its own, queueing an event
 * each time. lap_start snapshots a car with the step fraction at which the lap began;
 * ghost_restart compares such a fraction with the current one to set the ghost's lag.
 */
#include "engine/third_game_exact/free_run.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/race_changes.h"

namespace torv::sim::exact {

RecorderEvent recorder_event(std::uint8_t kind, int word, std::uint32_t value) {
    RecorderEvent e;
    e.kind = kind;
    e.word = static_cast<std::uint32_t>(word);
    e.value = value;
    return e;
}

void lap_start(std::span<Car> cars, int rest, F u, const RaceFlowInputs& inputs, RaceFlow& flow,
               const std::function<void(int, Snapshot&)>& save_body) {
    if (cars.empty()) return;
    const std::uint8_t i = cars[0].index;
    // An index byte that names no car falls back to the first one.
    const Car& source = i < cars.size() ? cars[i] : cars[0];
    RecorderEvent e = recorder_event(5, 0, 0);
    e.state.car = source;
    if (save_body) save_body(i, e.state);
    e.state.units = static_cast<std::uint8_t>(rest);
    e.state.fraction = u;
    e.state.phase = static_cast<std::uint8_t>((clock_units(inputs.behaviour) + flow.clock) % 3u);
    flow.recorder_events.push_back(e);
}

void ghost_restart(std::span<Car> cars, int laps, F u, const Snapshot* start, const RaceFlowInputs& inputs,
                   RaceFlow& flow, const RaceFlowHooks& hooks) {
    if (start == nullptr || cars.size() < 2) return;
    const std::uint8_t g = cars[1].index;
    Car& ghost = g < cars.size() ? cars[g] : cars[1];
    restore_car(ghost, *start, flow.clock);
    if (hooks.restore_body) hooks.restore_body(g, *start);
    // Laps and lag are set after the restore, so they hold whatever the snapshot contained.
    cars[1].laps = static_cast<std::int16_t>(laps);
    const F d = u - start->fraction;
    // Late means strictly negative; a negative zero does not count.
    const bool late = !ee::is_zero(d) && (d.bits & ee::kSignBit) != 0;
    const bool extra = late && !inputs.logger_times && cars[1].index == 1;
    RecorderEvent e = recorder_event(4, 1, static_cast<std::uint32_t>(laps));
    e.flag = extra ? 1 : 0;
    flow.recorder_events.push_back(e);
    if (late) {
        if (extra && hooks.extra_step) hooks.extra_step();
        // Adding one step keeps the lag positive: 0.25 now against 0.75 recorded gives −0.5,
        // stored as 0.5.
        cars[1].flow = d + ee::constants::kOne;
    } else {
        cars[1].flow = d;
    }
}

} // namespace torv::sim::exact
