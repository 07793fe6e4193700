/*
 * Checks how a race's starting grid is filled, the random generator that picks its opponents, and
 * the pace settings taken from an event. The grid tests put small tables in a file tree, open them
 * through Grid and pass a request and a seed to grid_for. Event-drawn opponents are compared with
 * model_indices, which replays the same seed. That model draws from RaceRandom itself, so it can
 * only confirm how draws become opponents; the draws have their own checks against fixed bits and
 * a Python script. The pace test skips the tables and builds its event directly.
 */
#include "game/sim/ai/grid.h"

#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "tests/support/child_process.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

namespace kelv::sim::ai {
namespace {

using test::DbBytes;
using test::db_row;
using test::FileTree;
using test::label_list;
using test::plain_table;

constexpr const char* kFolder = "specdb/DB/";

TEST(RaceRandom, FirstDrawOfTheSharedGenerator) {
    // The expected start state holds only while nothing in the process has drawn from the shared
    // generator, so the body runs through in_child instead of relying on test order.
    test::in_child([] {
        RaceRandom& shared = race_random();
        EXPECT_EQ(shared.state, 0x12345678u);
        const float first = shared.next();
        EXPECT_EQ(std::bit_cast<std::uint32_t>(first), 0x3F16E116u);
        EXPECT_FLOAT_EQ(first, 0.58937204f);
        EXPECT_EQ(&race_random(), &shared);
        // One draw moves the state to state * 17 + 17 modulo 2^32: 0x12345678 * 17 leaves
        // 0x3579BDF8, and adding 17 gives 0x3579BE09. The state is read through a second call, so
        // a copy handed out by race_random would fail here.
        EXPECT_EQ(race_random().state, 0x3579BE09u);
    });
}

TEST(RaceRandom, StateEqualToItsRotationDrawsZero) {
    RaceRandom r;
    // 17 * 0xF0F0F0F1 = 1 (mod 2^32): the state before 0x00010001.
    r.state = (0x00010001u - 17u) * 0xF0F0F0F1u;
    // Comparing bits rather than floats also rejects negative zero, which would compare equal to
    // 0.0f.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r.next()), 0u);
    EXPECT_EQ(r.state, 0x00010001u);
}

// Runs the script with the seeds in decimal followed by the output path, then reads one
// hexadecimal float pattern per line, in seed order. If no output file appears the result is
// empty, so callers must check the size before indexing.
std::vector<std::uint32_t> python_draws(std::initializer_list<std::uint32_t> seeds) {
    test::TempDir dir;
    const std::string out = (dir / "draws.txt").string();
    std::string command = std::string("python3 '") + KELV_SIM_AI_TEST_DIR + "/race_random.py'";
    for (std::uint32_t s : seeds) command += " " + std::to_string(s);
    command += " '" + out + "'";
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(test::run_command(command), 0);
    std::ifstream in(out);
    std::vector<std::uint32_t> bits;
    std::string line;
    while (std::getline(in, line)) bits.push_back(static_cast<std::uint32_t>(std::stoul(line, nullptr, 16)));
    return bits;
}

TEST(RaceRandom, TwentyDrawsOfTwoSeedsMatchAnIntegerTranscription) {
    if (!test::require_program("python3")) return;
    const std::vector<std::uint32_t> expected = python_draws({0x12345678u, 0xDEADBEEFu});
    // Two seeds of twenty draws each. The check must be fatal, since the loop below indexes
    // expected without a bound.
    ASSERT_EQ(expected.size(), 40u);
    // k runs on across both seeds, so the loop must take them in the order they were given to
    // python_draws.
    std::size_t k = 0;
    for (std::uint32_t seed : {0x12345678u, 0xDEADBEEFu}) {
        RaceRandom r{seed};
        for (int i = 0; i < 20; ++i, ++k) {
            const float v = r.next();
            EXPECT_EQ(std::bit_cast<std::uint32_t>(v), expected[k]) << "seed " << seed << " draw " << i;
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 1.0f);
        }
    }
}

// An event "race_a" (id 5) with entrant count `grid` and a pool of three opponents, the
// second of them painted 4.
FileTree grid_tree(std::uint8_t grid, bool pool = true) {
    FileTree tree;
    const std::string f = kFolder;
    // In this 151-byte row the 32-bit value at offset 0 is the id of course_x, and byte 62 is the
    // entrant count, which includes the player.
    DbBytes row(151, 0);
    test::poke32(row, 0, 7);
    row[62] = grid;
    tree.add(f + "RACE.idi", label_list({{"race_a", 5}}, 35));
    tree.add(f + "RACE.dbt", plain_table(151, {{5, row}}));
    tree.add(f + "COURSE.idi", label_list({{"course_x", 7}}));
    tree.add(f + "ENEMY_CARS.idi", label_list({{"enemy_a", 10}, {"enemy_b", 11}, {"enemy_c", 12}}));
    // Each opponent row points to other tables by id: car at offset 0, parts at 8, params at 16.
    // For enemy_b these are 2, 101 and 201, which the lists below turn into car_b, pt_b and pa_b.
    tree.add(f + "ENEMY_CARS.dbt",
             plain_table(24, {{10, db_row(24, {{0, 1}, {8, 100}, {16, 200}})},
                              {11, db_row(24, {{0, 2}, {8, 101}, {16, 201}})},
                              {12, db_row(24, {{0, 3}, {8, 102}, {16, 202}})}}));
    tree.add(f + "GENERIC_CAR.idi", label_list({{"car_a", 1}, {"car_b", 2}, {"car_c", 3}}));
    tree.add(f + "DEFAULT_PARTS.idi", label_list({{"pt_a", 100}, {"pt_b", 101}, {"pt_c", 102}}));
    tree.add(f + "DEFAULT_PARAM.idi", label_list({{"pa_a", 200}, {"pa_b", 201}, {"pa_c", 202}}));
    // The pool file is an 8-byte header with the entry count at offset 0, then 16-byte entries
    // with the opponent id at 0 and the paint at 8. Paint is stored one higher than it is
    // reported: 5 comes back as 4, and 0 as -1. Without a pool the count is 0 and no entries
    // follow.
    DbBytes file = db_row(8, {{0, pool ? 3u : 0u}});
    if (pool)
        for (const std::array<std::uint32_t, 3>& e :
             {std::array<std::uint32_t, 3>{10, 38, 0}, {11, 38, 5}, {12, 38, 0}}) {
            DbBytes entry = db_row(16, {{0, e[0]}, {4, e[1]}, {8, e[2]}});
            file.insert(file.end(), entry.begin(), entry.end());
        }
    // The name is two 8-digit hexadecimal numbers: 0x23 is the 35 given to the RACE label list,
    // and 5 is the event's id. Changing either in the tables means renaming this file.
    tree.add(f + "RACES/0000002300000005", file);
    return tree;
}

// Keeps the tree, database and event reader together for one test. The members are destroyed in
// reverse order, so the tree outlives the two objects built from it.
struct Grid {
    FileTree tree;
    std::unique_ptr<db::SpecDb> db;
    std::unique_ptr<db::RaceEvents> events;
    explicit Grid(FileTree t) : tree(std::move(t)) {
        // Uses the member tree, as t has already been moved from. The database must exist before
        // the event reader, which is constructed from it.
        db = std::make_unique<db::SpecDb>(tree.reader(), tree.lister(), "american", db::ModBuilders{});
        events = std::make_unique<db::RaceEvents>(*db, tree.reader());
    }
};

// Reduces a grid to its car labels in order, marking the player with a trailing asterisk so that
// one comparison covers cars, order and the player's place.
std::vector<std::string> cars_of(const std::vector<GridEntry>& grid) {
    std::vector<std::string> out;
    for (const GridEntry& e : grid) out.push_back(e.car + (e.player ? "*" : ""));
    return out;
}

// One request with listed cars. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct ListCase {
    const char* name;
    std::vector<std::string> list;
    std::int32_t opponents;
    std::vector<std::string> expected;
};

