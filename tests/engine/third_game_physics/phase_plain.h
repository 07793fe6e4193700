/*
 * Fills each wheel's ground height, surface and bump from the course query, then turns them into
 * loads, body forces, wear and drawn state on the same Car. The steps feed each other through its
 * fields: ground_contact writes the heights and bumps that terrain_factor makes into susp_x,
 * suspension turns susp_x into wheel loads, and tire_wear and flaps read those loads and the
 * surface codes. Wheels 0 and 1 belong to axle 0, wheels 2 and 3 to axle 1, hence the many i / 2.
 * Travel, spin, follower rates, heat, wear and flap state carry over from one call to the next, so
 * a repeated or reordered call changes the result.
 */
#pragma once

// The chassis phase's ground contact and bumps, terrain factor and suspension coordinates,
// camber and half track, suspension forces, wheel spin, view follower, brake heat, tyre wear,
// pit flags and flaps written out plainly from their rules: one console operation a line,
// operands in the rules' order, for the tests that hold the library against them bit for bit.
// Services of other steps (the course ground query, the angle wrap and difference, the
// release's arc tangent, the tyre record, the random unit) are called as they are.

#include "engine/base/ee_math.h"
#include "engine/base/game_random.h"
#include "engine/course/exact_course.h"
#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/race_inputs.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/sim/exact/tire_record.h"
#include "engine/sim/exact/vu0_random.h"
#include "engine/third_game_physics/field_inputs.h"
#include "tests/engine/third_game_physics/step_plain.h"
#include "tests/support/ee_plain.h"

#include <cstdint>

namespace kelv::test::phase_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using torv::sim::Rule;
using torv::sim::exact::BrakeHeatConsts;
using torv::sim::exact::Car;
using torv::sim::exact::Ground;
using torv::sim::exact::Kind7Ride;
using torv::sim::exact::Params;
using torv::sim::exact::PitMode;
using torv::sim::exact::SurfaceBumps;
using torv::sim::exact::Suspension;
using torv::sim::exact::WearParams;
using torv::sim::exact::Wheel;

inline const F one = F{0x3F800000u};
inline const F minus_one = F{0xBF800000u};
inline const F half = F{0x3F000000u};
inline bool late(const Car& car) { return step_plain::late(car.emulation); }
// The two constants differ only in the last bit, which is enough to break a bit-for-bit comparison
// near a wrap.
inline F two_pi(const Car& car) { return late(car) ? F{0x40C90FDAu} : F{0x40C90FDBu}; }

// Ground contact and bumps.

inline std::uint8_t remapped(const Ground& g) {
    // Only ground with flag 2 is remapped, and materials 0 and 7 share code 12. Other materials
    // keep their code even when flagged.
    if ((g.flags & 2u) == 0) return g.material;
    if (g.material == 0) return 12;
    if (g.material == 1) return 13;
    if (g.material == 7) return 12;
    if (g.material == 9) return 14;
    return g.material;
}

// Looks up the raw material, not the remapped one: a flagged material 0 is judged by soft[0]
// although its wheel surface becomes 12. The mask keeps the index within 0 to 15.
inline bool soft(const Ground& g, const SurfaceBumps& b) { return b.soft[g.material & 15] != 0; }

inline F bump_wave(int kind, F x, F z, F n) {
    const F nx = ee::mul(n, x);
    const F nz = ee::mul(n, z);
    const F s = ee::sin(nx);
    const F c = ee::cos(nz);
    const F r = ee::add(s, c);
    // Kind 1 squares the wave but keeps its sign, so -1.5 becomes -2.25. This sharpens the peaks
    // and flattens the middle.
    if (kind != 1) return r;
    const F rr = ee::mul(r, r);
    if ((r.bits >> 31) != 0) return neg(rr);
    return rr;
}

// The two counts are independent: one wheel may add to both, and a wheel without ground adds to
// neither.
struct Counts {
    unsigned flagged = 0, soft = 0;
};

inline Counts counts(const Car& car, const SurfaceBumps& b) {
    Counts c;
    for (int i = 0; i < 4; ++i) {
        if (car.g[i].miss != 0) continue;
        if ((car.g[i].flags & 1u) != 0) c.flagged = c.flagged + 1;
        if (soft(car.g[i], b)) c.soft = c.soft + 1;
    }
    return c;
}

