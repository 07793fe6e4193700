/*
 * Pins down random draws, an ease curve, music marker timing and the clock that calls for cuts.
 * Draws and clock are also compared with text printed by a Python script, where both sides must
 * agree bit for bit. Markers feed the clock: next() gives the seconds to a marker, passed() says
 * whether one was reached, and DiveClock::step() takes two such answers.
 */
#include "game/race/flow/dive_clock.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

namespace kelv::test {
namespace {

using namespace kelv::race;

TEST(Draws, FirstDrawFromZero) {
    Draws d;
    EXPECT_EQ(d.next(), 0.23606795f);
    EXPECT_EQ(d.state, 1013904223u);
}

TEST(Draws, BelowDrawsOnlyForPositiveCounts) {
    struct Case { int n; bool draws; };
    // A count of 1 can give nothing but 0, so the changed state is the one sign that a draw was
    // used up. Counts of zero or less must leave the sequence where it was.
    for (const Case c : {Case{0, false}, Case{-3, false}, Case{std::numeric_limits<int>::min(), false}, Case{1, true}}) {
        Draws d{12345u};
        EXPECT_EQ(d.below(c.n), 0) << c.n;
        EXPECT_EQ(d.state != 12345u, c.draws) << c.n;
    }
    // A value just under 1 times a large count still stays below the count.
    Draws top{0};
    for (int i = 0; i < 20000; ++i) {
        const int n = 1 + i % 5000;
        const int v = top.below(n);
        ASSERT_TRUE(v >= 0 && v < n) << n;
    }
}

TEST(Draws, MatchAnOutsideSequence) {
    if (!require_program("python3")) return;
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/dive_clock.py";
    TempDir dir;
    for (std::uint32_t seed : {0u, 1u, 77u, 0x89ABCDEFu, 0xFFFFFFFFu}) {
        const std::string out = (dir / "draws.txt").string();
        ASSERT_EQ(run_command("python3 " + script + " draws " + std::to_string(seed) + " 300 > " + out), 0);
        std::ostringstream ours;
        Draws d{seed};
        char line[32];
        for (int i = 0; i < 300; ++i) {
            const float v = d.next();
            // next() has already run, so a line pairs the value with the state after its draw. The
            // float goes out as raw bits because rounded decimals could hide a last-bit
            // difference.
            std::snprintf(line, sizeof line, "%08x %08x\n", d.state, std::bit_cast<std::uint32_t>(v));
            ours << line;
        }
        ASSERT_EQ(ours.str(), read_file(dir / "draws.txt")) << "seed " << seed;
    }
}

TEST(EaseCurve, EndsAndDefaultShape) {
    const EaseCurve shot(0.1f, 0.3f, 1.0f, 0.01f);
    EXPECT_EQ(shot.at(1.0f), 1.0f);
    EXPECT_EQ(shot.at(7.0f), 1.0f);
    EXPECT_EQ(shot.at(-5.0f), 0.0f);
    EXPECT_EQ(shot.at(std::nanf("")), 0.0f);
    const EaseCurve flat(0, 5, 0, 5);
    for (float x : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f})
        EXPECT_NEAR(flat.at(x), 3 * x * x - 2 * x * x * x, 1e-6f) << x;
}

TEST(MusicMarkers, NextAndPassed) {
    const MusicMarkers m{{1.0f, 5.0f}, 10.0f};
    // next() takes off a look-ahead of 1/30 s: 5 - 4.9 - 0.0333 = 0.0667. After the last marker it
    // wraps over the length: 1 + 10 - 6 - 0.0333 = 4.9667.
    EXPECT_NEAR(*m.next(4.9f), 0.0667f, 1e-4f);
    EXPECT_NEAR(*m.next(6.0f), 4.9667f, 1e-4f);
    EXPECT_NEAR(*m.next(0.0f), 0.9667f, 1e-4f);
    struct Case { float before, now; bool passed; };
    // A marker counts once now plus 1/30 s reaches it: 4.97 reaches 5.0033 and so passes 5, while
    // 4.9 reaches 4.9333 and does not. Time running backwards, as from 3 to 2, counts as passed.
    for (const Case c : {Case{4.95f, 4.97f, true}, Case{3, 2, true}, Case{3, 4.9f, false}, Case{5.0f, 9.9f, false},
                         Case{0.5f, 0.96f, false}, Case{0.5f, 0.97f, true}}) {
        EXPECT_EQ(m.passed(c.before, c.now), c.passed) << c.before << " " << c.now;
    }
    // A marker exactly at now plus the look-ahead counts as passed.
    const float look = 1.0f / 30.0f;
    const float at = 0.5f - look;
    ASSERT_EQ(at + look, 0.5f);
    const MusicMarkers half{{0.5f, 5.0f}, 10.0f};
    EXPECT_TRUE(half.passed(0.2f, at));
    EXPECT_FALSE(half.passed(0.2f, std::nextafter(at, 0.0f)));
    const MusicMarkers none{{}, 10.0f};
    EXPECT_FALSE(none.next(1.0f));
    EXPECT_FALSE(none.passed(1.0f, 2.0f));
    EXPECT_TRUE(none.passed(2.0f, 1.0f));
}

TEST(DiveClock, MarkersNearTakeTheClock) {
    DiveClock c{3.0f};
    EXPECT_TRUE(c.step(0.5f, true));
    EXPECT_EQ(c.seconds, 0.5f);
    EXPECT_FALSE(c.step(8.0f, false));
    EXPECT_EQ(c.seconds, 8.0f);
    // A far marker counts the clock down, answering passed.
    EXPECT_TRUE(c.step(8.5f, true));
    // A marker 8 s away still sets the clock, one at 8.5 s does not. The clock then goes on from
    // the 8 it held, less one frame of 1/60 s.
    EXPECT_EQ(c.seconds, 8.0f - 1.0f / 60.0f);
    EXPECT_FALSE(c.step(std::nanf(""), false));
    EXPECT_FALSE(c.step(std::nullopt, true)); // no markers: passed means nothing
}

TEST(DiveClock, WithoutMarkersCutsEveryEightSecondsLikeAnOutsideClock) {
    DiveClock c{8.0f};
    int first = 0;
    for (int i = 1; i <= 481 && !first; ++i)
        if (c.step(std::nullopt, false)) first = i;
    // 480 frames of 1/60 s make 8 s. The cut winds the clock back to 8, so the 1000 steps compared
    // below take in the cuts at 480 and 960.
    EXPECT_EQ(first, 480);
    EXPECT_EQ(c.seconds, 8.0f);
    if (!require_program("python3")) return;
    const std::string script = std::string(KELV_RACE_TEST_DIR) + "/dive_clock.py";
    TempDir dir;
    ASSERT_EQ(run_command("python3 " + script + " clock 8 1000 > " + (dir / "clock.txt").string()), 0);
    std::ostringstream ours;
    DiveClock d{8.0f};
    char line[32];
    for (int i = 0; i < 1000; ++i) {
        const bool cut = d.step(std::nullopt, false);
        std::snprintf(line, sizeof line, "%08x %d\n", std::bit_cast<std::uint32_t>(d.seconds), cut ? 1 : 0);
        ours << line;
    }
    EXPECT_EQ(ours.str(), read_file(dir / "clock.txt"));
}

} // namespace
} // namespace kelv::test
