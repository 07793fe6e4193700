#pragma once

// The view's sway: two damped springs that follow the body's pitch and roll against the
// ground, drawn between the previous and current step by the session's fraction.
//
// Threads: a plain function on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/feel.h"

namespace kelv::sim::rules {

void sway(const torv::sim::exact::Car& car, ViewState& view, const FeelTables& feel, torv::ee::F fraction);

} // namespace kelv::sim::rules
