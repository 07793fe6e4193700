/*
 * Places the hubs one vector component at a time, then turns the heights at each wheel into a
 * suspension coordinate. hub.z has to be current before suspension_coords reads it, while hub.x
 * and hub.y play no part there. terrain_factor stores the tilt ratio, refreshes the coordinates
 * with it and only then takes the bump mask, so the mask matches the new coordinates.
 */
#include "engine/third_game_physics/suspension_coords.h"

namespace torv::sim::exact {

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
    const F o[2] = {ee::sub(car.p.susp[0].offset, car.p.tire_radius[0]),
                    ee::sub(car.p.susp[1].offset, car.p.tire_radius[1])};
    for (int i = 0; i < 4; ++i) {
        const Wheel& w = car.w[i];
        const F h = ee::sub(ee::sub(ee::add(car.pos.z, w.hub.z), w.ground0), w.bump);
        car.susp_x[i] = ee::add(ee::mul(h, terrain), o[i / 2]);
    }
}

void terrain_factor(Car& car) {
    car.terrain = ee::div(car.ground_up.z, car.up.z);
    suspension_coords(car, car.terrain);
    car.bump_mask = static_cast<std::uint8_t>(bump_mask(car, 0));
}

unsigned bump_mask(const Car& car, unsigned high) {
    for (int i = 0; i < 4; ++i)
        if (car.susp_x[i] < car.p.susp[i / 2].bump_limit) high |= 1u << i;
    return high;
}

} // namespace torv::sim::exact
