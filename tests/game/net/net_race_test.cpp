// The online race's step clock, done flags and retiring.

#include "game/net/net_race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelv::net {
namespace {

constexpr double kStep = NetRace::kStepLength;

TEST(NetRace, StepsAreWholeStepLengthsAndTheRestIsKept) {
    NetRace race(nullptr, false);
    EXPECT_EQ(race.steps(2.5 * kStep, 30), 2);
    EXPECT_NEAR(race.pacer.remainder, 0.5 * kStep, 1e-15);
    EXPECT_EQ(race.steps(0.6 * kStep, 30), 1);
    EXPECT_NEAR(race.pacer.remainder, 0.1 * kStep, 1e-15);
    EXPECT_EQ(race.steps(0.5 * kStep, 30), 0);
    EXPECT_NEAR(race.pacer.remainder, 0.6 * kStep, 1e-15);
}

TEST(NetRace, ALongFrameRunsAtMostTheLimitAndDropsTheBacklog) {
    NetRace race(nullptr, false);
    EXPECT_EQ(race.steps(100 * kStep + 0.25 * kStep, 30), 8) << "offline at most 8 steps a frame";
    EXPECT_LT(race.pacer.remainder, kStep) << "no backlog carries into the next frame";
    EXPECT_LE(race.steps(0.5 * kStep, 30), 1);
    NetRace inf(nullptr, false);
    EXPECT_EQ(inf.steps(std::numeric_limits<double>::infinity(), 30), 8);
    EXPECT_EQ(inf.pacer.remainder, 0.0) << "an endless stall leaves no endless phase";
    EXPECT_EQ(inf.steps(1.5 * kStep, 30), 1);
}

TEST(NetRace, BadAdvancesRunNothingAndKeepTheClock) {
    NetRace race(nullptr, false);
    race.steps(0.5 * kStep, 30);
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(race.steps(bad, 30), 0) << bad;
        EXPECT_NEAR(race.pacer.remainder, 0.5 * kStep, 1e-15) << bad;
    }
    EXPECT_EQ(race.steps(kStep, 0), 0);
}

TEST(NetRace, EveryCarDoneAndRetiring) {
    auto online = std::make_shared<OnlineRace>();
    online->cars.resize(3);
    NetRace race(online, true);
    EXPECT_FALSE(race.all_done());
    race.car_done(0);
    race.car_done(2);
    race.car_done(7); // beyond the cars: nothing
    EXPECT_FALSE(race.all_done());
    race.car_done(1);
    EXPECT_TRUE(race.all_done());
    EXPECT_FALSE(race.done);
    race.retire();
    EXPECT_TRUE(race.retired);
    EXPECT_TRUE(race.done);
    EXPECT_EQ(race.state, NetRace::kRunning);
}

} // namespace
} // namespace kelv::net
