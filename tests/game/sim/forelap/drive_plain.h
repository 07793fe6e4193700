/*
 * Computes one step of a Forelap car in separate stages that pass their results through Car and
 * CarPart. wheel_steer leaves wheel angles and steer offsets that slip_ratios, lateral_yaw and
 * steer_force read; dynamics turns tire forces into accelerations and then velocity through
 * lateral_yaw and stop_hold. tire_effects, pad_rumble and steer_force derive smoke, sound, dirt,
 * rumble and wheel force from that state. Results are meant to match bit for bit, so regrouping a
 * sum or merging two operations can change the last bit even where the algebra is equal.
 */
#pragma once

// Plain transcriptions of the Forelap car's wheel steering, slip ratios, brake heat, drive
// step, feel outputs and steering force: one console operation a line, operands in the
// written order, comparisons through the plain helpers. The landed neighbours (the full
// edition's tyre, drivetrain, motion and angle blocks, the lookups, the pedal curves) are
// called as they stand, in the written order.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/aero.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/driveline.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/rules/hybrid.h"
#include "game/sim/rules/motion.h"
#include "game/sim/rules/pedal_curve.h"
#include "game/sim/rules/steering.h"
#include "game/sim/rules/tire.h"
#include "tests/support/ee_plain.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelv::sim::forelap::drive_plain {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::to_int;
namespace P = kelv::test::plain;

inline const F kZero{0u};
using torv::ee::constants::kOne;
inline const F kHalfF{0x3F000000u};
// This is one unit in the last place below the float nearest to pi (0x40490FDB). Replacing it with
// a library constant would change low bits wherever the half turn is subtracted.
inline const F kPiF{0x40490FDAu};

// The per-wheel arrays are walked up to four entries, so loops use this capped count. count_of
// returns the raw byte, which wheel_angle compares with and which may be larger.
inline int n_of(const rules::WheelLayout& l) { return std::min<int>(l.bytes[1], 4); }
inline int count_of(const rules::WheelLayout& l) { return l.bytes[1]; }
inline int axle_of(const rules::WheelLayout& l, int i) { return l.bytes[19 + i]; }
inline int side_of(const rules::WheelLayout& l, int i) { return l.bytes[27 + i]; }
inline int body_axle_of(const rules::WheelLayout& l, int i) { return l.bytes[35 + i]; }
// The signed reading matters: positive wheels take the steering command and feed rumble and
// steering force, negative ones get a reversed lever arm, and 0xFF means -1.
inline int lengthwise_of(const rules::WheelLayout& l, int i) { return static_cast<std::int8_t>(l.bytes[43 + i]); }
inline int axle_wheels_of(const rules::WheelLayout& l, int k) { return l.bytes[7 + k]; }

inline const rules::Tire& record(const rules::TireExtra& tire, const rules::WheelLayout& l, int i, std::uint8_t s) {
    // A wheel past the count uses end 0, which lets dynamics ask for all four slots whatever the
    // layout. The remainders by 24 and 6 keep both lookups in range: surface 200 reads entry 8.
    const int end = i < n_of(l) ? axle_of(l, i) & 1 : 0;
    return tire.tire[tire.tire_index[static_cast<std::size_t>(end)][s % 24] % 6];
}

inline F clamp1(F v) {
    if (P::gt(v, kOne)) return kOne;
    if (P::lt(v, P::neg(kOne))) return P::neg(kOne);
    return v;
}

// ---- Wheel steering, slip ratios, brake heat ----

inline F wheel_angle(const Car& car, const CarPart& part, const Tables& tables, int i) {
    const rules::WheelLayout& l = part.layout;
    // In this layout the angle is steer_cmd * cos(a) * (3 - 2 * cos(lean)), where lean is the roll
    // relative to the ground. Upright, the last factor is 1; at a lean of 60 degrees the cosine is
    // 0.5 and the factor grows to 2. Toe and left-right ratios play no part.
    if (l.bytes[0] == 1) {
        if (i >= count_of(l)) return kZero;
        if (lengthwise_of(l, i) <= 0) return kZero;
        // body_angles has three entries, so a kind of 3 or more, such as 255, reads entry 0.
        const int kind = part.body_kind >= 3 ? 0 : part.body_kind;
        const F a = tables.body_angles[static_cast<std::size_t>(kind)];
        const F ca = torv::ee::cos(a);
        const F dr = sub(car.roll, car.ground_roll);
        const F cr = torv::ee::cos(dr);
        const F twice = mul(F{0x40000000u}, cr);
        const F lean = sub(F{0x40400000u}, twice);
        const F m = mul(ca, lean);
        return mul(car.steer_cmd, m);
    }
    F base = kZero;
    const bool counted = i < count_of(l);
    const int side = side_of(l, i);
    if (counted && lengthwise_of(l, i) > 0) {
        if (side == 0 || side == 1) {
            // The sign of the command swaps the two ratios, so the wheels on the two sides trade
            // places when the turn reverses: side 0 uses steer_ratio[0] for a positive command and
            // steer_ratio[1] for a negative one.
            const int j = P::negative(car.steer_cmd) ? 1 - side : side;
            base = mul(car.steer_cmd, car.p.steer_ratio[static_cast<std::size_t>(j)]);
        } else {
            base = car.steer_cmd;
        }
    }
    // Toe applies to wheels that do not steer as well. It is added on side 1 and subtracted on
    // side 0, and a wheel on neither side gets none.
    const F t = counted ? car.p.toe[static_cast<std::size_t>(axle_of(l, i) & 1)] : car.p.toe[0];
    if (side == 1) return add(base, t);
    if (side == 0) return sub(base, t);
    return base;
}

