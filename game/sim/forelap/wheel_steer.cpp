/*
 * Works out each wheel's steering angle and sprung surface offset, then its slip ratio and brake
 * heat. `wheel_steer` stores the angle that `slip_ratios` later reads to project the hub's
 * velocity, so it must run first for both to use the same step's angle. The offset and its rate
 * live in the `CarPart` and carry over between steps, with `offset_target` giving the angle they
 * are pulled toward. `brake_heat` needs no steering result, only the brake, rim speed and its own
 * last value.
 */
#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/angle.h"
#include "game/sim/rules/tire.h"

#include <algorithm>
#include <cstdint>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::constants::kHalf;
using torv::ee::constants::kKmh;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kOne;
using torv::ee::constants::kPi;
using torv::ee::constants::kThree;
using torv::ee::constants::kTwo;
using torv::ee::constants::kZero;

constexpr std::uint8_t kDefaultReference = 50; // km/h, when neither tyre byte gives one

// Flips the sign bit alone, so +0 becomes -0.
F neg(F a) { return F{a.bits ^ 0x80000000u}; }
bool negative(F a) { return compare(a, kZero) < 0; }
F half(F a) { return is_zero(a) ? a : mul(a, kHalf); }
F limited(F v, F lo, F hi) { return compare(v, hi) > 0 ? hi : compare(v, lo) < 0 ? lo : v; }

// Keeps the per-wheel loops to indices 0 to 3 even when the layout has more wheels.
int counted(const rules::WheelLayout& layout) { return std::min<int>(layout.wheels(), 4); }

// The angle the surface offset springs toward.
F offset_target(const Car& car, const Tables& tables, int i, F o) {
    const auto& w = car.w[static_cast<std::size_t>(i)];
    const SurfaceSteer& s = tables.surface_steer;
    // The range check must come first, since the surface table has only 24 entries.
    const bool marked = w.surface <= 23 && s.surfaces[w.surface] == 1;
    const bool back = negative(w.hub_vx);
    const bool moving = !is_zero(w.slip_fade);
    const F st = w.steer;
    const F d = w.slip_dir;
    // In mode 2 the offset is an angle measured like the steering itself; in the other modes it is
    // relative to zero. With steer 0.2 and slip direction 0.4, the targets are 0.3 and 0.1. A mode
    // 2 wheel without slip targets its own offset, which leaves only the damping.
    if (s.mode == 2) {
        if (marked) return st;
        if (!moving) return o;
        return back ? rules::angle_blend(kHalf, sub(d, kPi), kHalf, st) : half(add(d, st));
    }
    if (marked || !moving) return kZero;
    return back ? half(rules::angle_diff(sub(d, kPi), st)) : half(sub(d, st));
}

} // namespace

// Layout kind 1 steers only wheels with a positive end mark and scales the command by the body
// angle and lean; other kinds go to `wheel_angle_by`.
F wheel_angle(const Car& car, const CarPart& part, const Tables& tables, int wheel) {
    const rules::WheelLayout& l = part.layout;
    if (l.kind() == 1) {
        if (wheel < 0 || wheel >= l.wheels() || l.wheel_end_mark(wheel) <= 0) return kZero;
        const F a = tables.body_angles[part.body_kind < 3 ? part.body_kind : 0];
        // The factor is 1 when the car's roll matches the ground's and grows with the difference:
        // at 60 degrees the cosine is 0.5 and the factor 2.
        const F lean = sub(kThree, mul(kTwo, torv::ee::cos(sub(car.roll, car.ground_roll))));
        return mul(car.steer_cmd, mul(torv::ee::cos(a), lean));
    }
    return wheel_angle_by(car, part, wheel, car.steer_cmd);
}

