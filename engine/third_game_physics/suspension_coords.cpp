#include "engine/third_game_physics/suspension_coords.h"

namespace torv::sim::exact {

namespace {

thread_local SuspensionStandIn* installed = nullptr;

} // namespace

void use_suspension_stand_in(SuspensionStandIn* stand_in) { installed = stand_in; }

namespace {

// One component of the four hubs from that component of fwd and lat.
template <F Vec3::*C>
void hub_component(Car& car) {
    const F l = car.lat.*C, f = car.fwd.*C;
    const F a0 = ee::mul(l, car.p.half_track[0]);
    const F a1 = ee::mul(l, car.p.half_track[1]);
    const F df = ee::mul(f, car.p.dist_front);
    const F dr = ee::mul(f, car.p.dist_rear);
    car.w[0].hub.*C = ee::sub(df, a0);
    car.w[1].hub.*C = ee::add(a0, df);
    car.w[2].hub.*C = ee::sub(-a1, dr);
    car.w[3].hub.*C = ee::sub(a1, dr);
}

} // namespace

void hub_offsets_z(Car& car) { hub_component<&Vec3::z>(car); }

void hub_offsets_xy(Car& car) {
    hub_component<&Vec3::x>(car);
    hub_component<&Vec3::y>(car);
}

void hub_offsets(Car& car) {
    hub_offsets_z(car);
    hub_offsets_xy(car);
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
