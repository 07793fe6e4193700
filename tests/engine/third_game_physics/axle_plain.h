/*
 * Advances the drivetrain by one step in two stages that share the Car. axle_step turns clutch,
 * gear, engine and wheel torques into axle speeds and drive torques, and wheel_speeds then spreads
 * those over the left and right wheels through each differential. The second reads axle_speed and
 * drive_torque as the first left them, so it has to run after it. Locks carry over between steps
 * in centre_locked and diff_lock. Because results are compared bit by bit, neither the order of
 * operations nor the grouping of operands may be changed.
 */
#pragma once

// The axle step (regional and short editions) and the wheel speeds written out plainly from
// their rules, one console operation a line with the operands in the rules' order, for the
// tests that hold the library against them.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/third_game_physics/engine_torque.h"
#include "tests/engine/third_game_physics/hybrid_plain.h"
#include "tests/engine/third_game_physics/wheel_torques_plain.h"
#include "tests/support/ee_plain.h"

namespace kelv::test::axle_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using torv::sim::Rule;
using torv::sim::exact::Awd3;
using torv::sim::exact::Car;
using torv::sim::exact::Hybrid;
using torv::sim::exact::Stepless;

using hybrid_plain::mag;

// Compares representations, so +0 and -0 differ. The lock markers FL and -FL are recognised this
// way, as they must match exactly and not merely be close.
inline bool bits_eq(F a, F b) { return a.bits == b.bits; }

// p.d.ratio[i], +0 past its eight entries.
inline F ratio_at(const Car& car, unsigned i) {
    // A gear past the table yields zero axle torque and zero reflected engine inertia instead of a
    // read beyond the array.
    if (i >= 8) return F{};
    return car.p.d.ratio[i];
}

// 0 or 1 for an axle byte.
inline int axle_of(std::uint8_t v) {
    // Folds every non-zero byte to 1, so both the result and 1 minus the result are valid axle
    // indices.
    if (v == 0) return 0;
    return 1;
}

// Only sets bits; nothing in these functions clears them. The cast is needed because the OR is
// computed as int.
inline void flag(Car& car, int wheel, std::uint8_t bits) { car.w[wheel].flags = static_cast<std::uint8_t>(car.w[wheel].flags | bits); }