inline Counts ground_contact(Car& car, const torv::sim::exact::CourseGround& ground, const SurfaceBumps& b, bool flag) {
    for (int i = 0; i < 4; ++i) {
        car.g[i].x = ee::add(car.w[i].hub.x, car.pos.x);
        car.g[i].h = ee::add(car.w[i].hub.z, car.pos.z);
        const F y = ee::add(car.w[i].hub.y, car.pos.y);
        // The query works with height in h and the car's y negated in z, so all four points are
        // converted before the single call.
        car.g[i].z = neg(y);
    }
    ground.query(car.g, car.emulation);
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        const Ground& g = car.g[i];
        // A miss clears only the bump. Ground height, surface and flags keep their values from the
        // last contact, and suspension_coords goes on using that height.
        if (g.miss != 0) {
            w.bump = F{};
            continue;
        }
        const std::uint8_t m = remapped(g);
        w.ground0 = g.height;
        w.ground = g.height;
        w.surface = m;
        w.x25 = g.x32;
        w.surface_flags = g.flags;
        const int s = m & 15;
        const F a = b.scales[s];
        if (zero(a)) {
            w.bump = F{};
            continue;
        }
        // The wave depends on the contact position alone, not on time, so a bump stays at its
        // place on the road and a standing wheel sees a constant height.
        F v = phase_plain::bump_wave(static_cast<std::int8_t>(b.bytes_b[s]), g.x, g.z, b.rates[s]);
        if (b.bytes_a[s] != 0) v = ee::mul(v, w.speed_ramp);
        w.bump = ee::mul(v, a);
    }
    const Counts c = counts(car, b);
    // Bit 0x10 is rebuilt on each call. One flagged wheel is enough to set it when the caller
    // allows it, and tire_wear then adds no wear.
    car.x535 = static_cast<std::uint8_t>(car.x535 & 0xEF);
    if (c.flagged != 0 && flag) car.x535 = static_cast<std::uint8_t>(car.x535 | 0x10);
    car.road_seg = car.g[0].seg;
    return c;
}

// Terrain factor and suspension coordinates.

inline void suspension_coords(Car& car, F k) {
    F o[2];
    for (int a = 0; a < 2; ++a) o[a] = ee::sub(car.p.susp[a].offset, car.p.tire_radius[a]);
    for (int i = 0; i < 4; ++i) {
        // Takes the hub's height over ground and bump, scales it by k and shifts it by offset
        // minus tyre radius. With a gap of 0.35, a bump of 0.05, k of 1 and a shift of 0.2 the
        // coordinate is 0.5. A smaller value means more compression.
        const F h = ee::add(car.pos.z, car.w[i].hub.z);
        const F g = ee::sub(h, car.w[i].ground0);
        const F b = ee::sub(g, car.w[i].bump);
        const F t = ee::mul(b, k);
        car.susp_x[i] = ee::add(t, o[i / 2]);
    }
}

inline unsigned bump_mask(const Car& car, unsigned m) {
    for (int i = 0; i < 4; ++i)
        if (lt(car.susp_x[i], car.p.susp[i / 2].bump_limit)) m = m | (1u << i);
    return m;
}

inline void terrain_factor(Car& car) {
    // Must be set before the coordinates, which are scaled by it. It is 1 when the car's up vector
    // and the ground's have equal z.
    car.terrain = ee::div(car.ground_up.z, car.up.z);
    phase_plain::suspension_coords(car, car.terrain);
    car.bump_mask = static_cast<std::uint8_t>(phase_plain::bump_mask(car, 0));
}

// Camber and half track.

inline F wheel_camber(const Params& p, int i, F c, F t) {
    const int a = i / 2;
    const F gt_ = ee::mul(p.camber_gain[a], t);
    F g = ee::add(p.camber[a], gt_);
    if (i > 1) return g;
    if (zero(p.steer_camber)) return g;
    const F A = ee::mul(c, p.steer_camber);
    // The ratio follows the direction of steering, so the two wheels swap roles when it reverses.
    // With ratios 1 and 0.5, A = 0.1 changes wheels 0 and 1 by +0.1 and -0.05, and A = -0.1 by
    // -0.05 and +0.1.
    const int k = negative(A) ? 1 - i : i;
    const F d = ee::mul(A, p.steer_ratio[k]);
    if (i == 0) g = ee::add(g, d);
    else g = ee::sub(g, d);
    return g;
}

