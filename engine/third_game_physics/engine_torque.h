#pragma once

// The engine's output torque: the combustion engine's rev limiter and friction, the electric
// motor's drive, fade and regeneration, and the power cap; and the engine torque the
// drivetrain sees, through the turbo's lag, intake, blow-off and spool for a turbo engine.
//
// Threads: pure functions of the car passed in; any thread, one car at a time.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// The torque limited by the power cap at angular speed `speed`; the torque itself when the
// cap is off.
F power_cap(const Engine& engine, F torque, F speed);
// The engine's output torque at the throttle for the present engine speed; steps the
// combustion limiter's hysteresis.
F engine_output(Car& car, F throttle);
// The engine torque of this step at the throttle; a turbo engine's lag steps once a call.
F engine_torque(Car& car, F throttle);

} // namespace torv::sim::exact
