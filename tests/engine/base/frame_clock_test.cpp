#include "engine/base/frame_clock.h"
#include "engine/base/game_random.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

namespace clock = torv::frame_clock;

// The fixed mode lasts for the rest of the process, so each test runs in a child process.
using kelv::test::in_child;

TEST(FrameClock, RealTimeMode) {
    in_child([] {
        ASSERT_FALSE(clock::fixed());
        const std::uint64_t a = clock::now_ns();
        const std::uint64_t b = clock::now_ns();
        EXPECT_LE(a, b);
        const std::uint64_t c1 = clock::counter();
        const std::uint64_t c2 = clock::counter();
        EXPECT_LE(c1, c2);
        clock::step(5'000'000'000u); // ignored outside the fixed mode
        EXPECT_FALSE(clock::fixed());
        EXPECT_LT(clock::now_ns(), b + 4'000'000'000u);
        // Four draws from the random device are not all the same.
        const std::uint32_t s = clock::random_seed();
        bool differs = false;
        for (int i = 0; i < 3; ++i) differs = differs || clock::random_seed() != s;
        EXPECT_TRUE(differs);
    });
}

// The counter's ticks a second turn its differences into the same seconds as now_ns.
TEST(FrameClock, CounterFrequency) {
    in_child([] {
        ASSERT_GT(clock::counter_frequency(), 0u);
        const std::uint64_t ns = clock::now_ns();
        const std::uint64_t ticks = clock::counter();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double by_ticks = static_cast<double>(clock::counter() - ticks) / static_cast<double>(clock::counter_frequency());
        const double by_ns = static_cast<double>(clock::now_ns() - ns) / 1e9;
        EXPECT_GT(by_ticks, 0.5 * by_ns);
        EXPECT_LT(by_ticks, 2.0 * by_ns);
        clock::set_fixed();
        EXPECT_EQ(clock::counter_frequency(), 1'000'000'000u);
    });
}

TEST(FrameClock, FixedModeIsReproducible) {
    in_child([] {
        clock::set_fixed();
        EXPECT_TRUE(clock::fixed());
        EXPECT_EQ(clock::now_ns(), 1'000'000'000u);
        EXPECT_EQ(clock::counter(), 1'000'000'000u);
        EXPECT_EQ(clock::random_seed(), 0x6A09E667u);
        EXPECT_EQ(clock::random_seed(), 1779033703u);
        EXPECT_EQ(torv::hardware_random(), 1'000'000'000u % 48);
        clock::step(500);
        EXPECT_EQ(clock::now_ns(), 1'000'000'500u);
        EXPECT_EQ(clock::counter(), 1'000'000'500u);
        EXPECT_EQ(torv::hardware_random(), 1'000'000'500u % 48);

        // Steps from several threads all count.
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 1000; ++i) clock::step(3);
            });
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(clock::now_ns(), 1'000'000'500u + 8u * 1000u * 3u);
    });
}

} // namespace
