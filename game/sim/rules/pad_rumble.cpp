/*
 * Turns the forces on a car's wheels into one vibration byte. Four terms are built: drive with
 * slip, braking, hits, and a ground term from dampers and rough surfaces. Drive and braking are
 * added; then the largest of that sum, the ground term and the hit term is scaled to 0..127. The
 * car is only read, so nothing is carried from one call to the next.
 */
#include "game/sim/rules/pad_rumble.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"

#include <algorithm>

namespace kelv::sim::rules {

namespace {

using torv::ee::F;

using torv::ee::constants::kOne;
using torv::ee::constants::kTenth;
constexpr F kSlipBase = kTenth; // 0.099999994
constexpr F kDriveScale{0x3A2A7EF9u}; // 0.00065039058
constexpr F kTermCap{0x3EAA7EFAu};    // 0.333
constexpr F kTermTop{0x3EAA7EF9u};    // 0.33299997
constexpr F kForceScale{0x46991FFFu}; // 19599.998
using torv::ee::constants::kHundredth;
constexpr F kHitFloor = kHundredth; // 0.0099999998
using torv::ee::constants::kEight;
constexpr F kHitGain = kEight; // 8.0
using torv::ee::constants::kQuarter;
constexpr F kLoadScale{0x4537BFFFu};  // 2939.9998
constexpr F kSpeedScale{0x3C800000u}; // 0.015625
constexpr F kLevelScale{0x43800000u}; // 256.0

constexpr F abs_of(F v) { return F{v.bits & 0x7FFFFFFFu}; }
// Gives at most kTermTop, one bit below the cap, so drive and braking together stay under 0.666.
constexpr F capped(F v) { return v < kTermCap ? v : kTermTop; }
constexpr bool rough(std::uint8_t s) { return s == 1 || s == 10 || s == 11 || s == 21; }

} // namespace

void pad_rumble(const torv::sim::exact::Car& car, const WheelLayout& layout, std::array<std::uint8_t, 2>& out) {
    if (car.control == 1 || car.control == 2 || car.driver_kind != 0) {
        out[0] = 0;
        out[1] = 0;
        return;
    }
    const int n = layout.wheel_count();
    F fb{}, fd{}, s{};
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (layout.wheel_end_mark(i) <= 0) continue;
        const auto& w = car.w[static_cast<std::size_t>(i)];
        fb = torv::ee::add(fb, w.fx_brake);
        fd = torv::ee::add(fd, w.fx_drive);
        s = torv::ee::add(s, torv::ee::mul(w.slip_ratio, w.slip_ratio));
        ++k;
    }
    // Mean squared slip scales the drive force, and the added 0.1 keeps some rumble when nothing
    // slips: 2000 of drive at zero slip gives 200, then 0.13, which ends as level 33. With no
    // front wheel counted, the division by k is skipped.
    if (k > 0) fd = torv::ee::mul(fd, torv::ee::add(torv::ee::div(s, torv::ee::from_int(k)), kSlipBase));
    const F q = capped(torv::ee::mul(abs_of(fd), kDriveScale));
    const F v = torv::ee::div(fb, kForceScale);
    const F a = capped(torv::ee::mul(v, v));
    // Hits at or below 0.01 give nothing; above that the term starts from a quarter, so a hit of
    // 0.02 gives 0.41.
    const F b = car.hit_rumble > kHitFloor ? torv::ee::add(torv::ee::mul(car.hit_rumble, kHitGain), kQuarter) : F{};
    const F c = torv::ee::add(q, a);
    F p{}, r{};
    if (layout.wheels() != 0 && car.race_hold == 0) {
        for (int i = 0; i < n; ++i) {
            const auto& w = car.w[static_cast<std::size_t>(i)];
            if (w.damper_f > F{}) p = torv::ee::add(p, torv::ee::min(torv::ee::div(w.damper_f, kForceScale), kOne));
            if (layout.wheel_end_mark(i) > 0 && rough(w.surface)) {
                const F load = torv::ee::div(w.load, kLoadScale);
                const F pace = torv::ee::mul(car.speed, kSpeedScale);
                r = torv::ee::add(r, torv::ee::min(abs_of(torv::ee::mul(load, pace)), kQuarter));
            }
        }
    }
    const F f = torv::ee::add(p, r);
    F l = f < c ? c : f;
    if (l < b) l = b;
    // Anything from about 0.5 up saturates at 127.
    out[1] = static_cast<std::uint8_t>(std::min(torv::ee::to_int(torv::ee::mul(l, kLevelScale)), 127));
}

} // namespace kelv::sim::rules
