/*
 * Checks that turning a floating-point value into an integer gives the nearer end of the target
 * range when the value does not fit, and 0 for NaN, where a plain cast would be undefined
 * behaviour. One table covers a single target type in depth, a second test goes through other
 * widths and source types at their limits, and the last covers the variant that rounds to nearest.
 * The tests share nothing but two constants.
 */
#include "engine/base/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using torv::saturate_cast;
using torv::saturate_round;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(Saturate, Int32FromDouble) {
    struct Case {
        double x;
        std::int32_t expected;
    };
    // Fractions are dropped toward zero, so 2147483647.9 still lands on INT32_MAX by truncation,
    // while 2147483648.0 is the first whole number that has to be clamped.
    const Case cases[] = {
        {0.0, 0},
        {-0.9, 0},
        {0.9, 0},
        {-1.5, -1},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MAX},
        {1e300, INT32_MAX},
        {kInf, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {-kInf, INT32_MIN},
        {kNan, 0},
        {-kNan, 0},
        {-2147483647.5, -2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(saturate_cast<std::int32_t>(c.x), c.expected) << c.x;
}

TEST(Saturate, OtherTypes) {
    EXPECT_EQ(saturate_cast<std::uint8_t>(255.9), 255);
    EXPECT_EQ(saturate_cast<std::uint8_t>(256.0), 255);
    EXPECT_EQ(saturate_cast<std::uint8_t>(-1.0), 0);
    EXPECT_EQ(saturate_cast<std::uint8_t>(-0.5), 0);
    EXPECT_EQ(saturate_cast<std::int16_t>(-40000.0f), INT16_MIN);
    EXPECT_EQ(saturate_cast<std::int16_t>(32767.5f), INT16_MAX);
    EXPECT_EQ(saturate_cast<std::uint32_t>(4294967295.5), UINT32_MAX);
    // UINT32_MAX has no exact float; the nearest one is 2^32, so a plain "greater than the limit"
    // test done in float would let this value through.
    EXPECT_EQ(saturate_cast<std::uint32_t>(4294967296.0f), UINT32_MAX);
    EXPECT_EQ(saturate_cast<std::int64_t>(9.3e18), INT64_MAX);
    // The literal itself becomes 2^63 as a double, one past INT64_MAX.
    EXPECT_EQ(saturate_cast<std::int64_t>(9223372036854775807.0), INT64_MAX);
    EXPECT_EQ(saturate_cast<std::int64_t>(-9223372036854775808.0), INT64_MIN);
    // This is 2^63 - 1024, the largest double below 2^63, and must come through unchanged.
    EXPECT_EQ(saturate_cast<std::int64_t>(9223372036854774784.0), 9223372036854774784);
    EXPECT_EQ(saturate_cast<std::uint64_t>(18446744073709551616.0), UINT64_MAX);
    EXPECT_EQ(saturate_cast<std::uint64_t>(-kInf), 0u);
    EXPECT_EQ(saturate_cast<std::int32_t>(3e9f), INT32_MAX);
    EXPECT_EQ(saturate_cast<std::int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(saturate_cast<std::int32_t>(std::numeric_limits<long double>::infinity()), INT32_MAX);
}

TEST(Saturate, RoundToNearest) {
    // Halves go away from zero, on both sides.
    EXPECT_EQ(saturate_round<std::int32_t>(2.5), 3);
    EXPECT_EQ(saturate_round<std::int32_t>(-2.5), -3);
    // The largest double below 0.5. Adding 0.5 and truncating would give 1, because the sum rounds
    // up to 1.0.
    EXPECT_EQ(saturate_round<std::int32_t>(0.49999999999999994), 0);
    EXPECT_EQ(saturate_round<std::int32_t>(kNan), 0);
    EXPECT_EQ(saturate_round<std::int32_t>(1e20), INT32_MAX);
    EXPECT_EQ(saturate_round<std::int16_t>(-32768.4), INT16_MIN);
    EXPECT_EQ(saturate_round<std::uint8_t>(254.5f), 255);
}

} // namespace
