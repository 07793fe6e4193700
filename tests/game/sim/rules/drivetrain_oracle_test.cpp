// The drivetrain and engine steps against a plain transcription of their rules, one console
// operation a line in the rules' order, over 10,000 seeded random states: records of random
// bytes with the fields that steer the branches drawn from edge and ordinary values. Every
// byte of the record must agree.

#include "engine/base/ee_float.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/fuel.h"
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

// The signed value: magnitude bits, negated with the sign bit; a zero exponent gives 0.
std::int64_t sv(F a) {
    // Denormals and -0 land here as well, so 0x80000000 equals +0.
    if (((a.bits >> 23) & 0xFF) == 0) return 0;
    // For positive patterns a larger integer means a larger number, so integers can stand in for
    // floats. Exponent 255 is taken as an ordinary large value, so no pair is unordered as a host
    // NaN would be.
    const std::int64_t m = a.bits & 0x7FFFFFFF;
    return (a.bits & 0x80000000u) ? -m : m;
}
bool lt(F a, F b) { return sv(a) < sv(b); }
bool le(F a, F b) { return sv(a) <= sv(b); }
bool gt(F a, F b) { return sv(a) > sv(b); }
bool ge(F a, F b) { return sv(a) >= sv(b); }
bool zero(F a) { return sv(a) == 0; }
constexpr F Z{0u};
constexpr F ONE{0x3F800000u};
constexpr F HALF{0x3F000000u};

// Picks the speed of the driven axle by drive layout: axle 1, axle 0, their mean, or a blend.
F o_driven(const Car& c, const rules::DriveCopy& d) {
    const F a0 = c.axle_speed[0];
    const F a1 = c.axle_speed[1];
    const int k = d.layout;
    if (k == 0 || k == 4 || k == 5 || k == 6 || k == 7) return a1;
    if (k == 1 || k == 2 || k == 9) return a0;
    if (k == 3 || k == 10) {
        const F s = ee::add(a0, a1);
        return ee::mul(s, HALF);
    }
    // Starts at axle 1 and moves awd_k of the way to axle 0: speeds 20 and 12 with 0.25 give 14.
    if (k == 8) {
        const F diff = ee::sub(a0, a1);
        const F part = ee::mul(d.awd_k, diff);
        return ee::add(a1, part);
    }
    // Layouts above 10 have no driven axle and give +0.
    return Z;
}

F o_side(const Car& c, const rules::DriveCopy& d) {
    int index = c.gear;
    // Kind 2 uses ratio 1 for every gear above 1. For the other kinds gears past 9 share the last
    // ratio, which keeps the index inside the table.
    if (c.gear > 1 && d.kind == 2) index = 1;
    else if (index > 9) index = 9;
    const F axle = o_driven(c, d);
    const F s = ee::mul(axle, d.ratio[index]);
    // A negative product, from a negative ratio or axle speed, becomes +0, so the wheel side never
    // turns backwards.
    return gt(s, Z) ? s : Z;
}

// Steps the clutch state first, then sets each wheel's brake torque and flags. The clutch part can
// change the request and the throttle, which later steps read.
void o_brakes(Car& c, rules::DriveExtra& x, const rules::WheelLayout& l) {
    const auto& d = x.d;
    // Both speeds are cleared first and filled only on the paths that need them, so an open clutch
    // leaves zeros.
    c.clutch_engine = Z;
    c.clutch_wheel = Z;
    if (d.kind == 3) {
        c.clutch = zero(c.clutch_req) ? 0 : 1;
    } else {
        // Set when the clutch is in state 2 or 3 or enters 2 in this call; just then are both side
        // speeds filled in.
        bool go_on = false;
        if (c.clutch == 1) {
            if (zero(c.clutch_req)) c.clutch = 0;
            else if (d.kind == 1 || d.kind == 2) c.clutch_wheel = o_side(c, d);
        } else if (c.clutch == 0 && !zero(c.clutch_req)) {
            // True near standstill, when a gear other than 0 rolls backwards, or when gear 0 rolls
            // forwards at the threshold or faster.
            const bool slow = (lt(c.speed, F{0x4031C71Cu}) && (gt(c.speed, F{0xC031C71Cu}) || c.gear != 0)) ||
                              (ge(c.speed, F{0x4031C71Cu}) && c.gear == 0);
            if (slow) {
                // Pulling away needs more than the launch speed: with 1500, an rpm of 1501 enters
                // state 2, while 1500 drops the request.
                if (d.launch_rpm < c.rpm) {
                    c.clutch = 2;
                    go_on = true;
                } else {
                    c.clutch_req = Z;
                }
            } else if (gt(c.throttle, F{0x3E800000u})) {
                // At ordinary speed a throttle above 0.25 starts the clutch. Below that the state
                // stays 0, but the request is kept.
                c.clutch = 2;
                go_on = true;
            }
        } else if (c.clutch == 2 || c.clutch == 3) {
            go_on = true;
        }
        if (go_on) {
            c.clutch_engine = c.omega;
            c.clutch_wheel = o_side(c, d);
            // In state 3 the throttle is forced to bring the engine to the wheel side's speed: off
            // when the engine is faster, full otherwise, equality included. A person with pedal
            // style 3 or 6 keeps their own throttle.
            if ((c.control == 1 || c.driver_kind != 0 || (c.pedal_style != 3 && c.pedal_style != 6)) && c.clutch == 3)
                c.throttle = lt(c.clutch_wheel, c.clutch_engine) ? Z : ONE;
        }
        // Comes last, so kind 4 ends in state 1 whatever the steps above chose, while the speeds
        // they wrote remain.
        if (d.kind == 4) c.clutch = 1;
    }
    // The layout byte can hold any value, so the count is held to the four wheels that exist.
    const int n = l.bytes[1] > 4 ? 4 : l.bytes[1];
    for (int w = 0; w < n; ++w) {
        const int axle = l.bytes[19 + w] & 1;
        c.t[w].brake_torque = ee::mul(c.w[w].brake, c.p.brake_torque[axle]);
    }
    const F h = ee::mul(c.handbrake, c.p.handbrake_torque);
    // The top bit of a wheel's byte marks it for the side brake, whose torque is added to the foot
    // brake's.
    for (int w = 0; w < n; ++w)
        if (static_cast<std::int8_t>(l.bytes[43 + w]) < 0) c.t[w].brake_torque = ee::add(c.t[w].brake_torque, h);
    for (int w = 0; w < n; ++w) {
        // Bit 2 means braked and bit 1 means no load, so a braked wheel in the air gets 3.
        int f = 0;
        if (!zero(c.t[w].brake_torque)) f += 2;
        if (zero(c.w[w].load)) f += 1;
        c.w[w].flags = static_cast<std::uint8_t>(f);
    }
}

