// The Forelap driving aids: indicators, traction control, brake limit and stability aid, the
// loose-course cut and the speed hold, by cases and against plain forms on seeded random
// cars, aid settings and race records.

#include "engine/base/ee_constants.h"
#include "game/sim/forelap/aids.h"

#include "engine/base/ee_math.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/tire.h"
#include "game/sim/rules/traction.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kelv::sim::forelap {
namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Aids;
using torv::sim::exact::Car;
namespace P = kelv::test::plain;

using torv::ee::constants::kOne;
const F kZero{0u};

// Built on first use and shared by the tests, so a test that needs other settings changes a copy.
const AidTables& fixture_aid_tables() {
    static const AidTables t = aid_tables(test::forelap_program(test::forelap_table_bytes()));
    return t;
}

// ---- Plain forms: one console operation a line, operands in the written order ----

F plain_curve_a_byte(F x) {
    // The value is turned into 128ths, cut to a whole number, reduced to its low byte and scaled
    // back, so the result runs from 0 to 255/128 and wraps beyond that. 1.25 gives 160 and comes
    // back as 1.25, while 2.25 gives 288, whose low byte 32 comes back as 0.25.
    if (P::zero(x)) return kZero;
    const F y = mul(x, F{0x43000000u});
    const std::int32_t n = torv::ee::to_int(y);
    const std::uint32_t b = static_cast<std::uint32_t>(n) & 0xFFu;
    if (b == 0) return kZero;
    const F fb = from_int(static_cast<std::int32_t>(b));
    return mul(fb, F{0x3C000000u});
}

// Settings 0 and 1 each count on their own. Setting 2 counts only while under_aid is set, and
// setting 3 needs under_brake_quiet to be 0 as well.
bool plain_ascc_on(const AidTables& t, const Aids& a) {
    if (a.on[0] != 0) return true;
    if (a.on[1] != 0) return true;
    if (t.under_aid != 0) {
        if (a.on[2] != 0) return true;
        if (t.under_brake_quiet == 0 && a.on[3] != 0) return true;
    }
    return false;
}

// Works out the highest throttle that holds the limit and lowers the pedal to it, never raising
// it. That ceiling is a force balance divided by the available torque, less the speed above the
// limit over about 1.39 m/s. The reference point is the limit plus about 0.139 m/s, so the
// throttle starts to close gradually around the limit instead of snapping shut.
void plain_hold_speed(Car& car, F limit) {
    const F t = add(limit, F{0x3E0E38E3u});
    const F n = add(car.torque_wot, car.torque_friction);
    // Without a positive torque sum the division below has no useful meaning, so the throttle is
    // left as it is.
    if (!P::positive(n)) return;
    // In gear 0 the speed is taken with its sign turned, so that driving backwards counts as
    // positive speed against the limit.
    const F s = car.gear != 0 ? car.speed : P::neg(car.speed);
    const F st = sub(s, t);
    const F k = div(st, F{0x3FB1C71Bu});
    // The mask keeps the index within 0 to 7 for whatever gear byte the car holds.
    const F g = car.p.d.gear_speed[car.gear & 7];
    const F zm = mul(car.ground_fwd.z, car.p.mass);
    const F h = mul(zm, F{0x411CCCCCu});
    const F rd = add(car.rolling, car.drag);
    const F r = sub(rd, h);
    const F fg = mul(car.torque_friction, g);
    const F a = sub(fg, r);
    const F ng = mul(n, g);
    const F q = div(a, ng);
    F x = sub(q, k);
    // The clamp comes before the comparison, so a car far over the limit ends at throttle 0 and
    // never at a negative value.
    if (P::lt(x, kZero)) x = kZero;
    if (P::gt(x, kOne)) x = kOne;
    if (P::gt(car.throttle, x)) car.throttle = x;
}

const rules::Tire& plain_record(const Car& car, const CarPart& part, int i) {
    return rules::tire_record(part.tire, part.layout, i, car.w[i].surface);
}

// The curves hold 12 points, so a larger count is cut to 12. A negative count passes through as it
// is.
std::int16_t plain_points(const rules::Tire& t) { return static_cast<std::int16_t>(std::min<int>(t.curve_c.n, 12)); }

