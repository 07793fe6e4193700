#pragma once

// The drivetrain's small steps between the forward step and the axle step: each wheel's net
// torque from its tyre reactions and brake, the left/right torque transfer of an active
// differential (after the hybrid front motors), and two helpers of the axle step: the clutch
// slip factor and the coupling gain of drive layout 5's centre coupling.
// Pure functions of the car; any thread, one car at a time.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

// t.torque of the four wheels: the tyre reactions at the rim, the brake against the rotation.
void wheel_net_torque(Car& car);
// The hybrid front motors when the car has them, then the transfer on axles with
// differential type 6 or 7 inside the speed window.
void torque_vectoring(Car& car, const Hybrid& h);
// 1.0 .. 1.125 from the clutch slip; later: the constants of releases after the first
// European one.
F clutch_slip_factor(F slip, bool later);
// The centre coupling's gain 0 .. 1, or the sentinel +S (or -S) when the gain does not apply.
// drive: the driveline torque through the present gear; front, rear: the axles' t.torque sums.
F awd5_gain(const Car& car, F drive, F front, F rear, const Awd3& settings);

} // namespace torv::sim::exact
