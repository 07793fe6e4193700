/*
 * Evaluates each turbo stage as a piecewise curve of engine speed and adds the stages to 1.0.
 * boost goes through boost_raw and boost_parts down to turbo_part, and it alone applies the cap,
 * so callers of the other two get the uncapped sum.
 */
#include "engine/third_game_physics/turbo.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {
using torv::ee::constants::kQuarter;
}

F turbo_part(std::int16_t knee, std::uint8_t shape, F peak, F coef, std::int16_t r, LinearOrder order) {
    using namespace torv::ee;
    const F d = from_int(static_cast<std::int32_t>(r) - knee);
    if (r < knee) {
        switch (shape) {
        case 2: {
            const F p = order == LinearOrder::speed_first ? mul(from_int(r), peak) : mul(peak, from_int(r));
            // A knee of 4000 with a peak of 0.8 gives 0.2 at speed 1000.
            return div(p, from_int(knee));
        }
        case 1: {
            const F p = mul(coef, from_int(r));
            return mul(p, from_int(r));
        }
        case 0: {
            const F p = mul(coef, d);
            const F q = mul(p, d);
            return sub(peak, q);
        }
        default: return F{};
        }
    }
    if (static_cast<std::int32_t>(r) >= 3 * static_cast<std::int32_t>(knee)) return F{};
    const F p = mul(coef, d);
    const F q = mul(p, d);
    // The quarter makes the fall twice as wide: 2000 above the knee loses what shape 0 loses 1000
    // below it. At the knee itself d is 0 and the part is the peak.
    const F s = mul(q, kQuarter);
    return sub(peak, s);
}

F turbo_stage(const Engine& e, std::int16_t rpm, int stage) {
    return turbo_part(e.turbo_knee[stage], e.turbo_shape[stage], e.turbo_peak[stage], e.turbo_coef[stage], rpm,
                      LinearOrder::speed_first);
}

F boost_parts(const Engine& e, std::int16_t a, std::int16_t b, LinearOrder order, std::array<F, 2>& parts) {
    parts = {};
    F t{};
    const std::int16_t speed[2] = {a, b};
    for (int s = 0; s < 2; ++s) {
        // The skip matters for shape 1, which ignores the peak below the knee and would otherwise
        // still add boost.
        if (ee::is_zero(e.turbo_peak[s])) continue;
        parts[s] = turbo_part(e.turbo_knee[s], e.turbo_shape[s], e.turbo_peak[s], e.turbo_coef[s], speed[s], order);
        t = ee::add(t, parts[s]);
    }
    return ee::add(kOne, t);
}

F boost_raw(const Engine& e, std::int16_t a, std::int16_t b) {
    std::array<F, 2> parts;
    return boost_parts(e, a, b, LinearOrder::speed_first, parts);
}

F boost(const Engine& e, std::int16_t a, std::int16_t b) {
    const F m = ee::add(kOne, e.boost_max);
    const F raw = boost_raw(e, a, b);
    return ee::compare(m, raw) < 0 ? m : raw;
}

} // namespace torv::sim::exact
