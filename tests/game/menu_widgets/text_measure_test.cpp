/*
 * Eight threads race to fetch the shared TextMeasure, and the set of returned addresses must have
 * one member, which a later call returns too.
 */
#include "game/menu_widgets/text_measure.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(TextMeasure, OneInstanceAcrossThreads) {
    std::vector<const kelv::menu::TextMeasure*> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own preallocated element, so the vector needs no lock.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &kelv::menu::text_measure(); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::set<const kelv::menu::TextMeasure*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0], &kelv::menu::text_measure());
}

} // namespace
