#pragma once

// The body attitude: the pitch moment and lift of the wheels' drive and brake reactions, and
// the body step that integrates pitch and roll (rates and angles, with their limits), rebuilds
// the body axes and adds the heave, by spring or by ground contact, to the velocity.
//
// Any record bytes are safe: wheel loops stop at the layout's `wheel_count()`; a wheel's axle
// and lever bytes index per-end arrays by their lowest bit, its per-axle sums by their low two
// bits; zero divisors divide as the console does.
//
// Threads: pure operations on the records passed; any thread. Nothing allocates.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/body.h"
#include "game/sim/record/extra.h"
#include "game/sim/record/wheel_layout.h"

namespace kelv::sim::rules {

using torv::ee::F;

void pitch_terms(const torv::sim::exact::Car& car, const WheelLayout& layout, F& pitch_moment, F& lift_force);

void attitude(torv::sim::exact::Car& car, BodyExtra& body, const ChassisExtra& chassis, const TireExtra& tire,
              const WheelLayout& layout, const BodyGlobals& globals);

} // namespace kelv::sim::rules
