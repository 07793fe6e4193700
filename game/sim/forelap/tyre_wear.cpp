/*
 * Sets each wheel's wear state at the start, adds wear step by step, raises pit bits in `x535` and
 * moves the wheels' flaps. `tyres_start` writes the wear and grip that `tire_wear` adds to and
 * `wear_flags` judges, so it has to come first. A zero `wear_limit` switches off both the wear and
 * the grip test. `flaps` shares only the wheels and the time step with the others, and draws from
 * the caller's random stream.
 */
#include "engine/base/ee_constants.h"
#include "engine/sim/exact/vu0_random.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/tire.h"

#include <cstdint>

namespace kelv::sim::forelap {

namespace {

using torv::ee::add;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::ee::to_int;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kOne;
using torv::ee::constants::kZero;

constexpr F kByteTop{0x437F0000u}; // 255.0
constexpr std::uint8_t kFlaggedGround = 0x10;
constexpr std::uint8_t kPitTaken = 0x08;
constexpr std::uint8_t kPitNeeded = 0x04;

bool negative(F v) { return v < kZero; }
bool positive(F v) { return v > kZero; }

} // namespace

void tyres_start(Car& car, const CarPart& part, const torv::sim::exact::WearParams& wear) {
    const int n = part.layout.wheel_count();
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        w.wear = kZero;
        w.wear_grip = kOne;
        w.wear_byte = 0;
        w.wear_level = 0;
        w.brake_heat = kZero;
        // With wear on, these values replace the fresh ones above. A negative start wear is
        // allowed: `wear_flags` ignores such a wheel's grip until its wear reaches zero.
        if (!is_zero(wear.wear_limit)) {
            w.wear = wear.start_wear;
            w.wear_level = negative(wear.start_wear) ? -63 : 0;
            w.wear_grip = sub(kOne, wear.start_grip_loss);
        }
    }
}

void tire_wear(Car& car, const CarPart& part, const torv::sim::exact::WearParams& wear) {
    const rules::WheelLayout& layout = part.layout;
    const int n = layout.wheel_count();
    if (is_zero(wear.wear_limit) || n == 0) return;
    // Cleared before the flagged exit and the skipped wheels below, so a wheel that gains no wear
    // shows 0, not the last step's value.
    for (int i = 0; i < n; ++i) car.w[static_cast<std::size_t>(i)].wear_byte = 0;
    if ((car.x535 & kFlaggedGround) != 0) return;
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        if (w.surface == 1 || is_zero(w.load)) continue;
        const std::size_t k = layout.wheel_axle(i) & 1u;
        F d = add(car.p.wear_load_offset[k], mul(w.load, car.p.wear_load_gain[k]));
        // A light load with a negative offset must not undo wear: offset -100, gain 0.5 and load
        // 150 give -25, taken as 0.
        if (negative(d)) d = kZero;
        const rules::Tire& rec = rules::tire_record(part.tire, layout, i, w.surface);
        const F s = wear.wear_scale < w.slip_intensity ? wear.wear_scale : w.slip_intensity;
        const F r = mul(s, rec.wear_rate);
        const F g = mul(r, d);
        const F shown = mul(r, kByteTop);
        w.wear = add(w.wear, mul(g, car.dt));
        // The range test comes before the cast, which would keep only the low eight bits and show
        // 256 as 0. A rate `r` of 2 gives 510, so the byte is 255.
        const F size = shown.bits & torv::ee::kMaxMagnitude;
        w.wear_byte = size <= kByteTop ? static_cast<std::uint8_t>(to_int(shown)) : 255;
    }
}

void wear_flags(Car& car, const CarPart& part, const torv::sim::exact::WearParams& wear, const PitRule& rule) {
    if (rule.on != 1 || (car.x535 & kPitTaken) != 0) return;
    const int n = part.layout.wheel_count();
    bool ok = true;
    if (!is_zero(wear.wear_limit))
        for (int i = 0; i < n; ++i) {
            const auto& w = car.w[static_cast<std::size_t>(i)];
            if (!negative(w.wear) && w.wear_grip < wear.grip_keep) ok = false;
        }
    const std::int8_t c = car.control;
    // Only control 0 under mode 4 also looks at the wheels' `x28` marks; every other case goes by
    // grip alone.
    if (c != 0 || rule.mode != 4 || n == 0) {
        if (ok) return;
    } else {
        bool marked = false;
        for (int i = 0; i < n; ++i) marked = marked || car.w[static_cast<std::size_t>(i)].x28 != 0;
        if (ok && !marked) return;
    }
    // Controls 1 and 2 also get the bit that ends later calls at the top; the others are tested
    // again each call. Nothing here clears either bit.
    const std::uint8_t bits = c == 1 || c == 2 ? kPitNeeded | kPitTaken : kPitNeeded;
    car.x535 = static_cast<std::uint8_t>(car.x535 | bits);
}

void flaps(Car& car, const CarPart& part, const StepTables& step, torv::Vu0Random& random) {
    const rules::WheelLayout& layout = part.layout;
    const int n = layout.wheel_count();
    for (int i = 0; i < n; ++i) {
        auto& w = car.w[static_cast<std::size_t>(i)];
        const F f = w.flap, v = w.flap_v, hx = w.hub_vx;
        F acc = mul(car.a_x, step.flap_accel);
        const F ahead = sub(kOne, f);
        // The room left in the direction of the push: at flap 0.25 it is 0.75 forwards and 1.25
        // backwards.
        const F room = negative(hx) ? add(kOne, f) : ahead;
        if (mul(torv::sim::exact::vu0_random(random), room) < step.flap_kick_chance)
            acc = add(acc, mul(hx, mul(ahead, step.flap_kick)));
        const std::size_t axle = layout.wheel_axle(i) & 1u;
        if (part.tire.tire_index[axle][w.surface % 24] != 0 && positive(hx) && positive(w.load)) {
            // This second draw happens only under the conditions above, so a wheel uses one or two
            // numbers. Reordering the tests or wheels changes the random sequence for all that
            // follows.
            if (mul(torv::sim::exact::vu0_random(random), ahead) < step.flap_rough_chance)
                acc = add(acc, mul(mul(ahead, step.flap_rough), w.rim_speed));
        }
        const F a = sub(sub(acc, mul(f, step.flap_spring)), mul(v, step.flap_damping));
        F v2 = add(v, mul(a, car.dt));
        // Uses the new speed, not the old: from rest, acceleration 10 over 0.1 s gives speed 1 and
        // flap 0.1.
        F f2 = add(f, mul(v2, car.dt));
        if (f2 < kMinusOne) {
            f2 = kMinusOne;
            v2 = kZero;
        }
        if (f2 > kOne) {
            f2 = kOne;
            v2 = kZero;
        }
        w.flap = f2;
        w.flap_v = v2;
    }
}

} // namespace kelv::sim::forelap
