/*
 * Advances the car's forward speed in two passes, first by drive, rolling and drag, then by brake
 * and tyre slip forces. The split lets the second pass stop the car without pushing it backwards.
 */
#include "engine/third_game_physics/forward_step.h"

#include "engine/base/ee_math.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

void forward_step(Car& car) {
    using ee::add;
    using ee::mul;
    using ee::sub;
    F d{};
    for (int i = 0; i < 4; ++i) d = add(d, mul(car.t[i].steer_cos, car.w[i].fx_drive));
    car.drive_sum = add(add(d, car.drive_sum), car.rolling);

    F m{};
    for (int i = 0; i < 4; ++i)
        if (car.w[i].flags == 0) m = add(m, car.p.wheel_mass[i / 2]);
    car.inv_mass_eff = is_positive(m) ? ee::div(kOne, add(m, car.p.mass)) : car.p.inv_mass;

    const F f = add(add(car.drive_sum, car.x4d0), car.drag);
    car.a_x = add(car.a_x, mul(f, car.inv_mass_eff));
    car.speed = add(car.speed, mul(car.a_x, car.dt));
    // A car at rest skips the braking pass, which only opposes motion.
    if (ee::is_zero(car.speed)) return;

    F b{};
    for (int i = 0; i < 4; ++i) {
        const Wheel& w = car.w[i];
        F s, c;
        ee::sin_and_cos(w.slip_dir, s, c);
        b = sub(sub(add(b, mul(car.t[i].steer_cos, w.fx_brake)), mul(s, w.force_a)), mul(c, w.force_b));
    }
    const F q = mul(b, car.inv_mass_eff);
    const F v = add(car.speed, mul(q, car.dt));
    // If braking would bring the speed to zero or reverse it, the car stops exactly and a_x takes
    // just the deceleration needed: speed 0.1 with inv_dt 60 adds -6.
    if (is_positive(mul(car.speed, v))) {
        car.drive_sum = add(b, car.drive_sum);
        car.a_x = add(q, car.a_x);
        car.speed = v;
    } else {
        car.a_x = add(car.a_x, mul(car.inv_dt, -car.speed));
        car.speed = F{};
    }
}

} // namespace torv::sim::exact
