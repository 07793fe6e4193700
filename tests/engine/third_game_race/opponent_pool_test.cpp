/*
 * Checks how a race picks its opponents: first the bare draw over a list of blocked flags, then
 * the links that decide whether a pool entry is available, then both together with the colours of
 * the event's row. A scripted random feeds in exact values, so each expected index can be worked
 * out by hand, and its call count shows how many values a draw spends. PoolDb supplies the small
 * database and event that the pool tests start from. The last test stands apart and covers the
 * tables that map a run's kind and outcome to what follows it.
 */
#include "engine/third_game_race/opponent_pool.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "engine/base/vxdt_table.h"
#include "tests/support/third_car_database.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

using namespace kelv::test;
using torv::data::TableId;
using torv::race::draw_pool;

// A random that hands out scripted values and counts its calls; one call too many throws.
struct Script {
    // Being the first member, it takes the list in Script random{...}, while calls keeps its 0.
    std::vector<float> values;
    std::size_t calls = 0;
    float rand01() {
        // Throwing turns a draw that asks for too much into a failure instead of a read past the
        // vector. Asking for too little passes unnoticed here, so the tests also compare calls
        // with what they expect.
        if (calls >= values.size()) throw std::logic_error("rand01 called more often than scripted");
        return values[calls++];
    }
};

// True marks a blocked entry, and without a list the whole pool is free. The indexes must be below
// n, since operator[] does not check them.
std::vector<bool> pool_of(std::size_t n, std::initializer_list<int> blocked = {}) {
    std::vector<bool> b(n, false);
    for (int i : blocked) b[static_cast<std::size_t>(i)] = true;
    return b;
}

// The draw's candidate as the console forms it: the product, then the conversion.
int candidate(float r, std::size_t n) {
    // Both steps go through the ps2 helpers, not the host's own multiply and cast. The fraction is
    // dropped: 0.9 of 3 is 2.7 and gives 2.
    const float product = torv::ps2::mul(r, static_cast<float>(n));
    return torv::ps2::to_int(product);
}

// A taken or blocked candidate moves on to the next free index, wrapping at the end. In the second
// case 0.5 of 5 gives 2, then 2 is taken and 3 blocked so 4 follows, then the search wraps to 0.
// With nothing free, 0.7 gives 3, which is blocked, and the result is 4, the next unblocked entry
// although it was drawn before. If every entry is blocked, the candidate itself is returned.
TEST(OpponentPool, DrawsDistinctFreeEntriesUntilThePoolRunsOut) {
    const struct {
        const char* what;
        std::vector<bool> blocked;
        std::vector<float> values;
        std::vector<int> drawn;
    } cases[] = {
        {"five free, five draws, then a repeat", pool_of(5), {0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 0}},
        {"1 and 3 blocked: three free, then the fallback", pool_of(5, {1, 3}), {0.5f, 0.5f, 0.5f, 0.7f, 0.7f},
         {2, 4, 0, 4, 4}},
        {"all blocked: the raw candidates", pool_of(4, {0, 1, 2, 3}), {0.1f, 0.5f, 0.9f, 0.99f}, {0, 2, 3, 3}},
        {"probing wraps past the end", pool_of(3, {2}), {0.9f, 0.9f}, {0, 1}},
        {"a count of 0", pool_of(5), {}, {}},
        {"a negative count", pool_of(5), {}, {}},
    };
    for (const auto& c : cases) {
        Script random{c.values};
        // The negative case is known by its label, because the size of its empty result could only
        // ask for 0. Changing that label would silently turn it into a second count of 0.
        const int count = std::string(c.what) == "a negative count" ? -2 : static_cast<int>(c.drawn.size());
        EXPECT_EQ(draw_pool(random, c.blocked, count), c.drawn) << c.what;
        // Equality shows that a draw costs one value even when it has to probe or fall back.
        EXPECT_EQ(random.calls, c.values.size()) << c.what;
    }
    // The scripted values give these candidates.
    EXPECT_EQ(candidate(0.5f, 5), 2);
    EXPECT_EQ(candidate(0.7f, 5), 3);
    EXPECT_EQ(candidate(0.9f, 3), 2);
    EXPECT_EQ(candidate(0.99f, 4), 3);
}

