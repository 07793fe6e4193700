// The shared progress check of the race fixtures: it passes a run in which a car drives and
// completes a lap on the road, and names what a run lacked otherwise.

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

TEST(RaceProgress, ADrivingRunWithALapPassesAndEachLackIsNamed) {
    struct Case {
        const char* name;
        float y, speed;
        std::int32_t laps;
        bool need_lap;
        std::string failure; // its start
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"drives a lap", 0.5f, 30, 1, true, ""},
        {"drives, no lap asked", 0.5f, 30, 0, false, ""},
        {"stands", 0.5f, 0, 1, true, "no car moved (top speed 0)"},
        {"drives, no lap", 0.5f, 30, 0, true, "no car completed a lap"},
        {"falls below the road", -1.5f, 30, 1, true, "car 1 at height -1.5"},
        {"flies above it", 9.0f, 30, 1, true, "car 1 at height 9.0"},
        {"faster than 1,000 km/h", 0.5f, 300, 1, true, "car 1 at 1080.0"},
        {"not a number", nan, 30, 1, true, "car 1 has a value that is not a number at step 2"},
    };
    for (const Case& c : cases) {
        // The road lies between heights -0.25 and 3; car 0 stands at rest on it throughout.
        RaceProgress progress(-0.25f, 3.0f);
        const std::vector<race::CarState> first{car_at(0.5f, 0), car_at(0.5f, 0)};
        progress.see(first);
        const std::vector<race::CarState> second{car_at(0.5f, 0), car_at(c.y, c.speed)};
        progress.see(second);
        progress.laps(1, c.laps);
        EXPECT_EQ(progress.failure(c.need_lap).rfind(c.failure, 0), 0u) << c.name << ": " << progress.failure(c.need_lap);
        if (c.failure.empty()) EXPECT_EQ(progress.failure(c.need_lap), "") << c.name;
    }
}

TEST(RaceProgress, TheBoundsComeFromTheRunwayWithAMetreBelowAndFiveAbove) {
    course::Runway runway;
    runway.bounds_min = {0, -2, 0};
    runway.bounds_max = {100, 4, 100};
    RaceProgress progress(runway);
    const std::vector<race::CarState> inside{car_at(-2.9f, 1), car_at(8.9f, 1)};
    progress.see(inside);
    progress.laps(0, 2);
    EXPECT_EQ(progress.failure(), "");
    EXPECT_EQ(progress.most_laps(), 2);
    EXPECT_FLOAT_EQ(progress.top_speed(), 1.0f);
    const std::vector<race::CarState> outside{car_at(9.1f, 1)};
    progress.see(outside);
    EXPECT_EQ(progress.failure().rfind("car 0 at height 9.1", 0), 0u) << progress.failure();
    EXPECT_EQ(RaceProgress(0, 1).failure(), "no step was seen");
}

} // namespace
} // namespace kelv::test
