/*
 * Turns a built car's torque curve, power cap and gear fields into display figures, all in console
 * arithmetic. engine_figures sweeps the curve in 100 rpm steps, passing each torque through the
 * condition factor and then capped_torque before the units change, and collects curve points and
 * peaks in the same pass. engine_condition computes a factor from the limits that condition_limits
 * reads out of the program. The grouping and order of the float operations can change the last
 * bits of a result, so keep them when editing.
 */
#include "game/sim/engine_figures.h"

#include "engine/base/ee_constants.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/convert.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelv::sim {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::F;
using torv::ee::mul;
using torv::ee::sub;

namespace {

using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
using torv::ee::constants::kSixty;
using torv::ee::constants::kTwoPi;
using torv::ee::constants::kRpmToRad;
using torv::ee::constants::kGravity;
constexpr F kPowerUnit{0x44330CCCu};   // 716.19995
constexpr F kReverseFrom{0xC2D17082u}; // -104.71974: 1000 rpm in rad/s, negated
constexpr F kForwardFrom{0x42D17082u};
constexpr F kFixedExtra{0x41598A02u};  // 13.596193: 10 kW in PS
constexpr F kKilowatt{0x3F3C49BAu};    // 0.7355
using torv::ee::constants::kHundredth;
constexpr F kTwoAndHalf{0x40200000u};

constexpr F neg(F a) { return a.bits ^ torv::ee::kSignBit; }
bool below(F a, F b) { return compare(a, b) < 0; }

// The exponent field raised by one: a signed zero for field 0, the largest magnitude of the
// sign for field 255.
constexpr F twice(F x) {
    const std::uint32_t field = torv::ee::exponent_field(x);
    if (field == 0) return x.bits & torv::ee::kSignBit;
    if (field == 255) return (x.bits & torv::ee::kSignBit) | torv::ee::kMaxMagnitude;
    // Raising the exponent leaves sign and fraction alone, so the doubling is exact.
    return x.bits + (1u << 23);
}

F omega(std::int32_t rpm) { return rpm == 0 ? F{} : mul(torv::ee::from_int(rpm), kRpmToRad); }

} // namespace

// Works on power, torque times angular speed. Up to the knee at cap × (1 − soft) the torque passes
// unchanged; from the cap upward power is held at cap × (1 − soft / 2); in between a parabola
// joins the two.
F capped_torque(const rules::EngineCopy& block, F t, F w) {
    if (block.power_cap_on == 0) return t;
    const F cap = block.power_cap, soft = block.power_cap_soft;
    const F p = mul(t, w);
    const F knee = mul(cap, sub(kOne, soft));
    if (!below(knee, p)) return t;
    F limit = mul(cap, sub(kOne, mul(soft, kHalf)));
    if (below(p, cap)) {
        const F gap = sub(cap, p);
        // With cap 100 and soft 0.2 the knee is 80 and the final limit 90. A power of 90 gives 90
        // − 10² / 40 = 87.5, and at 80 the formula gives 80, so the curve has no jump at the knee.
        limit = sub(limit, div(mul(gap, gap), mul(cap, twice(soft))));
    }
    const F q = div(limit, w);
    // Taking the smaller value means the cap can only lower the torque.
    return below(q, t) ? q : t;
}