inline F hub_half_track(const torv::sim::Behaviour& b, const Params& p, int i, F t) {
    const int a = i / 2;
    if (zero(p.swing_arm[a])) return i % 2 == 0 ? neg(p.half_track[a]) : p.half_track[a];
    // A swinging arm pulls the hub inwards by arm x (1 - cos theta), equally for travel up or
    // down. With an arm of 0.5 and t of 0.375 the cosine is 0.8, so a half track of 0.75 becomes
    // 0.65, negated for the even wheels.
    const F theta = torv::sim::exact::atan2(b, t, p.swing_arm[a]);
    const F c = ee::cos(theta);
    const F u = ee::sub(one, c);
    const F d = ee::mul(u, p.swing_arm[a]);
    const F r = ee::sub(p.half_track[a], d);
    return i % 2 == 0 ? neg(r) : r;
}

// Suspension forces.

inline F damper_force(const Suspension& s, F v) {
    // Negative speed is compression and gives bump_o + bump_g x sqrt(speed - bump_t), with the
    // speed capped at 1. For v = -0.5, bump_t 0.25, bump_g 4 and bump_o 10 the force is 12. Zero
    // and positive speeds take the rebound values, whose offset and gain terms are negated.
    if (negative(v)) {
        F u = absval(v);
        if (gt(u, one)) u = one;
        const F d = ee::sub(u, s.bump_t);
        const F q = ee::sqrt(d);
        const F g = ee::mul(s.bump_g, q);
        return ee::add(s.bump_o, g);
    }
    F u = v;
    if (gt(u, one)) u = one;
    const F d = ee::sub(u, s.reb_t);
    const F q = ee::sqrt(d);
    const F g = ee::mul(s.reb_g, q);
    return ee::add(neg(s.reb_o), neg(g));
}

inline F kind7_ride_force(const Car& car, int i, F xc, const Kind7Ride& r) {
    const int a = i / 2;
    const F span = r.values[0];
    const F force = r.values[1];
    const F lift = r.values[4];
    const F start = r.values[5];
    const F full = r.values[6];
    const F g = ee::sub(xc, car.p.susp[a].x_static);
    F o{};
    // The offset grows linearly from 0 at the start speed to lift at the full speed: halfway
    // between them it is half of lift. The division runs only when start < speed < full, so its
    // divisor is not zero.
    if (lt(car.speed, full)) {
        if (lt(start, car.speed)) {
            const F s = ee::sub(car.speed, start);
            const F l = ee::mul(lift, s);
            const F w = ee::sub(full, start);
            o = ee::div(l, w);
        }
    } else {
        o = lift;
    }
    const F c = ee::add(g, o);
    F q{};
    if (negative(c)) {
        F f = ee::div(force, r.values[2 + a]);
        // Within span the force is proportional to the depth, so c at minus half the span gives
        // half the force. Deeper than that it stays at the full value.
        if (lt(absval(c), span)) {
            const F fc = ee::mul(f, c);
            f = ee::div(fc, neg(span));
        }
        const F e = ee::mul(f, a == 0 ? car.p.xe54 : car.p.xe58);
        q = ee::mul(e, half);
    }
    // The wheel's spring force is -xc x k, so taking off k x o makes the spring act as if it stood
    // at xc + o, as long as pod_spring leaves k unchanged.
    const F ko = ee::mul(car.p.susp[a].k, o);
    return ee::sub(q, ko);
}

inline F anti_roll(F l, F r, const Suspension& s) {
    const F d = ee::sub(l, r);
    // Gives the squared difference with its sign kept: a stiffness of 1000 yields 10 for d = 0.1
    // and -10 for d = -0.1.
    if (negative(d)) {
        const F k = ee::mul(neg(s.anti_roll), d);
        return ee::mul(k, d);
    }
    const F k = ee::mul(s.anti_roll, d);
    return ee::mul(k, d);
}

