/*
 * Advances the rim speeds of each axle by its differential type. Type 0 integrates each wheel
 * alone, type 1 ties both to the axle, and the rest place the wheels evenly around the axle's
 * speed. Torques and axle speeds must be set beforehand; diff_lock carries the locked state of
 * types 3 and 4 from step to step.
 */
#include "engine/third_game_physics/wheel_speeds.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/lock_transfer.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::mul;
using ee::sub;

using torv::ee::constants::kTwo;

// Both rim speeds at the axle's speed.
void locked(Car& car, int a) {
    const F c = mul(car.p.tire_radius[a], car.axle_speed[a]);
    car.w[2 * a + 1].rim_speed = c;
    car.w[2 * a].rim_speed = c;
}

// Each wheel of the axle integrates its own torque; a braked wheel never turns through zero.
void free_wheels(Car& car, int a) {
    for (int i = 2 * a; i < 2 * a + 2; ++i) {
        const F old = car.w[i].rim_speed;
        F s = add(old, mul(mul(car.t[i].torque, car.p.d.wheel_gain[a]), car.dt));
        // An old speed of 0 counts as crossed, so a brake holds a standing wheel. With brake
        // torque, a step from 0.2 to -0.1 ends at 0; without it the wheel may reverse.
        const bool crossed = ee::is_zero(old) || (is_negative(old) && is_positive(s)) || (is_positive(old) && is_negative(s));
        if (!ee::is_zero(car.t[i].brake_torque) && crossed) s = F{};
        car.w[i].rim_speed = s;
    }
}

} // namespace

void wheel_speeds(Car& car) {
    const auto& d = car.p.d;
    for (int a = 0; a < 2; ++a) {
        const int l = 2 * a, r = 2 * a + 1;
        const F f = sub(car.w[l].rim_speed, car.w[r].rim_speed);
        const LockTransfer transfer{f, car.t[l], car.t[r]};
        const std::uint8_t type = d.diff_type[a];
        if (type == 0) {
            free_wheels(car, a);
            continue;
        }
        if (type == 1) {
            locked(car, a);
            continue;
        }
        if (type == 3 || type == 4) {
            const F t = car.drive_torque[a];
            const F lock = is_negative(t) ? mul(d.diff_decel[a], magnitude(t)) : mul(t, d.diff_accel[a]);
            const F o = lock < d.diff_initial[a] ? d.diff_initial[a] : lock;
            if (car.diff_lock[a] != 0) {
                const F dt = sub(car.t[l].torque, car.t[r].torque);
                const F band = mul(kTwo, o);
                // The lock holds while the torque difference stays within twice o, limits
                // included: with o 100, a difference of 200 still holds. Beyond that the axle
                // unlocks and takes the ordinary split in this same step.
                if (!(dt > band || dt < F(band.bits ^ ee::kSignBit))) {
                    locked(car, a);
                    continue;
                }
                car.diff_lock[a] = 0;
            }
            transfer(o);
        } else if (type == 5) {
            const F q = mul(f, f);
            // The transfer grows with the square of the speed difference up to diff_initial: with
            // 20 there, a difference of 3 gives 9 and one of 5 gives 20, before the diff_accel
            // factor.
            const F o = d.diff_initial[a] < q ? d.diff_initial[a] : q;
            transfer(mul(d.diff_accel[a], o));
        }
        const F h = mul(f, kHalf);
        const F dt = sub(car.t[l].torque, car.t[r].torque);
        const F v = mul(mul(dt, d.wheel_gain[a]), kHalf);
        F k = add(h, mul(v, car.dt));
        // A negative product means the speed difference would change sign within the step. From f
        // 2 and a change of -1.5, k would be -0.5; it becomes 0, both wheels take the axle's
        // speed, and types 3 and 4 lock.
        if (is_negative(mul(f, k))) {
            if (type == 3 || type == 4) car.diff_lock[a] = 1;
            k = F{};
        }
        const F c = mul(car.p.tire_radius[a], car.axle_speed[a]);
        car.w[l].rim_speed = add(c, k);
        car.w[r].rim_speed = sub(c, k);
    }
}

} // namespace torv::sim::exact
