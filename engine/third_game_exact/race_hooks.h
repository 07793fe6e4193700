#pragma once

// The callables the race flow reaches the race session and the computer drivers through.
// Each may be empty; the flow calls only those that are set.
//
// Threads: plain values.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/snapshot.h"

#include <functional>

namespace torv::sim::exact {

struct RaceFlowHooks {
    std::function<void(Car&, int, int)> end_drive;
    std::function<void(Car&, int, F, F)> pit_lane;
    std::function<void(Car&)> pit_exit;
    std::function<void(Car&, int)> replan;
    std::function<void(Car&, int)> drive_on;
    std::function<void()> extra_step;
    std::function<void(int, Snapshot&)> save_body;
    std::function<void(int, const Snapshot&)> restore_body;
    std::function<void(Car&, int)> stop_lap;
};

} // namespace torv::sim::exact
