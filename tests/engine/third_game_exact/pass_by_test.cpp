// The pass-by states and the rival level: their cases, and an outside check by python3 of
// the states, counts and levels on random fields of 8 cars.

#include "engine/third_game_exact/pass_by.h"

#include "engine/sim/exact/proximity.h"
#include "tests/support/ee_random.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;

// The bit pattern of 0.5, a plain positive slipstream.
const F kSlip{0x3F000000u};

// Keeps the states and counts between calls, so a test can play a pass as a series of steps. The
// large matrices live on the heap, zeroed at the start.
struct Pair {
    std::unique_ptr<PassByState> st = std::make_unique<PassByState>();
    std::unique_ptr<Proximity> prox = std::make_unique<Proximity>();

    // Car 0 sees car 1 in `zone` (and car 1 sees car 0 in `back`), with or without slipstream.
    void step(int zone, int back, bool slip, bool fifty = false, int steps = 1) {
        // The upper digit of the code is set on purpose: the states must depend on the lower digit
        // alone. Entry [0][1] is what car 0 sees of car 1.
        prox->position[0][1] = static_cast<std::uint8_t>(zone | 0x30);
        prox->position[1][0] = static_cast<std::uint8_t>(back);
        prox->slipstream[0][1] = slip ? kSlip : F{};
        for (int i = 0; i < steps; ++i) pass_by_step(*st, *prox, 2, fifty);
    }
    // The state of car 0 towards car 1; r() below reads the opposite direction of the same pair.
    int s() const { return st->states[0][1]; }
    int r() const { return st->states[1][0]; }
};

TEST(PassBy, SlipstreamForAWhileThenAlongsideThenDroppingBehind) {
    for (const bool fifty : {false, true}) {
        // The count has to exceed 50 or 60, not just reach it. After 60 steps the state is still
        // 0, and step 61 makes it 1.
        const int need = fifty ? 51 : 61;
        Pair p;
        // Car 0 follows car 1 far ahead of it; car 1 sees car 0 behind.
        p.step(6, 2, true, fifty, need - 1);
        EXPECT_EQ(p.s(), 0) << fifty;
        p.step(6, 2, true, fifty);
        EXPECT_EQ(p.s(), 1) << fifty;
        EXPECT_EQ(p.st->counters[0][1], need);
        // Zone 4 turns the prepared state 1 into 3, the state of a car alongside.
        p.step(4, 3, true, fifty);
        EXPECT_EQ(p.s(), 3);
        // Falling to zone 1 ends the state of car 0 and hands state 2 to car 1. Car 1 has its own
        // turn later in the same step, and its view in zone 5 lets it keep the 2.
        p.step(1, 5, false, fifty);
        EXPECT_EQ(p.s(), 0);
        EXPECT_EQ(p.r(), 2) << "the passed car sees the passer close ahead";
    }
}

TEST(PassBy, CountsStopAtTheirTopAndStateOneFadesWithTheCount) {
    for (const bool fifty : {false, true}) {
        Pair p;
        // 400 steps are more than either limit, so the count must stop at 250 or 300 and not go on
        // growing.
        p.step(0, 0, true, fifty, 400);
        EXPECT_EQ(p.st->counters[0][1], fifty ? 250 : 300);
        EXPECT_EQ(p.s(), 1);
        // Without slipstream the count runs down to 0 and does not go below it; state 1 goes out
        // with it.
        p.step(0, 0, false, fifty, 400);
        EXPECT_EQ(p.st->counters[0][1], 0);
        EXPECT_EQ(p.s(), 0);
    }
    Pair n;
    n.prox->slipstream[0][1] = F{0x80000000u | kSlip.bits};
    n.step(0, 0, false);
    n.prox->slipstream[0][1] = F{0x00000001u}; // a zero exponent counts as zero
    pass_by_step(*n.st, *n.prox, 2, false);
    EXPECT_EQ(n.st->counters[0][1], 0);
}

