#pragma once

// The view's followers: a heading and a pitch that lag behind the car's, written to the car
// as `lag_heading_diff` and `lag_pitch_diff`.
//
// Threads: a plain function on the caller's records.

#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/feel.h"

namespace kelv::sim::rules {

// Every field 0 but the view's heading and pitch, which take the car's.
void view_start(const torv::sim::exact::Car& car, ViewState& view);
void view_follow(torv::sim::exact::Car& car, ViewState& view, const FeelTables& feel);

} // namespace kelv::sim::rules
