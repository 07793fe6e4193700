/*
 * Stores all four steering angles first, then derives each wheel's sine and cosine from the stored
 * angle, so the three values agree.
 */
#include "engine/third_game_physics/wheel_steer.h"

#include "engine/base/ee_math.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

F wheel_steer_angle(const Params& p, int wheel, F command) {
    F steered{};
    if (wheel < 2) {
        const int k = is_negative(command) ? 1 - wheel : wheel;
        steered = ee::mul(command, p.steer_ratio[k]);
    }
    // The rear wheels keep steered at zero, so wheel 3 gets just toe[1].
    const F toe = wheel % 2 == 0 ? -p.toe[wheel / 2] : p.toe[wheel / 2];
    return ee::add(steered, toe);
}

void wheel_steer(Car& car) {
    for (int i = 0; i < 4; ++i) car.w[i].steer = wheel_steer_angle(car.p, i, car.steer_cmd);
    for (int i = 0; i < 4; ++i) ee::sin_and_cos(car.w[i].steer, car.t[i].steer_sin, car.t[i].steer_cos);
}

} // namespace torv::sim::exact