inline void wheel_suspension(Wheel& w, const Suspension& s, F inv_dt, F x, const Kind7Ride* ride, const Car* car, int i) {
    // Past full droop the wheel hangs free. The spring force is set to minus the preload so that
    // the two cancel, in line with the zero load.
    if (gt(x, s.droop)) {
        w.load = F{};
        w.susp = s.droop;
        w.damper_v = F{};
        w.damper_f = F{};
        w.spring_f = neg(s.preload);
        return;
    }
    const F xc = lt(x, s.bump_limit) ? s.bump_limit : x;
    const F D = ee::sub(xc, s.knee);
    F k = s.k;
    if (car) k = torv::sim::exact::pod_spring(*car, i, k);
    F spring = ee::mul(neg(xc), k);
    // Below the knee a quadratic term stiffens the spring, starting from zero so there is no jump.
    // With the knee at 0, xc = -0.02, k = 50000 and k2 = 1000000 the force is 1000 + 400.
    if (negative(D)) {
        const F dd = ee::mul(D, D);
        const F p = ee::mul(dd, s.k2);
        spring = ee::add(spring, p);
    }
    // Uses the unclamped x against last step's clamped travel, so this must run before w.susp is
    // overwritten. A wheel held 0.01 below the bump limit keeps showing a compression speed of
    // -0.01 x inv_dt.
    const F dx = ee::sub(x, w.susp);
    const F V = ee::mul(dx, inv_dt);
    w.damper_v = V;
    F N = phase_plain::damper_force(s, V);
    // Extra damping applies only while compressing below the knee. m lies between -1 and 0, so
    // with a positive bump_damping the subtraction raises N.
    if (negative(V) && negative(D)) {
        const F m = lt(V, minus_one) ? minus_one : V;
        const F e = ee::mul(s.bump_damping, m);
        N = ee::sub(N, e);
    }
    if (ride && car && (ride->present & 1) != 0 && car->p.special == 7)
        N = ee::add(N, phase_plain::kind7_ride_force(*car, i, xc, *ride));
    w.damper_f = N;
    const F T = ee::add(spring, N);
    w.susp = xc;
    w.spring_f = spring;
    const F load = ee::add(T, s.preload);
    // Only the load is floored at zero, as the ground can't pull. spring_f and damper_f keep their
    // raw values, and body_force is built from spring_f.
    w.load = negative(load) ? F{} : load;
}

inline void suspension(Car& car, const Kind7Ride* ride) {
    for (int i = 0; i < 4; ++i) {
        const int a = i / 2;
        phase_plain::wheel_suspension(car.w[i], car.p.susp[a], car.inv_dt, car.susp_x[i], ride, &car, i);
        const F t = ee::sub(car.w[i].susp, car.p.susp[a].x_static);
        car.w[i].half_track = phase_plain::hub_half_track(car.emulation, car.p, i, t);
        car.w[i].camber = phase_plain::wheel_camber(car.p, i, car.steer_cmd, t);
    }
    // Needs the new travel of both wheels of an axle, so it waits until the wheel loop is done.
    const F R0 = phase_plain::anti_roll(car.w[0].susp, car.w[1].susp, car.p.susp[0]);
    const F R1 = phase_plain::anti_roll(car.w[2].susp, car.w[3].susp, car.p.susp[1]);
    const F ds = ee::sub(car.drive_sum, car.x4d0);
    const F lambda = ee::mul(car.p.long_transfer, ds);
    const F h0 = ee::mul(car.downforce[0], half);
    const F h1 = ee::mul(car.downforce[1], half);
    const F mu = ee::mul(car.p.lat_transfer, neg(car.a_y));
    const F a0 = ee::sub(car.w[0].spring_f, R0);
    const F b0 = ee::sub(a0, h0);
    const F c0 = ee::add(b0, lambda);
    // Roll and lateral terms cancel within an axle, and lambda cancels between the axles. With
    // springs of 3000, R0 100, h0 200, lambda 50 and mu 30, wheel 0 gets 2780 and wheel 1 gets
    // 2920.
    car.body_force[0] = ee::add(c0, mu);
    const F a1 = ee::add(car.w[1].spring_f, R0);
    const F b1 = ee::sub(a1, h0);
    const F c1 = ee::add(b1, lambda);
    car.body_force[1] = ee::sub(c1, mu);
    const F a2 = ee::sub(car.w[2].spring_f, R1);
    const F b2 = ee::sub(a2, h1);
    const F c2 = ee::sub(b2, lambda);
    car.body_force[2] = ee::add(c2, mu);
    const F a3 = ee::add(car.w[3].spring_f, R1);
    const F b3 = ee::sub(a3, h1);
    const F c3 = ee::sub(b3, lambda);
    car.body_force[3] = ee::sub(c3, mu);
}

