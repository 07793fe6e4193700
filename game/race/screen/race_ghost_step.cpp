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

// Three units of clock make one millisecond of the mark. A clock of 3025 against a mark of 1000 ms
// gives 25 ticks, remainder 1 and share 0.5. The clamp keeps ticks within 0 to 50 and share within
// 0 to 1.
Race::LapClock lap_clock_at(std::int64_t clock, std::int64_t lap_clock_ms) {
    const std::int64_t t = std::clamp<std::int64_t>(clock - 3 * lap_clock_ms, 0, 50);
    Race::LapClock c;
    c.ticks = static_cast<std::int32_t>(t);
    c.remainder = static_cast<std::int32_t>(t % 3);
    c.share = static_cast<float>(t) / 50.0f;
    return c;
}

// Clears the recording and the running ghost but leaves the kept lap, which the next snapshot can
// drive again. laps_ starts at the present crossing count, so crossings already made do not start
// a lap.
void Race::begin_ghost(bool bvex, bool resume) {
    const std::string& s = setup.sequence;
    ghosts.on_ = ghosts.wanted_ && !resume && !bvex && !license.forelap_test_ && world->session &&
                 (s == "freerun" || s == "license" || s == "time_trial");
    ghosts.lap_pads_.clear();
    ghosts.lap_start_.reset();
    ghosts.lap_recording_ = ghosts.lap_restart_ = false;
    ghosts.lap_pads_whole_ = true;
    ghosts.session_.reset();
    ghosts.step_ = 0;
    ghosts.laps_ = flow.cars.empty() ? 0 : flow.cars[0].crossings;
}

// The order matters: the pad is stored before the boundary is tested, so the step that crosses the
// line still belongs to the lap it ends. The ghost car is taken last, after its session has moved
// or been replaced.
void Race::step_ghost(const race::RaceFlow::Events& events, std::int32_t countdown) {
    // 1. The pad record.
    if (ghosts.lap_recording_) {
        const race::CarInput* input = inputs.empty() ? nullptr : &inputs[0];
        if (input && input->pad_bytes && (input->computer & 1) == 0) {
            std::array<std::uint8_t, 32> bytes{};
            std::memcpy(bytes.data(), input->pad_bytes, bytes.size());
            ghosts.lap_pads_.push_back(bytes);
        } else {
            // One step without a player's pad would shift the later records against the
            // simulation, so the whole lap is disqualified until the next snapshot.
            ghosts.lap_pads_whole_ = false;
        }
    }
    // Must run after keep_ghost, since it overwrites the start, pads and clock that keep_ghost
    // takes, and then races whichever lap is now kept. The ghost drives a solo copy, so the kept
    // start stays at the line.
    const auto snapshot = [&] {
        ghosts.lap_start_ = world->session ? std::shared_ptr<const sim::Session>(world->session->solo(0)) : nullptr;
        ghosts.lap_pads_.clear();
        ghosts.lap_recording_ = ghosts.lap_start_ != nullptr;
        ghosts.lap_pads_whole_ = true;
        ghosts.lap_clock_ = lap_clock_at(flow.clock, flow.cars.empty() ? 0 : flow.cars[0].mark_ms);
        ghosts.session_ = ghosts.lap_ && ghosts.lap_->start ? ghosts.lap_->start->solo(0) : nullptr;
        ghosts.step_ = 0;
        const auto cars = world->simulation->cars();
        ghosts.lap_start_laps_ = flow.cars.empty() ? 0 : flow.cars[0].crossings;
        ghosts.lap_start_distance_ = cars.empty() ? 0.0f : cars[0].distance;
        if (ghosts.session_)
            torv::log_message(LogLevel::Info, "Drive: the ghost's lap of %lld ms starts",
                              static_cast<long long>(ghosts.lap_->time_ms));
    };
    // Steps the ghost by one record per call and waits while the countdown is above 1. With two
    // records, the first two calls drive and the third logs the end and drops the session. The
    // pads come from lap_, so session_ must have been copied from that same lap.
    const auto ghost_tick = [&] {
        if (countdown > 1 || !ghosts.session_) return;
        if (ghosts.step_ < ghosts.lap_->pads.size()) {
            const std::array<std::uint8_t, 32>& bytes = ghosts.lap_->pads[ghosts.step_];
            replay::PadRecord record;
            static_assert(sizeof(record) == 32 && std::is_trivially_copyable_v<replay::PadRecord>);
            std::memcpy(&record, bytes.data(), sizeof record);
            race::CarInput input = sim::ai::pad_input(record);
            input.pad_bytes = bytes.data();
            ++ghosts.step_;
            ghosts.session_->step_once(std::span<const race::CarInput>(&input, 1));
            return;
        }
        const auto cars = ghosts.session_->cars();
        const race::CarState car = cars.empty() ? race::CarState{} : cars[0];
        torv::log_message(LogLevel::Info, "Drive: the ghost's lap over at (%.3f, %.3f, %.3f), %.2f km/h",
                          static_cast<double>(car.position[0]), static_cast<double>(car.position[1]),
                          static_cast<double>(car.position[2]), static_cast<double>(car.speed * 3.6f));
        ghosts.session_.reset();
    };
    // 2. The lap boundary.
    if (licence_sequence(setup.sequence)) {
        // Finishing ends the recording but keeps its start and pads. lap_restart_ then stops the
        // branch below from taking another snapshot, while the ghost drives on.
        if (ghosts.lap_recording_ && (flow.everyone_finished() || player_finished())) {
            ghosts.lap_recording_ = false;
            ghosts.lap_restart_ = true;
        }
        if (countdown <= 1) {
            if (ghosts.lap_recording_ || ghosts.lap_restart_)
                ghost_tick();
            else snapshot();
        }
    } else {
        const std::int32_t n = flow.cars.empty() ? 0 : flow.cars[0].crossings;
        if (n <= ghosts.laps_) {
            // Follows the count down as well: if it falls from 2 to 1, the next crossing to 2
            // starts a lap again.
            ghosts.laps_ = n;
            ghost_tick();
        } else {
            // A crossing that completes no timed lap for car 0 keeps no ghost, yet still starts a
            // recording.
            const bool lapped = std::find(events.lapped.begin(), events.lapped.end(), 0u) != events.lapped.end();
            if (ghosts.lap_recording_ && lapped && flow.cars[0].last_lap_ms >= 1) keep_ghost(flow.cars[0].last_lap_ms);
            ghosts.laps_ = n;
            snapshot();
        }
    }
    // 5. The world's ghost car.
    if (ghosts.session_ && ghosts.shown_ && !ghosts.session_->cars().empty())
        world->ghost = ghosts.session_->cars()[0];
    else world->ghost.reset();
    // A hidden ghost has still been stepped above, so showing it again finds it at the right place
    // in its lap.
    world->ghost_opacity = 0.5f;
}

} // namespace kelv
