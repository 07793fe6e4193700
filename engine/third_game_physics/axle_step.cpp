/*
 * Carries engine torque through the clutch and gear to the two axles and integrates their speeds.
 * The clutch stage yields one torque, the layout then picks a coupling mode, and that mode decides
 * whether the axles are stepped as one body or apart. A locked centre persists between steps in
 * centre_locked: it is engaged when coupled axles meet in speed and released when the coupling
 * cannot hold the torque. One routine serves both rule forms, with the differences switched by a
 * flag.
 */
#include "engine/third_game_physics/axle_step.h"

#include "engine/third_game_physics/car_index.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/engine_torque.h"
#include "engine/third_game_physics/hybrid_rear_axle.h"
#include "engine/third_game_physics/hybrid_store.h"
#include "engine/third_game_physics/wheel_torques.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::div;
using ee::mul;
using ee::sub;

// The step's constants: the regional releases and the short editions up to the second's
// v2.00 share the first set, the last two editions take the second.
struct AxleConstants {
    // full_lock is a marker as well as a number: requests are compared with it bit for bit, and
    // centre_lock replaces it with the layout's capacity before it can act as a torque.
    F drag, handbrake, steer_lock, full_lock, pedal_weight, pedal_base, rpm_to_rad;
};
constexpr AxleConstants kAxleEarly{0x3D4CCCCDu, 0x3E4CCCCDu, 0x3F7D70A4u, 0x47BF6800u,
                                   0x3ECCCCCDu, 0x3F19999Au, 0x3DD67750u};
constexpr AxleConstants kAxleLate{0x3D4CCCCCu, 0x3E4CCCCCu, 0x3F7D70A3u, 0x47BF67FFu,
                                  0x3ECCCCCCu, 0x3F199999u, 0x3DD6774Eu};

constexpr F negated(F x) { return x.bits ^ ee::kSignBit; }
constexpr bool same(F a, F b) { return a.bits == b.bits; }

// Open: no coupling; coupled: axles stepped apart with f to the front; centre: the centre
// differential; locked: one speed.
enum class Mode { open, coupled, centre, locked };

struct Step {
    bool later;
    const AxleConstants& c;
};

void set_flags(Car& car, int first, std::uint8_t bits) {
    // Bits are only added here, so flags already set on the wheels survive.
    car.w[first].flags |= bits;
    car.w[first + 1].flags |= bits;
}

void layout_flags(Car& car, bool later) {
    switch (car.p.d.layout) {
    case 0:
    case 4:
    case 5:
    case 6: set_flags(car, 2, 8); break;
    case 1: set_flags(car, 0, 8); break;
    case 2:
        set_flags(car, 0, 8);
        set_flags(car, 2, 4);
        break;
    case 3:
    case 7:
        set_flags(car, 0, 4);
        set_flags(car, 2, 8);
        break;
    case 8:
        if (later) {
            set_flags(car, 0, 4);
            set_flags(car, 2, 8);
        }
        break;
    default: break;
    }
}

bool stepless(const Car& car) { return car.p.d.kind == 1 || car.p.d.kind == 2; }

