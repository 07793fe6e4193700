/*
 * Fixes the engine's angle wrap and difference to one release and builds a weighted blend on them.
 */
#include "game/sim/rules/angle.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/angle.h"

namespace kelv::sim::rules {

namespace {

using torv::sim::Program;

constexpr Program kRelease = Program::ombrel_third_asia;
using torv::ee::constants::kZero;
constexpr F kUpper{0x40490FD9u};
using torv::ee::constants::kPi;
constexpr F kLower = kPi;
using torv::ee::constants::kTwoPi;

} // namespace

F angle_diff(F a, F b) { return torv::sim::exact::angle_diff(a, b, kRelease); }

F angle_blend(F wa, F a, F wb, F b) {
    F first = torv::sim::exact::angle_wrap(a, kRelease);
    F last = torv::sim::exact::angle_wrap(b, kRelease);
    const F d = torv::ee::sub(first, last);
    // Raises the smaller angle by a full turn when the gap passes half a turn. Wrapped values of
    // 170 and -170 degrees become 170 and 190, so equal halves blend to 180 rather than 0.
    if (d > kZero && d > kUpper) last = torv::ee::add(last, kTwoPi);
    else if (d < kZero && F{d.bits & 0x7FFFFFFFu} > kLower) first = torv::ee::add(first, kTwoPi);
    // The raised copy can push the sum out of range, hence the last wrap.
    return torv::sim::exact::angle_wrap(torv::ee::add(torv::ee::mul(wa, first), torv::ee::mul(wb, last)), kRelease);
}

} // namespace kelv::sim::rules
