// Slip directions, angle folding, slip gains and slip ratios against their plain
// transcription on seeded random cars over the eight releases, and their edge cases: hubs at
// rest and at the fade speeds, the fold's quarter-turn bounds, the release constants, the dead
// band and its bounds, a zero switch byte and a zero fade byte.

#include "engine/third_game_physics/slip.h"

#include "engine/sim/exact/float_rules.h"
#include "tests/engine/third_game_physics/releases.h"
#include "tests/engine/third_game_physics/step_plain.h"
#include "tests/support/step_cars.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::sim::Behaviour;
using torv::sim::Program;
using torv::sim::Rule;
namespace plain = kelv::test::step_plain;

class SlipReleases : public kelv::test::EachRelease {
protected:
    Behaviour behaviour() const { return torv::sim::own_behaviour(release()); }
};

INSTANTIATE_TEST_SUITE_P(EightReleases, SlipReleases, kelv::test::eight_releases());

TEST_P(SlipReleases, StepsEqualThePlainRulesOnRandomCars) {
    kelv::test::StepRandom random(28704u + static_cast<unsigned>(GetParam()));
    for (int n = 0; n < 1250; ++n) {
        const Car base = random.step_car(release());
        const Statics statics = random.statics();
        SCOPED_TRACE(n);
        Car fast = base, slow = base;
        slip_angles(fast);
        for (auto& w : slow.w) w.slip_dir = plain::slip_angle(slow.emulation, w.hub_vx, w.hub_vy, w.slip_fade);
        ASSERT_EQ(first_difference(fast, slow), "");
        F fade_a, fade_b;
        ASSERT_EQ(slip_angle(base.w[0].hub_vx, base.w[0].hub_vy, fade_a).bits,
                  plain::slip_angle(base.w[0].hub_vx, base.w[0].hub_vy, fade_b).bits);
        ASSERT_EQ(fade_a.bits, fade_b.bits);
        for (F angle : {fast.w[0].slip_dir, random.angle(), random.f(-2, 2)}) {
            F sign_a, sign_b;
            ASSERT_EQ(slip_angle_fold(base.emulation, angle, sign_a).bits,
                      plain::slip_angle_fold(base.emulation, angle, sign_b).bits);
            ASSERT_EQ(sign_a.bits, sign_b.bits);
        }
        const SlipK& k = late_constants(base.emulation) ? kSlipLate : kSlip;
        for (int kind = 0; kind < 2; ++kind)
            ASSERT_EQ(slip_gain(statics, kind, base.w[1].hub_vx, k).bits,
                      plain::slip_gain(statics, kind, base.w[1].hub_vx, k.reference).bits);
        fast = base, slow = base;
        slip_ratios(fast, statics);
        plain::slip_ratios(slow, statics);
        ASSERT_EQ(first_difference(fast, slow), "");
    }
}

// A hub velocity whose console magnitude (the square root of vx x vx + vy x vy) is exactly q.
struct Velocity {
    F vx, vy;
};
Velocity velocity_of_magnitude(F q) {
    for (int k = 0; k < 400; ++k) {
        const F vy = torv::ee::mul(torv::ee::from_int(k), torv::ee::mul(q, F{0x39800000u})); // k q / 4096
        for (std::uint32_t bits = q.bits - 4; bits <= q.bits + 4; ++bits) {
            const F s = torv::ee::add(torv::ee::mul(F{bits}, F{bits}), torv::ee::mul(vy, vy));
            if (torv::ee::sqrt(s).bits == q.bits) return {F{bits}, vy};
        }
    }
    ADD_FAILURE() << "no velocity of magnitude " << q.bits;
    return {q, F{}};
}