inline void wheel_steer(Car& car, CarPart& part, const Tables& tables) {
    const rules::WheelLayout& l = part.layout;
    if (count_of(l) == 0) return;
    // Every wheel gets its base angle before any offset is worked out, and mode 0 stops right
    // after this with the stored offsets and rates untouched.
    for (int i = 0; i < n_of(l); ++i) car.w[i].steer = drive_plain::wheel_angle(car, part, tables, i);
    const SurfaceSteer& ss = tables.surface_steer;
    if (ss.mode == 0) return;
    for (int i = 0; i < n_of(l); ++i) {
        const int k = body_axle_of(l, i) & 1;
        F o = part.tire.steer_offset[i];
        F r = part.steer_offset_rate[i];
        const F st = car.w[i].steer;
        const std::uint8_t s = car.w[i].surface;
        // The bound comes before the table read because surface codes can exceed 23. Such a
        // surface counts as unmarked here, unlike in record(), which wraps it round.
        const bool marked = s <= 23 && ss.surfaces[s] == 1;
        const bool back = P::negative(car.w[i].hub_vx);
        const F d = car.w[i].slip_dir;
        const bool moving = !P::zero(car.w[i].slip_fade);
        F a;
        // Mode 2 treats the offset as a whole wheel angle that follows the steer angle; the other
        // nonzero modes treat it as a deviation from that angle. This is why the resting targets
        // and the limit bands below differ between the two.
        if (ss.mode == 2) {
            if (marked) {
                a = st;
            } else if (moving && !back) {
                // Rolling forward, the target lies midway between the slip direction and the steer
                // angle: 0.3 and 0.1 give 0.2. In reverse the direction is first turned back by
                // half a turn, and angle_blend does the mixing with equal weights.
                const F sum = add(d, st);
                a = P::zero(sum) ? sum : mul(sum, kHalfF);
            } else if (moving) {
                const F dp = sub(d, kPiF);
                a = rules::angle_blend(kHalfF, dp, kHalfF, st);
            } else {
                // Aiming at the present offset makes the spring term zero, so at rest only damping
                // acts and the wheel stays near where it was. The other modes aim at zero instead
                // and drift back to no deviation.
                a = o;
            }
        } else {
            if (marked) {
                a = kZero;
            } else if (moving && !back) {
                const F diff = sub(d, st);
                a = P::zero(diff) ? diff : mul(diff, kHalfF);
            } else if (moving) {
                const F dp = sub(d, kPiF);
                const F diff = rules::angle_diff(dp, st);
                a = P::zero(diff) ? diff : mul(diff, kHalfF);
            } else {
                a = kZero;
            }
        }
        // A damped spring pulls the offset toward the target: with gain 40, a gap of 0.1, factor
        // 10 and a rate of 0.2 the acceleration is 4 - 2 = 2.
        const F ao = sub(a, o);
        const F spring = mul(ss.gain[k], ao);
        const F damp = mul(ss.factor[k], r);
        F acc = sub(spring, damp);
        F lim = ss.limit[k];
        if (ss.scale_mode != 0) {
            const int wheels = axle_wheels_of(l, k);
            const F nf = from_int(wheels);
            // The scale is the wheel's peak force times the wheels on its axle, over the axle's
            // reference: 3000 * 2 / 6000 = 1. An axle count of zero gives a scale of zero. Codes 2
            // and 3 scale the acceleration, 1 and 3 the limit, so 3 does both.
            const F prod = wheels == 0 ? kZero : mul(car.w[i].peak_force, nf);
            const F q = div(prod, part.xe_pair[k]);
            if (ss.scale_mode == 2 || ss.scale_mode == 3) acc = mul(acc, q);
            if (ss.scale_mode == 1 || ss.scale_mode == 3) lim = mul(lim, q);
        }
        const F dr = mul(acc, car.dt);
        // The rate is updated first and the new rate moves the offset. Using the old rate would
        // give a different, less damped motion.
        r = add(r, dr);
        const F dox = mul(r, car.dt);
        o = add(o, dox);
        // On reaching the limit the offset is pinned and its rate cleared, so no speed builds up
        // against the stop. Mode 2 measures the band from the steer angle, the other modes from
        // zero.
        if (ss.mode == 2) {
            const F off = sub(o, st);
            if (P::gt(off, lim)) {
                o = add(st, lim);
                r = kZero;
            } else if (P::lt(off, P::neg(lim))) {
                o = sub(st, lim);
                r = kZero;
            }
        } else {
            if (P::gt(o, lim)) {
                o = lim;
                r = kZero;
            } else if (P::lt(o, P::neg(lim))) {
                o = P::neg(lim);
                r = kZero;
            }
        }
        part.tire.steer_offset[i] = o;
        part.steer_offset_rate[i] = r;
        // In spite of their names, these two fields receive the offset's rate and the offset
        // itself, not a sine and a cosine.
        car.t[i].steer_sin = r;
        car.t[i].steer_cos = o;
    }
}

inline void slip_ratios(Car& car, const rules::TireExtra& tire, const rules::WheelLayout& l, const Tables& tables) {
    for (int i = 0; i < n_of(l); ++i) {
        auto& w = car.w[i];
        auto& t = car.t[i];
        const rules::Tire& rec = record(tire, l, i, w.surface);
        const F c = torv::ee::cos(w.steer);
        const F cu = mul(c, w.hub_vx);
        const F s = torv::ee::sin(w.steer);
        const F su = mul(s, w.hub_vy);
        // This is the hub's speed along the wheel's own heading, so the steer angles must be set
        // before slip ratios are taken.
        const F u = sub(cu, su);
        // Tires with x1d8 at zero go through the shared rule; the rest of the loop is the separate
        // form, which divides by a fixed reference speed instead.
        if (rec.x1d8 == 0) {
            rules::slip_ratio(car, tire, i, rec, u, tables.slip);
            continue;
        }
        const F v = w.rim_speed;
        F x = sub(u, v);
        // For a wheel turning backward the difference is negated, so positive slip still means the
        // rim lags the road. Rim 10 against road 12 gives 2 with state -1, and rim -10 against
        // road -12 gives the same; slip_sign keeps the two directions apart.
        if (P::negative(v)) {
            x = P::neg(x);
            if (P::lt(u, v)) {
                t.slip_state = -1;
                t.slip_sign = 1;
            } else {
                t.slip_state = 1;
                t.slip_sign = -1;
            }
        } else if (P::lt(v, u)) {
            t.slip_state = -1;
            t.slip_sign = -1;
        } else {
            t.slip_state = 1;
            t.slip_sign = 1;
        }
        // State 1 prefers entry 2 and state -1 entry 1; a zero borrows the other's value, and two
        // zeros give 50. The factor 0.2778 turns km/h into m/s, so 50 becomes about 13.9 and a
        // slip speed of 2 gives a ratio of about 0.144.
        int kmh = t.slip_state == 1 ? tables.tire_bytes[2] : tables.tire_bytes[1];
        if (kmh == 0) kmh = t.slip_state == 1 ? tables.tire_bytes[1] : tables.tire_bytes[2];
        if (kmh == 0) kmh = 50;
        const F ref = mul(from_int(kmh), F{0x3E8E38E3u});
        w.slip_gain = kOne;
        const F q = div(x, ref);
        w.slip_ratio = clamp1(q);
    }
}

