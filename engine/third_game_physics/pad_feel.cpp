/*
 * Turns the car's state into two bytes for the controller: a rumble strength and a steering wheel
 * force. pad_rumble takes the strongest of wheel slip and braking, road shocks, and hits.
 * steer_force adds tyre, wheel-speed and steering terms, filters them, then adds the road's slope
 * and limits the sum. The filter keeps its memory in car.ffb and car.ffb_count, so steer_force
 * should run once per step. Both need the wheel forces and loads to be up to date.
 */
#include "engine/third_game_physics/pad_feel.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/pedal_curve.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::div;
using ee::mul;
using ee::sub;

inline constexpr FeelConstants kFeelExact{0x3DCCCCCDu, 0x3A2A7EFAu, 0x46992000u, 0x3EAA7EFAu, 0x4537C000u,
                                          0x473F6800u, 0x483F6800u, 0x3F0E38E4u, 0x3DB2B8C2u, 0x40B758B4u};
inline constexpr FeelConstants kFeelLater{0x3DCCCCCCu, 0x3A2A7EF9u, 0x46991FFFu, 0x3EAA7EF9u, 0x4537BFFFu,
                                          0x473F67FFu, 0x483F67FFu, 0x3F0E38E3u, 0x3DB2B8C1u, 0x40B758B5u};

using torv::ee::constants::kQuarter;
using torv::ee::constants::kEight;
inline constexpr F k256 = 0x43800000u;
inline constexpr F k127 = 0x42FE0000u;
inline constexpr F kSixtyFourth = 0x3C800000u;

// Both outputs are off for a car not driven from the pad when the rule follows PAL.
bool switched_off(const Car& car, Rule rule) {
    // Even for PAL, a car with control 1 or 2 or a nonzero driver_kind gets neutral outputs:
    // rumble 0 and force 128.
    return car.emulation.follows(rule) == Program::pal && (car.control == 1 || car.control == 2 || car.driver_kind != 0);
}

// Above limit gives limit, then below -limit gives -limit.
F limited(F x, F limit) {
    if (x > limit) x = limit;
    const F low = -limit;
    if (x < low) x = low;
    return x;
}

// The filter of the tyre and steering terms; out of step 7.
F filtered(Car& car, const SteerFeel& feel, F h, int rate) {
    const F m = car.ffb;
    switch (feel.b57) {
    case 0: car.ffb = h; return h;
    case 1: car.ffb = h; return mul(add(m, h), kHalf);
    case 2: {
        car.ffb = h;
        // Growth is delayed by one step: going from 0.2 to 0.8 gives 0.2 now and 0.8 next time, so
        // a spike lasting one step never gets through, while a fall passes at once.
        const bool further = is_negative(h) ? m < h : h < m;
        return further ? m : h;
    }
    case 3: break;
    // An unknown filter mode gives no force and leaves the stored value as it was.
    default: return F{};
    }
    std::int32_t n = car.ffb_count;
    if (n < rate) ++n;
    // Mode 3 holds a peak and then lets it sink to zero by 8 a second, about 0.13 a step at 60
    // steps. The count restarts at each new peak, so the fall begins on the 7th step after it, or
    // on the 6th at 50 steps.
    const std::int32_t hold = rate == 50 ? 6 : 7;
    const F fall = mul(car.dt, kEight);
    F out = m;
    if (is_negative(out)) {
        if (n >= hold) {
            out = add(out, fall);
            car.ffb = out;
            // A fall that crosses zero stops there, so fading cannot produce a push the other way.
            if (is_positive(out)) out = car.ffb = F{};
        }
        // A value of the opposite sign, or one beyond the faded peak, takes over at once.
        if (is_positive(h) || h < out) {
            car.ffb = h;
            n = 0;
            out = h;
        }
    } else {
        if (n >= hold) {
            out = sub(out, fall);
            car.ffb = out;
            if (is_negative(out)) out = car.ffb = F{};
        }
        if (is_negative(h) || out < h) {
            car.ffb = h;
            n = 0;
            out = h;
        }
    }
    car.ffb_count = n;
    return out;
}

// The road's aligning moment over the front wheels.
F aligning(const Car& car) {
    F s{};
    for (int i = 0; i < 2; ++i) {
        const F co = ee::cos(car.w[i].steer);
        const F si = ee::sin(car.w[i].steer);
        const Vec3 d{sub(mul(co, car.lat.x), mul(si, car.fwd.x)), sub(mul(co, car.lat.y), mul(si, car.fwd.y)),
                     sub(mul(co, car.lat.z), mul(si, car.fwd.z))};
        const Vec3& g = car.g[i].normal;
        // The swizzle moves the normal's y to third place to match the car's axes. On level ground
        // the product is 0, so only a slope across the wheel adds a moment, weighted by its load.
        const F y = along(d, Vec3{g.x, -g.z, g.y});
        s = add(s, mul(y, car.w[i].load));
    }
    return s;
}

} // namespace

