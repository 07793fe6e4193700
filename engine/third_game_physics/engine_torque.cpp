/*
 * Computes engine torque from throttle in two layers. engine_torque turns the throttle into a
 * boost-limited one for turbo engines and keeps the turbo state; engine_output then picks the
 * electric or combustion model, and both end in power_cap. The steps share the car's turbo fields,
 * so their order decides whether they see the last load or the new one.
 */
#include "engine/third_game_physics/engine_torque.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/lookup.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/third_game_physics/car_index.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/driveline.h"
#include "engine/third_game_physics/turbo.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::compare;
using ee::div;
using ee::from_int;
using ee::is_zero;
using ee::mul;
using ee::sub;
namespace k = ee::constants;

constexpr F kMotorRpm = 0x3DD67750u;    // rpm to rad/s, the same for every release
constexpr F kFadeBand = 0x3CA3D70Au;    // 0.02
constexpr F kKmh5 = 0x3FB1C71Du;        // 5 km/h
constexpr F kRpmStep = torv::ee::constants::kPadUnit; // 1/4096
constexpr F kIntakeFloor = 0x3D800000u; // 0.0625
constexpr F kRearm = 0x3F666666u;       // 0.9
constexpr F kLift = torv::ee::constants::kThreeQuarters;
constexpr F kSpoolOffset = 0xBF400000u; // -0.75
constexpr F kBlowoffScale = 0x3B800000u;
constexpr F kSpoolScale = 0x43000000u; // 128

// x held to [0, 1]: a value below zero gives +0.
F unit_range(F x) {
    if (compare(x, F{}) < 0) return F{};
    if (compare(x, k::kOne) > 0) return k::kOne;
    return x;
}

F combustion_output(Car& car, F throttle) {
    const int limit = car.p.e.rev_limit;
    // The cut starts at the limit and ends only more than 500 rpm below it: a limit of 7000 cuts
    // at 7000 and releases under 6500, so the limiter does not flicker.
    if (car.rev_limiter != 0) {
        if (car.rpm < limit - 500) car.rev_limiter = 0;
    } else if (car.rpm >= limit) {
        car.rev_limiter = 1;
    }
    // Adding friction before the throttle and taking it off after makes full throttle give
    // torque_wot and a closed or cut one give minus the friction.
    const F d = car.rev_limiter != 0 ? F{} : mul(add(car.torque_wot, car.torque_friction), throttle);
    const F t = sub(d, car.torque_friction);
    return power_cap(car.p.e, t, car.omega);
}

// The regeneration lost to the driven wheels' locking: 1.0 down to 0 at twice the scaled
// braking slip peak.
F lock_fade(const Car& car) {
    const std::uint8_t layout = car.p.d.layout;
    const bool front = layout == 1 || layout == 2 || layout == 3 || layout == 7;
    const bool rear = layout != 1 && layout != 2;
    F h = k::kOne;
    for (int i = 0; i < 4; ++i) {
        if (i < 2 ? !front : !rear) continue;
        const F peak = mul(tire_record(car.p, i, car.w[i].surface).slip_brake, car.p.brake_slip_scale[i / 2]);
        if (is_zero(peak)) continue;
        // The worst driven wheel decides. A scaled peak of 0.1 gives 1 up to slip 0.1, 0.5 at 0.15
        // and 0 from 0.2; a zero peak is skipped because it divides.
        const F b = unit_range(sub(k::kTwo, div(car.w[i].slip_ratio, peak)));
        if (compare(b, h) < 0) h = b;
    }
    return h;
}

