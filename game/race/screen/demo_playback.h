#pragma once

// A demonstration the race plays: its run, whether the computer drives it, its step, the
// recorded race it came from and whether its end was logged.
//
// Threads: the main thread only.

#include "game/race/flow/demo_run.h"
#include "game/race/flow/recorded_race.h"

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

class DemoPlayback {
public:
    const std::optional<sim::ai::DemoRun>& run() const { return run_; }
    bool autodrive() const { return autodrive_; }
    std::uint64_t step() const { return step_; }
    const std::unique_ptr<race::RecordedRace>& recorded() const { return recorded_; }
    bool end_logged() const { return end_logged_; }
    // Tests and the race screen set these.
    std::unique_ptr<race::RecordedRace>& edit_recorded() { return recorded_; }
    void set_recorded(std::unique_ptr<race::RecordedRace> value) { recorded_ = std::move(value); }
    std::optional<sim::ai::DemoRun>& edit_run() { return run_; }
    void set_run(std::optional<sim::ai::DemoRun> value) { run_ = std::move(value); }
    void set_step(std::uint64_t value) { step_ = value; }

private:
    friend class Race;
    std::optional<sim::ai::DemoRun> run_;
    bool autodrive_ = false;
    std::uint64_t step_ = 0;
    std::unique_ptr<race::RecordedRace> recorded_;
    bool end_logged_ = false;
};

} // namespace kelv
