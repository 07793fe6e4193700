/*
 * Splits a hybrid's throttle between the engine and the rear motor and books the motor's energy in
 * the store. The pedal is measured against the engine's part of the power: at or below it the
 * demand is -1 and the motor recovers, above it the demand climbs until the motor can drive.
 * hybrid_rear_torque turns that demand into torque and energy, while hybrid_open_clutch_torque
 * lets the engine feed the store instead. Both change the store and flow meter held in the car, so
 * a second call in the same step would count the energy twice.
 */
#include "engine/third_game_physics/hybrid_rear_axle.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/hybrid_store.h"

#include <algorithm>

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::div;
using ee::mul;
using ee::sub;

// The engine's power over the engine's plus twice the rear motor's.
F engine_share(const Car& car, const Hybrid& h, const HybridConstants& c) {
    // With 200 from the engine and 50 in h1 the share is 200 / 300, about 0.67.
    const F torque = add(car.torque_wot, car.torque_friction);
    const F power = mul(mul(torque, rpm_value(car)), c.power_factor);
    return div(power, add(add(power, h.h1), h.h1));
}

// a when it is the smaller, else b.
F smaller(F a, F b) { return a < b ? a : b; }

} // namespace

F hybrid_demand(const Car& car, const Hybrid& h) {
    const F share = engine_share(car, h, hybrid_constants(car.emulation));
    const F pedal = car.clutch == 2 ? car.throttle_pedal : car.throttle;
    if (pedal <= share) return kMinusOne;
    // With a share of 0.5, a pedal of 0.75 and a full level, x is 1 and the demand 0; a level of
    // 0.5 halves x and gives -0.5, so a low store turns driving into recovery.
    F x = div(doubled(sub(pedal, share)), sub(kOne, share));
    x = mul(x, hybrid_level(car, h));
    const int gear = car.gear;
    if (static_cast<std::int8_t>(h.raw[2]) >= gear) {
        x = F{};
    } else if (x > kOne && (gear > static_cast<std::int8_t>(h.raw[1]) || gear < static_cast<std::int8_t>(h.raw[0]))) {
        // Outside the gear range x stops at 1, so the demand cannot pass 0 and the motor may
        // recover but not drive.
        x = kOne;
    }
    return sub(x, kOne);
}

F hybrid_wanted_lateral(const Car& car) {
    const F b = div(mul(car.speed, ee::tan(car.steer_cmd)), car.p.wheelbase);
    const F wanted = mul(car.speed, b);
    const int side = car.steer_cmd > F{} ? 1 : 0;
    const TireRecord& tyre = tire_record(car.p, side, car.w[side].surface);
    const F at = magnitude(mul(kOneAndHalf, car.steer_cmd));
    // A count from car state past the curve's arrays reads their capacity.
    const auto points = static_cast<std::int16_t>(std::min<int>(tyre.curve_a.n, static_cast<int>(tyre.curve_a.x.size())));
    const F limit = doubled(mul(lookup(points, tyre.curve_a.x.data(), tyre.curve_a.y.data(), at), tyre.grip));
    F result = smaller(magnitude(limit), magnitude(wanted));
    // The result has a clear sign bit after the two magnitudes, so the xor simply copies the sign
    // of steer_cmd.
    if (!ee::is_zero(car.steer_cmd)) result.bits ^= car.steer_cmd.bits & ee::kSignBit;
    return result;
}

F hybrid_engine_throttle(const Car& car, const Hybrid& h) {
    const F r = div(car.throttle, engine_share(car, h, hybrid_constants(car.emulation)));
    return r > kOne ? kOne : r;
}

F hybrid_rear_torque(Car& car, const Hybrid& h) {
    const HybridConstants& c = hybrid_constants(car.emulation);
    const F demand = hybrid_demand(car, h);
    F sum{};
    for (int k = 2; k < 4; ++k) {
        if (ee::is_zero(car.w[k].brake)) continue;
        sum = add(sum, mul(magnitude(mul(car.t[k].react_brake, car.w[k].rim_speed)), c.recovery_factor));
    }
    // Braking energy goes in before any draw below, so this step's drive can already use it; the
    // demand was read earlier and still reflects the old level.
    hybrid_charge(car, h, mul(smaller(h.fives[1], sum), car.dt));
    const F rpm = rpm_value(car);
    const F available = div(mul(h.h1, c.torque_factor), rpm);
    if (demand <= F{}) {
        const F t = smaller(h.tens[3], available);
        const F result = mul(t, demand);
        const F p = div(mul(t, rpm), c.torque_factor);
        // The demand is zero or negative here, so the negation makes the charge positive while the
        // returned torque stays negative.
        hybrid_charge(car, h, mul(-mul(p, demand), car.dt));
        return result;
    }
    const F t = smaller(h.tens[1], available);
    const F p = div(mul(t, rpm), c.torque_factor);
    const F torque = mul(t, demand);
    const F energy = mul(mul(p, demand), car.dt);
    // Torque shrinks to what the store delivered: asking for 10 with 4 left gives 0.4 of it.
    return mul(torque, div(hybrid_draw(car, h, energy), energy));
}

F hybrid_open_clutch_torque(Car& car, const Hybrid& h) {
    if (div(hybrid_store(car), h.power) >= kOne) return engine_torque(car, car.throttle);
    const HybridConstants& c = hybrid_constants(car.emulation);
    const F rpm = rpm_value(car);
    const F by_power = div(mul(h.h13, c.torque_factor), rpm);
    const F by_share = mul(car.torque_wot, h.h12_percent);
    const F governor = mul(sub(h.h10_hundred, rpm), h.h11_per_100000);
    const F load = by_power < by_share ? by_power : by_share;
    // The throttle that nets the load, taking torque as linear from -friction to torque_wot: with
    // 200, 50 and a load of 50 it is 100 / 250 = 0.4.
    const F needed = div(add(load, car.torque_friction), add(car.torque_wot, car.torque_friction));
    F wanted = add(governor, needed);
    if (is_negative(wanted)) wanted = F{};
    F throttle = car.throttle < wanted ? wanted : car.throttle;
    if (throttle > kOne) throttle = kOne;
    car.throttle = throttle;
    const F torque = engine_torque(car, throttle);
    hybrid_charge(car, h, mul(mul(mul(load, rpm), c.power_factor), car.dt));
    return sub(torque, load);
}

} // namespace torv::sim::exact