TEST(OpponentPool, TheGamesRandomGivesTheSameDrawFromTheSameState) {
    torv::GameRandom a{0x1234u}, b{0x1234u}, stepped{0x1234u};
    const auto first = draw_pool(a, pool_of(32), 16);
    const auto second = draw_pool(b, pool_of(32), 16);
    EXPECT_EQ(first, second);
    // Sixteen draws from 32 free entries never reach the fallback, so there can be no repeats.
    EXPECT_EQ(std::set<int>(first.begin(), first.end()).size(), 16u);
    // A third generator takes 16 plain steps. Its state can match only if probing past taken
    // entries uses up no random values.
    for (int i = 0; i < 16; ++i) stepped.rand01();
    EXPECT_EQ(a.state, stepped.state); // one step a draw
    for (int i : first) {
        EXPECT_GE(i, 0);
        EXPECT_LT(i, 32);
    }
}

// A database whose cars are offered by region code: "home" everywhere, "far" only in Japan;
// pool entries reach them through arcade and variant records.
struct PoolDb {
    ThirdCarDatabaseBuilder b;
    torv::data::Event event;
    PoolDb() {
        b.add_car_record({.label = "home", .region = 0});
        b.add_car_record({.label = "far", .region = 7});
        b.add_variant_record(TableId::car_variant, "home_v", "home", {});
        b.add_variant_record(TableId::car_variant, "far_v", "far", {});
        b.add_variant_record(TableId::arcade_car, "home_a", "home_v", {});
        b.add(TableId::arcade_car, "short_a", std::vector<std::uint8_t>(12, 0)); // too short to link
        // The six entries cover each depth of link: home_a goes through two records to its car,
        // far_v and home_v through one, and home and far name a car directly. Only places 0, 2 and
        // 5 turn out available outside Japan.
        b.add_event_record({.label = "ev",
                            .opponents = {"home_a", "far_v", "home", "short_a", "far", "home_v"},
                            .colors = {10, 11, 12, 13, 14, 15}});
        // The event is a copy, so a test can rewrite its record without changing the builder's
        // database.
        event = b.contents().events.back();
    }
};

TEST(OpponentPool, PoolEntriesFollowTheirLinksToTheCarsRegion) {
    PoolDb p;
    const auto db = p.b.build();
    // The pool keeps unavailable entries in their places. Availability is a separate question, so
    // a pool index still matches the colour at the same index.
    EXPECT_EQ(torv::race::event_pool(db, p.event),
              (std::vector<std::string>{"home_a", "far_v", "home", "short_a", "far", "home_v"}));
    const struct {
        const char* label;
        bool available;
    } cases[] = {{"home_a", true}, {"far_v", false}, {"home", true}, {"short_a", false},
                 {"far", false},   {"home_v", true}, {"nothing", false}};
    for (const auto& c : cases) EXPECT_EQ(torv::race::pool_entry_available(db, c.label), c.available) << c.label;
    // In Japan the far car is offered too.
    const torv::data::CarDatabase japan(p.b.contents(), torv::text::Language::Japanese);
    EXPECT_TRUE(torv::race::pool_entry_available(japan, "far_v"));
    EXPECT_TRUE(torv::race::pool_entry_available(japan, "home_v"));

    EXPECT_EQ(torv::race::pool_color_id(p.event, 0), 10);
    EXPECT_EQ(torv::race::pool_color_id(p.event, 5), 15);
    // The row has 32 colour places: 31 is inside it but unset and reads 0, while 32 and up, and
    // negative indexes, give -1.
    EXPECT_EQ(torv::race::pool_color_id(p.event, 31), 0);
    EXPECT_EQ(torv::race::pool_color_id(p.event, 32), -1);
    EXPECT_EQ(torv::race::pool_color_id(p.event, 40), -1);
    EXPECT_EQ(torv::race::pool_color_id(p.event, -1), -1);
    torv::data::Event cut = p.event;
    // Colours start at byte 272 with four bytes each, so 275 bytes cut the first one short by a
    // byte.
    cut.record.resize(275);
    EXPECT_EQ(torv::race::pool_color_id(cut, 0), -1);
    // Labels are eight bytes each from byte 16. The third would end at 40, so 39 bytes leave two
    // whole ones.
    cut.record.resize(39);
    EXPECT_EQ(torv::race::event_pool(db, cut), (std::vector<std::string>{"home_a", "far_v"}));
}

