/*
 * Checks the race timing bookkeepers and the texts made from their numbers. Passings go into a
 * PassingOrder, which compares the cars at one point of the track and hands out each new gap once
 * through take_gaps(). A BestLapSplits collects the running lap's splits, and lap_done() moves
 * them to the best lap if that lap was faster. The last test joins both to the text functions over
 * two simulated laps.
 */
#include "engine/third_game_menus/lap_timing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv::test {
namespace {

using namespace torv::race;
using Gap = PassingOrder::Gap;

// Kept as a separate string because a hex escape takes in the hex digits after it: "\x7F0" would
// be read as one character, not as the dash and a zero.
const std::string kDash(1, '\x7F');

class Passing : public ::testing::Test {
protected:
    void SetUp() override { order.reset(); }
    PassingOrder order;
};

TEST_F(Passing, EachCarsGapOnceAndTheLeadersWhenTheSecondArrives) {
    EXPECT_EQ(order.pass(7, 2, 0, 10000), 0);
    // One car has nobody to be compared with, so no gap is waiting yet.
    EXPECT_TRUE(order.take_gaps().empty());
    EXPECT_EQ(order.pass(3, 2, 0, 10500), 0);
    EXPECT_EQ(order.pass(5, 2, 0, 10500), 0);
    // Car 3 is 10500 - 10000 = 500 behind. The leader's own gap is the same number with a minus
    // and comes right after it.
    EXPECT_EQ(order.take_gaps(), (std::vector<Gap>{{3, 500}, {7, -500}, {5, 500}}));
    EXPECT_TRUE(order.take_gaps().empty());
}

TEST_F(Passing, ALappedCarIsCountedNotRecorded) {
    order.pass(1, 2, 0, 10000);
    EXPECT_EQ(order.pass(2, 1, 0, 10300), 1);
    // The result is the number of laps behind the point's lap: 2 - (-1) = 3.
    EXPECT_EQ(order.pass(2, -1, 0, 10300), 3);
    EXPECT_EQ(order.points[0].count, 1);
    EXPECT_TRUE(order.take_gaps().empty());
    // A new leading lap starts the point over.
    EXPECT_EQ(order.pass(4, 3, 0, 20000), 0);
    EXPECT_EQ(order.points[0].lap, 3);
    EXPECT_EQ(order.points[0].count, 1);
}

TEST_F(Passing, ALateEarlierTimeGoesAfterTheReportedOnes) {
    order.pass(1, 1, 2, 5000);
    order.pass(2, 1, 2, 6000);
    ASSERT_EQ(order.take_gaps().size(), 2u);
    // Gaps stay relative to car 1's 5000, the first entry, even for an earlier time: 4000 - 5000 =
    // -1000 and 5500 - 5000 = 500.
    order.pass(3, 1, 2, 5500);
    order.pass(4, 1, 2, 4000);
    // Not before the two reported cars; among the new ones by time.
    EXPECT_EQ(order.take_gaps(), (std::vector<Gap>{{4, -1000}, {3, 500}}));
}

TEST_F(Passing, TheThirtyThirdCarAndPointFourAreIgnored) {
    for (int car = 0; car < 32; ++car) order.pass(car, 1, 1, 1000 + car);
    const PassingOrder before = order;
    EXPECT_EQ(order.pass(32, 1, 1, 500), 0);
    // Lap 9 would start a valid point over, so the comparison with the copy shows that points 4
    // and -1 change nothing.
    EXPECT_EQ(order.pass(0, 9, 4, 500), 0);
    EXPECT_EQ(order.pass(0, 9, -1, 500), 0);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(order.points[p].count, before.points[p].count);
        EXPECT_EQ(order.points[p].cars, before.points[p].cars);
        EXPECT_EQ(order.points[p].lap, before.points[p].lap);
    }
    // These are the gaps of 31 followers and the leader's own.
    EXPECT_EQ(order.take_gaps().size(), 32u);
}

TEST(BestLap, SplitsOfTheBestLapAndTheGapsToThem) {
    BestLapSplits b;
    b.reset();
    EXPECT_FALSE(b.split_gap(1, 41000));
    EXPECT_FALSE(b.lap_gap(90000));
    b.split(0, 20000);
    b.split(1, 40000);
    b.split(4, 1);
    b.split(-1, 1);
    b.lap_done(90000);
    EXPECT_EQ(b.best_lap, 90000);
    EXPECT_EQ(b.split_gap(1, 41000), 1000);
    EXPECT_EQ(b.split_gap(0, 19500), -500);
    // No split was stored for point 2 in the best lap, so there is nothing to compare with.
    EXPECT_FALSE(b.split_gap(2, 1));
    EXPECT_FALSE(b.split_gap(4, 1));
    EXPECT_EQ(b.lap_gap(89000), -1000);
    EXPECT_EQ(b.splits, (std::array<std::int64_t, 4>{-1, -1, -1, -1}));

    // An equal lap keeps the old splits; a faster one replaces them.
    b.split(1, 39000);
    b.lap_done(90000);
    EXPECT_EQ(b.best_splits[1], 40000);
    b.split(1, 38000);
    b.lap_done(88000);
    EXPECT_EQ(b.best_splits[1], 38000);
    // A faster lap replaces the whole set: it had no split at point 0, so the old 20000 does not
    // linger.
    EXPECT_EQ(b.best_splits[0], -1);

    b.split(0, 1);
    b.begin_run();
    EXPECT_EQ(b.splits[0], -1);
    EXPECT_EQ(b.best_lap, 88000);
}

