// The converter's suspension travel, braking coefficient, stepless shift point and top
// speed search, with the power cap and the engine peak search they rest on.

#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/convert_steps.h"
#include "engine/third_game_physics/console_ops.h"

#include <algorithm>
#include <limits>

namespace torv::sim::exact::convert {

using namespace torv::ee;

namespace {

using torv::ee::constants::kSixty;
constexpr F kMsToKmh = 0x40666666u;
using torv::ee::constants::kRpmToRad;
constexpr F kRpmLate = kRpmToRad;
constexpr F kRpmEarly = 0x3dd67750u;

F smaller(F a, F b) { return compare(a, b) < 0 ? a : b; }

// The rolling-resistance coefficient at speed v, scaled.
F resistance(const ConvertInputs& in, F v) {
    // The clamp keeps X[n - 1] inside the eight entries. With one entry the two end tests below
    // already settle every speed.
    const int n = std::clamp<int>(in.resistance_count, 1, 8);
    const auto& X = in.resistance_speeds;
    const auto& Y = in.resistance_coefs;
    F c;
    if (compare(v, X[0]) <= 0) {
        c = Y[0];
    } else if (compare(v, X[n - 1]) >= 0) {
        c = Y[n - 1];
    } else {
        // Needs no bound of its own: v is below X[n - 1] here, so j stops at n - 1 at the latest.
        int j = 1;
        while (compare(v, X[j]) >= 0) ++j;
        c = add(Y[j - 1], div(mul(sub(v, X[j - 1]), sub(Y[j], Y[j - 1])), sub(X[j], X[j - 1])));
    }
    return mul(c, in.resistance_scale);
}

} // namespace

// Limits torque so that power bends smoothly into the cap. With a cap of 100 and a soft share of
// 0.2, power up to 80 passes unchanged, 90 becomes 90 - 100/40 = 87.5, and 100 or more gives 90.
// The quadratic term is 10 at power 80, so the two parts of the curve meet there without a jump.
F capped_torque(const Ctx& ctx, F t, F w) {
    if (ctx.image[at::power_cap_on] == 0) return t;
    const F P = mul(t, w);
    const F L = ctx.f(at::power_cap), s = ctx.f(at::power_cap_soft);
    if (compare(P, mul(L, sub(kOne, s))) <= 0) return t;
    F c = mul(L, sub(kOne, halved(s)));
    if (compare(P, L) < 0) {
        const F gap = sub(L, P);
        c = sub(c, div(mul(gap, gap), mul(doubled(s), L)));
    }
    const F r = div(c, w);
    return compare(r, t) < 0 ? r : t;
}

// Takes the starting speed from the torque curve's points, then sweeps in steps of 100 rpm using
// the same capped torque as the top speed search. Every early return hands back the default peak.
EnginePeak engine_peak_of(const Ctx& ctx) {
    const Constants& k = ctx.k;
    EnginePeak peak;
    const auto n = static_cast<std::int16_t>(ctx.h16(at::torque));
    if (n < 1) return peak;
    std::int32_t first = 0, last = 0;
    int added = 0;
    for (int j = 0; j < n && j <= 15; ++j) {
        const std::int32_t v = to_int(div(mul(ctx.f(at::torque_x + 4 * static_cast<std::uint32_t>(j)), kSixty), k[5]));
        // Rounds to the nearest hundred: 6540 gives 6500 and 6550 gives 6600. The addition is
        // unsigned so that a huge value wraps instead of overflowing a signed integer.
        const auto r = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 50u) / 100 * 100;
        if (added == 0 || r > last) {
            if (added++ == 0) first = r;
            last = r;
        }
    }
    if (added == 0) return peak;
    const std::int32_t limit = ctx.h16(at::rev_limit);
    const std::int32_t end = std::max(limit, last);
    if (end < first) return peak;
    // Speeds above the rev limit are skipped: the search ends there.
    for (std::int64_t rpm = first; rpm <= std::min(end, limit); rpm += 100) {
        const F f = fl(static_cast<std::int32_t>(rpm));
        const F w = mul(f, k[6]);
        const F torque = capped_torque(ctx, torque_at(ctx, w), w);
        const F t = div(torque, k[2]);
        const F p = div(mul(t, f), k[13]);
        // The comparison is strict, so of several equal peaks the lowest engine speed is kept.
        if (compare(peak.torque, t) < 0) {
            peak.torque = t;
            peak.torque_rpm = static_cast<std::int32_t>(rpm);
        }
        if (compare(peak.power, p) < 0) {
            peak.power = p;
            peak.power_rpm = static_cast<std::int32_t>(rpm);
        }
    }
    return peak;
}