// Understeer measures how far the yaw rate falls short of what the steering asks for. Oversteer is
// found in one of two ways, from sideways acceleration or from the slip angles of the wheels with
// a negative mark. The order of the operations matters, since results are compared bit by bit.
void plain_indicators(Car& car, const CarPart& part, const AidTables& t) {
    // Both are cleared before the first return, so values from an earlier step do not survive when
    // the car stands still.
    car.understeer = kZero;
    car.oversteer = kZero;
    if (!P::positive(car.speed)) return;
    const int n = part.layout.wheel_count();
    F g = kZero;
    for (int i = 0; i < n; ++i) g = add(g, plain_record(car, part, i).grip);
    F c = car.steer_cmd;
    F r = car.yaw_rate;
    F a = car.yaw_accel;
    const F cr = mul(c, r);
    // Understeer is worked out only when steering and yaw do not point opposite ways. For a left
    // or right turn alike the signs are then turned so that the steering is positive, and one
    // formula serves both.
    if (!P::negative(cr)) {
        if (P::negative(c)) {
            c = P::neg(c);
            r = P::neg(r);
            a = P::neg(a);
        }
        const F sc = torv::ee::sin(c);
        const F vs = mul(car.speed, sc);
        const F q = div(vs, car.p.wheelbase);
        if (P::positive(q)) {
            const F ay = P::absval(car.a_y);
            const F share = div(ay, g);
            // The sideways acceleration must exceed about 0.2 of the summed grip; below that the
            // car is barely cornering and understeer stays 0.
            if (P::gt(share, F{0x3E4CCCCCu})) {
                F r1 = r;
                const F ar = mul(a, r);
                // When the yaw is still growing, half the yaw acceleration is added to the rate,
                // so a car that is just turning in is not taken for one that understeers.
                if (P::positive(ar)) {
                    const F half = mul(a, F{0x3F000000u});
                    r1 = add(r, half);
                }
                if (P::lt(r1, q)) {
                    const F rq = div(r1, q);
                    car.understeer = sub(kOne, rq);
                }
            }
        }
    }
    const F vv = mul(car.speed, car.speed);
    const F ll = mul(car.lat_speed, car.lat_speed);
    const F sum = add(vv, ll);
    const F v = torv::ee::sqrt(sum);
    // These drivers get oversteer from the yaw itself. It needs a speed of at least about 6.94 m/s
    // and a product of speed, yaw rate and sideways acceleration below 0. With speed times yaw
    // rate 12, sideways acceleration -8 and summed grip 4 it is (12 - 8) × 2 / 4 = 2, so unlike
    // the other form it may exceed 1.
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        if (P::zero(v) || P::lt(v, F{0x40DE38E2u})) return;
        const F m = mul(v, car.yaw_rate);
        const F may = mul(m, car.a_y);
        if (!P::negative(may)) return;
        F e = sub(P::absval(m), P::absval(car.a_y));
        if (P::negative(e)) e = kZero;
        const F e2 = mul(e, F{0x40000000u});
        car.oversteer = div(e2, g);
        return;
    }
    F big = kZero;
    for (int i = 0; i < n; ++i) {
        // Skips the wheels marked 0 or above; with the usual marks 1, 1, -1, -1 this leaves wheels
        // 2 and 3.
        if (part.layout.wheel_end_mark(i) >= 0) continue;
        const F s = P::absval(car.t[i].slip_angle);
        if (P::gt(s, big)) big = s;
    }
    // The blend between the two table entries grows by about 0.018 for each m/s and is full from
    // about 55.6 m/s on.
    F f = mul(v, F{0x3C9374BDu});
    if (P::gt(f, kOne)) f = kOne;
    // The table angles are in degrees and are turned into radians here; entry 0 applies at
    // standstill and entry 1 at full blend.
    const F s0 = t.slide_angle[0] == 0 ? kZero : mul(from_int(t.slide_angle[0]), F{0x3C8EFA34u});
    const F s1 = t.slide_angle[1] == 0 ? kZero : mul(from_int(t.slide_angle[1]), F{0x3C8EFA34u});
    const F ds = sub(s1, s0);
    const F dsf = mul(ds, f);
    const F th = add(dsf, s0);
    if (P::lt(big, th)) return;
    // The gains are stored in tenths, so a table value of 15 means 1.5.
    const F k0 = mul(from_int(t.slide_gain[0]), F{0x3DCCCCCCu});
    const F k1 = mul(from_int(t.slide_gain[1]), F{0x3DCCCCCCu});
    const F dk = sub(k1, k0);
    const F dkf = mul(dk, f);
    const F k = add(dkf, k0);
    const F over = sub(big, th);
    const F num = mul(k, over);
    // The excess over the threshold is measured against what remains up to a quarter turn, so a
    // slide of 90 degrees gives the full gain. The result is then limited to 1.
    const F den = sub(F{0x3FC90FD9u}, th);
    const F o = div(num, den);
    car.oversteer = P::gt(o, kOne) ? kOne : o;
}

// Layouts 0, 5, 6 and 7 drive the wheels with a negative mark, layout 1 those with a positive one,
// and other values drive every wheel.
bool plain_driven(std::uint8_t layout, std::int8_t mark) {
    if (layout == 0 || layout == 5 || layout == 6 || layout == 7) return mark < 0;
    if (layout == 1) return mark > 0;
    return true;
}

// Takes the driven, loaded wheel with the lowest slip ratio and multiplies the throttle by 1 +
// (ratio - target × scale) × gain. With ratio -0.2, target × scale 0.1 and gain 1 the factor is
// 0.7. Status 0 means off, 1 on, and 2 that the throttle is being cut.
void plain_tcs(Car& car, const CarPart& part, const AidTables& t, const Aids& s) {
    if (P::zero(s.tcs_gain)) {
        car.tcs_status = 0;
        return;
    }
    // Set before the returns below, so the aid shows as on while the throttle is closed.
    car.tcs_status = 1;
    F lat = kOne;
    if (t.tcs_mode == 0) lat = rules::tcs_lateral(car.lat_g, s.tcs_lat_a, s.tcs_lat_b);
    if (!P::positive(car.torque_wot)) return;
    if (!P::positive(car.throttle)) return;
    // A ratio must be below 1 to be picked. When no wheel qualifies, these values of 1 go into the
    // formula as they are.
    F b = kOne, g = kOne, c = kOne;
    for (int i = 0; i < part.layout.wheel_count(); ++i) {
        if (!plain_driven(car.p.d.layout, part.layout.wheel_end_mark(i))) continue;
        if (!P::positive(car.w[i].load)) continue;
        // The comparison is strict, so of wheels with equal ratios the first one is kept.
        if (!P::lt(car.w[i].slip_ratio, b)) continue;
        const rules::Tire& r = plain_record(car, part, i);
        b = car.w[i].slip_ratio;
        g = car.w[i].slip_gain;
        c = r.slip_drive;
        // Mode 1 may raise the target to the value read from the tyre's curve, but never lowers
        // it. Mode 0 scales the target by the sideways term instead, after the loop; other modes
        // use neither.
        if (t.tcs_mode == 1) {
            const F a = plain_curve_a_byte(part.tire.slip_curve_value[i]);
            const F y = rules::rising_slip(plain_points(r), r.curve_c.x.data(), r.curve_d.data(), a);
            if (P::gt(y, c)) c = y;
        }
    }
    if (t.tcs_mode == 0) c = mul(c, lat);
    const F w = mul(c, s.tcs_scale);
    const F bw = sub(b, w);
    const F gg = mul(s.tcs_gain, g);
    const F x = mul(bw, gg);
    const F f = add(kOne, x);
    F factor = kOne;
    // A factor of 1 or more leaves the throttle alone, and a negative one closes it fully, so the
    // throttle never turns negative.
    if (!(!P::negative(f) && P::ge(f, kOne))) {
        car.tcs_status = 2;
        factor = P::negative(f) ? kZero : f;
    }
    car.throttle = mul(car.throttle, factor);
}

