/*
 * Works in place on one Car, which holds all the state the functions share. ground_frame turns the
 * wheels' ground heights into a position and axes that spawn_hold and bump_nudge later read.
 * attitude either hands the step to the spawn hold or integrates pitch and roll, rebuilds the body
 * axes and then adds the heave to the velocity. bump_nudge corrects height, tilt and sinking speed
 * once wheels have passed their bump limits. Results are compared bit for bit, so the order and
 * grouping of operations is part of the rules, not a matter of style.
 */
#pragma once

// The body axes, attitude, hold, bump nudge and ground frame written out plainly from their
// rules, one console operation a line with the operands in the rules' order, for the tests
// that hold the library against them on seeded random cars. The hub offsets are the plain
// ones of the car step; the suspension coordinates are the library's (held against their
// own plain form elsewhere).

#include "engine/base/ee_math.h"
#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "tests/engine/third_game_physics/step_plain.h"
#include "tests/support/ee_plain.h"

#include <cstdint>

namespace kelv::test::body_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using torv::sim::Rule;
using torv::sim::exact::Car;
using torv::sim::exact::Vec3;

inline const F half = F{0x3F000000u};
inline const F hold_lift = F{0x3E999999u};

// Picks between two sets of constants by release. The sets differ only in the last bits: K90 and G
// are one unit lower in the late set, K45 and K30 two units lower.
inline bool late(const Car& car) { return static_cast<int>(car.emulation.follows(Rule::soft_doubles)) >= 6; }
inline F K90(const Car& car) { return late(car) ? F{0x3FC90FDAu} : F{0x3FC90FDBu}; }
inline F K45(const Car& car) { return late(car) ? F{0x3F490FD9u} : F{0x3F490FDBu}; }
inline F G(const Car& car) { return late(car) ? F{0x411CCCCCu} : F{0x411CCCCDu}; }
inline F K30(const Car& car) { return late(car) ? F{0x3F060A90u} : F{0x3F060A92u}; }

// Angles arrive by value, so the outputs may belong to the same car the angles came from. With all
// three angles +0 the result is fwd (0, 1, 0), lat (1, 0, -0) and up (0, 0, 1).
inline void euler_axes(F pitch, F roll, F heading, Vec3& fwd, Vec3& lat, Vec3& up) {
    const F sp = ee::sin(pitch);
    const F cp = ee::cos(pitch);
    const F sr = ee::sin(roll);
    const F cr = ee::cos(roll);
    const F sh = ee::sin(heading);
    const F ch = ee::cos(heading);
    // The heading-roll products E and K are formed first and reused in fwd and up. Computing ch x
    // (sr x sp) instead of (ch x sr) x sp can round to other bits.
    const F E = ee::mul(sh, sr);
    const F K = ee::mul(ch, sr);
    const F P = ee::mul(sh, cp);
    const F R = ee::mul(ch, cp);
    const F W = ee::mul(E, sp);
    const F A = ee::mul(K, sp);
    const F D = ee::mul(ch, sp);
    const F S = ee::mul(sh, sp);
    const F Gk = ee::mul(K, cp);
    const F I = ee::mul(E, cp);
    lat.x = ee::mul(ch, cr);
    lat.y = ee::mul(sh, cr);
    lat.z = neg(sr);
    fwd.x = ee::sub(A, P);
    fwd.y = ee::add(W, R);
    fwd.z = ee::mul(cr, sp);
    up.x = ee::add(Gk, S);
    up.y = ee::sub(I, D);
    up.z = ee::mul(cr, cp);
}

// The qualified name switches off argument-dependent lookup, so the call cannot pick up a
// same-named function from the namespace of Car. The other body_plain:: calls below rely on this
// too.
inline void body_axes(Car& car) { body_plain::euler_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up); }