const FeelConstants& feel_constants(const Behaviour& b) { return late_constants(b) ? kFeelLater : kFeelExact; }

void pad_rumble(Car& car) {
    if (switched_off(car, Rule::pad_vibration)) {
        car.x16d4 = 0;
        car.rumble = 0;
        return;
    }
    const FeelConstants& k = feel_constants(car.emulation);
    const F a = mul(car.w[0].slip_ratio, car.w[0].slip_ratio);
    const F b = mul(car.w[1].slip_ratio, car.w[1].slip_ratio);
    const F e = add(car.w[0].fx_drive, car.w[1].fx_drive);
    const F g = add(mul(add(a, b), kHalf), k.r01);
    const F big_a = mul(magnitude(mul(g, e)), k.rs);
    const F c = div(add(car.w[0].fx_brake, car.w[1].fx_brake), k.rb);
    const F big_b = mul(c, c);
    // Slip and braking are capped separately, so together they reach at most twice rc.
    const F i = add(k.rc < big_a ? k.rc : big_a, k.rc < big_b ? k.rc : big_b);
    F j{};
    // The added quarter makes even a faint hit felt: 0.01 gives 0.33, which becomes a rumble of
    // 84.
    if (is_positive(car.hit_rumble)) j = add(mul(car.hit_rumble, kEight), kQuarter);

    F s1{}, s2{};
    if (car.race_hold == 0) {
        for (int w = 0; w < 4; ++w) {
            if (is_positive(car.w[w].damper_f)) {
                const F n = div(car.w[w].damper_f, k.rb);
                // One wheel at the cap is already enough for full rumble, since the output tops
                // out near 0.5.
                s1 = add(s1, n > kOne ? kOne : n);
            }
            if (w < 2 && car.w[w].surface == 1) {
                const F q = magnitude(mul(div(car.w[w].load, k.rl), mul(car.speed, kSixtyFourth)));
                s2 = add(s2, q > kQuarter ? kQuarter : q);
            }
        }
    }
    const F l = add(s1, s2);
    // The largest source wins; the three are not added up.
    F o = l < i ? i : l;
    if (o < j) o = j;
    const std::int32_t r = ee::to_int(mul(o, k256));
    // 0.25 gives 64, and anything from 0.5 up would give 128 or more and is held at 127.
    car.rumble = static_cast<std::uint8_t>(r >= 127 ? 127 : r);
}

void steer_force(Car& car, const SteerFeel& feel) {
    if (switched_off(car, Rule::wheel_force)) {
        car.steer_force = 128;
        return;
    }
    const FeelConstants& k = feel_constants(car.emulation);
    const int rate = car.emulation.steps_per_second == 50 ? 50 : 60;

    F b = div(add(car.w[0].force_a, car.w[1].force_a), car.p.xe54);
    if (feel.b55 != 0) b = mul(b, car.x420);
    const F c = limited(mul(b, feel.values[1]), kOne);
    const F p = pedal_curve(feel.curve, c);

    F r{};
    // Movement per step becomes movement per second, so 2 positions at 60 steps give 120.
    if (car.wheel_pos != car.wheel_pos_prev) r = ee::from_int(rate * (car.wheel_pos - car.wheel_pos_prev));
    const F rt = mul(r, feel.values[2]);
    const F st = mul(limited(car.steer_cmd, feel.values[4]), feel.values[3]);
    const F a0 = limited(car.t[0].slip_angle, feel.values[6]);
    const F a1 = limited(car.t[1].slip_angle, feel.values[6]);
    const F h = add(add(add(add(p, rt), st), mul(a0, feel.values[5])), mul(feel.values[5], a1));

    const F out = filtered(car, feel, h, rate);
    const F spring = div(add(car.p.susp[0].k, k.sk), k.sd);
    F q = add(out, div(mul(mul(aligning(car), spring), feel.values[0]), car.p.xe54));

    const F v = ee::sqrt(add(mul(car.vel.x, car.vel.x), mul(car.vel.y, car.vel.y)));
    // Near standstill the force follows the steering command alone and the tyre and slope terms
    // are dropped. The filter has already run by then, so its memory stays current for when the
    // car moves off.
    if (ee::is_zero(v) || v < k.sv) q = mul(limited(car.steer_cmd, k.sa), k.sm);
    q = limited(q, kOne);
    // The byte is centred on 128 and runs backwards: q of 1 gives 1, 0 gives 128 and -1 gives 255.
    // The limit just above keeps it from wrapping.
    car.steer_force = static_cast<std::uint8_t>(128 - ee::to_int(mul(q, k127)));
}

} // namespace torv::sim::exact