TEST_P(SlipReleases, FadeIsZeroAtRestAndAtTheNoFadeSpeedAndOneAtFullFade) {
    const Behaviour b = behaviour();
    const bool late = static_cast<int>(b.follows(Rule::slip_angle_direction)) >= 6;
    const F full = late ? F{0x4031C71Bu} : F{0x4031C71Du};
    const F none = late ? F{0x3E8E38E3u} : F{0x3E8E38E4u};
    F fade{0x12345678u};
    EXPECT_EQ(slip_angle(b, F{}, F{}, fade).bits, 0u);
    EXPECT_EQ(fade.bits, 0u);
    fade = F{0x12345678u};
    const Velocity at_none = velocity_of_magnitude(none);
    EXPECT_EQ(slip_angle(b, at_none.vx, at_none.vy, fade).bits, 0u);
    EXPECT_EQ(fade.bits, 0u);
    const Velocity at_full = velocity_of_magnitude(full);
    const F angle = slip_angle(b, at_full.vx, at_full.vy, fade);
    EXPECT_EQ(fade.bits, 0x3F800000u);
    EXPECT_EQ(angle.bits, torv::sim::exact::atan2(b, -at_full.vy, at_full.vx).bits);
    // One unit below the full-fade speed the fade is below 1.
    const Velocity below = velocity_of_magnitude(F{full.bits - 1});
    slip_angle(b, below.vx, below.vy, fade);
    EXPECT_TRUE(torv::ee::compare(fade, F{0x3F800000u}) < 0);
    // Sideways to the right: the direction of (0, -v) is atan2(v, 0), a quarter turn.
    const F side = slip_angle(b, F{}, from_host(-3.0f), fade);
    EXPECT_EQ(fade.bits, 0x3F800000u);
    EXPECT_TRUE(torv::ee::compare(side, from_host(1.5f)) > 0 && torv::ee::compare(side, from_host(1.6f)) < 0);
    // Between the speeds the fade is (q - none) x slope.
    const F q = from_host(1.5f);
    slip_angle(b, q, F{}, fade);
    EXPECT_EQ(fade.bits, torv::ee::mul(torv::ee::sub(q, none), late ? F{0x3ECCCCCFu} : F{0x3ECCCCCDu}).bits);
}

TEST(SlipAngle, EachReleaseUsesItsOwnConstantsAndArcTangent) {
    // The late full-fade speed: at or above it for the late set only.
    const F v = F{0x4031C71Bu};
    const F vy = from_host(-0.5f);
    for (int r = 0; r < 8; ++r) {
        Behaviour b = torv::sim::own_behaviour(static_cast<Program>(r));
        F fade;
        const F angle = slip_angle(b, v, vy, fade);
        const F q = torv::ee::sqrt(torv::ee::add(torv::ee::mul(v, v), torv::ee::mul(vy, vy)));
        const bool late = r >= 6;
        const F full = late ? F{0x4031C71Bu} : F{0x4031C71Du};
        if (torv::ee::compare(q, full) >= 0)
            EXPECT_EQ(fade.bits, 0x3F800000u) << r;
        else
            EXPECT_NE(fade.bits, 0x3F800000u) << r;
        const F expected = r <= 2 ? torv::ee::atan2(-vy, v) : torv::sim::exact::atan2(b, -vy, v);
        EXPECT_EQ(angle.bits, expected.bits) << r;
        // The first releases' form ignores the behaviour.
        F fade0;
        EXPECT_EQ(slip_angle(v, vy, fade0).bits, torv::ee::atan2(-vy, v).bits);
    }
    // An override of the rule alone picks the constants.
    Behaviour b = torv::sim::own_behaviour(Program::ntsc_u);
    b.overrides[static_cast<int>(Rule::slip_angle_direction)] = 6;
    F fade;
    slip_angle(b, F{0x4031C71Bu}, F{}, fade);
    EXPECT_EQ(fade.bits, 0x3F800000u);
    b.overrides[static_cast<int>(Rule::slip_angle_direction)] = 5;
    slip_angle(b, F{0x4031C71Bu}, F{}, fade);
    EXPECT_NE(fade.bits, 0x3F800000u);
}

TEST_P(SlipReleases, FoldingTheQuarterTurnBounds) {
    const Behaviour b = behaviour();
    const bool late = late_constants(b);
    const F half_pi = late ? F{0x3FC90FDAu} : F{0x3FC90FDBu};
    const F pi = late ? F{0x40490FDAu} : F{0x40490FDBu};
    struct Case {
        F angle, result, sign;
    };
    const F one{0x3F800000u}, minus_one{0xBF800000u};
    for (const Case c : {Case{-half_pi, half_pi, minus_one}, Case{half_pi, half_pi, minus_one},
                         Case{F{0x80000000u}, F{0x80000000u}, one}, Case{F{0x80000001u}, F{0x80000001u}, one},
                         Case{from_host(-0.5f), from_host(0.5f), minus_one}, Case{from_host(0.5f), from_host(0.5f), one},
                         Case{-pi, F{}, one}, Case{pi, F{}, minus_one}}) {
        F sign;
        EXPECT_EQ(slip_angle_fold(b, c.angle, sign).bits, c.result.bits) << c.angle.bits;
        EXPECT_EQ(sign.bits, c.sign.bits) << c.angle.bits;
    }
}

// A wheel unsteered with the given speeds.
Car wheel_car(Program release, F ground, F rim) {
    Car car{};
    car.emulation = torv::sim::own_behaviour(release);
    for (auto& w : car.w) {
        w.hub_vx = ground;
        w.rim_speed = rim;
    }
    return car;
}