// Wheel spin, heading wrap and drawn positions; the loops end where a turn changes nothing.

inline void wheel_spin(Car& car) {
    const F tp = two_pi(car);
    // Removes at most one turn per call. The previous heading moves by the same turn, so the
    // difference between the two steps shows no jump.
    if (ge(car.heading, tp)) {
        car.heading = ee::sub(car.heading, tp);
        car.prev.heading = ee::sub(car.prev.heading, tp);
    } else if (le(car.heading, neg(tp))) {
        car.heading = ee::add(car.heading, tp);
        car.prev.heading = ee::add(car.prev.heading, tp);
    }
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        const F r = ee::mul(w.rim_speed, car.p.inv_tire_radius[i / 2]);
        F step = ee::mul(r, car.dt);
        // A held race stops the wheels from advancing, but the angle wrap below still runs.
        if (car.race_hold != 0) step = F{};
        w.spin = ee::add(w.spin, step);
        while (ge(w.spin, tp)) {
            const F s = ee::sub(w.spin, tp);
            if (s.bits == w.spin.bits) break;
            w.spin = s;
            car.prev.spin[i] = ee::sub(car.prev.spin[i], tp);
        }
        while (le(w.spin, neg(tp))) {
            const F s = ee::add(w.spin, tp);
            if (s.bits == w.spin.bits) break;
            w.spin = s;
            car.prev.spin[i] = ee::add(car.prev.spin[i], tp);
        }
    }
    // The last drawn values must be saved before they are overwritten below.
    car.draw_pos_prev.x = car.draw_pos.x;
    car.draw_pos_prev.h = car.draw_pos.h;
    car.draw_pos_prev.z = car.draw_pos.z;
    car.draw_ground_prev.x = car.draw_ground.x;
    car.draw_ground_prev.h = car.draw_ground.h;
    car.draw_ground_prev.z = car.draw_ground.z;
    car.prev.steer_view = car.steer_view;
    const F b = car.p.x54;
    const F px = ee::mul(b, car.fwd.x);
    car.draw_pos.x = ee::sub(car.pos.x, px);
    const F pz = ee::mul(b, car.fwd.z);
    car.draw_pos.h = ee::sub(car.pos.z, pz);
    const F py = ee::mul(b, car.fwd.y);
    car.draw_pos.z = neg(ee::sub(car.pos.y, py));
    const F gx = ee::mul(b, car.ground_fwd.x);
    car.draw_ground.x = ee::sub(car.ground_pos.x, gx);
    const F gz = ee::mul(b, car.ground_fwd.z);
    car.draw_ground.h = ee::sub(car.ground_pos.z, gz);
    const F gy = ee::mul(b, car.ground_fwd.y);
    car.draw_ground.z = neg(ee::sub(car.ground_pos.y, gy));
    // Maps steering to 0..1 with 0.5 as straight ahead: half of max_lock gives 0.25 and minus
    // max_lock gives 1. The clamp catches commands beyond the lock.
    const F q = ee::div(car.steer_cmd, car.p.max_lock);
    const F h = ee::mul(q, half);
    F v = ee::sub(half, h);
    if (negative(v)) v = F{};
    else if (gt(v, one)) v = one;
    car.steer_view = v;
}

// The in-car view follower.

