/*
 * Scales the torque curve by a factor for wear times a factor for oil, each read from a piecewise
 * linear band of the condition values.
 */
#include "engine/third_game_physics/engine_condition.h"

#include "engine/sim/exact/lookup.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

bool ignores_condition(const Behaviour& b) { return static_cast<int>(b.follows(Rule::engine_condition)) >= 3; }

} // namespace

F condition_factor(const Condition& c, F a, F b) {
    using namespace torv::ee;
    const auto& v = c.values;
    const F zero{};
    F f;
    // Wear from 0 to v[2] costs nothing, then the loss ramps to v[4] at v[3]: with 10, 0.1 and 20
    // for these, wear 15 gives 0.95. Below 0 the loss ramps to v[1] at v[0], and v[0] is negative
    // wherever it divides.
    if (compare(a, v[0]) < 0) {
        f = sub(kOne, v[1]);
    } else if (compare(a, zero) < 0) {
        const F p = mul(a, v[1]);
        const F q = div(p, v[0]);
        f = sub(kOne, q);
    } else if (compare(a, v[2]) <= 0) {
        f = sub(kOne, zero);
    } else if (compare(a, v[3]) < 0) {
        const F w = sub(a, v[2]);
        const F p = mul(w, v[4]);
        const F span = sub(v[3], v[2]);
        const F q = div(p, span);
        f = sub(kOne, q);
    } else {
        f = sub(kOne, v[4]);
    }
    F g;
    // Oil matters only below zero, where up to v[6] is added: v[5] -4 and v[6] 0.05 give 1.025 at
    // oil -2.
    if (compare(b, v[5]) < 0) {
        g = add(kOne, v[6]);
    } else if (compare(b, zero) >= 0) {
        g = kOne;
    } else {
        const F p = mul(b, v[6]);
        const F q = div(p, v[5]);
        g = add(kOne, q);
    }
    return mul(f, g);
}

F condition_factor(const Behaviour& behaviour, const Condition& c, F a, F b) {
    if (ignores_condition(behaviour)) return kOne;
    return condition_factor(c, a, b);
}

F full_throttle_torque(const Car& car, const Condition& c, F w) {
    const auto& t = car.p.e.torque;
    // A count beyond the curve's 16 points reads only those.
    const auto n = static_cast<std::int16_t>(t.n > 16 ? 16 : t.n);
    const F v = lookup_bisect(n, t.x.data(), t.y.data(), w);
    const F k = ignores_condition(car.emulation) ? kOne : condition_factor(c, car.engine_wear, car.oil);
    return ee::mul(v, k);
}

F friction_torque(const Car& car, F w) { return ee::mul(car.p.e.friction, w); }

} // namespace torv::sim::exact
