// The glow filter's settings from Env0 blocks: the length and value bounds that switch it off,
// and the sum and gain limits.

#include "game/race/scenery/glow_filter.h"

#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace kelv::race {
namespace {

// The defaults describe a block that is long enough and holds values that switch the filter on, so
// a case naming one field tests that field alone.
struct Values {
    std::size_t size = 6000;
    std::uint32_t on = 1;
    float a = 0.25f, gain = 1.0f, sum = 0.5f, radius = 10.0f;
    std::uint32_t points = 3;
};

// The offsets are bytes from the start of the block. The last field, points at 5988, ends at 5992,
// which is the shortest length the filter accepts.
test::CourseBytes env(const Values& v) {
    test::Env0 e;
    e.size = v.size;
    e.words = {{5968, v.on}, {5988, v.points}};
    e.floats = {{5972, v.a}, {5976, v.gain}, {5980, v.sum}, {5984, v.radius}};
    return e.bytes();
}

TEST(GlowFilter, SwitchedOffByLengthAndValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Of the two ends of the range of a, 0 is allowed and 1 is not. NaN has to fail as well,
    // though it compares false with any bound, and 0xFFFFFFFF has to count as -1, not as a huge
    // number of points.
    const struct {
        const char* name;
        Values v;
        bool on;
    } cases[] = {
        {"whole", {}, true},
        {"5991 bytes", {.size = 5991}, false},
        {"5992 bytes", {.size = 5992}, true},
        {"bit 0 clear", {.on = 2}, false},
        {"a = 1", {.a = 1.0f}, false},
        {"a = 0", {.a = 0.0f}, true},
        {"a below 0", {.a = -0.01f}, false},
        {"a NaN", {.a = nan}, false},
        {"radius 0", {.radius = 0.0f}, false},
        {"radius NaN", {.radius = nan}, false},
        {"points 0", {.points = 0}, false},
        {"points negative", {.points = 0xFFFFFFFFu}, false},
    };
    for (const auto& c : cases) {
        const auto bytes = env(c.v);
        const GlowFilter g = GlowFilter::from_env(bytes);
        EXPECT_EQ(g.on, c.on) << c.name;
        // Being off also means zeroed results: the a = 1 case still has points 3 and sum 0.5 in
        // its bytes and must give 0 for both.
        if (!c.on) {
            EXPECT_EQ(g.points, 0) << c.name;
            EXPECT_EQ(g.sum, 0.0f) << c.name;
        }
    }
}

TEST(GlowFilter, DerivedValues) {
    Values v;
    v.a = 0.5f;
    v.points = 3;
    v.sum = 0.5f;  // s = 0.5 / (0.5 * 9) * 128 = 14.22 -> 14
    v.gain = 1.5f; // g = 0.5 * 1.5 * 128 = 96
    // The radius in the block is divided by 781.2196, so half of that number comes out as 0.5.
    v.radius = 781.2196f / 2;
    const GlowFilter g = GlowFilter::from_env(env(v));
    ASSERT_TRUE(g.on);
    EXPECT_EQ(g.points, 3);
    EXPECT_EQ(g.a, 0.5f);
    EXPECT_FLOAT_EQ(g.radius, 0.5f);
    EXPECT_EQ(g.sum, 14.0f / 128.0f * 9.0f);
    EXPECT_EQ(g.gain, 96.0f / 128.0f);
    EXPECT_EQ(g.steps[0], 0.000640024897f);
    EXPECT_EQ(g.steps[1], 0.000640024897f);
}

TEST(GlowFilter, SumAndGainLimits) {
    // Sum and gain are limited to 0 to 255 parts of 128, and the sum is then multiplied by points
    // squared: at most 255 / 128 * 9 = 17.93 for 3 points. NaN lands on the lower limit.
    const struct {
        float sum, gain;
        float want_sum, want_gain;
    } cases[] = {
        {-1.0f, -1.0f, 0.0f, 0.0f},
        {1e6f, 1e6f, 255.0f / 128.0f * 9.0f, 255.0f / 128.0f},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        Values v;
        v.a = 0.0f;
        v.sum = c.sum;
        v.gain = c.gain;
        const GlowFilter g = GlowFilter::from_env(env(v));
        ASSERT_TRUE(g.on);
        EXPECT_EQ(g.sum, c.want_sum) << c.sum;
        EXPECT_EQ(g.gain, c.want_gain) << c.gain;
    }
}

} // namespace
} // namespace kelv::race
