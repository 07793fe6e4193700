#pragma once

// The overlays of an online race over the race screen; its frame follows the online race.
//
// Threads: the main thread only.

#include "game/net/net_race.h"

namespace kelv::net {

class OnlineRaceUi {
public:
    // One frame of the overlays (nothing without an online race).
    void frame(const NetRace* race, double dt);
    double shown_seconds() const { return shown_; }

private:
    double shown_ = 0;
};

} // namespace kelv::net
