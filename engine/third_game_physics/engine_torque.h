#pragma once

// The engine's output torque: the combustion engine's rev limiter and friction, the electric
// motor's drive, fade and regeneration, and the power cap; and the engine torque the
// drivetrain sees, through the turbo's lag, intake, blow-off and spool for a turbo engine.
//
// Threads: pure functions of the car passed in; any thread, one car at a time.

#include "engine/sim/exact/car.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

struct EngineStandIn {
    std::int16_t count = 0; // points used, at most 8
    std::array<F, 8> throttle{};
    std::array<F, 8> torque{};
    int output_calls = 0;
    int torque_calls = 0;
};

// Installs the stand-in for this thread's calls; nullptr removes it.
void use_engine_stand_in(EngineStandIn* stand_in);

// The torque limited by the power cap at angular speed `speed`; the torque itself when the
// cap is off.
F power_cap(const Engine& engine, F torque, F speed);
// The engine's output torque at the throttle for the present engine speed; steps the
// combustion limiter's hysteresis.
F engine_output(Car& car, F throttle);
// The engine torque of this step at the throttle; a turbo engine's lag steps once a call.
F engine_torque(Car& car, F throttle);

} // namespace torv::sim::exact