inline void brake_heat(Car& car, const rules::WheelLayout& l, const torv::sim::exact::BrakeHeatConsts& consts) {
    const auto& c = consts.values;
    for (int i = 0; i < n_of(l); ++i) {
        auto& w = car.w[i];
        const int k = axle_of(l, i) & 1;
        const F v = P::absval(w.rim_speed);
        const F h = w.brake_heat;
        const F tr = mul(car.p.brake_torque[k], car.p.tire_radius[k]);
        const F bt = mul(w.brake, tr);
        const F bv = mul(bt, v);
        // Heat gained is brake share * torque * radius * rim speed * c[0]. Heat lost is (c[2] +
        // speed) * c[1] * (heat + c[3]), so with the brake released only cooling acts. The stored
        // result is held between 0 and 1.
        const F heating = mul(bv, c[0]);
        const F cv = add(c[2], v);
        const F cc = mul(cv, c[1]);
        const F hc = add(h, c[3]);
        const F cooling = mul(cc, hc);
        const F net = sub(heating, cooling);
        const F dh = mul(net, car.dt);
        F out = add(h, dh);
        if (P::negative(out)) out = kZero;
        if (P::gt(out, kOne)) out = kOne;
        w.brake_heat = out;
    }
}

// ---- Drive step ----

inline void class_grip(Car& car, const rules::WheelLayout& l, const std::array<std::int8_t, 4>& grip) {
    // Leaves player cars alone. For the others a table value of 20 multiplies slip_fade and circle
    // by 1.2, and -100 brings them to about zero; a value of 0 skips the multiplication
    // altogether.
    const bool computer = car.control == 1 || car.control == 2 || car.driver_kind != 0;
    if (!computer) return;
    const int g = grip[car.p.drive_class & 3];
    if (g == 0) return;
    const F gf = from_int(g);
    const F pct = mul(gf, F{0x3C23D70Au});
    const F factor = add(kOne, pct);
    for (int i = 0; i < n_of(l); ++i) {
        car.w[i].slip_fade = mul(car.w[i].slip_fade, factor);
        car.w[i].circle = mul(car.w[i].circle, factor);
    }
}

inline void lateral_yaw(Car& car, const CarPart& part, bool airborne, const Tables& tables) {
    // With no ground contact the lateral results are cleared, but yaw_accel and yaw_rate keep
    // their last values, so the car goes on turning in the air.
    if (airborne) {
        car.lat_g = kZero;
        car.a_y = kZero;
        return;
    }
    const rules::WheelLayout& l = part.layout;
    const int n = n_of(l);
    F fy = kZero;
    F m = kZero;
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[i];
        // The angle is swapped inside the wheel itself, so low_speed_hold, which receives the
        // wheel, sees the same angle as the formulas here. It is put back at the end of the pass;
        // an early exit from the loop body would leave the wrong angle for later stages.
        const F kept = w.steer;
        if (tables.slip_force.steer_mode == 2) w.steer = part.tire.steer_offset[i];
        if (tables.slip_force.steer_mode == 1) w.steer = add(kept, part.tire.steer_offset[i]);
        const F st = w.steer;
        const F fx = add(w.fx_drive, w.fx_brake);
        const rules::Tire& rec = record(part.tire, l, i, w.surface);
        const F fa = w.force_a;
        F x, y;
        // With code 1 the side force stands square to the wheel's heading. Otherwise both force
        // parts are laid out along the slip direction, so the wheel angle affects just the terms
        // added below.
        if (rec.x1da == 1) {
            x = mul(P::neg(torv::ee::cos(st)), fa);
            y = mul(P::neg(torv::ee::sin(st)), fa);
        } else {
            const F sd = w.slip_dir;
            const F fb = w.force_b;
            const F x1 = mul(P::neg(torv::ee::cos(sd)), fa);
            const F x2 = mul(torv::ee::sin(sd), fb);
            x = add(x1, x2);
            const F y1 = mul(P::neg(torv::ee::sin(sd)), fa);
            const F y2 = mul(P::neg(torv::ee::cos(sd)), fb);
            y = add(y1, y2);
        }
        const F r = part.tire.slip_force_term[i];
        const F xr = mul(P::neg(torv::ee::cos(st)), r);
        x = add(x, xr);
        const F yr = mul(P::neg(torv::ee::sin(st)), r);
        y = add(y, yr);
        const F h = rules::low_speed_hold(w);
        const F xh = mul(torv::ee::cos(st), h);
        x = sub(x, xh);
        const F yh = mul(torv::ee::sin(st), h);
        y = sub(y, yh);
        const F pf = mul(torv::ee::sin(st), fx);
        // p is the wheel's force across the car and q the force along it. Only p goes into the
        // lateral sum; q is used here just for the yaw moment.
        const F p = sub(x, pf);
        const F qf = mul(torv::ee::cos(st), fx);
        const F q = add(y, qf);
        fy = add(fy, p);
        const int k = body_axle_of(l, i) & 1;
        // A wheel on neither side has no sideways arm, and one with lengthwise 0 has no lengthwise
        // arm. With arms 0.75 and 1.2, q = 400 and p = 1000 the moment is 300 - 1200 = -900.
        F s = kZero;
        if (side_of(l, i) == 1) s = car.p.half_track[k];
        if (side_of(l, i) == 0) s = P::neg(car.p.half_track[k]);
        const F dist = k == 0 ? car.p.dist_front : car.p.dist_rear;
        F len = kZero;
        if (lengthwise_of(l, i) > 0) len = dist;
        if (lengthwise_of(l, i) < 0) len = P::neg(dist);
        const F sq = mul(s, q);
        const F lp = mul(len, p);
        const F turn = sub(sq, lp);
        m = add(m, turn);
        w.steer = kept;
    }
    car.yaw_accel = mul(car.p.inv_yaw_inertia, m);
    const F dy = mul(car.dt, car.yaw_accel);
    F rate = add(car.yaw_rate, dy);
    if (!P::zero(rate)) {
        // The limit of about 6.283 either way allows roughly one full turn a second.
        if (P::gt(rate, F{0x40C90FDAu})) rate = F{0x40C90FDAu};
        if (P::lt(rate, F{0xC0C90FDAu})) rate = F{0xC0C90FDAu};
    }
    car.yaw_rate = rate;
    car.a_y = mul(car.p.inv_mass, fy);
    F g = kZero;
    for (int i = 0; i < n; ++i) {
        const rules::Tire& rec = record(part.tire, l, i, car.w[i].surface);
        const F gm = mul(rec.grip, rec.mu[car.w[i].surface % 24]);
        g = add(g, gm);
    }
    // Multiplying by the wheel count and dividing by the summed grip amounts to dividing by the
    // average: a_y = 6 on four wheels of 1.5 each gives 24 / 6 = 4.
    const F an = mul(car.a_y, from_int(n));
    car.lat_g = div(an, g);
}

