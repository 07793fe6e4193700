// The shared progress check of the race fixtures: it passes a run in which every car of the
// field drives and completes the asked laps on the road, and names what a run lacked otherwise.

#include "tests/support/race_progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

race::CarState car_at(float y, float speed) {
    race::CarState c;
    c.position = {10, y, 20};
    c.speed = speed;
    return c;
}

TEST(RaceProgress, ADrivingRunWhoseFieldFinishesPassesAndEachLackIsNamed) {
    struct Case {
        const char* name;
        float y, speed;
        std::int32_t laps0, laps1; // the laps each car completed
        std::int32_t asked;
        std::string failure; // its start
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"both drive a lap", 0.5f, 30, 1, 1, 1, ""},
        {"both drive three", 0.5f, 30, 3, 4, 3, ""},
        {"drives, no lap asked", 0.5f, 30, 0, 0, 0, ""},
        {"stands", 0.5f, 0, 1, 1, 1, "no car moved (top speed 0)"},
        {"drives, no lap", 0.5f, 30, 0, 0, 1, "no car completed a lap"},
        {"one car of two laps", 0.5f, 30, 0, 1, 1, "car 0 completed 0 of 1 laps (field of 2)"},
        {"the other one", 0.5f, 30, 2, 1, 2, "car 1 completed 1 of 2 laps (field of 2)"},
        {"both short of three", 0.5f, 30, 2, 2, 3, "car 0 completed 2 of 3 laps"},
        {"falls below the road", -1.5f, 30, 1, 1, 1, "car 1 at height -1.5"},
        {"flies above it", 9.0f, 30, 1, 1, 1, "car 1 at height 9.0"},
        {"faster than 1,000 km/h", 0.5f, 300, 1, 1, 1, "car 1 at 1080.0"},
        {"not a number", nan, 30, 1, 1, 1, "car 1 has a value that is not a number at step 2"},
    };
    for (const Case& c : cases) {
        // The road lies between heights -0.25 and 3; car 0 stands at rest on it throughout.
        RaceProgress progress(-0.25f, 3.0f);
        const std::vector<race::CarState> first{car_at(0.5f, 0), car_at(0.5f, 0)};
        progress.see(first);
        const std::vector<race::CarState> second{car_at(0.5f, 0), car_at(c.y, c.speed)};
        progress.see(second);
        progress.laps(0, c.laps0);
        progress.laps(1, c.laps1);
        EXPECT_EQ(progress.field(), 2u) << c.name;
        EXPECT_EQ(progress.failure(c.asked).rfind(c.failure, 0), 0u) << c.name << ": " << progress.failure(c.asked);
        if (c.failure.empty()) { EXPECT_EQ(progress.failure(c.asked), "") << c.name; }
    }
}

TEST(RaceProgress, ACarOfTheStatesThatNoLapCountReachesHasCompletedNone) {
    // Three cars drive, but only two are given their laps: the third has finished nothing.
    RaceProgress progress(0, 1);
    const std::vector<race::CarState> cars{car_at(0.5f, 20), car_at(0.5f, 20), car_at(0.5f, 20)};
    progress.see(cars);
    progress.laps(0, 2);
    progress.laps(1, 2);
    EXPECT_EQ(progress.field(), 3u);
    EXPECT_EQ(progress.failure(2), "car 2 completed 0 of 2 laps (field of 3)");
    EXPECT_EQ(progress.failure(0), "");
    progress.laps(2, 2);
    EXPECT_EQ(progress.failure(2), "");
    // Each car's own laps: one for every car of the field, checked car by car.
    EXPECT_EQ(progress.failure({2, 2, 3}), "car 2 completed 2 of 3 laps (field of 3)");
    EXPECT_EQ(progress.failure({0, 2, 2}), "");
    EXPECT_EQ(progress.failure({2, 2}), "laps asked of 2 cars of a field of 3");
    // A lap count only rises: a later, lower count does not take a finished lap back.
    progress.laps(2, 1);
    EXPECT_EQ(progress.laps_of(2), 2);
}

TEST(RaceProgress, TheBoundsComeFromTheRunwayWithAMetreBelowAndFiveAbove) {
    course::Runway runway;
    runway.bounds_min = {0, -2, 0};
    runway.bounds_max = {100, 4, 100};
    RaceProgress progress(runway);
    const std::vector<race::CarState> inside{car_at(-2.9f, 1), car_at(8.9f, 1)};
    progress.see(inside);
    progress.laps(0, 2);
    progress.laps(1, 2);
    EXPECT_EQ(progress.failure(2), "");
    EXPECT_EQ(progress.most_laps(), 2);
    EXPECT_FLOAT_EQ(progress.top_speed(), 1.0f);
    const std::vector<race::CarState> outside{car_at(9.1f, 1)};
    progress.see(outside);
    EXPECT_EQ(progress.failure().rfind("car 0 at height 9.1", 0), 0u) << progress.failure();
    EXPECT_EQ(RaceProgress(0, 1).failure(), "no step was seen");
}

} // namespace
} // namespace kelv::test
