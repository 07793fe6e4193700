/*
 * Computes tyre grip and forces in stages that hand their results on through the car's per-wheel
 * fields, so the order of calls matters. slip_ratios has to run before tire_curves, which turns
 * the ratio into a longitudinal fraction and the grip limit `circle`. peak_force and tire_curves
 * feed both force stages, and tire_slip_force also needs the direction and fade from slip_angles.
 * Stages that need a tyre record look it up anew from the wheel's surface, so the surface must not
 * change between them.
 */
#include "game/sim/rules/tire.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/angle.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/rules/behaviour.h"

#include <algorithm>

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
using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kKmh;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kDegree;
// About 0.0174 m/s, a sixteenth of a km/h. slip_ratio divides by a speed only when the rim is
// faster than this, which keeps its divisor away from zero.
constexpr F kStopped{0x3C8E38E2u};     // rim speed of a wheel all but stopped
using torv::ee::constants::kKmh;
constexpr F kFadeLow = kKmh;
constexpr F kFadeHigh{0x4031C71Au};
// 0.4 = 1 / (2.7778 - 0.2778), so the fade reaches 1 just as the speed reaches kFadeHigh. The
// three fade constants have to change together.
constexpr F kFadeSlope{0x3ECCCCCFu};
using torv::ee::constants::kPi;
// One float step smaller in magnitude than kHalfTurnDown, so the two bounds are not mirror images
// and cannot be merged into one constant without moving a boundary.
constexpr F kHalfTurnUp{0x3FC90FDAu};
constexpr F kHalfTurnDown{0xBFC90FDBu};

F magnitude(F x) { return F{x.bits & 0x7FFFFFFFu}; }
bool negative(F x) { return x < kZero; }

F clamped(F x, F lo, F hi) {
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

// A curve of capacity N looked up with at most N points.
template <int N>
F curve(const torv::sim::exact::Table<N>& t, F v) {
    return torv::sim::exact::lookup(static_cast<std::int16_t>(std::min<int>(t.n, N)), t.x.data(), t.y.data(), v);
}

// The same segment of curve_c over the value column curve_d.
F circle_curve(const Tire& r, F v) {
    return torv::sim::exact::lookup(static_cast<std::int16_t>(std::min<int>(r.curve_c.n, 12)), r.curve_c.x.data(),
                                    r.curve_d.data(), v);
}

F byte_times(std::uint8_t v, F factor) { return v != 0 ? mul(from_int(v), factor) : kZero; }

const torv::sim::Behaviour& rules_behaviour() {
    // Built on first use. The language guarantees a single construction even when threads arrive
    // together, and afterwards the value is only read.
    static const torv::sim::Behaviour b = behaviour();
    return b;
}

} // namespace

SlipBytes slip_bytes(const std::array<std::uint8_t, 8>& bytes) {
    SlipBytes s;
    s.fade_speed = {bytes[0], bytes[1]};
    s.gain_mode = {bytes[2], bytes[3]};
    s.gain_floor = {bytes[4], bytes[5]};
    s.gain_speed = {bytes[6], bytes[7]};
    return s;
}

const Tire& tire_record(const TireExtra& extra, const WheelLayout& layout, int wheel, std::uint8_t surface) {
    const int end = layout.end_of(wheel);
    return extra.tire[extra.tire_index[end][surface % kSurfaces] % kTireRecords];
}

F load_per_width(const TireExtra& extra, const WheelLayout& layout, int wheel, F load) {
    return div(load, extra.width[layout.end_of(wheel)]);
}

F driver_grip(const TireExtra& extra, const std::array<F, 3>* class_grip, std::uint8_t surface) {
    if (!class_grip) return kOne;
    // Rear wheels use the front row of the index here too, and record numbers above 2 share the
    // third factor.
    return (*class_grip)[std::min<int>(extra.tire_index[0][surface % kSurfaces], 2)];
}