// Off the brake pedal the aid adds brake to single wheels; on the pedal it eases the brake of
// single wheels instead. The results go into the shares, which apply_shares later spreads over the
// wheels.
void plain_ascc(Car& car, const AidTables& t, const Aids& s, rules::BrakeShares& sh, bool active) {
    // The axle slip scales belong to the car and apply even when the aid is not active, so they
    // come before the return.
    sh.slip[0] = mul(car.p.brake_slip_scale[0], sh.slip[0]);
    sh.slip[1] = mul(car.p.brake_slip_scale[1], sh.slip[1]);
    if (!active) return;
    const F u = car.understeer;
    const F o = car.oversteer;
    // Wheels are numbered by axle and side, so side picks wheel 0 or 1 in front and 2 + side
    // behind. A positive yaw rate selects 1 and 3, leaving 0 and 2 as the other side.
    const int side = P::positive(car.yaw_rate) ? 1 : 0;
    const int other = 1 - side;
    bool acting = false;
    if (P::zero(car.brake_pedal)) {
        if (s.on[0] != 0) {
            const F d = sub(o, s.a_thr);
            const F x = mul(d, s.a_gain);
            if (P::positive(x)) {
                if (s.a_wheels[0] != 0) sh.wheel_add[side] = add(sh.wheel_add[side], x);
                if (s.a_wheels[1] != 0) sh.wheel_add[2 + side] = add(sh.wheel_add[2 + side], x);
                acting = true;
            }
        }
        // Understeer braking waits for the throttle pedal to be released, unless under_on_throttle
        // allows it.
        if (s.on[2] != 0 && (t.under_on_throttle != 0 || P::zero(car.throttle_pedal))) {
            const F d = sub(u, s.c_thr);
            const F x = mul(d, s.c_gain);
            if (P::positive(x)) {
                // The brake is added whether or not under_aid is set; that setting decides only if
                // the status shows the aid at work.
                if (t.under_aid != 0) acting = true;
                if (s.c_wheels[0] != 0) sh.wheel_add[other] = add(sh.wheel_add[other], x);
                if (s.c_wheels[1] != 0) sh.wheel_add[2 + other] = add(sh.wheel_add[2 + other], x);
            }
        }
    } else {
        if (s.on[1] != 0) {
            // The first 0.1 of oversteer is ignored. With oversteer 0.5 and gain 1 the factor is 1
            // - 0.4 = 0.6, applied to both the slip and the brake share of the wheels on the other
            // side.
            const F d = sub(o, F{0x3DCCCCCCu});
            const F m = mul(d, s.d_gain);
            F k = sub(kOne, m);
            if (P::negative(k)) k = kZero;
            // A factor of 1 or more means that the threshold was not passed, so nothing is eased
            // and the status stays as it was.
            if (!P::ge(k, kOne)) {
                for (int j = 0; j < 2; ++j) {
                    if (s.d_wheels[j] == 0) continue;
                    const int at = j == 0 ? other : 2 + other;
                    sh.wheel_slip[at] = mul(sh.wheel_slip[at], k);
                    sh.wheel_brake[at] = mul(sh.wheel_brake[at], k);
                }
                acting = true;
            }
        }
        if (s.on[3] != 0) {
            const F d = sub(u, F{0x3DCCCCCCu});
            const F m = mul(d, s.e_gain);
            F k = sub(kOne, m);
            if (P::negative(k)) k = kZero;
            if (!P::ge(k, kOne)) {
                // As on the throttle, the easing itself does not depend on these two settings,
                // only the status does.
                if (t.under_brake_quiet == 0 && t.under_aid != 0) acting = true;
                for (int j = 0; j < 2; ++j) {
                    if (s.e_wheels[j] == 0) continue;
                    // Understeer eases the wheels on the turning side, opposite to those that
                    // oversteer eases, so the two never scale the same wheel.
                    const int at = j == 0 ? side : 2 + side;
                    sh.wheel_slip[at] = mul(sh.wheel_slip[at], k);
                    sh.wheel_brake[at] = mul(sh.wheel_brake[at], k);
                }
            }
        }
    }
    // With neither condition met the status keeps its earlier value, which is why plain_aids
    // clears it first.
    if (acting) car.ascc_status = 2;
    else if (plain_ascc_on(t, s)) car.ascc_status = 1;
}

// The order matters: the slip targets come first, then the loose-course cut and the stability aid
// change the shares, then the shares reach the wheels, and last each wheel's brake is limited by
// its slip.
void plain_brakes(Car& car, const CarPart& part, const AidTables& t, const AidRace& race, const Aids& s, bool active) {
    rules::BrakeShares sh = rules::brake_shares();
    const int n = part.layout.wheel_count();
    std::array<F, 4> slip{};
    for (int i = 0; i < n; ++i) slip[i] = plain_record(car, part, i).slip_brake;
    for (int i = 0; i < n; ++i) {
        // The low bit of layout byte 19 + i gives the wheel's axle, and the blend is a percentage
        // for each axle. A blend of 0 leaves the record's own slip target.
        const std::uint8_t q = t.falling_blend[part.layout.bytes[19 + i] & 1];
        const rules::Tire& r = plain_record(car, part, i);
        if (q == 0) continue;
        if (r.x1d8 != 1) continue;
        const F a = plain_curve_a_byte(part.tire.slip_curve_value[i]);
        const F j = rules::falling_slip(plain_points(r), r.curve_c.x.data(), r.curve_d.data(), a);
        // The curve can only lower the target. With a target of 0.1, a curve value of 0.06 and a
        // blend of 50 it becomes 0.05 + 0.03 = 0.08.
        if (P::lt(j, slip[i])) {
            const F k = div(from_int(q), F{0x42C80000u});
            const F keep = sub(kOne, k);
            const F sk = mul(slip[i], keep);
            const F kj = mul(k, j);
            slip[i] = add(sk, kj);
        }
    }
    // Only the lowest bit of loose counts. The cut grows with the steering up to loose_angle
    // degrees: steering 10 degrees against an angle of 20 with a cut of 50 percent takes off 25
    // percent and leaves 0.75 of the axle's brake. Testing the angle for 0 also keeps it from
    // being a divisor.
    if ((race.loose & 1) != 0 && t.loose_angle != 0) {
        const F a = mul(from_int(t.loose_angle), F{0x3C8EFA34u});
        const F steer = P::absval(car.steer_cmd);
        F k = kOne;
        if (P::lt(steer, a)) k = div(steer, a);
        for (int axle = 0; axle < 2; ++axle) {
            F p = kZero;
            if (t.loose_cut[axle] != 0) p = mul(from_int(t.loose_cut[axle]), F{0x3C23D70Au});
            const F pk = mul(p, k);
            const F keep = sub(kOne, pk);
            sh.brake[axle] = mul(sh.brake[axle], keep);
        }
    }
    plain_ascc(car, t, s, sh, active);
    rules::apply_shares(car, part.layout, sh, slip);
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[i];
        const int a = part.layout.bytes[19 + i] & 1;
        const F m = mul(w.peak_force, car.p.abs_peak_scale[a]);
        // A wheel that is not braking is skipped, so the small least value below is never given to
        // it.
        if (P::zero(w.brake)) continue;
        const F d = sub(w.slip_ratio, slip[i]);
        const F gg = mul(car.p.abs_gain[a], w.slip_gain);
        const F x = mul(d, gg);
        const F y = sub(kOne, x);
        F v = mul(m, y);
        // The factor is kept within 0 to 1, so the limit can ease a brake but never strengthen it.
        // With peak factor 1, a slip 0.2 past the target and a combined gain of 2 it is 0.6.
        if (P::lt(v, kZero)) v = kZero;
        if (P::gt(v, kOne)) v = kOne;
        const F b = mul(v, w.brake);
        // A brake limited to exactly 0 keeps about 0.001, so a wheel that is braking still differs
        // from one that is not.
        w.brake = P::zero(b) ? F{0x3A83126Eu} : b;
    }
}