// Turns the tyre reactions and brakes into one torque for each wheel; the later steps work on
// these values.
void o_wheel_torques(Car& c, const rules::DriveExtra& x, const rules::WheelLayout& l) {
    const int n = l.bytes[1] > 4 ? 4 : l.bytes[1];
    for (int w = 0; w < n; ++w) {
        const int a = l.bytes[19 + w] & 1;
        const F r = ee::add(c.t[w].react_drive, c.t[w].react_brake);
        // Negated by its sign bit, since the ground's reaction turns the wheel against the force
        // it gives the car.
        const F radius = F{x.tire_radius[a].bits ^ 0x80000000u};
        F q = ee::mul(radius, r);
        // The brake works against the rotation. With radius 0.3, reactions of 1000 and brake 200,
        // a wheel turning forwards gets -300 - 200 = -500. At zero speed the brake adds nothing.
        if (gt(c.w[w].rim_speed, Z)) q = ee::sub(q, c.t[w].brake_torque);
        else if (lt(c.w[w].rim_speed, Z)) q = ee::add(q, c.t[w].brake_torque);
        c.t[w].torque = q;
    }
}

// For differential types 6 and 7, shifts torque between the two wheels of a pair while steering,
// within a band of speed. It must run after wheel_torques, whose results it adjusts.
void o_vectoring(Car& c, const rules::DriveExtra& x, const rules::WheelLayout& l) {
    const int pairs = l.bytes[2] > 4 ? 4 : l.bytes[2];
    for (int i = 0; i < pairs; ++i) {
        const int A = l.bytes[11 + i] & 3;
        const int B = l.bytes[59 + A];
        // A byte above 3 means that the wheel has no partner, so there is nothing to share torque
        // with.
        if (B > 3) continue;
        const int ax = l.bytes[15 + i] & 1;
        if (x.d.diff_type[ax] != 6 && x.d.diff_type[ax] != 7) continue;
        if (!(ge(c.speed, F{0x4031C71Bu}) && lt(c.speed, F{0x42480000u}))) continue;
        const F steer = F{c.steer_cmd.bits & 0x7FFFFFFFu};
        F g = ee::mul(steer, F{0x40747648u});
        if (gt(g, ONE)) g = ONE;
        // The strength grows with the steering, is capped at 1 and then scales the differential's
        // own torque.
        const F h = ee::mul(g, x.d.diff_initial[ax]);
        if (zero(h)) continue;
        const F sum = ee::add(c.w[A].rim_speed, c.w[B].rim_speed);
        const F m = ee::mul(sum, HALF);
        const F e = ee::mul(m, F{0x3E000000u});
        // Wheel B should run an eighth faster or slower than the mean, by the steering's sign.
        // With both wheels at 16 and positive steering the target is 18.
        F target = m;
        if (gt(c.steer_cmd, Z)) target = ee::add(m, e);
        if (lt(c.steer_cmd, Z)) target = ee::sub(m, e);
        // The shares are 7/16 and 9/16 of h. The wheel that loses torque loses more than its
        // partner gains, so each transfer takes away h/8 in all.
        const F u = ee::mul(h, F{0x3EE00000u});
        const F v = ee::mul(h, F{0x3F100000u});
        if (lt(c.w[B].rim_speed, target)) {
            c.t[B].torque = ee::add(c.t[B].torque, u);
            c.t[A].torque = ee::sub(c.t[A].torque, v);
        } else if (gt(c.w[B].rim_speed, target)) {
            c.t[B].torque = ee::sub(c.t[B].torque, v);
            c.t[A].torque = ee::add(c.t[A].torque, u);
        }
    }
}

// With d as A minus B, takes torque T from the faster wheel and gives it to the slower; equal
// speeds change nothing.
void o_transfer(Car& c, int A, int B, F d, F T) {
    if (lt(d, Z)) {
        c.t[A].torque = ee::add(c.t[A].torque, T);
        c.t[B].torque = ee::sub(c.t[B].torque, T);
    } else if (gt(d, Z)) {
        c.t[A].torque = ee::sub(c.t[A].torque, T);
        c.t[B].torque = ee::add(c.t[B].torque, T);
    }
}