void peak_force(Car& car, TireExtra& extra, const WheelLayout& layout, bool wear, const std::array<F, 3>* class_grip) {
    const F r = sub(car.roll, car.ground_roll);
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& w = car.w[i];
        const int a = layout.end_of(i);
        const Tire& rec = tire_record(extra, layout, i, w.surface);
        extra.combine_mode[i] = rec.x1da;
        const F q = div(w.load, extra.width[a]);
        // The curve is keyed by load per tyre width, but its factor multiplies the whole load on
        // the next line.
        const F f1 = curve(rec.load_curve, q);
        F p = mul(w.load, f1);
        if (wear) p = mul(p, w.wear_grip);
        p = mul(p, extra.axle_grip[a]);
        F c = kZero;
        if (layout.kind() != 1) {
            const std::uint8_t side = layout.wheel_side(i);
            // Roll relative to the road counts with opposite signs on the two sides: with a roll
            // difference of 0.02 and camber 0.03, side 1 looks up 0.05 and side 0 looks up 0.01.
            // Another side value leaves camber alone, and layout kind 1 looks up 0.
            const F s = side == 1 ? r : side == 0 ? -r : kZero;
            c = add(s, w.camber);
        }
        const F f2 = curve(extra.camber_grip[a], c);
        p = mul(mul(p, rec.mu[w.surface % kSurfaces]), f2);
        w.peak_force = p;
        w.peak_force = mul(p, driver_grip(extra, class_grip, w.surface));
    }
}

// Ramps linearly from the floor at standstill to 1 at the side's gain speed. With a floor of 40
// and a gain speed of 20, a wheel at 10 km/h gets 0.4 + 0.6 x 10 / 20 = 0.7.
F slip_gain(const SlipBytes& slip, int side, F speed) {
    const int k = side & 1;
    if (slip.gain_mode[k] == 0) return kOne;
    const F e = byte_times(slip.gain_floor[k], kHundredth);
    const F s = byte_times(slip.gain_speed[k], kKmh);
    const F v = magnitude(speed);
    // A gain speed of 0 also leaves here, because no magnitude is below 0, so the division below
    // never sees a zero divisor.
    if (!(v < s)) return kOne;
    return add(e, div(mul(sub(kOne, e), v), s));
}

// The ratio is positive when the tyre locks and negative when it spins, in both travel directions.
// With gain 1, ground speed 20 and rim speed 15 give 5 / 20 = 0.25, while rim speed 25 gives -5 /
// 25 = -0.2. slip_state holds the same choice as -1 or 1, and slip_sign holds the direction of the
// force along the car.
F slip_ratio(Car& car, const TireExtra& extra, int wheel, const Tire& tire, F b, const SlipBytes& slip) {
    auto& w = car.w[wheel & 3];
    auto& t = car.t[wheel & 3];
    const F c = w.rim_speed;
    t.slip_state = 0;
    if (tire.x1d8 != 0) {
        // In this mode the speed difference is scaled by a constant instead of divided by a speed,
        // so it needs no standstill case. It returns before the fade and keeps the gain at 1.
        const F d = negative(c) ? sub(c, b) : sub(b, c);
        if (negative(c)) {
            const bool under = b < c;
            t.slip_state = under ? -1 : 1;
            t.slip_sign = under ? 1 : -1;
        } else {
            const bool lock = c < b;
            t.slip_state = t.slip_sign = lock ? -1 : 1;
        }
        w.slip_gain = kOne;
        const F ratio = clamped(mul(d, extra.xfc8[0]), kMinusOne, kOne);
        w.slip_ratio = ratio;
        return ratio;
    }
    F g, ratio;
    int side;
    if (magnitude(c) > kStopped) {
        const bool lock = negative(c) ? b < c : c < b;
        side = lock ? 0 : 1;
        g = slip_gain(slip, side, w.hub_vx);
        const F diff = sub(b, c);
        // The divisor is the ground speed when locking and the rim speed when spinning. Locking
        // means the ground moves faster in the rim's own direction, so both divisors lie beyond
        // kStopped.
        ratio = div(mul(g, diff), lock ? b : c);
        t.slip_state = lock ? -1 : 1;
        t.slip_sign = negative(c) == lock ? 1 : -1;
    } else {
        // A rim that is all but stopped counts as fully locked unless it matches the ground speed
        // exactly. The fade below is what softens this jump from 0 to 1 at low speed.
        side = 0;
        g = slip_gain(slip, 0, w.hub_vx);
        t.slip_state = -1;
        t.slip_sign = c < b ? -1 : b < c ? 1 : 0;
        ratio = c == b ? kZero : kOne;
    }
    w.slip_gain = g;
    ratio = clamped(ratio, kMinusOne, kOne);
    if (const std::uint8_t fade = slip.fade_speed[side]; fade != 0) {
        const F limit = mul(from_int(fade), kKmh);
        // Locking fades by ground speed and spinning by rim speed. With a fade byte of 10, a
        // locked wheel at 5 km/h keeps half its ratio.
        const F x = magnitude(side == 0 ? b : c);
        if (x < limit) ratio = mul(ratio, div(x, limit));
    }
    w.slip_ratio = ratio;
    return ratio;
}

