#pragma once

// The engine condition factor (torque scale from engine wear and oil, by the condition
// parameters of the static physics block) and the two torques the engine output combines.
// Releases in force of "the engine condition factor" from 3 on ignore the condition.
// Pure; any thread.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// Wear a, oil b.
F condition_factor(const Condition& c, F a, F b);
F condition_factor(const Behaviour& behaviour, const Condition& c, F a, F b);
// The torque curve at engine speed w times the car's condition factor.
F full_throttle_torque(const Car& car, const Condition& c, F w);
F friction_torque(const Car& car, F w);

} // namespace torv::sim::exact