// Works in order: engine and clutch give the torque out, the gear turns it into cT, the layout
// picks a mode and a coupling torque f, and the mode decides how the axle speeds are integrated.
// Modes 2 and 3 solve both axles together and return early; modes 0 and 1 integrate each axle on
// its own.
inline void axle_step(Car& car, const Awd3& awd, const Stepless& stepless, const Hybrid& hybrid) {
    const int r = static_cast<int>(car.emulation.follows(Rule::axle_step));
    // Two thresholds on the same rule value: from 3 the later layouts, stepless gears and signed
    // lock requests apply, and from 6 the slightly smaller constants as well.
    const bool later = r >= 3;
    const bool late = r > 5;
    const auto& d = car.p.d;
    const int layout = d.layout;

    F drag = F{0x3D4CCCCDu};
    F hand = F{0x3E4CCCCDu};
    F steer_lock = F{0x3F7D70A4u};
    // FL is a marker as much as a number: f equal to it asks for a lock and is replaced before it
    // can act as a torque. It changes with the release, so awd5_gain has to return the pattern of
    // the same release for the request to be seen.
    F FL = F{0x47BF6800u};
    F weight = F{0x3ECCCCCDu};
    F base = F{0x3F19999Au};
    F to_rad = F{0x3DD67750u};
    if (late) {
        drag = F{0x3D4CCCCCu};
        hand = F{0x3E4CCCCCu};
        steer_lock = F{0x3F7D70A3u};
        FL = F{0x47BF67FFu};
        weight = F{0x3ECCCCCCu};
        base = F{0x3F199999u};
        to_rad = F{0x3DD6774Eu};
    }
    const F one = F{0x3F800000u};
    const F half_c = F{0x3F000000u};
    // Below 3 the kinds 1 and 2 are treated like ordinary fixed gears.
    const bool stepless_kind = later && (d.kind == 1 || d.kind == 2);

    // 2. Clutch and engine.
    F out{};
    // With the clutch at 0 out stays +0, so no engine torque reaches the axles and omega is left
    // alone.
    if (car.clutch != 0) {
        // For layouts 4 to 6 only the rear wheels are marked here; the front ones get their bit in
        // the centre lock part, once the coupling really acts.
        if (layout == 0 || layout == 4 || layout == 5 || layout == 6) {
            flag(car, 2, 8);
            flag(car, 3, 8);
        } else if (layout == 1) {
            flag(car, 0, 8);
            flag(car, 1, 8);
        } else if (layout == 2) {
            flag(car, 0, 8);
            flag(car, 1, 8);
            flag(car, 2, 4);
            flag(car, 3, 4);
        } else if (layout == 3 || layout == 7 || (later && layout == 8)) {
            flag(car, 0, 4);
            flag(car, 1, 4);
            flag(car, 2, 8);
            flag(car, 3, 8);
        }
        F T;
        if (stepless_kind) {
            // 2a. The stepless ratio.
            F next;
            // Outside a closed clutch in a non-zero gear the ratio snaps straight to one instead
            // of moving there at a rate.
            if (car.clutch != 1 || car.gear == 0) {
                next = one;
            } else {
                const F top = ratio_at(car, d.gears);
                // The current ratio is rebuilt from the two speeds, not taken from the stored one,
                // then held between top and one. Speeds of 300 and 400 give 0.75; with top at 0.5
                // that stands, while 150 and 400 would be raised to 0.5.
                const F q = ee::div(car.omega, car.clutch_wheel);
                F cur = q;
                if (gt(q, one)) {
                    cur = one;
                } else if (lt(q, top)) {
                    cur = top;
                }
                F tgt;
                F rate;
                bool mark = false;
                if (d.kind == 1) {
                    F rs{};
                    if (d.down_rpm[0] != 0) {
                        const F n = ee::from_int(d.down_rpm[0]);
                        rs = ee::mul(n, to_rad);
                    }
                    // The wanted engine speed grows with the pedal from 0.6 of rs when released to
                    // the whole of rs when fully pressed.
                    const F a = ee::mul(car.throttle_pedal, weight);
                    const F b = ee::add(a, base);
                    const F w = ee::mul(rs, b);
                    // The target is a quotient only if the wanted speed is below the wheel side:
                    // 240 against 400 gives 0.6. Otherwise it would be one or more, and one is the
                    // ceiling anyway.
                    if (lt(w, car.clutch_wheel)) {
                        const F q2 = ee::div(w, car.clutch_wheel);
                        tgt = q2;
                        if (lt(q2, top)) {
                            tgt = top;
                        } else if (gt(q2, one)) {
                            tgt = one;
                        }
                    } else {
                        tgt = one;
                    }
                    // The rate runs linearly from values[1] with the pedal released to values[0]
                    // with it fully pressed.
                    const F span = ee::sub(stepless.values[0], stepless.values[1]);
                    const F part = ee::mul(car.throttle_pedal, span);
                    rate = ee::add(stepless.values[1], part);
                } else {
                    // Kind 2 imitates fixed gears: the target is the chosen gear's table entry,
                    // with separate rates for lowering and raising the ratio.
                    if (car.gear < 2) {
                        tgt = one;
                    } else {
                        tgt = ratio_at(car, car.gear);
                    }
                    if (lt(tgt, cur)) {
                        rate = stepless.values[2];
                    } else {
                        rate = stepless.values[3];
                    }
                    if (car.control == 1 || car.driver_kind != 0 || car.pedal_style == 0) mark = true;
                }
                if (eq(tgt, cur)) {
                    next = cur;
                } else {
                    const F a = ee::mul(rate, car.dt);
                    // The step is proportional to the ratio stored by the previous step, not to
                    // cur, so the stored value must not be overwritten before this. A rate of 2 at
                    // 50 steps a second with a stored 0.5 moves the ratio by 0.02.
                    const F step = ee::mul(a, car.later.ratio);
                    F v;
                    if (lt(cur, tgt)) {
                        v = ee::add(cur, step);
                        // Landing on or past the target takes the target's own bits, so the ratio
                        // cannot overshoot and the bit comparison below sees it as arrived.
                        if (ge(v, tgt)) {
                            next = tgt;
                        } else {
                            next = v;
                        }
                    } else {
                        v = ee::sub(cur, step);
                        if (le(v, tgt)) {
                            next = tgt;
                        } else {
                            next = v;
                        }
                    }
                    // The lockout is raised only while a kind 2 ratio is still on its way; the
                    // step that reaches the target does not raise it.
                    if (!bits_eq(next, tgt) && mark) car.shift_lockout = 1;
                }
            }
            // Stored before the torque is formed, since the new ratio scales both T here and the
            // engine inertia h further down.
            car.later.ratio = next;
            const F e = torv::sim::exact::engine_torque(car, car.throttle);
            T = ee::mul(car.later.ratio, e);
        } else if (later && layout == 7 && hybrid_plain::is_hybrid(car, hybrid)) {
            const F u = hybrid_plain::engine_throttle(car, hybrid);
            const F e = torv::sim::exact::engine_torque(car, u);
            const F m = hybrid_plain::rear_torque(car, hybrid);
            T = ee::add(e, m);
        } else {
            T = torv::sim::exact::engine_torque(car, car.throttle);
        }
        if (car.clutch == 1) {
            out = T;
        } else {
            F b;
            if (car.clutch == 3) {
                b = d.shift_clutch_torque;
            } else {
                b = ee::mul(car.torque_wot, drag);
                if (positive(T)) {
                    // Before 3 the slip factor's variant follows the soft_doubles rule, from 3 on
                    // it follows this step's own rule. The two can disagree when one of them is
                    // overridden.
                    bool slip_later = static_cast<int>(car.emulation.follows(Rule::soft_doubles)) > 5;
                    if (later) slip_later = late;
                    const F slip = ee::sub(car.clutch_engine, car.clutch_wheel);
                    const F k = wheel_torques_plain::clutch_slip_factor(slip, slip_later);
                    const F kt = ee::mul(k, T);
                    b = ee::add(b, kt);
                }
            }
            F s = b;
            // The clutch torque takes the sign of the slip. With T = 50 and b = 80, a faster
            // engine is left with 50 - 80 = -30 and slows, while a slower one gets 50 + 80 = 130
            // and catches up. The same s is what goes on to the axles.
            if (lt(car.clutch_engine, car.clutch_wheel)) s = neg(b);
            const F a = ee::sub(T, s);
            const F a2 = ee::mul(a, d.inv_engine_inertia);
            const F a3 = ee::mul(a2, car.dt);
            car.omega = ee::add(car.omega, a3);
            out = s;
        }
        // From 3 on, layout 7 leaves clutch_torque as it was, in this branch and in the open one.
        if (!(later && layout == 7)) car.clutch_torque = mag(out);
    } else {
        if (!(later && layout == 7)) car.clutch_torque = F{};
    }

    // 3. Torques at the axles.
    unsigned gi = car.gear;
    // The gear's own ratio is already in T through later.ratio, so kind 2 uses entry 1 for every
    // higher gear; using the gear's entry would count it twice.
    if (later && d.kind == 2 && car.gear > 1) gi = 1;
    F SF = ee::add(car.t[0].torque, car.t[1].torque);
    F SR = ee::add(car.t[2].torque, car.t[3].torque);
    const F cT = ee::mul(out, ratio_at(car, gi));
    if (later && d.unequal != 0) {
        const int da = axle_of(d.driven_axle);
        // Restates the undriven axle's torque at the driven axle's radius. With the front driven,
        // radii of 0.30 front and 0.33 rear multiply SR by 1.1. It must precede D, which compares
        // the two sums.
        const F scale = ee::mul(car.p.tire_radius[1 - da], car.p.inv_tire_radius[da]);
        if (da == 0) {
            SR = ee::mul(SR, scale);
        } else {
            SF = ee::mul(SF, scale);
        }
    }
    const F D = ee::sub(SF, SR);

    // 4. Mode and coupling torque.
    int mode = 0;
    F f{};
    bool lock_logic = false;
    if (layout == 2) {
        mode = 1;
    } else if (layout == 3) {
        mode = 2;
    } else if (layout == 4) {
        lock_logic = true;
        // Tested before the handbrake, so a gain of exactly one asks for the lock even with the
        // handbrake pulled. With any other gain the handbrake frees the coupling.
        if (eq(d.awd_k, one)) {
            f = FL;
        } else if (gt(car.handbrake, hand)) {
            f = F{};
        } else if (positive(cT) && !(car.clutch == 1 && car.gear == 0)) {
            f = ee::mul(d.awd_k, cT);
        } else {
            f = FL;
        }
    } else if (layout == 5) {
        lock_logic = true;
        f = wheel_torques_plain::awd5_gain(car, cT, SF, SR, awd);
        // Separates a marker from a real gain before scaling, as a scaled marker would no longer
        // be recognised. A gain of 0.6 with cT = 200 becomes a torque of 60.
        bool request = bits_eq(f, FL);
        if (later && bits_eq(f, neg(FL))) request = true;
        if (!request) {
            const F a = ee::mul(f, cT);
            f = ee::mul(a, half_c);
        }
    } else if (layout == 6) {
        lock_logic = true;
        F g{};
        bool done = false;
        if (gt(car.handbrake, hand)) {
            g = F{};
        } else if (car.clutch == 1 && car.gear == 0) {
            f = FL;
            done = true;
        } else {
            const F a = mag(car.steer_cmd);
            const F b = ee::mul(a, d.awd_k);
            // The gain falls as the steering grows and stops at zero: awd_k = 2 and a steer of
            // 0.25 give 0.5, so cT = 200 yields 50. At about 0.99 and above, near straight ahead,
            // a lock is requested instead.
            g = ee::sub(one, b);
            if (negative(g)) g = F{};
            if (ge(g, steer_lock)) {
                f = FL;
                done = true;
            }
        }
        if (!done) {
            const F a = ee::mul(g, cT);
            f = ee::mul(a, half_c);
        }
    } else if (layout == 7 && !later) {
        lock_logic = true;
        f = ee::mul(d.awd_k, cT);
    } else if (layout == 8 && later) {
        lock_logic = true;
        f = ee::mul(d.awd_k, cT);
    }

    // 5. Centre lock.
    if (lock_logic) {
        bool go_on = true;
        if (car.centre_locked != 0) {
            bool stays;
            if (bits_eq(f, FL)) {
                stays = true;
            } else if (later && bits_eq(f, neg(FL))) {
                stays = false;
            } else {
                // A lock holds while the torque it has to carry stays within its limit, equality
                // included. From 3 on the limit is |f|: D = 100 and cT = 150 need 50, which f = 60
                // still holds. Earlier the limit is awd_capacity whatever f is.
                const F x = ee::sub(D, cT);
                if (later) {
                    stays = le(mag(x), mag(f));
                } else {
                    stays = !lt(d.awd_capacity, mag(x));
                }
            }
            if (stays) {
                mode = 3;
                f = F{};
                flag(car, 0, 4);
                flag(car, 1, 4);
                go_on = false;
            } else {
                // A broken lock falls through to the code below, so the same step already runs
                // with the coupling f.
                car.centre_locked = 0;
            }
        }
        if (go_on) {
            if (later) {
                if (bits_eq(f, neg(FL))) {
                    mode = 0;
                    f = F{};
                } else {
                    // From here f is a magnitude without direction; the direction is chosen in
                    // part 8 from the axle speeds.
                    F c = mag(f);
                    if (bits_eq(f, FL)) c = d.awd_capacity;
                    if (zero(c)) {
                        mode = 0;
                        f = F{};
                    } else {
                        mode = 1;
                        f = c;
                        flag(car, 0, 4);
                        flag(car, 1, 4);
                    }
                }
            } else {
                if (bits_eq(f, FL)) {
                    // Before 3 the sign is settled here: a rear axle slower than the front makes f
                    // negative, which takes torque from the front and gives it to the rear.
                    const F spread = ee::sub(car.axle_speed[1], car.axle_speed[0]);
                    if (negative(spread)) {
                        f = neg(d.awd_capacity);
                    } else {
                        f = d.awd_capacity;
                    }
                }
                if (!zero(f)) {
                    mode = 1;
                    flag(car, 0, 4);
                    flag(car, 1, 4);
                } else {
                    mode = 0;
                }
            }
        }
    }

    // 6. Engine inertia.
    F h{};
    if (car.clutch == 1) {
        // With the clutch at 1 the engine turns with the axles, so its inertia joins theirs; in
        // every other state h stays zero.
        h = ee::mul(d.engine_inertia, ratio_at(car, gi));
        if (car.gear == 0) h = neg(h);
    }
    if (stepless_kind) h = ee::mul(h, car.later.ratio);

    // 7. Modes 2 and 3.
    if (mode == 2 || mode == 3) {
        const F i2 = ee::add(d.axle_inertia[0], d.axle_inertia[1]);
        const F dd = ee::add(i2, h);
        const F n1 = ee::add(cT, SF);
        const F n = ee::add(n1, SR);
        const F acc = ee::div(n, dd);
        const F v1 = ee::add(car.t[0].brake_torque, car.t[1].brake_torque);
        const F v2 = ee::add(v1, car.t[2].brake_torque);
        const F V = ee::add(v2, car.t[3].brake_torque);
        const F half = ee::mul(cT, half_c);
        const F inc = ee::mul(acc, car.dt);
        if (mode == 3) {
            const F old = car.axle_speed[0];
            F w = ee::add(old, inc);
            car.axle_speed[0] = w;
            // With any brake torque present, an axle that would change direction, or that starts
            // from rest, ends at zero. From 0.5 with an increment of -0.8 it stops instead of
            // reaching -0.3.
            if (!zero(V) && (negative(ee::mul(w, old)) || zero(old))) {
                car.axle_speed[0] = F{};
                w = F{};
            }
            car.axle_speed[1] = w;
            car.drive_torque[1] = half;
            car.drive_torque[0] = half;
        } else {
            // Mode 2 integrates the mean and half the difference separately: speeds 10 and 6 give
            // 8 and 2, recombined as 8 + 2 and 8 - 2. Both are taken before either axle speed is
            // overwritten.
            const F s = ee::add(car.axle_speed[0], car.axle_speed[1]);
            const F m = ee::mul(s, half_c);
            F m2 = ee::add(m, inc);
            if (!zero(V) && (negative(ee::mul(m2, m)) || zero(m))) m2 = F{};
            const F dl = ee::sub(car.axle_speed[0], car.axle_speed[1]);
            const F W = ee::mul(dl, half_c);
            const F kd = ee::mul(d.awd_k, dl);
            const F k = ee::sub(D, kd);
            const F k2 = ee::mul(k, d.inv_axle_inertia);
            const F k3 = ee::mul(k2, car.dt);
            F W2 = ee::add(W, k3);
            // If the half difference would change sign it becomes zero, so the axles meet at one
            // speed and do not swap places.
            if (negative(ee::mul(W, W2))) W2 = F{};
            car.drive_torque[1] = half;
            car.axle_speed[1] = ee::sub(m2, W2);
            car.axle_speed[0] = ee::add(m2, W2);
            car.drive_torque[0] = half;
        }
        return;
    }

    // 8. Modes 0 and 1.
    F If{};
    F Ir{};
    // Layout 7 belongs to the coupled group only before 3; from then on it drives the rear alone
    // and layout 8 takes its place.
    const bool coupled_layout = later ? (layout >= 4 && layout <= 6) || layout == 8 : layout >= 4 && layout <= 7;
    if (layout == 0 || (later && layout == 7)) {
        car.drive_torque[1] = cT;
        Ir = ee::add(d.axle_inertia[1], h);
        If = F{};
        car.drive_torque[0] = F{};
    } else if (layout == 1) {
        car.drive_torque[0] = cT;
        If = ee::add(d.axle_inertia[0], h);
        Ir = F{};
        car.drive_torque[1] = F{};
    } else if (layout == 2) {
        const F dl = ee::sub(car.axle_speed[0], car.axle_speed[1]);
        const F v = ee::mul(d.awd_k, dl);
        If = ee::add(d.axle_inertia[0], h);
        Ir = d.axle_inertia[1];
        car.drive_torque[1] = v;
        car.drive_torque[0] = ee::sub(cT, v);
    } else if (coupled_layout) {
        // From 3 on f is positive, so the faster axle decides its direction. With cT = 200 and f =
        // 50, a faster front gives -50 front and 250 rear; otherwise 50 front and 150 rear. The
        // sum stays cT.
        if (later && gt(car.axle_speed[0], car.axle_speed[1])) {
            car.drive_torque[1] = ee::add(cT, f);
            car.drive_torque[0] = neg(f);
        } else {
            car.drive_torque[0] = f;
            car.drive_torque[1] = ee::sub(cT, f);
        }
        Ir = ee::add(d.axle_inertia[1], h);
        If = d.axle_inertia[0];
    }
    F O{};
    // Taken before the loop changes the speeds, as the crossing test needs the difference from the
    // start of the step.
    if (mode == 1) O = ee::sub(car.axle_speed[0], car.axle_speed[1]);
    for (int a = 0; a <= 1; ++a) {
        // Without a differential the axle has no speed of its own to integrate; wheel_speeds
        // treats its wheels singly.
        if (d.diff_type[a] == 0) continue;
        const F old = car.axle_speed[a];
        F I = If;
        F S = SF;
        if (a == 1) {
            I = Ir;
            S = SR;
        }
        F inc{};
        // An undriven axle was given zero inertia above, so this guard prevents a division by zero
        // and leaves its speed unchanged apart from the brake rule.
        if (!zero(I)) {
            const F t = ee::add(car.drive_torque[a], S);
            const F q = ee::div(t, I);
            inc = ee::mul(q, car.dt);
        }
        car.axle_speed[a] = ee::add(old, inc);
        const F B = ee::add(car.t[2 * a].brake_torque, car.t[2 * a + 1].brake_torque);
        if (!zero(B) && (negative(ee::mul(car.axle_speed[a], old)) || zero(old))) car.axle_speed[a] = F{};
    }
    if (mode == 1) {
        const F dn = ee::sub(car.axle_speed[0], car.axle_speed[1]);
        bool crossed = false;
        // Meeting exactly counts as crossing, but a pair that started equal does not, since O is
        // then neither negative nor positive.
        if (negative(O) && !negative(dn)) crossed = true;
        if (positive(O) && !positive(dn)) crossed = true;
        if (crossed) {
            const int i = axle_of(d.driven_axle);
            // The undriven axle takes the driven one's speed. Only layouts 4 to 6 also set the
            // lock, which the next step tests at the start of part 5.
            car.axle_speed[1 - i] = car.axle_speed[i];
            if (layout == 4 || layout == 5 || layout == 6) car.centre_locked = 1;
        }
    }
}