// The stepless gearbox's new ratio, moving from the present ratio toward its target.
void stepless_ratio(Car& car, const Stepless& s, const AxleConstants& c) {
    // With the clutch not at 1, or in gear 0, the stored ratio goes back to 1.
    F ratio = kOne;
    if (car.clutch == 1 && car.gear != 0) {
        const F top = gear_ratio(car.p.d, car.p.d.gears);
        const F q = div(car.omega, car.clutch_wheel);
        // The present ratio is measured from the engine and clutch speeds, not read from the
        // stored one, and is held between the top gear's ratio and 1.
        const F cur = q > kOne ? kOne : q < top ? top : q;
        F target = kOne, rate;
        bool mark = false;
        if (car.p.d.kind == 1) {
            const std::uint16_t down = car.p.d.down_rpm[0];
            const F rs = down == 0 ? F{} : mul(ee::from_int(down), c.rpm_to_rad);
            const F w = mul(rs, add(mul(car.throttle_pedal, c.pedal_weight), c.pedal_base));
            // Below the wanted engine speed w the target stays 1. Above it the ratio falls to hold
            // w: w 300 at clutch speed 400 gives 0.75, unless the top ratio is higher.
            if (w < car.clutch_wheel) {
                const F q2 = div(w, car.clutch_wheel);
                target = q2 < top ? top : q2 > kOne ? kOne : q2;
            }
            // The rate runs from values[1] with the pedal released to values[0] with it fully
            // pressed.
            rate = add(s.values[1], mul(car.throttle_pedal, sub(s.values[0], s.values[1])));
        } else {
            if (car.gear >= 2) target = gear_ratio(car.p.d, car.gear);
            rate = target < cur ? s.values[2] : s.values[3];
            mark = car.control == 1 || car.driver_kind != 0 || car.pedal_style == 0;
        }
        ratio = cur;
        if (!(target == cur)) {
            // The stored ratio still holds the previous step's value here, so the step shrinks as
            // the ratio does; storing the new ratio earlier would change the speed of the shift.
            const F step = mul(mul(rate, car.dt), car.later.ratio);
            const F v = cur < target ? add(cur, step) : sub(cur, step);
            const bool reached = cur < target ? v >= target : v <= target;
            ratio = reached ? target : v;
            // Only kind 2 can set mark, and the lockout is raised only while the ratio is still
            // short of its target.
            if (!reached && mark) car.shift_lockout = 1;
        }
    }
    car.later.ratio = ratio;
}

// The engine-side torque through the clutch, with the engine speed of a slipping clutch.
F clutch_out(Car& car, const Stepless& stepless_rates, const Hybrid& hybrid, const Step& st, bool slip_later) {
    F torque;
    if (st.later && stepless(car)) {
        stepless_ratio(car, stepless_rates, st.c);
        torque = mul(car.later.ratio, engine_torque(car, car.throttle));
    } else if (st.later && car.p.d.layout == 7 && hybrid_car(car, hybrid)) {
        const F u = hybrid_engine_throttle(car, hybrid);
        const F e = engine_torque(car, u);
        const F m = hybrid_rear_torque(car, hybrid);
        torque = add(e, m);
    } else {
        torque = engine_torque(car, car.throttle);
    }
    // A clutch at 1 passes the torque on unchanged and leaves omega alone; the other states
    // integrate the engine speed below.
    if (car.clutch == 1) return torque;
    F b;
    if (car.clutch == 3) {
        b = car.p.d.shift_clutch_torque;
    } else {
        b = mul(car.torque_wot, st.c.drag);
        if (is_positive(torque)) {
            const F k = clutch_slip_factor(sub(car.clutch_engine, car.clutch_wheel), slip_later);
            b = add(b, mul(k, torque));
        }
    }
    // The slipping clutch pulls the two speeds together. With torque 100 and b 40, an engine
    // faster than the wheel side keeps 60, and a slower one receives 140.
    const F s = car.clutch_engine < car.clutch_wheel ? negated(b) : b;
    car.omega = add(car.omega, mul(mul(sub(torque, s), car.p.d.inv_engine_inertia), car.dt));
    return s;
}

// Layout 4's or 6's coupling request; full_lock asks for the closed coupling.
F coupling_request(const Car& car, F ct, const AxleConstants& c) {
    const auto& d = car.p.d;
    const bool first_gear_closed = car.clutch == 1 && car.gear == 0;
    if (d.layout == 4) {
        // This test precedes the handbrake's, so a layout 4 car with awd_k 1 stays closed even
        // with the handbrake pulled.
        if (d.awd_k == kOne) return c.full_lock;
        if (car.handbrake > c.handbrake) return F{};
        if (is_positive(ct) && !first_gear_closed) return mul(d.awd_k, ct);
        return c.full_lock;
    }
    F g;
    if (car.handbrake > c.handbrake) {
        g = F{};
    } else {
        if (first_gear_closed) return c.full_lock;
        // Steering opens layout 6's coupling: awd_k 0.5 with a command of 0.4 gives g 0.8, and so
        // a request of 0.4 x ct. Going straight, g reaches the lock threshold and the coupling
        // closes.
        g = sub(kOne, mul(magnitude(car.steer_cmd), d.awd_k));
        if (is_negative(g)) g = F{};
        if (g >= c.steer_lock) return c.full_lock;
    }
    return mul(mul(g, ct), kHalf);
}