Statics switched(std::uint8_t fade_brake, std::uint8_t fade_drive) {
    Statics s;
    s.copied = {fade_brake, fade_drive, 1, 1, 50, 40, 20, 30};
    return s;
}

TEST_P(SlipReleases, TheDeadBandAndItsBounds) {
    const SlipK& k = late_constants(behaviour()) ? kSlipLate : kSlip;
    const Statics none = switched(0, 0);
    // A wheel at rest on a moving car: ratio 1, state -1, sign opposite to v.
    for (float v : {10.0f, -10.0f}) {
        Car car = wheel_car(release(), from_host(v), F{});
        slip_ratios(car, none);
        EXPECT_EQ(car.w[0].slip_ratio.bits, 0x3F800000u) << v;
        EXPECT_EQ(car.t[0].slip_state, -1);
        EXPECT_EQ(car.t[0].slip_sign, v > 0 ? -1 : 1);
    }
    // Equal speeds inside the band.
    Car car = wheel_car(release(), from_host(0.01f), from_host(0.01f));
    slip_ratios(car, none);
    EXPECT_EQ(car.w[0].slip_ratio.bits, 0u);
    EXPECT_EQ(car.t[0].slip_sign, 0);
    EXPECT_EQ(car.t[0].slip_state, -1);
    // At the band's bound the wheel is outside it: taken against the rim (state +1).
    car = wheel_car(release(), k.upper, k.upper);
    slip_ratios(car, none);
    EXPECT_EQ(car.t[0].slip_state, 1);
    EXPECT_EQ(car.t[0].slip_sign, 1);
    EXPECT_EQ(car.w[0].slip_ratio.bits, 0u);
    car = wheel_car(release(), k.lower, k.lower);
    slip_ratios(car, none);
    EXPECT_EQ(car.t[0].slip_state, 1);
    EXPECT_EQ(car.t[0].slip_sign, -1);
}

TEST_P(SlipReleases, ZeroSwitchGivesGainOneAndZeroFadeByteSwitchesTheFadeOff) {
    const SlipK& k = late_constants(behaviour()) ? kSlipLate : kSlip;
    Statics off;
    off.copied = {0, 0, 0, 0, 50, 40, 20, 30};
    for (F vx : {F{}, from_host(1.0f), from_host(-3.0f), F{0xFF7FFFFFu}}) {
        EXPECT_EQ(slip_gain(off, 0, vx, k).bits, 0x3F800000u);
        EXPECT_EQ(slip_gain(off, 1, vx, k).bits, 0x3F800000u);
    }
    // The plain relative slip: braking at 10 m/s with the rim at 8, against the ground.
    Car car = wheel_car(release(), from_host(10.0f), from_host(8.0f));
    slip_ratios(car, off);
    EXPECT_EQ(car.w[0].slip_gain.bits, 0x3F800000u);
    EXPECT_EQ(car.t[0].slip_state, -1);
    EXPECT_EQ(car.t[0].slip_sign, -1);
    EXPECT_EQ(car.w[0].slip_ratio.bits, torv::ee::div(torv::ee::sub(from_host(10.0f), from_host(8.0f)), from_host(10.0f)).bits);
    // Spinning at 0.5 m/s ground, rim 0.6: with fade byte 0 the ratio stays; with a fade byte it
    // shrinks by |rim| / (byte x 1 km/h).
    car = wheel_car(release(), from_host(0.5f), from_host(0.6f));
    slip_ratios(car, off);
    const F unfaded = car.w[0].slip_ratio;
    EXPECT_EQ(car.t[0].slip_state, 1);
    Statics fading = off;
    fading.copied[1] = 5;
    car = wheel_car(release(), from_host(0.5f), from_host(0.6f));
    slip_ratios(car, fading);
    const F a = torv::ee::mul(k.reference, from_host(5.0f));
    EXPECT_EQ(car.w[0].slip_ratio.bits, torv::ee::mul(unfaded, torv::ee::div(from_host(0.6f), a)).bits);
    // The gain rises from s4 % at rest to 1 at s6 km/h.
    const Statics on = switched(0, 0);
    EXPECT_EQ(slip_gain(on, 0, F{}, k).bits, torv::ee::mul(from_host(50.0f), F{0x3C23D70Au}).bits);
    EXPECT_EQ(slip_gain(on, 0, torv::ee::mul(from_host(20.0f), k.reference), k).bits, 0x3F800000u);
}

} // namespace