inline void stop_car(Car& car) {
    // Clears the horizontal motion and the accelerations that would restart it. vel.z and the
    // wheels' own speeds are left as they are.
    car.yaw_rate = kZero;
    car.vel.x = kZero;
    car.vel.y = kZero;
    car.drive_sum = kZero;
    car.a_x = kZero;
    car.a_y = kZero;
    car.lat_g = kZero;
    car.speed = kZero;
    car.lat_speed = kZero;
}

inline void stop_hold(Car& car, const rules::WheelLayout& l, bool airborne) {
    // This test comes before the airborne one, so a held car stops even in the air. It clears less
    // than stop_car: the accelerations and car.speed keep their values.
    if (car.hold != 0) {
        car.drive_sum = kZero;
        car.yaw_rate = kZero;
        car.vel.x = kZero;
        car.vel.y = kZero;
        return;
    }
    // Leaving here keeps the velocity as it was, since the car's own accelerations are not added
    // without ground contact.
    if (airborne) return;
    if (car.race_hold != 0 || car.driver_kind == 8) return drive_plain::stop_car(car);
    const bool rest = P::zero(car.speed) || P::le(P::absval(car.speed), F{0x3E8E38E2u});
    if (rest && count_of(l) >= 1) {
        // A slow car is stopped only when no wheel has any slip_fade and at least one has bit 2 of
        // its flags set. Otherwise it falls through and is integrated normally, so it can creep
        // away.
        bool fades = true;
        bool flag = false;
        for (int i = 0; i < n_of(l); ++i) {
            if (!P::zero(car.w[i].slip_fade)) fades = false;
            if ((car.w[i].flags & 2) != 0) flag = true;
        }
        if (fades && flag) return drive_plain::stop_car(car);
    }
    // The two accelerations are along the car's own axes, so each is spread over x and y through
    // fwd and lat. This relies on lateral_yaw having set a_y for the same step.
    const F ax = mul(car.a_x, car.dt);
    const F ay = mul(car.a_y, car.dt);
    const F fx = mul(ax, car.fwd.x);
    const F lx = mul(ay, car.lat.x);
    const F dx = add(fx, lx);
    car.vel.x = add(car.vel.x, dx);
    const F fyy = mul(ax, car.fwd.y);
    const F ly = mul(ay, car.lat.y);
    const F dyy = add(fyy, ly);
    car.vel.y = add(car.vel.y, dyy);
}