// Returns true when n was set to +0 for a turned difference.
bool o_open(Car& c, const rules::DriveExtra& x, int p, int ax, int A, int B, F d, F r) {
    // Works with half the speed difference, because one wheel gets +n and the other -n around the
    // axle's own speed.
    const F g = ee::mul(d, HALF);
    const F q = ee::sub(c.t[A].torque, c.t[B].torque);
    const F f1 = ee::mul(q, x.d.wheel_gain[ax]);
    const F f2 = ee::mul(f1, HALF);
    const F f = ee::mul(f2, c.dt);
    F n = ee::add(g, f);
    bool turned = false;
    // A negative product means the difference changed sign within the step. With d = 0.4 and f =
    // -0.3, n would be 0.2 - 0.3 = -0.1, so it is set to 0 and the wheels run together.
    const F dn = ee::mul(d, n);
    if (lt(dn, Z)) {
        n = Z;
        turned = true;
    }
    const F cc = ee::mul(r, c.axle_speed[p]);
    c.w[A].rim_speed = ee::add(cc, n);
    c.w[B].rim_speed = ee::sub(cc, n);
    return turned;
}

// Gives each pair its new rim speeds by the type of its differential. It works from the torques
// left by wheel_torques and vectoring, and may move them again between the wheels.
void o_wheel_speeds(Car& c, const rules::DriveExtra& x, const rules::WheelLayout& l) {
    for (int p = 0; p < 2; ++p) {
        // The first pair runs whatever the count says; only the second depends on it.
        if (p == 1 && l.bytes[2] < 2) break;
        const int A = l.bytes[11 + p] & 3;
        // Without a partner the wheel is paired with itself, which makes the difference zero.
        const int B = l.bytes[59 + A] > 3 ? A : l.bytes[59 + A];
        const int ax = l.bytes[15 + p] & 1;
        // When unequal is set, both pairs use the radius of the driven axle instead of their own.
        const F r = x.d.unequal != 0 ? x.tire_radius[x.d.driven_axle & 1] : x.tire_radius[ax];
        const F d = ee::sub(c.w[A].rim_speed, c.w[B].rim_speed);
        const int kind = x.d.diff_type[ax];
        if (kind == 3 || kind == 4) {
            const F T = c.drive_torque[p];
            F L;
            // The friction torque grows with the drive torque, with separate factors for drive and
            // overrun.
            if (ge(T, Z)) L = ee::mul(T, x.d.diff_accel[ax]);
            else L = ee::mul(F{T.bits & 0x7FFFFFFFu}, x.d.diff_decel[ax]);
            // The initial torque is the least friction: at T = 400 and factor 0.5 the result is
            // 200, unless the initial value is higher.
            const F Fx = gt(x.d.diff_initial[ax], L) ? x.d.diff_initial[ax] : L;
            if (c.diff_lock[p] != 0) {
                const F q = ee::sub(c.t[A].torque, c.t[B].torque);
                // 2 x F by the exponent.
                F v = Fx;
                // Adding one to the exponent doubles the value: 0x3F800000 becomes 0x40000000, or
                // 1 becomes 2. A top exponent goes to the largest value instead, and a zero
                // exponent is left as it is.
                const std::uint32_t e = (Fx.bits >> 23) & 0xFF;
                if (e == 255) v = F{(Fx.bits & 0x80000000u) | 0x7FFFFFFFu};
                else if (e != 0) v = F{Fx.bits + 0x00800000u};
                const F minus_v = F{v.bits ^ 0x80000000u};
                // A locked pair stays locked while the torque difference is within twice the
                // friction, both ends included. The continue then skips any slip.
                if (le(minus_v, q) && le(q, v)) {
                    const F cc = ee::mul(r, c.axle_speed[p]);
                    c.w[A].rim_speed = cc;
                    c.w[B].rim_speed = cc;
                    continue;
                }
                // The lock broke, so the pair goes on as a slipping one in this same step.
                c.diff_lock[p] = 0;
            }
            // The friction has to be moved first, since o_open reads the wheel torques to find the
            // new difference.
            o_transfer(c, A, B, d, Fx);
            // Friction has stopped the slip, so the pair starts the next step locked.
            if (o_open(c, x, p, ax, A, B, d, r)) c.diff_lock[p] = 1;
        } else if (kind == 5) {
            const F s = ee::mul(d, d);
            // Friction follows the square of the difference up to a cap: a difference of 3 gives
            // 9, cut to 4 by an initial value of 4, then scaled by the accel factor.
            const F o = lt(s, x.d.diff_initial[ax]) ? s : x.d.diff_initial[ax];
            const F T = ee::mul(x.d.diff_accel[ax], o);
            o_transfer(c, A, B, d, T);
            o_open(c, x, p, ax, A, B, d, r);
        } else if (kind == 1) {
            // Type 1 is rigid: both wheels take the axle's speed and their torques are not looked
            // at.
            const F cc = ee::mul(r, c.axle_speed[p]);
            c.w[A].rim_speed = cc;
            c.w[B].rim_speed = cc;
        } else if (kind == 2 || kind == 6 || kind == 7) {
            o_open(c, x, p, ax, A, B, d, r);
        } else if (kind == 0) {
            // Type 0 has no link between the wheels. Each is stepped by its own torque, for as
            // many wheels as the layout gives the pair.
            const int count = l.bytes[7 + p];
            for (int k = 0; k < 2; ++k) {
                if (k == 0 && count == 0) break;
                if (k == 1 && count <= 1) break;
                const int w = k == 0 ? A : B;
                const F o = c.w[w].rim_speed;
                const F t1 = ee::mul(c.t[w].torque, x.d.wheel_gain[ax]);
                const F t2 = ee::mul(t1, c.dt);
                F n = ee::add(o, t2);
                // A brake can stop a wheel but not turn it the other way: 0.5 with a change of
                // -0.8 gives 0, not -0.3. A braked wheel at rest stays at rest.
                if (!zero(c.t[w].brake_torque)) {
                    if (zero(o)) n = Z;
                    if (lt(o, Z) && gt(n, Z)) n = Z;
                    if (gt(o, Z) && lt(n, Z)) n = Z;
                }
                c.w[w].rim_speed = n;
            }
        }
    }
}

