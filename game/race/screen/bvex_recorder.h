#pragma once

// B-Vex mode's record and commands: the world's 64-byte record of the run, the distance driven
// in the mode, the watched car, and the pace, push and switch the player gives.
//
// Threads: the main thread only.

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

class BvexRecorder {
public:
    const std::array<std::uint8_t, 64>& record() const { return record_; }
    bool recorded() const { return recorded_; }
    float distance() const { return distance_; }
    std::uint64_t focus() const { return focus_; }
    std::int32_t pace() const { return pace_; }
    std::int32_t push() const { return push_; }
    bool mode_switch() const { return mode_switch_; }
    // The player's switch button.
    void flip_mode_switch() { mode_switch_ = !mode_switch_; }
    // Tests and the race screen set these.
    void set_distance(float value) { distance_ = value; }
    void set_focus(std::uint64_t value) { focus_ = value; }
    void set_mode_switch(bool value) { mode_switch_ = value; }
    void set_pace(std::int32_t value) { pace_ = value; }
    void set_push(std::int32_t value) { push_ = value; }

private:
    friend class Race;
    // The run start's part: pace 3, no push, the switch on, car 0 watched.
    void begin_run() {
        pace_ = 3;
        push_ = 0;
        mode_switch_ = true;
        focus_ = 0;
    }
    // The world's record of a B-Vex run start; none empties it.
    void take_record(const std::optional<std::array<std::uint8_t, 64>>& record) {
        record_ = record ? *record : std::array<std::uint8_t, 64>{};
        recorded_ = record.has_value();
    }
    std::array<std::uint8_t, 64> record_{};
    bool recorded_ = false;
    float distance_ = 0;
    std::uint64_t focus_ = 0;
    std::int32_t pace_ = 3;
    std::int32_t push_ = 0;
    bool mode_switch_ = true;
};

} // namespace kelv
