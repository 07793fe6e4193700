/*
 * Gathers each wheel's position, contact plane and slip into one effect record, leaving the car
 * untouched. The axes change on the way: the car's height becomes the middle coordinate and its y,
 * negated, the third.
 */
#include "engine/third_game_physics/tyre_effect_requests.h"

#include "engine/sim/exact/table_readers.h"

namespace torv::sim::exact {

std::array<TyreEffect, 4> tyre_effect_requests(const Car& car) {
    // The two values of 0.05 differ in the last bit only, which keeps results exact for either
    // constant set.
    const F twentieth = !late_constants(car.emulation) ? F{0x3D4CCCCDu} : F{0x3D4CCCCCu};
    std::array<TyreEffect, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const Wheel& w = car.w[i];
        const Ground& g = car.g[i];
        TyreEffect& e = out[i];
        e.wheel = i;
        e.surface = w.surface;
        e.x = ee::add(car.pos.x, w.hub.x);
        e.ground = w.ground0;
        e.z = -ee::add(car.pos.y, w.hub.y);
        e.heading = ee::add(car.heading, w.steer);
        e.ground_attr = g.attr_a;
        e.normal = g.normal;
        e.plane_d = ee::sub(g.plane_d, ee::mul(g.normal.y, twentieth));
        e.smoke = w.smoke_emit;
        e.slip = w.slip_ratio;
        e.hub_speed = w.hub_vx;
        e.rim_speed = w.rim_speed;
        e.flags = g.flags;
    }
    return out;
}

} // namespace torv::sim::exact
