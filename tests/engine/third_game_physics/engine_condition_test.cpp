// The engine condition factor and the two engine torques against the plain rules.

#include "engine/base/ee_constants.h"
#include "engine/third_game_physics/engine_condition.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using torv::ee::F;
using torv::sim::Behaviour;
using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::exact::Condition;
using namespace kelv::test::plain;
namespace ee = torv::ee;

using torv::ee::constants::kOne;

// Wear a and oil b each give their own factor and the result is their product. The order of the
// operations matters: results are compared bit for bit and each step rounds, so multiplying after
// the division could change the last bit.
F plain_factor(const Condition& c, F a, F b) {
    const auto& v = c.values;
    F f;
    if (lt(a, v[0])) {
        f = ee::sub(kOne, v[1]);
    } else if (lt(a, F{})) {
        // Wear between v[0] and 0 loses a share of v[1] in proportion: at half of v[0] the factor
        // is 1 - v[1] / 2. v[0] cannot be zero here, because then the first branch takes every
        // negative a.
        F t = ee::mul(a, v[1]);
        t = ee::div(t, v[0]);
        f = ee::sub(kOne, t);
    } else if (le(a, v[2])) {
        f = ee::sub(kOne, F{});
    } else if (lt(a, v[3])) {
        F t = ee::sub(a, v[2]);
        t = ee::mul(t, v[4]);
        // The width of the ramp is not zero here: with v[2] equal to v[3], a value above v[2]
        // falls through to the last branch.
        const F s = ee::sub(v[3], v[2]);
        t = ee::div(t, s);
        f = ee::sub(kOne, t);
    } else {
        f = ee::sub(kOne, v[4]);
    }
    F g;
    if (lt(b, v[5])) {
        g = ee::add(kOne, v[6]);
    } else if (!negative(b)) {
        g = kOne;
    } else {
        // b and v[5] are both negative here, so their ratio is positive and the oil part lies
        // between 1 and 1 + v[6].
        F t = ee::mul(b, v[6]);
        t = ee::div(t, v[5]);
        g = ee::add(kOne, t);
    }
    return ee::mul(f, g);
}

Condition sample(bool late = false) {
    return torv::sim::exact::condition_params({30, 200, 5, 10, 250, 0, 80, 20, 0}, late);
}

TEST(EngineCondition, MatchesThePlainRulesOnRandomFigures) {
    kelv::test::EeRandom r(206);
    for (int i = 0; i < 10000; ++i) {
        std::array<std::uint8_t, 9> q{};
        // About a quarter of the bytes are forced to zero, far more often than an even draw over
        // 256 values would give.
        for (auto& b : q) b = static_cast<std::uint8_t>(r.u(4) == 0 ? 0 : r.u(256));
        const Condition c = torv::sim::exact::condition_params(q, r.u(2) == 1);
        const F a = r.f(-400000.0f, 600000.0f), b = r.f(-300000.0f, 10.0f);
        ASSERT_EQ(torv::sim::exact::condition_factor(c, a, b).bits, plain_factor(c, a, b).bits) << i;
    }
}

TEST(EngineCondition, EdgesOfTheWearAndOilParts) {
    // Both sides of each threshold: a at v[2] still gives 1, a at v[3] already has the whole loss
    // v[4], and figures far below the negative thresholds stop at 1 - v[1] and 1 + v[6]. Minus
    // zero and a denormal count as zero.
    const Condition c = sample();
    EXPECT_EQ(torv::sim::exact::condition_factor(c, F{}, F{}).bits, 0x3F800000u);
    EXPECT_EQ(torv::sim::exact::condition_factor(c, F{0x80000000u}, F{0x00000005u}).bits, 0x3F800000u);
    EXPECT_EQ(torv::sim::exact::condition_factor(c, c.values[2], F{}).bits, kOne.bits);
    EXPECT_EQ(torv::sim::exact::condition_factor(c, c.values[3], F{}).bits, ee::sub(kOne, c.values[4]).bits);
    EXPECT_EQ(torv::sim::exact::condition_factor(c, ee::from_int(-1000000), F{}).bits, ee::sub(kOne, c.values[1]).bits);
    EXPECT_EQ(torv::sim::exact::condition_factor(c, F{}, ee::from_int(-1000000)).bits,
              ee::mul(kOne, ee::add(kOne, c.values[6])).bits);
    // Oil between its threshold and 0 raises the factor, never past 1 + c6.
    const F half_oil = ee::mul(c.values[5], F{0x3F000000u});
    const F raised = torv::sim::exact::condition_factor(c, F{}, half_oil);
    EXPECT_TRUE(gt(raised, kOne));
    EXPECT_TRUE(lt(raised, ee::add(kOne, c.values[6])));
}

