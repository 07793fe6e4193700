/*
 * Steps a MachineTest through pairs of distances and times and checks which marks it reports,
 * when, and in what state that leaves it. Each update looks at one step, interpolates the crossing
 * time inside it and returns at most one crossing; `next` and `done` carry over between updates,
 * so the order of calls matters within a test. The last tests cover the texts made from speeds and
 * crossings.
 */
#include "engine/third_game_overlays/machine_test.h"

#include "engine/third_game_menus/lap_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using torv::race::MachineTest;
using Crossings = std::vector<MachineTest::Crossing>;

// Longer than the farthest mark, 6845 m, so a whole run fits in one lap.
constexpr double kLap = 8000;

TEST(MachineTest, KindTwoReportsItsSplitThenItsFinalMark) {
    MachineTest test(2);
    // 400 m lies halfway from 399.5 to 400.5, so the time is halfway from 10.0 to 10.1 s: 10050
    // ms.
    EXPECT_EQ(test.update(399.5, 400.5, kLap, 10.0, 10.1), (Crossings{{0, false, 10050}}));
    EXPECT_FALSE(test.done);
    EXPECT_TRUE(test.update(400.5, 999.9, kLap, 10.1, 20.0).empty());
    const Crossings last = test.update(999.9, 1000.3, kLap, 20.0, 20.1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].mark, 1);
    EXPECT_TRUE(last[0].final);
    // 1000 m is 0.1 m into a 0.4 m step, a quarter of 0.1 s: 20.025 s.
    EXPECT_EQ(last[0].ms, 20025);
    EXPECT_TRUE(test.done);
    EXPECT_TRUE(test.update(1000.3, 7000, kLap, 20.1, 40).empty()) << "nothing after the final mark";
}

TEST(MachineTest, TwoMarksInOneStepReportTheFirstOnly) {
    MachineTest test(0);
    EXPECT_EQ(test.update(390, 1010, kLap, 5, 6).size(), 1u);
    EXPECT_EQ(test.next, 1);
    // 1000 m now lies behind the car: the next step looks for it from 1010 m and finds nothing.
    EXPECT_TRUE(test.update(1010, 1020, kLap, 6, 6.1).empty());
    EXPECT_EQ(test.next, 1);
    // `next` still names mark 1, yet the step across 6845 m reports mark 2: a missed mark does not
    // block later ones.
    const Crossings last = test.update(6840, 6850, kLap, 60, 60.1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].mark, 2);
    EXPECT_TRUE(last[0].final);
}

TEST(MachineTest, MarkEdgesAndKindOne) {
    MachineTest landing(0);
    // A step excludes its start and includes its end, so a mark on the border of two steps is
    // reported once.
    EXPECT_EQ(landing.update(399, 400, kLap, 1, 2), (Crossings{{0, false, 2000}})) << "a step ending on the mark";
    MachineTest starting(0);
    EXPECT_TRUE(starting.update(400, 401, kLap, 1, 2).empty()) << "a step starting on the mark";
    MachineTest quarter(1);
    const Crossings c = quarter.update(399, 401, kLap, 3, 4);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].mark, 0);
    EXPECT_TRUE(c[0].final);
    EXPECT_TRUE(quarter.done);
}

TEST(MachineTest, BadDistancesReportNothing) {
    MachineTest test(2);
    EXPECT_TRUE(test.update(NAN, 400.5, kLap, 0, 1).empty());
    EXPECT_TRUE(test.update(399, NAN, kLap, 0, 1).empty());
    EXPECT_TRUE(test.update(399, 401, NAN, 0, 1).empty());
    EXPECT_TRUE(test.update(399, 401, 0, 0, 1).empty());
    // The product overflows to infinity.
    EXPECT_TRUE(test.update(399, 1e308 * 10, kLap, 0, 1).empty());
    EXPECT_TRUE(test.update(401, 399, kLap, 0, 1).empty()) << "backwards";
    EXPECT_TRUE(test.update(-5, -1, kLap, 0, 1).empty()) << "behind the line";
    EXPECT_EQ(test.next, 0);
    // A new lap starts the marks again: a car behind the line crossing into lap 0.
    test.next = 1;
    EXPECT_TRUE(test.update(-1, 1, kLap, 0, 1).empty());
    EXPECT_EQ(test.next, 0);
}

// A car pulling away at a steady 4 m/s² in 60 Hz steps: each mark comes at sqrt(2 d / a).
TEST(MachineTest, AcceleratingCarCrossesEveryMarkOnTime) {
    MachineTest test(0);
    const double a = 4;
    Crossings all;
    double t = 0, d = 0;
    for (int i = 0; i < 60 * 120 && !test.done; ++i) {
        // Time comes from the step index, not from adding 1/60 repeatedly, so rounding does not
        // pile up. The final mark falls near 58.5 s, well inside the 120 s limit.
        const double t1 = (i + 1) / 60.0, d1 = 0.5 * a * t1 * t1;
        for (const MachineTest::Crossing& c : test.update(d, d1, kLap, t, t1)) all.push_back(c);
        t = t1;
        d = d1;
    }
    ASSERT_EQ(all.size(), 3u);
    const double marks[] = {400, 1000, 6845};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(all[static_cast<std::size_t>(k)].mark, k);
        EXPECT_EQ(all[static_cast<std::size_t>(k)].final, k == 2);
        // Linear interpolation inside a 1/60 s step is off by well under a few milliseconds.
        EXPECT_NEAR(static_cast<double>(all[static_cast<std::size_t>(k)].ms), 1000 * std::sqrt(2 * marks[k] / a), 3);
    }
}

TEST(MachineTest, SpeedTexts) {
    EXPECT_EQ(torv::race::record_speed_text(245.37, false), "245.3km/h");
    // 245.37 km/h is about 152.47 mph. Record texts cut the second decimal off, while
    // machine_speed_message below rounds it to 152.5.
    EXPECT_EQ(torv::race::record_speed_text(245.37, true), "152.4mph");
    EXPECT_EQ(torv::race::record_speed_text(0, true), "\x7f\x7f\x7f.\x7fmph");
    EXPECT_EQ(torv::race::record_speed_text(-3, false), "\x7f\x7f\x7f.\x7fkm/h");
    EXPECT_EQ(torv::race::record_speed_text(NAN, false), "\x7f\x7f\x7f.\x7fkm/h");
    EXPECT_EQ(torv::race::machine_speed_message(245.37, false).text, "245.4km/h");
    EXPECT_EQ(torv::race::machine_speed_message(245.37, true).text, "152.5mph");
}

TEST(MachineTest, CrossingMessages) {
    const torv::race::EventDisplay::Message split = torv::race::machine_test_message({1, false, 23456});
    // The label counts from one, so mark 1 reads T2.
    EXPECT_EQ(split.text, "T2 0'23.456");
    EXPECT_FALSE(split.large);
    const torv::race::EventDisplay::Message last = torv::race::machine_test_message({2, true, 83457});
    EXPECT_EQ(last.text, torv::race::lap_time_text(83457));
    EXPECT_TRUE(last.large);
}

} // namespace
