// The pedal curve against its plain transcription on seeded random curves and inputs, and its
// cases: a negative input gives the negated curve for kinds 1 and 2 (a negative curve value
// turns positive), the other kinds passing the
// input through, and the base returned exactly at the curve's start.

#include "engine/third_game_physics/pedal_curve.h"

#include "tests/engine/third_game_physics/feel_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
namespace plain = kelv::test::feel_plain;

TEST(PedalCurve, EqualsThePlainRulesOnRandomCurves) {
    kelv::test::EeRandom random(2830u);
    for (int n = 0; n < 20000; ++n) {
        const PedalCurve c{random.u(5) == 0 ? random.u(0xFFFFFFFFu) : random.u(4), random.f(-0.5f, 1), random.f(-2, 2),
                           random.f(-4, 4)};
        const F x = random.f(-1.5f, 1.5f);
        ASSERT_EQ(pedal_curve(c, x).bits, plain::pedal_curve(c, x).bits) << n << " kind " << c.kind << " x " << x.bits;
    }
}

TEST(PedalCurve, ShapedKindsCarryTheSignOfANegativeInput) {
    const F start = from_host(0.1f), base = from_host(0.2f), gain = from_host(0.5f);
    for (std::uint32_t kind : {1u, 2u}) {
        const PedalCurve c{kind, start, base, gain};
        for (float x : {0.3f, 0.75f, 1.0f}) {
            const F up = pedal_curve(c, from_host(x));
            const F down = pedal_curve(c, from_host(-x));
            EXPECT_EQ(up.bits >> 31, 0u) << kind << " " << x;
            EXPECT_EQ(down.bits, up.bits | 0x80000000u) << kind << " " << x;
        }
    }
    // 0.2 + 0.5 x 0.4 x 0.4 and 0.2 + 0.5 x sqrt(0.4), near enough for the host.
    EXPECT_NEAR(torv::ee::to_host(pedal_curve({1, start, base, gain}, from_host(-0.5f))), -0.28f, 1e-6f);
    EXPECT_NEAR(torv::ee::to_host(pedal_curve({2, start, base, gain}, from_host(0.5f))), 0.51622777f, 1e-6f);
    // A curve that comes out negative: -x gives its negation, a positive value.
    const PedalCurve low{1, start, from_host(-1.0f), gain};
    const F y = pedal_curve(low, from_host(0.5f));
    ASSERT_EQ(y.bits >> 31, 1u);
    EXPECT_EQ(pedal_curve(low, from_host(-0.5f)).bits, y.bits ^ 0x80000000u);
}

TEST(PedalCurve, OtherKindsReturnTheInput) {
    for (std::uint32_t kind : {0u, 3u, 4u, 0xFFFFFFFFu}) {
        const PedalCurve c{kind, from_host(0.1f), from_host(0.2f), from_host(0.5f)};
        for (F x : {from_host(-0.7f), F{0x80000000u}, F{}, from_host(0.4f), F{0x7F800001u}})
            EXPECT_EQ(pedal_curve(c, x).bits, x.bits) << kind;
    }
}

TEST(PedalCurve, TheStartGivesTheBaseExactly) {
    const F start = from_host(0.25f), base = from_host(0.0625f);
    for (std::uint32_t kind : {1u, 2u}) {
        const PedalCurve c{kind, start, base, from_host(3.0f)};
        EXPECT_EQ(pedal_curve(c, start).bits, base.bits) << kind;
        EXPECT_EQ(pedal_curve(c, -start).bits, (-base).bits) << kind;
    }
}

} // namespace