TEST(PassBy, StateTransitionsByZone) {
    struct Row {
        int s, r, zone, want_s, want_r;
    };
    // Each row gives both states, the zone seen, and both states after one step. From 0, zone 4
    // leads to 3 and zone 5 to 2, but not if the other car already has a state. Falling behind
    // from 2 or 3 gives 0 and hands the other car a 2. An unknown state 4 stays as it is.
    const Row rows[] = {{0, 0, 4, 3, 0}, {0, 0, 5, 2, 0}, {0, 1, 4, 0, 1}, {0, 0, 6, 0, 0},
                        {1, 0, 4, 3, 0}, {1, 0, 5, 2, 0}, {1, 2, 4, 1, 2}, {1, 2, 1, 1, 2}, {2, 0, 3, 3, 0},
                        {2, 0, 0, 1, 0}, {2, 0, 6, 1, 0}, {2, 0, 2, 0, 2}, {2, 0, 5, 2, 0},
                        {3, 0, 1, 0, 2}, {3, 0, 5, 2, 0}, {3, 0, 6, 2, 0}, {3, 0, 3, 3, 0},
                        {3, 0, 4, 3, 0}, {4, 0, 1, 4, 0}};
    for (const Row& row : rows) {
        Pair p;
        p.st->states[0][1] = static_cast<std::uint8_t>(row.s);
        p.st->states[1][0] = static_cast<std::uint8_t>(row.r);
        // State 1 ends when the count is used up. A count of 5 outlasts the single step, so rows
        // that start in state 1 show the effect of the zone alone.
        p.st->counters[0][1] = 5;
        // Car 1's view of car 0 (zone 5) keeps a state 2 that the pair (0, 1) hands it.
        p.prox->position[1][0] = row.want_r == 2 ? 5 : 0;
        p.prox->position[0][1] = static_cast<std::uint8_t>(row.zone);
        pass_by_step(*p.st, *p.prox, 2, false);
        const int r_after_own = p.r();
        EXPECT_EQ(p.s(), row.want_s) << row.s << " " << row.r << " " << row.zone;
        if (row.want_r == 2) {
            EXPECT_EQ(r_after_own, 2) << row.s << " " << row.zone;
        }
    }
}

// A car count of 1000 must be cut to the 32 rows of the matrices. The last row is still processed,
// and a negative count does nothing.
TEST(PassBy, NeverLooksPastTheThirtySecondCar) {
    auto st = std::make_unique<PassByState>();
    auto prox = std::make_unique<Proximity>();
    // Fills the diagonal too, so the zero expected at [31][31] shows that a car is not paired with
    // itself.
    for (auto& row : prox->slipstream) row.fill(kSlip);
    pass_by_step(*st, *prox, 1000, false);
    EXPECT_EQ(st->counters[31][30], 1);
    EXPECT_EQ(st->counters[31][31], 0);
    pass_by_step(*st, *prox, -3, false);
    EXPECT_EQ(st->counters[31][30], 1);
}

TEST(RivalLevel, ByStatesAndLaps) {
    struct Row {
        int c, e, laps;
        float gap;
        int want;
    };
    const F lap = from_host(1000);
    // With a lap of 1000, more than half a lap apart counts like a lap: 600 gives 1, -600 gives 2,
    // and exactly 500 still gives the 4 of a close pair. State 3 on either side gives 5 whatever
    // the laps and the gap.
    const Row rows[] = {{0, 0, 1, 0, 0},    {1, 1, -2, 0, 0},  {1, 0, 0, 0, 0},   {3, 0, 0, 0, 5},  {0, 3, 0, 0, 5},
                        {2, 0, 0, 0, 4},    {0, 2, 0, 0, 3},   {2, 2, 0, 0, 4},   {2, 0, 1, 0, 1},  {2, 0, -1, 0, 2},
                        {2, 0, 0, 600, 1},  {2, 0, 0, -600, 2}, {2, 0, 0, 500, 4}, {3, 0, 1, -600, 5}};
    for (const Row& row : rows) {
        auto st = std::make_unique<PassByState>();
        auto gaps = std::make_unique<GapMatrix>();
        st->states[0][1] = static_cast<std::uint8_t>(row.c);
        st->states[1][0] = static_cast<std::uint8_t>(row.e);
        gaps->codes[0][1] = static_cast<std::int8_t>(row.laps);
        gaps->gaps[0][1] = from_host(row.gap);
        EXPECT_EQ(rival_level(0, 2, *st, *gaps, lap), row.want) << row.c << " " << row.e << " " << row.laps << " " << row.gap;
        EXPECT_EQ(rival_level(0, 1, *st, *gaps, lap), 0) << "car 1 is not in the race";
    }
    auto st = std::make_unique<PassByState>();
    auto gaps = std::make_unique<GapMatrix>();
    // The pair with car 1 is worth 5 and the one with car 2, a lap apart, only 1. The higher value
    // must win, not the last one looked at.
    st->states[0][1] = 3;
    st->states[0][2] = 2;
    gaps->codes[0][2] = 1;
    EXPECT_EQ(rival_level(0, 3, *st, *gaps, lap), 5) << "the strongest pair";
    // The version taking RaceInputs needs both the states and the gaps and answers 0 while either
    // pointer is null. A car index of -1 or 32 also gives 0.
    RaceInputs in{};
    in.lap_length = lap;
    EXPECT_EQ(rival_level(0, 3, in), 0);
    in.pass_by = st.get();
    EXPECT_EQ(rival_level(0, 3, in), 0);
    in.gaps = gaps.get();
    EXPECT_EQ(rival_level(0, 3, in), 5);
    EXPECT_EQ(rival_level(32, 3, in), 0);
    EXPECT_EQ(rival_level(-1, 3, in), 0);
}