EngineFigures engine_figures(const rules::EngineCopy& block, F factor) {
    EngineFigures e;
    e.rev_limit = block.rev_limit;
    // Without curve points the result carries the rev limit alone, with zero peaks and empty
    // lists.
    if (block.torque.n <= 0) return e;
    const auto count = static_cast<std::int16_t>(std::min<int>(block.torque.n, 24));
    for (std::int16_t i = 0; i < count; ++i) {
        const std::int64_t rpm = torv::ee::to_int(div(mul(block.torque.x[i], kSixty), kTwoPi));
        // Rounds to the nearest 100 rpm: 2449 becomes 2400 and 2450 becomes 2500.
        const std::int64_t rounded = (rpm + 50) / 100 * 100;
        // The list holds 16-bit speeds: one that does not fit is dropped, so that every kept
        // speed lies on the sweep's 100 rpm steps and has its curve entries.
        if (rounded < INT16_MIN || rounded > INT16_MAX) continue;
        // Keeps the list strictly rising, so points that round to the same speed appear once. The
        // single forward pass with `next` below relies on this.
        if (e.curve_rpms.empty() || rounded > e.curve_rpms.back()) e.curve_rpms.push_back(static_cast<std::int16_t>(rounded));
    }
    if (e.curve_rpms.empty()) return e;
    const std::int32_t top = std::max<std::int32_t>(block.rev_limit, e.curve_rpms.back());
    e.curve_power.reserve(e.curve_rpms.size());
    e.curve_torque.reserve(e.curve_rpms.size());
    // The sweep goes in runs of steps, each dividing its torques and then its powers together.
    constexpr std::int32_t kRun = 64;
    std::array<F, kRun> torque, power;
    std::size_t next = 0;
    for (std::int32_t from = e.curve_rpms.front(); from <= top; from += 100 * kRun) {
        // From 1000 to 8000 rpm there are 71 steps: a first run of 64, then 7 starting at 7400.
        const std::int32_t steps = std::min<std::int32_t>(kRun, (top - from) / 100 + 1);
        for (std::int32_t j = 0; j < steps; ++j) {
            const std::int32_t r = from + 100 * j;
            const F w = omega(r);
            F t = torv::sim::exact::lookup_bisect(count, block.torque.x.data(), block.torque.y.data(), w);
            t = mul(t, factor);
            // The cap compares torque times rad/s, so it has to act before the division by gravity
            // changes the torque's unit.
            torque[j] = capped_torque(block, t, w);
        }
        torv::ee::div_each(torque.data(), kGravity, torque.data(), static_cast<std::size_t>(steps));
        // Power comes from the torque already divided by gravity: 20 kgf·m at 6000 rpm gives 20 ×
        // 6000 / 716.2, about 167.5 PS.
        for (std::int32_t j = 0; j < steps; ++j) power[j] = mul(torque[j], torv::ee::from_int(from + 100 * j));
        torv::ee::div_each(power.data(), kPowerUnit, power.data(), static_cast<std::size_t>(steps));
        for (std::int32_t j = 0; j < steps; ++j) {
            const std::int32_t r = from + 100 * j;
            if (next < e.curve_rpms.size() && r == e.curve_rpms[next]) {
                e.curve_power.push_back(power[j]);
                e.curve_torque.push_back(torque[j]);
                ++next;
            }
            // Curve points above the rev limit are still listed, but they cannot set a peak. The
            // strict comparisons keep the lowest speed when values tie.
            if (r <= block.rev_limit) {
                if (below(e.max_torque, torque[j])) {
                    e.max_torque = torque[j];
                    e.torque_rpm = static_cast<std::uint16_t>(r);
                }
                if (below(e.max_power, power[j])) {
                    e.max_power = power[j];
                    e.power_rpm = static_cast<std::uint16_t>(r);
                }
            }
        }
    }
    return e;
}

F extra_power(const rules::DriveCopy& driveline, const Program& program) {
    if (driveline.layout != 7) return driveline.x247 == 4 ? kFixedExtra : F{}; // the extra-power kind
    const F a = torv::ee::from_int(program.b(0x62045A));
    const F b = torv::ee::from_int(program.b(0x62045B));
    // The first byte counts twice and the sum is converted from kilowatts: 20 and 10 give 50 /
    // 0.7355, about 68 PS.
    return div(add(twice(a), b), kKilowatt);
}

GearChart gear_chart(const rules::DriveCopy& d, const rules::EngineCopy& engine) {
    GearChart c;
    c.gears = d.gears;
    const std::uint16_t rev = engine.rev_limit;
    c.from_rpm[0] = 1000;
    // The numerators for reverse are negative, so a positive ratio yields negative speeds.
    c.from_speed[0] = div(kReverseFrom, d.ratio[0]);
    c.to_rpm[0] = rev;
    c.to_speed[0] = div(neg(omega(rev)), d.ratio[0]);
    if (c.gears == 0) return c;
    c.from_rpm[1] = 1000;
    c.from_speed[1] = div(kForwardFrom, d.ratio[1]);
    c.to_rpm[1] = c.gears == 1 ? rev : d.up_rpm;
    c.to_speed[1] = div(omega(c.to_rpm[1]), d.ratio[1]);
    // Entries stop at 9, the last slot of the arrays, although c.gears keeps the full count.
    const std::uint32_t last = std::min<std::uint32_t>(c.gears, 9);
    for (std::uint32_t k = 2; k <= last; ++k) {
        c.from_rpm[k] = d.down_rpm[k - 2];
        // The top gear runs to the rev limit and lower gears to the up-shift speed. Each gear from
        // the second starts at the down-shift speed stored two places lower, so gear 2 uses
        // down_rpm[0].
        c.to_rpm[k] = k == c.gears ? rev : d.up_rpm;
        c.from_speed[k] = div(omega(c.from_rpm[k]), d.ratio[k]);
        c.to_speed[k] = div(omega(c.to_rpm[k]), d.ratio[k]);
    }
    return c;
}

