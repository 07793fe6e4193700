#pragma once

// The suspension's wheel geometry as the body steps use it: which wheels are pressed past
// their bump limit, and the recomputation of the hub offsets and suspension coordinates.
// Until the suspension model of these steps is built, the two recomputations copy fixed
// values from a stand-in that a test or benchmark installs, counting the calls; without one
// installed they change nothing.
//
// Threads: the installed stand-in belongs to the calling thread.

#include "engine/sim/exact/car.h"

#include <array>

namespace torv::sim::exact {

struct SuspensionStandIn {
    std::array<F, 4> hub_z{};  // copied into w[i].hub.z
    std::array<F, 4> susp_x{}; // copied into susp_x[i]
    int hub_calls = 0;
    int coords_calls = 0;
    F terrain{}; // the last terrain factor passed
};

// Installs the stand-in for this thread's calls; nullptr removes it.
void use_suspension_stand_in(SuspensionStandIn* stand_in);

// Recomputes the hubs' z offsets from the body attitude.
void hub_offsets_z(Car& car);
// Recomputes each wheel's susp_x for the body attitude and the terrain factor.
void suspension_coords(Car& car, F terrain);

// high with bit i set for each wheel i whose susp_x[i] is below its axle's bump limit.
unsigned bump_mask(const Car& car, unsigned high);

} // namespace torv::sim::exact
