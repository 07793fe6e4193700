// The driveline step, the engine speed and the gear step against a plain transcription of
// their rules, one console operation a line in the rules' order, over 10,000 seeded random
// states: records of random bytes with the fields that steer the branches drawn from edge and
// ordinary values. Every byte of the record must agree. The engine torque, the gearbox-side
// speed, the tyre record, the hybrid box and the motors are the landed steps', checked by
// their own tests.

#include "engine/base/ee_float.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/driveline.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/rules/tire.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;

// ---- The transcription ----

std::int64_t sv(F a) {
    // An exponent field of zero counts as plain zero, so denormals and minus zero all compare
    // equal to 0. Otherwise the magnitude bits, signed by the top bit, serve as an integer that
    // sorts like the number: 1.0 gives 0x3F800000 and -1.0 its negative. An exponent of 255 is
    // just a larger number, so no comparison here is ever unordered.
    if (((a.bits >> 23) & 0xFF) == 0) return 0;
    const std::int64_t m = a.bits & 0x7FFFFFFF;
    return (a.bits & 0x80000000u) ? -m : m;
}
bool lt(F a, F b) { return sv(a) < sv(b); }
bool le(F a, F b) { return sv(a) <= sv(b); }
bool gt(F a, F b) { return sv(a) > sv(b); }
bool ge(F a, F b) { return sv(a) >= sv(b); }
bool eq(F a, F b) { return sv(a) == sv(b); }
bool zero(F a) { return sv(a) == 0; }
F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F absf(F a) { return F{a.bits & 0x7FFFFFFFu}; }
// False when either side is zero, so callers that must also catch a start from rest test zero()
// beside it.
bool opposite_signs(F a, F b) { return (sv(a) > 0 && sv(b) < 0) || (sv(a) < 0 && sv(b) > 0); }
constexpr F Z{0u};
constexpr F ONE{0x3F800000u};
constexpr F HALF{0x3F000000u};
// LOCK and its negative are markers carried in lv by the axle step, recognised there by equality.
// LOCK asks for the centre to be held, MINUS_LOCK for it to be free.
constexpr F LOCK{0x47BF67FFu};
constexpr F MINUS_LOCK{0xC7BF67FFu};

F as_speed(int rpm) {
    const F r = ee::from_int(rpm);
    // The factor is 2 pi / 60, so 1000 rpm becomes about 104.72 rad/s.
    return ee::mul(r, F{0x3DD6774Eu});
}
// Either field is enough here. o_up and o_down each test these fields differently, so the three
// conditions are not interchangeable.
bool by_computer(const Car& c) { return c.control == 1 || c.driver_kind != 0; }
int side_index(const Car& c, const rules::DriveCopy& d) {
    // For kind 2 the ratio between the higher gears is carried by ratio_factor, so the table is
    // read at entry 1 for every gear above first. Other kinds read their own gear, held to 9: gear
    // 4 reads 4, and a random gear of 200 reads 9.
    if (c.gear > 1 && d.kind == 2) return 1;
    return c.gear > 9 ? 9 : c.gear;
}

