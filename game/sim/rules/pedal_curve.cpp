/*
 * Builds bent pedal curves and evaluates them. pedal_curve_of turns a kind and a percentage into
 * shift, offset and gain; pedal_curve applies them to the input's magnitude and then puts the sign
 * back. The coefficients are solved so that, rounding aside, 0 stays 0 and 1 stays 1 in the three
 * shapes, and the percentage sets the bend between. Both functions branch on the same kind
 * numbers, so a new shape needs a branch in each.
 */
#include "game/sim/rules/pedal_curve.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/car.h"
#include "game/sim/rules/speed_part.h"
#include "game/sim/record/wheel_layout.h"

#include <algorithm>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::mul;

using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kFour;
using torv::ee::constants::kEight;
using torv::ee::constants::kHundredth;
using torv::ee::constants::kThousandth;
constexpr F kSlopeFloor = kHundredth; // 0.01

F neg(F a) { return F{a.bits ^ 0x80000000u}; }

} // namespace

PedalCurve pedal_curve_of(std::uint32_t kind, int percent) {
    PedalCurve c;
    c.kind = kind;
    // The cast turns a negative percentage into 100, but the branches test `percent` itself first,
    // so a negative one acts like 0.
    const auto capped = std::min(static_cast<std::uint32_t>(percent), 100u);
    const F k = mul(torv::ee::from_int(static_cast<std::int32_t>(capped)), kHundredth);
    if (kind == 3) {
        // Mixes a share of x^8 with a linear rest, the two adding up to 1. At 30 percent an input
        // of 0.5 gives 0.3 x 0.0039 + 0.7 x 0.5, about 0.351.
        c.gain = percent <= 0 ? F{} : k;
        c.offset = add(kOne, neg(c.gain));
        c.shift = F{};
    } else if (kind == 2) {
        // Runs backwards: 100 is the plain square root, while 0 gives gain 2, shift -0.5625 and
        // offset -1.5, so an input of 1 yields 2 x 1.25 - 1.5 = 1.
        const F o = percent < 100 ? mul(torv::ee::from_int(100 - std::max(percent, 0)), kHundredth) : F{};
        const F d = add(kOne, o);
        const F e = mul(d, d);
        const F g = add(e, kMinusOne);
        const F j = mul(g, g);
        const F q = mul(e, kFour);
        const F r = div(neg(j), q);
        const F kk = torv::ee::sqrt(neg(r));
        c.shift = r;
        c.offset = mul(neg(d), kk);
        c.gain = d;
    } else if (kind == 1) {
        F f = kThousandth;
        // The floor keeps the division by 2f finite. At 50 the gain is 0.5, the shift -0.5 and the
        // offset -0.125, which amounts to 0.5x^2 + 0.5x.
        if (percent > 0) f = torv::ee::is_zero(k) || torv::ee::compare(k, kThousandth) < 0 ? kThousandth : k;
        const F f2 = twice(f);
        const F o = add(kOne, neg(f));
        const F v = div(neg(o), f2);
        const F w = mul(neg(f), v);
        c.shift = v;
        c.offset = mul(w, v);
        c.gain = f;
    }
    return c;
}

F pedal_curve(const PedalCurve& curve, F x, F* slope) {
    const bool negative = !torv::ee::is_zero(x) && (x.bits & 0x80000000u) != 0;
    const F a = torv::ee::is_zero(x) ? F{} : F{x.bits & 0x7FFFFFFFu};
    F y = a;
    F s = kOne;
    if (curve.kind == 3) {
        const F x2 = mul(a, a);
        const F x4 = mul(x2, x2);
        const F x3 = mul(a, x2);
        const F t8 = mul(x4, mul(curve.gain, x4));
        y = add(t8, mul(curve.offset, a));
        if (slope) s = add(mul(mul(mul(curve.gain, kEight), x4), x3), curve.offset);
    } else if (curve.kind == 2) {
        const F r = torv::ee::sqrt(add(a, neg(curve.shift)));
        y = add(mul(curve.gain, r), curve.offset);
        if (slope) {
            const F m{r.bits & 0x7FFFFFFFu};
            // The root's slope grows without bound as r nears 0; with the floor, a gain of 1 gives
            // at most 50.
            const F floor = torv::ee::is_zero(r) || torv::ee::compare(m, kSlopeFloor) < 0 ? kSlopeFloor : r;
            s = div(curve.gain, twice(floor));
        }
    } else if (curve.kind == 1) {
        const F w = add(a, neg(curve.shift));
        y = add(mul(mul(curve.gain, w), w), curve.offset);
        if (slope) s = mul(twice(curve.gain), w);
    }
    if (slope) *slope = s;
    if (negative) y.bits |= 0x80000000u;
    return y;
}

void brake_pedal(torv::sim::exact::Car& car, const WheelLayout& layout, F value) {
    car.brake_pedal = value;
    for (int i = 0; i < layout.wheel_count(); ++i) car.w[i].brake = value;
}

} // namespace kelv::sim::rules