TEST(EngineCondition, LaterReleasesIgnoreTheCondition) {
    const Condition c = sample();
    const F wear = ee::from_int(120000), oil = ee::from_int(-250000);
    // The chosen figures must move the factor off 1, or the comparison with 1 for releases 3 and
    // up would prove nothing.
    ASSERT_NE(torv::sim::exact::condition_factor(c, wear, oil).bits, kOne.bits);
    for (int rel = 0; rel < 8; ++rel) {
        Behaviour b = torv::sim::own_behaviour(Program(rel));
        const F k = torv::sim::exact::condition_factor(b, c, wear, oil);
        if (rel >= 3) EXPECT_EQ(k.bits, kOne.bits) << rel;
        else EXPECT_EQ(k.bits, plain_factor(c, wear, oil).bits) << rel;
        // The same release number set as an override on another release must give the same factor,
        // so the engine_condition rule alone decides it.
        Behaviour o = torv::sim::own_behaviour(Program::ntsc_u);
        o.overrides[static_cast<int>(Rule::engine_condition)] = static_cast<std::uint8_t>(rel);
        EXPECT_EQ(torv::sim::exact::condition_factor(o, c, wear, oil).bits, k.bits) << rel;
    }
}

TEST(EngineCondition, FullThrottleAndFrictionTorques) {
    const Condition c = sample();
    // make_unique value-initialises the car, so the torque curve and the other plain fields not
    // set below start at zero.
    auto car = std::make_unique<torv::sim::exact::Car>();
    auto& t = car->p.e.torque;
    t.n = 3;
    t.x = {ee::from_int(100), ee::from_int(300), ee::from_int(600)};
    t.y = {ee::from_int(200), ee::from_int(400), ee::from_int(300)};
    car->engine_wear = ee::from_int(80000);
    car->oil = F{};
    const F w = ee::from_int(200);
    // A speed of 200 lies halfway between the points (100, 200) and (300, 400), so the curve gives
    // 300 before the condition factor.
    const F curve = ee::from_int(300);
    const F k = plain_factor(c, car->engine_wear, car->oil);
    ASSERT_NE(k.bits, kOne.bits);
    EXPECT_EQ(torv::sim::exact::full_throttle_torque(*car, c, w).bits, ee::mul(curve, k).bits);
    car->emulation = torv::sim::own_behaviour(Program::ombrel_first);
    EXPECT_EQ(torv::sim::exact::full_throttle_torque(*car, c, w).bits, ee::mul(curve, kOne).bits);
    car->p.e.friction = 0x3C8A3D71u;
    EXPECT_EQ(torv::sim::exact::friction_torque(*car, w).bits, ee::mul(car->p.e.friction, w).bits);
    // A count past the curve's sixteen points reads only those.
    t.n = 16;
    // The thirteen points after the third are zero. The torque itself is not checked here, only
    // that a count of 400 gives the same bits as 16.
    const F sixteen = torv::sim::exact::full_throttle_torque(*car, c, ee::from_int(250));
    t.n = 400;
    EXPECT_EQ(torv::sim::exact::full_throttle_torque(*car, c, ee::from_int(250)).bits, sixteen.bits);
}

} // namespace
