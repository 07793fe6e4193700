#pragma once

// The view's jolt: a change of a car's velocity in a collision kicks the view, by limits
// that the course kind moves.
//
// Threads: plain functions on the caller's records.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/record/extra.h"
#include "game/sim/rules/feel.h"

#include <cstdint>

namespace kelv::sim::rules {

struct JoltLimits {
    std::uint8_t enabled{};
    torv::ee::F lo, hi; // m/s
    torv::ee::F out_lo, slope;
};

JoltLimits jolt_limits(const FeelTables& feel, std::uint8_t course_kind);

// Called before the car's velocity becomes `new_velocity`.
void view_jolt(const torv::sim::exact::Car& car, const torv::sim::exact::Vec3& new_velocity, ViewState& view,
               const JoltLimits& limits);

} // namespace kelv::sim::rules
