// Its own program, so that the threads below make the process's first calls.

#include "game/sim/layout.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace kelv::sim::layout;

TEST(LayoutRows, ConcurrentFirstCallsBuildEachTableOnce) {
    std::vector<std::thread> threads;
    std::vector<Place> seen(8);
    for (int t = 0; t < 8; ++t) threads.emplace_back([&seen, t] { seen[t] = place(3972); });
    for (auto& t : threads) t.join();
    for (const Place& p : seen) EXPECT_EQ(p, (Place{Kind::work_area, 260}));
    EXPECT_EQ(detail::place_builds(), 1);
    EXPECT_EQ(detail::row_builds(), 1);
}

} // namespace