inline void dynamics(Car& car, CarPart& part, const std::array<std::int8_t, 4>& grip, const Tables& tables) {
    const rules::WheelLayout& l = part.layout;
    // The ratio is copied into the drive part at the start and back into car.later near the end,
    // so every drivetrain call between sees and may change the working copy.
    part.drive.ratio_factor = car.later.ratio;
    F kept = kZero;
    // For kind 3 the clutch request is hidden while brakes_and_clutch runs and restored after it,
    // with clutch set to 1 for any nonzero request. Without this the call would see the request.
    if (car.p.d.kind == 3) {
        kept = car.clutch_req;
        car.clutch = 0;
        car.clutch_req = kZero;
    }
    rules::brakes_and_clutch(car, part.drive, l);
    if (car.p.d.kind == 3) {
        car.clutch_req = kept;
        car.clutch = P::zero(kept) ? 0 : 1;
    }
    rules::rolling_resistance(car, l, tables.road);
    rules::tire_curves(car, part.tire, l);
    drive_plain::class_grip(car, l, grip);
    rules::tire_long_force(car, l, tables.slip);
    rules::tire_slip_force(car, part.tire, l, tables.slip_force);
    if (tables.slip_force.slip_average != 0) car.x420 = part.tire.mean_slip;
    // All four slots are filled, even past the wheel count, and this is done before forward_step
    // receives part.tire.
    for (int i = 0; i < 4; ++i) part.tire.combine_mode[i] = record(part.tire, l, i, car.w[i].surface).x1da;
    rules::forward_step(car, part.chassis, part.tire, l);
    rules::wheel_torques(car, part.drive, l);
    rules::vectoring(car, part.drive, l);
    if (car.p.d.kind == 3) {
        // hc lives on the stack and its callbacks hold references to car and part, so hybrid_car
        // is set back to null before the block ends. The hybrid state is copied in before
        // axle_step and out after it; dropping the second copy would lose the step's changes.
        rules::HybridCar hc;
        hc.kind = part.gear_class;
        hc.axle = car.p.d.driven_axle;
        hc.gear_ratio = car.p.d.ratio[car.gear & 7];
        hc.engine_torque_at = [&](F x) { return rules::engine_torque(car, part.drive, x); };
        hc.engine_speed_for_power = [&](F x) { return hybrid_engine_speed(car, x); };
        hc.burnt = &part.fuel_total;
        hc.per_hour = 1;
        hc.on_burn = [&] { mileage_tick(car, part); };
        part.drive.hybrid = part.hybrid;
        part.drive.hybrid_car = &hc;
        rules::axle_step(car, part.drive, l, tables.drive);
        part.hybrid = part.drive.hybrid;
        part.drive.hybrid_car = nullptr;
        rules::wheel_speeds(car, part.drive, l);
        // This branch does not call engine_speed or gear_step, so it sets rpm and gear itself. An
        // omega of 100 gives 6000 / 6.283, about 955 turns a minute, stored in a signed 16-bit
        // field.
        const F w60 = mul(car.omega, F{0x42700000u});
        const F rev = div(w60, F{0x40C90FDAu});
        car.rpm = static_cast<std::int16_t>(to_int(rev) & 0xFFFF);
        // A reverse request wins over everything, then forward motion or throttle, then rolling
        // backward. Rolling back at -5 with throttle on therefore selects gear 1, and between
        // -0.2778 and 0.2778 without throttle the gear stays as it is.
        if (car.reverse_req != 0) {
            car.gear = 0;
        } else if (P::gt(car.speed, F{0x3E8E38E3u}) || P::positive(car.throttle)) {
            if (car.gear == 0) car.gear = 1;
        } else if (P::lt(car.speed, F{0xBE8E38E3u})) {
            car.gear = 0;
        }
    } else {
        rules::axle_step(car, part.drive, l, tables.drive);
        rules::wheel_speeds(car, part.drive, l);
        rules::engine_speed(car, part.drive, l, &tables.drive);
        rules::gear_step(car, part.drive, l, part.tire, tables.drive);
    }
    car.later.ratio = part.drive.ratio_factor;
    // Contact is tested once and handed to both calls so that they agree. lateral_yaw must come
    // first: stop_hold integrates its a_y and may clear its yaw rate.
    const bool a = rules::airborne(car, l);
    drive_plain::lateral_yaw(car, part, a, tables);
    drive_plain::stop_hold(car, l, a);
}

// ---- Feel outputs ----

inline std::uint32_t slide_kind(std::uint8_t s) {
    // The result is the second index into the slide records. Kind 0 also covers codes outside the
    // table, and in tire_effects it adds nothing to the dirt.
    switch (s) {
    case 2: case 3: case 4: case 5: return 1;
    case 6: case 12: case 13: case 14: return 2;
    default: return 0;
    }
}

inline F unit(F v) {
    if (P::negative(v)) return kZero;
    if (P::gt(v, kOne)) return kOne;
    return v;
}

inline void slide_lookup(const rules::SlideTables& t, int c, std::uint32_t k, F angle, F lateral, F slide, F ratio,
                         F ramp_speed, F& size, F& ramp) {
    const rules::SlideRecord& b = t.records[c][k];
    const F xa = t.lateral_uses_speed[c][k] != 0 ? lateral : angle;
    // The count is capped at 8 at the top only; a zero or negative count reaches lookup unchanged.
    const std::int16_t na = std::min<std::int16_t>(b.lateral.count, 8);
    const F ya = torv::sim::exact::lookup(na, b.lateral.x.data(), b.lateral.y.data(), xa);
    const F xb = t.longitudinal_uses_speed[c][k] != 0 ? slide : ratio;
    const std::int16_t nb = std::min<std::int16_t>(b.longitudinal.count, 8);
    const F yb = torv::sim::exact::lookup(nb, b.longitudinal.x.data(), b.longitudinal.y.data(), xb);
    // The ramp can be negative below its start speed, and the callers add it only when positive.
    // The size is the root of the two squared curve values, so 0.3 and 0.4 give 0.5.
    ramp = sub(ramp_speed, b.ramp_start);
    const F bb = mul(yb, yb);
    const F aa = mul(ya, ya);
    const F sum = add(bb, aa);
    size = torv::ee::sqrt(sum);
}

