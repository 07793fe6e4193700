/*
 * Moves each wheel's travel by one step and turns it into spring, damper and body forces.
 * `susp_coords` has to run first, because `suspension` reads `susp_x` as the travel at which the
 * wheel meets the ground and never writes it. Travel grows as the wheel extends, so a larger value
 * means less spring force. The spring force, damper force and damper velocity left in the car's
 * wheels by one step predict the free travel of the next. The anti-roll and body-force passes come
 * last, since they compare the finished travel of paired wheels.
 */
#include "game/sim/rules/suspension.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/ground_frame.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;

using torv::ee::constants::kZero;
using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kTwo;
constexpr std::uint8_t kNoPartner = 127;

// Built on the first call and then shared by every wheel and thread; C++ guarantees one
// initialisation.
const torv::sim::Behaviour& rules_behaviour() {
    static const torv::sim::Behaviour b = behaviour();
    return b;
}

// Side 0 comes back negative and side 1 positive. With a swing arm, the arm swings through
// atan2(t, arm) and the track loses arm × (1 - cos), the same amount for travel up or down.
F half_track(const Car& car, const WheelLayout& layout, int wheel, F t) {
    const int a = layout.wheel_lever(wheel) & 1;
    const std::uint8_t s = layout.wheel_side(wheel);
    if (s == 2) return kZero;
    F h = car.p.half_track[a];
    const F arm = car.p.swing_arm[a];
    if (!is_zero(arm)) {
        const F theta = torv::sim::exact::atan2(rules_behaviour(), t, arm);
        h = sub(h, mul(sub(kOne, torv::ee::cos(theta)), arm));
    }
    return s == 0 ? -h : h;
}

// Steer adds camber only to counted wheels with a positive end mark. In a pair, wheel 0 and its
// partner lean opposite ways, and the ratios swap with the sign of the steer: with ratios 1.1 and
// 0.9, e = 0.1 gives 0.11 and -0.09, while e = -0.1 gives -0.09 and 0.11.
F camber(const Car& car, const WheelLayout& layout, int wheel, F steer, F t) {
    const int a = layout.end_of(wheel);
    F c = add(car.p.camber[a], mul(car.p.camber_gain[a], t));
    const bool counted = wheel >= 0 && wheel < layout.wheel_count();
    if (counted && layout.wheel_end_mark(wheel) > 0 && !is_zero(car.p.steer_camber)) {
        F e = mul(steer, car.p.steer_camber);
        if (layout.wheel_partner(wheel) != kNoPartner) {
            const auto& ratio = car.p.steer_ratio;
            if (e >= kZero) e = wheel == 0 ? mul(e, ratio[0]) : -mul(ratio[1], e);
            else e = wheel == 0 ? mul(e, ratio[1]) : -mul(ratio[0], e);
        }
        c = add(c, e);
    }
    return c;
}

F clamp_unit(F v) { return v < kMinusOne ? kMinusOne : v > kOne ? kOne : v; }

} // namespace

void susp_coords(Car& car, const BodyExtra& body, const WheelLayout& layout) {
    for (int i = 0; i < layout.wheel_count(); ++i) {
        const int a = layout.end_of(i);
        const auto& w = car.w[i];
        const F r = rest_drop(car, body, layout, i);
        F t = add(add(car.pos.z, w.hub.z), mul(car.up.z, r));
        // The vertical gap to the bumped ground is shortened by the ground's tilt: 0.5 above
        // ground with `ground_up.z` 0.8 becomes 0.4.
        t = mul(sub(t, add(w.ground, w.bump)), car.ground_up.z);
        t = div(t, body.terrain[i]);
        car.susp_x[i] = sub(add(sub(t, car.p.tire_radius[a]), car.p.susp[a].offset), r);
    }
}

F spring_rate(const Car& car, const WheelLayout& layout, int wheel, std::uint8_t mode, std::uint8_t count) {
    const F rate = car.p.susp[layout.end_of(wheel)].k;
    if (mode != 1 || count == 0) return rate;
    // The car index rotates the order in which wheels give way, and its bit 2 reverses it. The
    // unsigned cast keeps the result in 0..3 for a negative sum. Car 5, wheel 2: 7 & 3 is 3,
    // reversed to 0, so this wheel goes first.
    const int m = static_cast<int>(static_cast<unsigned>(wheel + car.index) & 3u);
    const int s = car.index & 4 ? 3 - m : m;
    // Slot s keeps its spring up to a count of 7 × s and has none beyond: slot 0 goes at count 1,
    // slot 1 at 8, slot 2 at 15, slot 3 at 22.
    const int d = 7 * s - count;
    if (d > 0) return rate;
    return mul(rate, d == 0 ? kOne : kZero);
}

