#pragma once

// The driving aids of one car and step, in console floats: the understeer and oversteer
// indicators, the traction control cutting the throttle of a spinning driven wheel, the
// dirt-course brake split while steering, the stability control releasing or adding wheel
// brakes, the anti-lock modulation of each wheel's brake, and the two HUD status bytes
// (0 off, 1 available, 2 acting). The car's `aids` serve the pad, `ai.aids` the computer.
//
// AidInputs: `aid_class` the course category (2 dirt); `bytes` 0 and 1 the oversteer angle
// threshold at standstill and at full speed (degrees), 2 and 3 the oversteer gain there
// (tenths), 4 the steering angle of the full dirt split (degrees), 5 and 6 its front and
// rear brake reduction (percent); `ascc.bytes` the switches s1, s2, s3.
//
// Threads: free functions over the caller's car; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

#include <array>

namespace torv::sim::exact {

// The per-step entry: picks the set by `control`, `driver_kind` and `hold`.
void aids(Car& car, const AidInputs& inputs);
void driver_aids(Car& car, const AidInputs& inputs);
void scripted_aids(Car& car, const AidInputs& inputs);
// Writes `understeer` and `oversteer`.
void steer_indicators(Car& car, const AidInputs& inputs);

void tcs(Car& car, const Aids& set);
F tcs_lateral(F lat_g, F a, F b);
void brakes(Car& car, const Aids& set, bool active, const AidInputs& inputs);
void ascc(Car& car, const Aids& set, std::array<F, 4>& thresholds, bool active, const AsccSwitches& switches);
void brake_add(Wheel& wheel, F x);

bool tcs_on(const Aids& set);
bool ascc_on(const Aids& set, const AsccSwitches& switches);

} // namespace torv::sim::exact