// Layout 7 has a lockable centre only in the regional form and layout 8 only in the later one;
// drive uses the same test to split the torque.
bool lockable(int layout, bool later) { return later ? (layout >= 4 && layout <= 6) || layout == 8 : layout >= 4 && layout <= 7; }

// The centre lock: keeps, releases or engages the coupling; gives the mode and f.
Mode centre_lock(Car& car, F& f, F d_sum, F ct, const Step& st) {
    // On entry f is a request, possibly the full_lock marker; on return it is the torque to move
    // between the axles, or zero when the mode is open or locked.
    const F full = st.c.full_lock;
    const F cap = car.p.d.awd_capacity;
    if (car.centre_locked != 0) {
        bool keep;
        if (same(f, full)) {
            keep = true;
        } else if (st.later && same(f, negated(full))) {
            keep = false;
        } else {
            // The lock holds while the torque it must carry stays within its limit: the request in
            // the later form, the capacity in the regional one. With d_sum 50 and ct 200 it
            // carries 150, so a later request of 160 keeps it and 140 releases it.
            const F x = magnitude(sub(d_sum, ct));
            keep = st.later ? x <= magnitude(f) : !(cap < x);
        }
        if (keep) {
            f = F{};
            set_flags(car, 0, 4);
            return Mode::locked;
        }
        // After a release the same step goes on below as coupled or open.
        car.centre_locked = 0;
    }
    if (st.later) {
        if (same(f, negated(full))) {
            f = F{};
            return Mode::open;
        }
        // The later form keeps only the size of f, and drive picks the direction from the axle
        // speeds.
        const F c = same(f, full) ? cap : magnitude(f);
        if (ee::is_zero(c)) {
            f = F{};
            return Mode::open;
        }
        f = c;
    } else if (same(f, full)) {
        // The regional form needs the sign here, since drive gives f to the front axle as it
        // stands: a front axle turning faster gets a negative torque.
        f = is_negative(sub(car.axle_speed[1], car.axle_speed[0])) ? negated(cap) : cap;
    }
    if (ee::is_zero(f)) return Mode::open;
    set_flags(car, 0, 4);
    return Mode::coupled;
}

// Both axles stepped as one: the centre differential or the locked centre.
void rigid(Car& car, Mode mode, F ct, F sf, F sr, F d_sum, F h) {
    const auto& p = car.p.d;
    const F d = add(add(p.axle_inertia[0], p.axle_inertia[1]), h);
    const F n = add(add(ct, sf), sr);
    const F acc = div(n, d);
    const F v = add(add(add(car.t[0].brake_torque, car.t[1].brake_torque), car.t[2].brake_torque), car.t[3].brake_torque);
    const F half = mul(ct, kHalf);
    const F inc = mul(acc, car.dt);
    if (mode == Mode::locked) {
        const F old = car.axle_speed[0];
        F w = add(old, inc);
        car.axle_speed[0] = w;
        // With a brake applied, an axle at rest stays at rest and one that would reverse stops.
        // Speed 2 with a change of -3 would give -1, so 0 is stored; without this, brakes would
        // drive the car backwards.
        if (!ee::is_zero(v) && (is_negative(mul(w, old)) || ee::is_zero(old))) {
            car.axle_speed[0] = F{};
            w = F{};
        }
        car.axle_speed[1] = w;
    } else {
        // The centre differential is stepped as a mean and half a difference: speeds 12 and 8
        // become 10 and 2, and are put back together as mean plus and minus half.
        const F m = mul(add(car.axle_speed[0], car.axle_speed[1]), kHalf);
        F m2 = add(m, inc);
        if (!ee::is_zero(v) && (is_negative(mul(m2, m)) || ee::is_zero(m))) m2 = F{};
        const F dl = sub(car.axle_speed[0], car.axle_speed[1]);
        const F w = mul(dl, kHalf);
        const F k = sub(d_sum, mul(p.awd_k, dl));
        F w2 = add(w, mul(mul(k, p.inv_axle_inertia), car.dt));
        // The difference may die out but not change sign within a step, so the awd_k coupling
        // cannot overshoot into an oscillation.
        if (is_negative(mul(w, w2))) w2 = F{};
        car.axle_speed[1] = sub(m2, w2);
        car.axle_speed[0] = add(m2, w2);
    }
    car.drive_torque[1] = half;
    car.drive_torque[0] = half;
}