inline void tire_effects(Car& car, const rules::WheelLayout& l, const rules::SlideTables& t, std::uint8_t course_kind) {
    F e = kZero;
    for (int i = 0; i < n_of(l); ++i) {
        auto& w = car.w[i];
        // A loaded wheel refills the count to 6. After it lifts, five more steps still compute
        // effects as the count falls to 1, and the sixth resets them and skips the wheel's share
        // of dirt.
        if (!P::zero(w.load)) {
            w.smoke_count = 6;
        } else {
            if (w.smoke_count != 0) w.smoke_count = static_cast<std::uint8_t>(w.smoke_count - 1);
            if (w.smoke_count == 0) {
                w.slip_intensity = kZero;
                w.skid_pitch = kOne;
                w.smoke_emit = kZero;
                continue;
            }
        }
        const std::uint8_t s = w.surface;
        const std::uint32_t k = slide_kind(s);
        const F sa = car.t[i].slip_angle;
        const F angle = P::zero(sa) ? sa : P::absval(sa);
        const F c1 = torv::ee::cos(w.steer);
        const F s1 = torv::ee::sin(w.steer);
        const F vyc = mul(w.hub_vy, c1);
        const F vxs = mul(w.hub_vx, s1);
        const F lat0 = add(vyc, vxs);
        const F lateral = P::zero(lat0) ? lat0 : P::absval(lat0);
        const F c2 = torv::ee::cos(w.steer);
        const F s2 = torv::ee::sin(w.steer);
        const F vxc = mul(w.hub_vx, c2);
        const F vys = mul(w.hub_vy, s2);
        const F r = sub(vxc, vys);
        const F d = sub(r, w.rim_speed);
        // The sign is flipped when the wheel moves backward, so a rim slower than the road gives a
        // positive slide in both directions.
        const F slide = P::negative(r) ? P::neg(d) : d;
        // On these two surfaces intensity comes from load and rim speed instead of the slide
        // curves. A load of 2450 gives 1 - 0.25 = 0.75 and a speed of 5 gives about 0.52, so
        // rough_gain is multiplied by about 0.39.
        if (s == 1 || s == 13) {
            const F lq = div(w.load, F{0x45191FFFu});
            const F h = unit(sub(lq, F{0x3E800000u}));
            const F v = P::absval(w.rim_speed);
            const F vm = sub(v, F{0x3FB1C71Bu});
            const F m = unit(mul(vm, F{0x3E1374BDu}));
            const F mh = mul(m, h);
            w.slip_intensity = mul(mh, t.rough_gain);
            // Pitch runs in a straight line between the low and high speeds. Both ends are handled
            // first, so the division is reached only strictly between them.
            if (P::le(v, t.rough_pitch_lo_speed)) {
                w.skid_pitch = t.rough_pitch_lo;
            } else if (P::ge(v, t.rough_pitch_hi_speed)) {
                w.skid_pitch = t.rough_pitch_hi;
            } else {
                const F dv = sub(v, t.rough_pitch_lo_speed);
                const F dp = sub(t.rough_pitch_hi, t.rough_pitch_lo);
                const F num = mul(dv, dp);
                const F den = sub(t.rough_pitch_hi_speed, t.rough_pitch_lo_speed);
                const F q = div(num, den);
                w.skid_pitch = add(t.rough_pitch_lo, q);
            }
        } else {
            F m0, r0;
            slide_lookup(t, 0, k, angle, lateral, slide, w.slip_ratio, w.speed_ramp, m0, r0);
            const rules::SlideRecord& b0 = t.records[0][k];
            if (P::positive(r0)) {
                const F g0 = mul(r0, b0.ramp_gain);
                m0 = add(m0, g0);
            }
            // The base is added only to a nonzero intensity, so a silent wheel stays silent. Pitch
            // below includes its base in every case.
            if (!P::zero(m0)) m0 = add(m0, b0.base);
            // The previous intensity must be saved before it is overwritten: the pitch test below
            // asks whether an odd-numbered wheel has just left the exact base level, and then
            // lowers its pitch to three quarters.
            const F old = w.slip_intensity;
            w.slip_intensity = m0;
            F m1, r1;
            slide_lookup(t, 1, k, angle, lateral, slide, w.slip_ratio, w.speed_ramp, m1, r1);
            const rules::SlideRecord& b1 = t.records[1][k];
            F p = add(b1.base, m1);
            if (P::positive(r1)) {
                const F g1 = mul(b1.ramp_gain, r1);
                p = add(p, g1);
            }
            if (i % 2 == 1 && P::eq(old, b0.base) && !P::eq(old, w.slip_intensity)) p = mul(p, F{0x3F400000u});
            w.skid_pitch = p;
        }
        F m2, r2;
        slide_lookup(t, 2, k, angle, lateral, slide, w.slip_ratio, w.speed_ramp, m2, r2);
        const rules::SlideRecord& b2 = t.records[2][k];
        if (P::positive(r2)) {
            const F g2 = mul(b2.ramp_gain, r2);
            m2 = add(m2, g2);
        }
        // Zeroing comes before the base is added, so this surface emits no smoke at all instead of
        // the base amount.
        if (s == 8) m2 = kZero;
        if (!P::zero(m2)) m2 = add(m2, b2.base);
        if (P::gt(m2, kOne)) m2 = kOne;
        w.smoke_emit = m2;
        if (k != 0) e = add(e, m2);
    }
    // Course kinds 0 and 255 soil the car eight times as fast. A summed emission of 2 becomes 16,
    // then 0.016 a second after the factor 0.001; the total stops just under 0.8.
    if (course_kind == 0 || course_kind == 255) e = mul(e, F{0x41000000u});
    const F em = mul(e, F{0x3A83126Eu});
    const F more = mul(em, car.dt);
    F dirt = add(car.dirt, more);
    if (P::zero(dirt)) dirt = kZero;
    if (P::positive(dirt) && P::gt(dirt, F{0x3F4CCCCCu})) dirt = F{0x3F4CCCCCu};
    car.dirt = dirt;
}