F evaluation(const Record& record, F power, F torque) {
    const auto& p = record.car.p;
    const Extra& x = record.extra;
    const F A = mul(add(x.tire.axle_grip[0], x.tire.axle_grip[1]), kHalf);
    const F D = mul(add(p.downforce_coef[0], p.downforce_coef[1]), kHalf);
    const F Fd = sub(D, p.drag_coef);
    F G = A;
    // Layout 7 raises the mean axle grip by the ratio of x1084 to the car's weight.
    if (x.drive.d.layout == 7) G = mul(A, add(kOne, div(x.body.x1084, p.weight)));
    const F J = add(kOne, Fd);
    const F mu = x.tire.tire[0].mu[0];
    const F M = mul(mu, mu);
    const F m = mul(p.mass, torv::ee::sqrt(p.mass));
    const F V = mul(mul(M, power), power);
    const F X = div(mul(torv::ee::sqrt(torque), V), m);
    const F Y = mul(X, J);
    const F Z = mul(G, Y);
    // Three square roots take the eighth root, which compresses a wide range: Z = 256 gives 2 /
    // 2.5 = 0.8, while Z = 6561 gives 1.2 and is cut to 1 below.
    const F e = div(torv::ee::sqrt(torv::ee::sqrt(torv::ee::sqrt(Z))), kTwoAndHalf);
    if (compare(e, kOne) > 0 && !torv::ee::is_zero(e)) return kOne;
    // The landed square root never gives a negative result, so this branch is not reached.
    if (!torv::ee::is_zero(e) && (e.bits & torv::ee::kSignBit)) return kHundredth;
    return e;
}

ConditionLimits condition_limits(const Program& program) {
    const ConditionTable t = condition_table(program);
    ConditionLimits l;
    l.run_in_mileage = t.engine_break_in;
    l.run_in_loss = t.engine_break_in_loss;
    l.wear_start = t.engine_wear_start;
    l.wear_full = t.engine_wear_end;
    l.wear_loss = t.engine_wear_loss;
    l.fresh_oil = t.oil_fresh;
    l.oil_effect = t.oil_effect;
    // The byte at 0x620DAF is where old oil costs its full loss (the cap of the oil), the one
    // at 0x620DB0 where the loss starts; the conversion's table names the two the other way.
    l.old_oil_full = t.oil_wear_start;
    l.old_oil_start = t.oil_wear_end;
    l.old_oil_ignored = t.oil_wear_off;
    return l;
}

// Multiplies an engine factor by an oil factor, each piecewise linear in its own distance.
F engine_condition(const Program& program, F mileage, F oil, bool unaffected) {
    if (unaffected) return kOne;
    const ConditionLimits L = condition_limits(program);
    const F zero{};
    F e;
    if (below(mileage, L.run_in_mileage)) {
        e = add(kOne, neg(L.run_in_loss));
    } else if (below(mileage, zero)) {
        // Reached only for run_in_mileage <= mileage < 0, so the divisor is not zero. With a limit
        // of -100, a loss of 0.05 and a mileage of -50 the factor is 0.975.
        e = add(kOne, neg(div(mul(mileage, L.run_in_loss), L.run_in_mileage)));
    } else if (compare(mileage, L.wear_start) <= 0) {
        e = kOne;
    } else if (!below(mileage, L.wear_full)) {
        e = add(kOne, neg(L.wear_loss));
    } else {
        // Here mileage lies strictly between the two wear limits, so the divisor is positive.
        // Halfway between them half of the loss applies.
        e = add(kOne, neg(div(mul(sub(mileage, L.wear_start), L.wear_loss), sub(L.wear_full, L.wear_start))));
    }
    F o;
    if (below(oil, L.fresh_oil)) {
        // Fresh oil adds to the factor, so the final product can exceed 1.
        o = add(kOne, L.oil_effect);
    } else if (below(oil, zero)) {
        o = add(kOne, div(mul(oil, L.oil_effect), L.fresh_oil));
    } else if (L.old_oil_ignored != 0 || compare(oil, L.old_oil_start) <= 0) {
        o = kOne;
    } else {
        F q = div(sub(oil, L.old_oil_start), sub(L.old_oil_full, L.old_oil_start));
        // No branch handles oil beyond its full-loss distance; this limit on q holds the loss at
        // oil_effect instead.
        if (compare(q, kOne) > 0) q = kOne;
        o = add(kOne, neg(mul(L.oil_effect, q)));
    }
    return mul(e, o);
}

} // namespace kelv::sim