// INT64_MIN has no positive counterpart, so gap_text cannot simply negate it; the text stops at
// 999'59.999. lap_diff_text replaces the first %d and copies the rest as it stands, a lone %
// included.
TEST(LapTexts, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {lap_time_text(83456), "1'23.456"},
        {lap_time_text(-1), "\x7F'\x7F\x7F.\x7F\x7F\x7F"},
        {split_text(2, 83456), "T2 1'23.456"},
        {split_text(10, 0), "T10 0'00.000"},
        {gap_text(-1500), kDash + "0'01.500"},
        {gap_text(0), "+0'00.000"},
        {gap_text(999), "+0'00.999"},
        {gap_text(INT64_MIN), kDash + "999'59.999"},
        {lap_diff_text(-2, "%d laps"), kDash + "2 laps"},
        {lap_diff_text(1, "LAP"), "+LAP"},
        {lap_diff_text(3, "a%d b%d %"), "+a3 b%d %"},
        {lap_diff_text(0, "%"), "+%"},
        {lap_diff_text(INT32_MIN, "%d"), kDash + "2147483648"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Away from the line the rows fit lap x per_lap + split + 1, so 1 x 3 + 0 + 1 = 4. At the line
// they fit (lap + 1) x per_lap, so 2 x 3 = 6.
TEST(LapTexts, LicenceSplitNumbers) {
    const struct {
        bool at_line;
        int lap, split, per_lap, want;
    } cases[] = {{true, 0, 2, 3, 3}, {false, 1, 0, 3, 4}, {false, 0, 0, 3, 1}, {true, 1, 0, 3, 6}};
    for (const auto& c : cases) EXPECT_EQ(license_split_number(c.at_line, c.lap, c.split, c.per_lap), c.want);
}

// Two cars lap a three-split course; the texts come from what the bookkeepers measured.
TEST(LapTexts, TextsOfLapsActuallyTimed) {
    PassingOrder order;
    order.reset();
    BestLapSplits mine;
    mine.reset();
    std::vector<std::string> shown;
    const std::int64_t lap_ms[2][2] = {{62000, 61250}, {62400, 60900}};
    // Holds the time at which each car began its current lap.
    std::int64_t clock[2] = {0, 0};
    for (int lap = 1; lap <= 2; ++lap) {
        mine.begin_run();
        for (int point = 0; point < 3; ++point) {
            for (int car = 0; car < 2; ++car) {
                // The points lie at a quarter, a half and three quarters of the lap, cut to whole
                // milliseconds: 61250 / 4 gives 15312.
                const std::int64_t at = clock[car] + lap_ms[car][lap - 1] * (point + 1) / 4;
                order.pass(car, lap, point, at);
                if (car == 0) {
                    const std::int64_t split = at - clock[0];
                    if (auto g = mine.split_gap(point, split)) shown.push_back(split_text(point + 1, split) + " " + gap_text(*g));
                    mine.split(point, split);
                }
            }
            for (const Gap& g : order.take_gaps())
                if (g.car == 0) shown.push_back(gap_text(g.gap));
        }
        for (int car = 0; car < 2; ++car) clock[car] += lap_ms[car][lap - 1];
        // This must be read before lap_done(), which makes the lap the best one: 61250 - 62000 =
        // -750 would otherwise come out as 0.
        if (auto g = mine.lap_gap(lap_ms[0][lap - 1])) shown.push_back(lap_time_text(lap_ms[0][lap - 1]) + " " + gap_text(*g));
        mine.lap_done(lap_ms[0][lap - 1]);
    }
    // Car 0 leads lap 1's points by 100, 200 and 300 ms; on lap 2 car 1's faster lap closes the
    // lead to 313, 225 and 138 ms.
    EXPECT_EQ(mine.best_lap, 61250);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         kDash + "0'00.100", kDash + "0'00.200", kDash + "0'00.300",
                         "T1 0'15.312 " + kDash + "0'00.188", kDash + "0'00.313",
                         "T2 0'30.625 " + kDash + "0'00.375", kDash + "0'00.225",
                         "T3 0'45.937 " + kDash + "0'00.563", kDash + "0'00.138",
                         "1'01.250 " + kDash + "0'00.750",
                     }));
}

} // namespace
} // namespace kelv::test
