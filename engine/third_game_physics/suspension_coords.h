#pragma once

// The suspension's wheel geometry as the body steps use it: the wheel hubs placed around the
// body, which wheels are pressed past their bump limit, and the recomputation of the
// suspension coordinates. Until the suspension model of these steps is built, that
// recomputation copies fixed values from a stand-in that a test or benchmark installs,
// counting the calls; without one installed it changes nothing.
//
// Threads: the hub offsets are pure functions of the car; the installed stand-in belongs to
// the calling thread.

#include "engine/sim/exact/car.h"

#include <array>

namespace torv::sim::exact {

struct SuspensionStandIn {
    std::array<F, 4> susp_x{}; // copied into susp_x[i]
    int coords_calls = 0;
    F terrain{}; // the last terrain factor passed
};

// Installs the stand-in for this thread's calls; nullptr removes it.
void use_suspension_stand_in(SuspensionStandIn* stand_in);

// The hubs' offsets from the body axes fwd and lat and the car's geometry, per component c:
// wheel 0 df - a0, wheel 1 a0 + df, wheel 2 (-a1) - dr, wheel 3 a1 - dr, with
// a0 = lat.c x half_track[0], a1 = lat.c x half_track[1], df = fwd.c x dist_front and
// dr = fwd.c x dist_rear. hub_offsets_z sets w[i].hub.z, hub_offsets_xy w[i].hub.x and .y,
// hub_offsets both (z first).
void hub_offsets_z(Car& car);
void hub_offsets_xy(Car& car);
void hub_offsets(Car& car);
// Recomputes each wheel's susp_x for the body attitude and the terrain factor.
void suspension_coords(Car& car, F terrain);

// high with bit i set for each wheel i whose susp_x[i] is below its axle's bump limit.
unsigned bump_mask(const Car& car, unsigned high);

} // namespace torv::sim::exact