// Sums the wheels' drive and brake forces, turned by the steering cosine, into a pitch moment t1
// and a heave force t2. Both axles add to t1, but in t2 the front wheels add and the rear wheels
// subtract.
inline void pitch_terms(const Car& car, F& t1, F& t2) {
    t1 = F{};
    t2 = F{};
    for (int i = 0; i < 4; ++i) {
        const int axle = i < 2 ? 0 : 1;
        const F s = ee::add(car.w[i].fx_drive, car.w[i].fx_brake);
        const F b = ee::mul(car.t[i].steer_cos, s);
        const F d = ee::mul(b, car.p.width[axle]);
        const F f = ee::mul(d, car.p.pitch_tire[axle]);
        t1 = ee::add(t1, f);
        if (i < 2) {
            const F q = ee::div(d, car.p.dist_front);
            t2 = ee::add(t2, q);
        } else {
            const F q = ee::div(d, car.p.dist_rear);
            t2 = ee::sub(t2, q);
        }
    }
}

// Height above the ground for the current hold count, with the phase that tells spawn_hold whether
// to steer. At fifty steps a second the lift is 0 below 25, hold_lift from 25 to 224, then falls
// linearly: at 240 it is 10 x hold_lift / 25.
inline F spawn_offset(int hold, int& phase, bool fifty) {
    const int L0 = fifty ? 25 : 30;
    const int L1 = fifty ? 225 : 270;
    const int END = fifty ? 250 : 300;
    const F Q = fifty ? F{0x41C80000u} : F{0x41F00000u};
    if (hold < L0) {
        phase = 0;
        return F{};
    }
    if (hold < L1) {
        phase = 2;
        return hold_lift;
    }
    phase = 1;
    if (hold == END) return ee::div(F{}, Q);
    const F n = ee::from_int(END - hold);
    const F l = ee::mul(n, hold_lift);
    return ee::div(l, Q);
}

// Leaves the car untouched and returns false while it is still above the hold height. At or below
// that height it is placed exactly there, level and without vertical speed; vel.x and vel.y are
// kept.
inline bool spawn_settle(Car& car, F lift) {
    const F o = ee::add(car.ground_pos.z, lift);
    if (lt(o, car.pos.z)) return false;
    car.pos.z = o;
    car.vel.z = F{};
    car.pitch = F{};
    car.roll = F{};
    car.pitch_rate = F{};
    car.roll_rate = F{};
    return true;
}

// Returns true when the hold has taken over the step, so that attitude must stop. A zero count or
// a car still above the hold height gives false, and normal integration goes on.
inline bool spawn_hold(Car& car, F target) {
    if (car.hold == 0) return false;
    int phase = 0;
    const F lift = body_plain::spawn_offset(car.hold, phase, car.emulation.steps_per_second == 50);
    if (!body_plain::spawn_settle(car, lift)) return false;
    if (phase == 2) {
        // The difference is target minus heading, so a positive one turns the heading upwards.
        // Only phase 2 steers.
        const F d = torv::sim::exact::angle_diff(target, car.heading, car.emulation.follows(Rule::angle_wrap));
        if (!zero(d)) {
            const F step = ee::mul(car.dt, K30(car));
            // The turn is at most one step of dt x K30. A remainder no larger than that lands on
            // the target itself, so the heading cannot swing around it.
            if (lt(step, d)) car.heading = ee::add(car.heading, step);
            else if (lt(d, neg(step))) car.heading = ee::sub(car.heading, step);
            else car.heading = target;
        }
    }
    body_plain::body_axes(car);
    return true;
}

