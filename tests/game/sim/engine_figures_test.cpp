// The menus' engine figures, gear chart, evaluation and engine condition: hand-made cases for
// each rule, and the code against a plain transcription of the formulas (one console
// operation a line, operands in the formulas' order) over seeded random blocks.

#include "engine/base/ee_constants.h"
#include "game/sim/engine_figures.h"

#include "engine/sim/exact/lookup.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

namespace kelv::sim {
namespace {

using torv::ee::F;

// Takes the bit pattern over unchanged, so no rounding enters before the console arithmetic
// starts.
F fl(float v) { return F{std::bit_cast<std::uint32_t>(v)}; }
using torv::ee::constants::kOne;

// --- The plain transcription ---

namespace plain {

using torv::ee::add;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sqrt;
using torv::ee::sub;

bool lt(F a, F b) { return torv::ee::compare(a, b) < 0; }
// Flips the sign bit even of zero, so a zero distance becomes 0x80000000. Tests that compare bits
// see that difference.
F negate(F a) { return F{a.bits ^ 0x80000000u}; }
// Doubles by adding one to the exponent field: 0.5 (0x3F000000) becomes 1.0 (0x3F800000). A field
// of 0 has nothing to raise and gives a signed zero; a field of 255 would carry into the sign bit,
// so it gives the largest pattern of the same sign.
F raise_exponent(F a) {
    const std::uint32_t field = (a.bits >> 23) & 0xFF;
    if (field == 0) return F{a.bits & 0x80000000u};
    if (field == 255) return F{(a.bits & 0x80000000u) | 0x7FFFFFFFu};
    return F{a.bits + 0x00800000u};
}

// Limits power p = t * w softly. Up to the knee, cap * (1 - soft), the torque is untouched; from
// there a parabola bends the power towards cap * (1 - soft / 2), which holds from the cap on. With
// cap 1000 and soft 0.2 the knee is 800, p = 900 is held to 900 - 100 * 100 / 400 = 875, and p of
// 1000 or more to 900. At the knee the bend gives 800 again, so there is no jump.
F capped_torque(const rules::EngineCopy& block, F t, F w) {
    if (block.power_cap_on == 0) return t;
    const F cap = block.power_cap;
    const F soft = block.power_cap_soft;
    const F p = mul(t, w);
    const F one_less_soft = sub(fl(1.0f), soft);
    const F knee = mul(cap, one_less_soft);
    // A power exactly at the knee still returns the torque untouched.
    if (!lt(knee, p)) return t;
    const F half_soft = mul(soft, fl(0.5f));
    const F one_less_half = sub(fl(1.0f), half_soft);
    F limit = mul(cap, one_less_half);
    if (lt(p, cap)) {
        const F gap1 = sub(cap, p);
        const F gap2 = sub(cap, p);
        const F square = mul(gap1, gap2);
        const F soft2 = raise_exponent(soft);
        const F under = mul(cap, soft2);
        // The square of the gap to the cap, over 2 * soft * cap. The order of each
        // multiplication's operands matters, because swapping them can change the last bit.
        const F bend = div(square, under);
        limit = sub(limit, bend);
    }
    // Turns the power limit back into a torque at this speed and takes the smaller one, so the cap
    // cannot raise the torque.
    const F q = div(limit, w);
    return lt(q, t) ? q : t;
}

// The sweep first, then the curves and the peaks from it.
EngineFigures engine_figures(const rules::EngineCopy& block, F factor) {
    EngineFigures out;
    out.rev_limit = block.rev_limit;
    // A count of zero or below leaves the lists empty and the peaks at their defaults; the rev
    // limit has already been copied.
    if (block.torque.n <= 0) return out;
    // A block stores 24 points, so a larger count must not drive the loops or the lookup past
    // them.
    const int points = std::min<int>(block.torque.n, 24);
    for (int i = 0; i < points; ++i) {
        // Radians a second to rpm: times 60, over 2 pi. The constant is one step below the float
        // nearest to 2 pi, so an ordinary literal would not reproduce the bits.
        const F a = mul(block.torque.x[i], fl(60.0f));
        const F b = div(a, F{0x40C90FDAu});
        const long long rpm = torv::ee::to_int(b);
        // Rounds to the nearest hundred with integer division: 2030 gives 2000 and 2050 gives
        // 2100.
        const long long rounded = (rpm + 50) / 100 * 100;
        if (rounded < -32768 || rounded > 32767) continue; // the 16-bit list's bound
        const auto kept = static_cast<std::int16_t>(rounded);
        // Compares with the last speed kept, not the last one read. After 4000, a point at 3000 is
        // dropped and 6000 is still accepted.
        if (out.curve_rpms.empty() || kept > out.curve_rpms.back()) out.curve_rpms.push_back(kept);
    }
    // front() and back() below need at least one speed.
    if (out.curve_rpms.empty()) return out;
    // The sweep reaches the last curve speed even when the rev limit lies below it; otherwise that
    // speed would find no step and the lists would differ in length.
    const int top = std::max<int>(block.rev_limit, out.curve_rpms.back());
    struct Step {
        int r;
        F torque, power;
    };
    std::vector<Step> sweep;
    // The first speed is a multiple of 100 and the step is 100, so the sweep lands on each kept
    // speed. r is an int and does not wrap at a rev limit of 65535.
    for (int r = out.curve_rpms.front(); r <= top; r += 100) {
        F w{};
        if (r != 0) w = mul(from_int(r), F{0x3DD6774Eu});
        F t = torv::sim::exact::lookup_bisect(static_cast<std::int16_t>(points), block.torque.x.data(),
                                              block.torque.y.data(), w);
        // The factor goes on before the cap, so a weakened engine may stay under a cap that a full
        // one reaches.
        t = mul(t, factor);
        t = capped_torque(block, t, w);
        // Newton metres to kgf·m, then power in PS as torque * rpm / 716.2: 150 at 4000 rpm gives
        // about 15.31 and 85.5. Both divisors are one step below the nearest floats to 9.8 and
        // 716.2.
        const F torque = div(t, F{0x411CCCCCu});
        const F tr = mul(torque, from_int(r));
        const F power = div(tr, F{0x44330CCCu});
        sweep.push_back({r, torque, power});
    }
    // The curves are read from the sweep by speed, and each match adds to both lists, which keeps
    // them as long as curve_rpms.
    for (const std::int16_t want : out.curve_rpms)
        for (const Step& s : sweep)
            if (s.r == want) {
                out.curve_power.push_back(s.power);
                out.curve_torque.push_back(s.torque);
            }
    for (const Step& s : sweep) {
        // Steps past the rev limit serve the curves but cannot become a peak.
        if (s.r > block.rev_limit) continue;
        // Strictly greater, so a tie keeps the lower speed, and a torque that does not rise above
        // the starting zero records no peak.
        if (lt(out.max_torque, s.torque)) {
            out.max_torque = s.torque;
            out.torque_rpm = static_cast<std::uint16_t>(s.r);
        }
        if (lt(out.max_power, s.power)) {
            out.max_power = s.power;
            out.power_rpm = static_cast<std::uint16_t>(s.r);
        }
    }
    return out;
}

F omega(int n) {
    if (n == 0) return F{};
    return mul(from_int(n), F{0x3DD6774Eu});
}

// Speed is engine speed over the gear's ratio. Entry 0 is reverse, with negative speeds; forward
// gears begin at 1. Reverse and first start from 1000 rpm, whose 104.72 rad/s is written as a
// ready constant; each higher gear starts from the down-shift speed into it. Only the top gear
// runs to the rev limit, the others to the up-shift speed.
GearChart gear_chart(const rules::DriveCopy& d, const rules::EngineCopy& e) {
    GearChart c;
    c.gears = d.gears;
    c.from_rpm[0] = 1000;
    c.from_speed[0] = div(F{0xC2D17082u}, d.ratio[0]);
    c.to_rpm[0] = e.rev_limit;
    const F w_rev = omega(e.rev_limit);
    const F minus_w = negate(w_rev);
    c.to_speed[0] = div(minus_w, d.ratio[0]);
    if (c.gears == 0) return c;
    c.from_rpm[1] = 1000;
    c.from_speed[1] = div(F{0x42D17082u}, d.ratio[1]);
    c.to_rpm[1] = c.gears == 1 ? e.rev_limit : d.up_rpm;
    c.to_speed[1] = div(omega(c.to_rpm[1]), d.ratio[1]);
    if (c.gears == 1) return c;
    // The chart holds entries 0 to 9, so a larger gear count is held here while c.gears keeps the
    // original number. With 10 gears the test for the top gear is not met in this loop, and gear 9
    // ends at up_rpm.
    for (unsigned k = 2; k <= std::min(c.gears, 9u); ++k) {
        // The list starts with second gear, hence k - 2; gear 9 uses its eighth entry.
        c.from_rpm[k] = d.down_rpm[k - 2];
        c.to_rpm[k] = k == c.gears ? e.rev_limit : d.up_rpm;
        c.from_speed[k] = div(omega(c.from_rpm[k]), d.ratio[k]);
        c.to_speed[k] = div(omega(c.to_rpm[k]), d.ratio[k]);
    }
    return c;
}

F extra_power(const rules::DriveCopy& d, const Program& program) {
    // Layout 7 is tested first and wins over x247. It gives (2a + b) / 0.7355 from two program
    // bytes: 30 and 20 give 80 / 0.7355, about 108.8.
    if (d.layout == 7) {
        const F a = from_int(program.b(0x62045A));
        const F b = from_int(program.b(0x62045B));
        const F two_a = raise_exponent(a);
        const F sum = add(two_a, b);
        return div(sum, F{0x3F3C49BAu});
    }
    // The constant is about 13.596, which is 10 / 0.7355.
    if (d.x247 == 4) return F{0x41598A02u}; // the extra-power kind, not the gearbox kind
    return F{};
}

// The eighth root of grip * (1 + downforce - drag) * mu² * power² * sqrt(torque) / mass^1.5,
// divided by 2.5. With mass 1000, grip and mu 1, both coefficients 0, power 300 and torque 40, the
// root is taken of about 18 and the result is about 0.57. Each step rounds, so regrouping the
// products would change the bits.
F evaluation(const Record& r, F power, F torque) {
    const F a_sum = add(r.extra.tire.axle_grip[0], r.extra.tire.axle_grip[1]);
    const F A = mul(a_sum, fl(0.5f));
    const F d_sum = add(r.car.p.downforce_coef[0], r.car.p.downforce_coef[1]);
    const F D = mul(d_sum, fl(0.5f));
    const F Fv = sub(D, r.car.p.drag_coef);
    F G = A;
    // Layout 7 raises the mean grip by the share that x1084 has of the weight.
    if (r.extra.drive.d.layout == 7) {
        const F q = div(r.extra.body.x1084, r.car.p.weight);
        const F one_q = add(fl(1.0f), q);
        G = mul(A, one_q);
    }
    const F J = add(fl(1.0f), Fv);
    const F mu = r.extra.tire.tire[0].mu[0];
    const F M = mul(mu, mu);
    const F root_mass = sqrt(r.car.p.mass);
    const F m = mul(r.car.p.mass, root_mass);
    const F Mp = mul(M, power);
    const F V = mul(Mp, power);
    const F root_torque = sqrt(torque);
    const F tv = mul(root_torque, V);
    const F X = div(tv, m);
    const F Y = mul(X, J);
    const F Z = mul(G, Y);
    // Three square roots in a row make the eighth root.
    const F s1 = sqrt(Z);
    const F s2 = sqrt(s1);
    const F s3 = sqrt(s2);
    const F e = div(s3, fl(2.5f));
    // A zero exponent field is returned as it stands, so a negative zero stays one. Otherwise
    // anything above 1 becomes 1 and a set sign bit gives 0.01.
    const bool zero = ((e.bits >> 23) & 0xFF) == 0;
    if (!zero && torv::ee::compare(e, fl(1.0f)) > 0) return fl(1.0f);
    if (!zero && (e.bits >> 31)) return F{0x3C23D70Au};
    return e;
}

// The nine limits straight from the program bytes: old oil costs from 0x620DB0 on and its full
// loss at 0x620DAF, the cap the garage holds the oil to.
struct Limits {
    F run_in_mileage, run_in_loss, wear_start, wear_full, wear_loss, fresh_oil, oil_effect, oil_full, oil_start;
    bool oil_ignored;
};
Limits limits(const Program& program) {
    auto c = [&](int i) { return static_cast<int>(program.b(0x620DA8 + static_cast<std::uint32_t>(i))); };
    // Distance bytes count steps of 100,000, loss bytes thousandths: 5 gives 500,000 and 20 gives
    // about 0.02. Zero is returned directly, without a conversion.
    auto distance = [](int v) { return v == 0 ? F{} : from_int(v * 100000); };
    auto loss = [](int v) { return v == 0 ? F{} : mul(from_int(v), F{0x3A83126Eu}); };
    Limits l;
    l.run_in_mileage = negate(distance(c(0)));
    l.run_in_loss = loss(c(1));
    l.wear_start = distance(c(2));
    // The fourth byte is a span added to the start, not an end of its own: 10 and 20 give
    // 1,000,000 and 3,000,000.
    l.wear_full = add(l.wear_start, distance(c(3)));
    l.wear_loss = loss(c(4));
    const F fresh = negate(distance(c(5)));
    // The fresh-oil distance is halved, so a byte of 4 puts the limit at -200,000.
    l.fresh_oil = mul(fresh, fl(0.5f));
    l.oil_effect = loss(c(6));
    l.oil_full = distance(c(7));
    l.oil_start = distance(c(8));
    l.oil_ignored = program.full_game && program.release == Release::japan;
    return l;
}

// The product of a mileage factor and an oil factor, each found by bands. Negative mileage means
// running in and negative oil means fresh oil. An unaffected engine returns exactly 1 before any
// program byte is read.
F engine_condition(const Program& program, F mileage, F oil, bool unaffected) {
    if (unaffected) return fl(1.0f);
    const Limits L = limits(program);
    const F zero{};
    F e;
    if (lt(mileage, L.run_in_mileage)) {
        e = add(fl(1.0f), negate(L.run_in_loss));
    } else if (lt(mileage, zero)) {
        // Both mileage and limit are negative, so the quotient is a positive loss. With bytes 5
        // and 20, a mileage of -250,000 loses half of 0.02 and gives 0.99.
        const F a = mul(mileage, L.run_in_loss);
        const F b = div(a, L.run_in_mileage);
        e = add(fl(1.0f), negate(b));
    } else if (!lt(L.wear_start, mileage)) {
        e = fl(1.0f);
    } else if (!lt(mileage, L.wear_full)) {
        // Tested before the slope below: when the span byte is 0, start and full wear coincide,
        // each mileage past the start ends here, and the slope does not divide by zero.
        e = add(fl(1.0f), negate(L.wear_loss));
    } else {
        // A straight line from no loss to full loss: with start 1,000,000, full 3,000,000 and loss
        // 0.05, a mileage of 2,000,000 gives 0.975.
        const F a = sub(mileage, L.wear_start);
        const F b = mul(a, L.wear_loss);
        const F c = sub(L.wear_full, L.wear_start);
        const F d = div(b, c);
        e = add(fl(1.0f), negate(d));
    }
    F o;
    if (lt(oil, L.fresh_oil)) {
        // Fresh oil adds power, so the factor is above 1: with a byte of 30 it is 1.03 here, and
        // in the next band it shrinks back to 1 as oil nears zero.
        o = add(fl(1.0f), L.oil_effect);
    } else if (lt(oil, zero)) {
        const F a = mul(oil, L.oil_effect);
        const F b = div(a, L.fresh_oil);
        o = add(fl(1.0f), b);
    } else if (L.oil_ignored || !lt(L.oil_start, oil)) {
        o = fl(1.0f);
    } else {
        const F a = sub(oil, L.oil_start);
        const F b = sub(L.oil_full, L.oil_start);
        F q = div(a, b);
        // Past the full distance the loss stops growing, so no distance costs more than the whole
        // oil effect.
        if (lt(fl(1.0f), q)) q = fl(1.0f);
        const F c = mul(L.oil_effect, q);
        o = add(fl(1.0f), negate(c));
    }
    return mul(e, o);
}

} // namespace plain

void expect_same(const EngineFigures& a, const EngineFigures& b) {
    EXPECT_EQ(a.max_power.bits, b.max_power.bits);
    EXPECT_EQ(a.max_torque.bits, b.max_torque.bits);
    EXPECT_EQ(a.power_rpm, b.power_rpm);
    EXPECT_EQ(a.torque_rpm, b.torque_rpm);
    EXPECT_EQ(a.rev_limit, b.rev_limit);
    EXPECT_EQ(a.curve_rpms, b.curve_rpms);
    // The sizes are asserted because the loop indexes both lists; unequal lengths end this helper
    // before it reads past the shorter one.
    ASSERT_EQ(a.curve_power.size(), b.curve_power.size());
    ASSERT_EQ(a.curve_torque.size(), b.curve_torque.size());
    for (std::size_t i = 0; i < a.curve_power.size(); ++i) {
        EXPECT_EQ(a.curve_power[i].bits, b.curve_power[i].bits) << i;
        EXPECT_EQ(a.curve_torque[i].bits, b.curve_torque[i].bits) << i;
    }
}

void expect_same(const GearChart& a, const GearChart& b) {
    EXPECT_EQ(a.gears, b.gears);
    EXPECT_EQ(a.from_rpm, b.from_rpm);
    EXPECT_EQ(a.to_rpm, b.to_rpm);
    for (std::size_t k = 0; k < 10; ++k) {
        // Bits are compared, not values, so a difference in the last place or in the sign of a
        // zero counts as a failure.
        EXPECT_EQ(a.from_speed[k].bits, b.from_speed[k].bits) << k;
        EXPECT_EQ(a.to_speed[k].bits, b.to_speed[k].bits) << k;
    }
}

// An engine whose curve points lie at the given engine speeds (rpm) with the given torques.
rules::EngineCopy engine(const std::vector<std::pair<float, float>>& points, std::uint16_t rev_limit) {
    // Zeroed first, so the power cap is off unless a test switches it on.
    rules::EngineCopy e{};
    e.torque.n = static_cast<std::int16_t>(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        e.torque.x[i] = fl(points[i].first * 0.10471976f);
        e.torque.y[i] = fl(points[i].second);
    }
    e.rev_limit = rev_limit;
    return e;
}

// --- Engine figures ---

TEST(EngineFigures, NoPointsGiveOnlyTheRevLimit) {
    for (std::int16_t n : {0, -3}) {
        rules::EngineCopy e = engine({{2000, 100}, {6000, 200}}, 7000);
        // The points stay in the arrays; the count alone has to stop the work.
        e.torque.n = n;
        const EngineFigures f = engine_figures(e, kOne);
        EXPECT_EQ(f.rev_limit, 7000);
        EXPECT_TRUE(f.curve_rpms.empty() && f.curve_power.empty() && f.curve_torque.empty());
        EXPECT_EQ(f.max_power.bits | f.max_torque.bits | f.power_rpm | f.torque_rpm, 0u);
    }
}

TEST(EngineFigures, RepeatedOrFallingSpeedsAreDropped) {
    // 2000, 2030 (rounds to 2000), 4000, 3000 (falls), 6000.
    const EngineFigures f =
        engine_figures(engine({{2000, 100}, {2030, 110}, {4000, 150}, {3000, 90}, {6000, 120}}, 6500), kOne);
    EXPECT_EQ(f.curve_rpms, (std::vector<std::int16_t>{2000, 4000, 6000}));
    EXPECT_EQ(f.curve_power.size(), 3u);
    EXPECT_EQ(f.curve_torque.size(), 3u);
}

TEST(EngineFigures, RevLimitBelowTheCurveRecordsNoPeak) {
    // The sweep still runs from 2000 to 6000 to serve the curves, but no step lies at or below
    // 1500, so the peaks stay zero.
    const EngineFigures f = engine_figures(engine({{2000, 100}, {4000, 150}, {6000, 120}}, 1500), kOne);
    EXPECT_EQ(f.curve_rpms.size(), 3u);
    ASSERT_EQ(f.curve_torque.size(), 3u);
    // 150 / 9.8 kgf·m at the middle point.
    EXPECT_NEAR(torv::ee::to_double(f.curve_torque[1]), 150.0 / 9.8, 1e-3);
    EXPECT_EQ(f.max_power.bits | f.max_torque.bits | f.power_rpm | f.torque_rpm, 0u);
}

TEST(EngineFigures, RevLimitAboveTheCurveHoldsTheLastTorque) {
    const EngineFigures f = engine_figures(engine({{2000, 100}, {4000, 150}, {6000, 120}}, 9000), kOne);
    EXPECT_EQ(f.power_rpm, 9000); // the torque held at 120, the power still rising
    EXPECT_EQ(f.torque_rpm, 4000);
    EXPECT_NEAR(torv::ee::to_double(f.max_power), 120.0 / 9.8 * 9000 / 716.2, 1e-2);
}

TEST(EngineFigures, EqualValuesKeepTheLowerSpeed) {
    // A flat torque: every speed from 3000 on ties; the power is capped flat from its knee.
    rules::EngineCopy e = engine({{3000, 200}, {8000, 200}}, 8000);
    const EngineFigures flat = engine_figures(e, kOne);
    EXPECT_EQ(flat.torque_rpm, 3000);
    e.power_cap_on = 1;
    // The power that a torque of 200 makes at 4000 rpm. Cap and power agree there up to rounding,
    // so the top figure may first appear at 4000 or one step later.
    e.power_cap = fl(200.0f * 0.10471976f * 4000.0f);
    e.power_cap_soft = F{};
    const EngineFigures capped = engine_figures(e, kOne);
    // With no softness the power is held at the cap from 4000 rpm on.
    EXPECT_GE(capped.power_rpm, 4000);
    EXPECT_LE(capped.power_rpm, 4100);
    EXPECT_EQ(capped.torque_rpm, 3000);
}

TEST(EngineFigures, CapSwitchedOffReturnsTheTorque) {
    rules::EngineCopy e = engine({{1000, 1}}, 1000);
    e.power_cap = fl(1.0f);
    e.power_cap_soft = fl(0.5f);
    for (float t : {0.0f, 5.0f, 1e30f, -3.0f})
        EXPECT_EQ(capped_torque(e, fl(t), fl(1000.0f)).bits, fl(t).bits);
    // The same block with the switch on: 5 * 1000 is far above the cap of 1, so power is held to
    // 0.75 and the torque to 0.00075.
    e.power_cap_on = 1;
    EXPECT_LT(torv::ee::to_double(capped_torque(e, fl(5.0f), fl(1000.0f))), 5.0);
}

TEST(EngineFigures, HalfConditionHalvesTheTorque) {
    // The cap is off in this block. With it on, the halving would not hold, since the cap acts
    // after the factor.
    const rules::EngineCopy e = engine({{2000, 100}, {4000, 150}, {6000, 120}}, 6000);
    const EngineFigures full = engine_figures(e, kOne);
    const EngineFigures half = engine_figures(e, fl(0.5f));
    for (std::size_t i = 0; i < full.curve_torque.size(); ++i)
        EXPECT_NEAR(torv::ee::to_double(half.curve_torque[i]), torv::ee::to_double(full.curve_torque[i]) / 2, 1e-4);
}

// Bounded sweeps on hostile blocks: counts above 24, falling speeds, rev limits 0 and 65535.
TEST(EngineFigures, HostileBlocksStayBounded) {
    rules::EngineCopy e{};
    e.torque.n = 32767;
    for (int i = 0; i < 24; ++i) {
        // The speeds are in rad/s here: 3000 rounds to 28,600 rpm, which fits the list, and the
        // falling points after it are dropped, leaving one.
        e.torque.x[static_cast<std::size_t>(i)] = fl(3000.0f - 150.0f * static_cast<float>(i));
        e.torque.y[static_cast<std::size_t>(i)] = fl(10.0f);
    }
    for (std::uint16_t rev : {std::uint16_t{0}, std::uint16_t{65535}}) {
        // At 0 the sweep is the single curve speed; at 65535 it takes 370 steps.
        e.rev_limit = rev;
        const EngineFigures f = engine_figures(e, kOne);
        EXPECT_EQ(f.curve_rpms.size(), 1u);
        expect_same(f, plain::engine_figures(e, kOne));
    }
    e.torque.x[0] = F{0x7F7FFFFFu}; // a saturating engine speed
    expect_same(engine_figures(e, kOne), plain::engine_figures(e, kOne));
}

// A rounded speed beyond the 16-bit list (40,000 rpm) is dropped rather than wrapped onto a
// speed the sweep never meets: every kept speed keeps its curve entries.
TEST(EngineFigures, SpeedsBeyondSixteenBitsAreDropped) {
    // Cast to 16 bits, 40,000 would turn into -25,536. A dropped speed must not count as the last
    // one kept either, or 5000 would be refused after it.
    const EngineFigures f = engine_figures(engine({{1000, 100}, {40000, 150}, {5000, 120}, {-40000, 90}}, 6000), kOne);
    EXPECT_EQ(f.curve_rpms, (std::vector<std::int16_t>{1000, 5000}));
    EXPECT_EQ(f.curve_power.size(), 2u);
    EXPECT_EQ(f.curve_torque.size(), 2u);
}

TEST(EngineFigures, NoSpeedInRangeGivesNoCurve) {
    const EngineFigures f = engine_figures(engine({{40000, 150}, {-40000, 90}}, 6000), kOne);
    EXPECT_TRUE(f.curve_rpms.empty() && f.curve_power.empty() && f.curve_torque.empty());
    EXPECT_EQ(f.rev_limit, 6000);
    EXPECT_EQ(f.max_power.bits | f.max_torque.bits | f.power_rpm | f.torque_rpm, 0u);
}

// The console multiply recodes its second operand, so a swapped pair rarely differs in the
// last bit: a cap and softness where cap x soft2 and soft2 x cap differ, searched from a seed,
// tells the formula's order apart.
TEST(EngineFigures, TheCapsBendKeepsItsOperandOrder) {
    std::mt19937 gen(20115);
    int found = 0;
    for (int tries = 0; tries < 2'000'000 && found < 20; ++tries) {
        const F cap = fl(std::uniform_real_distribution<float>(1000.0f, 90000.0f)(gen));
        const F soft = fl(std::uniform_real_distribution<float>(0.01f, 0.6f)(gen));
        const F soft2 = plain::raise_exponent(soft);
        // Pairs whose product is the same both ways cannot show the order, so they are passed
        // over.
        if (torv::ee::mul(cap, soft2).bits == torv::ee::mul(soft2, cap).bits) continue;
        rules::EngineCopy e{};
        e.power_cap_on = 1;
        e.power_cap = cap;
        e.power_cap_soft = soft;
        const F w = fl(500.0f);
        // Powers across the bend, between the knee and the cap.
        for (int k = 1; k < 16; ++k) {
            // k / 16 of the soft zone below the cap, with both ends left out, so each power falls
            // on the bend where the product is used.
            const double p = torv::ee::to_double(cap) * (1.0 - torv::ee::to_double(soft) * k / 16.0);
            const F t = fl(static_cast<float>(p / 500.0));
            ASSERT_EQ(capped_torque(e, t, w).bits, plain::capped_torque(e, t, w).bits) << found << " " << k;
        }
        ++found;
    }
    // Makes sure the search found its 20 pairs and did not run out of tries with little compared.
    EXPECT_EQ(found, 20);
}

// --- Extra power and gear charts ---

TEST(ExtraPower, LayoutAndKind) {
    std::map<std::uint32_t, std::uint8_t> bytes{{0x62045A, 30}, {0x62045B, 20}};
    const Program program = test::spec_program(bytes);
    rules::DriveCopy d{};
    for (std::uint8_t kind : {0, 4, 3}) {
        d.x247 = kind;
        // Set opposite to x247, so reading the wrong field would give the constant for x247 = 0
        // and miss it for 4.
        d.kind = static_cast<std::uint8_t>(4 - kind); // the gearbox kind adds nothing
        d.layout = 7;
        // (2 x 30 + 20) kW in PS, whatever the kind.
        EXPECT_NEAR(torv::ee::to_double(extra_power(d, program)), 80 / 0.7355, 1e-3);
        EXPECT_EQ(extra_power(d, program).bits, plain::extra_power(d, program).bits);
        d.layout = 2;
        EXPECT_EQ(extra_power(d, program).bits, kind == 4 ? 0x41598A02u : 0u);
        EXPECT_EQ(extra_power(d, program).bits, plain::extra_power(d, program).bits);
    }
}

TEST(GearChart, CountsOfGears) {
    rules::EngineCopy e{};
    e.rev_limit = 8000;
    rules::DriveCopy d{};
    for (std::size_t k = 0; k < 10; ++k) d.ratio[k] = fl(0.05f * static_cast<float>(k + 1));
    d.up_rpm = 7500;
    for (std::size_t k = 0; k < 8; ++k) d.down_rpm[k] = static_cast<std::uint16_t>(5000 + 100 * k);

    d.gears = 0;
    const GearChart none = gear_chart(d, e);
    EXPECT_EQ(none.gears, 0u);
    EXPECT_EQ(none.from_rpm[0], 1000);
    EXPECT_EQ(none.to_rpm[0], 8000);
    EXPECT_EQ(none.from_speed[0].bits, torv::ee::div(F{0xC2D17082u}, d.ratio[0]).bits);
    // With no forward gears just the reverse entry is filled.
    for (std::size_t k = 1; k < 10; ++k) EXPECT_EQ(none.from_rpm[k] | none.to_rpm[k] | none.to_speed[k].bits, 0u);

    d.gears = 10;
    const GearChart ten = gear_chart(d, e);
    EXPECT_EQ(ten.gears, 10u);
    for (std::size_t k = 1; k < 10; ++k) EXPECT_EQ(ten.to_rpm[k], 7500) << k; // none ends at the rev limit
    // Gear 9 takes down_rpm[7], 5000 + 700.
    EXPECT_EQ(ten.from_rpm[9], 5700);

    d.gears = 6;
    const GearChart six = gear_chart(d, e);
    EXPECT_EQ(six.to_rpm[6], 8000);
    EXPECT_EQ(six.from_rpm[2], 5000);
    EXPECT_EQ(six.to_rpm[7], 0);
    // Far more gears than entries: the chart must stop at gear 9.
    d.gears = 255;
    expect_same(gear_chart(d, e), plain::gear_chart(d, e));
}

// --- Evaluation ---

TEST(Evaluation, AboveOneGivesOne) {
    auto r = std::make_unique<Record>();
    r->car.p.mass = fl(1000.0f);
    r->car.p.weight = fl(9800.0f);
    r->extra.tire.axle_grip = {fl(1.0f), fl(1.0f)};
    r->extra.tire.tire[0].mu[0] = fl(1.0f);
    // The root here is about 13.3, and over 2.5 about 5.3, so the upper bound applies and the
    // result is exactly 1.
    EXPECT_EQ(evaluation(*r, fl(1e6f), fl(1000.0f)).bits, 0x3F800000u);
    const F small = evaluation(*r, fl(300.0f), fl(40.0f));
    EXPECT_LT(torv::ee::to_double(small), 1.0);
    EXPECT_GT(torv::ee::to_double(small), 0.0);
    EXPECT_EQ(small.bits, plain::evaluation(*r, fl(300.0f), fl(40.0f)).bits);
}

// --- Engine condition ---

// Condition bytes c0 to c8 at 0x620DA8.
Program condition_program(const std::array<std::uint8_t, 9>& c, const test::ProgramFlags& flags = {}) {
    std::map<std::uint32_t, std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < 9; ++i) bytes[0x620DA8 + i] = c[i];
    return test::spec_program(bytes, flags);
}

TEST(EngineCondition, FlagAndUnworn) {
    // Run in 5, 20 thousandths; wear 10 to 30, 50 thousandths; fresh oil 4, 30 thousandths;
    // old oil from 20 (the second oil byte) to its cap 60 (the first).
    const Program p = condition_program({5, 20, 10, 20, 50, 4, 30, 60, 20});
    EXPECT_EQ(engine_condition(p, fl(1e9f), fl(1e9f), true).bits, 0x3F800000u);
    const Program zeros = condition_program({});
    EXPECT_EQ(engine_condition(zeros, fl(-1e9f), fl(-1e9f), true).bits, 0x3F800000u);
    // Both ranges include their ends: wear starts above 1,000,000 and old oil costs above
    // 2,000,000.
    for (float mileage : {0.0f, 500000.0f, 1000000.0f})
        for (float oil : {0.0f, 1000000.0f, 2000000.0f})
            EXPECT_EQ(engine_condition(p, fl(mileage), fl(oil), false).bits, 0x3F800000u) << mileage << " " << oil;
    // Oil far past the end costs exactly the oil effect (the engine factor 1.0 times the oil's).
    const F oil_effect = torv::ee::mul(torv::ee::from_int(30), F{0x3A83126Eu});
    const F want = torv::ee::mul(kOne, torv::ee::add(kOne, F{oil_effect.bits ^ 0x80000000u}));
    EXPECT_EQ(engine_condition(p, F{}, fl(1e12f), false).bits, want.bits);
    // One unit past the full distance the quotient is just over 1 and is held, which gives the
    // same bits as a far greater distance.
    EXPECT_EQ(engine_condition(p, F{}, fl(6000001.0f), false).bits, want.bits);
    // Half way between the oil bytes' distances, half the effect.
    EXPECT_NEAR(torv::ee::to_double(engine_condition(p, F{}, fl(4000000.0f), false)), 1.0 - 0.015, 1e-6);
}

TEST(EngineCondition, JapaneseFullEditionIgnoresOldOil) {
    const std::array<std::uint8_t, 9> c{5, 20, 10, 20, 50, 4, 30, 60, 20};
    for (Release r : {Release::us, Release::europe, Release::japan}) {
        for (bool full : {true, false}) {
            const Program p = condition_program(c, test::ProgramFlags{full, false, r});
            const bool ignored = r == Release::japan && full;
            EXPECT_EQ(condition_limits(p).old_oil_ignored, ignored ? 1u : 0u);
            // The mileage is 0 and costs nothing, so any result other than 1 comes from the oil.
            const F worn = engine_condition(p, F{}, fl(1e9f), false);
            EXPECT_EQ(worn.bits == 0x3F800000u, ignored);
        }
    }
}

TEST(EngineCondition, LimitsNameTheProgramBytes) {
    const ConditionLimits l = condition_limits(condition_program({5, 20, 10, 20, 50, 4, 30, 60, 20}));
    EXPECT_EQ(torv::ee::to_double(l.run_in_mileage), -500000.0);
    EXPECT_EQ(torv::ee::to_double(l.wear_start), 1000000.0);
    EXPECT_EQ(torv::ee::to_double(l.wear_full), 3000000.0);
    EXPECT_EQ(torv::ee::to_double(l.fresh_oil), -200000.0);
    EXPECT_EQ(torv::ee::to_double(l.old_oil_start), 2000000.0);
    EXPECT_EQ(torv::ee::to_double(l.old_oil_full), 6000000.0);
    const ConditionLimits zero = condition_limits(condition_program({}));
    // A zero byte still goes through the negation and comes out as negative zero, while a loss of
    // zero stays positive.
    EXPECT_EQ(zero.run_in_mileage.bits, 0x80000000u);
    EXPECT_EQ(zero.run_in_loss.bits, 0u);
}

// --- Against the plain transcription ---

struct Random {
    std::mt19937 gen;
    explicit Random(std::uint32_t seed) : gen(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
    // One draw in ten is a raw bit pattern, which may be huge, tiny or have a full exponent; one
    // in ten is zero and one in ten negative zero. The rest lie between -2 and 3.
    F any() {
        switch (integer(0, 9)) {
        case 0: return F{static_cast<std::uint32_t>(gen())};
        case 1: return F{};
        case 2: return F{0x80000000u};
        default: return fl(uniform(-2.0f, 3.0f));
        }
    }
};

rules::EngineCopy random_engine(Random& r) {
    rules::EngineCopy e{};
    // Counts below 1 and above 24 are both drawn, though 24 points are filled.
    e.torque.n = static_cast<std::int16_t>(r.integer(-2, 30));
    float x = r.uniform(-20.0f, 200.0f);
    for (std::size_t i = 0; i < 24; ++i) {
        // About one step in eight goes backwards, which exercises the dropping of falling speeds.
        x += r.integer(0, 7) == 0 ? -r.uniform(0.0f, 30.0f) : r.uniform(0.0f, 90.0f);
        e.torque.x[i] = fl(x);
        e.torque.y[i] = fl(r.uniform(-20.0f, 900.0f));
    }
    switch (r.integer(0, 5)) {
    case 0: e.rev_limit = 0; break;
    case 1: e.rev_limit = 65535; break;
    default: e.rev_limit = static_cast<std::uint16_t>(r.integer(500, 12000));
    }
    // The values 1 and 2 must both count as switched on.
    e.power_cap_on = static_cast<std::uint8_t>(r.integer(0, 2));
    e.power_cap = r.integer(0, 9) == 0 ? F{} : fl(r.uniform(1000.0f, 90000.0f));
    e.power_cap_soft = r.integer(0, 9) == 0 ? F{} : fl(r.uniform(0.0f, 0.6f));
    return e;
}

TEST(EngineFiguresPlain, RandomBlocksMatchBitForBit) {
    // One seeded generator feeds all rounds, so adding or moving a draw changes each case after
    // it.
    Random r(97);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const rules::EngineCopy e = random_engine(r);
        const F factor = r.integer(0, 4) == 0 ? r.any() : fl(r.uniform(0.3f, 1.1f));
        expect_same(engine_figures(e, factor), plain::engine_figures(e, factor));
        for (int k = 0; k < 8; ++k) {
            const F t = r.integer(0, 3) == 0 ? r.any() : fl(r.uniform(0.0f, 900.0f));
            const F w = r.integer(0, 3) == 0 ? r.any() : fl(r.uniform(0.0f, 1000.0f));
            EXPECT_EQ(capped_torque(e, t, w).bits, plain::capped_torque(e, t, w).bits);
        }
        rules::DriveCopy d{};
        d.layout = static_cast<std::uint8_t>(r.integer(0, 8));
        d.kind = static_cast<std::uint8_t>(r.integer(0, 5));
        // A quarter of the draws use the whole byte range, to reach counts beyond the chart.
        d.gears = static_cast<std::uint8_t>(r.integer(0, 3) == 0 ? r.integer(0, 255) : r.integer(0, 9));
        d.up_rpm = static_cast<std::uint16_t>(r.integer(0, 65535));
        for (auto& v : d.down_rpm) v = static_cast<std::uint16_t>(r.integer(0, 9000));
        for (auto& v : d.ratio) v = r.integer(0, 5) == 0 ? r.any() : fl(r.uniform(0.01f, 0.3f));
        expect_same(gear_chart(d, e), plain::gear_chart(d, e));
    }
}

TEST(EvaluationPlain, RandomRecordsMatchBitForBit) {
    Random r(1970);
    auto rec = std::make_unique<Record>();
    for (int round = 0; round < 2000; ++round) {
        // The record is reused between rounds; each field that the plain formula reads is drawn
        // anew here.
        rec->car.p.mass = r.integer(0, 9) == 0 ? r.any() : fl(r.uniform(500.0f, 2000.0f));
        rec->car.p.weight = r.integer(0, 9) == 0 ? r.any() : fl(r.uniform(4000.0f, 20000.0f));
        rec->car.p.drag_coef = r.any();
        rec->car.p.downforce_coef = {r.any(), r.any()};
        rec->extra.tire.axle_grip = {r.any(), r.any()};
        rec->extra.body.x1084 = r.any();
        // Layouts 6 to 8, so about a third of the rounds take the branch for 7.
        rec->extra.drive.d.layout = static_cast<std::uint8_t>(r.integer(6, 8));
        rec->extra.tire.tire[0].mu[0] = r.any();
        const F power = r.integer(0, 5) == 0 ? r.any() : fl(r.uniform(0.0f, 900.0f));
        const F torque = r.integer(0, 5) == 0 ? r.any() : fl(r.uniform(0.0f, 90.0f));
        ASSERT_EQ(evaluation(*rec, power, torque).bits, plain::evaluation(*rec, power, torque).bits) << round;
    }
}

TEST(EngineConditionPlain, RandomProgramsMatchBitForBit) {
    Random r(5150);
    for (int program = 0; program < 24; ++program) {
        std::array<std::uint8_t, 9> c{};
        // Mostly small bytes, which keep the limits within the drawn mileages and oil distances so
        // that the sloping bands are met too.
        for (auto& b : c) b = static_cast<std::uint8_t>(r.integer(0, 3) == 0 ? r.integer(0, 255) : r.integer(0, 40));
        const auto release = static_cast<Release>(r.integer(0, 2));
        const Program p = condition_program(c, test::ProgramFlags{r.integer(0, 1) == 1, false, release});
        for (int k = 0; k < 300; ++k) {
            const F mileage = r.integer(0, 5) == 0 ? r.any() : fl(r.uniform(-5e6f, 1e7f));
            const F oil = r.integer(0, 5) == 0 ? r.any() : fl(r.uniform(-5e6f, 1e7f));
            const bool flag = r.integer(0, 9) == 0;
            ASSERT_EQ(engine_condition(p, mileage, oil, flag).bits, plain::engine_condition(p, mileage, oil, flag).bits)
                << program << " " << k;
        }
    }
}

// --- The constants against an outside reading ---

TEST(EngineFiguresOutside, ConstantPatternsReadAsTheirDecimalsInPython) {
    if (!test::require_program("python3")) return;
    // Several patterns are one step below the float nearest to the round number, such as 9.7999992
    // for 9.8, so the decimals are written out as the patterns read.
    const char* lines = "40C90FDA 6.2831850\n411CCCCC 9.7999992\n44330CCC 716.19995\n3DD6774E 0.10471974\n"
                        "C2D17082 -104.71974\n41598A02 13.596193\n3F3C49BA 0.7355\n3C23D70A 0.01\n"
                        "3A83126E 0.00099999993\n";
    // Allows a difference of one unit in the last digit written, so 0.7355 is held to 0.0001 and
    // 9.7999992 to 0.0000001. Any mismatch is printed and makes the exit status 1, which fails the
    // test.
    const char* script = R"(import struct, sys
from decimal import Decimal
bad = 0
for line in open(sys.argv[1]):
    bits, text = line.split()
    value = Decimal(struct.unpack('<f', struct.pack('<I', int(bits, 16)))[0])
    want = Decimal(text)
    unit = Decimal(1).scaleb(want.as_tuple().exponent)
    if abs(value - want) > unit:
        print('%s reads %s, not %s' % (bits, value, text))
        bad += 1
sys.exit(1 if bad else 0)
)";
    test::TempDir dir;
    test::write_file(dir / "constants.txt", lines);
    test::write_file(dir / "check.py", script);
    EXPECT_EQ(test::run_command("python3 '" + (dir / "check.py").string() + "' '" + (dir / "constants.txt").string() + "'"), 0);
}

} // namespace
} // namespace kelv::sim
