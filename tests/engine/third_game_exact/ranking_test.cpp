// The gap table through a scripted gap, with its clamping and the untouched diagonal, and
// the race order: free practice by best lap (stable, no time last), the other modes by laps,
// progress and finish time.

#include "engine/third_game_exact/ranking.h"

#include "engine/third_game_exact/race_start.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;

std::vector<Car> field(int n) {
    std::vector<Car> cars(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) cars[static_cast<std::size_t>(i)].index = static_cast<std::uint8_t>(i);
    return cars;
}

// Car 1 against car 2 says 300, car 2 against car 1 says -200, others 10 a + b; the gap is
// a's index as a float plus the lap length.
void scripted(const Car& a, const Car& b, F lap_length, int& code, F& gap) {
    EXPECT_EQ(code, 0);
    EXPECT_EQ(gap.bits, 0u);
    code = a.index == 1 && b.index == 2 ? 300 : a.index == 2 && b.index == 1 ? -200 : 10 * a.index + b.index;
    gap = torv::ee::add(torv::ee::from_int(a.index), lap_length);
}

TEST(GapMatrix, RowCarAgainstColumnCarClamped) {
    const auto cars = field(4);
    GapMatrix g;
    for (auto& row : g.codes) row.fill(55);
    gap_matrix(cars, from_host(100.0f), g, scripted);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const auto code = g.codes[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            if (i == j) {
                EXPECT_EQ(code, 55);
                continue;
            }
            // Row i holds the gap of car j against car i.
            const int expected = j == 1 && i == 2 ? 127 : j == 2 && i == 1 ? -127 : 10 * j + i;
            EXPECT_EQ(code, expected) << i << " " << j;
            EXPECT_EQ(torv::ee::to_double(g.gaps[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]), 100.0 + j);
        }
    EXPECT_EQ(g.codes[4][5], 55); // past the cars
}

TEST(GapMatrix, TheFieldsGapIsZeroAndNoCarsChangeNothing) {
    const auto cars = field(3);
    GapMatrix g;
    for (auto& row : g.codes) row.fill(9);
    gap_matrix(std::span<const Car>{}, F{}, g, scripted);
    EXPECT_EQ(g.codes[0][1], 9);
    gap_matrix(cars, from_host(100.0f), g);
    EXPECT_EQ(g.codes[0][1], 0);
    EXPECT_EQ(g.codes[2][1], 0);
    EXPECT_EQ(g.codes[1][1], 9);
    // A 33rd car is left out.
    const auto many = field(33);
    gap_matrix(many, from_host(100.0f), g, scripted);
    EXPECT_EQ(g.codes[31][30], 10 * 30 + 31 > 127 ? 127 : 10 * 30 + 31);
}

std::array<std::int32_t, kFlowCars> order_of(std::initializer_list<std::int32_t> first) {
    std::array<std::int32_t, kFlowCars> o{};
    for (int i = 0; i < kFlowCars; ++i) o[static_cast<std::size_t>(i)] = i;
    std::size_t k = 0;
    for (std::int32_t v : first) o[k++] = v;
    return o;
}

TEST(RaceRanking, FreePracticeByBestLapKeepingTheLastOrderOnTies) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> best;
        std::initializer_list<std::int32_t> before, after;
    };
    const Case cases[] = {
        {"no times keep the order", {kNoTime, kNoTime, kNoTime, kNoTime}, {2, 0, 3, 1}, {2, 0, 3, 1}},
        {"ties keep their order", {5000, kNoTime, 5000, 4000}, {2, 1, 0, 3}, {3, 2, 0, 1}},
        {"ties keep their order, the other way", {5000, kNoTime, 5000, 4000}, {0, 1, 2, 3}, {3, 0, 2, 1}},
        {"no time sorts last", {kNoTime, 359999998u, 1, 2}, {0, 1, 2, 3}, {2, 3, 1, 0}},
        {"compared unsigned", {0x80000000u, 7, kNoTime, 0}, {0, 1, 2, 3}, {3, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cars = field(static_cast<int>(c.best.size()));
        for (std::size_t i = 0; i < c.best.size(); ++i) cars[i].best_lap = c.best[i];
        auto order = order_of(c.before);
        race_ranking(cars, order, Conductor::free_practice);
        const auto want = order_of(c.after);
        EXPECT_EQ(order, want);
        for (std::size_t k = 0; k < c.best.size(); ++k) EXPECT_EQ(cars[static_cast<std::size_t>(order[k])].rank, k + 1);
    }
}

TEST(RaceRanking, OtherModesRankByLapsProgressAndFinish) {
    auto cars = field(5);
    // Every car has 2 laps counted (car 0, 3 and 4 from a base of 1), cars 0 to 2 further
    // along in turn; cars 3 and 4 finished, car 4 earlier though less far along.
    const std::int16_t laps[] = {3, 2, 2, 3, 3};
    const std::uint8_t base[] = {1, 0, 0, 1, 1};
    const float progress[] = {10, 20, 30, 90, 5};
    const std::uint8_t finished[] = {0, 0, 0, 1, 1};
    const std::uint32_t finish[] = {0, 0, 0, 70000, 60000};
    for (std::size_t i = 0; i < 5; ++i) {
        cars[i].laps = laps[i];
        cars[i].lap_base = base[i];
        cars[i].f3e4 = from_host(progress[i]);
        cars[i].finished = finished[i];
        cars[i].x530 = finish[i];
    }
    for (Conductor m : {Conductor::single_player, Conductor::time_trial, Conductor::battle_split}) {
        auto order = order_of({0, 1, 2, 3, 4});
        race_ranking(cars, order, m);
        // Running cars lead finished cars on the same lap; the earlier finish first.
        EXPECT_EQ(order, order_of({2, 1, 0, 4, 3}));
        const std::int8_t ranks[] = {3, 2, 1, 5, 4};
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(cars[i].rank, ranks[i]) << i;
    }
    cars[0].laps = 4; // a lap more leads whatever the rest
    auto order = order_of({0, 1, 2, 3, 4});
    race_ranking(cars, order, Conductor::single_player);
    EXPECT_EQ(order, order_of({0, 2, 1, 4, 3}));
    // An order naming a car outside the field stays as it is.
    auto bad = order_of({0, 1, 2, 3, 9});
    race_ranking(cars, bad, Conductor::single_player);
    EXPECT_EQ(bad, order_of({0, 1, 2, 3, 9}));
}

} // namespace
