/*
 * Turns the front wheels' tyre forces into one output byte for the steering wheel, with 128 as the
 * centre. The summed force passes through a response curve, a strength limit, an optional surface
 * offset and wheel movement terms, and then a filter; a load term is added last before the result
 * is limited and packed. ForcePart carries the filter's state between calls, so an extra call in a
 * step changes later output. Some control and driver kinds skip this path and get a byte taken
 * straight from the wheel position.
 */
#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/pedal_curve.h"
#include "game/sim/rules/steering.h"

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
using torv::ee::to_int;
using torv::ee::constants::kEight;
using torv::ee::constants::kHalf;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kOne;
using torv::ee::constants::kSixty;
using torv::ee::constants::kTwo;
using torv::ee::constants::kZero;

// The spring rate enters as (k + 49000) / 196000, so a rate of 49000 gives about 0.5 and 147000
// about 1.
constexpr F kSpringBias{0x473F67FFu};  // 48999.996
constexpr F kSpringScale{0x483F67FFu}; // 195999.98
constexpr F kStandSpeed{0x3F0E38E3u};  // 0.5555555: 2 km/h
constexpr F kStandLimit{0x3DB2B8C1u};  // 5 degrees
constexpr F kStandGain{0x40B758B5u};   // 5.7295785
constexpr F k127{0x42FE0000u};
constexpr std::uint8_t kHoldTop = 60;
constexpr std::uint8_t kHoldSteps = 6;

F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F sign_zero(F a) { return F{a.bits & 0x80000000u}; }
// A zero comes back as it went in, sign included; other values lose only their sign bit.
F size_of(F a) { return is_zero(a) ? a : F{a.bits & 0x7FFFFFFFu}; }
bool negative(F a) { return compare(a, kZero) < 0; }
bool positive(F a) { return compare(a, kZero) > 0; }
F limited(F v, F lo, F hi) { return compare(v, hi) > 0 ? hi : compare(v, lo) < 0 ? lo : v; }

// The output byte for a force of -1..1 (128: none).
std::uint8_t level_of(F v) {
    // A force of 1 gives 128 - 127 = 1 and -1 gives 255, so a limited input stays within a byte
    // and the mask changes nothing.
    const std::int64_t out = 128 - std::int64_t{to_int(mul(v, k127))};
    return static_cast<std::uint8_t>(out & 0xFF);
}

// The decaying peak: held six steps, then sinking toward zero.
F peak_filter(ForcePart& f, F g, F dt) {
    // The count stops at 60, so it cannot run over and make a fading peak look fresh again.
    if (f.hold_count < kHoldTop) ++f.hold_count;
    const bool below = negative(f.held);
    if (f.hold_count > kHoldSteps) {
        // With dt at 1/60 the peak sinks by about 0.133 a call, so a held 0.5 reaches zero on the
        // fourth.
        const F step = is_zero(dt) ? sign_zero(dt) : mul(dt, kEight);
        F held = below ? add(f.held, step) : sub(f.held, step);
        // A step that would carry the peak past zero ends on zero, so decay never turns into force
        // the other way.
        if (is_zero(held) || (below && positive(held)) || (!below && negative(held))) held = kZero;
        f.held = held;
    }
    // An input of the opposite sign, or one beyond the held peak, takes over and restarts the
    // hold. A zero or equal input does neither.
    const bool replace = below ? (positive(g) || compare(g, f.held) < 0) : (negative(g) || compare(f.held, g) < 0);
    if (replace) {
        f.held = g;
        f.hold_count = 0;
    }
    return f.held;
}

F filtered(ForcePart& f, std::uint8_t kind, F g, F dt) {
    switch (kind) {
    case 0:
        f.held = g;
        return g;
    case 1: {
        const F sum = add(f.held, g);
        f.held = g;
        return is_zero(sum) ? sum : mul(sum, kHalf);
    }
    case 2: {
        // The raw input is stored rather than the result, so a peak lasts one extra call: from
        // rest, 0.2, 0.6, 0.3, 0.1 comes out as 0.2, 0.6, 0.6, 0.3.
        const bool keep = (compare(g, kZero) >= 0 && compare(g, f.held) < 0) || (negative(g) && compare(f.held, g) < 0);
        const F h = keep ? f.held : g;
        f.held = g;
        return h;
    }
    case 3:
        return peak_filter(f, g, dt);
    default:
        // An unknown kind gives no force and leaves the stored value alone.
        return kZero;
    }
}

} // namespace

rules::SteerTables steer_tables(const Tables& tables) {
    const SurfaceSteer& s = tables.surface_steer;
    rules::SteerTables t;
    t.offset_mode = static_cast<std::int32_t>(s.mode);
    t.offset_scale = static_cast<std::int32_t>(s.scale_mode);
    t.offset_limit = s.limit;
    t.offset_gain = s.gain;
    t.offset_damping = s.factor;
    t.offset_surface = s.surfaces;
    return t;
}