void wheel_steer(Car& car, CarPart& part, const Tables& tables) {
    const int n = counted(part.layout);
    for (int i = 0; i < n; ++i) car.w[static_cast<std::size_t>(i)].steer = wheel_angle(car, part, tables, i);
    const SurfaceSteer& s = tables.surface_steer;
    // The angles above are written in every mode; mode 0 leaves the stored offsets and rates as
    // they were.
    if (s.mode == 0) return;
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(part.layout.wheel_lever(i) & 1);
        const auto j = static_cast<std::size_t>(i);
        F o = part.tire.steer_offset[j];
        F r = part.steer_offset_rate[j];
        const F st = car.w[j].steer;
        const F a = offset_target(car, tables, i, o);
        // A damped spring: gain 100, factor 10, distance 0.1 and rate 0.5 give 10 - 5 = 5.
        F acc = sub(mul(s.gain[k], sub(a, o)), mul(s.factor[k], r));
        F lim = s.limit[k];
        if (s.scale_mode != 0) {
            const int wheels = part.layout.axle_wheels(static_cast<int>(k));
            const F load = wheels == 0 ? kZero : mul(car.w[j].peak_force, from_int(wheels));
            // The wheel's peak force taken for the whole axle, relative to the axle's reference:
            // 3000 on each of two wheels against 6000 gives 1. Scale mode 1 applies it to the
            // limit, 2 to the acceleration, 3 to both.
            const F q = div(load, part.xe_pair[k]);
            if (s.scale_mode == 2 || s.scale_mode == 3) acc = mul(acc, q);
            if (s.scale_mode == 1 || s.scale_mode == 3) lim = mul(lim, q);
        }
        r = add(r, mul(acc, car.dt));
        o = add(o, mul(r, car.dt));
        // Mode 2 limits the distance from the steering angle: steer 0.3 and limit 0.1 hold the
        // offset within 0.2 to 0.4. The other modes hold it within -0.1 to 0.1. Reaching a stop
        // zeroes the rate, so no speed builds up against it.
        if (s.mode == 2) {
            const F off = sub(o, st);
            if (compare(off, lim) > 0) {
                o = add(st, lim);
                r = kZero;
            } else if (compare(off, neg(lim)) < 0) {
                o = sub(st, lim);
                r = kZero;
            }
        } else if (compare(o, lim) > 0) {
            o = lim;
            r = kZero;
        } else if (compare(o, neg(lim)) < 0) {
            o = neg(lim);
            r = kZero;
        }
        part.tire.steer_offset[j] = o;
        part.steer_offset_rate[j] = r;
        // These two fields carry the offset's rate and the offset itself, not a sine and cosine.
        car.t[j].steer_sin = r;
        car.t[j].steer_cos = o;
    }
}

void slip_ratios(Car& car, const rules::TireExtra& tire, const rules::WheelLayout& layout, const Tables& tables) {
    const int n = counted(layout);
    for (int i = 0; i < n; ++i) {
        const auto j = static_cast<std::size_t>(i);
        auto& w = car.w[j];
        auto& t = car.t[j];
        const rules::Tire& rec = rules::tire_record(tire, layout, i, w.surface);
        const F u = sub(mul(torv::ee::cos(w.steer), w.hub_vx), mul(torv::ee::sin(w.steer), w.hub_vy));
        // Records with a zero here use the shared slip rule; the rest of the loop is for the
        // others.
        if (rec.x1d8 == 0) {
            rules::slip_ratio(car, tire, i, rec, u, tables.slip);
            continue;
        }
        const F v = w.rim_speed;
        F x = sub(u, v);
        // A rim turning backwards swaps the signs, so a positive `x` still means the hub outruns
        // the rim. Rim -10 and hub -12 give 2 and state -1, as 10 and 12 do; only `slip_sign`
        // differs.
        if (negative(v)) {
            x = neg(x);
            const bool under = compare(u, v) < 0;
            t.slip_state = under ? -1 : 1;
            t.slip_sign = under ? 1 : -1;
        } else {
            t.slip_state = t.slip_sign = compare(v, u) < 0 ? -1 : 1;
        }
        const std::uint8_t mine = t.slip_state == 1 ? tables.tire_bytes[2] : tables.tire_bytes[1];
        const std::uint8_t other = t.slip_state == 1 ? tables.tire_bytes[1] : tables.tire_bytes[2];
        // The byte for the current state comes first, then the other one. The last fallback keeps
        // the divisor from being zero.
        const std::uint8_t kmh = mine != 0 ? mine : other != 0 ? other : kDefaultReference;
        const F reference = mul(from_int(kmh), kKmh);
        w.slip_gain = kOne;
        // A reference of 36 km/h is 10 m/s, so a difference of 2 gives 0.2 and one of 15 is held
        // at 1.
        w.slip_ratio = limited(div(x, reference), kMinusOne, kOne);
    }
}

void brake_heat(Car& car, const rules::WheelLayout& layout, const torv::sim::exact::BrakeHeatConsts& consts) {
    const int n = counted(layout);
    const auto& c = consts.values;
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        const auto k = static_cast<std::size_t>(layout.wheel_axle(i) & 1);
        // Without its sign, so a wheel rolling backwards heats and cools the same way.
        const F v = F{w.rim_speed.bits & 0x7FFFFFFFu};
        const F h = w.brake_heat;
        const F heating = mul(mul(mul(w.brake, mul(car.p.brake_torque[k], car.p.tire_radius[k])), v), c[0]);
        const F cooling = mul(mul(add(c[2], v), c[1]), add(h, c[3]));
        const F next = add(h, mul(sub(heating, cooling), car.dt));
        // Heat stays within 0 to 1; cooling that overshoots in one step ends at 0.
        w.brake_heat = negative(next) ? kZero : compare(next, kOne) > 0 ? kOne : next;
    }
}

} // namespace kelv::sim::forelap