inline void view_follow(Car& car) {
    using torv::sim::exact::angle_diff;
    using torv::sim::exact::angle_wrap;
    const torv::sim::Program r = car.emulation.follows(Rule::angle_wrap);
    // The follower uses a fixed step of a 60th or, at 50 steps a second, a 50th of a second
    // instead of car.dt. The late value is one bit lower.
    F delta = late(car) ? F{0x3C888888u} : F{0x3C888889u};
    if (car.emulation.steps_per_second == 50) delta = F{0x3CA3D70Au};
    const F d = angle_diff(car.heading, car.lag_heading, r);
    const F d30 = ee::mul(d, F{0x41F00000u});
    const F r10 = ee::mul(car.lag_heading_rate, F{0x41200000u});
    const F a = ee::sub(d30, r10);
    // Averages this step's acceleration with the last one, so the stored value must be read before
    // it is replaced. With 2 stored and 4 new the mean is 3, which adds 0.06 to the rate at 50
    // steps a second.
    const F s = ee::add(car.lag_heading_acc, a);
    car.lag_heading_acc = a;
    const F sh = ee::mul(s, half);
    const F inc = ee::mul(sh, delta);
    car.lag_heading_rate = ee::add(car.lag_heading_rate, inc);
    const F step = ee::mul(car.lag_heading_rate, delta);
    car.lag_heading = angle_wrap(ee::add(car.lag_heading, step), r);
    car.lag_heading_diff = angle_diff(car.heading, car.lag_heading, r);

    const F e = angle_diff(car.pitch, car.lag_pitch, r);
    const F e20 = ee::mul(e, F{0x41A00000u});
    const F p10 = ee::mul(car.lag_pitch_rate, F{0x41200000u});
    // Pitch follows with a weaker pull of 20 against 30, and takes the new acceleration alone
    // without averaging.
    const F b = ee::sub(e20, p10);
    const F pinc = ee::mul(b, delta);
    car.lag_pitch_rate = ee::add(car.lag_pitch_rate, pinc);
    const F pstep = ee::mul(car.lag_pitch_rate, delta);
    car.lag_pitch = angle_wrap(ee::add(car.lag_pitch, pstep), r);
    car.lag_pitch_diff = angle_diff(car.pitch, car.lag_pitch, r);
}

// Brake heat, tyre wear and pit flags.

inline void brake_heat(Car& car, const BrakeHeatConsts& k) {
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        const int a = i / 2;
        // Clears the sign bit, so rolling backwards heats and cools the brake as forward motion
        // does.
        const F rho = F{w.rim_speed.bits & 0x7FFFFFFFu};
        const F tr = ee::mul(car.p.brake_torque[a], car.p.tire_radius[a]);
        const F bt = ee::mul(w.brake, tr);
        const F P = ee::mul(bt, rho);
        const F heating = ee::mul(P, k.values[0]);
        const F c1 = ee::add(rho, k.values[2]);
        const F c2 = ee::mul(c1, k.values[1]);
        const F c3 = ee::add(w.brake_heat, k.values[3]);
        const F cooling = ee::mul(c2, c3);
        const F d = ee::sub(heating, cooling);
        const F dd = ee::mul(d, car.dt);
        F h = ee::add(w.brake_heat, dd);
        // Cooling can exceed the stored heat within a step, so the result is held within 0 to 1.
        if (negative(h)) h = F{};
        else if (gt(h, one)) h = one;
        w.brake_heat = h;
    }
}

inline void tire_wear(Car& car, const WearParams& P) {
    if (zero(P.wear_limit)) return;
    // Cleared before the early return and the skips below, so a wheel that does not wear this step
    // shows 0 and not an old value. With a zero wear limit even this is left alone.
    for (int i = 0; i < 4; ++i) car.w[i].wear_byte = 0;
    if ((car.x535 & 0x10) != 0) return;
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        // Compares the remapped code: material 1 with ground flag 2 arrives as 13 and does wear.
        if (w.surface == 1) continue;
        if (zero(w.load)) continue;
        const int a = i / 2;
        const F lg = ee::mul(w.load, car.p.wear_load_gain[a]);
        F lambda = ee::add(car.p.wear_load_offset[a], lg);
        // Light loads with a negative offset would otherwise reduce the wear.
        if (negative(lambda)) lambda = F{};
        const F sigma = lt(P.wear_scale, w.slip_intensity) ? P.wear_scale : w.slip_intensity;
        const F r = ee::mul(sigma, torv::sim::exact::tire_record(car.p, i, w.surface).wear_rate);
        const F rl = ee::mul(r, lambda);
        const F rld = ee::mul(rl, car.dt);
        w.wear = ee::add(w.wear, rld);
        F shown = ee::mul(r, F{0x437F0000u});
        // Capped before narrowing to a byte, where 256 would turn into 0. The shown value leaves
        // out load and time step, unlike the wear itself.
        if (gt(shown, F{0x437F0000u})) shown = F{0x437F0000u};
        w.wear_byte = static_cast<std::uint8_t>(ee::to_int(shown));
    }
}