// The indicators run first because the stability aid reads understeer and oversteer. The speed
// hold comes last and works on the throttle that traction control has already cut.
void plain_aids(Car& car, const CarPart& part, const AidTables& t, const AidRace& race) {
    plain_indicators(car, part, t);
    car.ascc_status = 0;
    car.tcs_status = 0;
    std::uint8_t u = race.limit[0];
    // The control value is compared as an unsigned byte, so a negative one matches none of 0, 1
    // and 2. Such a car gets no traction control or brake work, but the speed hold still applies.
    const int control = static_cast<std::uint8_t>(car.control);
    if (control == 0 && (car.driver_kind == 0 || car.hold != 0)) {
        plain_tcs(car, part, t, car.aids);
        // With the car's own settings the stability aid is active only while the handbrake is
        // below about 0.1.
        plain_brakes(car, part, t, race, car.aids, P::lt(car.handbrake, F{0x3DCCCCCCu}));
    } else if (control == 0 || control == 2) {
        plain_tcs(car, part, t, car.ai.aids);
        plain_brakes(car, part, t, race, car.ai.aids, true);
        // The work was done with the ai settings, but both statuses are then set from the car's
        // own, so here they show 0 or 1 and never 2. Control 1 keeps the statuses that the ai
        // settings gave.
        car.tcs_status = P::zero(car.aids.tcs_gain) ? 0 : 1;
        car.ascc_status = plain_ascc_on(t, car.aids) ? 1 : 0;
        if (control == 2) u = race.limit[1];
    } else if (control == 1) {
        plain_tcs(car, part, t, car.ai.aids);
        plain_brakes(car, part, t, race, car.ai.aids, true);
    }
    // A limit of 0 means none. Driver kind 5 is held to at most 80 and does not look at the race
    // cap; the others take the cap when it is on and lower than their limit, or when they have no
    // limit.
    if (car.driver_kind == 5) {
        if (u == 0 || u > 80) u = 80;
    } else if (race.cap_on == 1 && (u == 0 || u > race.cap)) {
        u = race.cap;
    }
    if (u != 0) {
        // Limits are in km/h and are divided by 3.6 here, so 80 becomes about 22.2 m/s.
        const F l = mul(from_int(u), F{0x3E8E38E3u});
        plain_hold_speed(car, l);
    }
}

// ---- Random records ----

Aids random_aids(test::EeRandom& rnd) {
    Aids a;
    // One value in five is exactly 0, since a zero gain takes its own path in the code and would
    // hardly ever turn up in a random range.
    for (F* v : {&a.a_gain, &a.a_thr, &a.d_gain, &a.c_gain, &a.c_thr, &a.e_gain, &a.tcs_gain, &a.tcs_lat_a,
                 &a.tcs_lat_b, &a.tcs_scale})
        *v = rnd.u(5) == 0 ? kZero : rnd.f(-2.0f, 4.0f);
    for (auto* w : {&a.a_wheels, &a.d_wheels, &a.c_wheels, &a.e_wheels})
        for (auto& b : *w) b = static_cast<std::uint8_t>(rnd.u(3) == 0 ? 0 : rnd.u(256));
    for (auto& b : a.on) b = static_cast<std::uint8_t>(rnd.u(2) * rnd.u(256));
    return a;
}

AidTables random_tables(test::EeRandom& rnd) {
    AidTables t;
    // Fills the settings byte by byte, with extra zeros so that settings which are off occur
    // often.
    auto* bytes = reinterpret_cast<std::uint8_t*>(&t);
    for (std::size_t i = 0; i < sizeof t; ++i) bytes[i] = static_cast<std::uint8_t>(rnd.u(4) == 0 ? 0 : rnd.u(256));
    // Only modes 0 and 1 have their own behaviour, so the mode is drawn from 0 to 3 to reach them
    // often.
    t.tcs_mode = static_cast<std::uint8_t>(rnd.u(4));
    return t;
}

void random_tire(test::EeRandom& rnd, rules::Tire& t) {
    t.grip = rnd.f(0.0f, 2.0f);
    t.slip_drive = rnd.f(0.0f, 1.0f);
    t.slip_brake = rnd.f(0.0f, 1.0f);
    // One count in four is any 16-bit pattern, which brings in negative counts and counts above
    // 12.
    t.curve_c.n = static_cast<std::int16_t>(rnd.u(4) == 0 ? rnd.u(65536) : rnd.u(13));
    F key = rnd.f(0.0f, 0.2f);
    for (int i = 0; i < 12; ++i) {
        t.curve_c.x[i] = rnd.f(-1.0f, 1.0f);
        // Each key adds a step of 0 or more to the one before, so the keys never fall along the
        // curve.
        t.curve_d[i] = key;
        key = add(key, rnd.f(0.0f, 0.3f));
    }
    t.x1d8 = static_cast<std::uint8_t>(rnd.u(3));
}