// Works on one car in place. Parts 2 to 5 settle the torque e at the axle, parts 6 to 9 choose how
// the axles are coupled, and parts 10 to 13 integrate their speeds. The operations must keep their
// order and grouping, because each one rounds and the result is compared bit for bit.
void o_axle_step(Car& c, rules::DriveExtra& x, const rules::WheelLayout& l, const rules::DriveTables& tb) {
    const auto& d = x.d;
    // The count is a raw byte and can be up to 255, while the wheel arrays are walked for at most
    // four wheels.
    const int n = l.bytes[1] > 4 ? 4 : l.bytes[1];
    const int kind = d.layout;
    // 1. drive marks
    if (c.clutch != 0) {
        for (int w = 0; w < n; ++w) {
            // The byte is read as signed, so 0xFF is -1. Its sign puts the wheel in one of two
            // groups, and the layout decides which group gets which bit.
            const int m = static_cast<std::int8_t>(l.bytes[43 + w]);
            int bit = 0;
            if (kind == 0 || kind == 4 || kind == 5 || kind == 6) {
                if (m < 0) bit = 8;
            } else if (kind == 1 || kind == 9) {
                if (m > 0) bit = 8;
            } else if (kind == 2) {
                if (m > 0) bit = 8;
                if (m < 0) bit = 4;
            } else if (kind == 3 || kind == 7 || kind == 8 || kind == 10) {
                if (m < 0) bit = 8;
                if (m > 0) bit = 4;
            }
            // Bits are only added here; none set earlier in the flags is cleared.
            c.w[w].flags = static_cast<std::uint8_t>(c.w[w].flags | bit);
        }
    }
    // 2. torque at the clutch
    F T = Z;
    bool to_part_4 = false;
    if (d.kind == 3) {
        // The box is called even with the clutch open, so whatever it does to the car still
        // happens; only its torque is then dropped.
        T = x.hybrid_car != nullptr ? rules::hybrid_box(c, *x.hybrid_car, x.hybrid, tb.hybrid, x.e.idle)
                                    : rules::hybrid_box(c, x, x.hybrid, tb.hybrid, x.e.idle);
        if (c.clutch == 0) T = Z;
        to_part_4 = true;
    } else if (c.clutch == 0) {
        T = Z;
        to_part_4 = true;
    } else if (d.kind == 1 || d.kind == 2) {
        F cf;
        if (c.clutch == 1 && c.gear != 0) {
            // The present ratio is measured afresh as engine speed over wheel-side speed, then
            // held between the top gear's ratio and 1. The test against 1 comes first, which
            // matters for random tables where the top ratio is itself above 1.
            const F rho = ee::div(c.omega, c.clutch_wheel);
            const F top = d.ratio[d.gears > 9 ? 9 : d.gears];
            if (gt(rho, ONE)) cf = ONE;
            else if (lt(rho, top)) cf = top;
            else cf = rho;
            F target, rate;
            bool holds;
            if (d.kind == 1) {
                // The speed to hold grows with the pedal, from 0.6 to 1.0 of down_rpm[0]. With
                // 2000 rpm (209.4 rad/s) and half pedal it is 0.8 of that, 167.6; at a wheel side
                // of 335.1 rad/s the target ratio is then 0.5.
                const F R = as_speed(d.down_rpm[0]);
                const F p1 = ee::mul(c.throttle_pedal, F{0x3ECCCCCCu});
                const F p2 = ee::add(p1, F{0x3F199999u});
                const F w = ee::mul(R, p2);
                if (lt(w, c.clutch_wheel)) {
                    const F q = ee::div(w, c.clutch_wheel);
                    if (gt(q, ONE)) target = ONE;
                    else if (lt(q, top)) target = top;
                    else target = q;
                } else {
                    target = ONE;
                }
                const F span = ee::sub(tb.cvt_rate_full, tb.cvt_rate_idle);
                // The rate runs linearly from cvt_rate_idle with the pedal up to cvt_rate_full
                // with it down.
                const F r1 = ee::mul(c.throttle_pedal, span);
                rate = ee::add(r1, tb.cvt_rate_idle);
                holds = false;
            } else {
                // Gear 0 has been ruled out above, so the ONE here is for first gear. Higher gears
                // aim at their own table ratio.
                target = c.gear > 1 ? d.ratio[c.gear > 9 ? 9 : c.gear] : ONE;
                rate = lt(target, cf) ? tb.cvt_rate_lower : tb.cvt_rate_raise;
                holds = by_computer(c) || c.pedal_style == 0;
            }
            if (!eq(cf, target)) {
                // The step uses ratio_factor as the last call left it, not the freshly measured
                // cf, so the store further down must come after this. With rate 2, dt 1/60 and
                // factor 0.9 the step is 0.03.
                const F s1 = ee::mul(rate, c.dt);
                const F s = ee::mul(s1, x.ratio_factor);
                if (lt(cf, target)) {
                    const F nn = ee::add(cf, s);
                    // Stops on the target rather than passing it, so the equality test below can
                    // tell that the move is over.
                    cf = ge(nn, target) ? target : nn;
                } else {
                    const F nn = ee::sub(cf, s);
                    cf = le(nn, target) ? target : nn;
                }
                // While the ratio is still moving the lockout is renewed on each call, which makes
                // the gear choice count it down and return without a new gear.
                if (!eq(cf, target) && holds) c.shift_lockout = 1;
            }
        } else {
            cf = ONE;
        }
        // Stored before the engine torque is asked for, since that call is handed x and the order
        // is part of what is compared.
        x.ratio_factor = cf;
        const F et = rules::engine_torque(c, x, c.throttle);
        T = ee::mul(cf, et);
    } else if (kind == 7) {
        const F mt = rules::motor_engine_throttle(c, tb.motor);
        const F et = rules::engine_torque(c, x, mt);
        const F rm = rules::rear_motor(c, x.hybrid, tb.motor);
        T = ee::add(et, rm);
    } else {
        T = rules::engine_torque(c, x, c.throttle);
        if (d.x247 == 4) {
            F k;
            // Low, zero and negative rpm take the cap of 49 without dividing. Above that the
            // factor is about 95428 / rpm, also capped at 49, so it starts to fall near 1948 rpm.
            // At 4000 rpm it is about 23.9, and half throttle adds about 11.9 to the torque.
            if (c.rpm <= 100) {
                k = F{0x42440000u};
            } else {
                const F r = ee::from_int(c.rpm);
                k = ee::div(F{0x47BA6233u}, r);
                if (gt(k, F{0x42440000u})) k = F{0x42440000u};
            }
            const F a = ee::mul(c.throttle, k);
            T = ee::add(T, a);
        }
    }
    // 3. slipping clutch
    if (!to_part_4 && d.kind != 3 && c.clutch != 0 && c.clutch != 1) {
        F k;
        // Clutch value 3, which o_change sets for a change between gears, carries a fixed torque
        // from the car's data; the other slipping values work theirs out.
        if (c.clutch == 3) {
            k = d.shift_clutch_torque;
        } else {
            // The clutch carries a twentieth of torque_wot plus, when the engine pulls, the engine
            // torque times a factor from 1 to 1.125. The factor starts to grow past 52.36 rad/s of
            // slip (500 rpm). With slip 104.72, T 200 and torque_wot 300 the factor is 1.0625, so
            // k is 15 + 212.5 = 227.5.
            k = ee::mul(c.torque_wot, F{0x3D4CCCCCu});
            if (gt(T, Z)) {
                const F s = ee::sub(c.clutch_engine, c.clutch_wheel);
                F j = ee::sub(absf(s), F{0x42517082u});
                if (lt(j, Z)) j = Z;
                const F q = ee::div(j, F{0x44517082u});
                F f = ee::add(ONE, q);
                if (gt(f, F{0x3F900000u})) f = F{0x3F900000u};
                const F ft = ee::mul(f, T);
                k = ee::add(k, ft);
            }
        }
        // A wheel side turning faster than the engine drags it up, so the carried torque changes
        // sign.
        if (lt(c.clutch_engine, c.clutch_wheel)) k = neg(k);
        // The engine keeps only what the clutch does not carry. In the example, 200 - 227.5 slows
        // it. T then becomes the carried torque, which is what the axle and the stored clutch
        // torque must see.
        const F diff = ee::sub(T, k);
        const F a = ee::mul(diff, d.inv_engine_inertia);
        const F b = ee::mul(a, c.dt);
        c.omega = ee::add(c.omega, b);
        T = k;
    }
    // 4. fuel (its step held against its own plain rules elsewhere) and clutch torque
    rules::fuel_economy(c, x.fuel, 0);
    // Only the size is kept. For layout 7 the field stays as it stood.
    if (kind != 7) c.clutch_torque = lt(T, Z) ? neg(T) : T;
    // 5. torque at the axle
    const int index = side_index(c, d);
    const F e = ee::mul(d.ratio[index], T);
    // 6. wheel torque sums
    F acc[2] = {Z, Z};
    for (int w = 0; w < n; ++w) {
        // The mask keeps the axle number inside the two sums whatever the byte holds.
        const int a = l.bytes[19 + w] & 1;
        acc[a] = ee::add(acc[a], c.t[w].torque);
    }
    const int M = d.driven_axle & 1;
    const int N = 1 - M;
    if (d.unequal != 0) {
        // With unequal tyres the other axle's torque is scaled by its radius over the driven
        // axle's: 0.30 m against 0.33 m gives about 0.91.
        const F rr = ee::mul(x.tire_radius[N], x.inv_tire_radius[M]);
        acc[N] = ee::mul(acc[N], rr);
    }
    // 7. coupling value and mode
    int mode = 0;
    F lv = Z;
    bool part8 = false;
    if (kind == 2) {
        mode = 1;
        lv = Z;
    } else if (kind == 3 || kind == 10) {
        mode = 2;
    } else if (kind == 4) {
        part8 = true;
        // The share is compared by its bits, so only exactly 1.0 means a held centre. That test
        // also comes before the handbrake, which therefore cannot free such a car.
        if (d.awd_k.bits == ONE.bits) lv = LOCK;
        else if (gt(c.handbrake, F{0x3E4CCCCCu})) lv = Z;
        else if (gt(e, Z) && (c.clutch != 1 || c.gear != 0)) lv = ee::mul(e, d.awd_k);
        else lv = LOCK;
    } else if (kind == 5) {
        part8 = true;
        F lam;
        const F lat = absf(c.lat_g);
        // Full strength up to the knee, lat_g_share from 1 g on, and a straight line between. Knee
        // 0.4, share 0.25 and 0.7 g give 1 - 0.75 * 0.3 / 0.6 = 0.625. The two outer tests also
        // ensure that the knee is below 1 when the division is reached, so it never divides by
        // zero.
        if (le(lat, tb.lat_g_knee)) {
            lam = ONE;
        } else if (ge(lat, ONE)) {
            lam = tb.lat_g_share;
        } else {
            const F a = ee::sub(ONE, tb.lat_g_share);
            const F b = ee::sub(lat, tb.lat_g_knee);
            const F ab = ee::mul(a, b);
            const F cc = ee::sub(ONE, tb.lat_g_knee);
            const F q = ee::div(ab, cc);
            lam = ee::sub(ONE, q);
        }
        const F dd = ee::sub(c.axle_speed[1], c.axle_speed[0]);
        const F du = ee::mul(absf(dd), d.awd_k);
        // The axle torque with its sign turned in gear 0; the overrun and torque-balance tests
        // below read this value instead of e.
        const F g = c.gear != 0 ? e : neg(e);
        bool done = false;
        if (tb.free_on_overrun != 0 && !zero(e) && lt(g, Z)) {
            lv = MINUS_LOCK;
            done = true;
        }
        if (!done && !zero(d.awd_capacity)) {
            // With a capacity set, holding the centre is the default, and go5 marks the cases that
            // use the graded coupling instead. At full lam this needs the wheels' torque to cancel
            // or outweigh the drive: g 100 with wheel sums of -150 goes on to the graded value,
            // with -60 the centre is held.
            bool go5 = false;
            if (c.clutch != 0 && !(c.clutch == 1 && c.gear == 0)) {
                if (lam.bits != ONE.bits) {
                    go5 = true;
                } else if (c.clutch != 2 && le(c.brake_pedal, F{0x3F400000u})) {
                    const F t1 = ee::add(g, acc[0]);
                    const F tq = ee::add(t1, acc[1]);
                    if (zero(g) || (lt(g, Z) && ge(tq, Z)) || (gt(g, Z) && le(tq, Z))) go5 = true;
                }
            }
            if (!go5) {
                lv = LOCK;
                done = true;
            }
        }
        if (!done) {
            // The strength rises with the speed difference between the axles. At 1 or more it
            // saturates: without a capacity it stays at 1, with one the centre is held.
            F q = ee::mul(du, lam);
            if (ge(absf(q), ONE)) {
                if (zero(d.awd_capacity)) {
                    q = ONE;
                } else {
                    lv = LOCK;
                    done = true;
                }
            }
            if (!done) {
                // The coupling moves at most half of the axle torque: strength 0.4 on 600 gives
                // 120.
                const F qe = ee::mul(q, e);
                lv = ee::mul(qe, HALF);
            }
        }
    } else if (kind == 6) {
        part8 = true;
        if (gt(c.handbrake, F{0x3E4CCCCCu})) {
            lv = Z;
        } else if (c.clutch == 1 && c.gear == 0) {
            lv = LOCK;
        } else {
            const F sc = ee::mul(absf(c.steer_cmd), d.awd_k);
            // More steering loosens the coupling. A command of 0.5 with awd_k 0.5 leaves 0.75, so
            // 600 of axle torque gives 225. Above about 0.99, which is nearly straight, the centre
            // is held.
            F y = ee::sub(ONE, sc);
            if (lt(y, Z)) y = Z;
            if (gt(y, F{0x3F7D70A2u})) {
                lv = LOCK;
            } else {
                const F ye = ee::mul(y, e);
                lv = ee::mul(ye, HALF);
            }
        }
    } else if (kind == 8 || kind == 9) {
        part8 = true;
        lv = ee::mul(e, d.awd_k);
    } else {
        mode = 0;
        lv = Z;
    }
    // 8. holding, freeing or loosening the centre
    if (part8) {
        bool to5 = false;
        // A centre already locked stays so on LOCK, or while the coupling can carry the torque
        // difference across it. With lv 150, e 400, acc[N] -100 and acc[M] -420 the load is 320 -
        // 400 = -80, so it holds. Otherwise it is released and handled as a slipping one in this
        // same call.
        if (c.centre_locked != 0) {
            if (eq(lv, LOCK)) {
                mode = 3;
                to5 = true;
            } else {
                if (!eq(lv, MINUS_LOCK)) {
                    const F b1 = ee::sub(acc[N], acc[M]);
                    const F b = ee::sub(b1, e);
                    if (ge(absf(lv), absf(b))) {
                        mode = 3;
                        to5 = true;
                    }
                }
                if (!to5) c.centre_locked = 0;
            }
        }
        bool marks = to5;
        if (!to5) {
            if (eq(lv, MINUS_LOCK)) {
                mode = 0;
                lv = Z;
            } else {
                // An unlocked centre is not locked at once. It gets its full capacity as slipping
                // torque, and locks only when part 13 sees the two axle speeds meet. With zero
                // capacity it is simply open.
                if (eq(lv, LOCK)) lv = d.awd_capacity;
                else lv = absf(lv);
                if (zero(lv)) {
                    mode = 0;
                } else {
                    mode = 1;
                    marks = true;
                }
            }
        }
        // Wheels off the driven axle are marked whenever torque passes through the centre, held or
        // slipping.
        if (marks)
            for (int w = 0; w < n; ++w)
                if (l.bytes[35 + w] != M) c.w[w].flags = static_cast<std::uint8_t>(c.w[w].flags | 4);
    }
    // 9. engine inertia at the axle
    F o = Z;
    // Only a closed clutch ties the engine to the axle; while it slips the engine is integrated by
    // itself in part 3. The sign is turned for gear 0, and the belt or stepped ratio of kinds 1
    // and 2 is included through ratio_factor.
    if (d.kind != 3 && c.clutch == 1) {
        o = ee::mul(d.engine_inertia, d.ratio[index]);
        if (c.gear == 0) o = neg(o);
        if (d.kind == 1 || d.kind == 2) o = ee::mul(o, x.ratio_factor);
    }
    // The speeds before this step are kept because axle_speed is overwritten below, and part 13
    // needs both old and new values.
    const F a0 = c.axle_speed[0];
    const F a1 = c.axle_speed[1];
    // 10. axles as one
    if (mode == 2 || mode == 3) {
        const F s1 = ee::add(e, acc[0]);
        const F s2 = ee::add(s1, acc[1]);
        const F i1 = ee::add(d.axle_inertia[0], d.axle_inertia[1]);
        const F i2 = ee::add(i1, o);
        const F alpha = ee::div(s2, i2);
        const F h = ee::mul(e, HALF);
        bool braked = false;
        // One braked wheel is enough, since both axles move together here.
        for (int w = 0; w < n; ++w)
            if (!zero(c.t[w].brake_torque)) braked = true;
        if (mode == 3) {
            const F ad = ee::mul(alpha, c.dt);
            F v = ee::add(a0, ad);
            // A brake can stop the axle but not turn it backwards: if the sign flips, the speed
            // becomes zero. A braked axle already at rest stays at rest, whatever the drive
            // torque. The same rule returns in mode 2 and in part 12.
            if (braked && (opposite_signs(v, a0) || zero(a0))) v = Z;
            c.axle_speed[0] = v;
            c.axle_speed[1] = v;
            c.drive_torque[0] = h;
            c.drive_torque[1] = h;
            return;
        }
        // Mode 2 works on the mean speed and half the difference. Speeds 50 and 46 split into 48
        // and 2; if the step gives 48.1 and 1.5, the axles end at 49.6 and 46.6.
        const F ms = ee::add(a0, a1);
        const F m = ee::mul(ms, HALF);
        const F ad = ee::mul(alpha, c.dt);
        F v = ee::add(m, ad);
        if (braked && (opposite_signs(v, m) || zero(m))) v = Z;
        const F us = ee::sub(a0, a1);
        const F u = ee::mul(us, HALF);
        const F ta = ee::sub(acc[0], acc[1]);
        const F tdiff = ee::sub(a0, a1);
        // The pull towards equal speeds is awd_k times the difference, set against the wheels' own
        // torque difference.
        const F tc = ee::mul(d.awd_k, tdiff);
        const F t = ee::sub(ta, tc);
        const F n1 = ee::mul(t, d.inv_axle_inertia);
        const F n2 = ee::mul(n1, c.dt);
        F nn = ee::add(u, n2);
        // A half-difference that would change sign is set to zero, so the axles meet instead of
        // swapping places and oscillating.
        if (opposite_signs(u, nn)) nn = Z;
        c.axle_speed[1] = ee::sub(v, nn);
        c.axle_speed[0] = ee::add(v, nn);
        c.drive_torque[1] = h;
        c.drive_torque[0] = h;
        return;
    }
    // 11. the split
    F I[2] = {Z, Z};
    // A pair left with zero inertia gets no drive step in part 12. A layout number outside these
    // branches, such as 11 or 12 from the random states, leaves both at zero and drive_torque as
    // it was.
    if (kind == 0 || kind == 7) {
        I[1] = ee::add(d.axle_inertia[1], o);
        c.drive_torque[0] = Z;
        c.drive_torque[1] = e;
    } else if (kind == 1) {
        I[0] = ee::add(d.axle_inertia[0], o);
        c.drive_torque[0] = e;
        c.drive_torque[1] = Z;
    } else if (kind == 2) {
        I[0] = ee::add(d.axle_inertia[0], o);
        I[1] = d.axle_inertia[1];
        // Torque moves in proportion to the speed difference, away from the faster axle. With
        // awd_k 10, a difference of 3 and e 200, axle 0 gets 170 and axle 1 gets 30.
        const F df = ee::sub(a0, a1);
        const F cc = ee::mul(d.awd_k, df);
        c.drive_torque[0] = ee::sub(e, cc);
        c.drive_torque[1] = cc;
    } else if (kind == 9) {
        I[0] = ee::add(d.axle_inertia[0], o);
        I[1] = d.axle_inertia[1];
        // lv passes from the faster axle to the slower, and the two torques still add up to e. At
        // equal speeds this branch takes the first case, so axle 1 counts as the faster.
        if (!lt(a1, a0)) {
            c.drive_torque[0] = ee::add(e, lv);
            c.drive_torque[1] = neg(lv);
        } else {
            c.drive_torque[0] = ee::sub(e, lv);
            c.drive_torque[1] = lv;
        }
    } else if (kind == 4 || kind == 5 || kind == 6 || kind == 8) {
        I[0] = d.axle_inertia[0];
        I[1] = ee::add(d.axle_inertia[1], o);
        // The mirror of the rule above, with axle 1 directly driven. Equal speeds go to the second
        // case, where axle 0 receives lv.
        if (lt(a1, a0)) {
            c.drive_torque[0] = neg(lv);
            c.drive_torque[1] = ee::add(e, lv);
        } else {
            c.drive_torque[0] = lv;
            c.drive_torque[1] = ee::sub(e, lv);
        }
    }
    // 12. axle integration, pair p's speed in axle_speed[p]
    const int pairs = l.bytes[2] > 2 ? 2 : l.bytes[2];
    for (int p = 0; p < pairs; ++p) {
        // Inertia, drive torque and speed go by pair number, but the wheel sums and diff_type go
        // by axle number. The two differ when the layout lists the rear pair first, a case that
        // fill produces.
        const int ax = l.bytes[15 + p] & 1;
        if (d.diff_type[ax] == 0) continue;
        const F s = c.axle_speed[p];
        F dd = Z;
        if (!zero(I[p])) {
            const F sum = ee::add(c.drive_torque[p], acc[ax]);
            const F q = ee::div(sum, I[p]);
            dd = ee::mul(q, c.dt);
        }
        c.axle_speed[p] = ee::add(s, dd);
        const int A = l.bytes[11 + p] & 3;
        // B is the other wheel of the pair. A byte above 3 means there is none, and the wheel then
        // stands as its own partner.
        const int B = l.bytes[59 + A] > 3 ? A : l.bytes[59 + A];
        if (!zero(c.t[A].brake_torque) || !zero(c.t[B].brake_torque)) {
            if (opposite_signs(c.axle_speed[p], s) || zero(s)) c.axle_speed[p] = Z;
        }
    }
    // 13. speeds meeting
    if (mode == 1) {
        const F d0 = ee::sub(a0, a1);
        const F d1 = ee::sub(c.axle_speed[0], c.axle_speed[1]);
        // A change of sign means the speeds met within the step: a difference of 0.5 before and
        // -0.2 after. The other axle is set to the driven axle's speed. Axles that started equal
        // do not count as meeting.
        if ((lt(d0, Z) && ge(d1, Z)) || (gt(d0, Z) && le(d1, Z))) {
            c.axle_speed[N] = c.axle_speed[M];
            // This is where a centre becomes locked, for the next call to hold or release in part
            // 8. Layouts 2 and 8 join the speeds but never lock.
            if (kind == 4 || kind == 5 || kind == 6 || kind == 9) c.centre_locked = 1;
        }
    }
}

