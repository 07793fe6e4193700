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

TEST(LookupBisect, AgreesWithTheScanOverAscendingCurves) {
    // 24 ascending points, uneven steps, every x between and on them and past both ends.
    std::array<F, 24> xs{}, ys{};
    for (int k = 0; k < 24; ++k) {
        xs[k] = torv::ee::from_int(k * k * 7 + k);
        ys[k] = torv::ee::from_int((k * 37) % 11 - 5);
    }
    for (std::int16_t n : {std::int16_t{1}, std::int16_t{2}, std::int16_t{3}, std::int16_t{4}, std::int16_t{5},
                           std::int16_t{9}, std::int16_t{24}}) {
        for (int v = -20; v < 4200; v += 3) {
            const F x = torv::ee::from_int(v);
            ASSERT_EQ(lookup_bisect(n, xs.data(), ys.data(), x).bits, lookup(n, xs.data(), ys.data(), x).bits)
                << n << " at " << v;
        }
    }
}

TEST(LookupBisect, HalvesBeforeScanning) {
    // Not ascending: the scan stops at the 100, the halving passes it for the last segment.
    const std::array<F, 9> xs = {F{0u},          F{0x42C80000u}, F{0x3F800000u}, F{0x40000000u}, F{0x40400000u},
                                 F{0x40800000u}, F{0x40A00000u}, F{0x40C00000u}, F{0x43480000u}};
    std::array<F, 9> ys{};
    ys[8] = F{0x43420000u}; // 194: from 6 to 200 the line rises by one a unit
    const F x{0x42480000u}; // 50
    EXPECT_EQ(lookup_bisect(9, xs.data(), ys.data(), x).bits, 0x42300000u); // 44
    EXPECT_EQ(lookup(9, xs.data(), ys.data(), x).bits, 0u);
}

TEST(LookupBisect, NoPointsReadNothing) {
    EXPECT_EQ(lookup_bisect(0, nullptr, nullptr, F{0x3F800000u}).bits, 0u);
    EXPECT_EQ(lookup_bisect(-7, nullptr, nullptr, F{0x3F800000u}).bits, 0u);
}

} // namespace
} // namespace torv::sim::exact