struct AidCar {
    Car car{};
    CarPart part;
};

AidCar random_car(test::EeRandom& rnd) {
    AidCar c;
    Car& car = c.car;
    car.emulation = rules::behaviour();
    // Mostly 0 to 3, so that each branch on the control value is reached often; one in five is any
    // byte, which includes negative values.
    car.control = static_cast<std::int8_t>(rnd.u(5) == 0 ? rnd.u(256) : rnd.u(4));
    car.driver_kind = static_cast<std::uint8_t>(rnd.u(3) == 0 ? rnd.u(9) : 0);
    car.hold = static_cast<std::uint16_t>(rnd.u(4) == 0);
    for (F* v : {&car.speed, &car.lat_speed}) *v = rnd.f(-5.0f, 60.0f);
    for (F* v : {&car.steer_cmd, &car.yaw_rate, &car.yaw_accel}) *v = rnd.f(-1.5f, 1.5f);
    for (F* v : {&car.a_y, &car.lat_g}) *v = rnd.f(-20.0f, 20.0f);
    car.throttle = rnd.f(0.0f, 1.0f);
    car.throttle_pedal = rnd.u(3) == 0 ? kZero : rnd.f(0.0f, 1.0f);
    car.brake_pedal = rnd.u(2) == 0 ? kZero : rnd.f(0.0f, 1.0f);
    car.handbrake = rnd.u(2) == 0 ? kZero : rnd.f(0.0f, 1.0f);
    car.torque_wot = rnd.f(-50.0f, 500.0f);
    car.torque_friction = rnd.f(0.0f, 100.0f);
    car.rolling = rnd.f(0.0f, 200.0f);
    car.drag = rnd.f(0.0f, 500.0f);
    car.ground_fwd.z = rnd.f(-0.2f, 0.2f);
    // One gear in three is any byte, which tests the masking of the index into the gear table.
    car.gear = static_cast<std::uint8_t>(rnd.u(3) == 0 ? rnd.u(256) : rnd.u(7));
    car.p.mass = rnd.f(600.0f, 2000.0f);
    // A zero wheelbase now and then makes the yaw rate asked for a division by zero, where both
    // forms must still agree.
    car.p.wheelbase = rnd.u(20) == 0 ? kZero : rnd.f(2.0f, 3.0f);
    car.p.d.layout = static_cast<std::uint8_t>(rnd.u(9));
    for (F& g : car.p.d.gear_speed) g = rnd.f(0.0f, 300.0f);
    for (auto* a : {&car.p.abs_gain, &car.p.abs_peak_scale, &car.p.brake_slip_scale})
        for (F& v : *a) v = rnd.f(0.0f, 2.0f);
    for (std::size_t i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        w.load = rnd.f(-100.0f, 5000.0f);
        w.slip_ratio = rnd.f(-1.0f, 1.5f);
        w.slip_gain = rnd.f(0.0f, 3.0f);
        w.surface = static_cast<std::uint8_t>(rnd.u(5) == 0 ? rnd.u(256) : rnd.u(4));
        w.peak_force = rnd.f(0.0f, 2.0f);
        w.brake = rnd.u(3) == 0 ? kZero : rnd.f(0.0f, 1.0f);
        car.t[i].slip_angle = rnd.f(-1.5f, 1.5f);
    }
    CarPart& part = c.part;
    part.layout = rules::default_wheel_layout();
    // Layout bytes 43 to 46 are the wheel end marks: positive for wheels 0 and 1, negative for 2
    // and 3. One layout in four is then overwritten with random bytes, marks included.
    const std::int8_t marks[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) part.layout.bytes[43 + i] = static_cast<std::uint8_t>(marks[i]);
    if (rnd.u(4) == 0)
        for (auto& b : part.layout.bytes) b = static_cast<std::uint8_t>(rnd.u(256));
    for (auto& t : part.tire.tire) random_tire(rnd, t);
    for (auto& row : part.tire.tire_index)
        for (auto& b : row) b = static_cast<std::uint8_t>(rnd.u(8));
    for (F& v : part.tire.slip_curve_value) v = rnd.f(-1.0f, 2.5f);
    car.aids = random_aids(rnd);
    car.ai.aids = random_aids(rnd);
    return c;
}

// Compares the bit patterns, so a difference in the last digit or in the sign of a zero counts.
// The fields listed are those the aids write; a new output has to be added here to be compared.
void expect_same(const Car& a, const Car& b, int i) {
    ASSERT_EQ(a.understeer.bits, b.understeer.bits) << i;
    ASSERT_EQ(a.oversteer.bits, b.oversteer.bits) << i;
    ASSERT_EQ(a.throttle.bits, b.throttle.bits) << i;
    ASSERT_EQ(a.tcs_status, b.tcs_status) << i;
    ASSERT_EQ(a.ascc_status, b.ascc_status) << i;
    for (std::size_t w = 0; w < 4; ++w) ASSERT_EQ(a.w[w].brake.bits, b.w[w].brake.bits) << i << " wheel " << w;
}

// ---- Against the plain forms ----

