/*
 * Carries the torque of the engine, hybrid box or rear motor through clutch and gearbox to the
 * axles and advances their speeds by one dt. axle_step takes a torque from clutch_output or
 * hybrid_box, multiplies it by the gear ratio, chooses one of four centre modes, then integrates
 * the axles jointly or pair by pair. Two results carry over between steps: extra.ratio_factor,
 * which sets how fast the gearbox ratio moves, and car.centre_locked, which keeps the axles at one
 * speed until the coupling can no longer hold them.
 */
#include "game/sim/rules/driveline.h"

#include "engine/base/ee_constants.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/hybrid.h"

#include <array>

namespace kelv::sim::rules {

namespace {

using namespace driveline_constants;
using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;

using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;

bool positive(F a) { return compare(a, F{}) > 0; }
bool negative(F a) { return compare(a, F{}) < 0; }
// Strict on both sides: a value of zero is opposite to nothing, which is why callers test for zero
// separately.
bool opposite(F a, F b) { return (positive(a) && negative(b)) || (negative(a) && positive(b)); }
F magnitude(F a) { return F{a.bits & torv::ee::kMaxMagnitude}; }
bool computer(const Car& car) { return car.control == 1 || car.driver_kind != 0; }

// Kind 2 stays on entry 1 above first gear because ratio_factor already moves towards the chosen
// gear's ratio; indexing by gear as well would apply it twice.
int gear_index(const Car& car, const DriveCopy& d) { return car.gear > 1 && d.kind == 2 ? 1 : (car.gear < 9 ? car.gear : 9); }

// The ratio factor of a continuously variable gearbox for this step.
F ratio_factor(Car& car, const DriveExtra& extra, const DriveTables& tables) {
    const DriveCopy& d = extra.d;
    if (car.clutch != 1 || car.gear == 0) return kOne;
    // The present factor is read back from the engine and wheel-side speeds, then kept between the
    // top gear's ratio and 1.
    const F rho = div(car.omega, car.clutch_wheel);
    const F top = d.ratio[d.gears < 9 ? d.gears : 9];
    F c = compare(rho, kOne) > 0 ? kOne : (compare(rho, top) < 0 ? top : rho);
    F target, rate;
    bool holds = false;
    if (d.kind == 1) {
        const F r = mul(from_int(d.down_rpm[0]), kRpmToRad);
        // The engine speed wanted grows with the pedal: with down_rpm 6000 and the pedal at 0.5
        // the share is 0.8, or 4800 rpm. Below that speed on the wheel side the target stays 1.
        const F w = mul(r, add(mul(car.throttle_pedal, kPedalShare), kPedalBase));
        target = kOne;
        if (compare(w, car.clutch_wheel) < 0) {
            const F q = div(w, car.clutch_wheel);
            target = compare(q, kOne) > 0 ? kOne : (compare(q, top) < 0 ? top : q);
        }
        rate = add(mul(car.throttle_pedal, sub(tables.cvt_rate_full, tables.cvt_rate_idle)), tables.cvt_rate_idle);
    } else {
        target = car.gear > 1 ? d.ratio[car.gear < 9 ? car.gear : 9] : kOne;
        rate = compare(target, c) < 0 ? tables.cvt_rate_lower : tables.cvt_rate_raise;
        holds = computer(car) || car.pedal_style == 0;
    }
    const int side = compare(c, target);
    if (side != 0) {
        // extra.ratio_factor still holds the last step's factor here, since the caller stores the
        // new one afterwards. Rate 2, dt 0.01 and factor 0.5 give a step of 0.01; from 0.80
        // towards 0.795 that would overshoot, so the target is taken.
        const F s = mul(mul(rate, car.dt), extra.ratio_factor);
        if (side < 0) {
            const F n = add(c, s);
            c = compare(n, target) >= 0 ? target : n;
        } else {
            const F n = sub(c, s);
            c = compare(n, target) <= 0 ? target : n;
        }
        if (compare(c, target) != 0 && holds) car.shift_lockout = 1;
    }
    return c;
}

// The torque at the clutch's output before the slipping clutch.
F clutch_output(Car& car, DriveExtra& extra, const DriveTables& tables) {
    const DriveCopy& d = extra.d;
    if (d.kind == 1 || d.kind == 2) {
        const F c = ratio_factor(car, extra, tables);
        extra.ratio_factor = c;
        return mul(c, engine_torque(car, extra, car.throttle));
    }
    if (d.layout == 7) {
        // The engine first, then the rear motor, as the console sums them.
        const F engine = engine_torque(car, extra, motor_engine_throttle(car, tables.motor));
        return add(engine, rear_motor(car, extra.hybrid, tables.motor));
    }
    F t = engine_torque(car, extra, car.throttle);
    if (d.x247 == 4) {
        // The assist is flat at 49 up to about 1947 rpm and then falls as constant power, to about
        // 23.9 at 4000 rpm. The rpm test keeps the division away from zero.
        F k = kAssist;
        if (car.rpm > 100) {
            k = div(kAssistPower, from_int(car.rpm));
            if (compare(k, kAssist) > 0) k = kAssist;
        }
        t = add(t, mul(car.throttle, k));
    }
    return t;
}

// Free axles are integrated alone; coupled ones too, but may not pass each other's speed;
// differential ones share a mean speed and a damped difference; locked ones have a single speed.
enum class Mode { free, coupled, differential, locked };

} // namespace

void axle_step(Car& car, DriveExtra& extra, const WheelLayout& layout, const DriveTables& tables) {
    const DriveCopy& d = extra.d;
    const int wheels = layout.wheel_count();
    const std::uint8_t kind = d.layout;

    if (car.clutch != 0) {
        for (int i = 0; i < wheels; ++i) {
            const int m = layout.wheel_end_mark(i);
            // Bit 8 marks the main driven end and bit 4 the second one. Marks are only added here.
            std::uint8_t mark = 0;
            switch (kind) {
            case 0: case 4: case 5: case 6: mark = m < 0 ? 8 : 0; break;
            case 1: case 9: mark = m > 0 ? 8 : 0; break;
            case 2: mark = m > 0 ? 8 : (m < 0 ? 4 : 0); break;
            case 3: case 7: case 8: case 10: mark = m < 0 ? 8 : (m > 0 ? 4 : 0); break;
            default: break;
            }
            car.w[i].flags = static_cast<std::uint8_t>(car.w[i].flags | mark);
        }
    }

    F t{};
    if (d.kind == 3) {
        t = extra.hybrid_car != nullptr
                ? hybrid_box(car, *extra.hybrid_car, extra.hybrid, tables.hybrid, extra.e.idle)
                : hybrid_box(car, extra, extra.hybrid, tables.hybrid, extra.e.idle);
        // The box is still run with the clutch at 0; only its torque is dropped.
        if (car.clutch == 0) t = F{};
    } else if (car.clutch != 0) {
        t = clutch_output(car, extra, tables);
        if (car.clutch != 1) {
            F k;
            if (car.clutch == 3) {
                k = d.shift_clutch_torque;
            } else {
                k = mul(car.torque_wot, kSlipTorque);
                if (positive(t)) {
                    const F s = sub(car.clutch_engine, car.clutch_wheel);
                    F j = sub(magnitude(s), kSlipFree);
                    if (negative(j)) j = F{};
                    // Slip above 500 rpm raises the torque passed on: at 1000 rpm the factor is
                    // 1.0625, and from 1500 rpm it stays at 1.125.
                    F f = add(kOne, div(j, kSlipSpan));
                    if (compare(f, kSlipCap) > 0) f = kSlipCap;
                    k = add(k, mul(f, t));
                }
            }
            // The clutch pulls the engine towards the wheel side, so its torque turns negative
            // when the engine is slower. The engine keeps the rest, t - k, and the axles receive
            // k.
            if (compare(car.clutch_engine, car.clutch_wheel) < 0) k = -k;
            car.omega = add(car.omega, mul(mul(sub(t, k), d.inv_engine_inertia), car.dt));
            t = k;
        }
    }

    fuel_economy(car, extra.fuel, 0);
    if (kind != 7) car.clutch_torque = negative(t) ? -t : t;

    const int index = gear_index(car, d);
    const F e = mul(d.ratio[index], t);

    std::array<F, 2> acc{};
    for (int i = 0; i < wheels; ++i) {
        const int x = layout.wheel_axle(i) & 1;
        acc[x] = add(acc[x], car.t[i].torque);
    }
    const int main = d.driven_axle & 1, other = main ^ 1;
    // With unequal tyres the other axle's torque is scaled by the radius ratio to match the main
    // axle.
    if (d.unequal != 0) acc[other] = mul(acc[other], mul(extra.tire_radius[other], extra.inv_tire_radius[main]));

    Mode mode = Mode::free;
    F l{};
    bool coupling = false; // kinds 4, 5, 6, 8 and 9 hold, free or loosen the centre
    switch (kind) {
    case 2: mode = Mode::coupled; break;
    case 3:
    case 10: mode = Mode::differential; break;
    case 4:
        coupling = true;
        // kLock and kMinusLock are requests, not torques: they are compared by exact value further
        // down, and must be assigned unchanged.
        if (d.awd_k.bits == kOne.bits) {
            l = kLock;
        } else if (compare(car.handbrake, kHandbrake) > 0) {
            l = F{};
        } else if (positive(e) && (car.clutch != 1 || car.gear != 0)) {
            l = mul(e, d.awd_k);
        } else {
            l = kLock;
        }
        break;
    case 5: {
        coupling = true;
        const F lat = magnitude(car.lat_g);
        F lambda = kOne;
        if (compare(lat, tables.lat_g_knee) > 0) {
            if (compare(lat, kOne) >= 0) {
                lambda = tables.lat_g_share;
            } else {
                const F a = mul(sub(kOne, tables.lat_g_share), sub(lat, tables.lat_g_knee));
                // The share falls in a straight line from 1 at the knee to lat_g_share at 1 g.
                // With a knee of 0.6 and a share of 0.4, 0.8 g gives 1 - 0.12 / 0.4 = 0.7.
                lambda = sub(kOne, div(a, sub(kOne, tables.lat_g_knee)));
            }
        }
        const F du = mul(magnitude(sub(car.axle_speed[1], car.axle_speed[0])), d.awd_k);
        const F g = car.gear != 0 ? e : -e;
        if (tables.free_on_overrun != 0 && !is_zero(e) && negative(g)) {
            l = kMinusLock;
            break;
        }
        if (!is_zero(d.awd_capacity)) {
            bool loose = false;
            if (car.clutch != 0 && !(car.clutch == 1 && car.gear == 0)) {
                if (lambda.bits != kOne.bits) {
                    loose = true;
                } else if (car.clutch != 2 && compare(car.brake_pedal, kBrakeHard) <= 0) {
                    const F tq = add(add(g, acc[0]), acc[1]);
                    // The lock is given up when there is no drive torque, or when the wheels'
                    // torques cancel or outweigh it.
                    loose = is_zero(g) || (negative(g) && !negative(tq)) || (positive(g) && !positive(tq));
                }
            }
            if (!loose) {
                l = kLock;
                break;
            }
        }
        F q = mul(du, lambda);
        if (compare(magnitude(q), kOne) >= 0) {
            if (!is_zero(d.awd_capacity)) {
                l = kLock;
                break;
            }
            q = kOne;
        }
        l = mul(mul(q, e), kHalf);
        break;
    }
    case 6:
        coupling = true;
        if (compare(car.handbrake, kHandbrake) > 0) {
            l = F{};
        } else if (car.clutch == 1 && car.gear == 0) {
            l = kLock;
        } else {
            // Steering weakens the coupling: a command of 0.2 with awd_k 2 leaves y = 0.6, so 0.3
            // of the drive torque may be transferred. Nearly straight steering asks for the lock.
            F y = sub(kOne, mul(magnitude(car.steer_cmd), d.awd_k));
            if (negative(y)) y = F{};
            l = compare(y, kStraight) > 0 ? kLock : mul(mul(y, e), kHalf);
        }
        break;
    case 8:
    case 9:
        coupling = true;
        l = mul(e, d.awd_k);
        break;
    default: break;
    }

    if (coupling) {
        bool held = false;
        if (car.centre_locked != 0) {
            if (compare(l, kLock) == 0) {
                held = true;
            } else if (compare(l, kMinusLock) != 0) {
                // A locked centre holds while the transfer on offer is at least the imbalance
                // between the axles; otherwise the lock is cleared and the axles part.
                const F b = sub(sub(acc[other], acc[main]), e);
                held = compare(magnitude(l), magnitude(b)) >= 0;
            }
            if (!held) car.centre_locked = 0;
        }
        if (held) {
            mode = Mode::locked;
        } else if (compare(l, kMinusLock) == 0) {
            mode = Mode::free;
            l = F{};
        } else {
            // A lock asked for but not yet reached acts as a transfer of awd_capacity, until the
            // speeds meet and the end of this function sets the lock.
            l = compare(l, kLock) == 0 ? d.awd_capacity : magnitude(l);
            mode = is_zero(l) ? Mode::free : Mode::coupled;
        }
        if (mode != Mode::free)
            for (int i = 0; i < wheels; ++i)
                if (layout.wheel_lever(i) != main) car.w[i].flags = static_cast<std::uint8_t>(car.w[i].flags | 4);
    }

    F o{};
    if (d.kind != 3 && car.clutch == 1) {
        // An engaged clutch adds the engine's inertia, scaled by the ratio, to the driven side;
        // gear 0 turns the sign.
        o = mul(d.engine_inertia, d.ratio[index]);
        if (car.gear == 0) o = -o;
        if (d.kind == 1 || d.kind == 2) o = mul(o, extra.ratio_factor);
    }

    // These are the speeds before the step; the crossing test at the end needs them after
    // axle_speed has been overwritten.
    const F a0 = car.axle_speed[0], a1 = car.axle_speed[1];
    if (mode == Mode::differential || mode == Mode::locked) {
        const F alpha = div(add(add(e, acc[0]), acc[1]), add(add(d.axle_inertia[0], d.axle_inertia[1]), o));
        const F h = mul(e, kHalf);
        bool braked = false;
        for (int i = 0; i < wheels; ++i) braked = braked || !is_zero(car.t[i].brake_torque);
        if (mode == Mode::locked) {
            F v = add(a0, mul(alpha, car.dt));
            // Brakes may stop an axle but not reverse it: 0.5 stepping to -0.2 becomes 0, and a
            // standing axle stays at 0.
            if (braked && (opposite(v, a0) || is_zero(a0))) v = F{};
            car.axle_speed = {v, v};
            car.drive_torque = {h, h};
            return;
        }
        const F m = mul(add(a0, a1), kHalf);
        F v = add(m, mul(alpha, car.dt));
        if (braked && (opposite(v, m) || is_zero(m))) v = F{};
        // Speeds 12 and 10 are handled as mean 11 and half difference 1. The difference is damped
        // by awd_k and stops at zero instead of changing sign.
        const F u = mul(sub(a0, a1), kHalf);
        const F tw = sub(sub(acc[0], acc[1]), mul(d.awd_k, sub(a0, a1)));
        F n = add(u, mul(mul(tw, d.inv_axle_inertia), car.dt));
        if (opposite(u, n)) n = F{};
        car.axle_speed[1] = sub(v, n);
        car.axle_speed[0] = add(v, n);
        car.drive_torque = {h, h};
        return;
    }

    std::array<F, 2> inertia{};
    switch (kind) {
    case 0:
    case 7:
        inertia[1] = add(d.axle_inertia[1], o);
        car.drive_torque = {F{}, e};
        break;
    case 1:
        inertia[0] = add(d.axle_inertia[0], o);
        car.drive_torque = {e, F{}};
        break;
    case 2: {
        inertia = {add(d.axle_inertia[0], o), d.axle_inertia[1]};
        const F c = mul(d.awd_k, sub(a0, a1));
        car.drive_torque = {sub(e, c), c};
        break;
    }
    case 9:
        inertia = {add(d.axle_inertia[0], o), d.axle_inertia[1]};
        // The transfer goes from the faster pair to the slower one, and the two torques still add
        // up to e.
        car.drive_torque = compare(a1, a0) < 0 ? std::array<F, 2>{sub(e, l), l} : std::array<F, 2>{add(e, l), -l};
        break;
    case 4:
    case 5:
    case 6:
    case 8:
        inertia = {d.axle_inertia[0], add(d.axle_inertia[1], o)};
        car.drive_torque = compare(a1, a0) < 0 ? std::array<F, 2>{-l, add(e, l)} : std::array<F, 2>{l, sub(e, l)};
        break;
    default: break;
    }

    // Pair p's speed is axle_speed[p], as the rim speeds read it; its wheels' torques are
    // those of its axle. Only two pairs have a speed.
    const int pairs = layout.axles() < 2 ? layout.axles() : 2;
    for (int p = 0; p < pairs; ++p) {
        const int x = layout.axle_end(p) & 1;
        if (d.diff_type[x] == 0) continue;
        const F s = car.axle_speed[p];
        // A pair with zero inertia keeps its speed instead of dividing by zero.
        const F step = is_zero(inertia[p]) ? F{} : mul(div(add(car.drive_torque[p], acc[x]), inertia[p]), car.dt);
        F v = add(s, step);
        const int a = layout.axle_first(p) & 3;
        const int partner = layout.wheel_partner(a);
        const int b = partner > 3 ? a : partner;
        if ((!is_zero(car.t[a].brake_torque) || !is_zero(car.t[b].brake_torque)) && (opposite(v, s) || is_zero(s)))
            v = F{};
        car.axle_speed[p] = v;
    }

    if (mode == Mode::coupled) {
        const F d0 = sub(a0, a1);
        const F d1 = sub(car.axle_speed[0], car.axle_speed[1]);
        // Speeds that met or crossed in this step are joined: 10 and 9 turning into 9.4 and 9.5
        // both take the main axle's value. Kinds 4, 5, 6 and 9 then start the next step locked.
        if ((negative(d0) && !negative(d1)) || (positive(d0) && !positive(d1))) {
            car.axle_speed[other] = car.axle_speed[main];
            if (kind == 4 || kind == 5 || kind == 6 || kind == 9) car.centre_locked = 1;
        }
    }
}

} // namespace kelv::sim::rules