TEST(OpponentPool, DrawsOpponentsWithTheirColours) {
    PoolDb p;
    const auto db = p.b.build();
    // Free entries: 0, 2, 5 (of six). Candidates 0, 0, 0, then 1 (blocked) falls back to 2.
    Script random{{0.0f, 0.0f, 0.0f, 0.2f}};
    // The stale 99 shows that the draw replaces the list's contents and does not append to them.
    std::vector<int> colors = {99};
    const auto drawn = torv::race::draw_opponents(db, p.event, 4, random, &colors);
    EXPECT_EQ(drawn, (std::vector<std::string>{"home_a", "home", "home_v", "home"}));
    EXPECT_EQ(colors, (std::vector<int>{10, 12, 15, 12}));

    Script none{{}};
    EXPECT_TRUE(torv::race::draw_opponents(db, p.event, 0, none, &colors).empty());
    EXPECT_TRUE(colors.empty());
    torv::data::Event empty = p.event;
    // The row stays long; its first id ends the pool.
    torv::put_le64_at(empty.record, 16, torv::db::kDashId);
    // Filled again, so that the empty pool has to clear it as the count of 0 did.
    colors = {1};
    EXPECT_TRUE(torv::race::draw_opponents(db, empty, 5, none, &colors).empty());
    EXPECT_TRUE(colors.empty());
    EXPECT_EQ(none.calls, 0u);
}

TEST(OpponentPool, ADrawPastThePoolKeepsItsPlaceWithTheRowsColour) {
    PoolDb p;
    const auto db = p.b.build();
    torv::put_le32_at(p.event.record, 272 + 4 * 6, 16); // the row's colour of the place after the pool
    // Free entries 0, 2 and 5 go to the first three draws; the fourth finds none free, and its
    // candidate at 1.0 is index 6, past the pool of six: it is the result.
    Script random{{0.0f, 0.0f, 0.0f, 1.0f}};
    std::vector<int> colors;
    const auto drawn = torv::race::draw_opponents(db, p.event, 4, random, &colors);
    // An index without a pool entry yields "?" as its label, yet its colour still comes from the
    // row, here the 16 written at place 6.
    EXPECT_EQ(drawn, (std::vector<std::string>{"home_a", "home", "home_v", "?"}));
    EXPECT_EQ(colors, (std::vector<int>{10, 12, 15, 16}));
    EXPECT_EQ(candidate(1.0f, 6), 6);
}

TEST(OpponentPool, RunMappings) {
    // The three differ only in the middle number: zero, positive and negative. The 7 is there to
    // be recognised in the results, where kinds 2 to 5 pass it on.
    const torv::race::RunOutcome won{1, 0, 7}, failed{1, 3, 7}, negative{1, -1, 7};
    const struct {
        int kind;
        torv::race::RunOutcome outcome;
        torv::race::PostRun expected;
    } cases[] = {
        {0, won, {1, 0, true}},    {0, failed, {0, 0, true}},  {1, won, {0, 0, true}},   {2, won, {0, 7, true}},
        {3, won, {0, 7, true}},    {4, failed, {0, 7, true}},  {5, won, {0, 7, false}},  {6, failed, {1, 0, true}},
        {7, negative, {0, 0, true}}, {8, won, {0, 0, false}},  {-1, won, {0, 0, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(torv::race::post_run(c.kind, c.outcome), c.expected) << c.kind;
    EXPECT_EQ(torv::race::post_run(0, {1, 3, 0}).value, 0);
    // The row is the kind and the column the flag. The flag matters only for kinds 6, 7 and 8.
    const int backdrops[][2] = {{0, 0}, {0, 0}, {1, 1}, {1, 1}, {1, 1}, {2, 2}, {0, 1}, {0, 1}, {0, 1}, {0, 0}};
    for (int kind = 0; kind < 10; ++kind)
        for (int flag = 0; flag < 2; ++flag)
            EXPECT_EQ(torv::race::menu_backdrop(kind, flag != 0), backdrops[kind][flag]) << kind << " " << flag;
    // Both conditions are needed: a first argument of 1 and the flag set.
    EXPECT_TRUE(torv::race::replay_over(1, true));
    EXPECT_FALSE(torv::race::replay_over(1, false));
    EXPECT_FALSE(torv::race::replay_over(0, true));
}

} // namespace
