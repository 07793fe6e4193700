#pragma once

// Controller tables with the steering aids, the active steering and the follower set up, for
// benchmarks and seed makers; callers set the settings, the aid speeds and the lean.

#include "engine/base/ee_float.h"
#include "game/sim/rules/pad_tables.h"

namespace kelv::test {

inline sim::rules::PadTables aided_pad_tables() {
    using torv::ee::from_host;
    sim::rules::PadTables t{};
    t.wheel_slew = from_host(1.2f);
    t.least_lock = {{{from_host(0.45f), from_host(0.5f)}, {from_host(0.35f), from_host(0.4f)}}};
    t.gains = {from_host(0.3f), from_host(0.4f), from_host(0.5f)};
    t.active_on = 2;
    t.active_gain = from_host(0.8f);
    t.active_damping = from_host(0.05f);
    t.active_max = from_host(0.1f);
    t.active_window = from_host(0.5f);
    for (auto& g : t.follower_gains) g = from_host(30.0f);
    for (auto& r : t.follower_rates) r = from_host(2.0f);
    for (auto& r : t.follower_fast_rates) r = from_host(4.0f);
    t.follower_fast = {1, 1};
    t.follower_speeds = {from_host(10.0f), from_host(10.0f), from_host(40.0f), from_host(40.0f)};
    return t;
}

} // namespace kelv::test