inline void pad_rumble(const Car& car, const rules::WheelLayout& l, std::array<std::uint8_t, 2>& out) {
    // Only this branch writes out[0]. For a player's car the entry keeps whatever the caller
    // passed in, and just out[1] is set.
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        out[0] = 0;
        out[1] = 0;
        return;
    }
    int n = 0;
    F sb = kZero, sd = kZero, sq = kZero;
    for (int i = 0; i < n_of(l); ++i) {
        if (lengthwise_of(l, i) <= 0) continue;
        ++n;
        sb = add(sb, car.w[i].fx_brake);
        sd = add(sd, car.w[i].fx_drive);
        const F r2 = mul(car.w[i].slip_ratio, car.w[i].slip_ratio);
        sq = add(sq, r2);
    }
    if (n > 0) {
        // The drive force is weighted by the mean squared slip plus 0.1, so a gripping wheel adds
        // little rumble and a spinning one much more. The brake sum is not weighted.
        const F ms = div(sq, from_int(n));
        const F k = add(ms, F{0x3DCCCCCCu});
        sd = mul(sd, k);
    }
    F a = mul(P::absval(sd), F{0x3A2A7EF9u});
    const F bq = div(sb, F{0x46991FFFu});
    // Brake force enters squared: -9800 over 19600 is -0.5 and gives 0.25. Each of the two parts
    // is capped near 0.333, so together they stay below about 0.667.
    F b = mul(bq, bq);
    if (P::ge(a, F{0x3EAA7EFAu})) a = F{0x3EAA7EF9u};
    if (P::ge(b, F{0x3EAA7EFAu})) b = F{0x3EAA7EF9u};
    const F base = add(a, b);
    F h = kZero;
    if (P::positive(car.hit_rumble)) {
        const F h8 = mul(car.hit_rumble, F{0x41000000u});
        h = add(h8, F{0x3E800000u});
    }
    F kk = kZero, jj = kZero;
    // Damper and rough-ground rumble are left out while race_hold is set. A damper counts up to 1
    // for each wheel, a rough surface up to 0.25 for each front wheel: load 2940 at speed 8 gives
    // 0.125.
    if (car.race_hold == 0) {
        for (int i = 0; i < n_of(l); ++i) {
            const auto& w = car.w[i];
            if (P::positive(w.damper_f)) {
                F q = div(w.damper_f, F{0x46991FFFu});
                if (P::gt(q, kOne)) q = kOne;
                kk = add(kk, q);
            }
            if (lengthwise_of(l, i) > 0 && (w.surface == 1 || w.surface == 13)) {
                const F lq = div(w.load, F{0x4537BFFFu});
                const F sp = mul(car.speed, F{0x3C800000u});
                F j = P::absval(mul(lq, sp));
                if (P::gt(j, F{0x3E800000u})) j = F{0x3E800000u};
                jj = add(jj, j);
            }
        }
    }
    // The strongest of the three sources wins; they are not added together. None can be negative,
    // so the output needs just an upper cap: 0.25 gives 64, and anything near 0.5 or more gives
    // 127.
    F level = add(kk, jj);
    if (P::gt(base, level)) level = base;
    if (P::gt(h, level)) level = h;
    if (P::zero(level)) {
        out[1] = 0;
        return;
    }
    const int v = to_int(mul(level, F{0x43800000u}));
    out[1] = static_cast<std::uint8_t>(v > 127 ? 127 : v);
}

// ---- Steering force ----

inline F lim(F v, F lo, F hi) {
    if (P::gt(v, hi)) return hi;
    if (P::lt(v, lo)) return lo;
    return v;
}