// Reads a curve by straight lines between points. Outside the table it returns the end values, and
// an empty or negative count gives 0.
F o_lookup(int n, const F* xs, const F* ys, F x) {
    if (n < 1) return Z;
    if (le(x, xs[0])) return ys[0];
    if (ge(x, xs[n - 1])) return ys[n - 1];
    int lo = 0, hi = n - 1;
    // Halves the range until its ends are at most three points apart, then scans. The random
    // tables are not always sorted, so these exact steps decide which segment is found.
    while (hi - lo > 3) {
        const int mid = (lo + hi) / 2;
        if (lt(x, xs[mid])) hi = mid;
        else if (!lt(xs[mid], x)) return ys[mid];
        else lo = mid;
    }
    int k = hi;
    for (int j = lo + 1; j < hi; ++j)
        if (lt(x, xs[j])) {
            k = j;
            break;
        }
    // Between (100, 300) and (200, 400), x = 150 gives 300 + 100 x 50 / 100 = 350. Multiplying
    // before dividing fixes the rounding.
    const F dy = ee::sub(ys[k], ys[k - 1]);
    const F dx = ee::sub(x, xs[k - 1]);
    const F pr = ee::mul(dy, dx);
    const F span = ee::sub(xs[k], xs[k - 1]);
    const F q = ee::div(pr, span);
    return ee::add(ys[k - 1], q);
}

// Returns a torque factor from wear and oil, each read from its own piecewise line with limits in
// cc. Where two ranges meet, the lines give the same value apart from rounding.
F o_condition(const Car& c, const std::array<F, 9>& cc, bool flag) {
    // A nonzero low byte turns the whole condition effect off.
    if ((c.x408[1].bits & 0xFF) != 0) return ONE;
    const F e = c.engine_wear;
    F h;
    if (lt(e, cc[0])) {
        h = ee::sub(ONE, cc[1]);
    } else if (lt(e, Z)) {
        // Below zero the loss grows evenly down to cc[0]: with cc[0] = -1000 and cc[1] = 0.2, a
        // wear of -500 gives 0.9.
        const F a = ee::mul(e, cc[1]);
        const F b = ee::div(a, cc[0]);
        h = ee::sub(ONE, b);
    } else if (le(e, cc[2])) {
        h = ONE;
    } else if (lt(e, cc[3])) {
        // Past cc[2] the loss grows to cc[4] at cc[3]: limits 400 and 1000 with 0.3 turn a wear of
        // 700 into 0.85.
        const F a = ee::sub(e, cc[2]);
        const F b = ee::mul(a, cc[4]);
        const F s = ee::sub(cc[3], cc[2]);
        const F q = ee::div(b, s);
        h = ee::sub(ONE, q);
    } else {
        h = ee::sub(ONE, cc[4]);
    }
    const F o = c.oil;
    F j;
    if (lt(o, cc[5])) {
        // A low oil value raises the factor above 1, while a high one lowers it by up to the same
        // cc[6].
        j = ee::add(ONE, cc[6]);
    } else if (lt(o, Z)) {
        const F a = ee::mul(o, cc[6]);
        const F b = ee::div(a, cc[5]);
        j = ee::add(ONE, b);
    } else if (flag || le(o, cc[8])) {
        j = ONE;
    } else {
        const F a = ee::sub(o, cc[8]);
        const F b = ee::sub(cc[7], cc[8]);
        F m = ee::div(a, b);
        if (gt(m, ONE)) m = ONE;
        const F k = ee::mul(cc[6], m);
        j = ee::sub(ONE, k);
    }
    return ee::mul(h, j);
}

void o_engine_torques(Car& c, const rules::DriveExtra& x, const std::array<F, 9>& cc, bool flag) {
    // The curve has room for 24 points, so a larger count is cut. A negative one passes on and
    // gives zero torque.
    const int n = x.e.torque.n > 24 ? 24 : x.e.torque.n;
    const F wot = o_lookup(n, x.e.torque.x.data(), x.e.torque.y.data(), c.omega);
    const F k = o_condition(c, cc, flag);
    c.torque_wot = ee::mul(wot, k);
    c.torque_friction = ee::mul(x.e.friction, c.omega);
}