TEST(ForelapAids, EveryOperationAgreesWithItsPlainFormOnRandomCars) {
    // The seed is fixed, so the index in a failure message leads to the same car on each run. An
    // extra draw anywhere in the loop changes the cars that follow.
    test::EeRandom rnd(2325);
    for (int i = 0; i < 30000; ++i) {
        const AidCar c = random_car(rnd);
        const AidTables t = rnd.u(3) == 0 ? fixture_aid_tables() : random_tables(rnd);
        AidRace race;
        race.loose = static_cast<std::uint8_t>(rnd.u(4));
        race.limit = {static_cast<std::uint8_t>(rnd.u(2) * rnd.u(256)), static_cast<std::uint8_t>(rnd.u(2) * rnd.u(256))};
        race.cap = static_cast<std::uint8_t>(rnd.u(256));
        race.cap_on = static_cast<std::uint8_t>(rnd.u(3));
        // Both sets of settings are used, since either can drive the traction control and the
        // brakes.
        const Aids& s = rnd.u(2) ? c.car.aids : c.car.ai.aids;
        const bool active = rnd.u(2) != 0;
        {
            // Both forms change the car in place, so each step starts from two fresh copies and
            // does not see the results of the step before.
            Car a = c.car, b = c.car;
            steer_indicators(a, c.part, t);
            plain_indicators(b, c.part, t);
            expect_same(a, b, i);
        }
        {
            Car a = c.car, b = c.car;
            tcs(a, c.part, t, s);
            plain_tcs(b, c.part, t, s);
            expect_same(a, b, i);
        }
        {
            Car a = c.car, b = c.car;
            brakes(a, c.part, t, race, s, active);
            plain_brakes(b, c.part, t, race, s, active);
            expect_same(a, b, i);
        }
        {
            Car a = c.car, b = c.car;
            const F limit = rnd.f(0.0f, 80.0f);
            hold_speed(a, limit);
            plain_hold_speed(b, limit);
            expect_same(a, b, i);
        }
        {
            Car a = c.car, b = c.car;
            // Runs the whole chain, which also checks the order of the steps and the choice of
            // settings, not just each step alone.
            aids(a, c.part, t, race);
            plain_aids(b, c.part, t, race);
            expect_same(a, b, i);
        }
        ASSERT_EQ(ascc_on(t, s), plain_ascc_on(t, s));
        const F x = rnd.f(-3.0f, 3.0f);
        ASSERT_EQ(curve_a_byte(x).bits, plain_curve_a_byte(x).bits) << std::hex << x.bits;
    }
}

// ---- Cases ----

CarPart four_wheels() {
    CarPart part;
    part.layout = rules::default_wheel_layout();
    const std::int8_t marks[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) part.layout.bytes[43 + i] = static_cast<std::uint8_t>(marks[i]);
    // Every surface gets the same tyre, so the grip of the four wheels sums to 4 and the slip
    // targets are 0.1 whatever index a wheel uses.
    for (auto& t : part.tire.tire) {
        t.grip = kOne;
        t.slip_drive = from_host(0.1f);
        t.slip_brake = from_host(0.1f);
    }
    return part;
}

Car moving_car() {
    // Everything not set here is zero, so the gains, loads, forces and gear are 0 until a test
    // sets them.
    Car car{};
    car.emulation = rules::behaviour();
    car.speed = from_host(20.0f);
    car.p.wheelbase = from_host(2.5f);
    car.p.mass = from_host(1200.0f);
    return car;
}

TEST(ForelapAids, NoIndicatorsAtAStandstillOrAgainstTheYaw) {
    const CarPart part = four_wheels();
    for (float v : {0.0f, -3.0f}) {
        Car car = moving_car();
        car.speed = from_host(v);
        // Starts both at 1, so the zeros below show that they were cleared and not merely left
        // alone.
        car.understeer = kOne;
        car.oversteer = kOne;
        car.steer_cmd = from_host(0.3f);
        car.a_y = from_host(10.0f);
        steer_indicators(car, part, fixture_aid_tables());
        EXPECT_EQ(car.understeer.bits, 0u);
        EXPECT_EQ(car.oversteer.bits, 0u);
    }
    Car car = moving_car();
    car.steer_cmd = from_host(0.3f);
    car.yaw_rate = from_host(-0.1f);
    car.a_y = from_host(10.0f);
    steer_indicators(car, part, fixture_aid_tables());
    EXPECT_EQ(car.understeer.bits, 0u);
    // With steering and yaw of the same sign, the steering asks for 20 × sin(0.3) / 2.5, about
    // 2.36, and the car yaws at 0.1, so understeer is about 0.96.
    car.yaw_rate = from_host(0.1f);
    steer_indicators(car, part, fixture_aid_tables());
    EXPECT_GT(torv::ee::to_host(car.understeer), 0.0f);
}

TEST(ForelapAids, TractionControlOffOrWithoutASlippingWheel) {
    const CarPart part = four_wheels();
    Car car = moving_car();
    car.throttle = from_host(0.8f);
    car.torque_wot = from_host(200.0f);
    Aids off{};
    tcs(car, part, fixture_aid_tables(), off);
    EXPECT_EQ(car.tcs_status, 0);
    EXPECT_EQ(car.throttle.bits, from_host(0.8f).bits);
    // No driven, loaded wheel below slip ratio 1: b = g = c = 1, so the factor is
    // 1 + (1 - c × scale) × gain, cut only when c × scale exceeds 1.
    AidTables t = fixture_aid_tables();
    // Mode 2 uses neither the sideways term nor the tyre curve, so the factor can be worked out by
    // hand.
    t.tcs_mode = 2;
    Aids on{};
    on.tcs_gain = kOne;
    for (auto& w : car.w) w.slip_ratio = from_host(1.5f);
    // A scale of 0.5 gives a factor of 1.5 and a scale of 1 exactly 1, and both leave the throttle
    // alone. A scale of 1.5 gives 0.5, which takes the throttle from 0.8 to 0.4.
    for (float scale : {0.5f, 1.0f, 1.5f}) {
        Car c = car;
        on.tcs_scale = from_host(scale);
        tcs(c, part, t, on);
        const F f = add(kOne, mul(sub(kOne, mul(kOne, on.tcs_scale)), mul(kOne, kOne)));
        if (scale <= 1.0f) {
            EXPECT_EQ(c.tcs_status, 1) << scale;
            EXPECT_EQ(c.throttle.bits, car.throttle.bits) << scale;
        } else {
            EXPECT_EQ(c.tcs_status, 2) << scale;
            EXPECT_EQ(c.throttle.bits, mul(car.throttle, f).bits) << scale;
        }
    }
}

