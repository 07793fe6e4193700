// The race field's calls the exact race uses in their present form: the flow gate's wrap
// and answer, and the head of a car's end of run by kind and driver.

#include "engine/third_game_exact/race_field.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;

TEST(RaceFlowGate, OpenAtZeroElseWrapsEachCarAndAnswersWhetherAnyWrapped) {
    std::vector<Car> cars(2);
    cars[0].flow = from_host(0.5f);
    cars[1].flow = from_host(0.1f);
    EXPECT_TRUE(race_flow_gate(cars, 0, from_host(0.3f)));
    EXPECT_EQ(cars[0].flow.bits, from_host(0.5f).bits);
    EXPECT_TRUE(race_flow_gate(cars, 1, from_host(0.3f)));
    EXPECT_EQ(cars[0].flow.bits, torv::ee::sub(from_host(0.5f), from_host(0.3f)).bits);
    EXPECT_EQ(cars[1].flow.bits, torv::ee::add(torv::ee::sub(from_host(0.1f), from_host(0.3f)), F{0x3F800000u}).bits);
    // Exactly zero is not below zero.
    std::vector<Car> one(1);
    one[0].flow = from_host(0.25f);
    EXPECT_FALSE(race_flow_gate(one, 2, from_host(0.25f)));
    EXPECT_TRUE(torv::ee::is_zero(one[0].flow));
    EXPECT_FALSE(race_flow_gate(std::span<Car>{}, 1, from_host(0.3f)));
}

TEST(EndOfRunHead, KindFourAndComputerDrivers) {
    struct Case {
        std::uint8_t x535;
        std::uint8_t driver_kind;
        std::uint8_t finished;
        int kind;
        int kind_after;
        bool answer;
    };
    const Case cases[] = {{0x10, 0, 0, 4, 2, true},  {0x08, 0, 0, 4, 0, true}, {0x10, 3, 0, 4, 2, false},
                          {0x00, 2, 0, 1, 1, false}, {0x00, 4, 1, 3, 3, true}, {0x00, 5, 0, 2, 2, true}};
    for (const auto& c : cases) {
        Car car;
        car.x535 = c.x535;
        car.driver_kind = c.driver_kind;
        car.finished = c.finished;
        int kind = c.kind;
        EXPECT_EQ(end_of_run_head(car, kind), c.answer) << int(c.driver_kind);
        EXPECT_EQ(kind, c.kind_after);
        EXPECT_EQ(car.finished, 1);
    }
}

} // namespace
