/*
 * Turns a throttle value into output torque and picks the shift points. engine_torques stores
 * torque_wot and torque_friction for the current omega; engine_output reads them back from the
 * car, so they must be fresh before any output is asked for. engine_torque wraps engine_output
 * with the turbocharger and hands the result to fuel_use. The limiter flag, turbo load and turbo
 * lag live in the car between steps, so a second engine_torque call in one step advances the lag
 * twice.
 */
#include "game/sim/rules/engine.h"

#include "engine/sim/exact/lookup.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/wear.h"

namespace kelv::sim::rules {

namespace {

using namespace engine_constants;
using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;

bool less(F a, F b) { return compare(a, b) < 0; }

} // namespace

// condition_factor reads these by index: 0 to 4 are the engine's, 5 to 8 the oil's. Reordering
// here changes its meaning silently.
std::array<F, 9> condition_figures(const ConditionTable& t) {
    return {t.engine_break_in, t.engine_break_in_loss, t.engine_wear_start, t.engine_wear_end, t.engine_wear_loss,
            t.oil_fresh,       t.oil_effect,           t.oil_wear_start,    t.oil_wear_end};
}

void engine_torques(Car& car, const DriveExtra& extra, const std::array<F, 9>& condition, bool flag) {
    const auto& torque = extra.e.torque;
    const std::int16_t n = torque.n < 24 ? torque.n : std::int16_t{24};
    const F wot = torv::sim::exact::lookup_bisect(n, torque.x.data(), torque.y.data(), car.omega);
    car.torque_wot = mul(wot, condition_factor(car, condition, flag));
    car.torque_friction = mul(extra.e.friction, car.omega);
}

F condition_factor(const Car& car, const std::array<F, 9>& c, bool flag) {
    if (wear_off(car) != 0) return kOne;
    const F e = car.engine_wear;
    F h;
    // Below zero is break-in: the loss is full under c[0] and fades linearly to none at 0. With
    // c[0] = -100, c[1] = 0.05 and e = -50, the factor is 1 - 0.025 = 0.975.
    if (less(e, c[0])) {
        h = sub(kOne, c[1]);
    } else if (less(e, F{})) {
        h = sub(kOne, div(mul(e, c[1]), c[0]));
    } else if (compare(e, c[2]) <= 0) {
        h = kOne;
    } else if (less(e, c[3])) {
        h = sub(kOne, div(mul(sub(e, c[2]), c[4]), sub(c[3], c[2])));
    } else {
        h = sub(kOne, c[4]);
    }
    const F o = car.oil;
    F j;
    if (less(o, c[5])) {
        j = add(kOne, c[6]);
    } else if (less(o, F{})) {
        // The gain fades from c[6] at c[5] to nothing at 0. The flag is tested after this, so it
        // leaves the fresh-oil gain in place.
        j = add(kOne, div(mul(o, c[6]), c[5]));
    } else if (flag || compare(o, c[8]) <= 0) {
        j = kOne;
    } else {
        F m = div(sub(o, c[8]), sub(c[7], c[8]));
        if (compare(m, kOne) > 0) m = kOne;
        j = sub(kOne, mul(c[6], m));
    }
    return mul(h, j);
}

F engine_output(Car& car, const EngineCopy& e, F a) {
    bool cut;
    if (car.rev_limiter != 0) {
        // Hysteresis: with rev_limit 7000 the cut starts at 7000 rpm and holds down to 6500; the
        // first step below that clears the flag.
        cut = int{car.rpm} >= int{e.rev_limit} - 500;
        if (!cut) car.rev_limiter = 0;
    } else {
        cut = int{car.rpm} >= int{e.rev_limit};
        if (cut) car.rev_limiter = 1;
    }
    // Friction is added before scaling and taken off after, so full throttle gives torque_wot and
    // zero throttle gives -torque_friction. A cut therefore leaves engine braking.
    const F l = cut ? F{} : mul(a, add(car.torque_wot, car.torque_friction));
    F t = sub(l, car.torque_friction);
    if (e.power_cap_on != 0) {
        const F p = mul(t, car.omega);
        // The cap bends in smoothly. With cap 100 and softness 0.2 it starts at power 80; 90
        // becomes 90 - 100/40 = 87.5, and 100 or more becomes 90. With softness 0 the start is the
        // cap itself, so the division by the softness is not reached.
        if (less(mul(e.power_cap, sub(kOne, e.power_cap_soft)), p)) {
            F z = mul(e.power_cap, sub(kOne, mul(e.power_cap_soft, kHalf)));
            if (less(p, e.power_cap)) {
                const F gap = sub(e.power_cap, p);
                z = sub(z, div(mul(gap, gap), mul(e.power_cap, add(e.power_cap_soft, e.power_cap_soft))));
            }
            t = torv::ee::min(t, div(z, car.omega));
        }
    }
    return t;
}

F engine_output_torque(Car& car, const DriveExtra& extra, F a) { return engine_output(car, extra.e, a); }

// Past the knee, whatever the shape, the boost falls a quarter as steeply as shape 0 rises. With
// coef = peak / knee², shape 0 is 0 at speed 0, peak at the knee and 0 again at three times the
// knee.
F turbo_stage(const EngineCopy& e, std::int16_t s, int stage) {
    const int k = stage & 1;
    const int knee = e.turbo_knee[k];
    const F p = e.turbo_peak[k];
    const F q = e.turbo_coef[k];
    const F d = from_int(int{s} - knee);
    if (int{s} < knee) {
        const F x = from_int(s);
        switch (e.turbo_shape[k]) {
        case 0: return sub(p, mul(mul(d, q), d));
        case 1: return mul(mul(x, q), x);
        case 2: return div(mul(x, p), from_int(knee));
        default: return F{};
        }
    }
    if (int{s} >= 3 * knee) return F{};
    return sub(p, mul(mul(mul(d, q), d), kQuarter));
}

F boost(const EngineCopy& e, std::int16_t s0, std::int16_t s1) {
    F b{};
    if (!is_zero(e.turbo_peak[0])) b = turbo_stage(e, s0, 0);
    if (!is_zero(e.turbo_peak[1])) b = add(b, turbo_stage(e, s1, 1));
    return torv::ee::min(add(kOne, b), add(kOne, e.boost_max));
}

F engine_torque(Car& car, DriveExtra& extra, F a) {
    const EngineCopy& e = extra.e;
    F effective = a;
    if (is_zero(e.boost_max)) {
        car.turbo_load = a;
        car.turbo_spool = 0;
        car.turbo_load_prev = a;
    } else {
        // c is the settled boost at this rpm, the reference for the lagged boost below. With c =
        // 1.5, lagged boost 1.2 and full throttle, the effective throttle is 1.2 / 1.5 = 0.8.
        const F c = boost(e, car.rpm, car.rpm);
        car.turbo_load_prev = car.turbo_load;
        const F s = div(mul(car.turbo_load, from_int(car.rpm)), c);
        for (int k = 0; k < 2; ++k) {
            if (is_zero(e.turbo_peak[k])) continue;
            const F g = mul(mul(sub(s, from_int(car.turbo_lag[k])), e.turbo_rate[k]), car.dt);
            // Unsigned arithmetic wraps without undefined behaviour. Bit 15 then catches results
            // below zero or above 32767, and both restart at 0: 100 - 300 gives 0.
            const auto sum = static_cast<std::uint16_t>(static_cast<std::uint32_t>(car.turbo_lag[k]) +
                                                        static_cast<std::uint32_t>(torv::ee::to_int(g)));
            car.turbo_lag[k] = (sum & 0x8000u) != 0 ? std::int16_t{0} : static_cast<std::int16_t>(sum);
        }
        const F l = boost(e, car.turbo_lag[0], car.turbo_lag[1]);
        const F v = mul(a, l);
        F f = sub(kHalf, mul(mul(from_int(car.rpm), kRpmStep), kQuarter));
        if (less(f, kIntakeFloor)) f = kIntakeFloor;
        car.blowoff = F{};
        car.intake = mul(add(car.intake, add(v, mul(sub(kOne, a), f))), kHalf);
        // Fires for one step as the throttle drops to about 0.75, then rearms above 0.9. It must
        // run before turbo_load is overwritten, since it uses the load from the previous step.
        if (car.blowoff_state == 1) {
            if (compare(a, kBlowoffOpen) > 0) car.blowoff_state = 0;
        } else if (car.blowoff_state == 0 && compare(a, kBlowoffShut) <= 0) {
            car.blowoff_state = 1;
            car.blowoff = mul(torv::ee::max(F{}, sub(car.turbo_load, kBlowoffLoad)), kBlowoffScale);
        }
        car.turbo_load = v;
        effective = less(v, c) ? div(v, c) : kOne;
        car.turbo_pitch = static_cast<std::uint16_t>(car.turbo_lag[0] < car.turbo_lag[1] ? car.turbo_lag[1] : car.turbo_lag[0]);
    }
    const F t = engine_output(car, e, effective);
    if (compare(e.boost_max, F{}) > 0) {
        const F over = sub(car.turbo_load_prev, kThreeQuarters);
        if (compare(over, F{}) > 0 && compare(t, F{}) > 0) {
            // The square makes the level grow slowly at first: a previous load of 1.25 at torque
            // 600 gives 0.5² × 128 = 32. Up to about 588 the torque scales it down.
            const F f = compare(t, kSpoolTorque) <= 0 ? mul(mul(over, t), kSpoolScale) : over;
            const std::int32_t level = torv::ee::to_int(mul(mul(f, f), kSpoolLevel));
            car.turbo_spool = static_cast<std::uint8_t>(level < 1 ? 1 : level > 127 ? 127 : level);
        } else {
            car.turbo_spool = 1;
        }
    }
    fuel_use(car, extra.fuel, extra.d.kind, t);
    return t;
}

int up_shift_rpm(const Car& car, const DriveExtra& extra) {
    const int up = extra.d.up_rpm;
    if (car.control == 1 && car.driver_kind == 0) return (int{extra.shift_scale} * up) / 128;
    return up;
}

int down_shift_rpm(const Car& car, const DriveExtra& extra, int gear) {
    const int k = gear - 2;
    // Gear 2 reads entry 0. Gears 0 and 1, and those past 9, read entry 7.
    const int down = extra.d.down_rpm[k >= 0 && k <= 7 ? k : 7];
    if (car.control == 1) return (int{extra.shift_scale} * down) / 128;
    return down;
}

} // namespace kelv::sim::rules