F o_output(Car& c, const rules::EngineCopy& e, F a) {
    bool cut = false;
    // The cut holds until the rpm is more than 500 under the limit. With a limit of 7000 it starts
    // at 7000, still holds at 6500 and ends at 6499, so it does not flicker at the limit.
    if (c.rev_limiter != 0) {
        if (c.rpm >= e.rev_limit - 500) cut = true;
        else c.rev_limiter = 0;
    } else if (c.rpm >= e.rev_limit) {
        c.rev_limiter = 1;
        cut = true;
    }
    F l = Z;
    if (!cut) {
        // Friction is added before scaling and taken off after it, so a = 1 gives the full torque
        // and a = 0 gives pure engine braking.
        const F s = ee::add(c.torque_wot, c.torque_friction);
        l = ee::mul(a, s);
    }
    F t = ee::sub(l, c.torque_friction);
    if (e.power_cap_on != 0) {
        const F P = ee::mul(t, c.omega);
        const F soft = ee::sub(ONE, e.power_cap_soft);
        // The cap begins to bend below its full value: 200000 with softness 0.2 starts at 160000.
        const F knee = ee::mul(e.power_cap, soft);
        if (lt(knee, P)) {
            const F hs = ee::mul(e.power_cap_soft, HALF);
            const F top = ee::sub(ONE, hs);
            F Zc = ee::mul(e.power_cap, top);
            if (lt(P, e.power_cap)) {
                // A parabola joins the uncapped line to the flat top. In that example a power of
                // 180000 becomes 180000 - 20000 x 20000 / 80000 = 175000.
                const F g1 = ee::sub(e.power_cap, P);
                const F g2 = ee::sub(e.power_cap, P);
                const F sq = ee::mul(g1, g2);
                const F ss = ee::add(e.power_cap_soft, e.power_cap_soft);
                const F den = ee::mul(e.power_cap, ss);
                const F q = ee::div(sq, den);
                Zc = ee::sub(Zc, q);
            }
            const F cap = ee::div(Zc, c.omega);
            // The cap can only lower the torque, never raise it.
            if (lt(cap, t)) t = cap;
        }
    }
    return t;
}

// Boost of one turbo stage at speed s: it rises to its peak at the knee in one of three shapes,
// then falls along a flatter parabola.
F o_stage(const rules::EngineCopy& e, int s, int k) {
    const int K = e.turbo_knee[k];
    const F p = e.turbo_peak[k];
    const F q = e.turbo_coef[k];
    const F d = ee::from_int(s - K);
    if (s < K) {
        const F xx = ee::from_int(s);
        const int shape = e.turbo_shape[k];
        // Shape 0 is a parabola hanging from the peak, shape 1 grows with the square of the speed,
        // and shape 2 is a straight line up to the peak. Others give nothing.
        if (shape == 0) {
            const F a = ee::mul(d, q);
            const F b = ee::mul(a, d);
            return ee::sub(p, b);
        }
        if (shape == 1) {
            const F a = ee::mul(xx, q);
            return ee::mul(a, xx);
        }
        if (shape == 2) {
            const F a = ee::mul(xx, p);
            const F kk = ee::from_int(K);
            return ee::div(a, kk);
        }
        return Z;
    }
    // From three times the knee the stage gives nothing; with a knee of 3000 that starts at 9000.
    if (s >= 3 * K) return Z;
    const F a = ee::mul(d, q);
    const F b = ee::mul(a, d);
    const F c = ee::mul(b, F{0x3E800000u});
    return ee::sub(p, c);
}

// Adds the stages that have a peak and returns the result as a factor, 1 meaning no boost. Only
// the upper end is capped.
F o_boost(const rules::EngineCopy& e, int s0, int s1) {
    F b = Z;
    if (!zero(e.turbo_peak[0])) b = o_stage(e, s0, 0);
    if (!zero(e.turbo_peak[1])) {
        const F t = o_stage(e, s1, 1);
        b = ee::add(b, t);
    }
    const F one_b = ee::add(ONE, b);
    const F one_max = ee::add(ONE, e.boost_max);
    return lt(one_max, one_b) ? one_max : one_b;
}

