// The clamped table lookup: ends bit for bit, the console interpolation between points.

#include "engine/sim/exact/lookup.h"

#include <gtest/gtest.h>

#include <array>

namespace torv::sim::exact {
namespace {

using torv::ee::F;

// 0, 10, 20, 40 to 1.0, 3.0, 2.0, 6.0.
const std::array<F, 4> kXs = {F{0u}, F{0x41200000u}, F{0x41A00000u}, F{0x42200000u}};
const std::array<F, 4> kYs = {F{0x3F800000u}, F{0x40400000u}, F{0x40000000u}, F{0x40C00000u}};

TEST(Lookup, EndsGiveTheEndValuesBitForBit) {
    for (F x : {F{0xC2C80000u}, F{0u}, F{0x80000000u}, F{0x00000001u}})
        EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), x).bits, kYs[0].bits) << std::hex << x.bits;
    for (F x : {F{0x42200000u}, F{0x7FFFFFFFu}})
        EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), x).bits, kYs[3].bits) << std::hex << x.bits;
    EXPECT_EQ(lookup(1, kXs.data(), kYs.data(), F{0x41200000u}).bits, kYs[0].bits) << "one point";
}

TEST(Lookup, BetweenPointsInterpolatesInTheConsolesOrder) {
    // 5: halfway up the first segment; 15: halfway down the second; 30: halfway up the third.
    EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), F{0x40A00000u}).bits, 0x40000000u);
    EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), F{0x41700000u}).bits, 0x40200000u);
    EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), F{0x41F00000u}).bits, 0x40800000u);
    // An inner breakpoint: the segment after it, with a zero offset.
    EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), F{0x41200000u}).bits, 0x40400000u);
    // A third of the way: 3.3333333 x 2 = 6.6666665, / 10 truncated = 0.66666663 (0x3F2AAAAA),
    // + 1 = 1.6666666 (0x3FD55555).
    EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), F{0x40555555u}).bits, 0x3FD55555u);
}

TEST(Lookup, NoPointsReadNothing) {
    EXPECT_EQ(lookup(0, nullptr, nullptr, F{0x3F800000u}).bits, 0u);
    EXPECT_EQ(lookup(-3, nullptr, nullptr, F{0x3F800000u}).bits, 0u);
}

} // namespace
} // namespace torv::sim::exact
