/*
 * Pins the random generators to exact bit patterns, so that any change in their arithmetic shows.
 * A local copy of the integer step rule gives the expected states, and its inverse picks a start
 * whose next draw is already known. The float register is checked for its seeding, its stuck
 * unseeded state and its range over a long run. The hook for hardware draws is shared by the whole
 * process, so the test that sets it also clears it.
 */
#include "engine/base/game_random.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using torv::GameRandom;
using torv::Vu0Random;

constexpr std::uint32_t step(std::uint32_t s) { return s * 17u + 17u; }
// The state whose next step gives s (17 × 0xF0F0F0F1 = 1 modulo 2^32).
constexpr std::uint32_t before(std::uint32_t s) { return (s - 17u) * 0xF0F0F0F1u; }
static_assert(step(before(0x12345678u)) == 0x12345678u);

TEST(GameRandom, StepsFromTheInitialState) {
    std::uint32_t state = 0x87654321u;
    // 0x87654321 × 17 + 17 is 0xFDB97542 modulo 2^32, and the XOR of its halves, 0xFDB9 ^ 0x7542 =
    // 0x88FB, stands in both halves of the draw.
    EXPECT_EQ(GameRandom::next(state), 0x88FB88FBu);
    EXPECT_EQ(state, 0xFDB97542u);

    state = 0x87654321u;
    const float r = GameRandom::rand01(state);
    EXPECT_EQ(state, 0xFDB97542u);
    // The low 23 bits of the draw over 2^23: 0x88FB88FB & 0x7FFFFF = 0x7B88FB.
    EXPECT_EQ(r, static_cast<float>(0x7B88FB) / 8388608.0f);

    GameRandom fresh;
    EXPECT_EQ(fresh.state, 0x87654321u);
    EXPECT_EQ(fresh.next(), 0x88FB88FBu);
    EXPECT_EQ(fresh.rand01(), GameRandom::rand01(state));
}

TEST(GameRandom, Rand01SpansZeroToJustBelowOne) {
    // 0x0000FFFF mixes to all ones, 0 to zero.
    std::uint32_t state = before(0x0000FFFFu);
    // The state steps before it is mixed, so the start has to be one step behind the wanted word.
    EXPECT_EQ(GameRandom::rand01(state), 1.0f - std::ldexp(1.0f, -23));
    state = before(0);
    EXPECT_EQ(GameRandom::rand01(state), 0.0f);
    std::uint32_t s = 1;
    for (int i = 0; i < 100000; ++i) {
        const float r = GameRandom::rand01(s);
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}

TEST(GameRandom, StirStepsByTheDrawAndBias) {
    // other = before(0x0000FFFF) draws x = 1 - 2^-23, so x × 2^31 is 0x7FFFFF00.
    constexpr std::uint32_t kOther = before(0x0000FFFFu);
    constexpr std::int32_t kScaled = 0x7FFFFF00;
    struct Case {
        std::int32_t remainder_target;
        int steps;
    };
    const Case cases[] = {{12, 12}, {2, 2}, {1, 1}, {0, 1}, {-5, 1}, {-12, 1}, {7, 7}};
    for (const auto& c : cases) {
        std::uint32_t state = 0x12345678u, other = kOther;
        // Unsigned subtraction wraps, so adding the scaled draw back gives the target: for 12 the
        // bias is 0x8000010C, and 0x8000010C + 0x7FFFFF00 = 12 modulo 2^32.
        const auto bias = static_cast<std::uint32_t>(c.remainder_target) - static_cast<std::uint32_t>(kScaled);
        const float x = GameRandom::stir(state, bias, other);
        EXPECT_EQ(x, 1.0f - std::ldexp(1.0f, -23));
        EXPECT_EQ(other, 0x0000FFFFu) << "the second generator steps once";
        std::uint32_t expected = 0x12345678u;
        for (int i = 0; i < c.steps; ++i) expected = step(expected);
        EXPECT_EQ(state, expected) << c.remainder_target;
    }
    // The sum wraps: a bias that carries the sum past 2^31 reads as negative (one step).
    std::uint32_t state = 5, other = kOther;
    // 0x7FFFFFFF + 0x7FFFFF00 = 0xFFFFFEFF, which is -257 as a signed number.
    GameRandom::stir(state, 0x7FFFFFFFu, other);
    EXPECT_EQ(state, step(5));
}

// The generators' initial state is seen only once a process, so in a child process of its own.
TEST(GameRandom, ProcessWideGenerators) {
    kelv::test::in_child([] {
        torv::GameRandom& shared = torv::shared_random();
        torv::GameRandom& race = torv::race_info_random();
        EXPECT_NE(&shared, &race);
        EXPECT_EQ(shared.state, 0x87654321u);
        EXPECT_EQ(race.state, 0x87654321u);
        // Both forms step the same word.
        GameRandom::rand01(torv::shared_random());
        EXPECT_EQ(shared.state, 0xFDB97542u);
        std::uint32_t& word = torv::shared_random();
        shared.rand01();
        EXPECT_EQ(word, step(0xFDB97542u));
        GameRandom::stir(shared, 0, race);
        EXPECT_EQ(race.state, 0xFDB97542u);
    });
}

TEST(Vu0Random, SeedsAndSteps) {
    Vu0Random unit;
    EXPECT_EQ(unit.next(), 0.0f) << "an unseeded unit stays at 1.0";
    EXPECT_EQ(unit.r, 0x3F800000u);
    unit.init(1.5f);
    EXPECT_EQ(unit.r, 0x3FC00000u);
    // 1.5 has only the top mantissa bit set, and one step leaves only the lowest one, 2^-23 above
    // 1.0.
    EXPECT_EQ(unit.next(), std::ldexp(1.0f, -23));
    EXPECT_EQ(unit.r, 0x3F800001u);
    unit.init(0.1f);
    EXPECT_EQ(unit.r, 0x3FCCCCCDu);
    // Seeding keeps the 23 mantissa bits and drops sign and exponent, so -3.0 (-1.5 × 2) seeds
    // like 1.5.
    unit.init(-3.0f);
    EXPECT_EQ(unit.r, 0x3FC00000u);
    // The register stays in [1, 2) and the draws in [0, 1), and it never locks up once seeded.
    unit.init(0.1f);
    for (int i = 0; i < 100000; ++i) {
        const float v = unit.next();
        ASSERT_EQ(unit.r & 0xFF800000u, 0x3F800000u);
        ASSERT_NE(unit.r, 0x3F800000u);
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
    }
    EXPECT_EQ(torv::vu0_random().r, 0x3F800000u);
}

TEST(HardwareRandom, SourceOrClock) {
    for (int i = 0; i < 1000; ++i) EXPECT_LT(torv::hardware_random(), 48u);
    torv::set_hardware_random_source([]() -> std::uint32_t { return 1234; });
    // 1234 lies above the clock's limit of 48, so a remainder taken here would show.
    EXPECT_EQ(torv::hardware_random(), 1234u) << "the source's value passes unchanged";
    torv::set_hardware_random_source(nullptr);
    EXPECT_LT(torv::hardware_random(), 48u);
}

} // namespace
