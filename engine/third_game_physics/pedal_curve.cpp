/*
 * Shapes an input's size by a quadratic or square-root law, then restores its sign: kind 1, gain
 * 2, offset 1, base 3 takes -3 to -11.
 */
#include "engine/third_game_physics/pedal_curve.h"

#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

F pedal_curve(const PedalCurve& c, F x) {
    if (c.kind != 1 && c.kind != 2) return x;
    const F d = ee::sub(magnitude(x), c.offset);
    const F shaped = c.kind == 1 ? ee::add(ee::mul(ee::mul(c.gain, d), d), c.base) : ee::add(ee::mul(c.gain, ee::sqrt(d)), c.base);
    return is_negative(x) ? F(shaped.bits ^ ee::kSignBit) : shaped;
}

} // namespace torv::sim::exact
