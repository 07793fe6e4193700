/*
 * Turns the wheels' slip, load and speed into what the player perceives: skid intensity and pitch,
 * smoke, dirt on the body, pad vibration and a draw mode. Surface numbers select a table kind, the
 * tables turn slip into effect levels, and the smoke levels of some surfaces add to the car's
 * dirt. Tyre effects keep state in the wheels between calls, so tire_effects is meant to run once
 * per step, while the rumble and draw mode only read the car.
 */
#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/forelap/forelap.h"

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
using torv::ee::constants::kOne;
using torv::ee::constants::kQuarter;
using torv::ee::constants::kTenth;
using torv::ee::constants::kThousandth;
using torv::ee::constants::kThreeQuarters;
using torv::ee::constants::kZero;

// A loaded wheel resets the counter to 6. After lift-off the effects are still computed for five
// calls, and the sixth brings the count to 0 and silences the wheel.
constexpr std::uint8_t kAirSteps = 6;
constexpr F kRollLoad{0x45191FFFu};   // 2449.9998
constexpr F kRollSlow{0x3FB1C71Bu};   // 1.3888887
constexpr F kRollRise{0x3E1374BDu};   // 0.144
constexpr F kDirtTop{0x3F4CCCCCu};    // 0.79999995
constexpr F kDriveRumble{0x3A2A7EF9u}; // 0.00065039
constexpr F kForceScale{0x46991FFFu};  // 19599.998
// A term at or above 0.333 becomes the float just below it, so the drive and brake terms together
// stay under 0.666.
constexpr F kTermCap{0x3EAA7EFAu};     // 0.333
constexpr F kTermTop{0x3EAA7EF9u};     // 0.33299997
constexpr F kRoughLoad{0x4537BFFFu};   // 2939.9998
constexpr F kRoughSpeed{0x3C800000u};  // 0.015625
constexpr F k256{0x43800000u};
constexpr std::uint8_t kRumbleTop = 127;
constexpr std::size_t kIntensity = 0, kPitch = 1, kSmoke = 2;
constexpr std::uint8_t kNoSmoke = 8;

F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }
// The sign cleared only for a nonzero exponent.
F size_of(F a) { return is_zero(a) ? a : magnitude(a); }
bool negative(F a) { return compare(a, kZero) < 0; }
bool positive(F a) { return compare(a, kZero) > 0; }
F unit(F v) { return negative(v) ? kZero : compare(v, kOne) > 0 ? kOne : v; }
int counted(const rules::WheelLayout& layout) { return std::min<int>(layout.wheels(), 4); }
bool rolling_surface(std::uint8_t s) { return s == 1 || s == 13; }

// At most 8 points reach the lookup, whatever count the curve carries.
F curve_at(const rules::SlideCurve& c, F x) {
    return torv::sim::exact::lookup(std::min<std::int16_t>(c.count, 8), c.x.data(), c.y.data(), x);
}

struct SlideIn {
    F angle;    // slip angle size
    F lateral;  // lateral slide speed
    F slide;    // signed slide speed
    F ratio;    // slip ratio
    F ramp_speed;
};

// The ramp is negative below the table's start speed; callers add it only when it is positive.
struct Looked {
    F size;
    F ramp;
};

// Flags in the tables decide whether each curve is read by a speed or by the angle or ratio. The
// two results combine as perpendicular parts: 0.3 and 0.4 give 0.5.
Looked slide_lookup(const rules::SlideTables& t, std::size_t c, std::uint32_t k, const SlideIn& in) {
    const rules::SlideRecord& blk = t.records[c][k];
    const F xa = t.lateral_uses_speed[c][k] != 0 ? in.lateral : in.angle;
    const F ya = curve_at(blk.lateral, xa);
    const F xb = t.longitudinal_uses_speed[c][k] != 0 ? in.slide : in.ratio;
    const F yb = curve_at(blk.longitudinal, xb);
    const F ramp = sub(in.ramp_speed, blk.ramp_start);
    return {torv::ee::sqrt(add(mul(yb, yb), mul(ya, ya))), ramp};
}

