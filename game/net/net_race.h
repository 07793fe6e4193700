#pragma once

// The online side of a race as the race screen drives it: the step clock that turns each
// frame's advance into whole race steps, the race's state (kRunning, kOver), its done flag,
// retiring, whether every car has finished or left, and the connection-lost flag. The race
// screen calls `frame` once a frame before asking for its steps.
//
// Threads: the main thread only.

#include "game/net/online_race.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelv::net {

class NetRace {
public:
    static constexpr int kRunning = 2;
    static constexpr int kOver = 3;
    // The online race's step: the race's fixed step of 1/60 s as a 32-bit float.
    static constexpr double kStepLength = static_cast<double>(1.0f / 60.0f);

    NetRace(std::shared_ptr<const OnlineRace> race, bool hosting);

    // One frame of the online race.
    void frame(double dt);
    // The race steps for a frame's advance, at most `max`; the rest stays in the step phase.
    // A NaN or negative advance runs none.
    int steps(double advance, int max);
    // Retires this player; the race is done for it.
    void retire();
    // Every car has finished or left.
    bool all_done() const;
    // Car `i` finished or left (nothing beyond the cars).
    void car_done(std::size_t i);

    int state = kRunning;
    bool done = false;
    bool session_active = true;
    bool hosting = false;
    bool connection_lost = false;
    bool retired = false;
    double step_phase = 0; // the time not yet run in whole steps
    double step_length = kStepLength;

private:
    std::shared_ptr<const OnlineRace> race_;
    std::vector<bool> cars_done_;
};

} // namespace kelv::net