// Moves torque from the faster wheel to the slower, where f is left speed minus right. With f = 2
// and an amount of 40 the left loses 40 and the right gains 40; with f zero nothing moves.
inline void transfer(Car& car, int L, int R, F f, F amount) {
    if (lt(f, F{})) {
        car.t[L].torque = ee::add(car.t[L].torque, amount);
        car.t[R].torque = ee::sub(car.t[R].torque, amount);
    } else if (gt(f, F{})) {
        car.t[L].torque = ee::sub(car.t[L].torque, amount);
        car.t[R].torque = ee::add(car.t[R].torque, amount);
    }
}

// Gives both wheels the axle's rim speed, radius times axle speed, so they leave with no
// difference at all.
inline void locked_speeds(Car& car, int axle) {
    const F c = ee::mul(car.p.tire_radius[axle], car.axle_speed[axle]);
    car.w[2 * axle + 1].rim_speed = c;
    car.w[2 * axle].rim_speed = c;
}

// Each axle ends in one of three ways: wheels integrated singly (type 0), both at the axle's speed
// (type 1 or a held lock), or the axle's speed plus and minus half a difference. A type with no
// branch of its own reaches that common part with its torques untouched.
inline void wheel_speeds(Car& car) {
    const auto& d = car.p.d;
    for (int axle = 0; axle <= 1; ++axle) {
        const int L = 2 * axle;
        const int R = 2 * axle + 1;
        const F f = ee::sub(car.w[L].rim_speed, car.w[R].rim_speed);
        const int type = d.diff_type[axle];
        if (type == 0) {
            for (int i = L; i <= R; ++i) {
                const F old = car.w[i].rim_speed;
                const F a = ee::mul(car.t[i].torque, d.wheel_gain[axle]);
                const F b = ee::mul(a, car.dt);
                F s = ee::add(old, b);
                if (!zero(car.t[i].brake_torque)) {
                    // Same stopping rule as for the axles, but per wheel: with a brake torque, a
                    // wheel at rest stays at rest and one that would reverse stops.
                    if (zero(old) || (negative(old) && positive(s)) || (positive(old) && negative(s))) s = F{};
                }
                car.w[i].rim_speed = s;
            }
            continue;
        }
        if (type == 1) {
            locked_speeds(car, axle);
            continue;
        }
        if (type == 3 || type == 4) {
            const F T = car.drive_torque[axle];
            F l;
            if (!negative(T)) {
                l = ee::mul(T, d.diff_accel[axle]);
            } else {
                l = ee::mul(d.diff_decel[axle], mag(T));
            }
            F o = l;
            // For types 3 and 4 diff_initial is a floor: a share of 15 with an initial 40 locks
            // with 40.
            if (lt(l, d.diff_initial[axle])) o = d.diff_initial[axle];
            if (car.diff_lock[axle] == 0) {
                transfer(car, L, R, f, o);
            } else {
                const F dT = ee::sub(car.t[L].torque, car.t[R].torque);
                // Moving o from one wheel to the other closes a gap of 2 x o, so that is the most
                // a held lock can carry. With o = 40 a gap of 70 keeps it and 90 releases it.
                const F two_o = ee::mul(F{0x40000000u}, o);
                if (gt(dT, two_o) || lt(dT, neg(two_o))) {
                    car.diff_lock[axle] = 0;
                    transfer(car, L, R, f, o);
                } else {
                    locked_speeds(car, axle);
                    continue;
                }
            }
        } else if (type == 5) {
            const F q = ee::mul(f, f);
            F o = q;
            // Here diff_initial is a ceiling on the squared speed difference, the opposite of its
            // role above: f = 3 gives 9, and a limit of 4 cuts it to 4.
            if (lt(d.diff_initial[axle], q)) o = d.diff_initial[axle];
            const F amount = ee::mul(d.diff_accel[axle], o);
            transfer(car, L, R, f, amount);
        }
        // The common part.
        const F h = ee::mul(f, F{0x3F000000u});
        // Read again after the transfers, which have changed both torques.
        const F dT = ee::sub(car.t[L].torque, car.t[R].torque);
        const F v1 = ee::mul(dT, d.wheel_gain[axle]);
        const F v = ee::mul(v1, F{0x3F000000u});
        const F vt = ee::mul(v, car.dt);
        F k = ee::add(h, vt);
        // A change of sign means the wheels met within the step. The difference is set to zero,
        // and types 3 and 4 latch their lock for the next step to test.
        if (negative(ee::mul(f, k))) {
            if (type == 3 || type == 4) car.diff_lock[axle] = 1;
            k = F{};
        }
        const F c = ee::mul(car.p.tire_radius[axle], car.axle_speed[axle]);
        // Adding and subtracting the same k keeps the wheels centred on the axle's rim speed, so
        // the differential alone never alters their mean.
        car.w[L].rim_speed = ee::add(c, k);
        car.w[R].rim_speed = ee::sub(c, k);
    }
}

} // namespace kelv::test::axle_plain
