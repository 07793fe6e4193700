/*
 * Sets omega for the step according to the clutch state, then derives rpm from it. The engaging
 * states rely on the clutch_engine and clutch_wheel values that clutch_engage stored earlier,
 * comparing them with the present speeds.
 */
#include "engine/third_game_physics/engine_speed.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_physics/car_index.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/hybrid_rear_axle.h"
#include "engine/third_game_physics/hybrid_store.h"

namespace torv::sim::exact {

namespace {

using ee::compare;
using ee::mul;

constexpr F kBrakeOpen = torv::ee::constants::kThreeQuarters;

F rpm_speed(const Car& car, int rpm) {
    return mul(ee::from_int(rpm), late_constants(car.emulation) ? F{0x3DD6774Eu} : F{0x3DD67750u});
}

// omega held at the rev limit + 10.
void cap(Car& car) {
    const F c = rpm_speed(car, car.p.e.rev_limit + 10);
    if (compare(car.omega, c) >= 0) car.omega = c;
}

// The cap, or omega +0 when `v` is negative.
void capped(Car& car, F v) {
    if (compare(v, F{}) < 0)
        car.omega = F{};
    else
        cap(car);
}

void lock(Car& car, F e) {
    car.clutch = 1;
    // Both counts last 0.2 seconds, 10 steps at 50 a second or 12 at 60.
    car.shift_lockout = car.emulation.steps_per_second == 50 ? 10 : 12;
    car.omega = e;
    capped(car, e);
}

void engaging(Car& car, F e) {
    const bool pedal = car.control != 1 && car.driver_kind == 0 && (car.pedal_style == 3 || car.pedal_style == 6) &&
                       car.clutch_req.bits == ee::constants::kOne.bits;
    // With the pedal styles 3 and 6 a full clutch request makes the wheels take the engine's speed
    // instead: omega 300 through ratio 10 sets the axles to 30, and radius 0.3 gives a rim speed
    // of 9.
    if (pedal) {
        const unsigned i = car.gear > 1 && car.p.d.kind == 2 ? 1u : car.gear;
        const F s = ee::div(car.omega, gear_ratio(car.p.d, i));
        car.axle_speed[0] = s;
        car.w[0].rim_speed = car.w[1].rim_speed = mul(s, car.p.tire_radius[0]);
        car.axle_speed[1] = s;
        car.w[2].rim_speed = car.w[3].rim_speed = mul(s, car.p.tire_radius[1]);
        car.clutch = 1;
        capped(car, car.omega);
        return;
    }
    // The speeds met if their order is now reversed or equal, so a crossing between steps is not
    // missed. Stored wheel 300 and engine 280, now e 299 and omega 305, lock at 299.
    const bool met = (compare(car.clutch_wheel, car.clutch_engine) >= 0 && compare(car.omega, e) >= 0) ||
                     (compare(car.clutch_engine, car.clutch_wheel) >= 0 && compare(e, car.omega) >= 0);
    if (met) {
        lock(car, e);
        return;
    }
    // A downshift opens again once the wheel side is down to idle. A start or upshift opens only
    // under hard braking, with the engine below idle + 500 or the car below 10 km/h.
    if (car.clutch == 3) {
        if (compare(rpm_speed(car, car.p.e.idle), car.clutch_wheel) >= 0) car.clutch = 0;
    } else if (compare(car.brake_pedal, kBrakeOpen) > 0) {
        const F kmh10 = late_constants(car.emulation) ? kLate.kmh10 : kEarly.kmh10;
        if (compare(car.omega, rpm_speed(car, car.p.e.idle + 500)) < 0 || compare(unsigned_value(car.speed), kmh10) < 0)
            car.clutch = 0;
    }
    capped(car, car.omega);
}

} // namespace

void engine_speed(Car& car, const Hybrid& hybrid) {
    const F e = car.clutch != 0 ? wheel_side_speed(car) : F{};
    switch (car.clutch) {
    case 0: {
        const F t = hybrid_car(car, hybrid) ? hybrid_open_clutch_torque(car, hybrid) : engine_torque(car, car.throttle);
        car.omega = ee::add(car.omega, mul(mul(t, car.p.d.inv_engine_inertia), car.dt));
        const F idle = rpm_speed(car, car.p.e.idle);
        if (compare(car.omega, idle) < 0) car.omega = idle;
        cap(car);
        break;
    }
    case 1: {
        const F w = car.p.d.kind == 1 || car.p.d.kind == 2 ? mul(car.later.ratio, e) : e;
        car.omega = w;
        capped(car, w);
        break;
    }
    case 2:
    case 3: engaging(car, e); break;
    default: cap(car); break; // no such clutch state: the engine only keeps its cap
    }
    // Runs last so that rpm reflects the omega already held to its limits; the rev limiter and
    // turbo read rpm, not omega.
    engine_rpm(car);
}

} // namespace torv::sim::exact
