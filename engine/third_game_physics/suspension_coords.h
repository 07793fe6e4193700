#pragma once

// The suspension's wheel geometry as the body steps use it: the wheel hubs placed around the
// body, the suspension coordinates from the body height, hub, ground and bump under each
// wheel, the terrain factor (how far the body is tilted against the ground), and which wheels
// are pressed past their bump limit. Pure functions of the car; any thread, one car at a time.

#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// The hubs' offsets from the body axes fwd and lat and the car's geometry, per component c:
// wheel 0 df - a0, wheel 1 a0 + df, wheel 2 (-a1) - dr, wheel 3 a1 - dr, with
// a0 = lat.c x half_track[0], a1 = lat.c x half_track[1], df = fwd.c x dist_front and
// dr = fwd.c x dist_rear. hub_offsets_z sets w[i].hub.z, hub_offsets_xy w[i].hub.x and .y,
// hub_offsets both (z first).
void hub_offsets_z(Car& car);
void hub_offsets_xy(Car& car);
void hub_offsets(Car& car);
// susp_x[i] = ((((pos.z + hub.z) - ground0) - bump) x terrain) + (offset - tire_radius) of
// the wheel's axle.
void suspension_coords(Car& car, F terrain);
// terrain = ground_up.z / up.z, then the coordinates with it and bump_mask(car, 0).
void terrain_factor(Car& car);

// high with bit i set for each wheel i whose susp_x[i] is below its axle's bump limit.
unsigned bump_mask(const Car& car, unsigned high);

} // namespace torv::sim::exact