inline void attitude(Car& car, F target) {
    const F k90 = K90(car);
    const F k45 = K45(car);
    const F g = G(car);
    F t1, t2;
    body_plain::pitch_terms(car, t1, t2);
    // Must come before any integration: a held car keeps the pitch, roll and velocity that
    // spawn_settle gave it. The pitch terms above only read the car, so dropping them here has no
    // effect.
    if (body_plain::spawn_hold(car, target)) return;

    // Pitch.
    F ff = ee::add(car.body_force[0], car.body_force[1]);
    ff = ee::add(ff, car.w[0].damper_f);
    ff = ee::add(ff, car.w[1].damper_f);
    F fr = ee::add(car.body_force[2], car.body_force[3]);
    fr = ee::add(fr, car.w[2].damper_f);
    fr = ee::add(fr, car.w[3].damper_f);
    const F mf = ee::mul(ff, car.p.pitch_lever[0]);
    const F mr = ee::mul(fr, car.p.pitch_lever[1]);
    F m = ee::sub(mf, mr);
    m = ee::add(m, t1);
    const F dm = ee::mul(m, car.dt);
    F rate = ee::add(car.pitch_rate, dm);
    // The rate is limited before it is integrated, and the angle uses the new rate, not the one
    // from the step before.
    if (gt(rate, k90)) rate = k90;
    if (lt(rate, neg(k90))) rate = neg(k90);
    const F da = ee::mul(rate, car.dt);
    F a = ee::add(car.pitch, da);
    if (!zero(a)) {
        // Reaching beyond the angle limit also clears the rate, so the body does not keep pushing
        // against the stop in the next step.
        if (gt(a, k45)) {
            a = k45;
            rate = F{};
        } else if (lt(a, neg(k45))) {
            a = neg(k45);
            rate = F{};
        }
    }
    car.pitch = a;
    car.pitch_rate = rate;

    // Roll.
    F rf = ee::sub(car.body_force[0], car.body_force[1]);
    rf = ee::add(rf, car.w[0].damper_f);
    rf = ee::sub(rf, car.w[1].damper_f);
    F rr = ee::sub(car.body_force[2], car.body_force[3]);
    rr = ee::add(rr, car.w[2].damper_f);
    rr = ee::sub(rr, car.w[3].damper_f);
    const F nf = ee::mul(rf, car.p.roll_lever[0]);
    const F nr = ee::mul(rr, car.p.roll_lever[1]);
    const F n = ee::add(nf, nr);
    const F dn = ee::mul(n, car.dt);
    F roll_rate = ee::add(car.roll_rate, dn);
    if (gt(roll_rate, k90)) roll_rate = k90;
    if (lt(roll_rate, neg(k90))) roll_rate = neg(k90);
    const F db = ee::mul(roll_rate, car.dt);
    F b = ee::add(car.roll, db);
    if (!zero(b)) {
        if (gt(b, k45)) {
            b = k45;
            roll_rate = F{};
        } else if (lt(b, neg(k45))) {
            b = neg(k45);
            roll_rate = F{};
        }
    }
    car.roll = b;
    car.roll_rate = roll_rate;

    // Has to follow both angle updates and precede the heave, which pushes along the new up axis.
    body_plain::body_axes(car);

    // Heave.
    F S = ee::add(car.body_force[0], car.body_force[1]);
    S = ee::add(S, car.body_force[2]);
    S = ee::add(S, car.body_force[3]);
    S = ee::add(S, car.w[0].damper_f);
    S = ee::add(S, car.w[1].damper_f);
    S = ee::add(S, car.w[2].damper_f);
    S = ee::add(S, car.w[3].damper_f);
    const F st = ee::add(S, t2);
    const F x = ee::mul(st, car.p.inv_sprung_mass);
    const F ug = ee::mul(car.up.z, g);
    // Gravity enters heave_acc only by its share along up.z, while the velocity below loses the
    // full dt x g from its z. One therefore cannot be derived from the other.
    car.heave_acc = ee::sub(x, ug);
    const F v = ee::mul(x, car.dt);
    const F vx = ee::mul(car.up.x, v);
    car.vel.x = ee::add(car.vel.x, vx);
    const F vy = ee::mul(car.up.y, v);
    car.vel.y = ee::add(car.vel.y, vy);
    const F vz = ee::mul(car.up.z, v);
    car.vel.z = ee::add(car.vel.z, vz);
    const F fall = ee::mul(car.dt, g);
    car.vel.z = ee::sub(car.vel.z, fall);
}