F electric_output(Car& car, F throttle) {
    if (car.race_hold != 0 || car.hold != 0) return F{};
    const bool held = car.electric.shift_held != 0;
    const F u = held ? F{} : throttle;
    const F motor = mul(driven_axle_speed(car), gear_ratio(car.p.d, car.gear));
    const F s = unsigned_value(motor);
    const F top = mul(from_int(car.p.e.rev_limit), kMotorRpm);
    // Drive fades over the last 2 percent below top speed: with top 1000, 990 gives 0.5.
    // rev_limiter is on whenever this fade is.
    const F q = unit_range(div(sub(top, s), mul(top, kFadeBand)));
    car.rev_limiter = compare(q, k::kOne) < 0 ? 1 : 0;
    const F f = mul(car.p.e.friction, motor);
    const auto& curve = car.p.e.torque;
    const auto n = static_cast<std::int16_t>(held_count(curve.n, curve.x.size()));
    const F t = lookup_bisect(n, curve.x.data(), curve.y.data(), s);
    F e = sub(mul(mul(add(t, unsigned_value(f)), u), q), f);
    F z = k::kOne;
    if (!held) {
        // Regeneration blends out over the first tenth of the pedal, so 0.05 leaves half, and
        // beyond a tenth the drive torque returns alone. During a held shift the pedal is ignored
        // and regeneration stays full.
        const F v = sub(k::kOne, mul(car.throttle_pedal, k::kTen));
        if (compare(v, F{}) < 0) return power_cap(car.p.e, e, s);
        z = ee::min(v, k::kOne);
    }
    if (!is_zero(z) && !is_zero(motor)) {
        F g = car.electric.max_torque;
        // At high speed the generator is limited by power, torque being power over speed; the z
        // and motor tests above keep this divisor from being zero.
        const F by_power = div(car.electric.power, s);
        if (compare(by_power, g) < 0) g = by_power;
        g = mul(g, z);
        // Regeneration falls to nothing towards standstill, where the creep torque of
        // brakes_and_clutch grows instead.
        g = mul(g, unit_range(div(s, mul(kKmh5, unsigned_value(car.p.d.gear_speed[1])))));
        g = mul(g, lock_fade(car));
        if (is_positive(motor))
            e = sub(e, g);
        else if (is_negative(motor))
            e = add(e, g);
    }
    return power_cap(car.p.e, e, s);
}

void lag_step(Car& car, F target) {
    for (int s = 0; s < 2; ++s) {
        if (is_zero(car.p.e.turbo_peak[s])) continue;
        // Each turbo closes part of its gap to the target: lag 1000, target 3000, rate 3 and dt
        // 1/60 add 100. A sum with bit 15 set, such as one below zero, is stored as 0.
        const std::int32_t n =
            ee::to_int(mul(mul(sub(target, from_int(car.turbo_lag[s])), car.p.e.turbo_rate[s]), car.dt));
        const auto sum = static_cast<std::uint16_t>(static_cast<std::uint32_t>(car.turbo_lag[s]) + static_cast<std::uint32_t>(n));
        car.turbo_lag[s] = (sum & 0x8000u) != 0 ? std::int16_t{0} : static_cast<std::int16_t>(sum);
    }
}

void intake_step(Car& car, F throttle, F load) {
    // The closed-throttle share shrinks with rpm, 0.375 at 2048, down to its floor of 0.0625 from
    // 7168 on. The intake then moves halfway to the new value each step.
    const F o = mul(mul(from_int(car.rpm), kRpmStep), k::kQuarter);
    F w = sub(k::kHalf, o);
    if (compare(w, F{}) < 0 || compare(unsigned_value(w), kIntakeFloor) < 0) w = kIntakeFloor;
    const F h = add(load, mul(sub(k::kOne, throttle), w));
    car.intake = mul(add(car.intake, h), k::kHalf);
}

void blowoff_step(Car& car, F throttle) {
    car.blowoff = F{};
    // One lift gives one pulse: it fires when the throttle drops below 0.75 and cannot fire again
    // until the throttle has passed 0.9. blowoff is cleared every call, so the pulse lasts one
    // step.
    if (car.blowoff_state == 1 && compare(throttle, kRearm) > 0) car.blowoff_state = 0;
    if (car.blowoff_state == 0 && (is_zero(throttle) || compare(throttle, kLift) < 0)) {
        const F point = late_constants(car.emulation) ? F{0x3F4CCCCCu} : F{0x3F4CCCCDu};
        const F m = sub(car.turbo_load, point);
        car.blowoff_state = 1;
        car.blowoff = mul(compare(m, F{}) < 0 ? F{} : m, kBlowoffScale);
    }
}

