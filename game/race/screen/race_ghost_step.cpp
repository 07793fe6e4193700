// The ghost lap of the live step: the player's pad records of the lap, the snapshot at each
// lap start, and the kept lap driven again as a ghost car beside the player.

#include "game/race/screen/race_run.h"

#include "engine/base/log.h"
#include "game/race/flow/demo_run.h"

#include <algorithm>
#include <cstring>

namespace kelv {

using torv::LogLevel;

namespace {

bool licence_sequence(const std::string& sequence) { return sequence == "license" || sequence == "license_race"; }

} // namespace

Race::LapClock lap_clock_at(std::int64_t clock, std::int64_t lap_clock_ms) {
    const std::int64_t t = std::clamp<std::int64_t>(clock - 3 * lap_clock_ms, 0, 50);
    Race::LapClock c;
    c.ticks = static_cast<std::int32_t>(t);
    c.remainder = static_cast<std::int32_t>(t % 3);
    c.share = static_cast<float>(t) / 50.0f;
    return c;
}

void Race::begin_ghost(bool bvex, bool resume) {
    const std::string& s = setup.sequence;
    ghost_on = ghost_wanted && !resume && !bvex && !forelap_test && world->session &&
               (s == "freerun" || s == "license" || s == "time_trial");
    lap_pads.clear();
    lap_start.reset();
    lap_recording = lap_restart = false;
    lap_pads_whole = true;
    ghost.reset();
    ghost_step = 0;
    ghost_laps = flow.cars.empty() ? 0 : flow.cars[0].crossings;
}

void Race::step_ghost(const race::RaceFlow::Events& events, std::int32_t countdown) {
    // 1. The pad record.
    if (lap_recording) {
        const race::CarInput* input = inputs.empty() ? nullptr : &inputs[0];
        if (input && input->pad_bytes && (input->computer & 1) == 0) {
            std::array<std::uint8_t, 32> bytes{};
            std::memcpy(bytes.data(), input->pad_bytes, bytes.size());
            lap_pads.push_back(bytes);
        } else {
            lap_pads_whole = false;
        }
    }
    const auto snapshot = [&] {
        lap_start = world->session ? std::shared_ptr<const sim::Session>(world->session->solo(0)) : nullptr;
        lap_pads.clear();
        lap_recording = lap_start != nullptr;
        lap_pads_whole = true;
        lap_clock = lap_clock_at(flow.clock, flow.cars.empty() ? 0 : flow.cars[0].mark_ms);
        ghost = ghost_lap && ghost_lap->start ? ghost_lap->start->solo(0) : nullptr;
        ghost_step = 0;
        const auto cars = world->simulation->cars();
        lap_start_laps = flow.cars.empty() ? 0 : flow.cars[0].crossings;
        lap_start_distance = cars.empty() ? 0.0f : cars[0].distance;
        if (ghost)
            torv::log_message(LogLevel::Info, "Drive: the ghost's lap of %lld ms starts",
                              static_cast<long long>(ghost_lap->time_ms));
    };
    const auto ghost_tick = [&] {
        if (countdown > 1 || !ghost) return;
        if (ghost_step < ghost_lap->pads.size()) {
            const std::array<std::uint8_t, 32>& bytes = ghost_lap->pads[ghost_step];
            replay::PadRecord record;
            static_assert(sizeof(record) == 32 && std::is_trivially_copyable_v<replay::PadRecord>);
            std::memcpy(&record, bytes.data(), sizeof record);
            race::CarInput input = sim::ai::pad_input(record);
            input.pad_bytes = bytes.data();
            ++ghost_step;
            ghost->step_once(std::span<const race::CarInput>(&input, 1));
            return;
        }
        const auto cars = ghost->cars();
        const race::CarState car = cars.empty() ? race::CarState{} : cars[0];
        torv::log_message(LogLevel::Info, "Drive: the ghost's lap over at (%.3f, %.3f, %.3f), %.2f km/h",
                          static_cast<double>(car.position[0]), static_cast<double>(car.position[1]),
                          static_cast<double>(car.position[2]), static_cast<double>(car.speed * 3.6f));
        ghost.reset();
    };
    // 2. The lap boundary.
    if (licence_sequence(setup.sequence)) {
        if (lap_recording && (flow.everyone_finished() || player_finished())) {
            lap_recording = false;
            lap_restart = true;
        }
        if (countdown <= 1) {
            if (lap_recording || lap_restart) ghost_tick();
            else snapshot();
        }
    } else {
        const std::int32_t n = flow.cars.empty() ? 0 : flow.cars[0].crossings;
        if (n <= ghost_laps) {
            ghost_laps = n;
            ghost_tick();
        } else {
            const bool lapped = std::find(events.lapped.begin(), events.lapped.end(), 0u) != events.lapped.end();
            if (lap_recording && lapped && flow.cars[0].last_lap_ms >= 1) keep_ghost(flow.cars[0].last_lap_ms);
            ghost_laps = n;
            snapshot();
        }
    }
    // 5. The world's ghost car.
    if (ghost && ghost_shown && !ghost->cars().empty()) world->ghost = ghost->cars()[0];
    else world->ghost.reset();
    world->ghost_opacity = 0.5f;
}

} // namespace kelv