F o_engine_torque(Car& c, rules::DriveExtra& x, F a) {
    const auto& e = x.e;
    F eff = a;
    // Without boost the load is simply the throttle, and the lag speeds are left as they were.
    if (zero(e.boost_max)) {
        c.turbo_load = a;
        c.turbo_spool = 0;
        c.turbo_load_prev = a;
    } else {
        // The boost both stages would give at this rpm without any lag; it is the measure for the
        // lagged boost below.
        const F cm = o_boost(e, c.rpm, c.rpm);
        // Saved before the load is overwritten further down, because the spool level needs the old
        // value.
        c.turbo_load_prev = c.turbo_load;
        const F r = ee::from_int(c.rpm);
        const F lr = ee::mul(c.turbo_load, r);
        const F s = ee::div(lr, cm);
        for (int k = 0; k < 2; ++k) {
            if (zero(e.turbo_peak[k])) continue;
            const F lag = ee::from_int(c.turbo_lag[k]);
            const F g1 = ee::sub(s, lag);
            // Each step covers part of the gap to the target speed. From 3000 towards 5000 with
            // rate 3 and a dt of 1/60, the stage moves by about 100.
            const F g2 = ee::mul(g1, e.turbo_rate[k]);
            const F g = ee::mul(g2, c.dt);
            const std::int64_t sum = std::int64_t{c.turbo_lag[k]} + ee::to_int(g);
            // Keeps 16 bits and sets the result to 0 when the top one is set, so a sum of -5 or
            // 40000 gives 0, while 65540 wraps round to 4.
            const std::uint16_t low = static_cast<std::uint16_t>(sum & 0xFFFF);
            c.turbo_lag[k] = (low & 0x8000) ? 0 : static_cast<std::int16_t>(low);
        }
        const F l = o_boost(e, c.turbo_lag[0], c.turbo_lag[1]);
        const F v = ee::mul(a, l);
        const F rr = ee::from_int(c.rpm);
        const F f1 = ee::mul(rr, F{0x39800000u});
        const F f2 = ee::mul(f1, F{0x3E800000u});
        // Falls from 0.5 as the rpm rises and never goes below 1/16: 4096 rpm gives 0.25.
        F f = ee::sub(HALF, f2);
        if (lt(f, Z) || lt(f, F{0x3D800000u})) f = F{0x3D800000u};
        c.blowoff = Z;
        const F na = ee::sub(ONE, a);
        const F nf = ee::mul(na, f);
        const F vn = ee::add(v, nf);
        const F in = ee::add(c.intake, vn);
        // Averages with the previous intake value, which smooths sudden throttle changes over
        // several steps.
        c.intake = ee::mul(in, HALF);
        // State 1 means it has already blown and is armed again only above a throttle of about
        // 0.9. The gap down to 0.75 stops a throttle near one value from setting it off
        // repeatedly.
        if (c.blowoff_state == 1) {
            if (gt(a, F{0x3F666666u})) c.blowoff_state = 0;
        } else if (c.blowoff_state == 0 && le(a, F{0x3F3FFFFFu})) {
            c.blowoff_state = 1;
            // Reads the load from before the throttle closed, so this has to stay above the line
            // that stores the new one.
            const F over = ee::sub(c.turbo_load, F{0x3F4CCCCCu});
            const F m = gt(over, Z) ? over : Z;
            c.blowoff = ee::mul(m, F{0x3B800000u});
        }
        c.turbo_load = v;
        // The engine gets the share of the full boost that has built up, with 1 as its limit.
        eff = lt(v, cm) ? ee::div(v, cm) : ONE;
        c.turbo_pitch = static_cast<std::uint16_t>(c.turbo_lag[0] > c.turbo_lag[1] ? c.turbo_lag[0] : c.turbo_lag[1]);
    }
    const F T = o_output(c, e, eff);
    if (gt(e.boost_max, Z)) {
        const F ex = ee::sub(c.turbo_load_prev, F{0x3F400000u});
        if (gt(ex, Z) && gt(T, Z)) {
            F f = ex;
            // Up to a torque of about 588 the level also scales with the torque; above that it
            // depends on the load alone.
            if (le(T, F{0x4412FFFEu})) {
                const F a1 = ee::mul(ex, T);
                f = ee::mul(a1, F{0x3ADEE95Du});
            }
            const F ff = ee::mul(f, f);
            // Squared and scaled by 128: a load 0.5 above the limit at high torque gives 0.25 x
            // 128 = 32. The result is kept within 1 to 127.
            const F lv = ee::mul(ff, F{0x43000000u});
            std::int64_t level = ee::to_int(lv);
            if (level < 1) level = 1;
            if (level > 127) level = 127;
            c.turbo_spool = static_cast<std::uint8_t>(level);
        } else {
            c.turbo_spool = 1;
        }
    }
    // The fuel's step, held against its own plain rules elsewhere.
    rules::fuel_use(c, x.fuel, x.d.kind, T);
    return T;
}

// ---- The random states ----

class States : public kelv::test::EeRandom {
public:
    using EeRandom::EeRandom;

