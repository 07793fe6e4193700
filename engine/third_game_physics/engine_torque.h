#pragma once

// The engine's torque for the hybrid drive's steps. Until the engine model of these steps is
// built, both calls read a stand-in that a test or benchmark installs: a table of torque per
// throttle (torv::sim::exact::lookup), counting the calls. Without one installed both give
// +0 and count nothing.
//
// Threads: the installed stand-in belongs to the calling thread.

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

// The engine's output torque at the throttle for the present engine speed.
F engine_output(Car& car, F throttle);
// The engine torque of this step at the throttle; called at most once a step.
F engine_torque(Car& car, F throttle);

} // namespace torv::sim::exact
