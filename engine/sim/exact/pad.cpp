/*
 * Limits a value's change per call, and picks a clutch request by testing cases in order, where
 * the first match writes the request and returns.
 */
#include "engine/sim/exact/pad.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program.h"

namespace torv::sim::exact {

using torv::ee::F;

void slew(F& value, F target, F step) {
    // A step landing on a value equal to the target (two zeros) takes the target's bits.
    if (value < target) {
        // With value 0.9, target 1 and step 0.25 the sum overshoots, so the target itself is
        // stored.
        const F x = torv::ee::add(value, step);
        value = x < target ? x : target;
    } else if (value > target) {
        const F x = torv::ee::sub(value, step);
        value = x > target ? x : target;
    }
}

void pad_clutch(Car& car, const PadFrame& frame, std::uint8_t style) {
    using torv::ee::constants::kOne;
    if (car.race_hold != 0 || car.hold != 0 || car.driver_kind == 8) {
        car.clutch_req = F{};
        return;
    }
    if (style == 6 && (frame.pad_shift != 0 || frame.pad_reverse != 0)) {
        car.clutch_req = F{};
        return;
    }
    if (style == 3) {
        // The pedal is read before it is cleared. A pedal of 0.25 requests 0.75 and cancels
        // pending shift and reverse requests; a full pedal requests 0 and leaves them alone.
        const F x = car.brake_pedal;
        car.brake_pedal = F{};
        const F c = torv::ee::sub(kOne, x);
        if (torv::ee::is_zero(c)) {
            car.clutch_req = F{};
        } else {
            car.clutch_req = c;
            car.reverse_req = 0;
            car.shift_req = 0;
        }
        return;
    }
    const int rel = static_cast<int>(car.emulation.follows(Rule::pad_clutch));
    // From release 6 on both thresholds are one unit lower in the last place, which matters only
    // for values right at the limit.
    const F h1{rel < 6 ? 0x3F4CCCCDu : 0x3F4CCCCCu};
    const F s1{rel < 6 ? 0x3E8E38E4u : 0x3E8E38E3u};
    if (car.p.d.driven_axle == 1 && car.handbrake > h1) {
        car.clutch_req = F{};
        return;
    }
    if (rel >= 3 && (car.p.d.kind == 1 || car.p.d.kind == 2) && car.handbrake > h1) {
        const F v = torv::ee::sqrt(torv::ee::add(torv::ee::mul(car.speed, car.speed),
                                                 torv::ee::mul(car.lat_speed, car.lat_speed)));
        if (torv::ee::is_zero(v) || v < s1) {
            car.clutch_req = F{};
            return;
        }
    }
    // 0x3E7FFFFF is the last float below 0.25, so a pedal of exactly 0.25 already drops the
    // request to 0.
    if (car.clutch == 0)
        car.clutch_req = car.brake_pedal > F{0x3E7FFFFFu} ? F{} : kOne;
    else
        car.clutch_req = static_cast<int>(car.rpm) >= static_cast<int>(car.p.e.idle) ? kOne : F{};
}

} // namespace torv::sim::exact
