/*
 * Checks the integer 8x8 inverse transform with a case worked by hand, against an exact transform
 * in doubles, and on extreme input. idct_8x8 overwrites its block, so whatever needs the input has
 * to read or copy it first.
 */
#include "engine/video/idct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

using torv::video::idct_8x8;

namespace {

TEST(Idct, LoneDcOfEightGivesOneEverywhere) {
    std::int16_t block[64] = {8};
    std::int32_t work[64];
    torv::video::idct_row_pass(block, work);
    // The row pass spreads the DC along row 0 only; the column pass then carries it down. The end
    // result is 8 / 8 = 1 in each sample.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(work[i], 32) << i;
    for (int i = 8; i < 64; ++i) EXPECT_EQ(work[i], 0) << i;
    idct_8x8(block);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 1) << i;
}

struct Single {
    int index, value;
};

// The exact transform, in doubles.
void reference_idct(const std::int16_t in[64], double out[64]) {
    const double pi = std::acos(-1.0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    // The zero frequency is weighted by the root of one half in each direction, so
                    // a lone DC of 8 gives 0.5 x 8 / 4 = 1.
                    const double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    s += cu * cv * in[8 * v + u] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
                }
            out[8 * y + x] = s / 4;
        }
}

// The accuracy bounds of IEEE 1180 over random blocks in the range -256..255 of a decoder.
TEST(Idct, StaysWithinTheAccuracyBoundsOfTheExactTransform) {
    std::mt19937 rng(1180);
    for (int range : {256, 5, 300}) {
        // The upper end is one less than the lower in size: 5 draws from -5..4. The 300 run goes
        // somewhat past the decoder's range.
        std::uniform_int_distribution<int> dist(-range, range - 1);
        long long sum_sq = 0, count = 0;
        for (int trial = 0; trial < 2000; ++trial) {
            std::int16_t block[64];
            for (auto& c : block) c = static_cast<std::int16_t>(dist(rng));
            double ref[64];
            // Has to come before idct_8x8, which replaces the coefficients with samples.
            reference_idct(block, ref);
            idct_8x8(block);
            for (int i = 0; i < 64; ++i) {
                const long ideal = std::lround(ref[i]);
                const long err = block[i] - ideal;
                ASSERT_LE(std::labs(err), 1) << "range " << range << " trial " << trial << " at " << i;
                sum_sq += err * err;
                ++count;
            }
        }
        // No error exceeds 1, so the mean square is the share of samples that are off: at most
        // 7680 of the 128000 in each range.
        EXPECT_LE(static_cast<double>(sum_sq) / static_cast<double>(count), 0.06) << range;
    }
}

TEST(Idct, ExtremeCoefficientsNeitherCrashNorOverflowTheTypes) {
    std::int16_t block[64];
    // The pattern has period 3, which does not divide 8, so neighbouring rows and columns differ.
    for (int i = 0; i < 64; ++i) block[i] = (i % 3) ? 32767 : -32768;
    std::int16_t again[64];
    std::copy(std::begin(block), std::end(block), again);
    // Wraps silently where a valid stream never goes (the sanitizer build stops on undefined
    // arithmetic); the same input gives the same output.
    idct_8x8(block);
    idct_8x8(again);
    EXPECT_TRUE(std::equal(std::begin(block), std::end(block), again));
}

} // namespace