void slip_ratios(Car& car, const TireExtra& extra, const WheelLayout& layout, const SlipBytes& slip) {
    for (int i = 0; i < layout.wheel_count(); ++i) {
        const auto& w = car.w[i];
        // Projects the hub velocity onto the steered wheel's heading, so that sideways motion of a
        // turned wheel counts in its ground speed.
        const F b = sub(mul(w.hub_vx, torv::ee::cos(w.steer)), mul(w.hub_vy, torv::ee::sin(w.steer)));
        slip_ratio(car, extra, i, tire_record(extra, layout, i, w.surface), b, slip);
    }
}

void tire_curves(Car& car, const TireExtra& extra, const WheelLayout& layout) {
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& w = car.w[i];
        const Tire& rec = tire_record(extra, layout, i, w.surface);
        // Both lookups use the same slip ratio and key column, so the fraction and the limit
        // belong to the same point of the tyre's curve.
        car.t[i].long_frac = curve(rec.curve_c, w.slip_ratio);
        w.circle = circle_curve(rec, w.slip_ratio);
    }
}

void tire_long_force(Car& car, const WheelLayout& layout, const SlipBytes& slip) {
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& w = car.w[i];
        auto& t = car.t[i];
        F e = mul(t.long_frac, w.peak_force);
        if (t.slip_sign < 0) e = -e;
        // The reaction fields take the gained force in every mode, while the wheel force takes it
        // only when the side's gain mode is 2. A mode of 1 therefore changes the slip ratio and
        // the reaction but not fx.
        const F f = mul(w.slip_gain, e);
        if (t.slip_state > 0) {
            t.react_drive = f;
            t.react_brake = kZero;
            w.fx_brake = kZero;
            w.fx_drive = slip.gain_mode[1] == 2 ? f : e;
        } else {
            t.react_drive = kZero;
            t.react_brake = f;
            w.fx_drive = kZero;
            w.fx_brake = slip.gain_mode[0] == 2 ? f : e;
        }
    }
}

void rolling_resistance(Car& car, const WheelLayout& layout, const RoadTables& road) {
    car.drive_sum = kZero;
    car.a_x = kZero;
    car.rolling = kZero;
    F a = kZero;
    for (int i = 0; i < layout.wheel_count(); ++i)
        a = add(a, mul(car.w[i].load, road.surface_coef[car.w[i].surface % kSurfaces]));
    const auto n = static_cast<std::int16_t>(std::min<int>(road.count, 8));
    const F u = car.speed;
    // The curve is keyed by the size of the speed, and the sign is set so that the result opposes
    // the motion: negative when driving forward, positive in reverse. Speed 0 takes the second
    // branch.
    const F e = u > kZero ? -torv::sim::exact::lookup(n, road.curve_speed.data(), road.curve_factor.data(), u)
                          : torv::sim::exact::lookup(n, road.curve_speed.data(), road.curve_factor.data(), -u);
    car.rolling = mul(e, a);
}

// Angles beyond a quarter turn are mirrored about it, because the curves are keyed by the folded
// size. For example, 2.0 becomes 1.1416 with sign -1, and -2.0 becomes 1.1416 with sign 1.
F slip_angle_fold(F a, F& sign) {
    sign = kOne;
    if (a > kHalfTurnDown && a < kZero) {
        sign = kMinusOne;
        return -a;
    }
    if (!(a < kZero) && a < kHalfTurnUp) return a;
    if (!(a < kHalfTurnUp)) {
        sign = kMinusOne;
        return sub(kPi, a);
    }
    return add(kPi, a);
}

F slip_angle(F x, F y, F& fade) {
    const F m = torv::ee::sqrt(add(mul(y, y), mul(x, x)));
    if (m > kFadeHigh) fade = kOne;
    else if (m > kFadeLow) fade = mul(sub(m, kFadeLow), kFadeSlope);
    else fade = kZero;
    // Below about 1 km/h the direction is not computed, and tire_slip_force takes a zero fade as
    // its cue to skip the wheel. Halfway up, at 5.5 km/h, the fade is 0.5.
    if (is_zero(fade)) return kZero;
    return torv::sim::exact::atan2(rules_behaviour(), -y, x);
}

