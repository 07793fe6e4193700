// The environment section's car values at every length that changes them, and values that
// are not finite.

#include "game/race/scenery/course_env.h"

#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelv::race {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

test::CourseBytes env_of(std::size_t size, std::map<std::size_t, float> floats = {}) {
    test::Env0 env;
    env.size = size;
    env.flags = 0x8000;
    // The defaults are chosen so the derived values are easy to check: gain 2 x 0.5 = 1 from bytes
    // 48 and 52, and brake glow 1 / 4 = 0.25 from bytes 76 and 56. Values passed by the caller
    // replace the default at the same offset and leave the others as they are.
    env.floats = {{48, 2.0f}, {52, 0.5f}, {56, 4.0f}, {76, 1.0f}, {6036, 1.5f}, {6040, 0.5f}, {6044, 0.25f},
                  {6048, 3.0f}};
    for (const auto& [at, value] : floats) env.floats[at] = value;
    return env.bytes();
}

// The limits are where a value's last byte becomes available: the flags word at 16 needs 20 bytes,
// the float at 52 needs 56 and the one at 6048 needs 6,052. One byte less leaves the value absent.
// Brake glow waits for 6,052 bytes too, although its two inputs lie far lower.
TEST(CourseEnv, ValuesByLength) {
    const struct {
        std::size_t size;
        bool lit;
        float level, gain;
        bool strengths;
    } cases[] = {
        {0, false, -1.0f, 0.0f, false},   {19, false, -1.0f, 0.0f, false},    {20, true, -1.0f, 0.0f, false},
        {55, true, -1.0f, 0.0f, false},   {56, true, 0.5f, 1.0f, false},      {6051, true, 0.5f, 1.0f, false},
        {6052, true, 0.5f, 1.0f, true},   {8000, true, 0.5f, 1.0f, true},
    };
    for (const auto& c : cases) {
        const CourseEnv env = read_course_env(env_of(c.size));
        EXPECT_EQ(env.lamps_lit, c.lit) << c.size;
        EXPECT_EQ(env.lamp_level, c.level) << c.size;
        EXPECT_EQ(env.lamp_gain, c.gain) << c.size;
        EXPECT_EQ(env.lamp_strengths.has_value(), c.strengths) << c.size;
        EXPECT_EQ(env.lamp_type_factor.has_value(), c.strengths) << c.size;
        EXPECT_EQ(env.brake_glow.has_value(), c.strengths) << c.size;
        if (c.strengths) {
            EXPECT_EQ(*env.lamp_strengths, (std::array<float, 3>{1.5f, 0.5f, 0.25f}));
            EXPECT_EQ(*env.lamp_type_factor, 3.0f);
            EXPECT_EQ(*env.brake_glow, 0.25f); // 1 / 4
        }
    }
}

TEST(CourseEnv, TheLampsFlagIsBitFifteenOfTheWordAtSixteen) {
    // The values have bit 15 clear with the lower bits set, set alone, clear with all other bits
    // set, and set next to bit 16.
    for (std::uint32_t flags : {0x7FFFu, 0x8000u, 0xFFFF7FFFu, 0x00018000u}) {
        test::Env0 env;
        env.size = 20;
        env.flags = flags;
        EXPECT_EQ(read_course_env(env.bytes()).lamps_lit, (flags & 0x8000u) != 0) << flags;
    }
}

TEST(CourseEnv, ValuesThatAreNotFiniteCountAsAbsent) {
    EXPECT_EQ(read_course_env(env_of(56, {{52, kNaN}})).lamp_level, -1.0f);
    EXPECT_EQ(read_course_env(env_of(56, {{52, kNaN}})).lamp_gain, 0.0f);
    EXPECT_EQ(read_course_env(env_of(56, {{48, kInf}})).lamp_gain, 0.0f);
    // The infinite factor at 48 spoils the gain, while the level, which comes from 52 alone, keeps
    // its value.
    EXPECT_EQ(read_course_env(env_of(56, {{48, kInf}})).lamp_level, 0.5f);
    // A finite product that overflows.
    EXPECT_EQ(read_course_env(env_of(56, {{48, 3e38f}, {52, 3e38f}})).lamp_gain, 0.0f);
    // One bad value out of three removes all three strengths, so a reader never gets a partly
    // filled set.
    EXPECT_FALSE(read_course_env(env_of(6052, {{6040, kNaN}})).lamp_strengths);
    EXPECT_FALSE(read_course_env(env_of(6052, {{6048, -kInf}})).lamp_type_factor);
    EXPECT_FALSE(read_course_env(env_of(6052, {{76, kInf}})).brake_glow);
    // Both inputs are finite here, but 3e38 / 1e-38 is too large for a float, so the quotient has
    // to be checked as well as its parts.
    EXPECT_FALSE(read_course_env(env_of(6052, {{56, 1e-38f}, {76, 3e38f}})).brake_glow);
}

TEST(CourseEnv, BrakeGlowIsZeroWithoutAPositiveDivisor) {
    // NaN counts as "not positive", so as a divisor it gives a glow of 0 and not an absent one,
    // unlike NaN in the values above.
    for (float over : {0.0f, -2.0f, kNaN})
        EXPECT_EQ(read_course_env(env_of(6052, {{56, over}})).brake_glow, std::optional<float>(0.0f)) << over;
}

TEST(CourseEnv, TheLitCopySetsBitSevenOfByteSeventeen) {
    const auto unlit = [] {
        test::Env0 env;
        env.size = 64;
        return env.bytes();
    }();
    const auto lit = lit_env(unlit);
    ASSERT_EQ(lit.size(), unlit.size());
    // The flags word is little-endian, so bit 15 of the word at 16 is bit 7 of byte 17. The other
    // bytes have to stay equal, and an environment of 19 bytes, too short for the whole word,
    // comes back unchanged.
    for (std::size_t i = 0; i < lit.size(); ++i) EXPECT_EQ(lit[i], i == 17 ? (unlit[i] | 0x80) : unlit[i]) << i;
    EXPECT_TRUE(read_course_env(lit).lamps_lit);
    const std::vector<std::uint8_t> short_env(19, 0);
    EXPECT_EQ(lit_env(short_env), short_env);
}

} // namespace
} // namespace kelv::race