// Sets one bit per wheel whose coordinate is strictly below its axle's limit; a wheel exactly at
// the limit stays clear. Bits passed in high are kept: 0xFFFFFFF0 with only wheel 1 past gives
// 0xFFFFFFF2.
inline unsigned bump_mask(const Car& car, unsigned high) {
    unsigned m = high;
    if (lt(car.susp_x[0], car.p.susp[0].bump_limit)) m = m | 1u;
    if (lt(car.susp_x[1], car.p.susp[0].bump_limit)) m = m | 2u;
    if (lt(car.susp_x[2], car.p.susp[1].bump_limit)) m = m | 4u;
    if (lt(car.susp_x[3], car.p.susp[1].bump_limit)) m = m | 8u;
    return m;
}

// The arc tangent is the library's own, chosen by the car's emulation, so it is not checked
// independently here.
inline F atan2(const Car& car, F y, F x) { return torv::sim::exact::atan2(car.emulation, y, x); }

// A zero mask leaves the car wholly unchanged. Otherwise the axes are rebuilt and the sinking
// speed limited even if no wheel turns out to be past its limit.
inline void bump_nudge(Car& car) {
    if (car.bump_mask == 0) return;
    // Hub heights come from the axes as they stand before the nudge, and the coordinates are built
    // on them, so this order matters. Neither is refreshed after the body has moved.
    step_plain::hub_offsets_z(car);
    torv::sim::exact::suspension_coords(car, car.terrain);
    // Multiplying by 16 moves the previous wheel bits into the high nibble and frees the low one
    // for the new test. From 0xF3 with only wheel 1 past, 0xF32 is cut to 0x32.
    const unsigned m = body_plain::bump_mask(car, car.bump_mask * 16u);
    car.bump_mask = static_cast<std::uint8_t>(m & 0xFFu);
    if ((m & 0xFu) != 0) {
        F d[4];
        d[0] = ee::sub(car.p.susp[0].bump_limit, car.susp_x[0]);
        d[1] = ee::sub(car.p.susp[0].bump_limit, car.susp_x[1]);
        d[2] = ee::sub(car.p.susp[1].bump_limit, car.susp_x[2]);
        d[3] = ee::sub(car.p.susp[1].bump_limit, car.susp_x[3]);
        // Wheels short of their limit count as depth +0. A depth of -0 is not negative here and
        // keeps its sign, which can reach the final height.
        for (F& x : d)
            if (negative(x)) x = F{};
        // Each side blends its front and rear depth by rear_weight: depths 1/32 and 1/64 with
        // weight 1/2 give 3/128.
        const F l1 = ee::sub(d[2], d[0]);
        const F l2 = ee::mul(l1, car.p.rear_weight);
        const F left = ee::add(d[0], l2);
        const F r1 = ee::sub(d[3], d[1]);
        const F r2 = ee::mul(r1, car.p.rear_weight);
        const F right = ee::add(d[1], r2);
        const F fs = ee::add(d[0], d[1]);
        const F front = ee::mul(fs, half);
        const F rs = ee::add(d[2], d[3]);
        const F rear = ee::mul(rs, half);

        F lift = F{};
        if (!zero(left) || !zero(right)) {
            const F diff = ee::sub(left, right);
            // The body rises by half the shallower side and rolls by the difference, whose sign
            // gives the direction. Equal sides lift without rolling.
            if (lt(right, left)) {
                lift = ee::mul(right, half);
                const F t = body_plain::atan2(car, diff, car.p.track);
                car.roll = ee::add(car.roll, t);
            } else {
                lift = ee::mul(left, half);
                if (lt(left, right)) {
                    const F t = body_plain::atan2(car, diff, car.p.track);
                    car.roll = ee::add(car.roll, t);
                }
            }
        }
        // Same scheme for the two ends, added to the side lift. With all four depths 1/32, each
        // part gives 1/64 and the body rises 1/32 without tilting.
        if (!zero(front) || !zero(rear)) {
            const F diff = ee::sub(front, rear);
            F o;
            if (lt(rear, front)) {
                const F t = body_plain::atan2(car, diff, car.p.wheelbase);
                car.pitch = ee::add(car.pitch, t);
                o = ee::mul(rear, half);
            } else if (lt(front, rear)) {
                const F t = body_plain::atan2(car, diff, car.p.wheelbase);
                car.pitch = ee::add(car.pitch, t);
                o = ee::mul(front, half);
            } else {
                o = ee::mul(front, half);
            }
            lift = ee::add(lift, o);
        }
        car.pos.z = ee::add(car.pos.z, lift);
    }
    body_plain::body_axes(car);

    const F a1 = ee::mul(car.ground_fwd.x, car.vel.x);
    // Starting from +0 turns a first product of -0 into +0, which can decide the sign of a zero
    // limit.
    F a = ee::add(F{}, a1);
    const F a2 = ee::mul(car.ground_fwd.y, car.vel.y);
    a = ee::add(a, a2);
    const F a3 = ee::mul(car.ground_fwd.z, car.vel.z);
    a = ee::add(a, a3);
    const F b1 = ee::mul(car.ground_lat.x, car.vel.x);
    F b = ee::add(F{}, b1);
    const F b2 = ee::mul(car.ground_lat.y, car.vel.y);
    b = ee::add(b, b2);
    const F b3 = ee::mul(car.ground_lat.z, car.vel.z);
    b = ee::add(b, b3);
    const F la = ee::mul(a, car.ground_fwd.z);
    const F lb = ee::mul(b, car.ground_lat.z);
    // This is the vertical part of the velocity once projected on the ground plane. With forward
    // (0, 0.75, -0.5), lateral (1, 0, 0) and velocity (0, 8, -20), a is 16 and the limit -8, so
    // the body sinks at 8 instead of 20.
    F limit = ee::add(la, lb);
    // On a rising plane the limit stops at +0: sinking is halted, but the body is never thrown
    // upwards.
    if (positive(limit)) limit = F{};
    if (lt(car.vel.z, limit)) car.vel.z = limit;
}

