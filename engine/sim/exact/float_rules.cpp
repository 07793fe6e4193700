/*
 * Folds both arguments into the first quadrant, takes the arctangent there, then restores the
 * quadrant from the saved signs.
 */
#include "engine/sim/exact/float_rules.h"

#include "engine/base/ee_math.h"

namespace torv::sim::exact {

torv::ee::F atan2(const Behaviour& b, torv::ee::F y, torv::ee::F x) {
    using torv::ee::F;
    using torv::ee::kMaxMagnitude;
    using torv::ee::kSignBit;
    const int release = detail::effective(b, Rule::atan2f);
    if (release <= 2) return torv::ee::atan2(y, x);
    const bool y_zero = torv::ee::is_zero(y), x_zero = torv::ee::is_zero(x);
    if (y_zero && x_zero) return F(0u);
    const bool x_negative = !x_zero && (x.bits & kSignBit);
    const bool y_negative = !y_zero && (y.bits & kSignBit);
    const F ay = y_negative ? F(y.bits & kMaxMagnitude) : y;
    const F ax = x_negative ? F(x.bits & kMaxMagnitude) : x;
    // Anything is_zero accepts counts as magnitude 0, so the integer comparison below orders the
    // two magnitudes.
    const std::uint32_t my = y_zero ? 0u : y.bits & kMaxMagnitude;
    const std::uint32_t mx = x_zero ? 0u : x.bits & kMaxMagnitude;
    const F half_pi = release <= 5 ? F(0x3FC90FDBu) : F(0x3FC90FDAu);
    const F pi = release <= 5 ? F(0x40490FDBu) : F(0x40490FDAu);
    // The larger magnitude is the divisor, and it is nonzero because two zeros returned earlier.
    // For y = 1, x = −1 this gives pi/4, and the next step makes it 3pi/4.
    F r = my < mx ? torv::ee::atan(torv::ee::div(ay, ax)) : torv::ee::sub(half_pi, torv::ee::atan(torv::ee::div(ax, ay)));
    if (x_negative) r = torv::ee::sub(pi, r);
    if (y_negative) r.bits ^= kSignBit;
    return r;
}

} // namespace torv::sim::exact