void o_rpm(Car& c, const rules::DriveExtra& x) {
    // Multiplied by 60 and then divided by 2 pi, as two rounded operations; a single combined
    // factor could differ in the last bit.
    const F a = ee::mul(c.omega, F{0x42700000u});
    const F b = ee::div(a, F{0x40C90FDAu});
    const std::int64_t r = ee::to_int(b);
    // The reading never falls below idle - 1, or below 0 for kind 4.
    const std::int64_t floor = x.d.kind == 4 ? 0 : x.e.idle - 1;
    const std::int64_t v = r > floor ? r : floor;
    // Only the low 16 bits are kept, so 40000 rpm is stored as -25536. The random states reach
    // this with very large engine speeds.
    c.rpm = static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

// Sets the engine speed for this step according to the clutch: tied to the wheels, slipping, or
// free. It may also close or open the clutch, and on each path it ends by refreshing rpm. tb may
// be null.
void o_engine_speed(Car& c, rules::DriveExtra& x, const rules::WheelLayout& l, const rules::DriveTables* tb) {
    const auto& d = x.d;
    if (c.clutch != 0) {
        const F ws = rules::wheel_side_speed(c, d);
        if (c.clutch == 1) {
            if (d.kind == 1 || d.kind == 2) c.omega = ee::mul(x.ratio_factor, ws);
            else c.omega = ws;
        } else if (c.clutch >= 4) {
        } else if (by_computer(c) || (c.pedal_style != 3 && c.pedal_style != 6) || c.clutch_req.bits != ONE.bits) {
            // The clutch closes when the two sides have met or crossed since clutch_engine and
            // clutch_wheel were taken. From 300 against 280 to 285 against 286 the order has
            // turned, so the engine takes 286 and gear changes are held off by a count of 12.
            if ((ge(c.clutch_wheel, c.clutch_engine) && ge(c.omega, ws)) ||
                (ge(c.clutch_engine, c.clutch_wheel) && ge(ws, c.omega))) {
                c.clutch = 1;
                c.shift_lockout = 12;
                c.omega = ws;
            } else if (c.clutch == 3) {
                // In a gear change the clutch opens if the wheel side has fallen to idle speed or
                // lower.
                if (ge(as_speed(x.e.idle), c.clutch_wheel)) c.clutch = 0;
            } else {
                if (gt(c.brake_pedal, F{0x3F400000u})) {
                    // Under braking above 0.75, the clutch opens when the engine is within 500 rpm
                    // of idle or the car's speed is about 2.78 or less in either direction.
                    if (lt(c.omega, as_speed(x.e.idle + 500)) || zero(c.speed) || le(absf(c.speed), F{0x4031C71Au}))
                        c.clutch = 0;
                }
            }
        } else {
            // Reached only by a human driver in pedal style 3 or 6 whose clutch_req is exactly 1.
            // Here the wheels are set to the engine, not the reverse: at 400 rad/s and ratio 8 the
            // axles take 50, and a 0.3 m tyre gets a rim speed of 15. The clutch then closes.
            const F g = ee::div(c.omega, d.ratio[side_index(c, d)]);
            if (l.bytes[2] >= 1) {
                c.axle_speed[0] = g;
                const int A = l.bytes[11] & 3;
                const F r = ee::mul(g, x.tire_radius[l.bytes[15] & 1]);
                c.w[A].rim_speed = r;
                if (l.bytes[59 + A] <= 3) c.w[l.bytes[59 + A]].rim_speed = r;
            }
            if (l.bytes[2] >= 2) {
                c.axle_speed[1] = g;
                const int A = l.bytes[12] & 3;
                const F r = ee::mul(g, x.tire_radius[l.bytes[16] & 1]);
                c.w[A].rim_speed = r;
                if (l.bytes[59 + A] <= 3) c.w[l.bytes[59 + A]].rim_speed = r;
            }
            c.clutch = 1;
        }
        if (lt(c.omega, Z)) {
            c.omega = Z;
            // During a change between gears the direction mark is kept; in any other clutch state
            // it is cleared.
            if (c.clutch != 3) x.shift_direction = 0;
            o_rpm(c, x);
            return;
        }
        // The limit is applied only with the clutch engaged or slipping; the free engine below has
        // a floor at idle but no cap here.
        const F cap = as_speed(x.e.rev_limit + 10);
        if (ge(c.omega, cap)) c.omega = cap;
        if (c.clutch != 3) x.shift_direction = 0;
    } else {
        F q;
        // Without tables layout 7 cannot ask for its charging torque and uses the plain engine
        // torque.
        if (tb != nullptr && d.layout == 7) q = rules::idle_charge(c, x, tb->motor);
        else q = rules::engine_torque(c, x, c.throttle);
        const F a = ee::mul(q, d.inv_engine_inertia);
        const F b = ee::mul(a, c.dt);
        const F nn = ee::add(c.omega, b);
        const F idle = as_speed(x.e.idle);
        c.omega = lt(nn, idle) ? idle : nn;
        x.shift_direction = 0;
    }
    o_rpm(c, x);
}

int o_up(const Car& c, const rules::DriveExtra& x) {
    // shift_scale is in 128ths: 128 leaves the point alone, and 96 turns 6000 rpm into 4500.
    if (c.control == 1 && c.driver_kind == 0) return (x.shift_scale * x.d.up_rpm) >> 7;
    return x.d.up_rpm;
}
int o_down(const Car& c, const rules::DriveExtra& x, int gear) {
    // Gear 2 reads entry 0, and gears from 9 up share entry 7. The caller has dealt with gears 0
    // and 1, so the entry is not negative.
    const int entry = gear - 2 > 7 ? 7 : gear - 2;
    const int v = x.d.down_rpm[entry];
    if (c.control == 1) return (x.shift_scale * v) >> 7;
    return v;
}

int o_gear_for_speed(const Car& c, const rules::DriveExtra& x, F v) {
    const auto& d = x.d;
    if (lt(v, Z)) return 0;
    if (d.kind == 1 || d.kind == 3) return 1;
    if (d.gears < 2) return d.gears;
    const int u = o_up(c, x);
    // gear_speed turns an engine speed into a road speed. First gear is left 2000 rpm before the
    // up point, later gears 500 before. With 6000 rpm and gear_speed 40 and 25, the limits are
    // about 10.5 and 23.0, so a speed of 15 picks second.
    const F t1 = as_speed(u - 2000);
    const F t = ee::div(t1, d.gear_speed[1]);
    if (lt(v, t)) return 1;
    int tried = 0;
    // At most eight gears are tried, which keeps g at 9 or below even when the gear count is a
    // wild byte; after that the gear count itself is returned.
    for (int g = 2; g <= d.gears - 1 && tried < 8; ++g, ++tried) {
        const F s = as_speed(u - 500);
        const F q = ee::div(s, d.gear_speed[g]);
        if (lt(v, q)) return g;
    }
    return d.gears;
}

int o_shift_auto(Car& c, const rules::DriveExtra& x, const rules::WheelLayout& l, const rules::TireExtra& tire,
                 const rules::DriveTables& tb, bool kd) {
    // Returns the wanted gear, or -1 for no change. The tests run from most to least urgent and
    // each early return hides those below, so their order is the rule. Counters are updated on the
    // way even when no gear is chosen.
    const auto& d = x.d;
    const int i = c.gear;
    if (c.antihunt != 0) c.antihunt = static_cast<std::uint16_t>(c.antihunt - 1);
    if (kd) {
        // -1 means the pedal gives no opinion. Otherwise less pedal gives a larger number: full
        // pedal 0, a pedal of 0.5 gives 1.5 before conversion. Full brake forces 0.
        int k = -1;
        if (gt(c.throttle_pedal, Z)) {
            const F a = ee::sub(ONE, c.throttle_pedal);
            const F b = ee::mul(a, F{0x40400000u});
            k = ee::to_int(b);
        }
        if (c.brake_pedal.bits == ONE.bits) k = 0;
        if (c.kickdown_timer != 0) c.kickdown_timer = static_cast<std::uint8_t>(c.kickdown_timer - 1);
        if (k != -1 && k != c.kickdown) {
            c.kickdown_count = static_cast<std::uint8_t>(c.kickdown_count + 1);
            // The wish must differ for 13 calls in a row before kickdown drops, and for 61 before
            // it rises, and it then moves by one only. Agreement or no opinion starts the count
            // again.
            if ((k < c.kickdown && c.kickdown_count >= 13) || (k > c.kickdown && c.kickdown_count >= 61)) {
                c.kickdown_timer = 60;
                c.kickdown_count = 0;
                if (k < c.kickdown) c.kickdown = static_cast<std::uint8_t>(c.kickdown - 1);
                else c.kickdown = static_cast<std::uint8_t>(c.kickdown + 1);
            }
        } else {
            c.kickdown_count = 0;
        }
    }
    if (c.shift_lockout != 0) {
        // With override 2 the last count is held while a shift request is still given, so one held
        // lever makes one change. It must be released before the next.
        if (c.shift_lockout == 1 && tb.shift_override == 2 && c.shift_req != 0) {
        } else {
            c.shift_lockout = static_cast<std::uint8_t>(c.shift_lockout - 1);
        }
        return -1;
    }
    if (c.reverse_req != 0) return i == 0 ? -1 : 0;
    const F s = c.speed;
    // 0.278 or so on either side of zero separates rolling from standing. Forward motion leaves
    // gear 0, throttle at low speed picks first, and rolling back without throttle picks gear 0.
    if (i == 0 && gt(s, F{0x3E8E38E3u})) return 1;
    if (gt(c.throttle, Z) && lt(s, F{0x3E8E38E3u})) return i == 1 ? -1 : 1;
    if (le(c.throttle, Z) && lt(s, F{0xBE8E38E3u})) return i == 0 ? -1 : 0;
    if (1 <= i && i < d.gears) {
        // Past 500 rpm over the limit the next gear is taken regardless of clutch state, manual
        // requests and tyre slip. With a limit of 7000 and gear_speed 20 that is above about 39.3.
        const F a = as_speed(x.e.rev_limit + 500);
        const F b = ee::div(a, d.gear_speed[i > 9 ? 9 : i]);
        if (lt(b, s)) return i + 1;
    }
    if (tb.shift_override == 2) {
        if (c.shift_req > 0 && i < d.gears) {
            c.shift_lockout = 1;
            // After a manual change the automatic choice rests for 240 calls, so it does not undo
            // the driver's gear at once.
            c.antihunt = 240;
            return i + 1;
        }
        if (c.shift_req < 0 && i > 1) {
            c.shift_lockout = 1;
            c.antihunt = 240;
            return i - 1;
        }
        if (c.antihunt != 0) return -1;
    }
    if (tb.shift_override == 1 && c.shift_req != 0) return -1;
    if (!(c.clutch == 1 && i != 0)) return -1;
    int U, D;
    if (kd) {
        // The stored kickdown is added to the gear for the speed, up to the top gear: 3 plus 2 in
        // a four-speed car gives 4.
        int t = o_gear_for_speed(c, x, c.speed) + c.kickdown;
        if (t > d.gears) t = d.gears;
        return t == i ? -1 : t;
    }
    if (i == 1) {
        if (d.gears == 1) return -1;
        U = o_up(c, x);
        // These extreme values switch off the down test in first gear and, below, the up test in
        // top gear for ordinary rpm. rpm is a 16-bit value and can exceed 20000, so top gear still
        // needs its own test later.
        D = -20000;
    } else {
        U = i < d.gears ? o_up(c, x) : 20000;
        D = 0;
        // The down point rises by hundreds of rpm with the pedal lifted or the brake hard on, and
        // falls with the pedal past a quarter. A base of 2500 with down_rpm_brake 8 becomes 3300
        // under braking.
        if (lt(c.throttle_pedal, F{0x3D4CCCCCu})) D += 100 * tb.down_rpm_lift;
        if (gt(c.brake_pedal, F{0x3F4CCCCCu})) D += 100 * tb.down_rpm_brake;
        D += o_down(c, x, i);
        if (gt(c.throttle_pedal, F{0x3E800000u})) D -= 100 * tb.down_rpm_pedal;
    }
    if (c.rpm < D) return i - 1;
    if (U < c.rpm && i >= d.gears) return -1; // mended: never past the top gear
    if (U < c.rpm) {
        const int n = l.bytes[1] > 4 ? 4 : l.bytes[1];
        const int kind = d.layout;
        for (int w = 0; w < n; ++w) {
            const int m = static_cast<std::int8_t>(l.bytes[43 + w]);
            const bool driven = (m > 0 && (kind == 1 || kind == 2 || kind == 3 || kind == 8 || kind == 9 || kind == 10)) ||
                                (m < 0 && kind != 1 && kind != 2 && kind != 9);
            if (!driven) continue;
            if (zero(c.w[w].load)) return -1;
            // Each driven wheel must carry load and have a slip ratio at or above its scaled
            // limit, or the upshift is refused. With slip_drive 0.1 and gain 1.5 the limit is
            // 0.15: a ratio of 0.12 refuses, 0.2 allows.
            const F sd = rules::tire_record(tire, l, w, c.w[w].surface).slip_drive;
            const F lim = ee::mul(sd, c.w[w].slip_gain);
            if (lt(c.w[w].slip_ratio, lim)) return -1;
        }
        return i + 1;
    }
    return -1;
}

void o_change(Car& c, rules::DriveExtra& x, int e) {
    if (c.clutch != 0 && e != 0) {
        if (c.gear != 0) {
            // Between two forward gears the clutch goes to 3, except in kind 2, whose ratio glides
            // in the axle step instead. The direction is 1 for up and 255 for down.
            if (x.d.kind != 2) c.clutch = 3;
            x.shift_direction = static_cast<std::uint8_t>(e > c.gear ? 1 : 255);
            c.gear = static_cast<std::uint8_t>(e);
            return;
        }
        c.clutch = 2;
    }
    // Entering or leaving gear 0 uses clutch value 2 instead of 3. An open clutch stays open. A
    // car with special 4 never takes gear 0, though its clutch still slips.
    if (c.clutch != 0 && e == 0) c.clutch = 2;
    if (e != 0) c.gear = static_cast<std::uint8_t>(e);
    else if (c.p.special != 4) c.gear = 0;
}

int o_sequential(Car& c, const rules::DriveExtra& x, int lowest) {
    if (c.shift_lockout != 0) {
        // The last count waits until the lever is back in the middle, so holding it does not run
        // through the gears.
        if (!(c.shift_lockout == 1 && c.shift_req != 0)) c.shift_lockout = static_cast<std::uint8_t>(c.shift_lockout - 1);
        return -1;
    }
    int e = -1;
    // lowest is the lowest gear that may still be shifted down from: 2 stops at first, while 1
    // also allows first to gear 0.
    if (c.shift_req > 0 && c.gear < x.d.gears) e = c.gear + 1;
    else if (c.shift_req < 0 && c.gear >= lowest) e = c.gear - 1;
    if (e != -1) c.shift_lockout = 1;
    return e;
}

void o_gear_step(Car& c, rules::DriveExtra& x, const rules::WheelLayout& l, const rules::TireExtra& tire,
                 const rules::DriveTables& tb) {
    const auto& d = x.d;
    // These cars only choose between gear 1 and gear 0, so the shift logic below is skipped. The
    // clutch is set slipping only for kinds 1 and 2, and even if special 4 refused gear 0.
    if (d.kind == 1 || d.kind == 3 || c.p.special == 2) {
        bool changed = false;
        bool rev = false;
        if (c.hold != 0) {
            if (c.gear != 1) {
                c.gear = 1;
                changed = true;
            }
        } else if (c.reverse_req != 0) {
            rev = true;
        } else if (gt(c.speed, F{0x3E8E38E3u}) || gt(c.throttle, Z)) {
            if (c.gear == 0) {
                c.gear = 1;
                changed = true;
            }
        } else if (lt(c.speed, F{0xBE8E38E3u})) {
            rev = true;
        }
        if (rev && c.gear != 0) {
            if (c.p.special != 4) c.gear = 0;
            changed = true;
        }
        if (changed && (d.kind == 1 || d.kind == 2)) c.clutch = 2;
        return;
    }
    if (c.hold != 0) {
        if (c.gear != 1) o_change(c, x, 1);
        return;
    }
    int e = -1;
    const int st = c.pedal_style;
    if (by_computer(c) || st == 0) {
        e = o_shift_auto(c, x, l, tire, tb, false);
    } else if (st == 2) {
        e = o_shift_auto(c, x, l, tire, tb, true);
    } else if (st == 1) {
        // Gear 0 comes from the reverse request here, not from the lever. Leaving it with the
        // throttle picks a gear by speed, raised to 1 because a negative speed would return 0.
        if (c.reverse_req != 0) {
            if (c.gear != 0) e = 0;
        } else if (c.gear == 0 && gt(c.throttle_pedal, Z)) {
            e = o_gear_for_speed(c, x, c.speed);
            if (e < 1) e = 1;
        } else {
            e = o_sequential(c, x, 2);
        }
    } else if (st == 5) {
        e = o_sequential(c, x, 1);
    } else if (st == 3 || st == 4 || st == 6) {
        // Like the sequential styles, but the lockout also waits for the reverse request to be
        // released. By the time o_sequential is called below, the lockout is known to be zero.
        if (c.shift_lockout != 0) {
            if (!(c.shift_lockout == 1 && (c.shift_req != 0 || c.reverse_req != 0)))
                c.shift_lockout = static_cast<std::uint8_t>(c.shift_lockout - 1);
            return;
        }
        if (c.reverse_req != 0 && c.gear != 0) {
            c.shift_lockout = 1;
            if (c.clutch != 0) c.clutch = 2;
            if (c.p.special != 4) c.gear = 0;
            return;
        }
        e = o_sequential(c, x, 2);
    }
    if (e != -1) o_change(c, x, e);
}

// ---- The random states ----

class States : public kelv::test::EeRandom {
public:
    using EeRandom::EeRandom;

    F pick(std::initializer_list<std::uint32_t> bits, float lo, float hi) {
        // About one draw in three takes a listed edge value, so that exact equality with a
        // threshold really occurs.
        if (u(3) == 0) return F{*(bits.begin() + u(static_cast<std::uint32_t>(bits.size())))};
        return f(lo, hi);
    }

    void fill(kelv::sim::Record& r, rules::DriveTables& tb) {
        auto* bytes = reinterpret_cast<unsigned char*>(&r);
        // Every byte is random first, padding and unlisted fields included, so a stray write or
        // read shows up in the comparison.
        for (std::size_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<unsigned char>(rng_());
        auto* tbytes = reinterpret_cast<unsigned char*>(&tb);
        for (std::size_t i = 0; i < sizeof tb; ++i) tbytes[i] = static_cast<unsigned char>(rng_());
        // The random bytes would make a wild pointer that the axle step follows, so it is cleared
        // before the early return below, which leaves one state in five otherwise raw.
        r.extra.drive.hybrid_car = nullptr;
        if (u(5) == 0) return;
        auto& c = r.car;
        auto& x = r.extra.drive;
        auto& l = r.layout.bytes;
        if (u(4) != 0) {
            l = rules::default_wheel_layout().bytes;
            l[43] = l[44] = 1;
            l[45] = l[46] = 0xFF;
            l[11] = 0, l[12] = 2, l[15] = 0, l[16] = 1;
            l[19] = l[20] = 0;
            l[21] = l[22] = 1;
            l[35] = l[36] = 0;
            l[37] = l[38] = 1;
            l[59] = 1, l[60] = 0, l[61] = 3, l[62] = 2;
            if (u(4) == 0) { // the rear pair first
                l[11] = 2, l[12] = 0, l[15] = 1, l[16] = 0;
            }
            // Now and then one partner byte or a count is out of the usual range, to exercise the
            // limits of 4 wheels, 2 pairs and a missing partner.
            if (u(6) == 0) l[59 + u(4)] = static_cast<std::uint8_t>(u(256));
            if (u(6) == 0) l[1] = static_cast<std::uint8_t>(u(7));
            if (u(6) == 0) l[2] = static_cast<std::uint8_t>(u(6));
        }
        x.d.layout = static_cast<std::uint8_t>(u(13));
        x.d.kind = static_cast<std::uint8_t>(u(6));
        x.d.x247 = static_cast<std::uint8_t>(u(3) == 0 ? 4 : u(6));
        x.d.unequal = static_cast<std::uint8_t>(u(2));
        x.d.driven_axle = static_cast<std::uint8_t>(u(3));
        x.d.gears = static_cast<std::uint8_t>(u(8) == 0 ? u(256) : u(8));
        x.d.diff_type = {static_cast<std::uint8_t>(u(9)), static_cast<std::uint8_t>(u(9))};
        x.d.up_rpm = static_cast<std::uint16_t>(u(9000));
        for (auto& v : x.d.down_rpm) v = static_cast<std::uint16_t>(u(9000));
        x.d.awd_k = pick({0x3F800000u, 0x3F000000u}, 0, 2);
        x.d.awd_capacity = u(3) == 0 ? F{} : f(0, 500);
        x.d.engine_inertia = f(0, 1);
        x.d.shift_clutch_torque = f(0, 400);
        for (auto& v : x.d.ratio) v = f(-20, 20);
        for (auto& v : x.d.gear_speed) v = f(0, 200);
        x.d.axle_inertia = {f(0, 5), f(0, 5)};
        x.d.inv_axle_inertia = f(0, 5);
        x.d.inv_engine_inertia = f(0, 10);
        x.e.idle = static_cast<std::uint16_t>(u(2000));
        x.e.rev_limit = static_cast<std::uint16_t>(6000 + u(4000));
        x.e.boost_max = u(2) == 0 ? F{} : x.e.boost_max;
        x.ratio_factor = pick({0x3F800000u}, 0, 2);
        x.shift_scale = static_cast<std::uint8_t>(u(256));
        for (int a = 0; a < 2; ++a) {
            x.tire_radius[a] = f(0.2f, 0.4f);
            x.inv_tire_radius[a] = f(2, 5);
            c.axle_speed[a] = f(-20, 80);
            c.drive_torque[a] = f(-500, 500);
        }
        // Equal or nearly equal axle speeds, within about 0.2, are made common; otherwise the
        // axles would seldom meet within one step.
        if (u(4) == 0) c.axle_speed[1] = c.axle_speed[0];
        else if (u(3) == 0) c.axle_speed[1] = ee::add(c.axle_speed[0], ee::from_host(0.002f * (static_cast<float>(u(200)) - 100.0f)));
        tb.lat_g_knee = f(0, 1);
        tb.lat_g_share = f(0, 1);
        tb.free_on_overrun = static_cast<std::uint8_t>(u(2));
        tb.cvt_rate_full = f(0, 3);
        tb.cvt_rate_idle = f(0, 3);
        tb.cvt_rate_lower = f(0, 3);
        tb.cvt_rate_raise = f(0, 3);
        tb.shift_override = static_cast<std::uint8_t>(u(4));
        tb.down_rpm_pedal = static_cast<std::uint8_t>(u(30));
        tb.down_rpm_lift = static_cast<std::uint8_t>(u(30));
        tb.down_rpm_brake = static_cast<std::uint8_t>(u(30));
        c.gear = static_cast<std::uint8_t>(u(8) == 0 ? u(256) : u(8));
        c.clutch = static_cast<std::uint8_t>(u(6));
        c.clutch_req = u(3) == 0 ? F{} : pick({0x3F800000u}, 0, 1);
        c.clutch_engine = f(0, 900);
        c.clutch_wheel = u(4) == 0 ? c.clutch_engine : f(0, 900);
        // The listed values are the very thresholds of the steps, where strict and inclusive
        // comparisons part.
        c.speed = pick({0x3E8E38E3u, 0xBE8E38E3u, 0x4031C71Au}, -10, 60);
        c.throttle = f(0, 1);
        c.throttle_pedal = pick({0x3F800000u, 0x3F000000u, 0x3DCCCCCDu, 0x3D4CCCCCu, 0x3E800000u}, 0, 1);
        c.brake_pedal = pick({0x3F800000u, 0x3F400000u, 0x3F4CCCCCu}, 0, 1);
        c.handbrake = pick({0x3E4CCCCCu, 0x3E4CCCCDu}, 0, 1);
        c.steer_cmd = f(-1.5f, 1.5f);
        c.lat_g = f(-2, 2);
        // One state in ten may have a huge engine speed, which drives the rev cap and the 16-bit
        // wrap of rpm.
        c.omega = u(10) == 0 ? f(0, 1e6f) : f(-50, 900);
        c.rpm = static_cast<std::int16_t>(u(12000) - 500);
        c.torque_wot = f(0, 600);
        c.centre_locked = static_cast<std::uint8_t>(u(2));
        c.shift_lockout = static_cast<std::uint8_t>(u(3) == 0 ? u(14) : 0);
        c.antihunt = static_cast<std::uint16_t>(u(3) == 0 ? u(300) : 0);
        c.kickdown = static_cast<std::uint8_t>(u(3));
        c.kickdown_timer = static_cast<std::uint8_t>(u(70));
        // 12 and 60 sit one call short of the kickdown limits of 13 and 61.
        c.kickdown_count = static_cast<std::uint8_t>(u(3) == 0 ? u(70) : u(3) == 0 ? 12 : 60);
        c.reverse_req = static_cast<std::int8_t>(u(5) == 0);
        c.shift_req = static_cast<std::int8_t>(static_cast<int>(u(3)) - 1);
        c.hold = static_cast<std::uint16_t>(u(8) == 0);
        c.control = static_cast<std::int8_t>(u(3));
        c.driver_kind = static_cast<std::uint8_t>(u(4) == 0);
        c.pedal_style = static_cast<std::uint8_t>(u(9));
        c.p.special = static_cast<std::uint8_t>(u(6));
        c.dt = u(2) ? F{0x3C888888u} : f(0, 0.1f);
        for (int i = 0; i < 4; ++i) {
            c.w[i].load = f(0, 5000);
            c.w[i].slip_ratio = f(-1, 1);
            c.w[i].slip_gain = f(0, 2);
            c.w[i].flags = static_cast<std::uint8_t>(u(4));
            c.t[i].brake_torque = u(2) ? F{} : f(0, 2000);
            c.t[i].torque = f(-2000, 2000);
        }
        for (auto& t : r.extra.tire.tire) t.slip_drive = f(0, 0.3f);
    }
};

void copy(kelv::sim::Record& to, const kelv::sim::Record& from) { std::memcpy(&to, &from, sizeof to); }
// Comparing raw memory also covers padding, which is sound because copy moves every byte, padding
// included.
bool same(const kelv::sim::Record& a, const kelv::sim::Record& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(DrivelineOracle, TenThousandRandomStatesAgreeBitForBit) {
    States s(0x5EED105u);
    auto lib = std::make_unique<kelv::sim::Record>();
    auto ref = std::make_unique<kelv::sim::Record>();
    rules::DriveTables tables{};
    int mismatches = 0;
    int locked = 0, coupled = 0, slipping = 0, changed = 0, met = 0;
    for (int n = 0; n < 10000 && mismatches < 10; ++n) {
        s.fill(*lib, tables);
        copy(*ref, *lib);
        // Runs both sides on identical records. After a difference the reference is set to the
        // library's result, so the next step is judged by itself and one error is not reported
        // again by those that follow.
        const auto step = [&](const char* name, auto&& run, auto&& model) {
            run();
            model();
            if (!same(*lib, *ref)) {
                ADD_FAILURE() << name << " differs in state " << n;
                ++mismatches;
                copy(*ref, *lib);
            }
        };
        const F v = s.pick({0x80000000u, 0xBF800000u}, -5, 90);
        EXPECT_EQ(rules::gear_for_speed(lib->car, lib->extra.drive, v), o_gear_for_speed(ref->car, ref->extra.drive, v));
        // Taken before the step runs, because the steps change the clutch and the lock; the same
        // holds for the other saved values below.
        const bool slip = lib->car.clutch >= 2 && lib->extra.drive.d.kind != 3;
        const std::uint8_t before_lock = lib->car.centre_locked;
        step("axle_step", [&] { rules::axle_step(lib->car, lib->extra.drive, lib->layout, tables); },
             [&] { o_axle_step(ref->car, ref->extra.drive, ref->layout, tables); });
        slipping += slip;
        locked += before_lock == 0 && lib->car.centre_locked == 1;
        coupled += (lib->car.w[0].flags & 4) != 0 && lib->extra.drive.d.layout >= 4;
        // About one state in four passes no tables, to cover the null case of the engine speed
        // step.
        const bool use_tables = s.u(4) != 0;
        const std::uint8_t clutch = lib->car.clutch;
        step("engine_speed",
             [&] { rules::engine_speed(lib->car, lib->extra.drive, lib->layout, use_tables ? &tables : nullptr); },
             [&] { o_engine_speed(ref->car, ref->extra.drive, ref->layout, use_tables ? &tables : nullptr); });
        met += clutch >= 2 && clutch <= 3 && lib->car.clutch == 1;
        const std::uint8_t gear = lib->car.gear;
        step("gear_step", [&] { rules::gear_step(lib->car, lib->extra.drive, lib->layout, lib->extra.tire, tables); },
             [&] { o_gear_step(ref->car, ref->extra.drive, ref->layout, ref->extra.tire, tables); });
        changed += gear != lib->car.gear;
        const bool kd = s.u(2) != 0;
        int a = 0, b = 0;
        step("shift_auto", [&] { a = rules::shift_auto(lib->car, lib->extra.drive, lib->layout, lib->extra.tire, tables, kd); },
             [&] { b = o_shift_auto(ref->car, ref->extra.drive, ref->layout, ref->extra.tire, tables, kd); });
        // The record comparison cannot see a returned gear, so it is checked separately. A
        // difference here fails the test but does not count towards the ten mismatches that end
        // the loop.
        EXPECT_EQ(a, b);
    }
    EXPECT_EQ(mismatches, 0);
    // The states reach the branches that matter.
    EXPECT_GT(locked, 40);
    EXPECT_GT(coupled, 200);
    EXPECT_GT(slipping, 1000);
    EXPECT_GT(changed, 500);
    EXPECT_GT(met, 200);
}

} // namespace