// The regional step, or the short editions' when later.
void drive(Car& car, const Awd3& awd, const Stepless& stepless_rates, const Hybrid& hybrid, const Step& st, bool slip_later) {
    auto& p = car.p.d;
    const int layout = p.layout;
    F out{};
    if (car.clutch != 0) {
        layout_flags(car, st.later);
        out = clutch_out(car, stepless_rates, hybrid, st, slip_later);
        // The later form leaves clutch_torque untouched for layout 7, with the clutch open or not.
        if (!(st.later && layout == 7)) car.clutch_torque = magnitude(out);
    } else if (!(st.later && layout == 7)) {
        car.clutch_torque = F{};
    }

    // Kind 2 takes gear 1's ratio for every higher gear in the later form, because the stepless
    // ratio already scales the torque in clutch_out and the inertia below.
    const unsigned gi = st.later && p.kind == 2 && car.gear > 1 ? 1u : car.gear;
    const F ratio = gear_ratio(p, gi);
    F s[2] = {add(car.t[0].torque, car.t[1].torque), add(car.t[2].torque, car.t[3].torque)};
    const F ct = mul(out, ratio);
    if (st.later && p.unequal != 0) {
        const std::size_t d = held_index(p.driven_axle, 2);
        // Refers the other axle's torque to the driven axle's tyre size: radii of 0.33 and 0.30
        // scale it by 1.1.
        s[1 - d] = mul(s[1 - d], mul(car.p.tire_radius[1 - d], car.p.inv_tire_radius[d]));
    }
    const F sf = s[0], sr = s[1];
    const F d_sum = sub(sf, sr);

    Mode mode = Mode::open;
    F f{};
    switch (layout) {
    case 2: mode = Mode::coupled; break;
    case 3: mode = Mode::centre; break;
    case 4:
    case 6: f = coupling_request(car, ct, st.c); break;
    case 5: {
        f = awd5_gain(car, ct, sf, sr, awd);
        const bool request = same(f, st.c.full_lock) || (st.later && same(f, negated(st.c.full_lock)));
        // A full-lock request must skip this scaling, or centre_lock would no longer recognise its
        // bits.
        if (!request) f = mul(mul(f, ct), kHalf);
        break;
    }
    case 7:
        if (!st.later) f = mul(p.awd_k, ct);
        break;
    case 8:
        if (st.later) f = mul(p.awd_k, ct);
        break;
    default: break;
    }
    if (lockable(layout, st.later)) mode = centre_lock(car, f, d_sum, ct, st);

    F h{};
    // Engine inertia loads the axles only with the clutch at 1; a slipping clutch has already
    // stepped the engine by itself.
    if (car.clutch == 1) {
        h = mul(p.engine_inertia, ratio);
        if (car.gear == 0) h = negated(h);
    }
    if (st.later && stepless(car)) h = mul(h, car.later.ratio);

    if (mode == Mode::centre || mode == Mode::locked) {
        rigid(car, mode, ct, sf, sr, d_sum, h);
        return;
    }

    F inertia[2] = {F{}, F{}};
    const bool split = lockable(layout, st.later);
    if (layout == 0 || (st.later && layout == 7)) {
        car.drive_torque[1] = ct;
        inertia[1] = add(p.axle_inertia[1], h);
        car.drive_torque[0] = F{};
    } else if (layout == 1) {
        car.drive_torque[0] = ct;
        inertia[0] = add(p.axle_inertia[0], h);
        car.drive_torque[1] = F{};
    } else if (layout == 2) {
        const F v = mul(p.awd_k, sub(car.axle_speed[0], car.axle_speed[1]));
        inertia[0] = add(p.axle_inertia[0], h);
        inertia[1] = p.axle_inertia[1];
        car.drive_torque[1] = v;
        car.drive_torque[0] = sub(ct, v);
    } else if (split) {
        // f has no sign in the later form, so the faster axle is the one slowed. With ct 100 and f
        // 30, a faster front gets -30 and the rear 130; otherwise they get 30 and 70.
        if (st.later && car.axle_speed[0] > car.axle_speed[1]) {
            car.drive_torque[1] = add(ct, f);
            car.drive_torque[0] = negated(f);
        } else if (st.later) {
            car.drive_torque[1] = sub(ct, f);
            car.drive_torque[0] = f;
        } else {
            car.drive_torque[0] = f;
            car.drive_torque[1] = sub(ct, f);
        }
        inertia[1] = add(p.axle_inertia[1], h);
        inertia[0] = p.axle_inertia[0];
    }

    // Taken before the speeds move, so that the test after the loop can tell whether the axles met
    // or crossed.
    const F o = mode == Mode::coupled ? sub(car.axle_speed[0], car.axle_speed[1]) : F{};
    for (int a = 0; a < 2; ++a) {
        if (p.diff_type[a] == 0) continue;
        const F old = car.axle_speed[a];
        // Layouts 0 and 1 leave the undriven axle's inertia at zero; the guard avoids the division
        // and keeps that axle's speed.
        const F inc = ee::is_zero(inertia[a]) ? F{} : mul(div(add(car.drive_torque[a], s[a]), inertia[a]), car.dt);
        car.axle_speed[a] = add(old, inc);
        const F brake = add(car.t[2 * a].brake_torque, car.t[2 * a + 1].brake_torque);
        if (!ee::is_zero(brake) && (is_negative(mul(car.axle_speed[a], old)) || ee::is_zero(old))) car.axle_speed[a] = F{};
    }
    if (mode != Mode::coupled) return;
    const F dn = sub(car.axle_speed[0], car.axle_speed[1]);
    // Speeds 10 and 9 stepping to 9.4 and 9.6 have crossed, so the coupling brought them together:
    // the other axle takes the driven one's speed. Layouts 4 to 6 also stay locked until
    // centre_lock lets go.
    if ((is_negative(o) && !is_negative(dn)) || (is_positive(o) && !is_positive(dn))) {
        const std::size_t i = held_index(p.driven_axle, 2);
        car.axle_speed[1 - i] = car.axle_speed[i];
        if (layout >= 4 && layout <= 6) car.centre_locked = 1;
    }
}

// The short editions' step.
void axle_step_later(Car& car, const Awd3& awd, const Stepless& stepless_rates, const Hybrid& hybrid) {
    const int r = static_cast<int>(car.emulation.follows(Rule::axle_step));
    const Step st{true, r > 5 ? kAxleLate : kAxleEarly};
    drive(car, awd, stepless_rates, hybrid, st, r > 5);
}

} // namespace

void axle_step(Car& car, const Awd3& awd, const Stepless& stepless_rates, const Hybrid& hybrid) {
    if (static_cast<int>(car.emulation.follows(Rule::axle_step)) >= 3) {
        axle_step_later(car, awd, stepless_rates, hybrid);
        return;
    }
    // The regional form keeps the early constants whatever the release; only the clutch slip curve
    // follows this second rule.
    const bool slip_later = static_cast<int>(car.emulation.follows(Rule::soft_doubles)) > 5;
    drive(car, awd, stepless_rates, hybrid, Step{false, kAxleEarly}, slip_later);
}

} // namespace torv::sim::exact
