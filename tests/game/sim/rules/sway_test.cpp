// The view's sway and the drawn figure against a plain transcription of their rules (one
// console operation a line) over seeded random cars and constants, and their cases: a
// fraction of 0 or 1, a pitch beyond its limit, each switch alone.

#include "game/sim/rules/sway.h"

#include "engine/base/ee_float.h"
#include "engine/sim/exact/drawn.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
namespace ee = torv::ee;
using torv::ee::F;
using torv::sim::exact::Car;
using torv::sim::exact::drawn;

F fl(float f) { return ee::from_host(f); }

// Weights the previous value p by f and the current value c by 1 - f, so f = 0 gives c and f = 1
// gives p. Each product, the difference and the sum is its own console operation; folding them
// together could change the last bit, which the random test compares.
F plain_drawn(F p, F c, F f) {
    const F pf = ee::mul(p, f);
    const F rest = ee::sub(F{0x3F800000u}, f);
    const F cr = ee::mul(c, rest);
    return ee::add(pf, cr);
}

// Limits x to the range -k0 to k0, scales it by k1, then pulls offset towards that target with
// spring k2 while k3 damps the rate. With k0 = 0.1, k1 = 1, k2 = 60, k3 = 0 and a state at rest, x
// = 0.04 gives an acceleration of 60 × 0.04 = 2.4.
void plain_follow(F x, F k0, F k1, F k2, F k3, F& rate, F& offset) {
    F y = x;
    if (ee::compare(x, k0) > 0) y = k0;
    // Flipping the sign bit negates the limit without any arithmetic. Both tests read x rather
    // than y, so the second doesn't depend on the first.
    if (ee::compare(x, F{k0.bits ^ 0x80000000u}) < 0) y = F{k0.bits ^ 0x80000000u};
    const F yk = ee::mul(y, k1);
    const F gap = ee::sub(yk, offset);
    const F spring = ee::mul(k2, gap);
    const F damp = ee::mul(k3, rate);
    const F a = ee::sub(spring, damp);
    const F da = ee::mul(a, F{0x3C888888u});
    // The rate is stored before the offset moves, and the offset step below uses this new rate.
    // Swapping the two would make the offset lag by one step.
    rate = ee::add(rate, da);
    const F dr = ee::mul(rate, F{0x3C888888u});
    offset = ee::add(offset, dr);
}

// Updates s in place, one axis at a time. Any non-zero switch byte counts as on, and an axis that
// is off keeps both its rate and its offset.
void plain_sway(const Car& car, rules::ViewState& s, const rules::FeelTables& t, F f) {
    if (t.pitch_sway_on != 0) {
        const F body = plain_drawn(car.prev.pitch, car.pitch, f);
        const F ground = plain_drawn(car.prev.ground_pitch, car.ground_pitch, f);
        const F x = ee::sub(body, ground);
        plain_follow(x, t.sway.pitch_limit, t.sway.pitch_gain, t.sway.pitch_spring, t.sway.pitch_damping,
                     s.pitch_sway_rate, s.pitch_sway);
    }
    if (t.roll_sway_on != 0) {
        const F body = plain_drawn(car.prev.roll, car.roll, f);
        const F ground = plain_drawn(car.prev.ground_roll, car.ground_roll, f);
        const F x = ee::sub(body, ground);
        plain_follow(x, t.sway.roll_limit, t.sway.roll_gain, t.sway.roll_spring, t.sway.roll_damping,
                     s.roll_sway_rate, s.roll_sway);
    }
}