class GridList : public ::testing::TestWithParam<ListCase> {};

TEST_P(GridList, TakesListedCarsUpToTheOpponentCount) {
    const ListCase& c = GetParam();
    // The event has 6 entrants and a filled pool, yet no case expects a pool car: with two or more
    // labels and a positive opponent count, the list replaces the draw. The count is an upper
    // limit, so 0x7FFFFFFF with two usable cars still gives two opponents.
    Grid g(grid_tree(6));
    GridRequest request;
    request.race_code = "race_a";
    request.car_code = "mine";
    request.car_color = 3;
    request.overwrite_enemy_num = c.opponents;
    request.entry_cars = c.list;
    const std::vector<GridEntry> grid = grid_for(*g.events, request, 1u);
    EXPECT_EQ(cars_of(grid), c.expected);
    for (const GridEntry& e : grid) {
        // The request's colour goes to the player alone; listed opponents get -1, and no entry
        // here carries labels from the opponent tables.
        EXPECT_EQ(e.paint, e.player ? 3 : -1);
        EXPECT_TRUE(e.parts.empty() && e.params.empty() && e.enemy.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridList,
    ::testing::Values(ListCase{"nil_and_empty_skipped", {"mine", "nil", "", "x"}, 3, {"x", "mine*"}},
                      ListCase{"opponent_count_bounds", {"mine", "a", "b", "c", "d"}, 2, {"a", "b", "mine*"}},
                      ListCase{"huge_opponent_count", {"mine", "a", "b"}, 0x7FFFFFFF, {"a", "b", "mine*"}},
                      ListCase{"only_skipped_labels", {"mine", "nil", ""}, 5, {"mine*"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The indices the event path draws over a pool of g: the generator's draws times g, whole
// part, then moved on past used entries while unused ones remain.
std::vector<std::size_t> model_indices(std::uint32_t seed, std::size_t g, std::size_t n) {
    RaceRandom r{seed};
    std::vector<bool> used(g);
    std::size_t left = g;
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < n; ++k) {
        // A draw is below 1 and the product is formed in double, so its whole part is already at
        // most g - 1.
        const double p = static_cast<double>(r.next()) * static_cast<double>(g);
        std::size_t i = static_cast<std::size_t>(std::floor(p)) % g;
        // Without this guard the search below would never end once the pool is used up; from then
        // on the drawn index stands. With g = 3 and every draw landing on 2, the picks are 2, 0,
        // 1, then 2 again. Moving on takes no extra draw.
        if (left > 0) {
            while (used[i]) i = i + 1 == g ? 0 : i + 1;
            used[i] = true;
            --left;
        }
        out.push_back(i);
    }
    return out;
}

TEST(GridFor, DrawsEachUnusedOpponentFirstThenRepeats) {
    Grid g(grid_tree(6));
    GridRequest request;
    request.race_code = "race_a";
    request.car_code = "mine";
    const char* cars[] = {"car_a", "car_b", "car_c"};
    bool wrapped = false;
    bool moved = false;
    for (std::uint32_t i = 1; i <= 200; ++i) {
        // The odd multiplier keeps the seed from being 0 for these values of i, which matters
        // because grid_for replaces 0 with its default while the model would use it as given.
        const std::uint32_t seed = i * 0x9E3779B9u;
        const std::vector<GridEntry> grid = grid_for(*g.events, request, seed);
        const std::vector<std::size_t> want = model_indices(seed, 3, 5);
        ASSERT_EQ(grid.size(), 6u);
        // A second generator on the same seed gives each index before any move past used
        // opponents. It must draw once per entry to stay in step with the grid.
        RaceRandom raw{seed};
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(grid[k].car, cars[want[k]]) << "seed " << seed << " entry " << k;
            const std::size_t drawn = static_cast<std::size_t>(std::floor(raw.next() * 3.0)) % 3;
            if (k < 3 && drawn != want[k]) {
                moved = true;
                // Moving on only raises the index, so a pick below the drawn index means the
                // search passed the end of the pool and restarted at 0.
                if (want[k] < drawn) wrapped = true;
            }
            if (k >= 3) {
                EXPECT_EQ(want[k], drawn) << "a full pool repeats the drawn index";
            }
        }
        EXPECT_EQ(grid[1].car == "car_b" ? grid[1].paint : grid[0].car == "car_b" ? grid[0].paint : 4, 4);
        EXPECT_TRUE(grid[5].player);
        // The order of the first three depends on the seed, so they are sorted to show that each
        // opponent appears exactly once.
        std::vector<std::string> first(3);
        for (std::size_t k = 0; k < 3; ++k) first[k] = grid[k].car;
        std::sort(first.begin(), first.end());
        EXPECT_EQ(first, (std::vector<std::string>{"car_a", "car_b", "car_c"}));
    }
    // These two prove that the 200 seeds really reached a move and a wrap; otherwise the
    // comparisons above could pass without touching either path.
    EXPECT_TRUE(moved);
    EXPECT_TRUE(wrapped);
    // The seed 0 is the default seed.
    EXPECT_EQ(cars_of(grid_for(*g.events, request, 0u)), cars_of(grid_for(*g.events, request, 0x12345678u)));
}

TEST(GridFor, OpponentFieldsComeFromThePool) {
    Grid g(grid_tree(2));
    GridRequest request;
    request.race_code = "race_a";
    const std::vector<GridEntry> grid = grid_for(*g.events, request, 5u);
    // Two entrants leave room for one opponent, and no player entry is added because the request
    // has no car code.
    ASSERT_EQ(grid.size(), 1u);
    const char* suffix[] = {"a", "b", "c"};
    const std::size_t i = model_indices(5u, 3, 1)[0];
    EXPECT_EQ(grid[0].car, std::string("car_") + suffix[i]);
    EXPECT_EQ(grid[0].parts, std::string("pt_") + suffix[i]);
    EXPECT_EQ(grid[0].params, std::string("pa_") + suffix[i]);
    EXPECT_EQ(grid[0].enemy, std::string("enemy_") + suffix[i]);
    EXPECT_EQ(grid[0].paint, i == 1 ? 4 : -1);
    EXPECT_FALSE(grid[0].player);
}

TEST(GridFor, EveryDrawnEntryCarriesItsOpponentsLabelsWhenThePoolJustFillsOrRepeats) {
    const char* suffix[] = {"a", "b", "c"};
    // Entrant counts 4 and 5 over a pool of 3: three draws use each opponent once, four
    // repeat one of them.
    for (const std::uint8_t entrants : {std::uint8_t{4}, std::uint8_t{5}}) {
        Grid g(grid_tree(entrants));
        GridRequest request;
        request.race_code = "race_a";
        for (std::uint32_t seed = 1; seed <= 40; ++seed) {
            const std::vector<GridEntry> grid = grid_for(*g.events, request, seed);
            const std::vector<std::size_t> want = model_indices(seed, 3, entrants - 1u);
            ASSERT_EQ(grid.size(), entrants - 1u);
            for (std::size_t k = 0; k < grid.size(); ++k) {
                const std::string s = suffix[want[k]];
                EXPECT_EQ(grid[k].car, "car_" + s) << "seed " << seed << " entry " << k;
                EXPECT_EQ(grid[k].parts, "pt_" + s) << "seed " << seed << " entry " << k;
                EXPECT_EQ(grid[k].params, "pa_" + s) << "seed " << seed << " entry " << k;
                EXPECT_EQ(grid[k].enemy, "enemy_" + s) << "seed " << seed << " entry " << k;
                EXPECT_EQ(grid[k].paint, want[k] == 1 ? 4 : -1);
            }
        }
    }
}

// The most entrants an event holds (255): 254 draws over pools of 64 and 65 (each opponent
// once, then repeats) and of 255 and 300 (each once, moved past the used ones as the model
// moves them).
TEST(GridFor, LargePoolsDrawInTheModelsOrder) {
    for (const std::uint32_t g : {64u, 65u, 255u, 300u}) {
        FileTree tree;
        const std::string f = kFolder;
        DbBytes row(151, 0);
        row[62] = 255;
        tree.add(f + "RACE.idi", label_list({{"race_a", 5}}, 35));
        tree.add(f + "RACE.dbt", plain_table(151, {{5, row}}));
        std::vector<std::pair<std::string, std::uint32_t>> labels;
        std::vector<test::DbRow> rows;
        // The count is a 32-bit value, so the pool of 300 fits. Only opponent labels are checked
        // here, and the tree has no car, parts or params lists.
        DbBytes file = db_row(8, {{0, g}});
        for (std::uint32_t i = 1; i <= g; ++i) {
            labels.emplace_back("enemy_" + std::to_string(i), i);
            rows.push_back({i, db_row(24, {{0, i}})});
            const DbBytes entry = db_row(16, {{0, i}, {4, 38}, {8, 0}});
            file.insert(file.end(), entry.begin(), entry.end());
        }
        tree.add(f + "ENEMY_CARS.idi", label_list(labels));
        tree.add(f + "ENEMY_CARS.dbt", plain_table(24, rows));
        tree.add(f + "RACES/0000002300000005", file);
        Grid grid(std::move(tree));
        GridRequest request;
        request.race_code = "race_a";
        for (const std::uint32_t seed : {1u, 77u, 0xDEADBEEFu}) {
            const std::vector<GridEntry> got = grid_for(*grid.events, request, seed);
            const std::vector<std::size_t> want = model_indices(seed, g, 254);
            ASSERT_EQ(got.size(), 254u);
            // Ids start at 1 while model indices start at 0, hence the + 1.
            for (std::size_t k = 0; k < got.size(); ++k)
                ASSERT_EQ(got[k].enemy, "enemy_" + std::to_string(want[k] + 1))
                    << "pool " << g << " seed " << seed << " entry " << k;
        }
    }
}

// One way of setting the number of opponents. The event's own entrant count wins when it is not
// zero: 1 entrant with max_entry 6 draws nobody. Otherwise max_entry is used, so 3 gives 2
// opponents, -5 gives none, and a huge value is held to 255 entrants, hence 254 opponents.
struct CountCase {
    const char* name;
    std::uint8_t grid;
    std::int32_t entries;
    bool pool;
    std::size_t opponents;
};

class GridCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(GridCount, EntrantCountChoosesHowManyAreDrawn) {
    const CountCase& c = GetParam();
    Grid g(grid_tree(c.grid, c.pool));
    GridRequest request;
    request.race_code = "race_a";
    request.car_code = "mine";
    request.max_entry = c.entries;
    const std::vector<GridEntry> grid = grid_for(*g.events, request, 9u);
    // The extra entry is the player, present in every case, even when nothing can be drawn.
    ASSERT_EQ(grid.size(), c.opponents + 1);
    EXPECT_EQ(grid.back().car, "mine");
    EXPECT_TRUE(grid.back().player);
}

INSTANTIATE_TEST_SUITE_P(Cases, GridCount,
                         ::testing::Values(CountCase{"one_entrant", 1, 6, true, 0},
                                           CountCase{"no_entrants_one_entry", 0, 1, true, 0},
                                           CountCase{"no_entrants_negative_entry", 0, -5, true, 0},
                                           CountCase{"no_entrants_three_entries", 0, 3, true, 2},
                                           CountCase{"empty_pool", 6, 6, false, 0},
                                           CountCase{"huge_entry_count", 0, 0x7FFFFFFF, true, 254}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GridFor, OneLabelOrNoOpponentDrawsFromTheEvent) {
    Grid g(grid_tree(6));
    GridRequest drawn;
    drawn.race_code = "race_a";
    drawn.car_code = "mine";
    const std::vector<std::string> want = cars_of(grid_for(*g.events, drawn, 7u));
    ASSERT_EQ(want.size(), 6u);
    // A single label isn't enough to replace the draw, even with an opponent count set, so the
    // same seed must give the same grid.
    GridRequest one = drawn;
    one.overwrite_enemy_num = 3;
    one.entry_cars = {"mine"};
    EXPECT_EQ(cars_of(grid_for(*g.events, one, 7u)), want);
    // Copied from drawn, not from one, so the opponent count keeps its default and the two labels
    // are ignored.
    GridRequest none = drawn;
    none.entry_cars = {"mine", "a"};
    EXPECT_EQ(cars_of(grid_for(*g.events, none, 7u)), want);
}

TEST(GridFor, UnknownOrUnnamedEventGivesOnlyThePlayer) {
    Grid g(grid_tree(6));
    GridRequest request;
    request.car_code = "mine";
    EXPECT_EQ(cars_of(grid_for(*g.events, request, 1u)), (std::vector<std::string>{"mine*"}));
    request.race_code = "race_z";
    EXPECT_EQ(cars_of(grid_for(*g.events, request, 1u)), (std::vector<std::string>{"mine*"}));
    // The event is still the unknown race_z, so with the car code gone as well nothing is left to
    // enter.
    request.car_code.clear();
    EXPECT_TRUE(grid_for(*g.events, request, 1u).empty());
}

// Gives the twenty pace fields different values from 1 to 20, so a swapped or repeated field shows
// up. The raw row is filled separately, and its length is the caller's choice.
db::RaceEvent paced_event(std::size_t row_size) {
    db::RaceEvent e;
    e.throttle = {1, 2, 3, 4};
    e.braking = {5, 6, 7, 8};
    e.arcs = {9, 10, 11, 12};
    e.band = 13;
    e.mode = 14;
    e.slow_pct = 15;
    e.slow_from = 16;
    e.slow_to = 17;
    e.fast_pct = 18;
    e.fast_from = 19;
    e.fast_to = 20;
    e.row.resize(row_size);
    for (std::size_t i = 0; i < row_size; ++i) e.row[i] = static_cast<std::uint8_t>(0x80 + i);
    return e;
}

TEST(PaceFor, CopiesThePaceBytesAndTheStartDelays) {
    // Byte 145 is the last one the delays need, so 146 is the shortest row that supplies them. At
    // 145 bytes all delays stay zero, although bytes 140 to 144 are there; the pace fields are
    // copied at every size.
    for (std::size_t size : {0u, 145u, 146u, 160u}) {
        const Pace p = pace_for(paced_event(size));
        EXPECT_EQ(p.line_pace, (std::array<std::uint8_t, 12>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
        EXPECT_EQ(p.balance_bytes, (std::array<std::uint8_t, 8>{13, 14, 15, 16, 17, 18, 19, 20}));
        EXPECT_EQ(p.draw_keep, 1);
        EXPECT_EQ(p.staggered, 1);
        EXPECT_EQ(p.threat_on, 1);
        EXPECT_EQ(p.solo, 0);
        EXPECT_EQ(p.no_passing, 0);
        EXPECT_EQ(p.start_code, 0);
        EXPECT_EQ(p.start_window, 0);
        std::array<std::int16_t, 32> delays{};
        if (size >= 146) {
            // Row byte k holds 0x80 + k (wrapping), read without sign.
            delays[0] = static_cast<std::uint8_t>(0x80 + 145);
            delays[1] = static_cast<std::uint8_t>(0x80 + 140);
            delays[2] = static_cast<std::uint8_t>(0x80 + 141);
            delays[3] = static_cast<std::uint8_t>(0x80 + 142);
            delays[4] = static_cast<std::uint8_t>(0x80 + 143);
            delays[5] = static_cast<std::uint8_t>(0x80 + 144);
        }
        EXPECT_EQ(p.start_delays, delays) << size << " bytes";
    }
    // The delays above wrap to 12 through 17, too small to reveal a signed read. 0xFF does: it
    // must give 255, not -1.
    db::RaceEvent high = paced_event(146);
    high.row[145] = 0xFF;
    EXPECT_EQ(pace_for(high).start_delays[0], 255);
}

} // namespace
} // namespace kelv::sim::ai