inline void steer_force(const Car& car, ForcePart& f, const CarPart& part, const ForceTables& tables,
                        const rules::SteerTables& steer, std::uint8_t course_kind, int class_index) {
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        // Without a player the level simply follows the wheel position around a centre of 128:
        // position 3200 gives 100 and a level of 28. Both ends are cut off before the cast so that
        // large positions do not wrap.
        const int q = car.wheel_pos / 32;
        if (q > 128) f.level = 0;
        else if (q <= -128) f.level = 255;
        else f.level = static_cast<std::uint8_t>(128 - q);
        return;
    }
    int m = 0;
    if (car.steer_class == 3) m = part.body_kind != 0 ? 2 : 1;
    const rules::ForceMode& rec = tables.modes[m];
    const F body_gain = rec.gains[0];
    const F rate_gain = rec.steering[0];
    const F steer_gain = rec.steering[1];
    const F steer_limit = rec.steering[2];
    const F offset_gain = rec.offset[0];
    const F bias_gain = rec.offset[1];
    const F slip_base = rec.slip_shares[0];
    const F slip_scale = rec.slip_shares[1];
    const F slip_angle_gain = rec.slip_shares[2];
    const F drive_gain = rec.slip_shares[3];
    const F s = part.xe_pair[0];
    const rules::WheelLayout& l = part.layout;
    F t = kZero;
    for (int i = 0; i < n_of(l); ++i) {
        if (lengthwise_of(l, i) <= 0) continue;
        F a = car.w[i].force_a;
        if (rec.slip_switch != 0) {
            const F fd = add(car.w[i].fx_drive, car.w[i].fx_brake);
            const F sa = car.t[i].slip_angle;
            const F k = mul(P::zero(sa) ? sa : P::absval(sa), slip_angle_gain);
            const F ok = sub(kOne, k);
            const F oks = mul(ok, slip_scale);
            // The weight falls as the slip angle grows and shifts with drive or brake force. With
            // base 0.2, scale 0.8, angle 0.1 and angle gain 2 it is 0.2 + 0.8 * 0.8 = 0.84 before
            // the drive term, and it is kept between -1 and 2.
            const F ss = add(slip_base, oks);
            const F h = P::zero(s) ? F{s.bits & 0x80000000u} : mul(s, kHalfF);
            const F fh = div(fd, h);
            const F d = mul(fh, drive_gain);
            F wgt = add(ss, d);
            if (P::gt(wgt, F{0x40000000u})) wgt = F{0x40000000u};
            if (P::lt(wgt, P::neg(kOne))) wgt = P::neg(kOne);
            a = mul(a, wgt);
        }
        t = add(t, a);
    }
    const F x = clamp1(div(t, s));
    const int j = course_kind == 2 ? 1 : 0;
    const F y = rules::pedal_curve(rec.curves[j], x, nullptr);
    const F ll = rec.gains[1 + j];
    // The index is checked here because strengths has three entries; outside that range, or for
    // another steer class, the strength is 1.
    const F g = car.steer_class == 3 && class_index >= 0 && class_index < 3 ? rec.strengths[class_index] : kOne;
    F c;
    // The code decides which factor also acts as a limit. For y = 0.6, ll = 0.5 and g = 0.8, code
    // 1 gives 0.8 * 0.5 = 0.4, code 2 gives 0.5 * 0.6 = 0.3, and any other code multiplies all
    // three to 0.24.
    if (rec.bytes[3] == 1) {
        c = mul(g, lim(y, P::neg(ll), ll));
    } else if (rec.bytes[3] == 2) {
        c = mul(ll, lim(y, P::neg(g), g));
    } else {
        const F yl = mul(y, ll);
        c = mul(yl, g);
    }
    if (steer.offset_mode != 0) {
        for (int i = 0; i < n_of(l); ++i) {
            if (lengthwise_of(l, i) <= 0) continue;
            const F o = part.tire.steer_offset[i];
            F e = kZero;
            // Mode 2 keeps the offset as a whole angle, so its gap to the steer angle is used;
            // mode 1 keeps a deviation, so its negative is. Any other nonzero mode leaves just the
            // rate term.
            if (steer.offset_mode == 2) e = sub(car.w[i].steer, o);
            if (steer.offset_mode == 1) e = P::neg(o);
            const F q = div(e, steer.offset_limit[body_axle_of(l, i) & 1]);
            const F u = rules::pedal_curve(rec.offset_curve, q, nullptr);
            const F ou = mul(offset_gain, u);
            const F cu = add(c, ou);
            const F rb = mul(part.steer_offset_rate[i], bias_gain);
            c = sub(cu, rb);
        }
        c = clamp1(c);
    }
    F r;
    if (car.wheel_pos == car.wheel_pos_prev) {
        r = F{rate_gain.bits & 0x80000000u};
    } else {
        const int moved = (car.wheel_pos - car.wheel_pos_prev) * 60;
        r = mul(rate_gain, from_int(moved));
    }
    c = add(c, r);
    const F cmd = lim(car.steer_cmd, P::neg(steer_limit), steer_limit);
    const F sg = mul(steer_gain, cmd);
    const F gg = add(c, sg);
    F h;
    // Each code smooths the force through f.held, which lasts between steps: 0 passes it on, 1
    // averages it with the previous input, 2 delays a shrinking force by one step, so 0.5 then 0.3
    // gives 0.5 and then 0.3.
    switch (tables.mode_bytes[m]) {
    case 0:
        h = gg;
        f.held = gg;
        break;
    case 1: {
        const F sum = add(f.held, gg);
        h = P::zero(sum) ? sum : mul(sum, kHalfF);
        f.held = gg;
        break;
    }
    case 2:
        if ((P::ge(gg, kZero) && P::lt(gg, f.held)) || (P::lt(gg, kZero) && P::lt(f.held, gg))) h = f.held;
        else h = gg;
        f.held = gg;
        break;
    case 3: {
        // A peak is held for six steps, then shrinks by 8 * dt a step, about 0.133 at 60 steps a
        // second, without crossing zero. A stronger force or one of the opposite sign replaces it
        // and restarts the count. Stopping at 60 keeps the byte from wrapping.
        if (f.hold_count < 60) f.hold_count = static_cast<std::uint8_t>(f.hold_count + 1);
        const bool neg = P::negative(f.held);
        if (f.hold_count > 6) {
            const F step = P::zero(car.dt) ? F{car.dt.bits & 0x80000000u} : mul(car.dt, F{0x41000000u});
            F held = neg ? add(f.held, step) : sub(f.held, step);
            if (P::zero(held)) held = kZero;
            if (neg && P::positive(held)) held = kZero;
            if (!neg && P::negative(held)) held = kZero;
            f.held = held;
        }
        if (neg) {
            if (P::gt(gg, kZero) || P::lt(gg, f.held)) {
                f.held = gg;
                f.hold_count = 0;
            }
        } else if (P::lt(gg, kZero) || P::lt(f.held, gg)) {
            f.held = gg;
            f.hold_count = 0;
        }
        h = f.held;
        break;
    }
    default:
        h = kZero;
        break;
    }
    F rr = kZero;
    for (int i = 0; i < n_of(l); ++i) {
        if (lengthwise_of(l, i) <= 0) continue;
        const auto& w = car.w[i];
        const F cs = torv::ee::cos(w.steer);
        const F sn = torv::ee::sin(w.steer);
        // This is the wheel's sideways axis. Its dot product with the ground normal swaps
        // components because the normal has its height in y and the car's axes have theirs in z.
        // On level ground under a level car the result is zero, so only a sideways tilt pulls the
        // wheel.
        const F ax = sub(mul(cs, car.lat.x), mul(sn, car.fwd.x));
        const F ay = sub(mul(cs, car.lat.y), mul(sn, car.fwd.y));
        const F az = sub(mul(cs, car.lat.z), mul(sn, car.fwd.z));
        const F z0 = add(kZero, mul(ax, car.g[i].normal.x));
        const F z1 = add(z0, mul(ay, P::neg(car.g[i].normal.z)));
        const F z = add(z1, mul(az, car.g[i].normal.y));
        rr = add(rr, mul(z, w.load));
    }
    // Stiffer front springs strengthen the tilt pull: a rate of 49000 gives 98000 / 196000 = 0.5.
    const F ks = add(car.p.susp[0].k, F{0x473F67FFu});
    const F factor = div(ks, F{0x483F67FFu});
    const F rf = mul(rr, factor);
    const F rg = mul(rf, body_gain);
    const F rs = div(rg, s);
    F v = add(h, rs);
    if (steer.offset_mode == 0) {
        const F vx2 = mul(car.vel.x, car.vel.x);
        const F vy2 = mul(car.vel.y, car.vel.y);
        const F speed = torv::ee::sqrt(add(vx2, vy2));
        // Below about 0.556 the force worked out above is replaced by a plain one proportional to
        // the steering command, reaching 0.5 at about 0.0873. The held value and count have
        // already been updated, so they carry on when the car moves off.
        if (P::zero(speed) || P::lt(speed, F{0x3F0E38E3u})) {
            if (P::zero(car.steer_cmd)) {
                v = F{car.steer_cmd.bits & 0x80000000u};
            } else {
                const F sc = lim(car.steer_cmd, F{0xBDB2B8C1u}, F{0x3DB2B8C1u});
                v = mul(F{0x40B758B5u}, sc);
            }
        }
    }
    v = clamp1(v);
    // The clamp keeps the result in a byte: a force of 1 gives 1, 0 gives 128 and -1 gives 255.
    const int out = 128 - to_int(mul(v, F{0x42FE0000u}));
    f.level = static_cast<std::uint8_t>(out & 0xFF);
}

} // namespace kelv::sim::forelap::drive_plain
