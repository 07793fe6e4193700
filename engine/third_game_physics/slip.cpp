/*
 * Turns the hub velocities and rim speeds of a car's wheels into the slip values stored on its
 * wheels and tyres. slip_angles and slip_ratios are the passes over the car; both read the hub
 * velocity, and neither needs the other's result. Near standstill angles and ratios lose their
 * meaning, so a fade, a dead band and speed ramps hold them down. The car's emulation picks the
 * constants and the arctangent.
 */
#include "engine/third_game_physics/slip.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::compare;
using ee::div;
using ee::mul;
using ee::sub;

// The fade is a line through these speeds: slope is 1 / (full - none), so halfway between them the
// fade is 0.5.
struct FadeSpeeds {
    F full, none, slope;
};
constexpr FadeSpeeds kFadeEarly{0x4031C71Du, 0x3E8E38E4u, 0x3ECCCCCDu};
constexpr FadeSpeeds kFadeLate{0x4031C71Bu, 0x3E8E38E3u, 0x3ECCCCCFu};

using torv::ee::constants::kHundredth;

// The fade of (vx, vy) and whether the direction is wanted (false: hub at rest, fade +0).
bool fade_of(const FadeSpeeds& k, F vx, F vy, F& fade) {
    const F q = ee::sqrt(add(mul(vx, vx), mul(vy, vy)));
    if (compare(q, k.full) >= 0) {
        fade = kOne;
        return true;
    }
    if (compare(q, k.none) > 0) {
        fade = mul(sub(q, k.none), k.slope);
        return true;
    }
    // False lets the callers skip the arctangent and return a zero angle, since the direction of
    // so small a velocity means little.
    fade = F{};
    return false;
}


} // namespace

F slip_angle(F vx, F vy, F& fade) { return fade_of(kFadeEarly, vx, vy, fade) ? ee::atan2(-vy, vx) : F{}; }

F slip_angle(const Behaviour& behaviour, F vx, F vy, F& fade) {
    const int rule = static_cast<int>(behaviour.follows(Rule::slip_angle_direction));
    // Rules up to 2 take the form with ee::atan2; 3 to 5 keep the early speeds but use the
    // behaviour's own atan2; later ones change the speeds too.
    if (rule <= 2) return slip_angle(vx, vy, fade);
    return fade_of(rule <= 5 ? kFadeEarly : kFadeLate, vx, vy, fade) ? atan2(behaviour, -vy, vx) : F{};
}

void slip_angles(Car& car) {
    for (auto& w : car.w) w.slip_dir = slip_angle(car.emulation, w.hub_vx, w.hub_vy, w.slip_fade);
}

// Expects an angle within -pi..pi, as an arctangent gives. For example, -2.0 becomes 1.14 with
// sign +1 and 2.0 becomes 1.14 with sign -1. Zero gets +1, while both -pi/2 and +pi/2 give pi/2
// with sign -1.
F slip_angle_fold(const Behaviour& behaviour, F angle, F& sign) {
    const bool late = late_constants(behaviour);
    const F pi = late ? F{0x40490FDAu} : F{0x40490FDBu};
    const F half_pi = late ? F{0x3FC90FDAu} : F{0x3FC90FDBu};
    if (compare(angle, -half_pi) < 0) {
        sign = kOne;
        return add(angle, pi);
    }
    if (compare(angle, F{}) < 0) {
        sign = kMinusOne;
        return -angle;
    }
    if (compare(angle, half_pi) < 0) {
        sign = kOne;
        return angle;
    }
    sign = kMinusOne;
    return add(-angle, pi);
}

// A zero switch byte turns the ramp off. Otherwise the gain rises linearly from a percentage at
// rest to one at a speed in km/h: bytes 50 and 20 give 0.75 at 10 km/h.
F slip_gain(const Statics& statics, int kind, F vx, const SlipK& k) {
    const auto& s = statics.copied;
    if (s[2 + kind] == 0) return kOne;
    const F l = mul(ee::from_int(s[6 + kind]), k.reference);
    const F g0 = mul(ee::from_int(s[4 + kind]), kHundredth);
    const F speed = unsigned_value(vx);
    // This also catches a zero ramp speed, which would otherwise be the divisor below.
    if (compare(speed, l) >= 0) return kOne;
    return add(g0, div(mul(sub(kOne, g0), speed), l));
}

void slip_ratios(Car& car, const Statics& statics) {
    const SlipK& k = late_constants(car.emulation) ? kSlipLate : kSlip;
    const auto& s = statics.copied;
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        TireForce& t = car.t[i];
        const F c = ee::cos(w.steer);
        const F sn = ee::sin(w.steer);
        // The hub velocity along the steered wheel's rolling direction.
        const F v = sub(mul(w.hub_vx, c), mul(w.hub_vy, sn));
        const F rho = w.rim_speed;
        F gain, raw;
        // An almost still rim counts as fully locked, ratio one, unless it matches the ground
        // speed exactly; this avoids dividing by a tiny rho.
        if (compare(rho, k.lower) > 0 && compare(rho, k.upper) < 0) {
            gain = slip_gain(statics, 0, w.hub_vx, k);
            const int order = compare(rho, v);
            t.slip_sign = static_cast<std::int8_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
            raw = order == 0 ? F{} : kOne;
            t.slip_state = -1;
        } else {
            const F delta = sub(v, rho);
            // rho lies outside the band, so it is not zero.
            const bool below = compare(rho, F{}) < 0;
            // When both speeds have one sign, the larger in size becomes the divisor. Ground 20
            // and rim 15 at gain 1 give 5 / 20 = 0.25; ground 15 and rim 20 give -0.25. With
            // opposite signs rho divides, so the divisor is never zero, and the clamp below limits
            // the result to -1.
            const bool against_ground = below ? compare(v, rho) < 0 : compare(rho, v) < 0;
            gain = slip_gain(statics, against_ground ? 0 : 1, w.hub_vx, k);
            raw = div(mul(gain, delta), against_ground ? v : rho);
            t.slip_state = static_cast<std::int8_t>(against_ground ? -1 : 1);
            t.slip_sign = static_cast<std::int8_t>(below == against_ground ? 1 : -1);
        }
        w.slip_gain = gain;
        F ratio = compare(raw, kOne) > 0 ? kOne : compare(raw, kMinusOne) < 0 ? kMinusOne : raw;
        // The byte for this state is a speed in km/h below which the ratio fades out: with 4, a
        // wheel at 1 km/h keeps a quarter of it.
        const std::uint8_t m = t.slip_state < 0 ? s[0] : s[1];
        if (m != 0) {
            const F a = mul(k.reference, ee::from_int(m));
            const F l = unsigned_value(t.slip_state < 0 ? v : rho);
            if (compare(l, a) < 0) ratio = mul(ratio, div(l, a));
        }
        w.slip_ratio = ratio;
    }
}

} // namespace torv::sim::exact