inline void wear_flags(Car& car, const WearParams& P, const PitMode& m) {
    if (m.pits != 1) return;
    // Bit 0x8 latches: once it is set, this function changes nothing more.
    if ((car.x535 & 0x8) != 0) return;
    bool fine = true;
    if (!zero(P.wear_limit)) {
        for (int i = 0; i < 4; ++i) {
            const bool ok = negative(car.w[i].wear) || ge(car.w[i].wear_grip, P.grip_keep);
            if (!ok) fine = false;
        }
    }
    bool asked = false;
    for (int i = 0; i < 4; ++i)
        if (car.w[i].x28 != 0) asked = true;
    // A request counts only for control 0 in mode 4. It is handled before worn tyres and returns
    // early, so it sets 0x4 without 0x8.
    if (car.control == 0 && m.mode == 4 && asked) {
        car.x535 = static_cast<std::uint8_t>(car.x535 | 0x4);
        return;
    }
    if (!fine) {
        car.x535 = static_cast<std::uint8_t>(car.x535 | 0x4);
        if (car.control == 2 || (car.control == 1 && m.flow_kind != 3)) car.x535 = static_cast<std::uint8_t>(car.x535 | 0x8);
    }
}

// Body flaps.

inline std::uint8_t record_index(const Params& p, int i, std::uint8_t kind) { return p.tire_index[16 * (i / 2) + (kind & 15)]; }

inline void flaps(Car& car, torv::Vu0Random& random) {
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        const F g = w.flap;
        const F v = w.flap_v;
        F x = ee::mul(car.a_x, F{0x40A00000u});
        // Measures how far the flap is from the end it is driven to. The nearer it is, the
        // likelier the random test below passes: with D = 0.1 any draw under 0.2 does, with D = 1
        // only one under 0.02.
        const F D = negative(w.hub_vx) ? ee::add(g, one) : ee::sub(one, g);
        const F r1 = torv::sim::exact::vu0_random(random);
        if (lt(ee::mul(r1, D), F{0x3CA3D70Au})) {
            const F u = ee::sub(one, g);
            const F u5 = ee::mul(u, F{0x40A00000u});
            const F k = ee::mul(u5, w.hub_vx);
            x = ee::add(x, k);
        }
        // The second random number is drawn only when all these conditions hold. The number of
        // draws affects every later wheel and caller, so neither draw may be moved or made
        // unconditional.
        if (record_index(car.p, i, w.surface) != 0 && gt(w.hub_vx, F{}) && gt(w.load, F{})) {
            const F r2 = torv::sim::exact::vu0_random(random);
            const F u = ee::sub(one, g);
            if (lt(ee::mul(r2, u), F{0x3D23D70Au})) {
                const F u20 = ee::mul(u, F{0x41A00000u});
                const F k = ee::mul(u20, w.rim_speed);
                x = ee::add(x, k);
            }
        }
        const F g100 = ee::mul(g, F{0x42C80000u});
        const F v5 = ee::mul(v, F{0x40A00000u});
        // A spring of 100 and a damping of 5 pull the flap back to 0. The velocity is updated
        // first and the new one moves the flap.
        const F a1 = ee::sub(x, g100);
        const F a = ee::sub(a1, v5);
        const F adt = ee::mul(a, car.dt);
        F vn = ee::add(v, adt);
        const F vdt = ee::mul(vn, car.dt);
        F f = ee::add(g, vdt);
        // At either end the velocity is dropped too, so the flap can leave the stop at once: a
        // result of 1.2 is stored as 1 with velocity 0.
        if (lt(f, minus_one)) {
            f = minus_one;
            vn = F{};
        } else if (gt(f, one)) {
            f = one;
            vn = F{};
        }
        w.flap = f;
        w.flap_v = vn;
    }
}

} // namespace kelv::test::phase_plain
