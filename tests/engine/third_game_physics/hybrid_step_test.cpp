// The per-tick clearing of the hybrid flow against its plain form on seeded random cars: only
// later byte 9 of a layout-7 car changes, every other byte of every car stays.

#include "engine/third_game_physics/hybrid_step.h"

#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using torv::sim::exact::Car;

TEST(HybridStep, ClearsOnlyTheFlowByteOfALayout7Car) {
    kelv::test::EeRandom rng(3187);
    int cleared = 0;
    for (int round = 0; round < 2000; ++round) {
        Car car;
        auto* raw = reinterpret_cast<unsigned char*>(&car);
        for (std::size_t i = 0; i < sizeof car; ++i) raw[i] = static_cast<unsigned char>(rng.u(256));
        car.p.d.layout = static_cast<std::uint8_t>(rng.u(2) ? 7 : rng.u(256));
        Car plain;
        std::memcpy(static_cast<void*>(&plain), &car, sizeof car);
        if (plain.p.d.layout == 7) plain.later.special[5] = 0;
        cleared += plain.p.d.layout == 7 && car.later.special[5] != 0;
        torv::sim::exact::hybrid_step(car);
        ASSERT_EQ(std::memcmp(&car, &plain, sizeof car), 0) << round;
    }
    EXPECT_GT(cleared, 500);
}

} // namespace