// Control 0 with a nonzero driver kind and hold at 0 takes the branch that works with the ai
// settings and reports the car's own.
TEST(ForelapAids, AComputerDriverUsesItsSettingsButShowsTheCarsOwn) {
    const CarPart part = four_wheels();
    Car car = moving_car();
    car.control = 0;
    car.driver_kind = 2;
    car.throttle = kOne;
    car.torque_wot = from_host(200.0f);
    for (auto& w : car.w) {
        w.load = from_host(3000.0f);
        w.slip_ratio = from_host(-0.5f);
        w.slip_gain = kOne;
    }
    car.aids = Aids{};
    car.aids.tcs_gain = kOne;
    car.aids.on[1] = 1;
    car.ai.aids = Aids{};
    // With slip ratio -0.5 and gain 5 the factor 1 + (-0.5 - target × 0.1) × 5 is below 0 for a
    // target of 0 or more, so the throttle is surely cut.
    car.ai.aids.tcs_gain = from_host(5.0f);
    car.ai.aids.tcs_scale = from_host(0.1f);
    aids(car, part, fixture_aid_tables(), AidRace{});
    EXPECT_EQ(car.tcs_status, 1);   // the car's own gain is on; never 2
    EXPECT_EQ(car.ascc_status, 1);  // the car's own stability setting
    EXPECT_LT(torv::ee::to_host(car.throttle), 1.0f); // cut by the computer's settings
    car.aids.tcs_gain = kZero;
    car.aids.on = {};
    // The call above cut the throttle, so it is opened again. The second call shows that the ai
    // settings cut it even with the car's own aids off.
    car.throttle = kOne;
    aids(car, part, fixture_aid_tables(), AidRace{});
    EXPECT_EQ(car.tcs_status, 0);
    EXPECT_EQ(car.ascc_status, 0);
    EXPECT_LT(torv::ee::to_host(car.throttle), 1.0f);
}

// The limit hold_speed received, found by the throttle it leaves on a car made to answer it.
TEST(ForelapAids, SpeedLimitsAndTheCap) {
    const CarPart part = four_wheels();
    struct Case {
        std::uint8_t driver_kind, limit, cap, cap_on;
        int want; // km/h, 0 none
    };
    // The order is driver kind, limit, cap, cap on, and the expected limit. Kind 5 gets 80 even
    // with a cap of 50, a limit of 90 comes down to the cap, and a limit of 40 below the cap
    // stays.
    const Case cases[] = {
        {5, 0, 0, 0, 80}, {5, 81, 0, 0, 80}, {5, 60, 0, 0, 60}, {5, 0, 50, 1, 80},
        {0, 0, 50, 1, 50}, {0, 90, 50, 1, 50}, {0, 40, 50, 1, 40}, {0, 40, 50, 0, 40}, {0, 0, 50, 0, 0},
    };
    for (const Case& k : cases) {
        Car car = moving_car();
        car.driver_kind = k.driver_kind;
        car.hold = 1; // own aids, no traction control or stability aid here
        car.throttle = kOne;
        car.torque_wot = from_host(200.0f);
        car.torque_friction = from_host(20.0f);
        car.gear = 2;
        // With these values the force part is 200 / 2200, about 0.09, and the speed part adds
        // about 0.36, so the hold leaves a throttle near 0.45. A limit 1 km/h higher would leave
        // about 0.65, so a wrong limit shows.
        car.p.d.gear_speed[2] = from_host(10.0f);
        // Just below the limit it should hold, where the hold leaves a throttle inside (0, 1)
        // that another limit would change.
        car.speed = from_host(k.want != 0 ? static_cast<float>(k.want) / 3.6f - 0.36f : 30.0f);
        AidRace race;
        race.limit = {k.limit, 0};
        race.cap = k.cap;
        race.cap_on = k.cap_on;
        aids(car, part, fixture_aid_tables(), race);
        Car want = moving_car();
        want.throttle = kOne;
        want.torque_wot = car.torque_wot;
        want.torque_friction = car.torque_friction;
        want.gear = 2;
        want.p.d.gear_speed = car.p.d.gear_speed;
        want.speed = car.speed;
        // With no limit expected hold_speed is not called, and the throttle must still be fully
        // open.
        if (k.want != 0) hold_speed(want, mul(from_int(k.want), F{0x3E8E38E3u}));
        EXPECT_EQ(car.throttle.bits, want.throttle.bits) << int(k.driver_kind) << ' ' << int(k.limit);
    }
}

TEST(ForelapAids, StabilityAidBrakesOnlyOffTheBrakeAndEasesOnlyOnIt) {
    AidTables t{};
    t.under_aid = 1;
    Aids s{};
    // All four settings are on with gain 1 and thresholds of 0, so the pedals alone decide which
    // of them act, and an indicator of 0.5 adds exactly 0.5 of brake.
    s.on = {1, 1, 1, 1};
    s.a_gain = kOne;
    s.c_gain = kOne;
    s.d_gain = kOne;
    s.e_gain = kOne;
    s.a_wheels = {1, 1};
    s.c_wheels = {1, 1};
    s.d_wheels = {1, 1};
    s.e_wheels = {1, 1};
    // Returns both the car and the shares, since the status is in one and the brake amounts in the
    // other. The default shares start with no added brake and wheel factors of 1.
    const auto run = [&](float brake, float throttle, std::uint8_t on_throttle) {
        Car car = moving_car();
        car.understeer = from_host(0.5f);
        car.oversteer = from_host(0.5f);
        car.yaw_rate = from_host(0.2f); // side 1
        car.brake_pedal = from_host(brake);
        car.throttle_pedal = from_host(throttle);
        AidTables tt = t;
        tt.under_on_throttle = on_throttle;
        rules::BrakeShares sh = rules::brake_shares();
        car.p.brake_slip_scale = {kOne, kOne};
        ascc(car, tt, s, sh, true);
        return std::make_pair(car, sh);
    };
    {
        const auto [car, sh] = run(0.0f, 0.0f, 0);
        EXPECT_EQ(car.ascc_status, 2);
        EXPECT_EQ(sh.wheel_add[1].bits, from_host(0.5f).bits); // oversteer braking: side 1
        EXPECT_EQ(sh.wheel_add[3].bits, from_host(0.5f).bits);
        EXPECT_EQ(sh.wheel_add[0].bits, from_host(0.5f).bits); // understeer braking: side 0
        for (const F& v : sh.wheel_brake) EXPECT_EQ(v.bits, kOne.bits);
    }
    {
        const auto [car, sh] = run(0.0f, 0.5f, 0); // throttle pressed: no understeer braking
        EXPECT_EQ(sh.wheel_add[0].bits, 0u);
        EXPECT_EQ(sh.wheel_add[1].bits, from_host(0.5f).bits);
    }
    {
        const auto [car, sh] = run(0.0f, 0.5f, 1);
        EXPECT_EQ(sh.wheel_add[0].bits, from_host(0.5f).bits);
    }
    {
        const auto [car, sh] = run(0.5f, 0.0f, 0); // braking: easing only
        for (const F& v : sh.wheel_add) EXPECT_EQ(v.bits, 0u);
        // Repeats the console's steps instead of writing 0.6, because the rounding has to match to
        // the last bit.
        const F k = sub(kOne, mul(sub(from_host(0.5f), F{0x3DCCCCCCu}), kOne));
        const F eased = mul(kOne, k); // the share's 1.0 times k, the console's product
        EXPECT_EQ(sh.wheel_brake[0].bits, eased.bits); // oversteer easing: side 0
        EXPECT_EQ(sh.wheel_brake[1].bits, eased.bits); // understeer easing: side 1
        EXPECT_EQ(sh.wheel_slip[2].bits, eased.bits);
        EXPECT_EQ(sh.wheel_slip[3].bits, eased.bits);
        EXPECT_EQ(car.ascc_status, 2);
    }
}