// Needs the wheels' ground heights, and must run before a step that reads ground_pos or the ground
// axes. Pitch comes from front against rear, roll from left against right, and the heading is the
// car's own.
inline void ground_frame(Car& car) {
    car.ground_pos.x = car.pos.x;
    car.ground_pos.y = car.pos.y;
    const F front = ee::add(car.w[0].ground, car.w[1].ground);
    const F rear = ee::add(car.w[2].ground, car.w[3].ground);
    const F fr = ee::sub(front, rear);
    const F slope = ee::mul(fr, half);
    const F l1 = ee::sub(car.w[2].ground, car.w[0].ground);
    const F l2 = ee::mul(l1, car.p.rear_weight);
    const F left = ee::add(car.w[0].ground, l2);
    const F r1 = ee::sub(car.w[3].ground, car.w[1].ground);
    const F r2 = ee::mul(r1, car.p.rear_weight);
    const F right = ee::add(car.w[1].ground, r2);
    const F lr = ee::add(left, right);
    // The height is the mean of the two weighted sides, so rear_weight shifts it towards the rear
    // wheels' ground.
    car.ground_pos.z = ee::mul(lr, half);
    car.ground_pitch = body_plain::atan2(car, slope, car.p.wheelbase);
    const F side = ee::sub(left, right);
    car.ground_roll = body_plain::atan2(car, side, car.p.track);
    body_plain::euler_axes(car.ground_pitch, car.ground_roll, car.heading, car.ground_fwd, car.ground_lat, car.ground_up);
}

} // namespace kelv::test::body_plain
