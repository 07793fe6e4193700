#include "engine/sim/exact/angle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

using torv::ee::F;
using torv::sim::Program;
using torv::sim::exact::angle_diff;
using torv::sim::exact::angle_wrap;

constexpr Program kShort = Program::ombrel_third_asia;

float host(F f) { return std::bit_cast<float>(f.bits); }

TEST(AngleWrap, ThePiOfTheShortEditionIsOneUnitLower) {
    // 0x40490FDB − 0x40C90FDA: the mantissas differ by 0xC90FD9 units of 2^-22.
    EXPECT_EQ(angle_wrap(F{0x40490FDBu}, kShort).bits, 0xC0490FD9u);
    EXPECT_EQ(angle_wrap(F{0x40490FDBu}, Program::ntsc_u).bits, 0xC0490FDBu); // π − 2π
    EXPECT_EQ(angle_wrap(F{0x40490FDAu}, Program::ntsc_u).bits, 0x40490FDAu);
    EXPECT_EQ(angle_wrap(F{0xC0490FDAu}, kShort).bits, 0xC0490FDAu);
}

TEST(AngleWrap, BeyondThreeHalfTurnsTakesTheTurnWrap) {
    // n = trunc((10 + π) ÷ 2π) = 2: 10 − 4π.
    const F r = angle_wrap(F{0x41200000u}, Program::ntsc_u);
    EXPECT_NEAR(host(r), 10.0 - 4 * 3.14159265358979, 1e-5);
    // Inside 3π, one turn: 9 − 2π.
    EXPECT_NEAR(host(angle_wrap(F{0x41100000u}, Program::ntsc_u)), 9.0 - 2 * 3.14159265358979, 1e-5);
    EXPECT_NEAR(host(angle_wrap(F{0xC1200000u}, kShort)), -10.0 + 4 * 3.14159265358979, 1e-5);
    // Far out the turn count saturates and the result stays finite.
    EXPECT_EQ(torv::ee::exponent_field(angle_wrap(F{0x7FFFFFFFu}, kShort)) != 0, true);
}

TEST(AngleWrap, Release2StepsAndStopsWhereAStepChangesNothing) {
    EXPECT_NEAR(host(angle_wrap(F{0x41200000u}, Program::ntsc_j)), 10.0 - 2 * 6.2831855, 1e-5);
    EXPECT_NEAR(host(angle_wrap(F{0xC1200000u}, Program::ntsc_j)), -10.0 + 2 * 6.2831855, 1e-5);
    // Exactly −π is outside the first loop's reach (its limit is one unit beyond π).
    EXPECT_EQ(angle_wrap(F{0xC0490FDBu}, Program::ntsc_j).bits, 0xC0490FDBu);
    // 2^27 and beyond: a step of 2π rounds back to the angle, which is returned at once.
    for (std::uint32_t bits : {0x4D000000u, 0xCD000000u, 0x7149F2CAu, 0xF149F2CAu, 0x7FFFFFFFu, 0xFFFFFFFFu})
        EXPECT_EQ(angle_wrap(F{bits}, Program::ntsc_j).bits, bits) << std::hex << bits;
}

TEST(AngleDiff, BoundsByRelease) {
    // r = 0x40490FDA exactly: wrapped by the short edition's π, kept by the standard one.
    const F a{0x3FC90FDAu}, b{0xBFC90FDAu};
    EXPECT_EQ(angle_diff(a, b, Program::ntsc_u).bits, 0x40490FDAu);
    EXPECT_EQ(angle_diff(a, b, Program::ombrel_second_v200).bits, 0x40490FDAu);
    EXPECT_EQ(angle_diff(a, b, Program::ombrel_third_europe).bits, 0xC0490FDAu);
    EXPECT_EQ(angle_diff(a, b, kShort).bits, 0xC0490FDAu);
    // r = 0x40490FDB: wrapped by both.
    const F c{0x3FC90FDBu}, d{0xBFC90FDBu};
    EXPECT_EQ(angle_diff(c, d, Program::ntsc_u).bits, 0xC0490FDBu);
    EXPECT_EQ(angle_diff(c, d, kShort).bits, 0xC0490FD9u);
    // The lower bound is kept: −π of each edition stays.
    EXPECT_EQ(angle_diff(d, c, Program::ntsc_u).bits, 0xC0490FDBu);
    EXPECT_EQ(angle_diff(b, a, kShort).bits, 0xC0490FDAu);
}

} // namespace
