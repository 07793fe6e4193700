/*
 * Works out, for each wheel, the suspension travel, spring and damper forces, tyre load, half
 * track and camber, then the forces on the body. suspension drives the pass: wheel_suspension must
 * store the new travel before the geometry and the anti-roll bars read it. Smaller travel values
 * mean more compression. Wheels 0 and 1 use the first axle's settings, 2 and 3 the second's.
 */
#include "engine/third_game_physics/suspension.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/field_inputs.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::compare;
using ee::div;
using ee::mul;
using ee::sub;


} // namespace

F wheel_camber(const Params& p, int i, F c, F t) {
    const int a = (i >> 1) & 1;
    F g = add(p.camber[a], mul(p.camber_gain[a], t));
    if (i >= 2 || ee::is_zero(p.steer_camber)) return g;
    const F steer = mul(c, p.steer_camber);
    // Turning the other way swaps the two ratios, which keeps left and right mirrored: with ratios
    // 1 and 0.5, steer 2 gives +2 and -1, steer -2 gives -1 and +2.
    const int k = is_negative(steer) ? 1 - i : i;
    const F d = mul(steer, p.steer_ratio[k]);
    return i == 0 ? add(g, d) : sub(g, d);
}

F hub_half_track(const Behaviour& b, const Params& p, int i, F t) {
    const int a = (i >> 1) & 1;
    const bool even = (i & 1) == 0;
    const F arm = p.swing_arm[a];
    if (ee::is_zero(arm)) return even ? -p.half_track[a] : p.half_track[a];
    const F theta = atan2(b, t, arm);
    // The swinging arm draws the hub inwards: arm 1 and travel 0.75 give a cosine of 0.8, so the
    // half track shrinks by 0.2.
    const F d = mul(sub(kOne, ee::cos(theta)), arm);
    const F h = sub(p.half_track[a], d);
    return even ? -h : h;
}

// Negative speed is compression and pushes back with a positive force. Speeds beyond 1 count as 1,
// which bounds the force.
F damper_force(const Suspension& s, F v) {
    if (is_negative(v)) {
        const F m = unsigned_value(v);
        const F u = compare(m, kOne) > 0 ? kOne : m;
        return add(s.bump_o, mul(s.bump_g, ee::sqrt(sub(u, s.bump_t))));
    }
    const F u = compare(v, kOne) > 0 ? kOne : v;
    return add(-s.reb_o, -(mul(s.reb_g, ee::sqrt(sub(u, s.reb_t)))));
}

F anti_roll(F l, F r, const Suspension& s) {
    const F d = sub(l, r);
    // The sign is put on k because squaring d loses it: stiffness 1000 and d = -0.5 give -250.
    const F k = is_negative(d) ? -s.anti_roll : s.anti_roll;
    return mul(mul(k, d), d);
}

F kind7_ride_force(const Car& car, int i, F xc, const Kind7Ride& ride) {
    const int a = (i >> 1) & 1;
    const auto& r = ride.values;
    const F span = r[0], force = r[1], lift = r[4], start = r[5], full = r[6];
    const F g = sub(xc, car.p.susp[a].x_static);
    F o{};
    if (compare(car.speed, full) < 0) {
        // Reached only when start < speed < full, so the divisor is positive.
        if (compare(start, car.speed) < 0) o = div(mul(lift, sub(car.speed, start)), sub(full, start));
    } else {
        o = lift;
    }
    const F c = add(g, o);
    F q{};
    if (is_negative(c)) {
        F f = div(force, r[2 + a]);
        if (compare(unsigned_value(c), span) < 0) f = div(mul(f, c), -span);
        q = mul(mul(f, a == 0 ? car.p.xe54 : car.p.xe58), kHalf);
    }
    return sub(q, mul(car.p.susp[a].k, o));
}

void wheel_suspension(Wheel& w, const Suspension& s, F inv_dt, F x, const Kind7Ride* ride, const Car* car, int i) {
    // The wheel hangs free. Storing droop as the travel makes the next step measure its damper
    // speed from there.
    if (compare(x, s.droop) > 0) {
        w.load = F{};
        w.susp = s.droop;
        w.damper_v = F{};
        w.damper_f = F{};
        w.spring_f = -s.preload;
        return;
    }
    const F xc = compare(x, s.bump_limit) < 0 ? s.bump_limit : x;
    const F d = sub(xc, s.knee);
    const F k = car ? pod_spring(*car, i, s.k) : s.k;
    F spring = mul(-xc, k);
    if (is_negative(d)) spring = add(spring, mul(mul(d, d), s.k2));
    // Uses the unclamped travel and last step's stored one, so w.susp must not be overwritten
    // earlier.
    const F v = mul(sub(x, w.susp), inv_dt);
    w.damper_v = v;
    F n = damper_force(s, v);
    if (is_negative(v) && is_negative(d)) n = sub(n, mul(s.bump_damping, compare(v, kMinusOne) < 0 ? kMinusOne : v));
    if (ride && car && (ride->present & 1u) != 0 && car->p.special == 7) n = add(n, kind7_ride_force(*car, i, xc, *ride));
    w.damper_f = n;
    const F t = add(spring, n);
    w.susp = xc;
    w.spring_f = spring;
    const F load = add(t, s.preload);
    // A tyre cannot pull on the road, so the load stops at zero.
    w.load = is_negative(load) ? F{} : load;
}

void suspension(Car& car, const Kind7Ride* ride) {
    const Params& p = car.p;
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        const Suspension& s = p.susp[i / 2];
        wheel_suspension(w, s, car.inv_dt, car.susp_x[i], ride, &car, i);
        const F t = sub(w.susp, s.x_static);
        w.half_track = hub_half_track(car.emulation, p, i, t);
        w.camber = wheel_camber(p, i, car.steer_cmd, t);
    }
    const F r0 = anti_roll(car.w[0].susp, car.w[1].susp, p.susp[0]);
    const F r1 = anti_roll(car.w[2].susp, car.w[3].susp, p.susp[1]);
    const F lambda = mul(p.long_transfer, sub(car.drive_sum, car.x4d0));
    const F h0 = mul(car.downforce[0], kHalf);
    const F h1 = mul(car.downforce[1], kHalf);
    const F mu = mul(p.lat_transfer, -car.a_y);
    // The transfers cancel over the four wheels: lambda is added in front and taken off behind, mu
    // added on even wheels and taken off odd ones. Only spring forces enter here, not the dampers.
    car.body_force[0] = add(add(sub(sub(car.w[0].spring_f, r0), h0), lambda), mu);
    car.body_force[1] = sub(add(sub(add(car.w[1].spring_f, r0), h0), lambda), mu);
    car.body_force[2] = add(sub(sub(sub(car.w[2].spring_f, r1), h1), lambda), mu);
    car.body_force[3] = sub(sub(sub(add(car.w[3].spring_f, r1), h1), lambda), mu);
}

} // namespace torv::sim::exact