// Compares whole states byte for byte, so fields the sway has no business with count too, and
// zeros of opposite sign differ.
bool same(const rules::ViewState& a, const rules::ViewState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Sway, AgreesWithThePlainRulesOnRandomStates) {
    kelv::test::EeRandom rnd(1071);
    auto car = std::make_unique<Car>();
    for (int round = 0; round < 10000; ++round) {
        rules::FeelTables t;
        // The forced 0 keeps switched-off rounds frequent, while the wide draw tries on values
        // other than 1.
        t.pitch_sway_on = static_cast<std::uint8_t>(rnd.u(3) == 0 ? 0 : rnd.u(256));
        t.roll_sway_on = static_cast<std::uint8_t>(rnd.u(3) == 0 ? 0 : rnd.u(256));
        t.sway = {rnd.f(0.0f, 0.5f), rnd.f(0.0f, 25.0f), rnd.f(0.0f, 255.0f), rnd.f(0.0f, 255.0f),
                  rnd.f(0.0f, 0.5f), rnd.f(0.0f, 25.0f), rnd.f(0.0f, 255.0f), rnd.f(0.0f, 255.0f)};
        car->pitch = rnd.f(-1.0f, 1.0f);
        car->roll = rnd.f(-1.0f, 1.0f);
        car->ground_pitch = rnd.f(-1.0f, 1.0f);
        car->ground_roll = rnd.f(-1.0f, 1.0f);
        car->prev.pitch = rnd.f(-1.0f, 1.0f);
        car->prev.roll = rnd.f(-1.0f, 1.0f);
        car->prev.ground_pitch = rnd.f(-1.0f, 1.0f);
        car->prev.ground_roll = rnd.f(-1.0f, 1.0f);
        const F f = rnd.f(0.0f, 1.0f);
        rules::ViewState s;
        s.pitch_sway_rate = rnd.f(-2.0f, 2.0f);
        s.pitch_sway = rnd.f(-0.2f, 0.2f);
        s.roll_sway_rate = rnd.f(-2.0f, 2.0f);
        s.roll_sway = rnd.f(-0.2f, 0.2f);
        // Neither axis uses this field in the plain rules, so a change to it by the tested
        // function fails the comparison.
        s.jolt_lat = rnd.f(-1.0f, 1.0f);
        // Copied before the call, since both versions must start from the same state and each
        // overwrites its own.
        rules::ViewState want = s;
        rules::sway(*car, s, t, f);
        plain_sway(*car, want, t, f);
        ASSERT_TRUE(same(s, want)) << "round " << round;
        const F p = rnd.f(-100.0f, 100.0f), c = rnd.f(-100.0f, 100.0f);
        ASSERT_EQ(drawn(p, c, f).bits, plain_drawn(p, c, f).bits) << "round " << round;
    }
}

TEST(Sway, DrawnEndsAreTheCurrentAndThePreviousValue) {
    const F p = fl(3.25f), c = fl(-1.5f);
    EXPECT_EQ(drawn(p, c, F{}).bits, c.bits);
    EXPECT_EQ(drawn(p, c, fl(1.0f)).bits, p.bits);
    EXPECT_EQ(drawn(p, c, F{0x00400000u}).bits, c.bits) << "a zero-exponent fraction counts as 0";
}

// Without damping, and with gain 1, the sign of the first rate follows the sign of the limited
// pitch alone.
rules::FeelTables pitch_only() {
    rules::FeelTables t;
    t.pitch_sway_on = 1;
    t.sway.pitch_limit = fl(0.1f);
    t.sway.pitch_gain = fl(1.0f);
    t.sway.pitch_spring = fl(60.0f);
    t.sway.pitch_damping = fl(0.0f);
    return t;
}

TEST(Sway, AFractionOfZeroFollowsTheCurrentPitchAgainstTheGround) {
    auto car = std::make_unique<Car>();
    car->pitch = fl(0.05f);
    car->ground_pitch = fl(0.01f);
    car->prev.pitch = fl(0.9f); // not drawn at fraction 0
    rules::ViewState a, b;
    rules::sway(*car, a, pitch_only(), F{});
    // With previous and current equal, a fraction of 0.5 blends back to the current value, so this
    // run must match the one at fraction 0.
    car->prev.pitch = car->pitch;
    car->prev.ground_pitch = car->ground_pitch;
    rules::sway(*car, b, pitch_only(), fl(0.5f));
    EXPECT_TRUE(same(a, b));
    EXPECT_GT(a.pitch_sway_rate, F{});
    EXPECT_EQ(a.roll_sway_rate.bits, 0u) << "the roll switch is off";
}

TEST(Sway, APitchBeyondTheLimitDrivesAsAtTheLimit) {
    auto car = std::make_unique<Car>();
    rules::ViewState at, beyond, below;
    // Exactly at the limit the comparison isn't greater, so the value passes through unchanged and
    // equals what 0.7 is cut down to.
    car->pitch = fl(0.1f);
    rules::sway(*car, at, pitch_only(), F{});
    car->pitch = fl(0.7f);
    rules::sway(*car, beyond, pitch_only(), F{});
    EXPECT_TRUE(same(at, beyond));
    car->pitch = fl(-0.7f);
    rules::sway(*car, below, pitch_only(), F{});
    // Starting from rest, the opposite pitch must give the same magnitude, so only the sign bit
    // may differ.
    EXPECT_EQ(below.pitch_sway_rate.bits, (at.pitch_sway_rate.bits ^ 0x80000000u));
}

} // namespace