void travel(Ctx& ctx) {
    const Constants& k = ctx.k;
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::uint32_t S = at::susp_front + at::susp_size * a;
        const F L = ctx.f(a == 0 ? at::xe54 : at::xe58);
        const F r = ctx.f(at::ride_height + 4 * a);
        const F spring = ctx.f(S + at::s_k);
        if (!is_zero(spring)) {
            // Half the axle's figure over the spring rate, negated: 6000 with a rate of 30000
            // stores -0.1. With a zero rate the stored value stays, and the read of s_x_static
            // below picks that up.
            const F num = is_zero(L) ? signed_zero(-L) : mul(-L, kHalf);
            ctx.put(S + at::s_x_static, div(num, spring));
        }
        const F x = ctx.f(S + at::s_x_static);
        ctx.put(S + at::s_offset, add(sub(ctx.f(at::tire_radius + 4 * a), r), x));
        const F c = mul(fl(ctx.b(100 + a)), k[0]);
        const F m = smaller(r, c);
        const F bump = add(sub(x, r), m);
        ctx.put(S + at::s_bump_limit, bump);
        const F d = mul(fl(ctx.b(70 + 16 * a)), k[0]);
        const F j = add(m, d);
        // Taking r off and adding it back is not a no-op in single precision, so shortening this
        // to x - d could change the result's last bits.
        ctx.put(S + at::s_knee, compare(r, j) < 0 ? bump : sub(add(sub(x, r), r), d));
        const F q = div(ctx.f(S + at::s_preload), spring);
        const F e = mul(fl(ctx.b(102 + a)), k[0]);
        ctx.put(S + at::s_droop, smaller(q, add(x, e)));
    }
}

void top_speed(Ctx& ctx) {
    const Constants& k = ctx.k;
    const F b = doubled(doubled(mul(ctx.f(at::brake_torque), ctx.f(at::inv_tire_radius))));
    // A gear count above the arrays reads on into the image, as the console does; 255 stays
    // inside it.
    const std::uint32_t G = ctx.image[at::gears];
    // The speed at the rev limit in the highest gear. It stays the answer if no step of the search
    // below finds drive above resistance.
    F top = div(mul(fl(ctx.h16(at::rev_limit)), k[6]), ctx.f(at::gear_speed + 4 * G));
    ctx.put(at::top_speed, top);
    ctx.put(at::brake_coef, div(ctx.f(at::mass), b));
    const int r51 = ctx.rule(Rule::parameter_converter);
    const bool stepless = r51 >= 3 && ctx.image[at::kind] == 1;
    if (stepless) {
        const std::int32_t peak_rpm = engine_peak_of(ctx).power_rpm & 0xFFFF;
        // Must be stored before the search, which reads down_rpm back at each stepless step. With
        // up_rpm 6500, a peak at 5800 gives 5800, while one at 6200 gives 6000.
        ctx.put16(at::down_rpm, static_cast<std::uint16_t>(std::min<std::int32_t>(ctx.h16(at::up_rpm) - 500, peak_rpm)));
    }

    const std::int32_t n = to_int(mul(top, kMsToKmh));
    if (n < 1) return;
    // Keeps the search to at most 500 steps: 320 km/h is walked in ones, 700 in twos.
    const std::int32_t step = n / 500 + 1;
    const F rpm_k = r51 == 6 || r51 == 7 ? kRpmLate : kRpmEarly;
    const F weight = ctx.f(at::weight), drag = ctx.f(at::drag_coef);
    const F front = ctx.f(at::downforce_coef), rear = ctx.f(at::downforce_coef + 4);
    const std::int32_t up = ctx.h16(at::up_rpm);
    std::uint32_t gear = 1;
    for (std::int32_t s = 0; s < n;) {
        const F v = mul(fl(s), k[7]);
        const F v2 = mul(v, v);
        const F g = ctx.f(at::gear_speed + 4 * gear);
        F w = s == 0 ? F{} : mul(v, g);
        F f = kOne;
        if (stepless) {
            const F t = mul(fl(ctx.h16(at::down_rpm)), rpm_k);
            // Above the hold speed t the factor brings engine speed back to t, but never falls
            // below the ratio entry. With t = 400 and a ratio of 0.5, w = 500 gives f = 0.8 and w
            // = 400, while w = 1000 gives f = 0.5 and w = 500.
            if (compare(w, t) >= 0) {
                const F q = div(t, w);
                const F ratio = ctx.f(at::ratio + 4 * G);
                f = compare(q, ratio) >= 0 ? q : ratio;
            }
            w = mul(f, w);
        }
        const std::int32_t rpm = to_int(div(is_zero(w) ? signed_zero(w) : mul(w, kSixty), k[5]));
        F drive = mul(capped_torque(ctx, torque_at(ctx, w), w), g);
        if (stepless) drive = mul(f, drive);
        const F Ff = mul(v2, front), Fr = mul(v2, rear);
        const F c = resistance(ctx.inputs, v);
        const F R = add(mul(c, add(add(weight, Ff), Fr)), mul(v2, drag));
        // The search runs on after resistance wins, so the last speed with drive to spare is the
        // one that stays.
        if (compare(R, drive) < 0) ctx.put(at::top_speed, v);
        // Shifts one gear at most per step, and the new gear counts from the next speed on.
        if (!stepless && gear < G && rpm > up) ++gear;
        // The counter ends the search before it could pass its largest value.
        if (s > std::numeric_limits<std::int32_t>::max() - step) break;
        s += step;
    }
}

} // namespace torv::sim::exact::convert
