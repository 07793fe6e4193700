#include "engine/third_game_physics/suspension_coords.h"

namespace torv::sim::exact {

namespace {

thread_local SuspensionStandIn* installed = nullptr;

} // namespace

void use_suspension_stand_in(SuspensionStandIn* stand_in) { installed = stand_in; }

void hub_offsets_z(Car& car) {
    if (!installed) return;
    ++installed->hub_calls;
    for (int i = 0; i < 4; ++i) car.w[i].hub.z = installed->hub_z[i];
}

void suspension_coords(Car& car, F terrain) {
    if (!installed) return;
    ++installed->coords_calls;
    installed->terrain = terrain;
    car.susp_x = installed->susp_x;
}

unsigned bump_mask(const Car& car, unsigned high) {
    for (int i = 0; i < 4; ++i)
        if (car.susp_x[i] < car.p.susp[i / 2].bump_limit) high |= 1u << i;
    return high;
}

} // namespace torv::sim::exact