    void fill(kelv::sim::Record& r) {
        auto* bytes = reinterpret_cast<unsigned char*>(&r);
        for (std::size_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<unsigned char>(rng_());
        // Random bytes would leave a wild pointer here. It is cleared before the early return, so
        // fully random states are covered too.
        r.extra.drive.hybrid_car = nullptr;
        if (u(4) == 0) return; // all bytes random
        auto& c = r.car;
        auto& x = r.extra.drive;
        auto& l = r.layout.bytes;
        // A third of these states keep random layout bytes; the rest get a sound four-wheel
        // layout, some with one part spoiled below.
        if (u(3) != 0) {
            l = rules::default_wheel_layout().bytes;
            l[43] = l[44] = 1;
            // 0xFF has the top bit set, so wheels 2 and 3 take the side brake.
            l[45] = l[46] = 0xFF;
            l[11] = 0;
            l[12] = 2;
            l[15] = 0;
            l[16] = 1;
            l[19] = l[20] = 0;
            l[21] = l[22] = 1;
            // Partners point at each other, 0 with 1 and 2 with 3. The next line sometimes
            // overwrites one, mostly with a value above 3 that means no partner.
            l[59] = 1, l[60] = 0, l[61] = 3, l[62] = 2;
            if (u(5) == 0) l[59 + u(4)] = static_cast<std::uint8_t>(u(256));
            if (u(5) == 0) l[1] = static_cast<std::uint8_t>(u(6));
            if (u(5) == 0) l[2] = static_cast<std::uint8_t>(u(6));
        }
        // The ranges here run a little past the known cases: layouts 11 and 12 and differential
        // type 8 match no branch, and both sides must agree on that as well.
        x.d.layout = static_cast<std::uint8_t>(u(13));
        x.d.kind = static_cast<std::uint8_t>(u(6));
        x.d.unequal = static_cast<std::uint8_t>(u(2));
        x.d.driven_axle = static_cast<std::uint8_t>(u(3));
        x.d.diff_type = {static_cast<std::uint8_t>(u(9)), static_cast<std::uint8_t>(u(9))};
        x.d.launch_rpm = static_cast<std::uint16_t>(1000 + u(2000));
        x.d.up_rpm = static_cast<std::uint16_t>(u(9000));
        for (auto& v : x.d.down_rpm) v = static_cast<std::uint16_t>(u(9000));
        x.d.awd_k = f(0, 1);
        for (auto& v : x.d.ratio) v = f(-20, 20);
        for (int a = 0; a < 2; ++a) {
            x.d.diff_initial[a] = f(0, 200);
            x.d.diff_accel[a] = f(0, 1);
            x.d.diff_decel[a] = f(0, 1);
            x.d.wheel_gain[a] = f(0, 2);
            x.tire_radius[a] = f(0.2f, 0.4f);
            c.axle_speed[a] = f(-20, 80);
            c.drive_torque[a] = f(-500, 500);
            c.diff_lock[a] = static_cast<std::uint8_t>(u(3));
            c.p.brake_torque[a] = f(0, 3000);
        }
        x.shift_scale = static_cast<std::uint8_t>(u(256));
        c.p.handbrake_torque = f(0, 2000);
        c.gear = static_cast<std::uint8_t>(u(14));
        c.clutch = static_cast<std::uint8_t>(u(5));
        c.clutch_req = u(2) ? F{} : f(0, 1);
        c.speed = f(-10, 60);
        // Gives four neighbouring bit patterns around the speed limits in o_brakes and
        // o_vectoring, which differ by one bit step, so the strict and inclusive comparisons are
        // both tested.
        if (u(4) == 0) c.speed = F{(u(2) ? 0x4031C71Au : 0x4031C71Cu) + u(2)};
        c.throttle = f(0, 1);
        c.steer_cmd = f(-0.5f, 0.5f);
        c.handbrake = f(0, 1);
        c.omega = f(0, 900);
        c.rpm = static_cast<std::int16_t>(u(12000) - 500);
        c.control = static_cast<std::int8_t>(u(3));
        c.driver_kind = static_cast<std::uint8_t>(u(2));
        c.pedal_style = static_cast<std::uint8_t>(u(8));
        c.dt = u(2) ? F{0x3C888888u} : f(0, 0.1f);
        for (int i = 0; i < 4; ++i) {
            c.w[i].brake = f(0, 1);
            c.w[i].load = f(0, 5000);
            c.w[i].rim_speed = f(-5, 60);
            c.t[i].react_drive = f(-3000, 3000);
            c.t[i].react_brake = f(-3000, 3000);
            c.t[i].brake_torque = f(0, 2000);
            c.t[i].torque = f(-2000, 2000);
        }
        // Engine.
        auto& e = x.e;
        // One in five counts lies between -10 and 49, so empty and overlong curves occur.
        e.torque.n = static_cast<std::int16_t>(u(5) == 0 ? static_cast<int>(u(60)) - 10 : 2 + static_cast<int>(u(23)));
        float at = 0;
        for (int k = 0; k < 24; ++k) {
            at += static_cast<float>(10 + u(50));
            // About one point in twenty is out of order, which makes the result depend on the
            // exact search steps.
            e.torque.x[k] = u(20) == 0 ? f(0, 900) : ee::from_host(at);
            e.torque.y[k] = f(50, 600);
        }
        e.rev_limit = static_cast<std::uint16_t>(6000 + u(4000));
        e.friction = f(0, 0.5f);
        for (int k = 0; k < 2; ++k) {
            e.turbo_knee[k] = static_cast<std::int16_t>(u(8) == 0 ? static_cast<int>(u(65536)) - 32768 : 2000 + static_cast<int>(u(4000)));
            e.turbo_shape[k] = static_cast<std::uint8_t>(u(4));
            e.turbo_peak[k] = u(3) == 0 ? F{} : f(0, 1);
            e.turbo_rate[k] = f(0, 10);
            // Tiny because it is multiplied by a squared speed difference: 1e-7 x 3000 x 3000 is
            // 0.9.
            e.turbo_coef[k] = f(0, 1.0e-7f);
            c.turbo_lag[k] = static_cast<std::int16_t>(u(3) == 0 ? static_cast<int>(u(65536)) - 32768 : static_cast<int>(u(10000)));
        }
        e.power_cap_on = static_cast<std::uint8_t>(u(2));
        e.power_cap = f(50000, 300000);
        e.power_cap_soft = f(0, 1);
        e.boost_max = u(3) == 0 ? F{} : f(0, 1.5f);
        c.torque_wot = f(0, 600);
        c.torque_friction = f(0, 100);
        c.rev_limiter = static_cast<std::uint8_t>(u(3));
        c.turbo_load = f(0, 2);
        c.blowoff_state = static_cast<std::uint8_t>(u(3));
        c.intake = f(0, 2);
        c.engine_wear = f(-2000, 3000);
        c.oil = f(-100, 1000);
        c.x408[1] = F{u(4) == 0 ? 1u : 0u};
    }
};

// The ranges keep the limits in order, lower bounds below zero and each start before its end, so
// the divisions in o_condition have spans of the right sign. A braced list is drawn left to right,
// which keeps the sequence repeatable.
std::array<F, 9> random_limits(States& s) {
    return {s.f(-1000, -1), s.f(0, 0.3f), s.f(0, 500), s.f(500, 2000), s.f(0, 0.5f),
            s.f(-100, -1), s.f(0, 0.2f), s.f(300, 1000), s.f(0, 300)};
}

// Compares the whole record, so a write to a field that a step should not touch also fails.
bool same(const kelv::sim::Record& a, const kelv::sim::Record& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Byte for byte, padding included, which the record's assignment need not copy.
void copy(kelv::sim::Record& to, const kelv::sim::Record& from) { std::memcpy(&to, &from, sizeof to); }

TEST(DrivetrainOracle, TenThousandRandomStatesAgreeBitForBit) {
    States s(0x5EED104u);
    auto lib = std::make_unique<kelv::sim::Record>();
    auto ref = std::make_unique<kelv::sim::Record>();
    int mismatches = 0;
    int engaging = 0, locked = 0, spooled = 0;
    // Stops after ten mismatches, since one wrong rule would otherwise fill the log.
    for (int n = 0; n < 10000 && mismatches < 10; ++n) {
        s.fill(*lib);
        // Both sides must start from the same bytes, padding included, or the comparison would
        // fail before any step had run.
        copy(*ref, *lib);
        const auto limits = random_limits(s);
        const bool flag = s.u(2) != 0;
        const F a = s.f(0, 1);

        EXPECT_EQ(rules::driven_axle_speed(lib->car, lib->extra.drive.d).bits, o_driven(ref->car, ref->extra.drive.d).bits);
        EXPECT_EQ(rules::wheel_side_speed(lib->car, lib->extra.drive.d).bits, o_side(ref->car, ref->extra.drive.d).bits);
        // Runs one rule on each record and compares them. The steps build on one another, so each
        // sees the state left by the one before, as in a real frame.
        const auto step = [&](const char* name, auto&& run, auto&& model) {
            run();
            model();
            if (!same(*lib, *ref)) {
                ADD_FAILURE() << name << " differs in state " << n;
                ++mismatches;
                // After a difference the reference takes over the library's state, so the next
                // step is judged by itself and not blamed for this one.
                copy(*ref, *lib);
            }
        };
        step("brakes_and_clutch", [&] { rules::brakes_and_clutch(lib->car, lib->extra.drive, lib->layout); },
             [&] { o_brakes(ref->car, ref->extra.drive, ref->layout); });
        // Counted after the clutch step, to prove at the end that the random states reach this
        // branch.
        engaging += lib->car.clutch == 2;
        step("wheel_torques", [&] { rules::wheel_torques(lib->car, lib->extra.drive, lib->layout); },
             [&] { o_wheel_torques(ref->car, ref->extra.drive, ref->layout); });
        step("vectoring", [&] { rules::vectoring(lib->car, lib->extra.drive, lib->layout); },
             [&] { o_vectoring(ref->car, ref->extra.drive, ref->layout); });
        step("wheel_speeds", [&] { rules::wheel_speeds(lib->car, lib->extra.drive, lib->layout); },
             [&] { o_wheel_speeds(ref->car, ref->extra.drive, ref->layout); });
        locked += lib->car.diff_lock[0] == 1;
        step("engine_torques", [&] { rules::engine_torques(lib->car, lib->extra.drive, limits, flag); },
             [&] { o_engine_torques(ref->car, ref->extra.drive, limits, flag); });
        EXPECT_EQ(rules::condition_factor(lib->car, limits, flag).bits, o_condition(ref->car, limits, flag).bits);
        // The returned torque is not part of the record, so it is kept for each side and compared
        // separately.
        F lib_t{}, ref_t{};
        step("engine_output", [&] { lib_t = rules::engine_output(lib->car, lib->extra.drive.e, a); },
             [&] { ref_t = o_output(ref->car, ref->extra.drive.e, a); });
        EXPECT_EQ(lib_t.bits, ref_t.bits);
        step("engine_torque", [&] { lib_t = rules::engine_torque(lib->car, lib->extra.drive, a); },
             [&] { ref_t = o_engine_torque(ref->car, ref->extra.drive, a); });
        EXPECT_EQ(lib_t.bits, ref_t.bits);
        spooled += lib->car.turbo_spool > 1;
        const auto speed = static_cast<std::int16_t>(s.u(65536));
        const int stage = static_cast<int>(s.u(2));
        EXPECT_EQ(rules::turbo_stage(lib->extra.drive.e, speed, stage).bits, o_stage(ref->extra.drive.e, speed, stage).bits);
        EXPECT_EQ(rules::boost(lib->extra.drive.e, speed, lib->car.rpm).bits, o_boost(ref->extra.drive.e, speed, ref->car.rpm).bits);
        const int gear = static_cast<int>(s.u(16)) - 2;
        // The up shift is scaled only for control 1 with driver kind 0, while the down shift below
        // looks at control alone. A factor of 64 halves the rpm and 128 leaves it as it is.
        const bool scale_up = ref->car.control == 1 && ref->car.driver_kind == 0;
        const int up = ref->extra.drive.d.up_rpm, factor = ref->extra.drive.shift_scale;
        EXPECT_EQ(rules::up_shift_rpm(lib->car, lib->extra.drive), scale_up ? factor * up / 128 : up);
        // Gear 2 reads entry 0 and gear 9 entry 7. Gears outside that range, negative ones
        // included, fall back to entry 7.
        const int entry = gear - 2 >= 0 && gear - 2 <= 7 ? gear - 2 : 7;
        const int down = ref->extra.drive.d.down_rpm[entry];
        EXPECT_EQ(rules::down_shift_rpm(lib->car, lib->extra.drive, gear), ref->car.control == 1 ? factor * down / 128 : down);
    }
    EXPECT_EQ(mismatches, 0);
    // The states reach the branches that matter.
    EXPECT_GT(engaging, 200);
    EXPECT_GT(locked, 200);
    EXPECT_GT(spooled, 200);
}

} // namespace
