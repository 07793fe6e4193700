// The collision step allocates nothing once warmed up: every operator new of the program is
// counted while both forms step a walled box of three cars with hits and contacts, their
// report lists reserved.

#include "tests/game/sim/collide/step_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// GCC takes the replaced operators for a mismatch with free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long long> g_news{0};
void* counted(std::size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_news.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    g_news.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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
    const long long start = g_news.load();
    run(0, 20);
    const long long before = g_news.load();
    // The candidate lists grew in the warm-up: the counter sees the step's allocations.
    EXPECT_GT(before, start);
    const std::size_t hits = s.hits.size(), responses = s.responses.size();
    run(20, 120);
    EXPECT_EQ(g_news.load() - before, 0);
    // The steps did answer hits, into the reserved lists.
    EXPECT_GT(s.hits.size(), hits);
    EXPECT_GT(s.responses.size(), responses);
}

} // namespace