void spool_step(Car& car, F torque) {
    const F v = add(car.turbo_load_prev, kSpoolOffset);
    if (compare(v, F{}) <= 0 || compare(torque, F{}) <= 0) {
        car.turbo_spool = 1;
        return;
    }
    const bool late = late_constants(car.emulation);
    F p = v;
    // Below torque 588 the excess load is scaled by torque / 588: excess 0.5 at torque 294 gives
    // 0.25, squared and times 128 is 8. Results stay in 1 to 127, since 0 marks an engine without
    // a turbo.
    if (compare(torque, late ? F{0x4412FFFFu} : F{0x44130000u}) < 0)
        p = mul(mul(v, torque), late ? F{0x3ADEE95Du} : F{0x3ADEE95Cu});
    const std::int32_t n = ee::to_int(mul(mul(p, p), kSpoolScale));
    car.turbo_spool = n < 2 ? 1 : n > 127 ? 127 : static_cast<std::uint8_t>(n);
}

} // namespace

F power_cap(const Engine& engine, F torque, F speed) {
    if (engine.power_cap_on == 0) return torque;
    const F p = mul(torque, speed);
    const F l = engine.power_cap;
    const F s = engine.power_cap_soft;
    // Between the knee and the cap, power bends smoothly to its ceiling. Cap 200 and soft 0.2 put
    // the knee at 160 and the ceiling at 180; a raw 180 becomes 200 * 0.9 - 400 / 80 = 175. With
    // soft 0 the knee is the cap itself, so the division by soft is never reached.
    const F knee = mul(l, sub(k::kOne, s));
    if (compare(p, knee) <= 0) return torque;
    F c = mul(l, sub(k::kOne, mul(s, k::kHalf)));
    if (compare(p, l) < 0) {
        const F gap = sub(l, p);
        c = sub(c, div(mul(gap, gap), mul(doubled(s), l)));
    }
    const F r = div(c, speed);
    return compare(r, torque) < 0 ? r : torque;
}

F engine_output(Car& car, F throttle) {
    return car.electric.on == 1 ? electric_output(car, throttle) : combustion_output(car, throttle);
}

F engine_torque(Car& car, F throttle) {
    const Engine& e = car.p.e;
    if (is_zero(e.boost_max)) {
        car.turbo_load = throttle;
        car.turbo_spool = 0;
        car.turbo_load_prev = throttle;
        return engine_output(car, throttle);
    }
    const F c = boost(e, car.rpm, car.rpm);
    car.turbo_load_prev = car.turbo_load;
    // The target uses last step's load against the full boost at this rpm: load 0.9 of 1.2 at 3000
    // rpm aims the lags at 2250.
    lag_step(car, div(mul(car.turbo_load, from_int(car.rpm)), c));
    const F l = mul(throttle, boost(e, car.turbo_lag[0], car.turbo_lag[1]));
    intake_step(car, throttle, l);
    // Must run before turbo_load is overwritten, because the pulse is sized by the load from
    // before the lift.
    blowoff_step(car, throttle);
    car.turbo_load = l;
    // The engine sees the share of full boost reached so far, never more than 1, so lag acts as a
    // smaller throttle.
    const F u = compare(l, c) < 0 ? div(l, c) : k::kOne;
    car.turbo_pitch = static_cast<std::uint16_t>(car.turbo_lag[0] > car.turbo_lag[1] ? car.turbo_lag[0] : car.turbo_lag[1]);
    const F t = engine_output(car, u);
    if (compare(e.boost_max, F{}) > 0) spool_step(car, t);
    return t;
}

} // namespace torv::sim::exact
