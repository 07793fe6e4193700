// The sound commands' rev files, pedal scripts and tick counts of typed seconds.

#include "tool/sound_inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelv::audio {
namespace {

// Four of the lines hold at least two finite numbers and survive in file order. A word, a lone
// time, an empty line and revs of inf or nan are dropped without shifting the others.
TEST(RevFile, LinesKeepTheirOrderAndDefaults) {
    // The carriage return after 0.25 must not spoil that number, which points[3].throttle checks
    // below.
    const std::vector<RevPoint> points =
        parse_rev_file("0 1000\n1.5 3000 0.5 0 20\ngarbage\n7\n\n2 6000 1 1 -1\n3 4000 0.25\r\n-1 inf\n4 nan\n");
    // A fatal check, because the indexing below would read past the end of a shorter vector.
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].time, 0.0f);
    EXPECT_EQ(points[0].rpm, 1000.0f);
    EXPECT_EQ(points[0].throttle, 1.0f);
    EXPECT_EQ(points[0].clutch, 1.0f);
    EXPECT_EQ(points[0].speed, -1.0f);
    EXPECT_EQ(points[1].throttle, 0.5f);
    EXPECT_EQ(points[1].clutch, 0.0f);
    EXPECT_EQ(points[1].speed, 20.0f);
    EXPECT_EQ(points[2].rpm, 6000.0f);
    EXPECT_EQ(points[3].time, 3.0f);
    EXPECT_EQ(points[3].throttle, 0.25f);
    EXPECT_TRUE(parse_rev_file("no numbers\n1\n").empty());
    EXPECT_TRUE(parse_rev_file("").empty());
}

TEST(RevFile, RevsBetweenTheLinesAroundTheTime) {
    const std::vector<RevPoint> points = parse_rev_file("0 1000 1 1 10\n2 3000 0 0 30\n4 5000 1 1 -1\n");
    struct Case {
        double at;
        float rpm, throttle, clutch, speed;
    };
    // At 1 s, halfway between the first two lines, revs, throttle and speed blend to 2000, 0.5 and
    // 20, while the clutch keeps the earlier line's 1. At exactly 2 s the span starting there
    // counts: its far end has no speed, so -1 comes out although the line itself says 30.
    for (const Case c : {Case{-1, 1000, 1, 1, 10}, Case{0, 1000, 1, 1, 10}, Case{1, 2000, 0.5f, 1, 20},
                         Case{2, 3000, 0, 0, -1}, Case{3, 4000, 0.5f, 0, -1}, Case{9, 5000, 1, 1, -1}}) {
        const RevPoint p = rev_at(points, c.at);
        EXPECT_FLOAT_EQ(p.rpm, c.rpm) << c.at;
        EXPECT_FLOAT_EQ(p.throttle, c.throttle) << c.at;
        EXPECT_EQ(p.clutch, c.clutch) << c.at;
        EXPECT_FLOAT_EQ(p.speed, c.speed) << c.at;
    }
}

TEST(RevFile, OneLineHoldsItsRevs) {
    const std::vector<RevPoint> one = parse_rev_file("0 4000\n");
    for (const double t : {0.0, 0.5, 100.0}) EXPECT_EQ(rev_at(one, t).rpm, 4000.0f) << t;
    // Lines of one time: no division by a zero span.
    const std::vector<RevPoint> same = parse_rev_file("1 2000\n1 3000\n");
    EXPECT_EQ(rev_at(same, 0.5).rpm, 2000.0f);
    EXPECT_EQ(rev_at(same, 2).rpm, 3000.0f);
}

TEST(Script, PhasesInOrderWithoutColonlessItems) {
    // Seven items give five phases: the second "full" and the empty item have no colon and drop
    // out. Text that is no number, as in "hold:x", keeps its phase with 0 seconds.
    const std::vector<Phase> phases = parse_script("full:3,idle:2,full,brake:0.5:9,hold:x,,half:-1");
    ASSERT_EQ(phases.size(), 5u);
    EXPECT_EQ(phases[0].name, "full");
    EXPECT_EQ(phases[0].seconds, 3.0);
    EXPECT_EQ(phases[1].name, "idle");
    EXPECT_EQ(phases[2].name, "brake");
    EXPECT_EQ(phases[2].seconds, 0.5); // from the text after the first ':'
    EXPECT_EQ(phases[3].seconds, 0.0);
    EXPECT_EQ(phases[4].seconds, -1.0);
    EXPECT_TRUE(parse_script("full,idle").empty());
    EXPECT_TRUE(parse_script("").empty());
}

TEST(Ticks, TypedSecondsAreClampedToAnHour) {
    struct Case {
        double seconds;
        int truncated, rounded;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At 60 ticks a second 0.01 s is 0.6 of a tick, so truncating gives 0 and rounding 1. An hour
    // is 3600 x 60 = 216000 ticks. The limit has to come before the conversion, since turning an
    // out-of-range double or NaN into an int is undefined in C++.
    for (const Case c : {Case{5, 300, 300}, Case{0.01, 0, 1}, Case{0.001, 0, 0}, Case{1e12, 216000, 216000},
                         Case{-3, 0, 0}, Case{-1e300, 0, 0}, Case{nan, 0, 0}, Case{INFINITY, 216000, 216000}}) {
        EXPECT_EQ(ticks_for_seconds(c.seconds, false), c.truncated) << c.seconds;
        EXPECT_EQ(ticks_for_seconds(c.seconds, true), c.rounded) << c.seconds;
    }
}

} // namespace
} // namespace kelv::audio
