/*
 * Ends a car's step by adding its accelerations to the velocity or by stopping it, and sets the
 * step length that this uses. step_length must therefore run before stop_hold, and the airborne
 * result is passed in by the caller.
 */
#include "engine/third_game_physics/stop_hold.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::compare;
using ee::mul;


void freeze(Car& car) {
    car.yaw_rate = F{};
    car.vel.x = F{};
    car.vel.y = F{};
    car.drive_sum = F{};
    car.a_x = F{};
    car.a_y = F{};
    car.lat_g = F{};
    car.speed = F{};
    car.lat_speed = F{};
}

// At 1 km/h or more, with a slip fade left on some wheel, or with no wheel flagged as braked, the
// car is not at rest.
bool moves_on(const Car& car) {
    const F kmh = release_constants(car.emulation).per_3_6;
    if (compare(car.speed, -kmh) <= 0 || compare(car.speed, kmh) >= 0) return true;
    bool braked = false;
    for (const Wheel& w : car.w) {
        if (!ee::is_zero(w.slip_fade)) return true;
        braked = braked || (w.flags & 2u) != 0;
    }
    return !braked;
}

} // namespace

bool airborne(const Car& car) {
    const F t = add(add(add(car.w[1].load, car.w[0].load), car.w[2].load), car.w[3].load);
    return ee::is_zero(t);
}

void stop_hold(Car& car, bool in_air) {
    // Tested before the air check, so it stops a car in flight too; unlike freeze it leaves the
    // accelerations and speeds.
    if (car.hold != 0) {
        car.drive_sum = F{};
        car.yaw_rate = F{};
        car.vel.x = F{};
        car.vel.y = F{};
        return;
    }
    if (in_air) return;
    if (car.race_hold != 0 || car.driver_kind == 8 || !moves_on(car)) {
        freeze(car);
        return;
    }
    const F h = mul(car.a_x, car.dt);
    const F v = mul(car.a_y, car.dt);
    car.vel.x = add(car.vel.x, add(mul(h, car.fwd.x), mul(v, car.lat.x)));
    car.vel.y = add(car.vel.y, add(mul(h, car.fwd.y), mul(v, car.lat.y)));
}

// The constant leads the products: the console's product of 1.0 and the step is the step
// itself only in this order, which a time scale of 1.0 must give.
void step_length(Car& car) {
    car.dt = mul(frame_step(car.emulation), car.time_scale);
    // Taken from the step rate, not from dt, so time_scale must not be zero.
    car.inv_dt = ee::div(car.emulation.steps_per_second == 50 ? ee::constants::kFifty : ee::constants::kSixty, car.time_scale);
}

void step_x51d(Car& car) {
    if (car.x51d != 0 && car.x51d != 255) --car.x51d;
}

} // namespace torv::sim::exact