void steer_force(const Car& car, ForcePart& force, const CarPart& part, const ForceTables& tables,
                 const rules::SteerTables& steer, std::uint8_t course_kind, int class_index) {
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        // A position of 3200 gives q = 100 and byte 28. Integer division drops the fraction, so
        // -31 to 31 all give 128.
        const std::int32_t q = car.wheel_pos / 32;
        force.level = q > 128 ? 0 : q <= -128 ? 255 : static_cast<std::uint8_t>(128 - q);
        return;
    }
    const std::size_t m = car.steer_class == 3 ? (part.body_kind != 0 ? 2 : 1) : 0;
    const rules::ForceMode& rec = tables.modes[m];
    const F scale = part.xe_pair[0];
    const rules::WheelLayout& layout = part.layout;
    const int n = std::min<int>(layout.wheels(), 4);
    const auto front = [&layout](int i) { return layout.wheel_end_mark(i) > 0; };

    F tyres = kZero;
    for (int i = 0; i < n; ++i) {
        if (!front(i)) continue;
        const auto j = static_cast<std::size_t>(i);
        const auto& w = car.w[j];
        F a = w.force_a;
        if (rec.slip_switch != 0) {
            const F f = add(w.fx_drive, w.fx_brake);
            const F k = mul(size_of(car.t[j].slip_angle), rec.slip_shares[2]);
            // The weight falls as slip grows: shares of 0.5, 0.5 and 2 with a slip angle of 0.25
            // give 0.5 + (1 - 0.5) * 0.5 = 0.75, before the lengthwise force term is added.
            const F s = add(rec.slip_shares[0], mul(sub(kOne, k), rec.slip_shares[1]));
            const F h = is_zero(scale) ? sign_zero(scale) : mul(scale, kHalf);
            const F d = mul(div(f, h), rec.slip_shares[3]);
            F weight = add(s, d);
            if (compare(weight, kTwo) > 0) weight = kTwo;
            else if (compare(weight, kMinusOne) < 0) weight = kMinusOne;
            a = mul(a, weight);
        }
        tyres = add(tyres, a);
    }
    const F x = limited(div(tyres, scale), kMinusOne, kOne);
    const std::size_t rough = course_kind == 2 ? 1 : 0;
    const F y = rules::pedal_curve(rec.curves[rough], x, nullptr);
    const F lim = rec.gains[1 + rough];
    const F gain = car.steer_class == 3 && class_index >= 0 && class_index < 3
                       ? rec.strengths[static_cast<std::size_t>(class_index)]
                       : kOne;
    F c;
    // The modes differ in what is limited first. With y = 0.6, lim = 0.5 and gain = 0.8, mode 1
    // gives 0.4, mode 2 gives 0.3 and the plain product 0.24.
    if (rec.bytes[3] == 1) c = mul(gain, limited(y, neg(lim), lim));
    else if (rec.bytes[3] == 2) c = mul(lim, limited(y, neg(gain), gain));
    else c = mul(mul(y, lim), gain);

    if (steer.offset_mode != 0) {
        for (int i = 0; i < n; ++i) {
            if (!front(i)) continue;
            const auto j = static_cast<std::size_t>(i);
            const F o = part.tire.steer_offset[j];
            const F e = steer.offset_mode == 2 ? sub(car.w[j].steer, o) : steer.offset_mode == 1 ? neg(o) : kZero;
            // tables() sets the mode to 0 when either limit byte is 0, so with values loaded there
            // this divisor is not zero.
            const F q = div(e, steer.offset_limit[layout.wheel_lever(i) & 1]);
            const F u = rules::pedal_curve(rec.offset_curve, q, nullptr);
            c = sub(add(c, mul(rec.offset[0], u)), mul(part.steer_offset_rate[j], rec.offset[1]));
        }
        c = limited(c, kMinusOne, kOne);
    }
    // Both positions are widened before subtracting, so the difference cannot wrap in a narrower
    // type.
    const std::int32_t moved = std::int32_t{car.wheel_pos} - std::int32_t{car.wheel_pos_prev};
    const F rate = moved == 0 ? sign_zero(rec.steering[0]) : mul(rec.steering[0], from_int(moved * 60));
    c = add(c, rate);
    c = add(c, mul(rec.steering[1], limited(car.steer_cmd, neg(rec.steering[2]), rec.steering[2])));
    // Filtering comes after the rate and steer terms, so c may lie outside -1..1 here; the limit
    // at the end brings it back.
    const F h = filtered(force, tables.mode_bytes[m], c, car.dt);

    F load = kZero;
    for (int i = 0; i < n; ++i) {
        if (!front(i)) continue;
        const auto j = static_cast<std::size_t>(i);
        const auto& w = car.w[j];
        const F cs = torv::ee::cos(w.steer);
        const F sn = torv::ee::sin(w.steer);
        const F ax = sub(mul(cs, car.lat.x), mul(sn, car.fwd.x));
        const F ay = sub(mul(cs, car.lat.y), mul(sn, car.fwd.y));
        const F az = sub(mul(cs, car.lat.z), mul(sn, car.fwd.z));
        const auto& g = car.g[j].normal;
        // The ground normal keeps its axes in another order: its y pairs with the car's z, and its
        // negated z with the car's y.
        const F z = add(add(add(kZero, mul(ax, g.x)), mul(ay, neg(g.z))), mul(az, g.y));
        load = add(load, mul(z, w.load));
    }
    const F spring = div(add(car.p.susp[0].k, kSpringBias), kSpringScale);
    F v = add(h, div(mul(mul(load, spring), rec.gains[0]), scale));
    if (steer.offset_mode == 0) {
        // Below 2 km/h the result is replaced by a term from the steer command alone. Its 5 degree
        // limit times the gain is 0.5, so standing force stays within half of full.
        const F speed = torv::ee::sqrt(add(mul(car.vel.x, car.vel.x), mul(car.vel.y, car.vel.y)));
        if (is_zero(speed) || compare(speed, kStandSpeed) < 0)
            v = is_zero(car.steer_cmd) ? sign_zero(car.steer_cmd)
                                       : mul(kStandGain, limited(car.steer_cmd, neg(kStandLimit), kStandLimit));
    }
    force.level = level_of(limited(v, kMinusOne, kOne));
}

} // namespace kelv::sim::forelap