// Used in place of the slip tables on rolling surfaces, where the sound follows speed and load,
// not slip. Load counts from about 612 and fully from about 3062; speed counts from 1.39 and fully
// from about 8.33. A load of 1225 at speed 5 gives 0.25 x 0.52 = 0.13 before the gain.
void rolling_effect(torv::sim::exact::Wheel& w, const rules::SlideTables& t) {
    const F h = unit(sub(div(w.load, kRollLoad), kQuarter));
    const F v = magnitude(w.rim_speed);
    const F m = unit(mul(sub(v, kRollSlow), kRollRise));
    w.slip_intensity = mul(mul(m, h), t.rough_gain);
    // Both ends are tested first, so equal speed bounds never reach the division below.
    if (compare(v, t.rough_pitch_lo_speed) <= 0) {
        w.skid_pitch = t.rough_pitch_lo;
    } else if (compare(v, t.rough_pitch_hi_speed) >= 0) {
        w.skid_pitch = t.rough_pitch_hi;
    } else {
        const F rise = mul(sub(v, t.rough_pitch_lo_speed), sub(t.rough_pitch_hi, t.rough_pitch_lo));
        w.skid_pitch = add(t.rough_pitch_lo, div(rise, sub(t.rough_pitch_hi_speed, t.rough_pitch_lo_speed)));
    }
}

} // namespace

// Any number outside the listed ranges falls to kind 0, which adds no dirt.
std::uint32_t slide_kind(std::uint8_t surface) {
    if (surface >= 2 && surface <= 5) return 1;
    if (surface == 6 || (surface >= 12 && surface <= 14)) return 2;
    return 0;
}

void tire_effects(Car& car, const rules::WheelLayout& layout, const rules::SlideTables& slide,
                  std::uint8_t course_kind) {
    const int n = counted(layout);
    F emitted = kZero;
    for (int i = 0; i < n; ++i) {
        const auto j = static_cast<std::size_t>(i);
        auto& w = car.w[j];
        if (!is_zero(w.load)) {
            w.smoke_count = kAirSteps;
        } else {
            if (w.smoke_count != 0) --w.smoke_count;
            if (w.smoke_count == 0) {
                w.slip_intensity = kZero;
                w.skid_pitch = kOne;
                w.smoke_emit = kZero;
                continue;
            }
        }
        const std::uint8_t s = w.surface;
        const std::uint32_t k = slide_kind(s);
        SlideIn in;
        in.angle = size_of(car.t[j].slip_angle);
        // Rotates the hub velocity into the steered wheel's own axes; at steer 0, r is hub_vx and
        // the lateral part is hub_vy.
        const F c = torv::ee::cos(w.steer), sn = torv::ee::sin(w.steer);
        in.lateral = size_of(add(mul(w.hub_vy, c), mul(w.hub_vx, sn)));
        const F r = sub(mul(w.hub_vx, c), mul(w.hub_vy, sn));
        const F d = sub(r, w.rim_speed);
        // The sign is flipped when rolling backwards, so a rim slower than the ground gives a
        // positive slide either way: 20 against 15 and -20 against -15 both give 5.
        in.slide = negative(r) ? neg(d) : d;
        in.ratio = w.slip_ratio;
        in.ramp_speed = w.speed_ramp;
        if (rolling_surface(s)) {
            rolling_effect(w, slide);
        } else {
            const rules::SlideRecord& b0 = slide.records[kIntensity][k];
            Looked l0 = slide_lookup(slide, kIntensity, k, in);
            // The ramp is added before the zero test, so speed alone can start the sound. The base
            // is added only to a nonzero level, which keeps a wheel without slip silent.
            if (positive(l0.ramp)) l0.size = add(l0.size, mul(l0.ramp, b0.ramp_gain));
            if (!is_zero(l0.size)) l0.size = add(l0.size, b0.base);
            // Last step's intensity is kept before it is overwritten, because the pitch rule below
            // compares old and new. An odd-numbered wheel that leaves exactly the base level has
            // its pitch cut to three quarters for that step.
            const F old = w.slip_intensity;
            w.slip_intensity = l0.size;
            const rules::SlideRecord& b1 = slide.records[kPitch][k];
            const Looked l1 = slide_lookup(slide, kPitch, k, in);
            F p = add(b1.base, l1.size);
            if (positive(l1.ramp)) p = add(p, mul(b1.ramp_gain, l1.ramp));
            if ((i & 1) != 0 && compare(old, b0.base) == 0 && compare(old, w.slip_intensity) != 0)
                p = mul(p, kThreeQuarters);
            w.skid_pitch = p;
        }
        // Rolling surfaces join again here, so surface 13 takes its smoke from the kind 2 table.
        const rules::SlideRecord& b2 = slide.records[kSmoke][k];
        Looked l2 = slide_lookup(slide, kSmoke, k, in);
        if (positive(l2.ramp)) l2.size = add(l2.size, mul(b2.ramp_gain, l2.ramp));
        // Zeroed before the base is added, so this surface stays at 0.
        if (s == kNoSmoke) l2.size = kZero;
        if (!is_zero(l2.size)) l2.size = add(l2.size, b2.base);
        if (compare(l2.size, kOne) > 0) l2.size = kOne;
        w.smoke_emit = l2.size;
        if (k != 0) emitted = add(emitted, l2.size);
    }
    if (course_kind == 0 || course_kind == 255) emitted = mul(emitted, kEight);
    // Four wheels at full smoke with the factor 8 add 0.032 per unit of dt, so dirt climbs from 0
    // to its cap of 0.8 in 25 units.
    const F more = mul(mul(emitted, kThousandth), car.dt);
    F dirt = add(car.dirt, more);
    if (is_zero(dirt)) dirt = kZero;
    else if (compare(dirt, kDirtTop) > 0) dirt = kDirtTop;
    car.dirt = dirt;
}

