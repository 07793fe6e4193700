#pragma once

// The ghost laps of a run: whether it keeps one and shows it, the lap being recorded (its
// start, pads and clock), the kept lap and the one loaded from a recording, and the ghost
// session that drives the kept lap.
//
// Threads: the main thread only.

#include "game/sim/session.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

namespace sim {
class Session;
}

// A kept lap of the player's car, never changed after it is made: a one-car session at the
// lap start, the pad records of its steps, its time (-1 in a fresh record) and the lap
// clock's phase at its start (48 bytes).
struct GhostLap {
    std::shared_ptr<const sim::Session> start;
    std::vector<std::array<std::uint8_t, 32>> pads;
    std::int64_t time_ms = -1;
    std::array<std::uint8_t, 48> clock{};
};
// The lap start's clock phase: ticks into the step, their remainder mod 3, a word, the
// share of the step, further bytes; as 48 bytes by lap_clock_bytes.
struct LapClock {
    std::int32_t ticks = 0;
    std::int32_t remainder = 0;
    std::int32_t zero = 0;
    float share = 0;
    std::array<std::uint8_t, 36> rest{};
};

class GhostLaps {
public:
    bool on() const { return on_; }
    bool shown() const { return shown_; }
    bool lap_recording() const { return lap_recording_; }
    bool lap_restart() const { return lap_restart_; }
    std::int32_t laps() const { return laps_; }
    std::int32_t lap_start_laps() const { return lap_start_laps_; }
    float lap_start_distance() const { return lap_start_distance_; }
    const std::unique_ptr<sim::Session>& session() const { return session_; }
    std::size_t step() const { return step_; }
    const std::shared_ptr<const GhostLap>& lap() const { return lap_; }
    const std::shared_ptr<const GhostLap>& source() const { return source_; }
    const std::shared_ptr<const sim::Session>& lap_start() const { return lap_start_; }
    const std::vector<std::array<std::uint8_t, 32>>& lap_pads() const { return lap_pads_; }
    const LapClock& lap_clock() const { return lap_clock_; }
    bool lap_pads_whole() const { return lap_pads_whole_; }
    bool wanted() const { return wanted_; }
    // The player's ghost button.
    void flip_shown() { shown_ = !shown_; }
    // Tests and the race screen set these.
    LapClock& edit_lap_clock() { return lap_clock_; }
    std::shared_ptr<const sim::Session>& edit_lap_start() { return lap_start_; }
    void set_lap(std::shared_ptr<const GhostLap> value) { lap_ = std::move(value); }
    std::vector<std::array<std::uint8_t, 32>>& edit_lap_pads() { return lap_pads_; }
    void set_lap_pads_whole(bool value) { lap_pads_whole_ = value; }
    void set_lap_restart(bool value) { lap_restart_ = value; }
    void set_lap_start(std::shared_ptr<const sim::Session> value) { lap_start_ = std::move(value); }
    void set_lap_start_distance(float value) { lap_start_distance_ = value; }
    void set_lap_start_laps(std::int32_t value) { lap_start_laps_ = value; }
    void set_laps(std::int32_t value) { laps_ = value; }
    void set_on(bool value) { on_ = value; }
    void set_source(std::shared_ptr<const GhostLap> value) { source_ = std::move(value); }
    void set_session(std::unique_ptr<sim::Session> value) { session_ = std::move(value); }
    void set_shown(bool value) { shown_ = value; }
    void set_wanted(bool value) { wanted_ = value; }

private:
    friend class Race;
    bool on_ = false;
    bool shown_ = true;
    bool lap_recording_ = false;
    bool lap_restart_ = false;
    std::int32_t laps_ = 0;
    std::int32_t lap_start_laps_ = 0;
    float lap_start_distance_ = 0;
    std::unique_ptr<sim::Session> session_;
    std::size_t step_ = 0;
    std::shared_ptr<const GhostLap> lap_;
    std::shared_ptr<const GhostLap> source_;
    std::shared_ptr<const sim::Session> lap_start_;
    std::vector<std::array<std::uint8_t, 32>> lap_pads_;
    LapClock lap_clock_;
    bool lap_pads_whole_ = true;
    // Asked by the quick menu: the next run keeps an automatic ghost.
    bool wanted_ = false;
};

} // namespace kelv