F wheel_half_track(const Car& car, const WheelLayout& layout, int wheel, F travel) {
    return half_track(car, layout, wheel, travel);
}

F wheel_camber(const Car& car, const WheelLayout& layout, int wheel, F steer, F travel) {
    return camber(car, layout, wheel, steer, travel);
}

void suspension(Car& car, BodyExtra& body, const ChassisExtra& chassis, const WheelLayout& layout,
                const BodyGlobals& globals, const SuspensionCar& pack) {
    const int n = layout.wheel_count();

    // Speed of the body at each wheel along the ground normal: roll and pitch rates give a speed
    // along the car's up axis, which is added to the car's velocity. This normal keeps its axes in
    // another order, hence y pairs with -z and z with y.
    for (int i = 0; i < n; ++i) {
        const int l = layout.wheel_lever(i) & 1;
        const std::uint8_t s = layout.wheel_side(i);
        const std::int8_t g = layout.wheel_end_mark(i);
        const F r = mul(car.p.half_track[l], car.roll_rate);
        const F q = mul(l != 0 ? car.p.dist_rear : car.p.dist_front, car.pitch_rate);
        F u = is_zero(r) ? kZero : s == 1 ? -r : s == 0 ? r : kZero;
        if (g > 0) u = add(u, q);
        else if (g < 0) u = sub(u, q);
        const F x = add(car.vel.x, mul(car.up.x, u));
        const F y = add(car.vel.y, mul(car.up.y, u));
        const F z = add(car.vel.z, mul(car.up.z, u));
        const auto& nrm = car.g[i].normal;
        body.wheel_body_word[i] = add(sub(mul(x, nrm.x), mul(y, nrm.z)), mul(z, nrm.y));
    }

    for (int j = 0; j < n; ++j) {
        const int a = layout.end_of(j);
        const auto& S = car.p.susp[a];
        const AxleBody& B = body.susp[a];
        auto& w = car.w[j];
        // Taken before the load is overwritten; the contact byte below needs the previous step's
        // state.
        const bool loaded = w.load > kZero;
        const F xg = car.susp_x[j];
        const F k = spring_rate(car, layout, j, pack.mode, pack.stop_count);
        const F lim = car.hold != 0 ? B.x44 : S.droop;
        // Half the acceleration from the previous step's forces, so that the next line is travel +
        // v × dt + a × dt² / 2.
        const F ha = mul(div(add(w.spring_f, w.damper_f), B.x38), kHalf);
        const F x = add(w.susp, mul(add(w.damper_v, mul(ha, car.dt)), car.dt));
        const F xc = lim >= x ? (x < S.bump_limit ? S.bump_limit : x) : lim;
        F f = kZero;
        // The predicted travel falls short of the ground, so the wheel hangs free and carries no
        // load. Its spring and damper forces are still kept, as they drive the next prediction.
        if (xc < xg) {
            w.spring_f = mul(-xc, k);
            // Needs the old `w.susp`, so it must precede the store below. A wheel at its extension
            // limit has stopped, hence zero.
            const F vd = xc == lim ? kZero : clamp_unit(mul(car.inv_dt, sub(xc, w.susp)));
            w.damper_v = vd;
            w.damper_f = damper(S, B, globals, vd, static_cast<std::uint32_t>(a));
            w.susp = xc;
            w.load = kZero;
        } else {
            const F xs = xg < S.bump_limit ? S.bump_limit : xg;
            // Past the knee, d is negative and the spring gains a term that grows with its square.
            const F d = sub(xs, S.knee);
            F fs = mul(-xs, k);
            if (d < kZero) fs = add(fs, mul(mul(d, d), S.k2));
            // Uses the unclamped ground coordinate, so the damper still sees the closing speed
            // when the travel is held at the bump limit.
            const F vd = mul(car.inv_dt, sub(xg, w.susp));
            w.damper_v = vd;
            F fd = damper(S, B, globals, vd, static_cast<std::uint32_t>(a));
            if (vd < kZero && d < kZero) fd = sub(fd, mul(S.bump_damping, vd < kMinusOne ? kMinusOne : vd));
            if (body.x1076 != 0)
                fd = add(fd, speed_damp(car, globals.damp_tables, body.x1076, pack.damp_figure[(j / 2) & 1], j, xs));
            w.susp = xs;
            w.spring_f = fs;
            w.damper_f = fd;
            f = add(add(fs, fd), S.preload);
            w.load = f;
            // The ground cannot pull on a wheel. The spring force becomes minus the preload, so
            // that spring, damper and preload again sum to the zero load.
            if (f < kZero) {
                w.load = kZero;
                w.damper_f = kZero;
                w.spring_f = -S.preload;
                f = kZero;
            }
        }
        // Contact change: 0 stays in the air, 1 stays loaded, 2 has just landed, 3 has just
        // lifted.
        body.wheel_body_byte[j] = loaded ? (is_zero(f) ? 3 : 1) : (f > kZero ? 2 : 0);
        const F t = sub(w.susp, S.x_static);
        w.half_track = half_track(car, layout, j, t);
        if (layout.kind() == 1)
            w.camber = mul(car.steer_cmd, mul(car.p.steer_camber, torv::ee::cos(sub(car.roll, car.ground_roll))));
        else
            w.camber = camber(car, layout, j, car.steer_cmd, t);
    }

    std::array<F, 4> roll{};
    for (int e = 0; e < layout.axles() && e < 4; ++e) {
        roll[e] = kZero;
        const int w0 = layout.axle_first(e) & 3;
        const std::uint8_t w1 = layout.wheel_partner(w0);
        if (w1 >= 4) continue;
        const F d = sub(car.w[w0].susp, car.w[w1].susp);
        const F anti = car.p.susp[layout.axle_end(e) & 1].anti_roll;
        // Grows with the square of the travel difference but keeps its sign: a rate of 1000 gives
        // 10 for d = 0.1 and -10 for d = -0.1.
        roll[e] = d < kZero ? mul(mul(-anti, d), d) : mul(mul(anti, d), d);
    }

    const F h = globals.lateral_mode != 0 ? kZero : mul(car.p.lat_transfer, -car.a_y);
    body.attitude_term_a = kZero;
    if (layout.kind() == 1) body.attitude_term_a = mul(mul(car.a_y, chassis.mass_with_fuel), car.up.z);
    const F t = mul(car.p.long_transfer, car.drive_sum);

    for (int i = 0; i < n; ++i) {
        const int a = layout.end_of(i);
        const std::uint8_t s = layout.wheel_side(i);
        const std::int8_t g = layout.wheel_end_mark(i);
        const bool partner = layout.wheel_partner(i) != kNoPartner;
        const auto& w = car.w[i];
        // An unloaded wheel passes on minus the preload, not the spring force stored for its free
        // travel.
        F m = !is_zero(w.load) ? w.spring_f : -car.p.susp[a].preload;
        if (partner) {
            const F r = roll[layout.wheel_lever(i) & 3];
            if (s == 1) m = add(m, r);
            else if (s == 0) m = sub(m, r);
        }
        if (g != 0) {
            const std::uint8_t c = g > 0 ? layout.axle_share(0) : layout.axle_share(1);
            const F down = g > 0 ? car.downforce[0] : car.downforce[1];
            const F fc = from_int(c);
            m = sub(m, div(down, fc));
            // The transfer per wheel is 2t divided by the end's share count: t for 2, 2t for 1.
            const F tt = c == 2 ? t : mul(t, div(kTwo, fc));
            m = g > 0 ? add(m, tt) : sub(m, tt);
        }
        if (partner) {
            if (globals.lateral_mode != 0) {
                // Undoes the radius and offset applied in `susp_coords`, leaving the hub's height
                // over the ground less the rest drop.
                const F lever = add(sub(car.susp_x[i], car.p.susp[a].offset), car.p.tire_radius[a]);
                const F q = mul(div(add(body.x1060, lever), car.p.half_track[a]), chassis.lateral_force[i]);
                if (s == 1) m = add(m, q);
                else if (s == 0) m = sub(m, q);
            } else {
                if (s == 1) m = sub(m, h);
                else if (s == 0) m = add(m, h);
            }
        }
        car.body_force[i] = m;
    }
}

} // namespace kelv::sim::rules