// Gives no vibration when control is 1 or 2 or the driver kind is nonzero. For other cars only
// out[1] is written, and out[0] keeps the caller's value.
void pad_rumble(const Car& car, const rules::WheelLayout& layout, std::array<std::uint8_t, 2>& out) {
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        out = {0, 0};
        return;
    }
    const int n = counted(layout);
    int fronts = 0;
    F sb = kZero, sd = kZero, sq = kZero;
    for (int i = 0; i < n; ++i) {
        if (layout.wheel_end_mark(i) <= 0) continue;
        const auto& w = car.w[static_cast<std::size_t>(i)];
        ++fronts;
        sb = add(sb, w.fx_brake);
        sd = add(sd, w.fx_drive);
        sq = add(sq, mul(w.slip_ratio, w.slip_ratio));
    }
    if (fronts > 0) {
        // The drive force is weighted by the mean squared slip ratio plus 0.1: ratios of 0.2 and
        // 0.4 give 0.1 + 0.1 = 0.2. The 0.1 keeps some effect without slip.
        const F ms = div(sq, from_int(fronts));
        sd = mul(sd, add(ms, kTenth));
    }
    const auto capped = [](F v) { return compare(v, kTermCap) >= 0 ? kTermTop : v; };
    const F a = capped(mul(magnitude(sd), kDriveRumble));
    const F q = div(sb, kForceScale);
    // Squaring makes light braking faint: half the force scale gives 0.25.
    const F b = capped(mul(q, q));
    const F base = add(a, b);
    const F hit = positive(car.hit_rumble) ? add(mul(car.hit_rumble, kEight), kQuarter) : kZero;
    F springs = kZero, rough = kZero;
    // During a race hold the springs and rough ground are left out, while the drive, brake and hit
    // terms still count.
    if (car.race_hold == 0) {
        for (int i = 0; i < n; ++i) {
            const auto& w = car.w[static_cast<std::size_t>(i)];
            if (positive(w.damper_f)) springs = add(springs, torv::ee::min(div(w.damper_f, kForceScale), kOne));
            if (layout.wheel_end_mark(i) > 0 && rolling_surface(w.surface)) {
                const F r = magnitude(mul(div(w.load, kRoughLoad), mul(car.speed, kRoughSpeed)));
                rough = add(rough, torv::ee::min(r, kQuarter));
            }
        }
    }
    // The strongest source wins, so a hit is not added on top of rough ground. A level of 0.25
    // gives 64, and from about 0.5 upwards the result stays at 127.
    const F level = torv::ee::max(torv::ee::max(add(springs, rough), base), hit);
    out[1] = is_zero(level) ? 0 : static_cast<std::uint8_t>(std::clamp<std::int32_t>(to_int(mul(level, k256)), 0, kRumbleTop));
}

// Only the ghost field decides; the two unnamed arguments have no effect.
std::uint32_t draw_mode(const Car& car, std::uint32_t, std::uint32_t) { return car.ghost == 0 ? 3 : 1; }

} // namespace kelv::sim::forelap