// States and counts carry over from round to round, so the script checks long histories, not only
// single steps from a fresh start. Each round records the values before and after the step.
TEST(PassBy, PythonPlaysTheSameStatesCountsAndLevels) {
    kelv::test::EeRandom rng(31842u);
    auto st = std::make_unique<PassByState>();
    auto prox = std::make_unique<Proximity>();
    auto gaps = std::make_unique<GapMatrix>();
    const int n = 8;
    std::ostringstream out;
    int moved = 0;
    // Writes one 8 by 8 matrix as a single line, row by row, with the value supplied by the
    // function passed in.
    auto put = [&](auto get) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) out << get(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) << " ";
        out << "\n";
    };
    for (int round = 0; round < 1000; ++round) {
        const bool fifty = rng.u(2) != 0;
        const F lap = from_host(static_cast<float>(500 + rng.u(3000)));
        if (rng.u(50) == 0) *st = PassByState{};
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
                // A third are zero; the rest run from -0.5 to 1.49, so negative slipstreams occur
                // as well.
                prox->slipstream[a][b] = rng.u(3) == 0 ? F{} : from_host(static_cast<float>(rng.u(200)) / 100.0f - 0.5f);
                // Two thirds are codes 0 to 6 with an empty upper digit; the others are any byte.
                prox->position[a][b] = static_cast<std::uint8_t>(rng.u(3) == 0 ? rng.u(256) : rng.u(7));
                gaps->codes[a][b] = static_cast<std::int8_t>(rng.u(5) ? 0 : static_cast<int>(rng.u(5)) - 2);
                gaps->gaps[a][b] = from_host(static_cast<float>(rng.u(4000)) - 2000.0f);
                // Now and then a count is set directly, up to 319, which lies above both limits
                // and is seldom reached by stepping.
                if (rng.u(20) == 0) st->counters[a][b] = static_cast<std::int16_t>(rng.u(320));
            }
        // The order of the lines is a contract with the script: header, counts and states before,
        // the four input matrices, counts and states after, then the levels.
        out << n << " " << fifty << " " << torv::ee::to_host(lap) << "\n";
        put([&](std::size_t i, std::size_t j) { return int{st->counters[i][j]}; });
        put([&](std::size_t i, std::size_t j) { return int{st->states[i][j]}; });
        // The default stream precision of six digits is enough here, since the inputs are
        // hundredths or whole numbers.
        put([&](std::size_t i, std::size_t j) { return torv::ee::to_host(prox->slipstream[i][j]); });
        put([&](std::size_t i, std::size_t j) { return int{prox->position[i][j]}; });
        put([&](std::size_t i, std::size_t j) { return int{gaps->codes[i][j]}; });
        put([&](std::size_t i, std::size_t j) { return torv::ee::to_host(gaps->gaps[i][j]); });
        const auto before = st->states;
        pass_by_step(*st, *prox, n, fifty);
        moved += before != st->states;
        put([&](std::size_t i, std::size_t j) { return int{st->counters[i][j]}; });
        put([&](std::size_t i, std::size_t j) { return int{st->states[i][j]}; });
        // The levels are taken after the step, so they belong to the new states.
        for (int a = 0; a < n; ++a) out << rival_level(a, n, *st, *gaps, lap) << " ";
        out << "\n";
    }
    // At least 501 of the 1000 rounds must change a state, or the comparison would say little
    // about the transitions.
    EXPECT_GT(moved, 500);
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "pass_by.txt", out.str());
    const char* here = std::getenv("KELV_THIRD_EXACT_TEST_DIR");
    ASSERT_NE(here, nullptr);
    const std::string script = (std::filesystem::path(here) / "pass_by_check.py").string();
    EXPECT_EQ(kelv::test::run_command("python3 '" + script + "' '" + (dir / "pass_by.txt").string() + "'"), 0);
}

} // namespace
