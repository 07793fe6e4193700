/*
 * Turns four bytes of a car's Spec into two switching speeds and a rate, then on each call picks a
 * target level and moves the real level towards it by at most rate × dt. speed_part_params must
 * fill near.x1078 first, because the share, the brake rule and the step read their thresholds
 * there. The state bytes in the near part carry the last decision to the next call, so coming out
 * and going back can use different thresholds and the part does not flutter around one speed.
 */
#include "game/sim/rules/speed_part.h"

#include "engine/base/ee_constants.h"
#include "game/sim/record/spec.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kZero;
using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kTen;
constexpr F kThreeHundred{0x43960000u};
using torv::ee::constants::kKmh; // 0.27777776
using torv::ee::constants::kTenth;
constexpr F kBrakeHeld = kTenth; // 0.099999994
using torv::ee::constants::kGravity;
constexpr F kLateralOff{0x3E4CCCCCu};   // 0.19999999
constexpr F kRestLevel{0x3E1D89D8u};    // 0.15384614
constexpr F kHardBrakeSpeed{0x4031C71Au}; // 2.7777772
constexpr F kCrawl{0x3F0E38E3u};        // 0.5555555

constexpr std::uint32_t kPresent = spec_at::racing_24;

F kmh(std::uint8_t b) { return b ? mul(from_int(b), kKmh) : kZero; }

// The brake rule of kinds 4 and 5 on the first output.
F brake_target(const torv::sim::exact::Car& car, NearExtra& near) {
    auto& state = near.speed_part_state[0];
    F target = kZero;
    if (state != 0) {
        // Coming out needs the deploy speed and half pedal, staying out just the retract speed and
        // a tenth: with 80 and 120 km/h the part stays out at 100 on a light pedal.
        if (car.speed >= near.x1078[0] && car.brake_pedal >= kBrakeHeld) {
            // A state such as 2, left by kind 6, keeps the target at zero until the hold test
            // fails and resets it.
            if (state == 1) target = kOne;
        } else {
            state = 0;
        }
    }
    if (state == 0 && car.speed >= near.x1078[1] && car.brake_pedal >= kHalf) {
        state = 1;
        target = kOne;
    }
    return target;
}

void move(F& output, F target, F rate, F dt) {
    if (output < target) {
        const F next = add(output, mul(rate, dt));
        // Landing exactly on the target makes both comparisons false on the next call, so the
        // level rests there without oscillating.
        output = target < next ? target : next;
    } else if (target < output) {
        const F next = sub(output, mul(rate, dt));
        output = next < target ? target : next;
    }
}

} // namespace

F twice(F v) {
    const std::uint32_t e = torv::ee::exponent_field(v);
    if (e == 0) return v;
    if (e == 255) return (v.bits & torv::ee::kSignBit) | torv::ee::kMaxMagnitude;
    // Adds one to the exponent field: 1.5 (0x3FC00000) becomes 3.0 (0x40400000).
    return v.bits + (1u << 23);
}

void speed_part_params(NearExtra& near, const Spec& spec) {
    near.x1078 = {kZero, kZero, kZero};
    if (spec.u8(kPresent) == 0) return;
    near.x1078[0] = kmh(spec.u8(kPresent + 1));
    near.x1078[1] = kmh(spec.u8(kPresent + 2));
    const std::uint8_t travel = spec.u8(kPresent + 3);
    // The byte counts tenths of a second for the full travel: 5 gives 10 / 5 = 2 levels per
    // second, so half a second. Zero would divide by zero and takes a very fast rate instead.
    near.x1078[2] = travel ? div(kTen, from_int(travel)) : kThreeHundred;
}

F speed_part_share(const NearExtra& near, F speed) {
    const F retract = near.x1078[0];
    const F deploy = near.x1078[1];
    // These two tests also guard the division: a speed that passes both lies strictly between the
    // limits, so the width is above zero. With 20 and 40, a speed of 25 gives 0.25.
    if (speed <= retract) return kZero;
    if (speed >= deploy) return kOne;
    return div(sub(speed, retract), sub(deploy, retract));
}

void speed_part(torv::sim::exact::Car& car, NearExtra& near, std::uint8_t kind, F& level) {
    if (kind == 0) return;
    auto& state = near.speed_part_state[0];
    auto& state2 = near.speed_part_state[1];
    const F retract = near.x1078[0];
    const F deploy = near.x1078[1];
    F target = kZero;
    F target2 = kZero;
    switch (kind) {
    case 1:
        if (state != 0) {
            if (car.speed >= retract) {
                if (state == 1) target = kOne;
            } else {
                state = 0;
            }
        }
        if (state == 0 && car.speed >= deploy) {
            state = 1;
            target = kOne;
        }
        break;
    case 2: target = speed_part_share(near, car.speed); break;
    case 4: {
        target = brake_target(car, near);
        const F g = div(car.a_y, kGravity);
        // The lateral output engages at 0.5 g and lets go below 0.2 g. Changing sides passes
        // through state 0, so the opposite side can engage on the next call at the earliest.
        if (state2 == 0) {
            if (g >= kHalf) {
                state2 = 1;
                target2 = kOne;
            } else if (g <= -kHalf) {
                state2 = 2;
                target2 = kMinusOne;
            }
        } else if (state2 == 1) {
            if (g < kLateralOff) state2 = 0;
            else target2 = kOne;
        } else if (state2 == 2) {
            if (torv::ee::is_zero(g) || g >= kZero || -g < kLateralOff) state2 = 0;
            else target2 = kMinusOne;
        }
        break;
    }
    case 5: target = brake_target(car, near); break;
    case 6: {
        const bool hard = car.speed > kHardBrakeSpeed && car.brake_pedal >= kHalf;
        if (state == 0) {
            if (hard) {
                state = 2;
                target = kOne;
            } else if (car.speed >= deploy) {
                state = 1;
                target = kRestLevel;
            }
        } else if (state == 1) {
            if (hard) {
                state = 2;
                target = kOne;
            } else if (car.speed < retract) {
                state = 0;
            } else {
                target = kRestLevel;
            }
        } else if (state == 2) {
            if (car.brake_pedal >= kBrakeHeld) {
                if (car.speed >= kCrawl) target = kOne;
                else state = 0;
            } else {
                // Once out, the part falls back to the resting level down to the retract speed;
                // the deploy speed is not asked for again.
                state = car.speed >= retract ? 1 : 0;
                target = state == 1 ? kRestLevel : kZero;
            }
        }
        break;
    }
    default: break; // 3 and 7 or more: stowed
    }
    move(level, target, near.x1078[2], car.dt);
    // The lateral level spans -1 to 1, twice the range of the first, so the doubled rate crosses
    // it in the same time.
    if (kind == 4) move(near.level2, target2, twice(near.x1078[2]), car.dt);
}

} // namespace kelv::sim::rules
