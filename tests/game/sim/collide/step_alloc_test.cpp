// The collision step allocates nothing once warmed up: every operator new of the program is
// counted while both forms step a walled box of three cars with hits and contacts, their
// report lists reserved.

#include "tests/game/sim/collide/step_support.h"
#include "tests/support/new_counter.h"

#include <gtest/gtest.h>

namespace {

using namespace step_test;

Car moving(double x, double y, double vx, double vy) {
    Car c;
    c.x = f(x);
    c.y = f(y);
    c.vx = f(vx);
    c.vy = f(vy);
    c.may_nudge = 1;
    c.steer = f(0.5);
    c.steer_pct = 40;
    return c;
}

TEST(StepAllocation, NoneAfterWarmUp) {
    Scene s(box(10));
    s.add(moving(-5, -5, 50, 20));
    s.add(moving(4, 0, -40, 30));
    s.add(moving(0, 5, 10, -60));
    s.hits.reserve(4096);
    s.responses.reserve(4096);
    auto run = [&](int from, int to) {
        for (int step = from; step < to; ++step) {
            if (step % 30 == 0)
                for (auto* cars : {&s.cars_full, &s.cars_core})
                    for (std::size_t k = 0; k < cars->size(); ++k) {
                        (*cars)[k].vx = f(((step + 17 * static_cast<int>(k)) % 41 - 20) * 3.0);
                        (*cars)[k].vy = f(((step * 3 + 7 * static_cast<int>(k)) % 37 - 18) * 3.0);
                    }
            s.step();
        }
    };
    const long long start = kelv::test::new_count();
    run(0, 20);
    const long long before = kelv::test::new_count();
    // The candidate lists grew in the warm-up: the counter sees the step's allocations.
    EXPECT_GT(before, start);
    const std::size_t hits = s.hits.size(), responses = s.responses.size();
    run(20, 120);
    EXPECT_EQ(kelv::test::new_count() - before, 0);
    // The steps did answer hits, into the reserved lists.
    EXPECT_GT(s.hits.size(), hits);
    EXPECT_GT(s.responses.size(), responses);
}

} // namespace
