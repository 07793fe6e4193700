/*
 * The fraction is not clamped, so 1.5 extrapolates to 1.5 × previous − 0.5 × current.
 */
#include "engine/sim/exact/drawn.h"

namespace torv::sim::exact {

torv::ee::F drawn(torv::ee::F previous, torv::ee::F current, torv::ee::F fraction) {
    using namespace torv::ee;
    return add(mul(previous, fraction), mul(current, sub(F{0x3F800000u}, fraction)));
}

} // namespace torv::sim::exact
