/*
 * Updates two per-wheel states: brake heat, from braking work against cooling, and a flap that
 * flutters with wheel speed. The flap chases a random target through a damped spring, drawing one
 * number per wheel from a shared state. Wheel count and order therefore decide which number each
 * wheel gets, and a repeatable run needs the same starting state.
 */
#include "game/sim/rules/brake_heat.h"

#include "engine/base/ee_constants.h"

#include <bit>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kTwo;
using torv::ee::constants::kTenth;
constexpr F kSpring{0x43FA0000u};       // 500.0
using torv::ee::constants::kTen;
constexpr F kDamper = kTen; // 10.0
using torv::ee::constants::kStep;

F magnitude(F a) { return F{a.bits & torv::ee::kMaxMagnitude}; }

// 2 x a by its exponent: zero stays, the largest exponent saturates to the largest value.
F doubled(F a) {
    const std::uint32_t e = torv::ee::exponent_field(a);
    if (e == 0) return a;
    if (e == 255) return F{(a.bits & torv::ee::kSignBit) | torv::ee::kMaxMagnitude};
    return F{a.bits + (1u << 23)};
}

} // namespace

void brake_heat(torv::sim::exact::Car& car, const WheelLayout& layout, const torv::sim::exact::BrakeHeatConsts& consts,
                const std::array<F, 2>& factors) {
    const F heat_gain = consts.values[0], cool_gain = consts.values[1], cool_speed = consts.values[2],
            rest_heat = consts.values[3];
    const bool braking = !torv::ee::is_zero(car.brake_pedal);
    const int wheels = layout.wheel_count();
    for (int i = 0; i < wheels; ++i) {
        auto& w = car.w[i];
        const int axle = layout.wheel_axle(i) & 1;
        const F c = magnitude(w.rim_speed);
        const F h0 = w.brake_heat;
        const F f = mul(factors[axle], car.p.brake_torque[axle]);
        const F j = mul(mul(w.brake, f), c);
        // Heating needs the pedal: brake force applied without it adds no heat, while cooling goes
        // on.
        const F x = braking ? mul(j, heat_gain) : F{};
        // Cooling grows with rim speed, and `cool_speed` is the share that remains at standstill.
        // It also scales with heat plus `rest_heat`.
        const F n = mul(mul(add(c, cool_speed), cool_gain), add(h0, rest_heat));
        const F h = add(h0, mul(sub(x, n), car.dt));
        w.brake_heat = compare(h, kOne) > 0 ? kOne : (compare(h, F{}) < 0 ? F{} : h);
    }
}

F random_float(std::uint32_t& state, F scale) {
    // The arithmetic wraps at 32 bits, which the sequence relies on.
    state = state * 17u + 17u;
    const std::uint32_t x = state ^ std::rotl(state, 16);
    // Zero has no top bit to take an exponent from, so it is answered apart.
    if (x == 0) return mul(F{}, scale);
    const int n = 31 - std::countl_zero(x);
    const std::uint32_t m = (n >= 24 ? x >> (n - 24) : x << (24 - n)) & 0x7FFFFFu;
    // The top bit's position sets the exponent: n = 31 gives field 126, a value from 0.5 up to but
    // not including 1. Smaller n halves the range each time, so `u` stays below 1.
    const F u{static_cast<std::uint32_t>(95 + n) << 23 | m};
    return mul(u, scale);
}

void flaps(torv::sim::exact::Car& car, const WheelLayout& layout, std::uint32_t& state) {
    const int wheels = layout.wheel_count();
    for (int i = 0; i < wheels; ++i) {
        auto& w = car.w[i];
        const F e = w.flap, v = w.flap_v;
        const F h = magnitude(mul(w.hub_vx, kTenth));
        // With the next line, `a` equals h up to a cap of 2, reached at a hub speed of 20.
        const F d = compare(h, kTwo) < 0 ? sub(h, kOne) : kOne;
        const F a = add(d, kOne);
        const F r = random_float(state, kOne);
        // The target lies between -1 and 2a - 1. A standing wheel has a = 0 and rests at -1; at h
        // = 1 it ranges from -1 to 1, and faster wheels can aim past the upper stop.
        const F t = sub(doubled(mul(a, r)), kOne);
        const F force = sub(mul(sub(t, e), kSpring), mul(v, kDamper));
        // Uses the fixed step, not `car.dt` as the heat does, and moves the flap with the new
        // speed.
        F vn = add(v, mul(force, kStep));
        F en = add(e, mul(vn, kStep));
        if (compare(en, kMinusOne) < 0) {
            en = kMinusOne;
            // Hitting a stop clears the speed, so the flap can leave it on the next step.
            vn = F{};
        } else if (compare(en, kOne) > 0) {
            en = kOne;
            vn = F{};
        }
        w.flap = en;
        w.flap_v = vn;
    }
}

} // namespace kelv::sim::rules
