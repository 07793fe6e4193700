// The turbo boost against a plain transcription of its rules, and its edge cases.

#include "engine/base/ee_constants.h"
#include "engine/third_game_physics/turbo.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

namespace {

using torv::ee::F;
using torv::sim::exact::Engine;
using namespace kelv::test::plain;
namespace ee = torv::ee;

using torv::ee::constants::kOne;

F fi(int v) { return ee::from_int(v); }

// One stage, as the rules read: the physics' linear shape multiplies speed by peak.
F plain_stage(const Engine& e, short r, int s) {
    const short knee = e.turbo_knee[s];
    const F peak = e.turbo_peak[s];
    const F c = e.turbo_coef[s];
    // The subtraction runs in int, so even -32768 - 32767 = -65535 does not wrap.
    const F d = fi(r - knee);
    if (r < knee) {
        if (e.turbo_shape[s] == 2) {
            // Speed is the first operand here and the peak is the first in the last test; the
            // order is kept because results are compared bit by bit.
            F t = ee::mul(fi(r), peak);
            t = ee::div(t, fi(knee));
            return t;
        }
        if (e.turbo_shape[s] == 1) {
            F t = ee::mul(c, fi(r));
            t = ee::mul(t, fi(r));
            return t;
        }
        if (e.turbo_shape[s] == 0) {
            F t = ee::mul(c, d);
            t = ee::mul(t, d);
            t = ee::sub(peak, t);
            return t;
        }
        // Shapes above 2 add nothing below the knee but share the falling curve from the knee on.
        return F{};
    }
    // With a zero or negative knee, every speed from the knee up already meets this limit, so the
    // falling curve exists only for positive knees.
    if (r >= 3 * knee) return F{};
    F t = ee::mul(c, d);
    t = ee::mul(t, d);
    // This factor is 0.25. With knee 3000, peak 0.6 and coefficient 0.6 / 3000², speed 6000 gives
    // 0.6 - 0.15 = 0.45, and 9000 would give 0.6 - 0.6 = 0.
    t = ee::mul(t, F{0x3E800000u});
    t = ee::sub(peak, t);
    return t;
}

F plain_raw(const Engine& e, short a, short b) {
    F t{};
    // A stage without a peak must be skipped, not evaluated: its coefficient may still be nonzero
    // and would pull the sum below one.
    if (!zero(e.turbo_peak[0])) t = ee::add(F{}, plain_stage(e, a, 0));
    if (!zero(e.turbo_peak[1])) t = ee::add(t, plain_stage(e, b, 1));
    return ee::add(kOne, t);
}

F plain_boost(const Engine& e, short a, short b) {
    const F m = ee::add(kOne, e.boost_max);
    const F raw = plain_raw(e, a, b);
    // Only the top is capped. Two stages at peaks 0.6 and 0.8 make 2.4, which a maximum of 1.0
    // cuts to 2.0; a total below one passes unchanged.
    return lt(m, raw) ? m : raw;
}

Engine random_engine(kelv::test::EeRandom& r) {
    Engine e;
    for (int s = 0; s < 2; ++s) {
        // About a quarter of the knees span the whole signed 16-bit range, negatives included; the
        // others lie in 0 to 8999.
        e.turbo_knee[s] = static_cast<std::int16_t>(r.u(4) == 0 ? int(r.u(65536)) - 32768 : int(r.u(9000)));
        e.turbo_shape[s] = static_cast<std::uint8_t>(r.u(5));
        e.turbo_peak[s] = r.f(0.0f, 3.0f);
        e.turbo_coef[s] = r.f(0.0f, 1e-6f);
    }
    e.boost_max = r.f(0.0f, 2.0f);
    return e;
}

short random_speed(kelv::test::EeRandom& r) {
    return static_cast<short>(r.u(3) == 0 ? int(r.u(65536)) - 32768 : int(r.u(20000)));
}

TEST(Turbo, MatchesThePlainRulesOnRandomEngines) {
    kelv::test::EeRandom r(203);
    for (int i = 0; i < 10000; ++i) {
        const Engine e = random_engine(r);
        const short a = random_speed(r), b = random_speed(r);
        // Stages are compared before their sum and the cap, so the first failure shows which step
        // differs.
        ASSERT_EQ(torv::sim::exact::turbo_stage(e, a, 0).bits, plain_stage(e, a, 0).bits) << i;
        ASSERT_EQ(torv::sim::exact::turbo_stage(e, b, 1).bits, plain_stage(e, b, 1).bits) << i;
        ASSERT_EQ(torv::sim::exact::boost_raw(e, a, b).bits, plain_raw(e, a, b).bits) << i;
        ASSERT_EQ(torv::sim::exact::boost(e, a, b).bits, plain_boost(e, a, b).bits) << i;
    }
}

Engine two_stages(std::uint8_t shape) {
    Engine e;
    for (int s = 0; s < 2; ++s) {
        e.turbo_knee[s] = static_cast<std::int16_t>(3000 + 1000 * s);
        e.turbo_shape[s] = shape;
        e.turbo_peak[s] = ee::from_host(0.6f + 0.2f * s);
        // Peak over knee squared makes shape 1 reach the peak at the knee and shape 0 start from
        // zero at speed 0.
        e.turbo_coef[s] = ee::div(e.turbo_peak[s], ee::mul(fi(e.turbo_knee[s]), fi(e.turbo_knee[s])));
    }
    e.boost_max = ee::from_host(1.0f);
    return e;
}

TEST(Turbo, NoStagesGiveExactlyOneEverywhere) {
    for (std::uint8_t shape = 0; shape < 4; ++shape) {
        Engine e = two_stages(shape);
        // Negative zero must count as no stage too. The coefficients stay nonzero, so a stage
        // evaluated by mistake would show.
        e.turbo_peak = {F{}, F{0x80000000u}};
        for (int rpm = -2000; rpm <= 20000; rpm += 250)
            EXPECT_EQ(torv::sim::exact::boost(e, short(rpm), short(rpm)).bits, kOne.bits) << int(shape) << " " << rpm;
    }
}

TEST(Turbo, AZeroMaximumCapsEveryBoostAtOne) {
    for (std::uint8_t shape = 0; shape < 3; ++shape) {
        Engine e = two_stages(shape);
        e.boost_max = F{};
        for (int rpm = 0; rpm <= 14000; rpm += 125) {
            const F b = torv::sim::exact::boost(e, short(rpm), short(rpm));
            EXPECT_TRUE(le(b, kOne)) << int(shape) << " " << rpm;
            // Equality with one holds only where the cap acts; smaller totals stay as they are.
            if (gt(torv::sim::exact::boost_raw(e, short(rpm), short(rpm)), kOne)) {
                EXPECT_EQ(b.bits, kOne.bits);
            }
        }
    }
}

TEST(Turbo, EveryShapeGivesThePeakAtTheKnee) {
    for (std::uint8_t shape = 0; shape < 5; ++shape) {
        const Engine e = two_stages(shape);
        // At the knee the distance is zero and the upper branch applies, so even shapes 3 and 4
        // return the peak.
        EXPECT_EQ(torv::sim::exact::turbo_stage(e, 3000, 0).bits, e.turbo_peak[0].bits) << int(shape);
        EXPECT_EQ(torv::sim::exact::turbo_stage(e, 4000, 1).bits, e.turbo_peak[1].bits) << int(shape);
    }
}

TEST(Turbo, ThreeTimesTheKneeAndAZeroKneeGiveZero) {
    for (std::uint8_t shape = 0; shape < 3; ++shape) {
        Engine e = two_stages(shape);
        for (int rpm : {9000, 9001, 12000, 32767}) EXPECT_EQ(torv::sim::exact::turbo_stage(e, short(rpm), 0).bits, 0u);
        // One rpm under three knees is still on the falling curve.
        EXPECT_NE(torv::sim::exact::turbo_stage(e, 8999, 0).bits, 0u);
        e.turbo_knee[0] = 0;
        for (int rpm = 0; rpm <= 20000; rpm += 500)
            EXPECT_EQ(torv::sim::exact::turbo_stage(e, short(rpm), 0).bits, 0u) << rpm;
    }
}

TEST(Turbo, TheParabolaFarBelowTheKneeLowersTheTotal) {
    Engine e = two_stages(0);
    e.turbo_peak[1] = F{};
    // The distance is -6000, so the stage gives 0.6 - 2.4 = -1.8 and the total is about -0.8.
    const F part = torv::sim::exact::turbo_stage(e, -3000, 0);
    EXPECT_TRUE(negative(part));
    EXPECT_TRUE(lt(torv::sim::exact::boost(e, -3000, -3000), kOne));
    // Speed 0 is the parabola's zero (up to the truncated coefficient).
    EXPECT_TRUE(lt(absval(torv::sim::exact::turbo_stage(e, 0, 0)), ee::from_host(1e-5f)));
}

TEST(Turbo, TheConvertersOrderMultipliesPeakBySpeed) {
    const F peak = 0x3F1A2B3Cu;
    const F expect = ee::div(ee::mul(peak, fi(1234)), fi(3000));
    // The coefficient can be zero because the linear shape does not use it.
    EXPECT_EQ(torv::sim::exact::turbo_part(3000, 2, peak, F{}, 1234, torv::sim::exact::LinearOrder::peak_first).bits,
              expect.bits);
}

} // namespace
