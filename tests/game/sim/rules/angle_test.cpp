/*
 * Checks that angle_blend and angle_diff work modulo a full turn, passing host floats in through
 * fl and reading the result's bits back through host.
 */
#include "game/sim/rules/angle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using torv::ee::F;

float host(F f) { return std::bit_cast<float>(f.bits); }
F fl(float f) { return torv::ee::from_host(f); }

TEST(AngleBlend, CrossesPiTheShortWayRound) {
    const F half = fl(0.5f);
    const F r = kelv::sim::rules::angle_blend(half, fl(3.0f), half, fl(-3.0f));
    // The sign is dropped because π and -π are the same direction.
    EXPECT_NEAR(std::fabs(host(r)), 3.14159265f, 1e-5f);
    const F s = kelv::sim::rules::angle_blend(half, fl(-3.0f), half, fl(3.0f));
    EXPECT_NEAR(std::fabs(host(s)), 3.14159265f, 1e-5f);
    // Angles less than π apart blend straight: a quarter of the way from 1 to 2.
    EXPECT_NEAR(host(kelv::sim::rules::angle_blend(fl(0.75f), fl(1.0f), fl(0.25f), fl(2.0f))), 1.25f, 1e-6f);
    // Wrapped first: 7 is about 0.717.
    EXPECT_NEAR(host(kelv::sim::rules::angle_blend(fl(1.0f), fl(7.0f), F{}, F{})), 7.0f - 6.2831853f, 1e-5f);
}

TEST(AngleDiff, IsTheWrappedDifferenceOfRelease7) {
    EXPECT_NEAR(host(kelv::sim::rules::angle_diff(fl(3.0f), fl(-3.0f))), 6.0f - 6.2831853f, 1e-5f);
    // A difference of exactly half a turn, π/2 minus -π/2, comes out as -π and not as π.
    EXPECT_EQ(kelv::sim::rules::angle_diff(F{0x3FC90FDAu}, F{0xBFC90FDAu}).bits, 0xC0490FDAu);
}

} // namespace
