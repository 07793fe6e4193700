/*
 * Advances the slip filter first, then scales the squared-speed drag and both downforces by
 * factors blended from the value just stored.
 */
#include "engine/third_game_physics/aero.h"

#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

void aero(Car& car, const Slipstream& slip) {
    using ee::add;
    using ee::compare;
    using ee::mul;
    using ee::sub;
    const auto& s = slip.values;
    const F d = mul(car.speed, car.speed);
    F g;
    if (!ee::is_zero(car.slip_target)) {
        g = add(car.slip_filter, mul(mul(car.slip_target, s[2]), car.dt));
        if (compare(g, kOne) > 0) g = kOne;
    } else {
        g = sub(car.slip_filter, mul(s[3], car.dt));
        if (compare(g, F{}) < 0) g = F{};
    }
    car.slip_filter = g;
    const F w = sub(kOne, g);
    // Filter 0 makes w 1 and the factor 1; filter 1 leaves s[0]. With s[0] 0.8 and filter 0.5 it
    // is 0.8 + 0.2 x 0.5 = 0.9.
    const F h = add(s[0], mul(sub(kOne, s[0]), w));
    const F a = mul(car.p.drag_coef, mul(h, d));
    car.drag = is_negative(car.speed) ? a : -a;
    const F o = add(s[1], mul(sub(kOne, s[1]), w));
    const F v = mul(o, d);
    car.downforce[0] = mul(car.p.downforce_coef[0], v);
    car.downforce[1] = mul(car.p.downforce_coef[1], v);
}

} // namespace torv::sim::exact
