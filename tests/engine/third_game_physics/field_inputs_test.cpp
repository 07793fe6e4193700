// The spring value of special car 1 against a plain form of its rule on seeded random cars
// (every release and rule-64 override, both rates, every wheel), and its cases.

#include "engine/third_game_physics/field_inputs.h"

#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

namespace {

using torv::ee::F;
using torv::sim::Rule;
using torv::sim::exact::Car;
using torv::sim::exact::pod_spring;

// The rule as written: threshold from index and wheel, mirrored by bit 2, scaled by the rate.
F plain_pod_spring(const Car& car, int wheel, F value) {
    if (car.p.special != 1) return value;
    const int r64 = static_cast<int>(car.emulation.follows(Rule::special1_springs));
    // Rule 64 takes effect from program 3 on. The test uses the followed program, so an override
    // can switch it either way.
    if (r64 < 3) return value;
    const int count = car.later.special[0];
    // A zero count leaves the value's bits alone, even for the wheel whose threshold is 0.
    if (count == 0) return value;
    // Car 5, wheel 2: 7 % 4 is 3, and bit 2 of the index mirrors it to 0, so this wheel gives way
    // first. Steps of 7 or 6 then spread the wheels to 0, 7, 14, 21 or 0, 6, 12, 18.
    int g = car.index + wheel;
    g = g % 4;
    if (car.index & 4) g = 3 - g;
    const int step = car.emulation.steps_per_second == 50 ? 6 : 7;
    g = g * step;
    if (count < g) return value;
    // The multiplication by one stays because it is a console operation and may not return a
    // zero-exponent value bit for bit.
    if (count == g) return torv::ee::mul(value, F{0x3F800000u});
    // Multiplying by zero, not assigning it, keeps the sign: -3.0 becomes -0.
    return torv::ee::mul(value, F{0x00000000u});
}

TEST(PodSpring, EqualsThePlainFormOnRandomCars) {
    kelv::test::EeRandom rng(3186);
    int cut = 0, kept = 0;
    for (int round = 0; round < 40000; ++round) {
        Car car{};
        car.emulation = torv::sim::own_behaviour(static_cast<torv::sim::Program>(rng.u(8)));
        // About half the rounds override the rule, so it is also tried apart from the release's
        // own behaviour.
        if (rng.u(2)) car.emulation.overrides[static_cast<std::size_t>(Rule::special1_springs)] = static_cast<std::uint8_t>(rng.u(8));
        car.emulation.steps_per_second = rng.u(2) ? 50 : 60;
        car.p.special = static_cast<std::uint8_t>(rng.u(4) ? 1 : rng.u(11));
        car.index = static_cast<std::uint8_t>(rng.u(256));
        // Most counts fall close to the thresholds, the highest of which is 21; one round in eight
        // takes any byte.
        car.later.special[0] = static_cast<std::uint8_t>(rng.u(8) == 0 ? rng.u(256) : rng.u(36));
        const int wheel = static_cast<int>(rng.u(4));
        const F value = rng.f(-50000, 50000);
        const F got = pod_spring(car, wheel, value);
        ASSERT_EQ(got.bits, plain_pod_spring(car, wheel, value).bits) << round;
        // A zero input looks the same cut or kept, so it counts for neither. The totals below show
        // that both outcomes really occurred.
        if (!kelv::test::plain::zero(value)) (torv::ee::is_zero(got) ? cut : kept) += 1;
    }
    EXPECT_GT(cut, 5000);
    EXPECT_GT(kept, 5000);
}

TEST(PodSpring, WheelsSinkInTurnByIndex) {
    struct Row {
        int index, wheel, rate, threshold;
    };
    const Row rows[] = {
        {5, 2, 60, 0},  {5, 3, 60, 21}, {5, 0, 60, 14}, {5, 1, 60, 7}, // bit 2 set: mirrored
        {0, 0, 60, 0},  {0, 1, 60, 7},  {0, 3, 60, 21}, {3, 2, 60, 7},
        {1, 3, 50, 0},  {2, 3, 50, 6},  {6, 0, 50, 6},  {12, 1, 50, 12},
    };
    const F v{0xC0400000u}; // -3.0
    for (const Row& r : rows) {
        Car car{};
        car.emulation = torv::sim::own_behaviour(torv::sim::Program::ombrel_first);
        car.emulation.steps_per_second = r.rate;
        car.p.special = 1;
        car.index = static_cast<std::uint8_t>(r.index);
        // Both ends lie past the highest threshold, 18 at 50 steps and 21 at 60, so each wheel is
        // seen on both sides of its own.
        const int top = r.rate == 50 ? 29 : 34;
        for (int n = 0; n <= top; ++n) {
            car.later.special[0] = static_cast<std::uint8_t>(n);
            const F got = pod_spring(car, r.wheel, v);
            if (n == 0 || n <= r.threshold) {
                EXPECT_EQ(got.bits, v.bits) << r.index << "/" << r.wheel << " at " << n;
            } else {
                EXPECT_EQ(got.bits, 0x80000000u) << r.index << "/" << r.wheel << " at " << n << ": cut, sign kept";
            }
        }
    }
}

TEST(PodSpring, OnlySpecialCarOneFromRelease3UnderRule64) {
    Car car{};
    car.p.special = 1;
    // Car 0, wheel 0 has threshold 0, so a count of 30 cuts the spring wherever the rule applies.
    car.later.special[0] = 30;
    const F v{0x46EA6000u}; // 30000.0
    car.emulation = torv::sim::own_behaviour(torv::sim::Program::ntsc_j);
    EXPECT_EQ(pod_spring(car, 0, v).bits, v.bits);
    car.emulation.overrides[static_cast<std::size_t>(Rule::special1_springs)] = 3;
    EXPECT_EQ(pod_spring(car, 0, v).bits, 0u);
    car.p.special = 2;
    EXPECT_EQ(pod_spring(car, 0, v).bits, v.bits);
    car.p.special = 1;
    car.emulation = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_asia);
    // The reverse case: a release that has the rule is overridden to a program below 3 and keeps
    // its spring.
    car.emulation.overrides[static_cast<std::size_t>(Rule::special1_springs)] = 1;
    EXPECT_EQ(pod_spring(car, 0, v).bits, v.bits);
}

} // namespace
