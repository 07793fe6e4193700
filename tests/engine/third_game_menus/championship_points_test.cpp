/*
 * Tests the points for a finishing place, the text that shows them, and the order of a
 * championship after adding a race to the earlier totals. Places count from 0, and an empty table
 * stands for the built-in one.
 */
#include "engine/third_game_menus/championship_points.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using torv::race::championship_points;
using torv::race::result_points_text;
using torv::race::total_points_order;
using V = std::vector<std::int32_t>;

TEST(ChampionshipPoints, PlacesScoreFromTheTableOrTheBuiltInOne) {
    const V two{8, 5};
    struct Case {
        std::int32_t place;
        const V* table;
        std::int32_t want;
    } cases[] = {{0, nullptr, 10}, {1, nullptr, 6}, {5, nullptr, 1}, {6, nullptr, 0}, {-1, nullptr, 0},
                 {0, &two, 8},     {1, &two, 5},    {2, &two, 0},    {-3, &two, 0}};
    for (const Case& c : cases) {
        const std::span<const std::int32_t> table = c.table ? std::span<const std::int32_t>(*c.table) : std::span<const std::int32_t>();
        EXPECT_EQ(championship_points(c.place, table), c.want) << "place " << c.place << (c.table ? " own table" : "");
    }
}

TEST(ChampionshipPoints, TextsByLanguageAndCount) {
    EXPECT_EQ(result_points_text('+', 1, "US"), "+1pt");
    EXPECT_EQ(result_points_text('+', 5, "US"), "+5pts");
    // Zero takes the singular, so the plural starts at 2 and not at everything other than 1.
    EXPECT_EQ(result_points_text('+', 0, "GB"), "+0pt");
    EXPECT_EQ(result_points_text('+', 5, "JP"), "+5 pt");
    EXPECT_EQ(result_points_text('+', 1, "JP"), "+1 pt");
    EXPECT_EQ(result_points_text(' ', 16, "jp"), " 16pts") << "only exactly \"JP\" spaces the unit";
}

TEST(ChampionshipPoints, ChampionshipOrderByTotals) {
    V totals;
    // The argument is the totals before the race, by finishing place: 0 + 10, 5 + 6 and 0 + 4 give
    // 10, 11 and 4, so index 1 leads. The totals are replaced on each call, not added to.
    EXPECT_EQ(total_points_order(V{0, 5, 0}, totals, {}), (V{1, 0, 2}));
    EXPECT_EQ(totals, (V{10, 11, 4}));
    EXPECT_EQ(total_points_order(V{6, 0, 0}, totals, {}), (V{0, 1, 2}));
    EXPECT_EQ(totals, (V{16, 6, 4}));
    // Equal totals keep the better finishing place first.
    EXPECT_EQ(total_points_order(V{0, 4, 6, 7}, totals, {}), (V{0, 1, 2, 3}));
    EXPECT_EQ(totals, (V{10, 10, 10, 10}));
    // A short own table scores nothing past its end.
    const V table{3, 1};
    EXPECT_EQ(total_points_order(V{0, 0, 2}, totals, table), (V{0, 2, 1}));
    EXPECT_EQ(totals, (V{3, 1, 2}));
}

TEST(ChampionshipPoints, OrderMatchesAStableSortOfALargeField) {
    V previous;
    for (int i = 0; i < 3000; ++i) previous.push_back((i * 7919) % 23);
    // Last place scores nothing and stays at the maximum, while first place would pass it by 10
    // and is held there. The two tie at opposite ends of the field, and index 0 must come first.
    previous.back() = std::numeric_limits<std::int32_t>::max();
    previous.front() = std::numeric_limits<std::int32_t>::max();
    V totals;
    const V order = total_points_order(previous, totals, {});
    ASSERT_EQ(order.size(), previous.size());
    EXPECT_EQ(totals.front(), std::numeric_limits<std::int32_t>::max()) << "sums saturate";
    V sorted(previous.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<std::int32_t>(i);
    // The remaining values repeat every 23 entries, which gives long runs of ties. A stable sort
    // keeps those in finishing order, so an unstable one in the tested code would show.
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::int32_t a, std::int32_t b) {
        return totals[static_cast<std::size_t>(a)] > totals[static_cast<std::size_t>(b)];
    });
    EXPECT_EQ(order, sorted);
}

} // namespace