void slip_angles(Car& car, const WheelLayout& layout) {
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& w = car.w[i];
        w.slip_dir = slip_angle(w.hub_vx, w.hub_vy, w.slip_fade);
    }
}

void tire_slip_force(Car& car, TireExtra& extra, const WheelLayout& layout, const SlipForceGlobals& globals) {
    F sum = kZero;
    int steered = 0;
    for (int i = 0; i < layout.wheel_count(); ++i) {
        auto& w = car.w[i];
        auto& t = car.t[i];
        const Tire& rec = tire_record(extra, layout, i, w.surface);
        t.slip_angle = kZero;
        // A skipped wheel adds nothing to the mean and keeps the slip_curve_value and
        // slip_force_term it already had.
        if (is_zero(w.slip_fade)) {
            w.force_a = kZero;
            w.force_b = kZero;
            continue;
        }
        const F steer = w.steer;
        F d = steer;
        if (globals.steer_mode == 1) d = add(d, extra.steer_offset[i]);
        else if (globals.steer_mode == 2) d = extra.steer_offset[i];
        w.steer = d;
        // When the hub moves backwards, the travel direction lies near half a turn, so the heading
        // is turned by π too and the difference stays small.
        const F aim = negative(w.hub_vx) ? add(d, kPi) : d;
        t.slip_angle = torv::sim::exact::angle_diff(aim, w.slip_dir, torv::sim::Program::ombrel_third_asia);

        F a, sign;
        if (rec.x1d9 != 0) {
            // This mode keys the curves by the sideways speed in the wheel's own frame, scaled by
            // a constant, instead of by an angle. `a` then holds that scaled speed, also in the
            // mean below.
            const F o = mul(add(mul(torv::ee::cos(d), w.hub_vy), mul(torv::ee::sin(d), w.hub_vx)), extra.xfc8[1]);
            sign = negative(o) ? kMinusOne : kOne;
            a = magnitude(o);
            if (rec.x1da == 0 && negative(w.rim_speed)) sign = -sign;
        } else {
            a = slip_angle_fold(t.slip_angle, sign);
            if (rec.x1da == 1 && negative(w.rim_speed)) sign = -sign;
        }
        if (layout.wheel_end_mark(i) > 0) {
            sum = add(sum, a);
            ++steered;
        }
        const F lateral = curve(rec.curve_a, a);
        extra.slip_curve_value[i] = lateral;
        F e = mul(sign, lateral);

        F k = kZero;
        if (layout.wheel_camber_mode(i) == 2) {
            const F r = sub(car.roll, car.ground_roll);
            const F j = layout.wheel_side(i) == 1 ? add(r, w.camber) : sub(r, w.camber);
            // The lean saturates at camber_range degrees: half the range gives half of
            // camber_gain, with the opposite sign.
            const F z = clamped(div(j, mul(globals.camber_range, kDegree)), kMinusOne, kOne);
            k = mul(z, -globals.camber_gain);
        }
        // Sideways-speed records skip the fade, since their curve input already shrinks to 0 with
        // the speed.
        if (rec.x1d9 == 0) {
            k = mul(k, w.slip_fade);
            e = mul(e, w.slip_fade);
        }
        if (rec.x1da == 1) {
            // What longitudinal slip leaves of the grip caps the lateral fraction directly, and
            // this mode has no second force component.
            const F c = clamped(e, -w.circle, w.circle);
            w.force_a = mul(c, w.peak_force);
            extra.slip_force_term[i] = mul(k, w.peak_force);
            w.force_b = kZero;
        } else {
            F l = curve(rec.curve_b, a);
            if (rec.x1d9 == 0) l = mul(l, w.slip_fade);
            const F m = torv::ee::sqrt(add(mul(e, e), mul(l, l)));
            if (w.circle < m) {
                // Shortens both components by the same factor, which keeps the direction of the
                // force. With e = 0.6, l = 0.8 and a circle of 0.5, m is 1 and they become 0.3 and
                // 0.4.
                const F h = div(w.circle, m);
                l = mul(l, h);
                e = mul(e, h);
            }
            w.force_a = mul(e, w.peak_force);
            extra.slip_force_term[i] = mul(k, w.peak_force);
            w.force_b = mul(l, w.peak_force);
        }
        // Restores the incoming steer, so the offset cannot build up from step to step.
        w.steer = steer;
    }
    if (globals.slip_average != 0) extra.mean_slip = steered >= 2 ? div(sum, from_int(steered)) : sum;
}

} // namespace kelv::sim::rules