TEST(ForelapAids, LooseCourseCutAndTheLeastBrake) {
    CarPart part = four_wheels();
    AidTables t{};
    t.loose_angle = 20;
    // The front axle loses up to 50 percent and the rear up to 25, so a mix-up of the axles would
    // show.
    t.loose_cut = {50, 25};
    struct Case {
        float steer;
        std::uint8_t loose;
        float front, rear; // the brake share left by the cut
    };
    const F a = mul(from_int(20), F{0x3C8EFA34u});
    // Gives the exact bits expected of the cut. The decimal values in the cases check this helper
    // in turn, through the comparisons within 1e-6.
    const auto left = [&](std::uint8_t cut, float steer, std::uint8_t loose) {
        if ((loose & 1) == 0) return kOne;
        const F st = from_host(std::fabs(steer));
        const F k = torv::ee::compare(st, a) < 0 ? div(st, a) : kOne;
        const F p = mul(from_int(cut), F{0x3C23D70Au});
        return sub(kOne, mul(p, k));
    };
    // A steering angle of 1 radian is beyond the 20 degrees, so the cut is full, and its sign does
    // not matter. A loose value of 2 has its lowest bit clear and so gives no cut.
    for (const Case& k : {Case{0.0f, 1, 1.0f, 1.0f}, Case{1.0f, 1, 0.5f, 0.75f}, Case{-1.0f, 1, 0.5f, 0.75f},
                          Case{1.0f, 0, 1.0f, 1.0f}, Case{1.0f, 2, 1.0f, 1.0f}}) {
        Car car = moving_car();
        car.steer_cmd = from_host(k.steer);
        for (auto& w : car.w) {
            w.brake = kOne;
            w.peak_force = kOne;
        }
        car.p.abs_peak_scale = {kOne, kOne};
        car.p.brake_slip_scale = {kOne, kOne};
        AidRace race;
        race.loose = k.loose;
        brakes(car, part, t, race, Aids{}, false);
        // The limit factor is m × (1 - 0) = 1 with abs_gain 0.
        EXPECT_EQ(car.w[0].brake.bits, left(50, k.steer, k.loose).bits) << k.steer << ' ' << int(k.loose);
        EXPECT_EQ(car.w[2].brake.bits, left(25, k.steer, k.loose).bits) << k.steer << ' ' << int(k.loose);
        EXPECT_NEAR(torv::ee::to_host(car.w[0].brake), k.front, 1e-6f);
        EXPECT_NEAR(torv::ee::to_host(car.w[2].brake), k.rear, 1e-6f);
    }
    // A braking wheel whose limited brake comes to exactly 0 keeps 0.001.
    Car car = moving_car();
    // The car's peak scales are zero as well, so the factor is 0 for each wheel whatever its slip.
    for (auto& w : car.w) w.brake = kOne; // peak force 0: the factor is 0
    brakes(car, part, t, AidRace{}, Aids{}, false);
    for (const auto& w : car.w) EXPECT_EQ(w.brake.bits, 0x3A83126Eu);
    // A wheel that does not brake stays at 0.
    Car idle = moving_car();
    brakes(idle, part, t, AidRace{}, Aids{}, false);
    for (const auto& w : idle.w) EXPECT_EQ(w.brake.bits, 0u);
}

// 2.0 is 256 in 128ths and its low byte is 0. -0.5 is -64, whose low byte is 192, giving 1.5. The
// saturated integer ends in 0xFF, which gives 255/128.
TEST(ForelapAids, CurveAByte) {
    EXPECT_EQ(curve_a_byte(kOne).bits, kOne.bits);
    EXPECT_EQ(curve_a_byte(from_host(2.0f)).bits, 0u);
    EXPECT_EQ(curve_a_byte(from_host(-0.5f)).bits, from_host(1.5f).bits);
    EXPECT_EQ(curve_a_byte(F{0x00400000u}).bits, 0u);           // exponent 0
    EXPECT_EQ(curve_a_byte(F{0x7FFFFFFFu}).bits, from_host(255.0f / 128.0f).bits); // saturates to 0x7FFFFFFF
    EXPECT_EQ(curve_a_byte(from_host(0.004f)).bits, 0u);        // below one 128th
}

TEST(ForelapAids, HoldSpeedIndexesGearsByTheirLowBits) {
    Car a = moving_car();
    a.throttle = kOne;
    a.torque_wot = from_host(200.0f);
    a.torque_friction = from_host(20.0f);
    a.p.d.gear_speed[3] = from_host(10.0f);
    Car b = a;
    a.gear = 3;
    // 3 + 56 is 59, whose low three bits are 3, so both cars use gear speed 3 and must end with
    // the same throttle.
    b.gear = 3 + 8 * 7;
    hold_speed(a, from_host(5.0f));
    hold_speed(b, from_host(5.0f));
    EXPECT_EQ(a.throttle.bits, b.throttle.bits);
    EXPECT_LT(torv::ee::to_host(a.throttle), 1.0f);
}

} // namespace
} // namespace kelv::sim::forelap
